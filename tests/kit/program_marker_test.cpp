// The marker search over the bytes of a file.
#include "program_marker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "temp_folder.h"

namespace kovo {
namespace {

std::string marker() { return std::string(kProgramMarker); }

std::string utf16(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(HasVersionMarker, FindsTheWholeMarkerAnywhere) {
  test::TempFolder dir;
  std::string changed = marker();
  changed[17] = 'X';
  // Larger than one read block, with the marker across the block's end.
  std::string big(1 << 20, 'a');
  big.replace(big.size() - 10, 10, marker().substr(0, 10));
  big += marker().substr(10) + "tail";
  const struct {
    const char* what;
    std::string bytes;
    bool expected;
  } cases[] = {
      {"at the first byte", marker() + "rest", true},
      {"ending at the last byte", "\x7f" "ELF..." + marker(), true},
      {"alone", marker(), true},
      {"across a read block", big, true},
      {"one byte changed", "x" + changed + "y", false},
      {"first 29 bytes only", marker().substr(0, 29), false},
      {"as 16-bit characters", utf16(marker()), false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasVersionMarker(dir.write("f", c.bytes)), c.expected) << c.what;
  }
}

TEST(HasVersionMarker, AFileThatCannotBeReadRaises) {
  test::TempFolder dir;
  EXPECT_THROW(HasVersionMarker(dir.file("missing")), std::system_error);
  EXPECT_THROW(HasVersionMarker(dir.path().string()), std::system_error);  // a folder
}

}  // namespace
}  // namespace kovo
