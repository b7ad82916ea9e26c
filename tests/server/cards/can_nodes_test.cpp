#include "can_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "card_models.h"
#include "card_test_support.h"
#include "repeated_line_limiter.h"

namespace kovo {
namespace {

struct RecordingEvents : CanNodeEvents {
  std::vector<std::string> log;
  void node_added(tcbusDevice& n) override { log.push_back("add " + std::to_string(n.id)); }
  void node_unplugged(tcbusDevice& n) override { log.push_back("lost " + std::to_string(n.id)); }
  std::vector<uint16_t> refused;
  void node_data(tcbusDevice& n, std::span<const uint8_t> d) override {
    std::string s = "data " + std::to_string(n.id);
    for (uint8_t b : d) s += " " + std::to_string(b);
    log.push_back(s);
  }
};

class CanNodes : public ::testing::Test {
 protected:
  CanNodes() : reg(socket, events, [this] { return now_ms; }) {
    reg.configure(5, 10, "192.168.1.50");
    reg.set_on_refused([this](uint16_t node, uint8_t) { events.refused.push_back(node); });
    reg.set_log([this](const std::string& line) { logged.push_back(line); });
  }

  // A datagram as the gateway sends it.
  static std::vector<uint8_t> from_node(uint8_t kind, uint16_t node, uint8_t node_kind,
                                        std::array<uint8_t, 8> data) {
    const TCanFrame f = build_can_frame(kind, uint32_t(node) << 8 | node_kind, 8, data);
    return {f.begin(), f.end()};
  }
  void announce(uint16_t node, uint8_t kind, uint8_t net = 10) {
    reg.receive(from_node(1, node, kind, {0, net}), gateway);
  }
  void tick(int n) {
    for (int i = 0; i < n; ++i) reg.timeout();
  }

  const std::string gateway = "192.168.1.50";
  int64_t now_ms = 0;  // the limited log lines' clock
  std::vector<std::string> logged;
  test::RecordingSocket socket;
  RecordingEvents events;
  tcbusctl reg;
};

TEST_F(CanNodes, AnnouncementMakesANodeWithItsDeviceNumber) {
  announce(12, 9);
  ASSERT_EQ(reg.nodes().size(), 1u);
  EXPECT_EQ(reg.nodes()[0]->id, 5012);
  EXPECT_EQ(reg.nodes()[0]->tipo, 9);
  EXPECT_EQ(reg.nodes()[0]->net, 10);
  EXPECT_EQ(events.log, std::vector<std::string>{"add 5012"});
}

TEST_F(CanNodes, FramesFromElsewhereOrAnotherNetAreIgnored) {
  reg.receive(from_node(1, 12, 9, {0, 10}), "192.168.1.51");
  announce(13, 9, /*net=*/11);
  std::vector<uint8_t> other = from_node(1, 14, 9, {0, 10});
  other[3] = 0x81;
  reg.receive(other, gateway);
  EXPECT_TRUE(reg.nodes().empty());
  EXPECT_TRUE(events.log.empty());
}

TEST_F(CanNodes, ReannouncementKeepsOneRecord) {
  announce(12, 9);
  tick(3);
  announce(12, 9);
  ASSERT_EQ(reg.nodes().size(), 1u);
  EXPECT_EQ(reg.nodes()[0]->timeR, 3);
  EXPECT_EQ(events.log, std::vector<std::string>{"add 5012"});

  // The same number announced by a node of another kind replaces the old record.
  announce(12, 10);
  ASSERT_EQ(reg.nodes().size(), 1u);
  EXPECT_EQ(reg.nodes()[0]->tipo, 10);
  EXPECT_EQ(events.log, (std::vector<std::string>{"add 5012", "lost 5012", "add 5012"}));
}

TEST_F(CanNodes, NodeNumbersThatWouldWrapAreRefused) {
  announce(60535, 1);
  announce(60536, 1);
  announce(65535, 1);
  ASSERT_EQ(reg.nodes().size(), 1u);
  EXPECT_EQ(reg.nodes()[0]->id, 65535);
}

TEST_F(CanNodes, DataGoesToTheNodeOfThatNumberAndKind) {
  announce(12, 9);
  reg.receive(from_node(0, 12, 9, {1, 2, 3, 4, 5, 6, 7, 8}), gateway);
  reg.receive(from_node(2, 12, 10, {9, 9, 9, 9, 9, 9, 9, 9}), gateway);  // kind it did not announce
  reg.receive(from_node(0, 13, 9, {9, 9, 9, 9, 9, 9, 9, 9}), gateway);   // unknown node
  EXPECT_EQ(events.log, (std::vector<std::string>{"add 5012", "data 5012 1 2 3 4 5 6 7 8"}));
  EXPECT_EQ(reg.nodes()[0]->Buf[1], 1);
  EXPECT_EQ(reg.nodes()[0]->Buf[8], 8);
}

TEST_F(CanNodes, SilentNodeTimesOutAfterMoreThanTheTimeout) {
  tick(100);
  announce(12, 9);  // heard at tick 100
  tick(5);          // tick 105: 5 seconds, not more
  EXPECT_EQ(reg.nodes().size(), 1u);
  tick(1);          // tick 106
  EXPECT_TRUE(reg.nodes().empty());
  EXPECT_EQ(events.log, (std::vector<std::string>{"add 5012", "lost 5012"}));
}

TEST_F(CanNodes, PingDataAndWritesKeepANodeAlive) {
  announce(1, 9);
  announce(2, 9);
  announce(3, 9);
  for (int i = 0; i < 20; ++i) {
    tick(1);
    reg.receive(from_node(1, 1, 9, {1, 10}), gateway);  // ping
    reg.receive(from_node(0, 2, 9, {}), gateway);       // data
    reg.nodes()[2]->send_report(std::array<uint8_t, 8>{});  // only written to
  }
  EXPECT_EQ(reg.nodes().size(), 3u);
  // A ping of another net does not count.
  for (int i = 0; i < 6; ++i) {
    tick(1);
    reg.receive(from_node(1, 1, 9, {1, 11}), gateway);
  }
  ASSERT_EQ(reg.nodes().size(), 0u);
}

TEST_F(CanNodes, WriteFileSendsToTheNodeOnlyWhileTheSocketIsActive) {
  announce(12, 9);
  reg.nodes()[0]->send_report(std::array<uint8_t, 3>{0xAA, 0xBB, 0xCC});
  ASSERT_EQ(socket.sent.size(), 1u);
  const auto& f = socket.sent[0];
  ASSERT_EQ(f.size(), 36u);
  EXPECT_EQ(f[21], 8);
  EXPECT_EQ((std::vector<uint8_t>(f.begin() + 24, f.end())),
            (std::vector<uint8_t>{0x82, 0, 12, 9, 0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0}));
  socket.is_active = false;
  reg.nodes()[0]->send_report(std::array<uint8_t, 1>{1});
  reg.send_start_frame();
  EXPECT_EQ(socket.sent.size(), 1u);
}

TEST_F(CanNodes, EnumerateDropsEveryNodeLastFirst) {
  announce(1, 9);
  announce(2, 9);
  reg.enumerate();
  EXPECT_TRUE(reg.nodes().empty());
  EXPECT_EQ(events.log, (std::vector<std::string>{"add 5001", "add 5002", "lost 5002", "lost 5001"}));
}

TEST_F(CanNodes, AFloodOfNewNodesIsBoundedAndTheTableRecovers) {
  // Rising node numbers from the gateway's address, far more than a bus carries.
  const size_t cap = tcbusctl::kMaxNodes;
  for (uint16_t n = 0; n < 3000; ++n) announce(n, 9);
  EXPECT_EQ(reg.nodes().size(), cap);
  EXPECT_EQ(events.refused.size(), 3000 - cap);
  EXPECT_EQ(events.refused.front(), cap);
  // A known node is still heard, and announces itself again without a refusal.
  announce(3, 9);
  reg.receive(from_node(0, 3, 9, {1, 2, 3, 4, 5, 6, 7, 8}), gateway);
  EXPECT_EQ(events.log.back(), "data 5003 1 2 3 4 5 6 7 8");
  EXPECT_EQ(events.refused.size(), 3000 - cap);
  // The flood's nodes fall silent and time out; a real node then gets its place.
  tick(6);
  EXPECT_TRUE(reg.nodes().empty());
  announce(40000, 9);
  ASSERT_EQ(reg.nodes().size(), 1u);
  EXPECT_EQ(reg.nodes()[0]->id, 45000);
}

// A node of a kind that makes no card used to be kept silently: the user saw nothing at
// all. Every kind is either kept for its card or named in the log.
TEST_F(CanNodes, EveryKindThatMakesNoCardIsLogged) {
  for (int kind = 0; kind <= 255; ++kind) {
    now_ms += 1000;  // each line in a second of its own
    const size_t lines = logged.size();
    announce(uint16_t(100 + kind), uint8_t(kind));
    EXPECT_EQ(logged.size() > lines, !can_model_type(kind).has_value()) << "kind " << kind;
  }
  EXPECT_EQ(reg.nodes().size(), 256u);
  // Card types are not node kinds: 4 and 93 make nothing, while 0 and 5 are the
  // Branchbox and the Clickbox.
  EXPECT_EQ(logged[0], "CANBus: node 104 of kind 4 ignored (no card is made for that kind)");
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "CANBus: node 193 of kind 93 ignored (no card is made for that kind)"),
            logged.end());
}

TEST_F(CanNodes, UnknownKindsAreLoggedAtMostOnceASecondWithACount) {
  announce(12, 29);
  announce(12, 4);  // the number now names a node of a kind that makes no card
  announce(13, 93);
  announce(14, 255);
  // Kept all the same: they only make no card.
  EXPECT_EQ(events.log, (std::vector<std::string>{"add 5012", "lost 5012", "add 5012", "add 5013",
                                                  "add 5014"}));
  ASSERT_EQ(logged, std::vector<std::string>{
                        "CANBus: node 12 of kind 4 ignored (no card is made for that kind)"});
  now_ms = 999;
  tick(1);
  EXPECT_EQ(logged.size(), 1u);
  // The registry's tick writes the last of those held back with their count.
  now_ms = 1000;
  tick(1);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1],
            "CANBus: node 14 of kind 255 ignored (no card is made for that kind) [1 similar lines "
            "not shown]");
  uint64_t meant = 0;
  for (const std::string& l : logged) meant += RepeatedLineLimiter::LinesMeant(l);
  EXPECT_EQ(meant, 3u);
  tick(5);
  EXPECT_EQ(logged.size(), 2u);
}

}  // namespace
}  // namespace kovo
