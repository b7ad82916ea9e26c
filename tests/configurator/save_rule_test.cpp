// File > Save and Save as judge the file they replace alike: a compiled script with
// execute bits (every file on an NTFS or FAT stick has them) is replaced, a program never.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "file_bytes.h"
#include "session_fixture.h"

namespace kovo::test {
namespace {

namespace fs = std::filesystem;

TEST_F(SessionTest, SaveAndSaveAsReplaceAScriptWithExecuteBitsButKeepAProgram) {
  english();
  load("V1\n  a\n");
  const std::string path = folder.file("work.vxs");
  dialogs.save_answer = path;
  ASSERT_TRUE(session.save_project_as());
  const std::string compiled = read_bytes(path);
  dialogs.answer = BoxAnswer::Yes;
  const struct {
    const char* name;
    bool (ConfigSession::*save)();
  } commands[] = {{"save", &ConfigSession::save_project},
                  {"save as", &ConfigSession::save_project_as}};
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    write_bytes(path, std::string("VXS an older compile"));
    fs::permissions(path, fs::perms(0777));
    dialogs.boxes.clear();
    EXPECT_TRUE((session.*c.save)());
    EXPECT_EQ(read_bytes(path), compiled);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0777));

    write_bytes(path, std::string("#!/bin/sh\necho a program\n"));
    dialogs.boxes.clear();
    EXPECT_FALSE((session.*c.save)());
    EXPECT_EQ(read_bytes(path), "#!/bin/sh\necho a program\n");
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes.back().icon, BoxIcon::Error);
    EXPECT_NE(dialogs.boxes.back().text.find(path), std::string::npos) << dialogs.boxes.back().text;
  }
}

// In Spanish, a save or an export that the writer refuses says so in Spanish, from the
// language table, naming the path once.
TEST_F(SessionTest, TheWritersRefusalsComeFromTheLanguageTable) {
  spanish();
  ASSERT_FALSE(HasFatalFailure());
  load("V1\n  a\n");
  const std::string path = folder.file("work.vxs");
  dialogs.save_answer = path;
  ASSERT_TRUE(session.save_project_as());
  const std::string cannot = "No se puede reemplazar " + path + ": ";
  const struct {
    const char* what;
    std::function<void()> plant;
    std::function<void()> command;
    std::string text;
  } cases[] = {
      {"a program at the open file",
       [&] {
         write_bytes(path, std::string("\x7f" "ELF a program"));
         fs::permissions(path, fs::perms(0755));
       },
       [&] { session.save_project(); },
       cannot + "es un programa, que nunca se reemplaza al grabar"},
      {"a folder at the open file",
       [&] {
         fs::remove(path);
         fs::create_directory(path);
       },
       [&] { session.save_project(); },
       cannot +
           "no es un fichero normal (es una carpeta, un dispositivo, una tuber\xED" "a o un socket)"},
      {"an export into a folder that is not there",
       [&] { dialogs.save_answer = folder.file("gone/hidden.vxc"); },
       [&] { session.export_encoded_file(); },
       "No se puede reemplazar " + folder.file("gone/hidden.vxc") + ": " + std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    dialogs.boxes.clear();
    c.command();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(dialogs.boxes[0].text, c.text);
  }
}

}  // namespace
}  // namespace kovo::test
