// The text-file reader: UTF-8 or Windows-1252 by the file's content, line ends, errors;
// and the case-blind file lookup.
#include "text_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "file_lookup.h"
#include "named_pipe.h"
#include "replace_file.h"
#include "runtime_log.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;

TEST(IsValidUtf8Text, NeedsWellFormedSequencesAndOneNonAsciiByte) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain ascii", false},
      {"", false},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\x80", true},      // overlong forms are accepted
      {"\xED\xA0\x80", true},  // and surrogates
      {"\xE9", false},         // a lone Windows-1252 letter
      {"\xC3", false},         // cut short at the end
      {"\xE2\x82", false},
      {"\xC3(", false},
      {"\x80", false},
      {"\xF8\x88\x80\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8Text(c.bytes), c.valid) << c.bytes;
}

TEST(DecodeTextAuto, ChoosesTheDecodingByContent) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"A=1\r\nB=2\r\n", {"A=1", "B=2"}},
      {"A\nB\rC\r\n\r\nD", {"A", "B", "C", "", "D"}},
      {"caf\xE9", {"caf\xC3\xA9"}},                // Windows-1252
      {"caf\xC3\xA9", {"caf\xC3\xA9"}},            // UTF-8
      {"\xEF\xBB\xBFx=\xC3\xA9", {"x=\xC3\xA9"}},  // byte-order mark
      {"\xEF\xBB\xBFx\xE9", {"x\xEF\xBF\xBD"}},    // a mark, then a stray byte
      {"\x80\x9F", {"\xE2\x82\xAC\xC5\xB8"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeTextAuto(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

TEST(ReadTextFileAuto, ReadsFilesAndRaisesWhenItCannot) {
  test::TempFolder dir;
  EXPECT_THAT(ReadTextFileAuto(dir.write("a.txt", "one\r\ntwo")), ElementsAre("one", "two"));
  EXPECT_THROW(ReadTextFileAuto(dir.file("missing.txt")), TextFileError);
  EXPECT_THROW(ReadTextFileAuto(dir.path().string()), TextFileError);
  // A pipe or a device is refused at once, and so is a file past the settings bound.
  const test::NamedPipe pipe(dir.file("pipe.txt"));
  EXPECT_THROW(ReadTextFileAuto(pipe.path()), TextFileError);
  EXPECT_THROW(ReadTextFileAuto("/dev/zero"), TextFileError);
  dir.write("huge.txt", "");
  std::filesystem::resize_file(dir.file("huge.txt"), kMaxSettingsBytes + 1);
  EXPECT_THROW(ReadTextFileAuto(dir.file("huge.txt")), TextFileError);
}

TEST(PlainlyMissing, OnlyWhenNothingWasMeantThere) {
  test::TempFolder dir;
  dir.write("here.ini", "");
  std::filesystem::create_symlink(dir.file("stick/kovo.ini"), dir.file("link.ini"));
  std::filesystem::create_symlink(dir.file("unmounted"), dir.file("share"));
  const struct {
    std::string path;
    bool missing;
  } cases[] = {
      {dir.file("none.ini"), true},
      {dir.file("no_folder/kovo.ini"), true},
      {dir.file("here.ini"), false},
      {dir.path().string(), false},
      {dir.file("link.ini"), false},        // a link to nothing
      {dir.file("share/kovo.ini"), false},  // behind a link to nothing
  };
  for (const auto& c : cases) EXPECT_EQ(PlainlyMissing(c.path), c.missing) << c.path;
}

TEST(ResolveFileNoCase, FindsNamesWhateverTheirCase) {
  test::TempFolder dir;
  dir.write("Sounds/Engine Start.Wav", "x");
  dir.write("exact.wav", "x");
  const std::string root = dir.path().string();
  EXPECT_EQ(ResolveFileNoCase(root + "/exact.wav"), root + "/exact.wav");
  EXPECT_EQ(ResolveFileNoCase(root + "/SOUNDS/ENGINE START.WAV"),
            root + "/Sounds/Engine Start.Wav");
  // No match leaves the path as it was.
  EXPECT_EQ(ResolveFileNoCase(root + "/SOUNDS/NONE.WAV"), root + "/SOUNDS/NONE.WAV");
  EXPECT_EQ(ResolveFileNoCase(""), "");
}

TEST(RuntimeLog, ObserversGetUtf8Lines) {
  RuntimeLog log(false);
  std::vector<std::string> seen;
  log.add_observer([&](const std::string& l) { seen.push_back(l); });
  log.line("Var 0012 (caf\xC3\xA9)");
  log.line("Var 0012 (caf\xE9)");  // an 8-bit name from a script file
  EXPECT_THAT(seen, ElementsAre("Var 0012 (caf\xC3\xA9)", "Var 0012 (caf\xC3\xA9)"));
}

}  // namespace
}  // namespace kovo
