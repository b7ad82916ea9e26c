// Compiling a script source before it is loaded: the compiler's command line, and every
// way a compile can fail without loading a stale compiled file.
#include "compile_launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimer>

#include <csignal>
#include <filesystem>

#include "kovo_process.h"  // QtApp
#include "program_marker.h"
#include "recording_dialogs.h"
#include "temp_folder.h"
#include "text_file.h"

namespace kovo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

const std::string kEmptyScriptLine =
    "No script loaded: the server runs with an empty script until the next reload";

// Boxes kept as "caption|text".
using RecordingDialogs = test::RecordingDialogs<test::caption_and_text>;

class CompileLaunch : public ::testing::Test {
 protected:
  test::TempFolder program;  // holds the fake compiler and kovo.log
  test::TempFolder scripts;
  RecordingDialogs dialogs;
  std::vector<std::string> log;
  std::string source = scripts.write("My Panel.txt", "Var 0001 Value\n");
  std::string stale = scripts.write("My Panel.vxs", "old compiled file");

  void compiler(const std::string& body) {
    const std::string path = program.write("kovo_compiler", "#!/bin/sh\n# " + std::string(kProgramMarker) +
                                                        "\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  bool run(std::string& path) {
    return CompileScriptSource(path, program.path().string() + "/",
                               [this](const std::string& l) { log.push_back(l); }, dialogs);
  }
};

TEST(IsScriptSource, ExtensionIgnoresCase) {
  EXPECT_TRUE(IsScriptSource("/a/main.txt"));
  EXPECT_TRUE(IsScriptSource("/a/main.Txt"));
  EXPECT_TRUE(IsScriptSource("/a/kovo.lst"));
  EXPECT_TRUE(IsScriptSource("/a/KOVO.LST"));
  EXPECT_FALSE(IsScriptSource("/a/kovo.vxs"));
  EXPECT_FALSE(IsScriptSource("/a/txt"));
}

TEST_F(CompileLaunch, SuccessPassesFourArgumentsAndSwitchesToTheOutput) {
  compiler("for a in \"$@\"; do echo \"$a\"; done > \"" + program.file("args") +
           "\"\npwd > \"" + program.file("cwd") + "\"\nrm -f \"$4\"\nexit 0");
  program.write("kovo.log", "left by an earlier failed run\n");
  std::string path = source;
  EXPECT_TRUE(run(path));
  EXPECT_EQ(path, scripts.file("My Panel.vxs"));
  EXPECT_THAT(ReadTextFileAuto(program.file("args")),
              ElementsAre("None", source, scripts.file("My Panel.vxs"), program.file("kovo.log")));
  EXPECT_THAT(ReadTextFileAuto(program.file("cwd")), ElementsAre(program.path().string()));
  EXPECT_THAT(log, ElementsAre("Launch Compiler, file :", source,
                               "Compiler: " + program.file("kovo_compiler"), "File compiled !"));
}

TEST_F(CompileLaunch, ALogLeftBehindIsAFailedCompile) {
  struct Case {
    const char* log_text;
    std::vector<std::string> logged;  // after the three heading lines
  } cases[] = {
      {"h1\nh2\nh3\nERROR! - Unknown word\nLine: 3\n", {"ERROR! - Unknown word", "Line: 3"}},
      {"h1\nh2\nh3\n", {}},
  };
  for (const auto& c : cases) {
    compiler("printf '" + std::string(c.log_text) + "' > \"$4\"\nexit 1");
    log.clear();
    std::string path = source;
    EXPECT_FALSE(run(path));
    EXPECT_EQ(path, source);
    std::vector<std::string> tail(log.begin() + 3, log.end());
    auto expected = c.logged;
    expected.push_back("* COMPILATION ERROR*");
    expected.push_back(kEmptyScriptLine);
    EXPECT_EQ(tail, expected);
  }
}

TEST_F(CompileLaunch, ACompilerThatCannotRunLoadsNothingStale) {
  // No compiler in the program folder; an old compiled file and no log are left.
  std::string path = source;
  EXPECT_FALSE(run(path));
  EXPECT_EQ(path, source);
  EXPECT_THAT(dialogs.boxes, ElementsAre("Error|Couldn't execute compiler"));
  EXPECT_THAT(log, Contains("Cannot Execute Compiler !!"));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "* COMPILATION ERROR*");
  EXPECT_EQ(log.back(), kEmptyScriptLine);
  EXPECT_THAT(log, Not(Contains("File compiled !")));
}

TEST_F(CompileLaunch, ACrashOrAFailureExitIsAFailedCompile) {
  struct Case {
    const char* body;
    const char* why;
  } cases[] = {
      {"rm -f \"$4\"\nkill -SEGV $$", "Compiler crashed"},
      {"rm -f \"$4\"\nexit 3", "Compiler ended with exit code 3 !!"},
  };
  for (const auto& c : cases) {
    compiler(c.body);
    log.clear();
    std::string path = source;
    EXPECT_FALSE(run(path)) << c.body;
    EXPECT_EQ(path, source);
    ASSERT_GE(log.size(), 3u);
    EXPECT_THAT(log[log.size() - 3], ::testing::StartsWith(c.why));
    EXPECT_EQ(log[log.size() - 2], "* COMPILATION ERROR*");
    EXPECT_EQ(log.back(), kEmptyScriptLine);
  }
}

TEST_F(CompileLaunch, ACancelledCompileEndsTheCompilerAndReportsNothing) {
  compiler("echo $$ > \"" + program.file("pid") + "\"\nexec sleep 60");
  CompileJob job;
  bool done = false;
  job.Start(source, program.path().string() + "/", [this](const std::string& l) { log.push_back(l); },
            dialogs, [&] { done = true; });
  EXPECT_TRUE(job.running());
  QEventLoop loop;
  for (int i = 0; i < 200 && !std::filesystem::exists(program.file("pid")); ++i) {
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  job.Cancel();
  EXPECT_FALSE(job.running());
  QTimer::singleShot(100, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_FALSE(done);
  EXPECT_FALSE(job.has_result());
  EXPECT_EQ(log.back(), "Compiler stopped");
  const auto pid = ReadTextFileAuto(program.file("pid"));
  ASSERT_EQ(pid.size(), 1u);
  EXPECT_NE(::kill(std::stoi(pid[0]), 0), 0);  // ended and reaped
}

}  // namespace
}  // namespace kovo
