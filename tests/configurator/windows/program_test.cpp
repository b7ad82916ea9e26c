// The config_kovo program as built into the program folder.
#include <gtest/gtest.h>

#include <string>

#include "file_bytes.h"

namespace {

TEST(ConfigKovoProgram, CarriesTheProgramMarker) {
  const std::string binary = kovo::test::read_bytes(std::string(KOVO_BIN_DIR) + "/config_kovo");
  ASSERT_FALSE(binary.empty());
  EXPECT_NE(binary.find("BRIGHTPANELS-KOVO9-D12-PROGRAM"), std::string::npos);
}

}  // namespace
