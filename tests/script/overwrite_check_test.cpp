// What a save may do with the path the user chose, and the question before replacing.
#include "overwrite_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "export_target.h"
#include "language.h"
#include "recording_dialogs.h"
#include "temp_folder.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;

// A program is a file with an execute bit whose content starts as one; the execute bits
// alone (every file on an NTFS or FAT stick shows them) make none.
TEST(SaveTarget, AProgramIsAnExecuteBitAndAProgramsContent) {
  test::TempFolder dir;
  const auto file = [&dir](const char* name, std::string_view content, fs::perms mode) {
    const std::string path = dir.write(name, content);
    fs::permissions(path, mode);
    return path;
  };
  const std::string elf = file("kovo", "\x7f" "ELF\x02\x01", fs::perms(0755));
  fs::create_symlink(elf, dir.file("linked.vxs"));
  fs::create_symlink(dir.file("nowhere.vxs"), dir.file("dangling.vxs"));
  fs::create_directory(dir.file("folder.vxs"));
  const struct {
    std::string path;
    SaveTarget target;
  } cases[] = {
      {dir.file("new.vxs"), SaveTarget::New},
      {dir.file("dangling.vxs"), SaveTarget::New},
      {file("data.vxs", "VXS records", fs::perms(0644)), SaveTarget::Replaceable},
      {file("stick.vxs", "VXS records", fs::perms(0777)), SaveTarget::Replaceable},
      {file("owner.vxs", "VXS records", fs::perms(0744)), SaveTarget::Replaceable},
      {file("script.txt", "#!/bin/sh\n", fs::perms(0644)), SaveTarget::Replaceable},
      {elf, SaveTarget::Kept},
      {file("tool.vxs", "#!/bin/sh\n", fs::perms(0744)), SaveTarget::Kept},
      {dir.file("linked.vxs"), SaveTarget::Kept},
      {dir.file("folder.vxs"), SaveTarget::Kept},
  };
  for (const auto& c : cases) EXPECT_EQ(save_target(c.path), c.target) << c.path;
}

// The question names the file as it will be written: with the suffix the dialog added.
TEST(MayWrite, TheQuestionBeforeReplacingNamesTheFile) {
  test::TempFolder dir;
  const std::string old = dir.write("kovo.txt", "old listing");
  LanguageStrings lang;
  lang.fill_missing_from_english();
  test::RecordingDialogs<> dialogs;
  dialogs.save_answer = dir.file("kovo");  // as typed, without the suffix
  for (const BoxAnswer answer : {BoxAnswer::No, BoxAnswer::Yes}) {
    dialogs.boxes.clear();
    dialogs.answer = answer;
    const auto chosen = choose_export_file(dialogs, lang, "kovo");
    EXPECT_EQ(chosen, answer == BoxAnswer::Yes ? std::optional(old) : std::nullopt);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Question);
    EXPECT_EQ(dialogs.boxes[0].text, old + "\r\n" + lang[55]);
  }
}

}  // namespace
}  // namespace kovo
