// The name a save dialog's answer gets, whichever dialog gave it.
#include "user_dialogs.h"

#include <gtest/gtest.h>

namespace kovo {
namespace {

TEST(WithExtension, OnlyANameWithoutAnExtensionOfItsOwnGetsOne) {
  const struct {
    const char* path;
    const char* extension;
    const char* named;
  } cases[] = {
      {"kovo", ".txt", "kovo.txt"},
      {"/opt/cockpit/kovo", ".txt", "/opt/cockpit/kovo.txt"},
      {"kovo.txt", ".txt", "kovo.txt"},
      {"panel.ini", ".txt", "panel.ini"},                    // its own extension stays
      {"/opt/v1.2/kovo", ".vxs", "/opt/v1.2/kovo.vxs"},      // a dot in a folder is no extension
      {".profile", ".txt", ".profile.txt"},                  // a hidden name has none
      {"kovo.", ".txt", "kovo.txt"},                         // a trailing dot ends none
      {"/opt/cockpit/", ".txt", "/opt/cockpit/"},            // no name: a folder
      {"/opt/cockpit/..", ".txt", "/opt/cockpit/.."},
      {"kovo", "", "kovo"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_extension(c.path, c.extension), c.named) << c.path;
}

}  // namespace
}  // namespace kovo
