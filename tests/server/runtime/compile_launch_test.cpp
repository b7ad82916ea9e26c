// Compiling a script source before it is loaded: the compiler's command line, and every
// way a compile can fail without loading a stale compiled file.
#include "compile_launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "compile_temporaries.h"
#include "kovp/kovp_test_support.h"  // QtApp, PumpUntil
#include "named_pipe.h"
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

  // A job whose compiler writes its process id whole (aside, then renamed, so that it is
  // never read half-written) and then stops itself until it is killed.
  CompileJob job;
  bool done = false;
  // Starts the job and waits until its compiler runs; the limit only ends a test that
  // would hang.
  void start_stuck_compile() {
    const std::string pid = program.file("pid");
    compiler("echo $$ > \"" + pid + ".part\" && mv \"" + pid + ".part\" \"" + pid +
             "\"\nkill -STOP $$\nexec '" + std::string(KOVO_BIN_DIR) + "/kovo_compiler' \"$@\"");
    job.Start(source, program.path().string() + "/",
              [this](const std::string& l) { log.push_back(l); }, dialogs, [this] { done = true; });
    EXPECT_TRUE(job.running());
    ASSERT_TRUE(test::PumpUntil([&] { return std::filesystem::exists(pid); }, 60000));
  }
  // The stuck compiler has been ended and reaped.
  bool compiler_gone() {
    const auto pid = ReadTextFileAuto(program.file("pid"));
    return pid.size() == 1 && ::kill(std::stoi(pid[0]), 0) != 0;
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

TEST_F(CompileLaunch, TheRealCompilersListErrorIsLoggedWithItsSourceAndLine) {
  compiler("exec '" + std::string(KOVO_BIN_DIR) + "/kovo_compiler' \"$@\"");
  scripts.write("gear_lever.txt", "Var 5, Name GEAR\n{\n  V5 = 1\n}\nVar 7\n");
  const std::string broken = scripts.write("broken.txt", "Var 20\n{\n  V20 = 1\n  V0020 = = 5\n}\n");
  std::string path = scripts.write("kovo.lst", "gear_lever.txt\nbroken.txt\n");
  EXPECT_FALSE(run(path));
  // The compiler's three heading lines are skipped; its error lines follow the launch's.
  EXPECT_THAT(log, Not(Contains(::testing::StartsWith("KOVO compiler:"))));
  EXPECT_THAT(log, Not(Contains(::testing::StartsWith("List: "))));
  const auto at = std::find(log.begin(), log.end(), "Line: 13   V0003 = = 5");
  ASSERT_NE(at, log.end());
  ASSERT_GE(log.end() - at, 5);
  EXPECT_THAT(std::vector<std::string>(at + 1, at + 5),
              ElementsAre("From " + broken + ", line 4:   V0020 = = 5", " ==> =",
                          "* COMPILATION ERROR*", kEmptyScriptLine));
  EXPECT_TRUE(std::filesystem::is_regular_file(scripts.file("Config_kovo.tmp")));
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
  ASSERT_NO_FATAL_FAILURE(start_stuck_compile());
  job.Cancel();
  EXPECT_FALSE(job.running());
  // Whatever the compiler's end left queued finds the job cancelled.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);
  EXPECT_FALSE(job.has_result());
  EXPECT_EQ(log.back(), "Compiler stopped");
  EXPECT_TRUE(compiler_gone());
}

TEST_F(CompileLaunch, ACompilerThatDoesNotEndIsStoppedAtTheLimitAndTheCompileFails) {
  ASSERT_NO_FATAL_FAILURE(start_stuck_compile());
  job.set_time_limit(std::chrono::milliseconds(200));
  ASSERT_TRUE(test::PumpUntil([&] { return done; }, 60000));
  EXPECT_FALSE(job.running());
  ASSERT_TRUE(job.has_result());
  EXPECT_EQ(job.TakeResult(), std::nullopt);  // the server loads nothing, as after any failure
  EXPECT_THAT(std::vector<std::string>(log.end() - 3, log.end()),
              ElementsAre("Compiler stopped: not ended after 200 ms", "* COMPILATION ERROR*",
                          kEmptyScriptLine));
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(compiler_gone());
}

TEST_F(CompileLaunch, ACancelledCompileTakesTheRealCompilersHalfWrittenOutputWithIt) {
  // The real compiler, caught while it writes: frozen as soon as its temporary file
  // shows, then the compile is cancelled as a stopping server cancels it. A compile that
  // ends before it is caught is tried again with a larger source.
  const std::string pid = program.file("pid");
  compiler("echo $$ > \"" + pid + "\"\nexec '" + std::string(KOVO_BIN_DIR) + "/kovo_compiler' \"$@\"");
  bool caught = false;
  for (int variables = 500; !caught && variables <= 8000; variables *= 2) {
    test::WriteLargeSource(source, variables);
    std::filesystem::remove(pid);
    done = false;
    job.Start(source, program.path().string() + "/",
              [this](const std::string& l) { log.push_back(l); }, dialogs, [this] { done = true; });
    ASSERT_TRUE(test::PumpUntil(
        [&] { return done || !test::OutputTemporaries(scripts.path(), "My Panel.vxs").empty(); }, 120000));
    if (done) continue;
    ASSERT_TRUE(std::filesystem::exists(pid));
    const pid_t compiler_pid = std::stoi(ReadTextFileAuto(pid).at(0));
    ::kill(compiler_pid, SIGSTOP);
    caught = !test::OutputTemporaries(scripts.path(), "My Panel.vxs").empty();
    job.Cancel();
    EXPECT_TRUE(compiler_gone());
  }
  ASSERT_TRUE(caught) << "the compiler was never seen writing";
  EXPECT_THAT(test::OutputTemporaries(scripts.path(), "My Panel.vxs"), ::testing::IsEmpty());
  EXPECT_EQ(ReadTextFileAuto(stale), std::vector<std::string>{"old compiled file"});
  EXPECT_EQ(log.back(), "Compiler stopped");
}

TEST_F(CompileLaunch, WhatAnEndedCompilerLeftHalfWrittenIsRemovedAndNothingElse) {
  // Another writer's older temporary file, and one of another output, stay.
  const std::string older = scripts.write("My Panel.vxs.tmp-Old123", "older");
  std::filesystem::last_write_time(older, std::filesystem::file_time_type::clock::now() -
                                              std::chrono::hours(1));
  scripts.write("Other.vxs.tmp-Oth123", "another output's");
  const std::string pid = program.file("pid");
  const std::string left = scripts.file("My Panel.vxs.tmp-Abc123");
  const std::string leave = "printf half > \"" + left + "\"\n";
  // Deaf to SIGTERM: it is killed after a moment, as a compiler stuck in the kernel
  // would be. And one killed from elsewhere, which the server sees as a crash.
  compiler("trap '' TERM\n" + leave + "echo $$ > \"" + pid + ".part\" && mv \"" + pid +
           ".part\" \"" + pid + "\"\nwhile :; do sleep 1; done");
  job.Start(source, program.path().string() + "/",
            [this](const std::string& l) { log.push_back(l); }, dialogs, [this] { done = true; });
  ASSERT_TRUE(test::PumpUntil([&] { return std::filesystem::exists(pid); }, 60000));
  job.Cancel();
  EXPECT_TRUE(compiler_gone());
  EXPECT_FALSE(std::filesystem::exists(left));

  std::filesystem::remove(pid);
  compiler(leave + "kill -KILL $$");
  std::string path = source;
  EXPECT_FALSE(run(path));
  EXPECT_THAT(log, Contains(::testing::StartsWith("Compiler crashed")));
  EXPECT_FALSE(std::filesystem::exists(left));

  EXPECT_THAT(test::OutputTemporaries(scripts.path(), "My Panel.vxs"), ElementsAre("My Panel.vxs.tmp-Old123"));
  EXPECT_TRUE(std::filesystem::exists(scripts.file("Other.vxs.tmp-Oth123")));
}

TEST_F(CompileLaunch, NamedPipesAreRefusedWithoutWaiting) {
  // A source that is a pipe: the compiler is not even started.
  compiler("touch \"" + program.file("started") + "\"\nexit 0");
  const test::NamedPipe pipe(scripts.file("kovo.lst"));
  std::string path = pipe.path();
  EXPECT_FALSE(run(path));
  EXPECT_EQ(path, pipe.path());
  EXPECT_FALSE(std::filesystem::exists(program.file("started")));
  EXPECT_THAT(std::vector<std::string>(log.end() - 3, log.end()),
              ElementsAre("Cannot read " + pipe.path() + ": a named pipe, not a regular file",
                          "* COMPILATION ERROR*", kEmptyScriptLine));

  // A pipe where the compiler's log is looked for is a failed compile, named in the log.
  const test::NamedPipe log_pipe(program.file("kovo.log"));
  log.clear();
  path = source;
  EXPECT_FALSE(run(path));
  EXPECT_TRUE(std::filesystem::exists(program.file("started")));
  EXPECT_THAT(std::vector<std::string>(log.end() - 3, log.end()),
              ElementsAre("Cannot read " + log_pipe.path() + ": a named pipe, not a regular file",
                          "* COMPILATION ERROR*", kEmptyScriptLine));
}

}  // namespace
}  // namespace kovo
