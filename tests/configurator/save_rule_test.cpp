// File > Save and Save as judge the file they replace alike: a compiled script with
// execute bits (every file on an NTFS or FAT stick has them) is replaced, a program never.
#include <filesystem>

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

}  // namespace
}  // namespace kovo::test
