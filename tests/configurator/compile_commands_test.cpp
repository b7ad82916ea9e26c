// The three compiles end to end with the real compiler, on real files.
#include "compile_commands.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "compiled_file.h"
#include "named_pipe.h"
#include "replace_file.h"
#include "session_fixture.h"

namespace kovo::test {
namespace {

namespace fs = std::filesystem;

// Nine good lines, then a line the compiler refuses.
constexpr const char* kBroken =
    "Var 0001, Name ONE\n{\n  V0001 = 1\n}\nVar 0002\n{\n  IF V0002 = 1\n  {\n  }\n"
    "  V0002 = NOSUCH 4\n}\n";
constexpr const char* kGood = "Var 0001, Name ONE\n{\n  V0001 = V0002 + 1\n}\nVar 0002\n";

class CompileCommandsTest : public SessionTest {
 protected:
  CompileCommandsTest() : commands(session) {
    english();
    commands.show_log = [this](const CompileReport& r) { reports.push_back(r); };
    commands.show_busy = [this] { busy.push_back("show"); };
    commands.hide_busy = [this] { busy.push_back("hide"); };
    commands.show_files_window = [this] { ++files_window; };
  }
  CompileCommands commands;
  std::vector<CompileReport> reports;
  std::vector<std::string> busy;
  int files_window = 0;
};

TEST(BusyBarTest, RunsToBothEndsAndTurnsWithoutRepeatingThem) {
  BusyBar bar;
  std::vector<int> seen;
  for (int i = 0; i < 23; ++i) seen.push_back(bar.step());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1,
                                    2, 3}));
}

TEST_F(CompileCommandsTest, ImportWithAnErrorShowsTheLogAndThePartialTree) {
  ASSERT_TRUE(commands.import_source(folder.write("broken.txt", kBroken)) == false);
  ASSERT_EQ(reports.size(), 1u);
  const CompileReport& r = reports[0];
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.mode, 1);
  bool error_line = false, line_10 = false;
  for (const auto& l : r.log) {
    error_line |= l.rfind("ERROR! - ", 0) == 0;
    line_10 |= l.rfind("Line: 10 ", 0) == 0;
  }
  EXPECT_TRUE(error_line);
  EXPECT_TRUE(line_10);
  EXPECT_EQ(shape(), "Var 0001, name ONE\n  V0001 = 1    \nVar 0002\n  IF V0002 = 1\n");
  EXPECT_EQ(busy, (std::vector<std::string>{"show", "hide"}));
  EXPECT_TRUE(session.modified());
  EXPECT_FALSE(session.save_enabled());
}

TEST_F(CompileCommandsTest, ImportOfAGoodSourceShowsTheSummary) {
  dialogs.open_answer = folder.write("good.txt", kGood);
  ASSERT_TRUE(commands.import_source());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].failed);
  EXPECT_EQ(reports[0].log.at(reports[0].log.size() - 2), "Total KOVO vars  : 2");
  EXPECT_EQ(session.tree().variables().size(), 2u);
  // The import's source is not the next file-to-file compile's input.
  EXPECT_EQ(commands.input(), "");
  EXPECT_FALSE(commands.compile_to_file());
  EXPECT_EQ(files_window, 1);
}

TEST_F(CompileCommandsTest, CompileToAFileWritesOnlyWhenTheCompilePasses) {
  const std::string out = folder.write("server.vxs", std::string("old script"));
  ASSERT_TRUE(commands.choose_input(folder.write("broken.txt", kBroken)));
  dialogs.answer = BoxAnswer::Yes;  // replace the existing output
  ASSERT_TRUE(commands.choose_output(out));
  dialogs.answer.reset();

  EXPECT_FALSE(commands.compile_to_file());
  ASSERT_EQ(reports.size(), 1u);  // the failure's log is shown
  EXPECT_TRUE(reports[0].failed);
  EXPECT_EQ(reports[0].mode, 2);
  std::ifstream old(out);
  std::string kept;
  std::getline(old, kept);
  EXPECT_EQ(kept, "old script");

  ASSERT_TRUE(commands.choose_input(folder.write("good.txt", kGood)));
  dialogs.answer = BoxAnswer::No;  // the partial tree is not saved
  EXPECT_TRUE(commands.compile_to_file());
  EXPECT_EQ(reports.size(), 1u);  // a passing file compile does not stop at its log
  // The written file is the current one, with nothing left to save.
  EXPECT_EQ(session.file_label(), out);
  EXPECT_FALSE(session.modified());
  EXPECT_FALSE(session.save_enabled());
  const size_t boxes = dialogs.boxes.size();
  EXPECT_TRUE(session.close_requested());
  EXPECT_EQ(dialogs.boxes.size(), boxes);
  ScriptTree back;
  VarNames names;
  ASSERT_TRUE(open_project_file(out, back, names, dialogs, session.lang()));
  EXPECT_EQ(back.variables().size(), 2u);
}

TEST_F(CompileCommandsTest, CompileToAFileOffersToSaveFirstAndCancelKeepsTheWork) {
  load("V7\n  line\n");
  session.edit_variable = [](ScriptNode&) {};
  session.select(session.tree().variables()[0].get());
  session.edit_node();  // marks the work modified
  ASSERT_TRUE(session.modified());
  ASSERT_TRUE(commands.choose_input(folder.write("good.txt", kGood)));
  ASSERT_TRUE(commands.choose_output((folder.path() / "out.vxs").string()));
  dialogs.answer = BoxAnswer::Cancel;
  EXPECT_FALSE(commands.compile_to_file());
  EXPECT_EQ(session.tree().variables()[0]->text, "V7");
  EXPECT_FALSE(fs::exists(folder.path() / "out.vxs"));
  EXPECT_TRUE(busy.empty());
}

TEST_F(CompileCommandsTest, FilesWindowChoices) {
  EXPECT_FALSE(commands.choose_input((folder.path() / "missing.txt").string()));
  EXPECT_EQ(commands.input(), "");
  const std::string existing = folder.write("x.vxs", std::string("x"));
  dialogs.answer = BoxAnswer::No;
  EXPECT_FALSE(commands.choose_output(existing));
  EXPECT_EQ(commands.output(), "");
  EXPECT_TRUE(commands.choose_output((folder.path() / "new.vxs").string()));

  // Beside the server program: the bare name is the compiled script's, and a program
  // named like one is kept whatever the answer.
  const std::string program = folder.write("kovo", std::string("program"));
  fs::permissions(program, fs::perms(0755));
  dialogs.answer = BoxAnswer::Yes;
  EXPECT_TRUE(commands.choose_output(program));
  EXPECT_EQ(commands.output(), program + ".vxs");
  const std::string tool = folder.write("tool.vxs", std::string("#!/bin/sh\ntool\n"));
  fs::permissions(tool, fs::perms(0755));
  dialogs.boxes.clear();
  EXPECT_FALSE(commands.choose_output(tool));
  EXPECT_EQ(commands.output(), "");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
}

TEST_F(CompileCommandsTest, BatchOfTwoSourcesCompilesTheGroupedFile) {
  const std::string a = folder.write("a.txt", "Var 0001, Name A\n{\n  V0001 = 1\n}\n");
  const std::string b = folder.write("b.txt", "Var 0001, Name B\n{\n  V0001 = 2\n}\n");
  session.settings().set_batch_list({a, b});
  ASSERT_TRUE(commands.compile_batch());
  ASSERT_EQ(reports.size(), 1u);
  std::string open_line;
  for (const auto& l : reports[0].log)
    if (l.rfind("Open file ", 0) == 0) open_line = l;
  EXPECT_NE(open_line.find("Config_kovo.tmp"), std::string::npos);
  EXPECT_EQ(session.tree().variables().size(), 2u);
  // The grouped file stays where the log says, in this program's private folder, until
  // the commands go.
  const std::string path = open_line.substr(11, open_line.size() - 12);
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(fs::path(path).parent_path().string(), commands.batch_folder());
  EXPECT_EQ(fs::status(commands.batch_folder()).permissions() & fs::perms::all,
            fs::perms::owner_all);
  EXPECT_FALSE(fs::exists("Config_kovo.tmp"));
}

TEST_F(CompileCommandsTest, ABatchErrorNamesItsSourceAndTheGroupedFileOutlivesTheLog) {
  const std::string gear = folder.write("gear_lever.txt", "Var 5, Name GEAR\n{\n  V5 = 1\n}\nVar 7\n");
  const std::string broken = folder.write("broken.txt", "Var 20\n{\n  V20 = 1\n  V0020 = = 5\n}\n");
  session.settings().set_batch_list({gear, broken});
  std::string grouped;
  std::vector<std::string> grouped_lines;
  // The log window is modal: what it names must be there while and after it shows.
  commands.show_log = [&](const CompileReport& r) {
    reports.push_back(r);
    for (const auto& l : r.log)
      if (l.rfind("Open file ", 0) == 0) grouped = l.substr(11, l.size() - 12);
  };
  EXPECT_FALSE(commands.compile_batch());
  ASSERT_EQ(reports.size(), 1u);
  const auto& log = reports[0].log;
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"Line: 13   V0003 = = 5",
                                      "From " + broken + ", line 4:   V0020 = = 5", " ==> ="}));
  ASSERT_TRUE(fs::is_regular_file(grouped));
  std::ifstream in(grouped);
  for (std::string l; std::getline(in, l);) grouped_lines.push_back(l);
  ASSERT_GE(grouped_lines.size(), 13u);
  EXPECT_EQ(grouped_lines[12], "  V0003 = = 5");

  // The next batch compile reuses the folder; it goes with the commands.
  const std::string folder_path = commands.batch_folder();
  session.settings().set_batch_list({gear});
  dialogs.answer = BoxAnswer::No;  // the failed compile's tree is not saved
  EXPECT_TRUE(commands.compile_batch());
  EXPECT_EQ(commands.batch_folder(), folder_path);
  {
    CompileCommands other(session);
    other.show_log = [](const CompileReport&) {};
    EXPECT_TRUE(other.compile_batch());
    EXPECT_NE(other.batch_folder(), folder_path);
    grouped = other.batch_folder();
    EXPECT_TRUE(fs::is_directory(grouped));
  }
  EXPECT_FALSE(fs::exists(grouped));
  EXPECT_TRUE(fs::is_directory(folder_path));
}

TEST_F(CompileCommandsTest, ASignalDuringABatchCompileTakesTheGroupedCopyWithIt) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child sees this fixture's folder
  const fs::path tmp = folder.path() / "tmp";
  fs::create_directory(tmp);
  const std::string gear = folder.write("gear_lever.txt", "Var 5, Name GEAR\n{\n  V5 = 1\n}\n");
  session.settings().set_batch_list({gear});
  EXPECT_EXIT(
      {
        setenv("TMPDIR", tmp.c_str(), 1);
        RemoveTemporaryFilesOnSignals();
        // Ended while its log shows, the grouped copy beside it.
        commands.show_log = [](const CompileReport&) { raise(SIGTERM); };
        commands.compile_batch();
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(CompileCommandsTest, AnUnreadableSourceLeavesTheProjectAlone) {
  load("V3\n");
  EXPECT_FALSE(commands.import_source((folder.path() / "none.txt").string()));
  EXPECT_EQ(shape(), "V3\n");
  EXPECT_EQ(busy, (std::vector<std::string>{"show", "hide"}));
  EXPECT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(reports.empty());
}

TEST_F(CompileCommandsTest, ANamedPipeIsRefusedInEveryCompileWithoutWaiting) {
  load("V3\n");
  const std::string why = ": a named pipe, not a regular file";
  const NamedPipe pipe(folder.file("pipe.txt"));
  const auto refused = [&](const std::string& path) {
    EXPECT_EQ(shape(), "V3\n");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Cannot read " + path + why);
    EXPECT_TRUE(reports.empty());
    dialogs.boxes.clear();
  };

  EXPECT_FALSE(commands.import_source(pipe.path()));
  refused(pipe.path());

  // A batch list that names a pipe stops before the tree is touched.
  session.settings().set_batch_list({folder.write("a.txt", kGood), pipe.path()});
  EXPECT_FALSE(commands.compile_batch());
  refused(pipe.path());

  // An input chosen as a file and a pipe by the time of the compile.
  const std::string input = folder.write("input.txt", kGood);
  ASSERT_TRUE(commands.choose_input(input));
  ASSERT_TRUE(commands.choose_output(folder.file("out.vxs")));
  fs::remove(input);
  const NamedPipe swapped(input);
  EXPECT_FALSE(commands.compile_to_file());
  refused(input);
  EXPECT_FALSE(fs::exists(folder.file("out.vxs")));
}

}  // namespace
}  // namespace kovo::test
