#include "can_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace kovo {
namespace {

TEST(CanFrame, NodeFrameLayout) {
  // Node 12 of kind 9 (a TZ05): the frame the server sends it.
  const TCanFrame f = build_node_frame(12, 9, 8, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(f[0], 0x00);
  EXPECT_EQ(f[1], 0x24);
  EXPECT_EQ(f[2], 0x00);
  EXPECT_EQ(f[3], 0x80);
  for (int i = 4; i <= 20; ++i) EXPECT_EQ(f[size_t(i)], 0x20) << i;
  EXPECT_EQ(f[21], 8);
  EXPECT_EQ(f[22], 0x20);
  EXPECT_EQ(f[23], 0x20);
  EXPECT_EQ((std::vector<uint8_t>{f[24], f[25], f[26], f[27]}),
            (std::vector<uint8_t>{0x82, 0x00, 0x0C, 0x09}));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f[size_t(28 + i)], i + 1);
}

TEST(CanFrame, StartFrameCarriesTheNet) {
  const TCanFrame f = build_start_frame(10);
  EXPECT_EQ(f[21], 2);
  EXPECT_EQ(f[24], 0x80);
  EXPECT_EQ(f[25], 0);
  EXPECT_EQ(f[26], 0);
  EXPECT_EQ(f[27], 0);
  EXPECT_EQ(f[28], 0);
  EXPECT_EQ(f[29], 10);
  for (int i = 30; i < 36; ++i) EXPECT_EQ(f[size_t(i)], 0);
}

TEST(CanFrame, ParseReadsWhatWasBuilt) {
  const TCanFrame f = build_node_frame(0xBEEF, 0x21, 8, {9, 8, 7, 6, 5, 4, 3, 2});
  const auto p = parse_can_frame(f);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, 2);
  EXPECT_EQ(p->node, 0xBEEF);
  EXPECT_EQ(p->node_kind, 0x21);
  EXPECT_EQ(p->data, (std::array<uint8_t, 8>{9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST(CanFrame, ShortDatagramReadsZerosBeyondItsEnd) {
  std::vector<uint8_t> d(20, 0x20);
  d[3] = 0x80;
  const auto p = parse_can_frame(d);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, 0);
  EXPECT_EQ(p->node, 0);
  EXPECT_EQ(p->node_kind, 0);
  EXPECT_EQ(p->data, (std::array<uint8_t, 8>{}));
}

TEST(CanFrame, RefusesOtherMessageTypes) {
  TCanFrame f = build_node_frame(1, 1, 8, {});
  f[3] = 0x81;
  EXPECT_FALSE(parse_can_frame(f));
  EXPECT_FALSE(parse_can_frame(std::span<const uint8_t>()));
}

}  // namespace
}  // namespace kovo
