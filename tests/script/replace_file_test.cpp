// Files replaced whole through a temporary file beside them.
#include "replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "named_pipe.h"
#include "overwrite_check.h"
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

constexpr char kElf[] = "\x7f" "ELF\x02\x01\x01 a program";
constexpr char kShellScript[] = "#!/bin/sh\necho a program\n";

std::string write_program(const test::TempFolder& dir, const std::string& name,
                          const std::string& content = kElf) {
  const std::string path = dir.write(name, content);
  fs::permissions(path, fs::perms(0755));
  return path;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The kernel's protected_symlinks, case by case: a link in a sticky folder that everyone
// may write to is followed only by its owner, or when the folder's owner made it.
TEST(ReplaceFile, LinksAreFollowedWhereTheKernelWouldFollowThem) {
  constexpr uid_t kRoot = 0, kAlice = 1000, kBob = 1001;
  const struct {
    uid_t link_owner, folder_owner;
    mode_t folder_mode;
    uid_t follower;
    bool followed;
  } cases[] = {
      {kBob, kRoot, S_IFDIR | 01777, kAlice, false},  // /tmp: another user's link
      {kBob, kRoot, S_IFDIR | 01777, kRoot, false},   // not even for root
      {kAlice, kRoot, S_IFDIR | 01777, kAlice, true},  // one's own link
      {kRoot, kRoot, S_IFDIR | 01777, kAlice, true},   // the folder owner's link
      {kBob, kBob, S_IFDIR | 01777, kAlice, true},     // the folder is the link owner's
      {kBob, kRoot, S_IFDIR | 00777, kAlice, true},    // not sticky
      {kBob, kRoot, S_IFDIR | 01775, kAlice, true},    // sticky, not world-writable
      {kBob, kAlice, S_IFDIR | 00755, kAlice, true},   // a private folder
  };
  for (const auto& c : cases)
    EXPECT_EQ(MayFollowLink(c.link_owner, c.folder_owner, c.folder_mode, c.follower), c.followed)
        << c.link_owner << " " << c.folder_owner << " " << std::oct << c.folder_mode << " "
        << std::dec << c.follower;
}

// Only nothing, or a regular file that is no program, is replaced; the rest is refused
// before the temporary file is made, so nothing at all is written.
TEST(ReplaceFile, ProgramsFoldersAndLinksToProgramsAreKeptBeforeAByteIsWritten) {
  test::TempFolder dir;
  const std::string elf = write_program(dir, "tool");
  const std::string script = write_program(dir, "tool.sh", kShellScript);
  fs::create_directory(dir.file("folder.vxs"));
  fs::create_symlink("tool", dir.file("linked.vxs"));
  fs::create_symlink("tool.sh", dir.file("linked.sh"));
  const std::vector<std::string> before = names_in(dir.path());
  const struct {
    std::string path, why;
  } cases[] = {
      {elf, "a program, which a save never replaces"},
      {script, "a program, which a save never replaces"},
      {dir.file("linked.vxs"), "a program, which a save never replaces"},
      {dir.file("linked.sh"), "a program, which a save never replaces"},
      {dir.file("folder.vxs"), "a folder, not a regular file"},
      {dir.file("folder.vxs") + "/", "a folder, not a regular file"},
  };
  for (const auto& c : cases) {
    FileReplacer file(c.path);
    EXPECT_FALSE(file.write(bytes("new"))) << c.path;
    EXPECT_EQ(names_in(dir.path()), before) << "nothing made beside " << c.path;
    EXPECT_EQ(names_in(dir.file("folder.vxs")), std::vector<std::string>{}) << c.path;
    const FileOutcome r = file.commit();
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_EQ(r.message, "Cannot replace " + c.path + ": " + c.why);
  }
  EXPECT_EQ(read(elf), kElf);
  EXPECT_EQ(read(script), kShellScript);
  EXPECT_EQ(fs::status(elf).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_TRUE(fs::is_symlink(dir.file("linked.vxs")));
}

// On a stick formatted for other systems every file shows execute bits: one whose
// content is no program is a file like any other, and keeps its mode.
TEST(ReplaceFile, AFileWithExecuteBitsButNoProgramInsideIsReplaced) {
  test::TempFolder dir;
  for (const std::string content : {"VXS compiled records", "", "#", "\x7f" "EL"}) {
    const std::string path = write_program(dir, "script.vxs", content);
    EXPECT_TRUE(replace_file(path, bytes("new")).ok) << content;
    EXPECT_EQ(read(path), "new");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0755));
    fs::remove(path);
  }
}

// The check before the question and the write are minutes apart in the configurator:
// what stands there when the writer starts, and again at the rename, is what counts.
TEST(ReplaceFile, ALinkOrProgramPlantedAfterTheCheckIsNotWrittenOver) {
  test::TempFolder dir;
  const std::string program = write_program(dir, "kovo");
  const std::string output = dir.file("out.vxs");
  ASSERT_EQ(save_target(output), SaveTarget::New);
  fs::create_symlink(program, output);
  EXPECT_FALSE(replace_file(output, bytes("compiled")).ok);
  EXPECT_EQ(read(program), kElf);
  EXPECT_TRUE(fs::is_symlink(output));
  fs::remove(output);

  // Planted while the bytes are written: the rename does not go over it.
  FileReplacer file(output);
  ASSERT_TRUE(file.write(bytes("compiled")));
  fs::copy_file(program, output);
  const FileOutcome r = file.commit();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Cannot replace " + output + ": a program, which a save never replaces");
  EXPECT_EQ(read(output), kElf);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"kovo", "out.vxs"}));
}

// A link that another user planted in a sticky folder everyone may write to (/tmp) is
// not followed into that user's file, even by root; nor is the link replaced.
TEST(ReplaceFile, ALinkPlantedByAnotherUserInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the link to another user";
  test::TempFolder dir;
  constexpr uid_t kNobody = 65534;
  const std::string theirs = dir.write("theirs.txt", "their file");
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  fs::create_directory(dir.file("shared"));
  fs::permissions(dir.file("shared"), fs::perms(01777));
  const std::string link = dir.file("shared/out.vxs");
  fs::create_symlink(theirs, link);
  ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(save_target(link), SaveTarget::Kept);
  const FileOutcome r = replace_file(link, bytes("compiled"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Cannot replace " + link +
                           ": a link that another user made in a shared folder, not followed");
  EXPECT_EQ(read(theirs), "their file");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(names_in(dir.file("shared")), std::vector<std::string>{"out.vxs"});
  // Made by the folder's owner, the same link is followed.
  ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
  EXPECT_TRUE(replace_file(link, bytes("compiled")).ok);
  EXPECT_EQ(read(theirs), "compiled");
}

// The folders on the way are walked by the writer itself, not left to the kernel (whose
// protected_symlinks may be off): a folder link planted by another user in a shared
// folder is refused wherever it stands on the way, naming that link as it really is.
TEST(ReplaceFile, ALinkPlantedAsAFolderOnTheWayIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the link to another user";
  test::TempFolder dir;
  constexpr uid_t kNobody = 65534;
  fs::create_directory(dir.file("theirs"));
  ASSERT_EQ(::chown(dir.file("theirs").c_str(), kNobody, kNobody), 0);
  fs::create_directory(dir.file("shared"));
  fs::permissions(dir.file("shared"), fs::perms(01777));
  const std::string planted = dir.file("shared/exports");
  fs::create_symlink(dir.file("theirs"), planted);
  ASSERT_EQ(::lchown(planted.c_str(), kNobody, kNobody), 0);
  // One's own links lead to the planted one: through a folder link, and as the file.
  fs::create_directory_symlink("shared", dir.file("mine"));
  fs::create_symlink("shared/exports/out.vxs", dir.file("linked.vxs"));
  const std::string cases[] = {
      planted + "/out.vxs",
      dir.file("mine/exports/out.vxs"),
      dir.file("shared/../shared/./exports//out.vxs"),
      dir.file("linked.vxs"),
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(save_target(path), SaveTarget::Kept);
    const FileOutcome r = replace_file(path, bytes("compiled"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Cannot replace " + planted +
                             ": a link that another user made in a shared folder, not followed");
    EXPECT_EQ(r.fault.kind, WriteFault::UnfollowedLink);
    EXPECT_EQ(r.fault.path, planted);
    EXPECT_EQ(names_in(dir.file("theirs")), std::vector<std::string>{});
  }
  // Made by the shared folder's owner, the same link is followed.
  ASSERT_EQ(::lchown(planted.c_str(), 0, 0), 0);
  for (const std::string& path : cases) {
    ASSERT_TRUE(replace_file(path, bytes(path)).ok) << path;
    EXPECT_EQ(read(dir.file("theirs/out.vxs")), path);
  }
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
