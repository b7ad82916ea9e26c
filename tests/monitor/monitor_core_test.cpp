// The monitor's protocol client: discovery, card lists, linking a card, and which
// sender may say what.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forged_sender.h"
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

  // A core of its own for one case of a table, nothing sent yet; what it sends lands in `sent`.
  std::unique_ptr<MonitorCore> fresh_core(View& v) {
    sent.clear();
    return std::make_unique<MonitorCore>(
        [this](const Endpoint& to, const std::string& t) { sent.emplace_back(to, t); }, &v);
  }
  std::vector<std::string> sent_to(const Endpoint& e) const {
    std::vector<std::string> out;
    for (const auto& [to, t] : sent)
      if (to == e) out.push_back(t);
    return out;
  }
  // The last "PING" sent to `at`, empty when none.
  std::string last_ping(const Endpoint& at) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->first == at && it->second.starts_with("PING")) return it->second;
    return {};
  }
  // The server at `at` echoes the last token it was sent, as every server does.
  void echo(const Endpoint& at, int64_t now) {
    const std::string ping = last_ping(at);
    if (!ping.empty()) core.receive("PONG" + ping.substr(4) + ":", at, now);
  }
  // A listed server with one card line, "Device = 12" at its end.
  int listed_server(const Endpoint& at = kMain, int64_t now = 0) {
    core.receive(kPresence, at, now);
    echo(at, now);
    core.receive("CDEVICES:Ver 9.0 B4", at, now);
    core.receive("DEVICES:IDX = 0 - Branchbox - Device = 12", at, now);
    return core.servers().back()->id;
  }
  // A server that said its presence line, echoed its token and answered "LISTDEVICES"
  // with no cards.
  void answering_server(const Endpoint& at, int64_t now = 0) {
    core.receive(kPresence, at, now);
    echo(at, now);
    core.receive("CDEVICES:Ver 9.0 B4", at, now);
  }
  // A linked panel card 12 of type 4 on kMain.
  void linked_card(const char* info = "DEVICE_INFO:12:4:72:45:11:4:0:0:0:8:0:0:1:") {
    const int id = listed_server();
    core.open_card(id, 0);
    core.receive(info, kMain, 0);
    sent.clear();
  }
};

TEST_F(CoreTest, ServerIsListedOnceItEchoesATokenKeptByItsLinesAndReplacedOnAProvenNewInstance) {
  core.receive(kPresence, kMain, 0);
  EXPECT_TRUE(core.servers().empty());
  EXPECT_TRUE(view.tree.empty());
  // The question is a token of 16 letters and digits, another for each sender.
  const std::string ping = last_ping(kMain);
  ASSERT_EQ(sent_to(kMain), std::vector<std::string>{ping});
  EXPECT_TRUE(std::regex_match(ping, std::regex("PING[0-9A-Za-z]{16}")));
  core.receive(kPresence, kOther, 0);
  EXPECT_NE(last_ping(kOther).substr(4), ping.substr(4));
  echo(kMain, 0);
  ASSERT_EQ(core.servers().size(), 1u);
  EXPECT_EQ(view.tree.size(), 1u);
  EXPECT_EQ(core.servers()[0]->text, "KOVO - MAIN - Ver 9.0 B4 #7 - IP=127.0.0.1:8092");
  EXPECT_EQ(sent_to(kMain), (std::vector<std::string>{ping, "LISTDEVICES"}));
  core.receive("CDEVICES:Ver 9.0 B4", kMain, 0);
  core.receive("DEVICES:IDX = 0 - Branchbox - Device = 12", kMain, 0);
  const int first_id = core.servers()[0]->id;
  sent.clear();

  core.receive(kPresence, kMain, 2000);
  ASSERT_EQ(core.servers().size(), 1u);
  EXPECT_EQ(core.servers()[0]->id, first_id);
  EXPECT_TRUE(sent.empty());

  // A new number is asked for a token, and taken once no line of the old one came for a
  // whole period after it.
  core.receive("KOVO - MAIN - Ver 9.0 B4 #8", kMain, 4000);
  echo(kMain, 4000);
  core.receive("KOVO - MAIN - Ver 9.0 B4 #8", kMain, 6000);
  EXPECT_EQ(core.servers()[0]->id, first_id);
  core.drop_stale(7000);
  ASSERT_EQ(core.servers().size(), 1u);
  EXPECT_NE(core.servers()[0]->id, first_id);
  EXPECT_TRUE(core.servers()[0]->cards.empty());
  EXPECT_EQ(core.servers()[0]->text, "KOVO - MAIN - Ver 9.0 B4 #8 - IP=127.0.0.1:8092");
  ASSERT_EQ(sent_to(kMain).size(), 2u);
  EXPECT_EQ(sent_to(kMain)[1], "LISTDEVICES");
}

// A sender is listed only by its own token echoed from the address it was sent to: no
// answer a sender forging its address could send blind lists it.
TEST_F(CoreTest, OnlyItsTokenEchoedFromItsAddressListsASender) {
  const Endpoint sender{"127.0.0.9", 8092};
  struct Case {
    const char* what;
    Endpoint from;
    std::function<std::string(const std::string& token)> answer;
    bool listed;
  };
  const Case cases[] = {
      {"its token", sender, [](const std::string& t) { return "PONG" + t + ":"; }, true},
      {"a card list", sender, [](const std::string&) { return "CDEVICES:Ver 9.0 B4"; }, false},
      {"a card line", sender, [](const std::string&) { return "DEVICES:IDX = 0 - Branchbox - Device = 12"; }, false},
      {"an information line", sender, [](const std::string&) { return "INFO1:Ver 9.0 B4"; }, false},
      {"the emulated card's line", sender,
       [](const std::string&) { return "DEVICE:IDX = 0 - Gantry Shadow - Device = $00C"; }, false},
      {"a card's echo", sender, [](const std::string&) { return "PONG0:"; }, false},
      {"another token", sender, [](const std::string& t) { return "PONG" + std::string(t.rbegin(), t.rend()) + ":"; }, false},
      {"its token without the colon", sender, [](const std::string& t) { return "PONG" + t; }, false},
      {"its token and more", sender, [](const std::string& t) { return "PONG" + t + "x:"; }, false},
      {"its token from another host", kMain, [](const std::string& t) { return "PONG" + t + ":"; }, false},
      {"its token from another port", {"127.0.0.9", 8093}, [](const std::string& t) { return "PONG" + t + ":"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View v;
    std::string token;
    MonitorCore fresh([&](const Endpoint& to, const std::string& t) {
                        if (to == sender && t.starts_with("PING")) token = t.substr(4);
                      },
                      &v);
    fresh.receive(kPresence, sender, 0);
    ASSERT_FALSE(token.empty());
    fresh.receive(c.answer(token), c.from, 10);
    EXPECT_EQ(fresh.servers().size(), c.listed ? 1u : 0u);
    EXPECT_EQ(v.tree.size(), c.listed ? 1u : 0u);
  }
  // An echo that comes before any question lists nobody.
  core.receive("PONG0123456789abcdef:", kMain, 0);
  core.receive(kPresence, kMain, 10);
  EXPECT_TRUE(core.servers().empty());
}

TEST_F(CoreTest, TwoServersOnOneHostAreTwoNodes) {
  answering_server(kMain);
  answering_server(kOther);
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
  core.receive("DEVICES:IDX = 0 - Branchbox - Device = 12", kMain, 0);  // not echoed yet
  echo(kMain, 0);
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
  answering_server(kOther);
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
  answering_server(kOther);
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

// Only the open card's pings from its own server are echoed: an echo of another card's
// ping would keep alive a subscription forged in the monitor's name.
TEST_F(CoreTest, PingIsAnsweredOnlyByTheLinkedServersOpenCard) {
  answering_server(kOther);
  core.receive("PING12", kMain, 0);
  EXPECT_TRUE(sent_to(kMain).empty());
  linked_card();
  const std::string token(16, 'k');
  struct Case {
    std::string ping;
    Endpoint from;
    std::string echo;  // empty: none
  };
  const Case cases[] = {
      {"PING12:" + token, kMain, "PONG12:" + token + ":"},
      {"PING12", kMain, "PONG12:"},
      {"PING13:" + token, kMain, ""},   // another card of the same server
      {"PING0:" + token, kMain, ""},
      {"PING120:" + token, kMain, ""},
      {"PING1", kMain, ""},
      {"PING", kMain, ""},
      {"PING12:" + token + "x", kMain, ""},  // longer than a token
      {"PING12x", kMain, ""},
      {"PING12:" + token, kOther, ""},  // the same card number on another server
      {"PING12:" + token, kStranger, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ping);
    sent.clear();
    core.receive(c.ping, c.from, 0);
    EXPECT_EQ(sent_to(c.from), c.echo.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.echo});
    EXPECT_EQ(sent.size(), sent_to(c.from).size());
  }
}

TEST_F(CoreTest, NoticesOnlyFromTheLinkedServerForTheLinkedCard) {
  linked_card();
  answering_server(kOther);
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
  answering_server(kOther);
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
  // Two presence lines, then silence: kept at one tick, dropped at the next. One after
  // another on the same monitor.
  struct Case {
    const char* what;
    Endpoint at;
    int64_t first_line, second_line, kept_at, dropped_at;
  };
  const Case cases[] = {
      {"every 2 s: 6 s", kMain, 0, 2000, 8000, 8001},
      {"every 10 s: through 29 s of silence", kOther, 100000, 110000, 139000, 140001},
      // No gap makes the period longer than 30 s.
      {"45 s apart: 90 s", kMain, 200000, 245000, 335000, 335001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answering_server(c.at, c.first_line);
    core.receive(kPresence, c.at, c.second_line);
    core.drop_stale(c.kept_at);
    EXPECT_EQ(core.servers().size(), 1u);
    core.drop_stale(c.dropped_at);
    EXPECT_TRUE(core.servers().empty());
  }
}

TEST_F(CoreTest, SlowServerHeardOnlyOnceIsNotDroppedAgainWhenItComesBack) {
  answering_server(kMain);
  core.drop_stale(6001);
  EXPECT_TRUE(core.servers().empty());
  answering_server(kMain, 10000);  // every 10 s
  ASSERT_EQ(core.servers().size(), 1u);
  for (int64_t t = 11000; t < 40000; t += 1000) core.drop_stale(t);
  EXPECT_EQ(core.servers().size(), 1u);
}

TEST_F(CoreTest, DroppingTheLinkedServerClosesItsCardWindow) {
  linked_card();
  core.open_server(core.servers()[0]->id);
  sent.clear();
  core.drop_stale(6001);
  EXPECT_EQ(core.card_window(), CardWindow::None);
  EXPECT_EQ(sent_to(kMain), std::vector<std::string>{"STOPDEVICE 12:"});
  EXPECT_EQ(view.info_closed, 1);
}

// A presence line with another number from the linked server's own address and port
// closes the card window only once the address echoed a token and the server said no
// line of its old number for a whole period: a forged line is followed by the server's.
TEST_F(CoreTest, AnotherNumberClosesTheCardWindowOnlyOnceProven) {
  struct Case {
    const char* what;
    bool echoed;
    const char* line_at_2000;  // the server's next presence lines (every 2 s)
    bool closed;
  };
  const Case cases[] = {
      {"the server's number changed", true, "KOVO - MAIN - Ver 9.0 B4 #9", true},
      {"a forged line, the server says its number", true, kPresence, false},
      {"a forged line, nothing echoed", false, "KOVO - MAIN - Ver 9.0 B4 #9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View v;
    const auto fresh = fresh_core(v);
    fresh->receive(kPresence, kMain, 0);
    fresh->receive("PONG" + last_ping(kMain).substr(4) + ":", kMain, 0);
    fresh->receive("DEVICES:IDX = 0 - Branchbox - Device = 12", kMain, 0);
    fresh->receive(kPresence, kMain, 2000);  // every 2 s
    fresh->open_card(fresh->servers()[0]->id, 0);
    fresh->receive("DEVICE_INFO:12:4:72:45:11:4:0:0:0:8:0:0:1:", kMain, 2000);
    ASSERT_EQ(fresh->card_window(), CardWindow::IoMap);
    sent.clear();

    fresh->receive("KOVO - MAIN - Ver 9.0 B4 #9", kMain, 2500);
    const std::string ping = last_ping(kMain);
    ASSERT_EQ(sent_to(kMain), std::vector<std::string>{ping});
    if (c.echoed) fresh->receive("PONG" + ping.substr(4) + ":", kMain, 2500);
    EXPECT_EQ(fresh->card_window(), CardWindow::IoMap);
    for (int64_t t = 3000; t <= 12000; t += 1000) {
      if (t % 2000 == 0) fresh->receive(c.line_at_2000, kMain, t);
      fresh->drop_stale(t);
    }
    EXPECT_EQ(fresh->card_window() == CardWindow::None, c.closed);
    ASSERT_EQ(fresh->servers().size(), 1u);
    EXPECT_EQ(fresh->servers()[0]->instance, c.closed ? 9 : 7);
    const bool stopped = std::count(sent.begin(), sent.end(), std::pair{kMain, std::string("STOPDEVICE 12:")}) > 0;
    EXPECT_EQ(stopped, c.closed);
  }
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

// Senders that say a presence line but never answer from their address: squatters.
class SquatTest : public CoreTest {
 protected:
  static Endpoint Squatter(int k) { return {"127.0.0." + std::to_string(2 + k), 8092}; }
  int questions_to(const Endpoint& e) const {
    int n = 0;
    for (const auto& [to, t] : sent) n += to == e && t.starts_with("PING");
    return n;
  }
  bool listed(const Endpoint& e) const {
    for (const auto& s : core.servers())
      if (s->address == e) return true;
    return false;
  }
  // The real server as the real one speaks: its presence line, and its echo of a token
  // when it was sent one.
  void real_server_speaks(int64_t now, MonitorCore* c = nullptr) {
    if (!c) c = &core;
    const int asked = questions_to(kMain);
    c->receive(kPresence, kMain, now);
    if (questions_to(kMain) > asked) c->receive("PONG" + last_ping(kMain).substr(4) + ":", kMain, now);
  }
};

// 16 squatters speak at 0, 5.5 and 21.5 s (their gaps once stretched what the monitor
// waited for); the real server is listed at its first presence line wherever it falls.
TEST_F(SquatTest, SquattersWithGapsNeverKeepARealServerOut) {
  for (int64_t first_line : {0, 100, 5600, 21600, 40000}) {
    SCOPED_TRACE(first_line);
    View v;
    sent.clear();
    MonitorCore c([this](const Endpoint& to, const std::string& t) { sent.emplace_back(to, t); },
                  &v);
    for (int64_t t = 0; t <= 60000; t += 100) {
      if (t == 0 || t == 5500 || t == 21500)
        for (int k = 0; k < 16; ++k) c.receive(kPresence, Squatter(k), t);
      if (t % 1000 == 0) c.drop_stale(t);
      if (t >= first_line && (t - first_line) % 2000 == 0) {
        real_server_speaks(t, &c);
        ASSERT_EQ(c.servers().size(), 1u) << t;
        EXPECT_EQ(c.servers()[0]->address, kMain);
      }
      for (const auto& s : c.servers()) ASSERT_EQ(s->address, kMain) << t;
    }
    // Each squatter was asked once for each of its three lines at most.
    for (int k = 0; k < 16; ++k) EXPECT_LE(questions_to(Squatter(k)), 3);
  }
}

// Servers that answered hold the full list: one that missed its presence line gives way to
// a newcomer that answered, one that keeps its period does not, and the one whose card
// window is open stays.
TEST_F(SquatTest, AtTheCapASilentServerGivesWayToOneThatAnswered) {
  for (int k = 0; k < 16; ++k) answering_server(Squatter(k), 0);
  for (int k = 0; k < 15; ++k) core.receive(kPresence, Squatter(k), 2000);  // one misses it
  core.receive(kPresence, kMain, 2500);
  echo(kMain, 2500);
  EXPECT_FALSE(listed(kMain));  // squatter 15 was silent 2.5 s, not past its period

  sent.clear();
  real_server_speaks(3500);
  EXPECT_TRUE(listed(kMain));
  EXPECT_FALSE(listed(Squatter(15)));
  EXPECT_EQ(core.servers().size(), 16u);
  core.drop_stale(4000);
  EXPECT_EQ(view.console.back(), "Server 127.0.0.17:8092 gives way to 127.0.0.1:8092: silent for 3500 ms");

  // The server whose card window is open never gives way.
  linked_card();  // on kMain
  for (int k = 0; k < 15; ++k) core.receive(kPresence, Squatter(k), 9000);
  core.receive(kPresence, kOther, 9000);
  echo(kOther, 9000);
  EXPECT_FALSE(listed(kOther));
  EXPECT_EQ(core.card_window(), CardWindow::IoMap);
}

// Servers of different periods at the cap: the one that missed its presence line gives
// way, even when a slower server that keeps its own period was heard longer ago.
TEST_F(SquatTest, AtTheCapTheServerThatMissedItsLineGivesWayNotTheSlowestSpeaker) {
  const Endpoint slow = Squatter(14), dead = Squatter(15);
  for (int k = 0; k < 16; ++k) answering_server(Squatter(k), 0);
  for (int64_t t = 2000; t <= 14000; t += 2000)
    for (int k = 0; k < 16; ++k)
      if ((Squatter(k) != slow || t == 10000) && (Squatter(k) != dead || t <= 12000))
        core.receive(kPresence, Squatter(k), t);
  // At 15.5 s the slow one (every 10 s) was heard 5.5 s ago, the dead one (every 2 s) 3.5 s.
  answering_server(kMain, 15500);
  EXPECT_TRUE(listed(kMain));
  EXPECT_TRUE(listed(slow));
  EXPECT_FALSE(listed(dead));
}

// A server that echoed when the list was full is listed at its next echo once a place is
// free, and asked for its whole card list then: card lines sent before are not kept.
TEST_F(SquatTest, AServerListedLaterIsAskedForItsWholeCardList) {
  for (int k = 0; k < 16; ++k) answering_server(Squatter(k), 0);
  for (int k = 0; k < 15; ++k) core.receive(kPresence, Squatter(k), 2000);  // one misses it
  const std::vector<std::string> cards{"IDX = 0 - Branchbox - Device = 12",
                                       "IDX = 1 - Pushpad - Device = 40"};
  core.receive(kPresence, kMain, 2900);
  echo(kMain, 2900);
  core.receive("DEVICES:" + cards[0], kMain, 2900);
  EXPECT_FALSE(listed(kMain));  // squatter 15 is not late yet
  real_server_speaks(3500);
  ASSERT_TRUE(listed(kMain));
  EXPECT_TRUE(core.servers().back()->cards.empty());

  // The server answers what it is asked, as a server does.
  EXPECT_EQ(sent_to(kMain).back(), "LISTDEVICES");
  core.receive("CDEVICES:Ver 9.0 B4", kMain, 3510);
  for (const std::string& card : cards) core.receive("DEVICES:" + card, kMain, 3510);
  const okovo& s = *core.servers().back();
  EXPECT_EQ(s.cards, cards);
  EXPECT_EQ(view.tree.at(s.id), cards);
}

// One host that holds more than a quarter of the full list gives way to another host, and
// to it alone: its own next server, or a server of a host within its share, is not listed.
TEST_F(SquatTest, AtTheCapOneHostGivesWayByFairShare) {
  const auto port = [](int k) { return Endpoint{"127.0.0.2", uint16_t(9000 + k)}; };
  // One host is asked four times a second: its 16 servers are listed over four seconds.
  for (int k = 0; k < 16; ++k) answering_server(port(k), k * 300);
  ASSERT_EQ(core.servers().size(), 16u);
  for (int k = 0; k < 16; ++k) core.receive(kPresence, port(k), 5000 + k);  // all alive
  answering_server(kMain, 5100);
  EXPECT_TRUE(listed(kMain));
  EXPECT_FALSE(listed(port(0)));  // silent longest of its host
  answering_server(port(16), 5200);
  EXPECT_FALSE(listed(port(16)));
  for (int k = 1; k < 12; ++k) {
    answering_server(Endpoint{"127.0.0." + std::to_string(10 + k), 8092}, 5300);
    EXPECT_EQ(core.servers().size(), 16u);
  }
  // The crowded host is down to its share of four: nobody gives way any more.
  answering_server(kStranger, 5400);
  EXPECT_FALSE(listed(kStranger));
  std::map<std::string, int> held;
  for (const auto& s : core.servers()) ++held[s->address.ip];
  EXPECT_EQ(held["127.0.0.2"], 4);
}

// Presence lines that flip a listed server's instance, forged in its name: the server is
// asked about them at most twice a second, the flips between are refused, and it keeps
// its number.
TEST_F(SquatTest, ForgedNewInstancesAskTheListedServerAtMostTwiceASecond) {
  answering_server(kMain);
  for (int i = 0; i < 2000; ++i)
    core.receive("KOVO - MAIN - Ver 9.0 B4 #" + std::to_string(8 + i % 2), kMain, i / 2);
  EXPECT_LE(questions_to(kMain), 1 + 2);
  ASSERT_EQ(core.servers().size(), 1u);
  EXPECT_EQ(core.servers()[0]->instance, 7);
  EXPECT_GE(core.refused_count(), 990);  // every flip within half a second of a question
}

// A server heard when its host's questions are spent (here by a flood from its own host)
// is asked at the next tick, not only at its next presence line.
TEST_F(SquatTest, ASenderHeldBackByTheBudgetIsAskedAtTheNextTick) {
  const Endpoint late{"127.0.0.2", 8092};
  for (int i = 0; i < 200; ++i) core.receive(kPresence, Endpoint{"127.0.0.2", uint16_t(20000 + i)}, i / 2);
  core.receive(kPresence, late, 100);
  EXPECT_EQ(questions_to(late), 0);
  core.drop_stale(400);
  EXPECT_EQ(questions_to(late), 1);
  echo(late, 400);
  EXPECT_TRUE(listed(late));
}

// A flood of presence lines from 2,000 ports of 20 hosts takes the questions as they come;
// the tick's reserve goes host by host, the host asked least lately first, so servers heard
// during the flood (8 of them, on hosts of their own) are asked at the next tick at the
// latest, and listed.
TEST_F(SquatTest, ServersHeardDuringAFloodFromOtherHostsAreAskedAtTheNextTick) {
  const auto server = [](int k) { return Endpoint{"127.0.2." + std::to_string(1 + k), 8092}; };
  const auto answer_if_asked = [&](int k, int64_t now) {
    if (questions_to(server(k)) > 0 && !listed(server(k))) echo(server(k), now);
  };
  for (int i = 0; i < 6000; ++i) {  // 2 a millisecond for 3 s
    const int64_t now = i / 2;
    core.receive(kPresence, Endpoint{"127.0.1." + std::to_string(1 + i % 20), uint16_t(20000 + i / 20 % 100)}, now);
    for (int k = 0; k < 8; ++k)
      if (i == 2000 + 75 * k) {  // between 1 and 1.3 s
        core.receive(kPresence, server(k), now);
        answer_if_asked(k, now);
      }
    if (i % 2000 == 1999) {
      core.drop_stale(now);
      for (int k = 0; k < 8; ++k) answer_if_asked(k, now);
    }
  }
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(listed(server(k)));
    EXPECT_EQ(questions_to(server(k)), 1);
  }
}

// Floods of presence lines from ever new addresses fill the waiting list and take the
// questions as they come; a real server that repeats its line every 2 s is kept and asked
// first at the tick after its second line, and listed.
TEST_F(SquatTest, ARealServerIsAskedBeforeAFloodOfSendersHeardOnce) {
  struct Case {
    const char* what;
    int per_second;
    std::function<Endpoint(int)> sender;
  };
  const Case cases[] = {
      {"200 a second, each from a new host", 200,
       [](int k) {
         return Endpoint{"127." + std::to_string(1 + k / 62500) + "." + std::to_string(k / 250 % 250) +
                             "." + std::to_string(2 + k % 250),
                         8092};
       }},
      {"4,000 a second from new ports of 1,000 hosts", 4000,
       [](int k) {
         return Endpoint{test::ForgedHost(1, k % 1000),
                         uint16_t(1024 + k / 1000)};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View v;
    const auto fresh = fresh_core(v);
    int64_t listed_at = -1, next_tick = 0, next_line = 1000;
    for (int k = 0; k < 20 * c.per_second && listed_at < 0; ++k) {
      const int64_t t = int64_t(k) * 1000 / c.per_second;
      if (t >= next_tick) {
        fresh->drop_stale(t);
        if (questions_to(kMain) > 0) fresh->receive("PONG" + last_ping(kMain).substr(4) + ":", kMain, t);
        next_tick += 1000;
      }
      if (t >= next_line) {
        real_server_speaks(t, fresh.get());
        next_line += 2000;
      }
      fresh->receive(kPresence, c.sender(k), t);
      for (const auto& server : fresh->servers())
        if (server->address == kMain) listed_at = t;
    }
    EXPECT_GE(listed_at, 0);
  }
}

// A sender that leaves its question unanswered is only set aside: while the questions have
// room its next line is asked again at the tick. So a real server is listed at the first
// question it answers, whether forged lines in its name came before it started or a flood
// in the monitor's name held its first echoes back (it once waited 30 s and more).
TEST_F(SquatTest, ASenderSetAsideIsAskedAgainWhileTheQuestionsHaveRoom) {
  struct Case {
    const char* what;
    int forged_lines;  // in the server's name, 2 s apart, before it starts
    int lost_echoes;   // the server's first echoes that never reach the monitor
  };
  const Case cases[] = {
      {"one forged line", 1, 0},
      {"three forged lines", 3, 0},
      {"its first four echoes lost", 0, 4},
      {"two forged lines and its first two echoes lost", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View v;
    const auto fresh = fresh_core(v);
    const int64_t start = c.forged_lines * 2000 + 500;
    int asked_before = 0, answered = 0, lost = c.lost_echoes;
    int64_t listed_at = -1;
    for (int64_t t = 0; t <= start + 60000 && listed_at < 0; t += 100) {
      if (t == start) asked_before = answered = questions_to(kMain);
      const bool forged_line = t < c.forged_lines * 2000 && t % 2000 == 0;
      if (forged_line || (t >= start && (t - start) % 2000 == 0)) fresh->receive(kPresence, kMain, t);
      if (t % 1000 == 0) fresh->drop_stale(t);
      if (t == 1000 && c.forged_lines > 0) {
        EXPECT_EQ(v.console.back(), "Sender 127.0.0.1:8092 set aside: it did not echo its token; "
                                    "its next line is asked behind the senders that did");
      }
      if (t >= start && questions_to(kMain) > answered) {
        answered = questions_to(kMain);
        if (lost > 0) --lost;
        else fresh->receive("PONG" + last_ping(kMain).substr(4) + ":", kMain, t);
      }
      if (!fresh->servers().empty()) listed_at = t;
    }
    EXPECT_EQ(asked_before, c.forged_lines);  // each forged line asked once
    ASSERT_GE(listed_at, 0);
    // Asked at the tick after each line (or at once), listed at the first echo.
    EXPECT_LE(listed_at, start + c.lost_echoes * 2000 + 1000);
    EXPECT_EQ(questions_to(kMain) - asked_before, c.lost_echoes + 1);
  }
}

// An echo that comes after its sender was set aside (slow, or queued while the monitor was
// busy) still counts: the sender's next line is asked again and it is listed. Only its own
// token from its own address does that.
TEST_F(SquatTest, AnEchoThatComesAfterItsSenderWasSetAsideStillCounts) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& token)> echo;
    Endpoint from;
    bool listed;
  };
  const Case cases[] = {
      {"its token", [](const std::string& t) { return "PONG" + t + ":"; }, kMain, true},
      {"another token", [](const std::string&) { return "PONG" + std::string(16, 'x') + ":"; }, kMain, false},
      {"its token from another port", [](const std::string& t) { return "PONG" + t + ":"; }, kOther, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View v;
    const auto fresh = fresh_core(v);
    fresh->receive(kPresence, kMain, 0);
    const std::string token = last_ping(kMain).substr(4);
    fresh->drop_stale(1000);  // set aside
    fresh->receive(c.echo(token), c.from, 1500);
    EXPECT_TRUE(fresh->servers().empty());
    // Its own late echo shows it receives: its next line lists it without another
    // question (on a loaded machine the next echo could be late again).
    fresh->receive(kPresence, kMain, 2000);
    EXPECT_EQ(fresh->servers().size(), c.listed ? 1u : 0u);
    EXPECT_EQ(questions_to(kMain), 1);
  }
}

// When every sender remembered is a host of its own heard at the same moment, the one
// forgotten to make room may be the newcomer itself: its line is still taken as that of
// a new sender.
TEST_F(SquatTest, ASenderForgottenToMakeRoomForItsOwnLineStillWaits) {
  for (int k = 0; k < int(MonitorCore::kRememberedSenders); ++k)
    core.receive(kPresence, Endpoint{test::ForgedHost(1, k), 8092}, 0);
  const Endpoint newcomer{"127.9.9.9", 8092};  // the greatest host gives way first
  core.receive(kPresence, newcomer, 0);
  ASSERT_FALSE(core.candidates().empty());
  EXPECT_EQ(core.candidates().back().address, newcomer);
}

// Forged hosts that repeat their line every 2 s as servers do and never echo, beside 200
// lines a second from new addresses: each forger is asked once and set aside, so a real
// server is asked within 10 s of its first line, and no forger is asked again while the
// flood of new addresses goes on.
TEST_F(SquatTest, ARealServerIsAskedSoonAmongForgersThatRepeatTheirLine) {
  struct Case {
    int repeaters;
    int64_t first_line;  // the real server's
  };
  // With the forgers from the start, and past their pause, when they may be asked again.
  for (const Case c : {Case{100, 1000}, Case{400, 61000}}) {
    SCOPED_TRACE(std::to_string(c.repeaters) + " repeaters, server from " + std::to_string(c.first_line));
    View v;
    std::map<Endpoint, int> questions;
    MonitorCore fresh([&](const Endpoint& to, const std::string& t) { questions[to] += t.starts_with("PING"); }, &v);
    const auto repeater = [](int k) { return Endpoint{test::ForgedHost(2, k), 8092}; };
    std::vector<std::vector<int>> speaking(2000);  // the repeaters by their moment in a period
    for (int k = 0; k < c.repeaters; ++k) speaking[size_t(k * 2000 / c.repeaters)].push_back(k);
    int64_t asked_at = -1;
    int fresh_sender = 0;
    const int64_t end = c.first_line + 10000;
    for (int64_t t = 0; t <= end; ++t) {
      if (t % 1000 == 0) fresh.drop_stale(t);
      if (t % 5 == 0) {
        ++fresh_sender;
        fresh.receive(kPresence, Endpoint{test::ForgedHost(1, fresh_sender), uint16_t(20000 + fresh_sender % 1000)}, t);
      }
      for (int k : speaking[size_t(t % 2000)]) fresh.receive(kPresence, repeater(k), t);
      if (t >= c.first_line && (t - c.first_line) % 2000 == 0) fresh.receive(kPresence, kMain, t);
      if (asked_at < 0 && questions[kMain] > 0) asked_at = t;
    }
    int most = 0;
    for (int k = 0; k < c.repeaters; ++k) most = std::max(most, questions[repeater(k)]);
    EXPECT_GE(asked_at, 0);
    EXPECT_LE(asked_at - c.first_line, 10000);
    EXPECT_LE(most, 1);
  }
}

// Questions to senders not listed stay a trickle however many senders there are, the
// senders kept wait within their cap, and a real server is still asked and listed: during
// a flood from one other host at once, after a flood from 2,000 hosts at its next line.
TEST_F(SquatTest, PresenceFloodsAreAskedWithinTheBudget) {
  struct Case {
    const char* what;
    std::function<Endpoint(int)> sender;
    int most_questions;  // the burst and a second of refill
    int64_t real_first_line;
  };
  const Case cases[] = {
      {"2,000 ports of one host", [](int i) { return Endpoint{"127.0.0.2", uint16_t(20000 + i)}; },
       MonitorCore::kHostQuestionBurst + MonitorCore::kHostQuestionsPerSecond, 500},
      {"2,000 hosts",
       [](int i) { return Endpoint{"127.0." + std::to_string(1 + i / 250) + "." + std::to_string(2 + i % 250), 8092}; },
       MonitorCore::kQuestionBurst + MonitorCore::kQuestionsPerSecond, 1100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View v;
    int questions = 0;
    std::vector<std::string> to_main;
    MonitorCore fresh(
        [&](const Endpoint& to, const std::string& t) {
          if (to == kMain) to_main.push_back(t);
          else questions += t.starts_with("PING");
        },
        &v);
    const auto real_speaks = [&](int64_t now) {
      fresh.receive(kPresence, kMain, now);
      ASSERT_EQ(to_main.size(), 1u);
      ASSERT_TRUE(to_main[0].starts_with("PING"));
      fresh.receive("PONG" + to_main[0].substr(4) + ":", kMain, now);
    };
    bool real_heard = false;
    for (int i = 0; i < 2000; ++i) {
      const int64_t now = i / 2;
      if (!real_heard && now >= c.real_first_line) {
        real_heard = true;
        real_speaks(now);
      }
      fresh.receive(kPresence, c.sender(i), now);
      ASSERT_LE(fresh.candidates().size(), MonitorCore::kMaxCandidates);
    }
    if (!real_heard) real_speaks(c.real_first_line);
    EXPECT_LE(questions, c.most_questions);
    ASSERT_EQ(fresh.servers().size(), 1u);
    EXPECT_EQ(fresh.servers()[0]->address, kMain);
    // The senders fall silent and are forgotten; those asked are set aside first.
    fresh.drop_stale(1500);
    fresh.drop_stale(8000);
    EXPECT_TRUE(fresh.candidates().empty());
    // What was refused or set aside is counted, and logged at most once a second a kind:
    // each of the flood's kinds at its first and with its count a second later, and the
    // senders set aside at the first and with their count at the two ticks after.
    fresh.drop_stale(9000);
    int64_t meant = 0;
    for (const std::string& line : v.console) meant += int64_t(RepeatedLineLimiter::LinesMeant(line));
    EXPECT_EQ(meant, fresh.refused_count());
    EXPECT_GT(fresh.refused_count(), 1900);
    EXPECT_LE(v.console.size(), 7u);
  }
}

// A flood of 2,000 datagrams within a second: what it makes the monitor keep stops at its
// cap, the refusals are logged once at the first and once with their count a second
// later, the tree follows row by row, and a real server is still listed with its cards.
TEST(CoreFloodTest, FloodsAreCappedAndTheirRefusalsLoggedWithTheirCount) {
  const Endpoint flooder{"127.0.0.2", 8092};
  const std::string card_line = "DEVICES:IDX = 0 - " + std::string(170, 'c') + " - Device = 1";
  std::map<Endpoint, std::string> pings;  // the last "PING" to each address
  const auto echo = [&](MonitorCore& core, const Endpoint& at, int64_t now) {
    core.receive("PONG" + pings[at].substr(4) + ":", at, now);
  };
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
      {"card lines of one server",
       [&](MonitorCore& core, int i, int64_t now) {
         if (i == 0) {
           core.receive(kPresence, flooder, now);
           echo(core, flooder, now);
         }
         core.receive(card_line, flooder, now);
       },
       1, 512, "Card line from 127.0.0.2:8092 refused: the server has 512 cards listed",
       "Card line from 127.0.0.2:8092 refused: the server has 512 cards listed", 1486, 2000},
      {"lines one byte longer than kept",
       [&](MonitorCore& core, int i, int64_t now) {
         if (i == 0) {
           core.receive(kPresence, flooder, now);
           echo(core, flooder, now);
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
          if (t.starts_with("PING")) pings[to] = t;
          else if (to == kMain) to_main.push_back(t);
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
    echo(core, kMain, c.real_listed_at);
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
