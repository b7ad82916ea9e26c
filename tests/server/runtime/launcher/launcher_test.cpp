// Finding the newest marked copy of a sibling program and starting it detached.
#include "launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../kovo_process.h"  // QtApp
#include "program_marker.h"
#include "temp_folder.h"
#include "text_file.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

enum class Copy { Marked, Unmarked, NotExecutable, Unreadable };

class Siblings : public ::testing::Test {
 protected:
  test::TempFolder dir;
  std::vector<std::string> log;
  std::string folder = dir.path().string() + "/";
  const fs::file_time_type now = fs::file_time_type::clock::now();

  // A copy of "tool" at `where` (relative to the program folder), `age` seconds old.
  std::string put(const std::string& where, Copy kind, int age, const std::string& body = "") {
    const fs::path path = (dir.path() / where / "tool").lexically_normal();
    if (kind == Copy::Unreadable) {
      fs::create_directories(path);  // a folder in the program's place cannot be read
      return path.string();
    }
    std::string text = "#!/bin/sh\n";
    if (kind != Copy::Unmarked) text += "# " + std::string(kProgramMarker) + "\n";
    dir.write((fs::path(where) / "tool").string(), text + body + "\n");
    fs::permissions(path, kind == Copy::NotExecutable ? fs::perms::owner_read | fs::perms::owner_write
                                                      : fs::perms::owner_all);
    fs::last_write_time(path, now - std::chrono::seconds(age));
    return path.string();
  }
  std::string find() {
    return FindSiblingProgram("tool", folder, [this](const std::string& l) { log.push_back(l); });
  }
};

TEST_F(Siblings, TheNewestMarkedCopyWins) {
  struct Placed {
    const char* where;
    Copy kind;
    int age;
  };
  const struct {
    const char* what;
    std::vector<Placed> copies;
    const char* expected;  // where the found copy lies; nullptr: nothing found
    std::vector<std::string> warnings;  // parts of the expected log lines, in order
  } cases[] = {
      {"a newer marked copy beats an unmarked one in the program folder",
       {{".", Copy::Unmarked, 10}, {"Auxiliares/v2", Copy::Marked, 100}},
       "Auxiliares/v2",
       {}},
      {"the newest of two marked copies",
       {{".", Copy::Marked, 100}, {"Auxiliares/v2", Copy::Marked, 10}},
       "Auxiliares/v2",
       {}},
      {"of equal times the program folder's copy stays",
       {{".", Copy::Marked, 50}, {"Auxiliares/v2", Copy::Marked, 50}},
       ".",
       {}},
      {"only unmarked copies: the newest, with a warning",
       {{".", Copy::Unmarked, 100}, {"Auxiliares/old", Copy::Unmarked, 10}},
       "Auxiliares/old",
       {"is an OLD version (not KOVO 9). Reinstall KOVO 9."}},
      {"a newer copy without execute permission does not win",
       {{".", Copy::Marked, 100}, {"Auxiliares/v2", Copy::NotExecutable, 10}},
       ".",
       {"is not executable, skipped"}},
      {"one unreadable copy does not end the search",
       {{"Auxiliares/a", Copy::Unreadable, 0}, {"Auxiliares/b", Copy::Marked, 10}},
       "Auxiliares/b",
       {"cannot be read"}},
      {"no copy at all", {}, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path() / "tool");
    fs::remove_all(dir.path() / "Auxiliares");
    log.clear();
    std::string expected;
    for (const auto& p : c.copies) {
      const std::string path = put(p.where, p.kind, p.age);
      if (c.expected && std::string(p.where) == c.expected) expected = path;
    }
    EXPECT_EQ(find(), expected);
    ASSERT_EQ(log.size(), c.warnings.size());
    for (size_t i = 0; i < log.size(); ++i) {
      EXPECT_THAT(log[i], HasSubstr(c.warnings[i]));
      EXPECT_EQ(log[i].rfind("WARNING: ", 0), 0u) << log[i];
    }
  }
}

TEST_F(Siblings, LaunchStartsTheProgramInItsFolderWithItsArguments) {
  const std::string out = dir.file("out");
  const std::string path =
      put("Auxiliares/v2", Copy::Marked, 3600,
          "sleep 0.2\nfor a in \"$@\"; do echo \"$a\"; done > '" + out + "'\npwd >> '" + out + "'");
  Launcher launcher(folder, [this](const std::string& l) { log.push_back(l); });
  auto handle = launcher.LaunchProgram("tool", {"localhost", "a path with blanks", "$HOME;ls"});
  ASSERT_TRUE(handle.has_value());
  EXPECT_TRUE(handle->running());
  EXPECT_TRUE(handle->wait_ended(10000));
  EXPECT_FALSE(handle->running());
  EXPECT_THAT(ReadTextFileAuto(out), ElementsAre("localhost", "a path with blanks", "$HOME;ls",
                                                 (dir.path() / "Auxiliares/v2").string()));
  ASSERT_EQ(log.size(), 1u);
  // "Launch <path>  (dd/mm/yyyy hh:mm)"
  const std::string head = "Launch " + path + "  (";
  ASSERT_EQ(log[0].substr(0, head.size()), head);
  EXPECT_THAT(log[0].substr(head.size()),
              ::testing::MatchesRegex("[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}\\)"));
}

TEST_F(Siblings, ALaunchThatFindsNothingSaysWhereItLooked) {
  Launcher launcher(folder, [this](const std::string& l) { log.push_back(l); });
  EXPECT_FALSE(launcher.LaunchProgram("KOVPconsole", {"localhost", "8092"}).has_value());
  EXPECT_FALSE(launcher.LaunchAndForget("Hubdeck", {}));
  EXPECT_THAT(log, ElementsAre("KOVPconsole not found in " + folder, "Hubdeck not found in " + folder));
}

// Every program that the build puts in the program folder carries the marker, so that
// the launcher never takes one of ours for an old copy.
TEST(ProgramFolder, EveryProgramCarriesTheMarker) {
  std::vector<std::string> programs;
  for (const auto& e : fs::directory_iterator(KOVO_BIN_DIR)) {
    if (!e.is_regular_file()) continue;
    if ((e.status().permissions() & fs::perms::owner_exec) == fs::perms::none) continue;
    programs.push_back(e.path().filename().string());
    EXPECT_TRUE(HasVersionMarker(e.path().string())) << e.path();
  }
  EXPECT_THAT(programs, ::testing::Contains("kovo"));
  EXPECT_THAT(programs, ::testing::Contains("kovo_compiler"));
}

}  // namespace
}  // namespace kovo
