// The monitor's protocol client: discovery, card lists, linking a card, and which
// sender may say what.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "monitor_core.h"

namespace kovo::monitor {
namespace {

struct View : MonitorView {
  int info = 0, info_shown = 0, info_closed = 0;
  std::vector<CardWindow> card_windows;
  std::vector<std::string> console;
  std::map<int, std::vector<std::string>> tree;  // rows as the view was told of them
  void server_added(const okovo& s) override { tree[s.id]; }
  void server_removed(int id) override { tree.erase(id); }
  void card_added(const okovo& s, size_t i) override {
    auto& cards = tree.at(s.id);
    ASSERT_EQ(i, cards.size());
    cards.push_back(s.cards.at(i));
  }
  void cards_cleared(const okovo& s) override { tree.at(s.id).clear(); }
  void console_line(const std::string& t) override { console.push_back(t); }
  void info_changed() override { ++info; }
  void show_info_window() override { ++info_shown; }
  void close_info_window_if_active() override { ++info_closed; }
  void card_window_changed(CardWindow w) override { card_windows.push_back(w); }
};

const Endpoint kMain{"127.0.0.1", 8092};
const Endpoint kOther{"127.0.0.1", 8093};
const Endpoint kStranger{"127.0.0.2", 8092};
const char* kPresence = "KOVO - MAIN - Ver 9.0 B4 #7";

class CoreTest : public ::testing::Test {
 protected:
  View view;
  std::vector<std::pair<Endpoint, std::string>> sent;
  MonitorCore core{[this](const Endpoint& to, const std::string& t) { sent.emplace_back(to, t); },
                   &view};

  std::vector<std::string> sent_to(const Endpoint& e) const {
    std::vector<std::string> out;
    for (const auto& [to, t] : sent)
      if (to == e) out.push_back(t);
    return out;
  }
  // A listed server with one card line, "Device = 12" at its end.
  int listed_server(const Endpoint& at = kMain, int64_t now = 0) {
    core.receive(kPresence, at, now);
    core.receive("DEVICES:IDX = 0 - Branchbox - Device = 12", at, now);
    return core.servers().back()->id;
  }
  // A linked panel card 12 of type 4 on kMain.
  void linked_card(const char* info = "DEVICE_INFO:12:4:72:45:11:4:0:0:0:8:0:0:1:") {
    const int id = listed_server();
    core.open_card(id, 0);
    core.receive(info, kMain, 0);
    sent.clear();
  }
};

TEST_F(CoreTest, PresenceLineAddsServerKeepsItAndReplacesItOnNewInstance) {
  core.receive(kPresence, kMain, 0);
  ASSERT_EQ(core.servers().size(), 1u);
  EXPECT_EQ(core.servers()[0]->text, "KOVO - MAIN - Ver 9.0 B4 #7 - IP=127.0.0.1:8092");
  EXPECT_EQ(sent_to(kMain), std::vector<std::string>{"LISTDEVICES"});
  core.receive("DEVICES:IDX = 0 - Branchbox - Device = 12", kMain, 0);
  const int first_id = core.servers()[0]->id;

  core.receive(kPresence, kMain, 2000);
  ASSERT_EQ(core.servers().size(), 1u);
  EXPECT_EQ(core.servers()[0]->id, first_id);
  EXPECT_EQ(sent.size(), 1u);

  core.receive("KOVO - MAIN - Ver 9.0 B4 #8", kMain, 4000);
  ASSERT_EQ(core.servers().size(), 1u);
  EXPECT_NE(core.servers()[0]->id, first_id);
  EXPECT_TRUE(core.servers()[0]->cards.empty());
  EXPECT_EQ(core.servers()[0]->text, "KOVO - MAIN - Ver 9.0 B4 #8 - IP=127.0.0.1:8092");
  EXPECT_EQ(sent_to(kMain), (std::vector<std::string>{"LISTDEVICES", "LISTDEVICES"}));
}

TEST_F(CoreTest, TwoServersOnOneHostAreTwoNodes) {
  core.receive(kPresence, kMain, 0);
  core.receive(kPresence, kOther, 0);
  EXPECT_EQ(core.servers().size(), 2u);
}

TEST_F(CoreTest, PresenceWithoutInstanceNumberIsIgnored) {
  for (const char* line : {"KOVO - MAIN", "KOVO - MAIN #", "KOVO - MAIN #x1"})
    core.receive(line, kMain, 0);
  EXPECT_TRUE(core.servers().empty());
  EXPECT_TRUE(sent.empty());
}

TEST_F(CoreTest, CardLinesOnlyFromListedServers) {
  core.receive("DEVICES:IDX = 0 - Branchbox - Device = 12", kMain, 0);  // not listed yet
  core.receive(kPresence, kMain, 0);
  core.receive("CDEVICES:Ver 9.0 B4", kMain, 0);
  core.receive("DEVICES:IDX = 0 - Branchbox - Device = 12", kMain, 0);
  core.receive("DEVICE:IDX = 1 - Gantry Shadow - Device = $00C", kMain, 0);
  core.receive("DEVICES:IDX = 3 - Stolen - Device = 1", kStranger, 0);
  ASSERT_EQ(core.servers().size(), 1u);
  EXPECT_EQ(core.servers()[0]->cards,
            std::vector<std::string>{"IDX = 0 - Branchbox - Device = 12"});
  core.receive("CDEVICES:Ver 9.0 B4", kStranger, 0);
  EXPECT_EQ(core.servers()[0]->cards.size(), 1u);
  core.receive("CDEVICES:Ver 9.0 B4", kMain, 0);
  EXPECT_TRUE(core.servers()[0]->cards.empty());
}

TEST_F(CoreTest, DoubleClickOnCardSendsLinkDeviceToItsServerOnce) {
  core.receive(kPresence, kOther, 0);
  const int id = listed_server();
  sent.clear();
  core.open_card(id, 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, kMain);
  EXPECT_EQ(sent[0].second, "LINKDEVICE 12");

  core.receive("DEVICE_INFO:12:4:72:45:11:4:0:0:0:8:0:0:1:", kMain, 0);
  sent.clear();
  core.open_card(id, 0);  // a card window is shown
  EXPECT_TRUE(sent.empty());
}

TEST_F(CoreTest, DeviceInfoOpensTheCardWindowOfItsKind) {
  struct Case {
    const char* info;
    CardWindow window;
    const char* heading;
  };
  for (const Case& c : {Case{"DEVICE_INFO:12:4:72:45:11:4:0:0:0:8:0:0:1:", CardWindow::IoMap,
                             "Branchbox Dev=12"},
                        Case{"DEVICE_INFO:12:93:0:0:0:5:0:0:0:0:0:7:1:",
                             CardWindow::SpecialPanel, "Clickbox Dev=12"},
                        Case{"DEVICE_INFO:12:11:8:8:0:0:0:0:0:0:0:0:1:", CardWindow::IoMap,
                             "TZ11 Dev=12"},
                        Case{"DEVICE_INFO:12:95:0:0:0:0:0:0:0:0:0:0:1:",
                             CardWindow::SpecialPanel, "UNKNOW Dev=12"}}) {
    SCOPED_TRACE(c.info);
    const int id = listed_server();
    core.open_card(id, 0);
    core.receive(c.info, kMain, 0);
    EXPECT_EQ(core.card_window(), c.window);
    EXPECT_EQ(core.card_heading(), c.heading);
    EXPECT_EQ(view.card_windows.back(), c.window);
    core.close_card_window();
    EXPECT_EQ(view.card_windows.back(), CardWindow::None);
  }
}

TEST_F(CoreTest, DeviceInfoOnlyFromTheServerAskedForTheCard) {
  const int id = listed_server();
  core.receive(kPresence, kOther, 0);
  core.receive("DEVICE_INFO:12:4:72:45:11:4:0:0:0:8:0:0:1:", kMain, 0);  // nothing asked
  EXPECT_EQ(core.card_window(), CardWindow::None);
  core.open_card(id, 0);
  core.receive("DEVICE_INFO:12:4:72:45:11:4:0:0:0:8:0:0:1:", kOther, 0);
  EXPECT_EQ(core.card_window(), CardWindow::None);
  core.receive("DEVICE_INFO:12:4:72:45:11:4:0:0:0:8:0:0:", kMain, 0);  // 12 numbers
  EXPECT_EQ(core.card_window(), CardWindow::None);
  core.receive("DEVICE_INFO:12:4:72:45:11:4:0:0:0:8:0:0:1:", kMain, 0);
  EXPECT_EQ(core.card_window(), CardWindow::IoMap);
  EXPECT_EQ(core.linked(), kMain);
}

TEST_F(CoreTest, PingIsAnsweredOnlyByTheLinkedServersOpenCard) {
  core.receive(kPresence, kOther, 0);
  core.receive("PING12", kMain, 0);
  EXPECT_TRUE(sent_to(kMain).empty());
  linked_card();
  core.receive("PING12", kMain, 0);
  core.receive("PING", kMain, 0);
  core.receive("PING12", kOther, 0);
  EXPECT_EQ(sent_to(kMain), (std::vector<std::string>{"PONG12:", "PONG:"}));
  EXPECT_TRUE(sent_to(kOther).empty());
}

TEST_F(CoreTest, NoticesOnlyFromTheLinkedServerForTheLinkedCard) {
  linked_card();
  core.receive(kPresence, kOther, 0);
  core.receive("ED:13:3,1;", kMain, 0);    // another card
  core.receive("ED:12:4,1;", kOther, 0);   // another server
  core.receive("ED:12:5,1;", kStranger, 0);
  EXPECT_EQ(core.io_map().input(3), CellColour::White);
  EXPECT_EQ(core.io_map().input(4), CellColour::White);
  EXPECT_EQ(core.io_map().input(5), CellColour::White);
  core.receive("ED:12:3,1;", kMain, 0);
  core.receive("SD:12:11,1;", kMain, 0);
  core.receive("EA:12:2,77;", kMain, 0);
  EXPECT_EQ(core.io_map().input(3), CellColour::Green);
  EXPECT_EQ(core.io_map().output(11), CellColour::Green);
  EXPECT_EQ(core.io_map().analog(1), "77");
  // A bad number stops the datagram; the pairs before it stay applied.
  core.receive("ED:12:6,1;x,1;7,1;", kMain, 0);
  EXPECT_EQ(core.io_map().input(6), CellColour::Green);
  EXPECT_EQ(core.io_map().input(7), CellColour::White);
}

TEST_F(CoreTest, InfoLinesOnlyFromListedServersAndInfoGoesToTheClickedServer) {
  const int main_id = listed_server();
  core.receive(kPresence, kOther, 0);
  core.receive("INFO1:Ver 9.0 B4", kStranger, 0);
  EXPECT_EQ(core.info_field(0), "");
  core.receive("INFO1:Ver 9.0 B4", kMain, 0);
  core.receive("INFOC:Connected", kMain, 0);
  core.receive("INFOD:nothing", kMain, 0);
  EXPECT_EQ(core.info_field(0), "Ver 9.0 B4");
  EXPECT_EQ(core.info_field(11), "Connected");

  sent.clear();
  core.open_server(main_id);
  core.receive("KOVO - MAIN - Ver 9.0 B4 #7", kOther, 0);  // the last datagram is another's
  core.send_to_selected("RELOAD");
  EXPECT_EQ(sent_to(kMain), (std::vector<std::string>{"INFO", "RELOAD"}));
  EXPECT_EQ(core.info_heading(), "127.0.0.1:8092");
  EXPECT_EQ(view.info_shown, 1);
}

TEST_F(CoreTest, SilentServerIsDroppedAfterThreeOfItsPeriodsAtLeastSixSeconds) {
  core.receive(kPresence, kMain, 0);
  core.receive(kPresence, kMain, 2000);
  core.drop_stale(8000);
  EXPECT_EQ(core.servers().size(), 1u);
  core.drop_stale(8001);
  EXPECT_TRUE(core.servers().empty());

  // A server that speaks every 10 s stays through 29 s of silence.
  core.receive(kPresence, kOther, 100000);
  core.receive(kPresence, kOther, 110000);
  core.drop_stale(139000);
  EXPECT_EQ(core.servers().size(), 1u);
  core.drop_stale(140001);
  EXPECT_TRUE(core.servers().empty());
}

TEST_F(CoreTest, SlowServerHeardOnlyOnceIsNotDroppedAgainWhenItComesBack) {
  core.receive(kPresence, kMain, 0);
  core.drop_stale(6001);
  EXPECT_TRUE(core.servers().empty());
  core.receive(kPresence, kMain, 10000);  // every 10 s
  ASSERT_EQ(core.servers().size(), 1u);
  for (int64_t t = 11000; t < 40000; t += 1000) core.drop_stale(t);
  EXPECT_EQ(core.servers().size(), 1u);
}

TEST_F(CoreTest, DroppingOrReplacingTheLinkedServerClosesItsCardWindow) {
  linked_card();
  core.open_server(core.servers()[0]->id);
  sent.clear();
  core.drop_stale(6001);
  EXPECT_EQ(core.card_window(), CardWindow::None);
  EXPECT_EQ(sent_to(kMain), std::vector<std::string>{"STOPDEVICE 12:"});
  EXPECT_EQ(view.info_closed, 1);

  linked_card();
  core.receive("KOVO - MAIN - Ver 9.0 B4 #9", kMain, 0);
  EXPECT_EQ(core.card_window(), CardWindow::None);
  EXPECT_EQ(sent_to(kMain), (std::vector<std::string>{"STOPDEVICE 12:", "LISTDEVICES"}));
}

TEST_F(CoreTest, ClosingTheCardWindowSendsStopDeviceOnce) {
  linked_card();
  core.close_card_window();
  core.close_card_window();
  EXPECT_EQ(sent_to(kMain), std::vector<std::string>{"STOPDEVICE 12:"});
  core.receive("ED:12:3,1;", kMain, 0);
  EXPECT_EQ(core.io_map().input(3), CellColour::White);
}

TEST_F(CoreTest, ConsoleEchoesEveryDatagramWhenOn) {
  core.receive("hello", kMain, 0);
  EXPECT_TRUE(view.console.empty());
  core.console_on = true;
  core.receive("hello", kMain, 0);
  const std::string long_line(600, 'x');
  core.receive(long_line, kMain, 0);  // cut to the longest line kept
  EXPECT_EQ(view.console,
            (std::vector<std::string>{"Received \"hello\" from 127.0.0.1 on port 8092",
                                      "Received \"" + long_line.substr(0, 512) +
                                          "... (600 bytes)\" from 127.0.0.1 on port 8092"}));
}

// A flood of 2,000 datagrams within a second: what it makes the monitor keep stops at its
// cap, the refusals are logged once at the first and once with their count a second
// later, the tree follows row by row, and a real server is still listed with its cards.
TEST(CoreFloodTest, FloodsAreCappedAndTheirRefusalsLoggedWithTheirCount) {
  const Endpoint flooder{"127.0.0.2", 8092};
  const std::string card_line = "DEVICES:IDX = 0 - " + std::string(170, 'c') + " - Device = 1";
  using Flood = std::function<void(MonitorCore&, int i, int64_t now)>;
  struct Case {
    const char* what;
    Flood flood;
    size_t servers, cards;  // what the flood leaves listed
    std::string first, last;  // the refusal lines
    int64_t not_shown;
    int64_t real_listed_at;  // when a real server's presence line is taken
  };
  const Case cases[] = {
      {"presence lines of 2,000 senders",
       [&](MonitorCore& core, int i, int64_t now) {
         core.receive(kPresence, Endpoint{flooder.ip, uint16_t(20000 + i)}, now);
       },
       16, 0, "Presence line from 127.0.0.2:20016 refused: 16 servers listed",
       "Presence line from 127.0.0.2:21999 refused: 16 servers listed", 1982,
       7000},  // once the senders fall silent and are dropped
      {"card lines of one server",
       [&](MonitorCore& core, int i, int64_t now) {
         if (i == 0) core.receive(kPresence, flooder, now);
         core.receive(card_line, flooder, now);
       },
       1, 512, "Card line from 127.0.0.2:8092 refused: the server has 512 cards listed",
       "Card line from 127.0.0.2:8092 refused: the server has 512 cards listed", 1486, 2000},
      {"lines one byte longer than kept",
       [&](MonitorCore& core, int i, int64_t now) {
         if (i == 0) {
           core.receive(kPresence, flooder, now);
           core.receive("DEVICES:" + std::string(504, 'c'), flooder, now);  // 512 bytes: kept
         }
         core.receive("DEVICES:" + std::string(505, 'c'), flooder, now);
       },
       1, 1, "Line of 513 bytes from 127.0.0.2:8092 refused (at most 512 bytes)",
       "Line of 513 bytes from 127.0.0.2:8092 refused (at most 512 bytes)", 1998, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View view;
    std::vector<std::string> to_main;
    MonitorCore core(
        [&](const Endpoint& to, const std::string& t) {
          if (to == kMain) to_main.push_back(t);
        },
        &view);
    for (int i = 0; i < 2000; ++i) c.flood(core, i, i / 2);
    core.drop_stale(1500);  // a second after the first refusal
    ASSERT_EQ(core.servers().size(), c.servers);
    EXPECT_EQ(core.servers().front()->cards.size(), c.cards);
    EXPECT_EQ(view.console,
              (std::vector<std::string>{c.first, c.last + " [" + std::to_string(c.not_shown) +
                                                     " similar lines not shown]"}));
    EXPECT_EQ(core.refused_count(), c.not_shown + 2);

    for (int64_t t = 2000; t <= c.real_listed_at; t += 1000) {
      core.drop_stale(t);
      core.receive(kPresence, kMain, t);
    }
    ASSERT_NE(core.servers().back()->address, flooder);
    EXPECT_EQ(core.servers().back()->address, kMain);
    EXPECT_EQ(to_main, std::vector<std::string>{"LISTDEVICES"});
    core.receive("DEVICES:IDX = 0 - Branchbox - Device = 12", kMain, c.real_listed_at);
    EXPECT_EQ(core.servers().back()->cards.size(), 1u);

    std::map<int, std::vector<std::string>> listed;
    for (const auto& server : core.servers()) listed[server->id] = server->cards;
    EXPECT_EQ(view.tree, listed);
  }
}

}  // namespace
}  // namespace kovo::monitor
