// Files replaced whole through a temporary file beside them.
#include "replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "named_pipe.h"
#include "temp_folder.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ReplaceFile, KeepsTheModeAndLeavesNoTemporaryFile) {
  test::TempFolder dir;
  const std::string path = dir.write("kovo.ini", "old\r\n");
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(replace_file(path, bytes("new\r\n")).ok);
  EXPECT_EQ(read(path), "new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A settings file kept elsewhere and linked into the program folder stays linked, and
// the file it names gets the new text.
TEST(ReplaceFile, ThroughASymbolicLinkTheLinkedFileIsReplaced) {
  test::TempFolder dir;
  const std::string target = dir.write("shared/kovo.ini", "old\r\n");
  const std::string link = dir.file("kovo.ini");
  fs::create_symlink("shared/kovo.ini", link);
  ASSERT_TRUE(replace_file(link, bytes("new\r\n")).ok);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(target), "new\r\n");
}

// A pipe or a device where a file is written, or behind its link, is never replaced
// (nor, through a link, the device itself).
TEST(ReplaceFile, WhatIsNotAFileStaysWhatItIs) {
  test::TempFolder dir;
  const test::NamedPipe pipe(dir.file("pipe.ini"));
  fs::create_symlink("/dev/zero", dir.file("zero.ini"));
  fs::create_symlink("pipe.ini", dir.file("linked.ini"));
  const struct {
    std::string path;
    std::string kind;
  } cases[] = {
      {pipe.path(), "a named pipe"},
      {dir.file("zero.ini"), "a character device"},
      {dir.file("linked.ini"), "a named pipe"},
  };
  for (const auto& c : cases) {
    const FileOutcome r = replace_file(c.path, bytes("new\r\n"));
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_EQ(r.message, "Cannot replace " + c.path + ": " + c.kind + ", not a regular file");
  }
  EXPECT_TRUE(fs::is_fifo(pipe.path()));
  EXPECT_TRUE(fs::is_symlink(dir.file("zero.ini")));
  EXPECT_TRUE(fs::is_character_file("/dev/zero"));
  // Nothing was left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(ReadSettingsText, ReadsSmallFilesAndRefusesWhatNeverEndsNamingThePath) {
  test::TempFolder dir;
  std::string why;
  EXPECT_EQ(read_settings_text(dir.write("a.ini", "A=1\r\n"), &why), "A=1\r\n");
  EXPECT_EQ(why, "");
  const test::NamedPipe pipe(dir.file("pipe.ini"));
  dir.write("huge.ini", "");
  fs::resize_file(dir.file("huge.ini"), kMaxSettingsBytes + 1);
  dir.write("limit.ini", "");
  fs::resize_file(dir.file("limit.ini"), kMaxSettingsBytes);
  EXPECT_EQ(read_settings_text(dir.file("limit.ini"), &why).size(), kMaxSettingsBytes);
  EXPECT_EQ(why, "");
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {pipe.path(), "Cannot read " + pipe.path() + ": a named pipe, not a regular file"},
      {"/dev/zero", "Cannot read /dev/zero: a character device, not a regular file"},
      {dir.file("huge.ini"),
       "Cannot read " + dir.file("huge.ini") + ": larger than 4 MB, too large for a settings file"},
      {dir.file("none.ini"), "Cannot open " + dir.file("none.ini") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_settings_text(c.path, &why), "") << c.path;
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace kovo
