// The session's file commands: the question to save before work is replaced, opening and
// saving compiled scripts, the exports and the import, the command line and the help.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

#include "captions.h"
#include "compiled_file.h"
#include "compiler.h"
#include "field_dump.h"
#include "session_fixture.h"

namespace kovo::test {
namespace {

// ---- The question to save: nothing unsaved is lost ----

enum class Command { Close, New, Open, Import };
enum class SaveTo { DefaultName, WritableFile, UnwritableFile };

struct SaveCase {
  const char* name;
  BoxAnswer answer;
  SaveTo target;
  bool goes_on;
};

std::string save_case_name(const ::testing::TestParamInfo<std::tuple<Command, SaveCase>>& info) {
  static const char* const kNames[] = {"Close", "New", "Open", "Import"};
  return std::string(kNames[int(std::get<0>(info.param))]) + std::get<1>(info.param).name;
}

class SaveQuestion : public SessionTest,
                     public ::testing::WithParamInterface<std::tuple<Command, SaveCase>> {};

TEST_P(SaveQuestion, GoesOnOnlyAfterNoOrASuccessfulSave) {
  const auto& [command, c] = GetParam();
  english();
  // Something to open and to import, prepared before the work is edited.
  ScriptTree other;
  build_outline(other, "V7\n");
  const std::string vxs = folder.write("other.vxs", compiled_script_bytes(other));
  const std::string dump = folder.write("other.txt", field_dump_text(other));

  load("V1\n  a\nV2\n", {1});
  session.copy();
  ASSERT_TRUE(session.paste_variable());  // the unsaved work
  const std::string target = c.target == SaveTo::WritableFile  ? folder.file("work.vxs")
                             : c.target == SaveTo::UnwritableFile ? folder.file("gone/work.vxs")
                                                                 : "";
  if (!target.empty()) {
    dialogs.save_answer = target;
    ASSERT_EQ(session.save_project_as(), c.target == SaveTo::WritableFile);
    session.paste_variable();  // unsaved again, under the file's own name
    std::filesystem::remove(target);
  }
  const std::string edited = shape();
  dialogs.save_answer.reset();
  dialogs.open_answer = command == Command::Open ? vxs : dump;
  dialogs.answer = c.answer;
  dialogs.boxes.clear();

  bool went_on = false;
  switch (command) {
    case Command::Close: went_on = session.close_requested(); break;
    case Command::New: session.nuevo(); went_on = session.tree().empty(); break;
    case Command::Open: went_on = session.open_with_dialog(); break;
    case Command::Import: went_on = session.import_dump(); break;
  }
  EXPECT_EQ(went_on, c.goes_on);
  ASSERT_FALSE(dialogs.boxes.empty());
  EXPECT_EQ(dialogs.boxes[0].text, session.lang()[msg::kSaveQuestion]);
  EXPECT_EQ(dialogs.boxes[0].buttons, BoxButtons::YesNoCancel);
  if (!c.goes_on) {
    EXPECT_EQ(shape(), edited);
    EXPECT_TRUE(session.modified());
    EXPECT_NE(session.copied_node(), nullptr);
  }
  const bool saved = c.answer == BoxAnswer::Yes && c.target == SaveTo::WritableFile;
  EXPECT_EQ(std::filesystem::exists(target.empty() ? folder.file("none") : target), saved);
}

INSTANTIATE_TEST_SUITE_P(
    Session, SaveQuestion,
    ::testing::Combine(
        ::testing::Values(Command::Close, Command::New, Command::Open, Command::Import),
        ::testing::Values(SaveCase{"No", BoxAnswer::No, SaveTo::DefaultName, true},
                          SaveCase{"Cancel", BoxAnswer::Cancel, SaveTo::WritableFile, false},
                          SaveCase{"YesThenDialogCancelled", BoxAnswer::Yes, SaveTo::DefaultName, false},
                          SaveCase{"YesButTheSaveFails", BoxAnswer::Yes, SaveTo::UnwritableFile, false},
                          SaveCase{"YesAndSaved", BoxAnswer::Yes, SaveTo::WritableFile, true})),
    save_case_name);

TEST_F(SessionTest, NothingToSaveAsksNothing) {
  EXPECT_TRUE(session.close_requested());
  EXPECT_TRUE(dialogs.boxes.empty());
}

// ---- Open and save ----

TEST_F(SessionTest, OpenAndSaveAgainGiveTheSameBytes) {
  english();
  // A file as the compiler writes it.
  ScriptTree compiled;
  VarNames names;
  LanguageStrings lang;
  ScriptCompiler compiler(compiled, names, lang);
  compiler.compile_text(
      "Var 0001, Name MASTER, Value 1 // power\n{\n  IF V0001 = 1\n  {\n    V0002 = 1\n  }\n"
      "  ELSE\n  {\n    V0002 = &MASTER + 2\n  }\n}\nVar 0002, Static, Link FSUIPC_IN, Offset "
      "$0BC0, Length 2\n");
  ASSERT_FALSE(compiler.compile_failed());
  const std::string first = folder.write("first.vxs", compiled_script_bytes(compiled));

  ASSERT_TRUE(session.open_file(first));
  EXPECT_EQ(session.file_label(), first);
  EXPECT_EQ(session.file_name(), first);
  EXPECT_FALSE(session.modified());
  dialogs.save_answer = folder.file("second.vxs");
  ASSERT_TRUE(session.save_project_as());
  EXPECT_EQ(read_bytes(folder.file("second.vxs")), read_bytes(first));
  EXPECT_EQ(session.file_label(), folder.file("second.vxs"));

  // "Grabar" on a named file writes it without a dialog.
  dialogs.save_answer.reset();
  session.crear_nuevo_nodo();
  ASSERT_TRUE(session.save_project());
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SessionTest, TheDefaultNameAsksForANameAndPlaceholdersAreNotWritten) {
  load("V1\n  a\nnew\nV3\n");
  dialogs.save_answer = folder.file("named.vxs");
  ASSERT_TRUE(session.save_project());
  EXPECT_EQ(session.file_label(), folder.file("named.vxs"));
  EXPECT_FALSE(session.modified());
  EXPECT_FALSE(session.save_enabled());
  EXPECT_EQ(read_bytes(folder.file("named.vxs")).size(), 3u * 400u);
}

TEST_F(SessionTest, SavingOverAFileAsksFirst) {
  english();
  load("V1\n");
  const std::string path = folder.write("old.vxs", std::string("old"));
  dialogs.save_answer = path;
  dialogs.answer = BoxAnswer::No;
  EXPECT_FALSE(session.save_project_as());
  EXPECT_EQ(read_bytes(path), "old");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, path + "\r\n" + session.lang()[msg::kReplaceQuestion]);
  dialogs.answer = BoxAnswer::Yes;
  EXPECT_TRUE(session.save_project_as());
  EXPECT_EQ(read_bytes(path).size(), 400u);
}

TEST_F(SessionTest, AFileOfAnotherVersionLeavesTheWorkAlone) {
  english();
  load("V1\n", {0});
  session.copy();
  std::string bytes(400, '\0');
  bytes[0] = 6;
  const std::string path = folder.write("new.vxs", bytes);
  EXPECT_FALSE(session.open_file(path));
  EXPECT_EQ(shape(), "V1\n");
  EXPECT_EQ(session.file_label(), kDefaultScriptName);
  EXPECT_NE(session.copied_node(), nullptr);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_NE(dialogs.boxes[0].text.find("Version 6 (Config_KOVO: 5)"), std::string::npos);
}

TEST_F(SessionTest, ImportedDumpIsUnsavedWorkUnderTheDefaultName) {
  ScriptTree other;
  build_outline(other, "V8\n  a\n");
  dialogs.open_answer = folder.write("dump.txt", field_dump_text(other));
  ASSERT_TRUE(session.import_dump());
  EXPECT_EQ(session.tree().variables().at(0)->var.nvar, 8);
  EXPECT_TRUE(session.modified());
  EXPECT_FALSE(session.save_enabled());
  EXPECT_EQ(session.file_label(), kDefaultScriptName);
}

// Each file dialog names its file type in the user's language, as the compile dialogs do.
TEST_F(SessionTest, FileDialogsNameTheirFileTypes) {
  const struct {
    const char* command;
    std::function<void()> run;
    bool save;
    FileFilter english, spanish;
  } cases[] = {
      {"open", [&] { session.open_with_dialog(); }, false,
       {"Compiled script", {".vxs"}}, {"Script compilado", {".vxs"}}},
      {"save as", [&] { session.save_project_as(); }, true,
       {"Compiled script", {".vxs"}}, {"Script compilado", {".vxs"}}},
      {"export encoded", [&] { session.export_encoded_file(); }, true,
       {"Encoded script", {".vxc"}}, {"Script codificado", {".vxc"}}},
      {"import from ASCII", [&] { session.import_dump(); }, false,
       {"Text file", {".txt"}}, {"Fichero de texto", {".txt"}}},
      {"export listing", [&] { session.export_listing(); }, true,
       {"Text file", {".txt"}}, {"Fichero de texto", {".txt"}}},
      {"export to ASCII", [&] { session.export_dump(); }, true,
       {"Text file", {".txt"}}, {"Fichero de texto", {".txt"}}},
  };
  for (const bool in_spanish : {false, true}) {
    if (in_spanish) spanish();
    else english();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.command) + (in_spanish ? " in Spanish" : " in English"));
      dialogs.open_request.reset();
      dialogs.save_request.reset();
      c.run();  // the dialog is cancelled
      const auto& request = c.save ? dialogs.save_request : dialogs.open_request;
      ASSERT_TRUE(request);
      ASSERT_EQ(request->filters.size(), 1u);
      const FileFilter& want = in_spanish ? c.spanish : c.english;
      EXPECT_EQ(request->filters[0].label, want.label);
      EXPECT_EQ(request->filters[0].extensions, want.extensions);
    }
  }
}

// ---- Saves beside the programs: names without their extension, what a save never replaces ----

namespace fs = std::filesystem;

struct SaveCommand {
  const char* name;
  void (*run)(ConfigSession&);
  const char* extension;
};
const SaveCommand kSaveCommands[] = {
    {"listing", [](ConfigSession& s) { s.export_listing(); }, ".txt"},
    {"field dump", [](ConfigSession& s) { s.export_dump(); }, ".txt"},
    {"enciphered export", [](ConfigSession& s) { s.export_encoded_file(); }, ".vxc"},
    {"save as", [](ConfigSession& s) { s.save_project_as(); }, ".vxs"},
};

TEST_F(SessionTest, SavesBesideTheServerProgramLeaveItWhole) {
  // config_kovo runs in the program folder, where the server program is named "kovo".
  english();
  load("V1\n  a\n");
  session.open_document = [](const std::string&, std::function<void()>) { return true; };
  const std::string program = folder.write("kovo", std::string(4096, '\x7f'));
  fs::permissions(program, fs::perms(0755));
  dialogs.answer = BoxAnswer::Yes;  // whatever is asked
  for (const SaveCommand& c : kSaveCommands) {
    SCOPED_TRACE(c.name);
    dialogs.save_answer = program;  // the bare name, as the dialog offered it
    c.run(session);
    const std::string written = program + c.extension;
    EXPECT_TRUE(fs::is_regular_file(written));
    EXPECT_EQ(read_bytes(program), std::string(4096, '\x7f'));
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755));
    fs::remove(written);
  }
  dialogs.save_answer.reset();
  session.export_listing();
  EXPECT_EQ(dialogs.save_preset, "kovo.txt");
}

TEST_F(SessionTest, SavesKeepWhatIsNotATextOrDataFile) {
  english();
  load("V1\n  a\n");
  session.open_document = [](const std::string&, std::function<void()>) { return true; };
  dialogs.answer = BoxAnswer::Yes;  // even a Yes to any question replaces none of these
  const std::string program = folder.write("kovo", "#!/bin/sh\nprogram\n");
  fs::permissions(program, fs::perms(0755));
  for (const SaveCommand& c : kSaveCommands) {
    SCOPED_TRACE(c.name);
    const struct {
      const char* what;
      std::string path;
    } kept[] = {
        {"a program named like a script",
         folder.write(std::string("tool") + c.extension, "\x7f" "ELF tool")},
        {"a folder", folder.file(std::string("folder") + c.extension)},
        {"a link to a program", folder.file(std::string("link") + c.extension)},
    };
    fs::permissions(kept[0].path, fs::perms(0744));  // only its owner may run it
    fs::create_directory(kept[1].path);
    fs::create_symlink(program, kept[2].path);
    for (const auto& k : kept) {
      SCOPED_TRACE(k.what);
      dialogs.boxes.clear();
      dialogs.save_answer = k.path;
      c.run(session);
      ASSERT_EQ(dialogs.boxes.size(), 1u) << "no question, one refusal";
      EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
      EXPECT_NE(dialogs.boxes[0].text.find(k.path), std::string::npos) << dialogs.boxes[0].text;
      EXPECT_NE(dialogs.boxes[0].text.find("It is kept"), std::string::npos);
    }
    EXPECT_EQ(read_bytes(kept[0].path), "\x7f" "ELF tool");
    EXPECT_TRUE(fs::is_empty(kept[1].path));
    EXPECT_TRUE(fs::is_symlink(kept[2].path));
    EXPECT_EQ(read_bytes(program), "#!/bin/sh\nprogram\n");
    for (const auto& k : kept) fs::remove(k.path);
  }
}

// The save dialog asks this before it closes: a name that is kept brings its refusal and
// the dialog stays open; any other is judged after the dialog (the question to replace).
TEST_F(SessionTest, ANameASaveNeverReplacesKeepsTheSaveDialogOpen) {
  english();
  const std::string program = folder.write("tool.vxs", "\x7f" "ELF tool");
  fs::permissions(program, fs::perms(0755));
  fs::create_directory(folder.file("folder.vxs"));
  const struct {
    std::string path;
    bool allowed;
  } cases[] = {
      {program, false},
      {folder.file("folder.vxs"), false},
      {folder.file("new.vxs"), true},
      {folder.write("old.vxs", "VXS an older compile"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    dialogs.boxes.clear();
    EXPECT_EQ(session.save_name_allowed(c.path), c.allowed);
    if (c.allowed) {
      EXPECT_TRUE(dialogs.boxes.empty());
    } else {
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
      EXPECT_NE(dialogs.boxes[0].text.find(c.path), std::string::npos) << dialogs.boxes[0].text;
      EXPECT_NE(dialogs.boxes[0].text.find("It is kept"), std::string::npos);
    }
  }
  EXPECT_EQ(read_bytes(program), "\x7f" "ELF tool");
}

TEST_F(SessionTest, AWrittenFileThatNothingOpensIsReportedWithItsPlace) {
  english();
  load("V1\n  a\n");
  // The desktop starts nothing, starts something that gives up later, or opens the file.
  enum class Opening { Refused, GivesUpLater, Opens };
  Opening opening = Opening::Refused;
  std::function<void()> later;
  session.open_document = [&](const std::string&, std::function<void()> gave_up) {
    if (opening == Opening::GivesUpLater) later = gave_up;
    return opening != Opening::Refused;
  };
  for (const SaveCommand& c : {kSaveCommands[0], kSaveCommands[1]}) {
    for (const Opening o : {Opening::Refused, Opening::GivesUpLater, Opening::Opens}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(int(o)));
      const std::string path = folder.file(std::string(c.name) + std::to_string(int(o)) + ".txt");
      dialogs.save_answer = path;
      dialogs.boxes.clear();
      opening = o;
      later = {};
      c.run(session);
      ASSERT_TRUE(fs::is_regular_file(path));
      if (o == Opening::GivesUpLater) {
        EXPECT_TRUE(dialogs.boxes.empty()) << "nothing known yet";
        ASSERT_TRUE(later);
        later();
      }
      if (o == Opening::Opens) {
        EXPECT_TRUE(dialogs.boxes.empty());
        continue;
      }
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Warning);
      EXPECT_NE(dialogs.boxes[0].text.find("could be found to open it"), std::string::npos);
      EXPECT_NE(dialogs.boxes[0].text.find(path), std::string::npos) << dialogs.boxes[0].text;
    }
  }
}

TEST_F(SessionTest, ExportsWriteTheirFilesAndOpenTheTextOnes) {
  load("V1\n  a\n");
  std::vector<std::string> opened;
  session.open_document = [&](const std::string& p, std::function<void()>) {
    opened.push_back(p);
    return true;
  };
  std::vector<std::string> progress;
  session.export_progress.start = [&](int max, int step) {
    progress.push_back("start " + std::to_string(max) + " " + std::to_string(step));
  };
  session.export_progress.finish = [&] { progress.push_back("finish"); };

  dialogs.save_answer = folder.file("list.txt");
  session.export_listing();
  dialogs.save_answer = folder.file("dump.txt");
  session.export_dump();
  dialogs.save_answer = folder.file("hidden.vxc");
  session.export_encoded_file();
  EXPECT_EQ(opened, (std::vector<std::string>{folder.file("list.txt"), folder.file("dump.txt")}));
  EXPECT_EQ(read_bytes(folder.file("hidden.vxc")).size(), 2u * 304u);
  EXPECT_EQ(progress.front(), "start 2 2");
  EXPECT_EQ(progress.back(), "finish");
  EXPECT_FALSE(session.modified());  // exports change nothing to save

  // A failed export still takes its progress window away, and says why.
  progress.clear();
  dialogs.save_answer = folder.file("gone/hidden.vxc");
  session.export_encoded_file();
  EXPECT_EQ(progress.back(), "finish");
  EXPECT_EQ(dialogs.boxes.back().icon, BoxIcon::Error);
}

// Whatever the user's locale, the listing is dated day/month/year in full, as the server
// dates its lines.
TEST_F(SessionTest, TheListingIsDatedDayMonthYear) {
  const char* saved = std::getenv("LC_ALL");
  const std::string restore = saved ? saved : "";
  setenv("LC_ALL", "C", 1);  // whose own short date is month/day/year
  auto today = [] {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[40];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    return std::string(text);
  };
  load("V1\n");
  const std::string before = today();
  dialogs.save_answer = folder.file("list.txt");
  session.export_listing();
  const std::string after = today();
  if (saved) setenv("LC_ALL", restore.c_str(), 1);
  else unsetenv("LC_ALL");
  const std::string text = read_bytes(folder.file("list.txt"));
  const size_t at = text.find("// * Date : ");
  ASSERT_NE(at, std::string::npos);
  const std::string date = text.substr(at + 12, text.find('\r', at) - at - 12);
  EXPECT_TRUE(date == before || date == after) << date;
}

// ---- Start ----

TEST_F(SessionTest, CommandLineParametersAreJoinedIntoOnePath) {
  ScriptTree other;
  build_outline(other, "V5\n");
  const std::string path = folder.write("my cockpit.vxs", compiled_script_bytes(other));
  const std::string dir = folder.path().string() + "/my";
  session.start({dir, "cockpit.vxs"});
  EXPECT_EQ(session.file_label(), path);
  EXPECT_EQ(session.tree().variables().at(0)->var.nvar, 5);

  dialogs.boxes.clear();
  ConfigSession missing(folder.path().string() + "/", dialogs);
  missing.start({folder.path().string() + "/no", "such.vxs"});
  EXPECT_TRUE(missing.tree().empty());
  EXPECT_EQ(missing.file_label(), kDefaultScriptName);
  // Said once, after the language's own notice (no language file here).
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_EQ(dialogs.boxes[1].text, "The file was not found:\r\n" + folder.file("no such.vxs"));
  EXPECT_EQ(dialogs.boxes[1].caption, "Config_KOVO");
}

TEST_F(SessionTest, AMissingLanguageFileKeepsEnglishAndSaysSoOnce) {
  session.start({});
  EXPECT_EQ(session.lang()[msg::kBoxCaption], "Config_KOVO");
  EXPECT_EQ(session.lang()[7], "Open...");
  ASSERT_TRUE(session.switch_language(kLanguageSpanish));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_NE(dialogs.boxes[0].text.find("Config_kovo_eng.lng"), std::string::npos);
  EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Warning);
}

TEST_F(SessionTest, TheLanguageFileOfTheSettingsIsLoaded) {
  folder.write("Config_kovo.ini", std::string("1\r\n"));
  folder.write("Config_kovo_spa.lng", std::string("&Ficheros\r\n&Editar\r\n"));
  session.start({});
  EXPECT_EQ(session.lengua(), kLanguageSpanish);
  EXPECT_EQ(session.lang()[1], "&Ficheros");
  EXPECT_EQ(session.lang()[3], "");
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(session.help_path(), folder.path().string() + "/help/es/config_kovo.html");
}

}  // namespace
}  // namespace kovo::test
