// Files replaced whole through a temporary file beside them.
#include "replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
}  // namespace kovo
