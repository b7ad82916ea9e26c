// The device link over loopback UDP: a link bound to 127.0.0.1 with cards in a real
// card registry, and test peers that send datagrams and check every reply byte for byte.
#include "device_link.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QThread>
#include <QUdpSocket>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "c_exp.h"
#include "device_link_budget.h"
#include "can_frame.h"
#include "card_test_support.h"
#include "device_registry.h"
#include "kovo_process.h"
#include "notice_pairs.h"
#include "single_cards.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using Lines = std::vector<std::string>;

// A ping of card `n` with a token of the server's choice.
::testing::Matcher<std::string> a_ping(const std::string& n) {
  return MatchesRegex("PING" + n + ":[0-9A-Za-z]{16}");
}

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

void pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QThread::usleep(500);
}

// A UDP peer on loopback.
class Peer {
 public:
  explicit Peer(const QHostAddress& at = QHostAddress::LocalHost) {
    socket_.bind(at, 0, QAbstractSocket::DontShareAddress);
  }
  uint16_t port() const { return socket_.localPort(); }
  void send(uint16_t to, const std::string& text) {
    socket_.writeDatagram(text.data(), qint64(text.size()), QHostAddress::LocalHost, to);
  }
  // The next `n` datagrams; fewer when they do not come (the limit only ends a hung test).
  Lines take(size_t n, int limit_ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (got_.size() < n && t.elapsed() < limit_ms) {
      pump();
      read();
    }
    const size_t k = std::min(n, got_.size());
    Lines out(got_.begin(), got_.begin() + ptrdiff_t(k));
    got_.erase(got_.begin(), got_.begin() + ptrdiff_t(k));
    return out;
  }
  // Everything that comes within `ms` (to check that nothing more comes).
  Lines quiet(int ms = 150) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      pump();
      read();
    }
    Lines out = std::move(got_);
    got_.clear();
    return out;
  }

 private:
  void read() {
    while (socket_.hasPendingDatagrams()) {
      std::string d(size_t(std::max<qint64>(socket_.pendingDatagramSize(), 0)), '\0');
      const qint64 n = socket_.readDatagram(d.data(), qint64(d.size()));
      d.resize(size_t(std::max<qint64>(n, 0)));
      got_.push_back(d);
    }
  }
  QUdpSocket socket_;
  Lines got_;
};

class DeviceLinkTest : public ::testing::Test {
 protected:
  DeviceLinkTest()
      : reg(nullptr, can_socket),
        link(DeviceLink::Hooks{
            [this](const std::string& line) { logged.push_back(line); },
            [this] { ++reloads; act("RELOAD"); },
            [this] { ++empties; act("EMPTY"); },
            [this] { ++quits; act("QUIT"); },
            [] {
              return std::array<std::string, 12>{"Ver 9.0 B4", "Running", "Disabled", "", "",
                                                 "2", "HOST0", "8096", "Disabled",
                                                 "HOST1", "8097", "Active - Not connected"};
            },
        }) {
    setenv("KOVO_PRESENCE_ADDRESS", ("127.0.0.1:" + std::to_string(presence.port())).c_str(), 1);
    reg.create_device_lists();
    reg.can().configure(5, 10, "127.0.0.9");
    link.set_registry(&reg);
    config.local_ip = false;
    config.kovp_ip = "127.0.0.1";
    config.port = 0;
    config.monitor_time = 1;
    config.name = "COCKPIT";
    config.master = true;  // VDEVICES_ENABLE: slaves may lend it cards
    // master_host keeps its default, this host: a server that is no slave trusts no
    // master address, so loopback peers are strangers until they announce themselves.
    EXPECT_FALSE(link.Start(config));
    port = link.port();
    presence.take(1);  // the start's presence line
  }

  c_device* card(int32_t tipo, uint16_t device) {
    return reg.create_device(tipo, nullptr, nullptr, false, device);
  }
  c_exp& panel(c_device* d) { return *dynamic_cast<c_exp*>(d->controller.get()); }
  // A stepper card behind a CAN node, whose reports go out as CAN frames.
  c_device* can_stepper(uint16_t node) {
    const TCanFrame f = build_can_frame(CAN_KIND_NODE, uint32_t(node) << 8 | 1, 8, {0, 10});
    reg.can().receive(f, "127.0.0.9");
    for (const auto& d : reg.devices())
      if (d->device == 5000 + node) return d.get();
    return nullptr;
  }
  c_device* find(uint16_t device) {
    for (const auto& d : reg.devices())
      if (d->device == device) return d.get();
    return nullptr;
  }
  // One slave peer that has announced itself and lent card 5012 (a TZ16 panel), as a
  // slave does: it echoes the announcement's ping, lists the card and answers the
  // LINKDEVICE.
  c_device* lend(Peer& slave) {
    slave.send(port, "VIRTUALKOVO");
    Lines got = slave.take(1);
    if (got.size() == 1 && got[0].starts_with("PING-9:")) {
      slave.send(port, "PONG" + got[0].substr(4) + ":");
      got = slave.take(1);
    }
    EXPECT_THAT(got, ElementsAre("LISTDEVICES"));
    slave.send(port, "DEVICES:IDX = * - CanBusTZ16 - Device = 5012");
    EXPECT_THAT(slave.take(1), ElementsAre("LINKDEVICE 5012"));
    slave.send(port, "DEVICE_INFO:5012:16:8:3:20:0:0:1:0:8:0:0:1:");
    slave.quiet(100);
    return find(6012);
  }
  size_t entries() const { return reg.subscribers().size(); }
  // Subscribes `p` to card `n` as a monitor does: the answer of `answer_lines`, then the
  // ping, which it echoes.
  Lines watch(Peer& p, int n, size_t answer_lines) {
    p.send(port, "LINKDEVICE " + std::to_string(n));
    Lines got = p.take(answer_lines + 1);
    EXPECT_EQ(got.size(), answer_lines + 1);
    if (got.empty()) return got;
    EXPECT_THAT(got.back(), a_ping(std::to_string(n)));
    p.send(port, "PONG" + got.back().substr(4) + ":");
    got.pop_back();
    p.quiet(30);
    return got;
  }
  // What the log said last when a command acted.
  void act(const std::string& what) {
    acts.push_back(what + " after " + (logged.empty() ? std::string() : logged.back()));
  }
  // Events of one kind of held-back log line: each line stands for itself plus the
  // similar lines it says were not shown.
  size_t counted(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& l : logged) {
      if (l.rfind(prefix, 0) != 0) continue;
      ++n;
      const size_t at = l.find(" [");
      if (at != std::string::npos) n += size_t(std::atol(l.c_str() + at + 2));
    }
    return n;
  }
  // Runs the housekeeping (which writes the held-back lines) until `done`.
  template <class F>
  bool housekeep_until(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) {
      link.BroadcastPresence();
      pump();
    }
    return done();
  }

  test::RecordingSocket can_socket;
  DeviceRegistry reg;
  int reloads = 0, empties = 0, quits = 0;
  Lines logged, acts;
  DeviceLink link;
  DeviceLinkConfig config;
  Peer presence;
  uint16_t port = 0;
};

TEST_F(DeviceLinkTest, AnswersPingInfoAndServerCommands) {
  Peer p;
  p.send(port, "PING7");
  EXPECT_THAT(p.take(1), ElementsAre("PONG7:"));
  p.send(port, "PING");
  EXPECT_THAT(p.take(1), ElementsAre("PONG:"));
  // The whole rest of a monitor's ping is echoed; a longer rest is no ping.
  const std::string longest(32, 'z');
  p.send(port, "PING" + longest);
  EXPECT_THAT(p.take(1), ElementsAre("PONG" + longest + ":"));
  p.send(port, "PING" + longest + "z");
  p.send(port, "PING" + std::string(1400, 'x'));
  EXPECT_THAT(p.quiet(), ElementsAre());
  p.send(port, "INFO");
  EXPECT_THAT(p.take(12),
              ElementsAre("INFO1:Ver 9.0 B4", "INFO2:Running", "INFO3:Disabled", "INFO4:",
                          "INFO5:", "INFO6:2", "INFO7:HOST0", "INFO8:8096", "INFO9:Disabled",
                          "INFOA:HOST1", "INFOB:8097", "INFOC:Active - Not connected"));
  // Whole-text keywords: a lower-case letter or a trailing blank is no command.
  for (const char* text : {"info", "INFO ", "RELOAD ", "Quit", "LISTDEVICES ", "HELLO", ""})
    p.send(port, text);
  EXPECT_THAT(p.quiet(), ElementsAre());
  EXPECT_EQ(reloads + empties + quits, 0);
  p.send(port, "RELOAD");
  p.send(port, "EMPTY");
  p.send(port, "QUIT");
  p.quiet(100);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(empties, 1);
  EXPECT_EQ(quits, 1);
  // Each says who asked before it acts.
  const std::string from = " from 127.0.0.1:" + std::to_string(p.port());
  EXPECT_THAT(acts, ElementsAre("RELOAD after KOVO MONITOR: RELOAD" + from,
                                "EMPTY after KOVO MONITOR: EMPTY" + from,
                                "QUIT after KOVO MONITOR: QUIT" + from));
}

TEST_F(DeviceLinkTest, EveryQueuedDatagramIsReadAndWhatIsIgnoredIsCountedInTheLog) {
  // More than one pass reads: the rest waits in the socket's queue for the next passes.
  constexpr size_t kJunk = 500;
  Peer junk, p;
  for (size_t i = 0; i < kJunk; ++i) junk.send(port, i % 2 ? "xxxx" : "SD:77:1,1;");
  p.send(port, "PING1");
  EXPECT_THAT(p.take(1), ElementsAre("PONG1:"));
  const std::string prefix = "KOVO MONITOR: datagram from 127.0.0.1:" +
                             std::to_string(junk.port()) + " ignored";
  EXPECT_TRUE(housekeep_until([&] { return counted(prefix) >= kJunk; })) << counted(prefix);
  EXPECT_EQ(counted(prefix), kJunk);
  // Once a second at most: the first at once, the rest with their count.
  EXPECT_LE(std::count_if(logged.begin(), logged.end(),
                          [&](const auto& l) { return l.rfind(prefix, 0) == 0; }),
            3);
}

TEST_F(DeviceLinkTest, AnAskerGetsAFewAnswersThenAboutOneASecondAndAWatcherAllOfHis) {
  card(0, 0);  // each card list: the header and the emulated card's line
  constexpr size_t kAsks = 400;
  Peer asker;
  Peer watcher(QHostAddress("127.0.0.2"));
  QElapsedTimer t;
  t.start();
  for (size_t i = 0; i < kAsks; ++i) asker.send(port, i % 2 ? "INFO" : "LISTDEVICES");
  for (int i = 0; i < 3; ++i) {
    watcher.send(port, "LISTDEVICES");
    EXPECT_THAT(watcher.take(2), ElementsAre("CDEVICES:Ver 9.0 B4",
                                             "DEVICE:IDX = 0 - Gantry Shadow - Device = $000"));
    watcher.send(port, "INFO");
    EXPECT_EQ(watcher.take(12).size(), 12u);
  }
  const Lines got = asker.quiet(300);
  const double seconds = double(t.elapsed()) / 1000;
  const size_t answers = size_t(std::count_if(got.begin(), got.end(), [](const auto& d) {
    return d == "CDEVICES:Ver 9.0 B4" || d == "INFO1:Ver 9.0 B4";
  }));
  ReplyBudget::Limits limits;
  EXPECT_GE(answers, size_t(limits.sender_burst));
  EXPECT_LE(double(answers), limits.sender_burst + 2 + seconds);
  // Never part of an answer.
  EXPECT_EQ(got.size(), answers * 2 + 10 * size_t(std::count(got.begin(), got.end(),
                                                             "INFO1:Ver 9.0 B4")));
  const std::string prefix = "KOVO MONITOR: answer to ";
  EXPECT_TRUE(housekeep_until([&] { return counted(prefix) >= kAsks - answers; }));
  EXPECT_EQ(counted(prefix), kAsks - answers);
}

TEST_F(DeviceLinkTest, ListsTheCards) {
  reg.set_card_lines({{3, 19, 6012, 1}});
  card(0, 0x1A);   // the emulated card
  card(16, 12);    // no transport and not lent: not listed
  ASSERT_NE(can_stepper(4), nullptr);
  reg.create_virtual_device(19, 5012);
  Peer p;
  p.send(port, "LISTDEVICES");
  EXPECT_THAT(p.take(4), ElementsAre("CDEVICES:Ver 9.0 B4",
                                     "DEVICE:IDX = 0 - Gantry Shadow - Device = $01A",
                                     "DEVICES:IDX = * - CanBusGaugedrive - Device = 5004",
                                     "DEVICES:IDX = 3 - TZ19 - Device = 6012"));
  EXPECT_THAT(p.quiet(), ElementsAre());
}

TEST_F(DeviceLinkTest, LinkDeviceSendsInfoAndSnapshotAndSubscribesOnce) {
  c_device* a = card(16, 12);
  c_device* b = card(16, 12);
  card(16, 13);
  panel(a).vardo_in[3] = 1;
  panel(a).vardo_out[21] = 1;
  Peer p;
  const Lines snapshot_a = {"DEVICE_INFO:12:16:8:3:20:0:0:1:0:8:0:0:1:",
                            "ED:12:0,0;1,0;2,0;3,1;4,0;5,0;6,0;7,0;", "SD:12:20,0;21,1;22,0;"};
  const Lines snapshot_b = {"DEVICE_INFO:12:16:8:3:20:0:0:1:0:8:0:0:1:",
                            "ED:12:0,0;1,0;2,0;3,0;4,0;5,0;6,0;7,0;", "SD:12:20,0;21,0;22,0;"};
  Lines both = snapshot_a;
  both.insert(both.end(), snapshot_b.begin(), snapshot_b.end());
  EXPECT_EQ(watch(p, 12, 6), both);
  EXPECT_EQ(a->conexiones.size(), 1u);
  EXPECT_EQ(b->conexiones.size(), 1u);

  // A second LINKDEVICE adds no entry; the peer gets the state again (and, having
  // echoed a ping, no other).
  p.send(port, "LINKDEVICE 12");
  EXPECT_EQ(p.take(6), both);
  EXPECT_EQ(a->conexiones.size(), 1u);
  EXPECT_EQ(entries(), 2u);

  // One output write reaches the peer once.
  panel(a).vardo_write(21, false);
  EXPECT_THAT(p.take(1), ElementsAre("SD:12:21,0;"));

  // No such card, or no number: nothing.
  for (const char* text : {"LINKDEVICE 99", "LINKDEVICE", "LINKDEVICE x", "LINKDEVICE 12:"})
    p.send(port, text);
  EXPECT_THAT(p.quiet(), ElementsAre());
}

TEST_F(DeviceLinkTest, NoticesWaitForTheEchoOfTheTokenAndThenTheWatcherLearnsWhatItMissed) {
  c_device* d = card(16, 12);
  Peer p;
  p.send(port, "LINKDEVICE 12");
  const Lines answer = p.take(4);
  ASSERT_EQ(answer.size(), 4u);
  ASSERT_THAT(answer.back(), a_ping("12"));
  // Before the echo: nothing, whatever blind answer comes.
  panel(d).vardo_write(21, true);
  p.send(port, "PONG12:");
  p.send(port, "PONG12:" + std::string(16, 'A') + ":");
  panel(d).vardo_write(22, true);
  EXPECT_THAT(p.quiet(), ElementsAre());
  // The echo from another port of the same host proves nothing either.
  Peer other;
  other.send(port, "PONG" + answer.back().substr(4) + ":");
  EXPECT_THAT(p.quiet(), ElementsAre());
  // The echo: the card's state, then every write.
  p.send(port, "PONG" + answer.back().substr(4) + ":");
  EXPECT_THAT(p.take(2), ElementsAre("ED:12:0,0;1,0;2,0;3,0;4,0;5,0;6,0;7,0;",
                                     "SD:12:20,0;21,1;22,1;"));
  panel(d).vardo_write(22, false);
  EXPECT_THAT(p.take(1), ElementsAre("SD:12:22,0;"));
  // A second card of the proven address needs its own proof: an echo proves only the
  // card whose ping it answers.
  c_device* second_card = card(16, 13);
  p.send(port, "LINKDEVICE 13");
  const Lines second = p.take(4);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_THAT(second.back(), a_ping("13"));
  panel(second_card).vardo_write(21, true);
  EXPECT_THAT(p.quiet(), ElementsAre());
}

// A lent card keeps no outputs of its own: its snapshot cannot tell a late echoer what
// was written before the echo, the writes held back meanwhile must.
TEST_F(DeviceLinkTest, AWatcherThatEchoesLateLearnsTheLastWritesOfALentCard) {
  Peer slave, watcher;
  c_device* v = lend(slave);
  ASSERT_NE(v, nullptr);
  watcher.send(port, "LINKDEVICE 6012");
  const Lines answer = watcher.take(4);
  ASSERT_EQ(answer.size(), 4u);
  ASSERT_THAT(answer.back(), a_ping("6012"));
  panel(v).vardo_write(21, true);
  panel(v).vardo_write(22, true);
  panel(v).vardo_write(22, false);
  panel(v).vardo_write(23, true);
  EXPECT_THAT(slave.take(1), ElementsAre("SD:5012:21,1;22,1;22,0;23,1;"));
  EXPECT_THAT(watcher.quiet(), ElementsAre());

  watcher.send(port, "PONG" + answer.back().substr(4) + ":");
  std::map<int, int> latest;
  for (const auto& line : watcher.quiet(300))
    if (line.starts_with("SD:6012:"))
      for (const auto& [n, value] : test::NoticePairs(std::string_view(line).substr(8)))
        latest[n] = value;
  EXPECT_EQ(latest[21], 1);
  EXPECT_EQ(latest[22], 0);
  EXPECT_EQ(latest[23], 1);
  // Once proven, every write goes as it comes.
  panel(v).vardo_write(23, false);
  EXPECT_THAT(watcher.take(1), ElementsAre("SD:6012:23,0;"));
}

TEST_F(DeviceLinkTest, TheGlowbanksOutputsAreNumberedFromItsFirstOutput) {
  c_device* glowbank = card(6, 9);
  panel(glowbank).vardo_write(0, true);  // its first output, kept as output 1
  Peer p;
  p.send(port, "LINKDEVICE 9");
  std::string sd = "SD:9:1,1;";
  for (int i = 2; i <= 64; ++i) sd += std::to_string(i) + ",0;";
  EXPECT_THAT(p.take(3), ElementsAre("DEVICE_INFO:9:6:0:64:1:5:0:0:0:0:0:0:1:", sd,
                                     "EA:9:1,0;2,0;3,0;4,0;5,0;"));
}

// At the cap a newcomer takes the place of the watcher that has waited longest for its
// echo; it is refused only when every watcher there has echoed.
TEST_F(DeviceLinkTest, ACardKeepsAtMostSixtyFourPeers) {
  for (const bool proven : {true, false}) {
    SCOPED_TRACE(proven ? "all echoed" : "none echoed");
    c_device* d = card(16, proven ? 12 : 13);
    for (int i = 0; i < 64; ++i) {
      c_con c;
      c.ip = "127.0.0.1";
      c.port = 60000 + i;
      c.ndevice = d->device;
      c.proven = proven;
      reg.add_subscriber(*d, c);
    }
    Peer p;
    p.send(port, "LINKDEVICE " + std::to_string(d->device));
    if (proven)
      EXPECT_THAT(p.quiet(), ElementsAre());
    else
      EXPECT_THAT(p.take(4), ::testing::Contains(a_ping(std::to_string(d->device))));
    ASSERT_EQ(d->conexiones.size(), 64u);
    EXPECT_EQ(d->conexiones.back()->port, proven ? 60063 : p.port());
    EXPECT_EQ(d->conexiones.front()->port, proven ? 60000 : 60001);
  }
}

TEST_F(DeviceLinkTest, OnlyAWatcherOfTheCardDrivesIt) {
  c_device* d = card(16, 5);
  Peer watcher, stranger;
  watch(watcher, 5, 3);
  stranger.send(port, "SD:5:21,1;");
  stranger.quiet(100);
  EXPECT_EQ(panel(d).vardo_out[21], 0);

  // Both writes are told, gathered after one head.
  watcher.send(port, "SD:5:21,1;22,0;");
  EXPECT_THAT(watcher.take(1), ElementsAre("SD:5:21,1;22,0;"));
  EXPECT_EQ(panel(d).vardo_out[21], 1);

  // A datagram that does not read whole, or with a number out of range, does nothing.
  for (const char* text : {"SD:5:20,1;21,x;", "SD:5:20,1;21,2;", "SD:5:20,1;9999,1;",
                           "SD:5:20,1;21", "SD:x:20,1;", "SD:5:20,1;99999999999,1;",
                           "SR:5:1,1;"})
    watcher.send(port, text);
  EXPECT_THAT(watcher.quiet(), ElementsAre());
  EXPECT_EQ(panel(d).vardo_out[20], 0);

  // Leading blanks and a minus sign read; the last delimiter may be missing.
  watcher.send(port, "SD: 5: 20, 1");
  EXPECT_THAT(watcher.take(1), ElementsAre("SD:5:20,1;"));

  // Unsubscribed, the watcher hears nothing more.
  watcher.send(port, "STOPDEVICE 5:");
  watcher.quiet(100);
  EXPECT_TRUE(d->conexiones.empty());
  panel(d).vardo_write(21, false);
  EXPECT_THAT(watcher.quiet(), ElementsAre());
}

TEST_F(DeviceLinkTest, SingleFunctionCardsTakeTheirCommands) {
  c_device* relay = card(93, 7);
  c_device* stepper = can_stepper(4);
  ASSERT_NE(stepper, nullptr);
  Peer p;
  EXPECT_THAT(watch(p, 7, 3), ElementsAre("DEVICE_INFO:7:93:0:0:0:5:0:0:0:0:0:7:1:",
                                     "EA:7:1,0;2,0;3,0;4,0;5,0;",
                                     "SR:7:1,0;2,0;3,0;4,0;5,0;6,0;7,0;"));
  p.send(port, "SR:7:3,1;");
  EXPECT_THAT(p.take(1), ElementsAre("SR:7:3,1;"));
  EXPECT_EQ(dynamic_cast<c_rel*>(relay->controller.get())->relay, 0x04);

  // Each card proves its own subscription.
  EXPECT_THAT(watch(p, 5004, 2), ElementsAre("DEVICE_INFO:5004:90:0:0:0:3:0:0:3:0:0:0:1:",
                                             "EA:5004:1,0;2,0;3,0;"));
  auto& s = *dynamic_cast<c_stp*>(stepper->controller.get());
  p.send(port, "SST:5004:1,-100;3,250;");
  p.quiet(100);
  EXPECT_EQ(s.motor[1].target, 36100);
  EXPECT_EQ(s.motor[3].target, 250);

  // Speed 6, at most 4 steps a run, 200 steps a revolution, half steps: the configuration
  // report, then the motor's speed command.
  can_socket.sent.clear();
  p.send(port, "CST:5004:2,1,6,4,200;");
  p.quiet(100);
  EXPECT_EQ(s.motor[2].half_step, 1);
  EXPECT_EQ(s.motor[2].command, 6);
  EXPECT_EQ(s.motor[2].max_step, 4);
  EXPECT_EQ(s.motor[2].steps_rev, 200);
  ASSERT_EQ(can_socket.sent.size(), 1u);
  const auto& frame = can_socket.sent[0];
  EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 28, frame.end()),
            (std::vector<uint8_t>{0, 0, 0xC0, 0, 0, 0, 3, 0}));
  EXPECT_EQ(s.buf[2], 6 + 128);

  // A group out of range changes nothing.
  p.send(port, "CST:5004:1,0,1,1,1;4,0,1,1,1;");
  p.send(port, "SST:5004:0,5;");
  p.quiet(100);
  EXPECT_EQ(s.motor[1].command, 0);
  EXPECT_EQ(s.motor[1].target, 36100);
}

TEST_F(DeviceLinkTest, ASlaveLendsItsCards) {
  Peer slave, stranger, watcher;
  // Cards are made only for a peer that announced itself.
  stranger.send(port, "DEVICES:IDX = * - CanBusTZ16 - Device = 5012");
  stranger.send(port, "DEVICE_INFO:5012:16:8:3:20:0:0:1:0:8:0:0:1:");
  EXPECT_THAT(stranger.quiet(), ElementsAre());
  EXPECT_EQ(find(6012), nullptr);

  c_device* v = lend(slave);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->virtualkovo);
  EXPECT_EQ(v->tipo, 16);
  // A repeated announcement adds no entry but asks for the list again, and a card that
  // is already lent is not made twice.
  slave.send(port, "VIRTUALKOVO");
  EXPECT_THAT(slave.take(1), ElementsAre("LISTDEVICES"));
  slave.send(port, "DEVICE_INFO:5012:16:8:3:20:0:0:1:0:8:0:0:1:");
  slave.quiet(100);
  EXPECT_EQ(entries(), 2u);  // the announcement and the lent card
  EXPECT_EQ(reg.devices().size(), 1u);

  // The lender feeds the inputs; a stranger does not.
  stranger.send(port, "ED:5012:3,1;");
  slave.send(port, "ED:5012:4,1;");
  slave.quiet(100);
  EXPECT_EQ(panel(v).newdata[0], 1 << 4);
  // The lender's state notices are not commands here.
  slave.send(port, "SD:5012:21,1;");
  // An output set here goes to the lender under its own number, and to a watcher of the
  // virtual card under the number it subscribed with.
  watch(watcher, 6012, 3);
  panel(v).vardo_write(21, true);
  EXPECT_THAT(slave.take(1), ElementsAre("SD:5012:21,1;"));
  EXPECT_THAT(watcher.take(1), ElementsAre("SD:6012:21,1;"));
  EXPECT_THAT(slave.quiet(), ElementsAre());
  // A watcher's display command on the virtual card reaches the lender.
  watcher.send(port, "DDP:6012:2,7;");
  EXPECT_THAT(slave.take(1), ElementsAre("DDP:5012:2,7;"));
  EXPECT_THAT(watcher.take(1), ElementsAre("DDP:6012:2,7;"));

  // The lender withdraws the card: the watcher is told, the card goes.
  slave.send(port, "STOPDEVICE 5012:");
  EXPECT_THAT(watcher.take(1), ElementsAre("STOPDEVICE 6012:"));
  EXPECT_THAT(slave.quiet(), ElementsAre());
  EXPECT_EQ(find(6012), nullptr);
}

TEST_F(DeviceLinkTest, ThePingRoundDropsASilentWatcher) {
  c_device* d = card(16, 12);
  // The silent one answers blind, as a subscription made in its name would be kept: a
  // "PONG" without the token, or with the token of an earlier round.
  Peer silent, alive;
  silent.send(port, "LINKDEVICE 12");
  ASSERT_EQ(silent.take(4).size(), 4u);
  watch(alive, 12, 3);
  std::string earlier;
  for (int round = 1; round <= 3; ++round) {
    link.BroadcastPresence();
    const Lines to_silent = silent.take(1);
    ASSERT_THAT(to_silent, ElementsAre(a_ping("12")));
    const Lines to_alive = alive.take(1);
    ASSERT_THAT(to_alive, ElementsAre(a_ping("12")));
    EXPECT_NE(to_alive[0], earlier) << "a token is new at each round";
    earlier = to_alive[0];
    silent.send(port, "PONG12:");
    silent.send(port, "PONG" + to_alive[0].substr(4) + ":");  // another address's token
    alive.send(port, "PONG" + to_alive[0].substr(4) + ":");
    // Notices go to the one that echoed only.
    panel(d).vardo_write(21, round % 2 == 1);
    EXPECT_THAT(alive.take(1), ElementsAre("SD:12:21," + std::to_string(round % 2) + ";"));
    EXPECT_THAT(silent.quiet(30), ElementsAre());
  }
  // The fourth round drops the silent one without a ping.
  link.BroadcastPresence();
  EXPECT_THAT(silent.quiet(), ElementsAre());
  EXPECT_THAT(alive.take(1), ElementsAre(a_ping("12")));
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(reg.subscribers()[0]->port, alive.port());
  // Each round also sent the presence line.
  const std::string line = "KOVO - COCKPIT - Ver 9.0 B4 #" +
                           std::to_string(reg.device_change_counter());
  EXPECT_EQ(presence.take(4), Lines(4, line));
}

TEST_F(DeviceLinkTest, APresencePeriodOfSeveralTicks) {
  config.monitor_time = 3;
  EXPECT_FALSE(link.Start(config));
  presence.take(1);
  link.BroadcastPresence();
  link.BroadcastPresence();
  EXPECT_THAT(presence.quiet(50), ElementsAre());
  link.BroadcastPresence();
  EXPECT_EQ(presence.take(1).size(), 1u);
}

TEST_F(DeviceLinkTest, APresenceAddressThatDoesNotReadSendsNothing) {
  std::vector<std::string> logged;
  DeviceLink::Hooks hooks;
  hooks.log = [&](const std::string& l) { logged.push_back(l); };
  DeviceLink other(hooks);
  setenv("KOVO_PRESENCE_ADDRESS", "127.0.0.1", 1);
  EXPECT_FALSE(other.Start(config));
  other.BroadcastPresence();
  EXPECT_THAT(logged, ElementsAre("KOVO_PRESENCE_ADDRESS=127.0.0.1 is not host:port, no "
                                  "presence line is sent"));
  EXPECT_THAT(presence.quiet(), ElementsAre());
}

TEST_F(DeviceLinkTest, ASilentLenderTakesItsCardsWithIt) {
  Peer slave, watcher;
  ASSERT_NE(lend(slave), nullptr);
  watch(watcher, 6012, 3);
  for (int round = 1; round <= 3; ++round) {
    link.BroadcastPresence();
    EXPECT_THAT(slave.take(2), ElementsAre(a_ping("5012"), a_ping("-9")));
    const Lines ping = watcher.take(1);
    ASSERT_THAT(ping, ElementsAre(a_ping("6012")));
    watcher.send(port, "PONG" + ping[0].substr(4) + ":");
  }
  link.BroadcastPresence();
  EXPECT_THAT(watcher.take(2), ElementsAre(a_ping("6012"), "STOPDEVICE 6012:"));
  EXPECT_EQ(find(6012), nullptr);
  EXPECT_EQ(entries(), 0u);
}

TEST_F(DeviceLinkTest, ALenderThatAnnouncesItselfButNeverEchoesGoesWithItsCards) {
  // What a forger in a lender's name can send blind: the announcement and the card, again
  // and again, and a "PONG" without the token.
  Peer slave;
  ASSERT_NE(lend(slave), nullptr);
  for (int round = 1; round <= 3; ++round) {
    link.BroadcastPresence();
    slave.send(port, "VIRTUALKOVO");
    slave.send(port, "DEVICE_INFO:5012:16:8:3:20:0:0:1:0:8:0:0:1:");
    slave.send(port, "PONG5012:");
    slave.send(port, "PONG-9:");
    slave.quiet(50);
  }
  link.BroadcastPresence();
  EXPECT_EQ(find(6012), nullptr);
  EXPECT_EQ(entries(), 0u);
}

TEST_F(DeviceLinkTest, ACardThatTheLenderNoLongerListsGoes) {
  // The lender answers its pings but reloaded without the card, and its STOPDEVICE was
  // lost: after three lists without the card, the card goes.
  Peer slave;
  ASSERT_NE(lend(slave), nullptr);
  for (int list = 1; list <= 3; ++list) {
    slave.send(port, "CDEVICES:Ver 9.0 B4");
    slave.send(port, "DEVICES:IDX = * - CanBusTZ16 - Device = 5013");
    EXPECT_THAT(slave.take(1), ElementsAre("LINKDEVICE 5013"));
  }
  EXPECT_NE(find(6012), nullptr);
  slave.send(port, "CDEVICES:Ver 9.0 B4");
  slave.quiet(100);
  EXPECT_EQ(find(6012), nullptr);

  // A card that every list names stays.
  ASSERT_NE(lend(slave), nullptr);
  for (int list = 1; list <= 5; ++list) {
    slave.send(port, "CDEVICES:Ver 9.0 B4");
    slave.send(port, "DEVICES:IDX = * - CanBusTZ16 - Device = 5012");
    EXPECT_THAT(slave.take(1), ElementsAre("LINKDEVICE 5012"));
  }
  EXPECT_NE(find(6012), nullptr);
}

// A second server on loopback: a slave whose master is played by the test's `master`.
struct SlaveServer {
  explicit SlaveServer(Peer& master)
      : reg(nullptr, can_socket),
        link([this] {
          DeviceLink::Hooks hooks;
          hooks.log = [this](const std::string& line) { logged.push_back(line); };
          return hooks;
        }()) {
    reg.create_device_lists();
    link.set_registry(&reg);
    DeviceLinkConfig c;
    c.local_ip = false;
    c.kovp_ip = "127.0.0.1";
    c.port = 0;
    c.monitor_time = 1;
    c.slave = true;
    c.master_host = "127.0.0.1";
    c.master_port = master.port();
    EXPECT_FALSE(link.Start(c));
    EXPECT_THAT(master.take(1), ElementsAre("VIRTUALKOVO"));
  }
  uint16_t port() const { return link.port(); }

  test::RecordingSocket can_socket;
  DeviceRegistry reg;
  Lines logged;
  DeviceLink link;
};

TEST_F(DeviceLinkTest, ACardsPingIsEchoedOnlyFromAnAddressThisServerAskedForTheCard) {
  Peer slave, stranger;
  ASSERT_NE(lend(slave), nullptr);
  // Card 5013 asked for and not lent yet: the lender's ping comes with its answer.
  slave.send(port, "DEVICES:IDX = * - CanBusTZ16 - Device = 5013");
  EXPECT_THAT(slave.take(1), ElementsAre("LINKDEVICE 5013"));
  const std::string token = "Ab3" + std::string(13, 'x');
  const struct {
    Peer* from;
    std::string rest;
    bool echoed;
  } cases[] = {
      {&slave, "5012:" + token, true},   // the card it lends this server
      {&slave, "5013:" + token, true},   // a card this server asked it for
      {&slave, "0:" + token, false},
      {&slave, "-9:" + token, false},    // this server announced itself to no master
      {&stranger, "5012:" + token, false},
      {&stranger, "0:", false},
      {&stranger, token, true},          // a monitor's question to a presence line
      {&stranger, "7", true},
  };
  for (const auto& c : cases) {
    c.from->send(port, "PING" + c.rest);
    EXPECT_EQ(c.from->quiet(100), c.echoed ? Lines{"PONG" + c.rest + ":"} : Lines{}) << c.rest;
  }
  // Those not echoed are counted in the log, with the reason.
  const std::string prefix = "KOVO MONITOR: ping of card ";
  EXPECT_TRUE(housekeep_until([&] { return counted(prefix) >= 4; }));
  EXPECT_EQ(counted(prefix), 4u);
  EXPECT_THAT(logged, ::testing::Contains("KOVO MONITOR: ping of card 0 from 127.0.0.1:" +
                                          std::to_string(slave.port()) +
                                          " not echoed (this server did not ask that address "
                                          "for the card)"));
}

TEST_F(DeviceLinkTest, ASlaveEchoesItsMastersPingsOfItsAnnouncementAndOfTheCardsItLends) {
  Peer master, other;
  SlaveServer slave(master);
  slave.reg.create_device(16, nullptr, nullptr, false, 12);
  slave.reg.create_device(0, nullptr, nullptr, false, 0);  // the emulated card, never lent
  const std::string token(16, 'T');
  master.send(slave.port(), "PING-9:" + token);
  EXPECT_THAT(master.take(1), ElementsAre("PONG-9:" + token + ":"));
  master.send(slave.port(), "PING12:" + token);
  EXPECT_THAT(master.quiet(), ElementsAre());
  // Another port of the master's host is not the master.
  other.send(slave.port(), "PING-9:" + token);
  EXPECT_THAT(other.quiet(), ElementsAre());
  // Once the master links the card, its pings of the card are echoed.
  master.send(slave.port(), "LINKDEVICE 12");
  ASSERT_THAT(master.take(4), ElementsAre(MatchesRegex("DEVICE_INFO:12:.*"), MatchesRegex("ED:12:.*"),
                                          MatchesRegex("SD:12:.*"), a_ping("12")));
  master.send(slave.port(), "PING12:" + token);
  EXPECT_THAT(master.take(1), ElementsAre("PONG12:" + token + ":"));
  // A subscription to the emulated card in the master's name is no card lent: its pings
  // are not echoed, so the master never streams that card here.
  master.send(slave.port(), "LINKDEVICE 0");
  const Lines linked = master.take(8, 500);
  ASSERT_FALSE(linked.empty());
  ASSERT_THAT(linked.back(), a_ping("0"));
  master.send(slave.port(), "PING0:" + token);
  EXPECT_THAT(master.quiet(), ElementsAre());
  // The announcement's ping from another than the master names what the slave resolved.
  slave.link.BroadcastPresence();
  EXPECT_THAT(slave.logged,
              ::testing::Contains("KOVO MONITOR: ping of card -9 from 127.0.0.1:" +
                                  std::to_string(other.port()) +
                                  " not echoed (not this slave's master: VDEVICES_HOST=127.0.0.1 "
                                  "is 127.0.0.1, VDEVICES_PORT=" +
                                  std::to_string(master.port()) +
                                  "; the master must answer from that address)"));
}

// A slave never watches its master's cards. A watcher of the master's own card 5012 made
// in the slave's name before the slave proved itself, while the slave lends its own card
// 5012: the slave echoes every ping of 5012 from its master (it cannot tell them apart),
// yet none of those echoes proves the watcher, which goes when the slave proves itself;
// a LINKDEVICE from the slave is refused.
TEST_F(DeviceLinkTest, AnEchoFromASlaveProvesNoWatcherOfTheMastersOwnCard) {
  c_device* own = card(16, 5012);
  Peer slave;
  slave.send(port, "LINKDEVICE 5012");
  const Lines forged = slave.take(4);
  ASSERT_EQ(forged.size(), 4u);
  ASSERT_THAT(forged.back(), a_ping("5012"));
  ASSERT_NE(lend(slave), nullptr);
  slave.send(port, "PONG" + forged.back().substr(4) + ":");
  for (int round = 0; round < 2; ++round) {
    link.BroadcastPresence();
    for (const auto& line : slave.quiet(50))
      if (line.starts_with("PING")) slave.send(port, "PONG" + line.substr(4) + ":");
  }
  slave.quiet(50);
  panel(own).vardo_write(7, true);
  for (const auto& line : slave.quiet(100)) EXPECT_FALSE(line.starts_with("SD:5012:7,1;")) << line;
  slave.send(port, "LINKDEVICE 5012");
  EXPECT_THAT(slave.quiet(), ElementsAre());
}

// What passes between a master and its slave is answered from the part kept for them,
// not from what the peer's address may ask as any sender: a master answers a slave's 128
// card lines (within that part's 8 KiB) right after its address has spent its own share
// of bytes, and a slave answers its master's LINKDEVICE of its card (once a round) after
// the master's address has spent its requests. The questions themselves keep to the 10 a
// second of any sender, as those forged in the master's name do.
TEST_F(DeviceLinkTest, AMasterAndItsSlaveAnswerEachOtherBeyondTheirAddressesOwnShare) {
  Peer slave;
  ASSERT_NE(lend(slave), nullptr);
  const std::string question = "PING" + std::string(32, 'q');  // a monitor's question
  for (int i = 0; i < 600; ++i) slave.send(port, question);
  for (int n = 5000; n < 5128; ++n)
    slave.send(port, "DEVICES:IDX = * - CanBusTZ16 - Device = " + std::to_string(n));
  const Lines got = slave.quiet(1000);
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& l) {
    return l.starts_with("KOVO MONITOR: answer to PING from ");
  }));
  EXPECT_EQ(std::count_if(got.begin(), got.end(),
                          [](const std::string& d) { return d.starts_with("LINKDEVICE "); }),
            128);

  Peer master;
  SlaveServer other(master);
  other.reg.create_device(16, nullptr, nullptr, false, 12);
  for (int i = 0; i < 30; ++i) master.send(other.port(), "LISTDEVICES");
  const Lines lists = master.quiet(500);
  const auto answered = std::count(lists.begin(), lists.end(), "CDEVICES:Ver 9.0 B4");
  EXPECT_GE(answered, 10);
  EXPECT_LE(answered, 11);  // the one answer a second of a sender that asks too fast
  master.send(other.port(), "LINKDEVICE 12");
  EXPECT_THAT(master.take(1), ElementsAre(MatchesRegex("DEVICE_INFO:12:.*")));
}

TEST_F(DeviceLinkTest, WhatClaimsTheServersOwnAddressIsRefused) {
  card(16, 12);
  const auto subscribed = [&](const std::string& ip, uint16_t at) {
    return std::any_of(reg.subscribers().begin(), reg.subscribers().end(),
                       [&](const auto& c) { return c->ip == ip && c->port == at; });
  };
  // Bound to 127.0.0.1: that address with the server's port only.
  const struct {
    const char* ip;
    bool own_port;
    bool own;
  } cases[] = {{"127.0.0.1", true, true}, {"127.0.0.2", true, false}, {"127.0.0.1", false, false}};
  for (const auto& c : cases) {
    const uint16_t at = c.own_port ? port : uint16_t(port == 40000 ? 40001 : 40000);
    link.HandleDatagram("LINKDEVICE 12", c.ip, at);
    link.HandleDatagram("VIRTUALKOVO", c.ip, at);
    EXPECT_EQ(subscribed(c.ip, at), !c.own) << c.ip << ":" << at;
  }
  EXPECT_THAT(logged, ::testing::Contains("KOVO MONITOR: datagram from 127.0.0.1:" +
                                          std::to_string(port) +
                                          " ignored (it claims this server's own address)"));

  // Bound to every address: any address of this host with the server's port.
  DeviceLink any({});
  any.set_registry(&reg);
  DeviceLinkConfig every = config;
  every.local_ip = true;
  ASSERT_FALSE(any.Start(every));
  std::vector<std::string> own = {"127.0.0.1", "127.0.0.2"};
  for (const QHostAddress& a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
      own.push_back(a.toString().toStdString());
  for (const std::string& ip : own) {
    any.HandleDatagram("LINKDEVICE 12", ip, any.port());
    EXPECT_FALSE(subscribed(ip, any.port())) << ip;
  }
}

TEST_F(DeviceLinkTest, OnlyAMasterMakesALentCardAndOnlyAsTheAnswerToItsOwnAsk) {
  // What a peer sends as a forger would, and whether it echoes and was asked for card 12.
  const struct {
    const char* what;
    bool master;
    bool echoes;
    bool listed;
    const char* info;
  } cases[] = {
      {"a lender that never echoes", true, false, true, "DEVICE_INFO:12:19:24:16:0:0:0:0:0:0:0:0:1:"},
      {"a card this master did not ask for", true, true, false, "DEVICE_INFO:12:19:24:16:0:0:0:0:0:0:0:0:1:"},
      {"a server without VDEVICES keys", false, true, true, "DEVICE_INFO:12:19:24:16:0:0:0:0:0:0:0:0:1:"},
      // A card line forged in a slave's name for its emulated card, which it answers.
      {"an emulated card", true, true, true, "DEVICE_INFO:12:0:72:45:11:4:0:0:0:64:0:0:1:"},
  };
  for (const auto& c : cases) {
    config.master = c.master;
    ASSERT_FALSE(link.Start(config));
    presence.quiet(50);
    Peer lender;
    const uint32_t changes = reg.device_change_counter();
    lender.send(port, "VIRTUALKOVO");
    for (const auto& d : lender.quiet(100))
      if (c.echoes && d.starts_with("PING")) lender.send(port, "PONG" + d.substr(4) + ":");
    lender.quiet(100);
    if (c.listed) lender.send(port, "DEVICES:IDX = * - CanBusTZ19 - Device = 12");
    lender.send(port, c.info);
    // Nor is its ping of the card echoed: it would stream the card here.
    lender.send(port, "PING12:" + std::string(16, 'T'));
    EXPECT_THAT(lender.quiet(100), ::testing::Not(::testing::Contains(::testing::StartsWith("PONG"))))
        << c.what;
    EXPECT_EQ(find(1012), nullptr) << c.what;
    EXPECT_EQ(reg.device_change_counter(), changes) << c.what;
  }

  // A slave makes no card of its master's answer that it did not ask for.
  Peer master;
  SlaveServer slave(master);
  const uint32_t changes = slave.reg.device_change_counter();
  master.send(slave.port(), "DEVICE_INFO:0:0:72:45:11:4:0:0:0:64:0:0:1:");
  master.send(slave.port(), "SD:0:20,1;");
  master.quiet(100);
  EXPECT_TRUE(slave.reg.devices().empty());
  EXPECT_EQ(slave.reg.device_change_counter(), changes);
}

// The master of a slave links its card and writes at once, before it has echoed the
// slave's ping; a forger subscribes in another's name and writes too.
TEST_F(DeviceLinkTest, AWatchersWritesWaitForItsEchoAndGoWithItsSubscriptionWithout) {
  Peer master, forged;
  SlaveServer slave(master);
  c_device* d = slave.reg.create_device(16, nullptr, nullptr, false, 12);
  c_exp& outputs = panel(d);
  master.send(slave.port(), "LINKDEVICE 12");
  const Lines answer = master.take(4);
  ASSERT_EQ(answer.size(), 4u);
  ASSERT_THAT(answer.back(), a_ping("12"));
  forged.send(slave.port(), "LINKDEVICE 12");
  ASSERT_EQ(forged.take(4).size(), 4u);
  master.send(slave.port(), "SD:12:21,1;");
  master.send(slave.port(), "SD:12:21,0;22,1;");
  forged.send(slave.port(), "SD:12:20,1;");
  master.quiet(100);
  EXPECT_EQ(outputs.vardo_out[20] + outputs.vardo_out[21] + outputs.vardo_out[22], 0);

  // The echo: the master's writes apply in order, and it hears of them as a watcher does.
  master.send(slave.port(), "PONG" + answer.back().substr(4) + ":");
  std::vector<std::pair<int, int>> told;
  for (const auto& line : master.quiet(200))
    if (line.starts_with("SD:12:"))
      for (const auto& p : test::NoticePairs(std::string_view(line).substr(6))) told.push_back(p);
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{21, 1}, {21, 0}, {22, 1}}));
  EXPECT_EQ(outputs.vardo_out[21], 0);
  EXPECT_EQ(outputs.vardo_out[22], 1);

  // The forged subscription is dropped at the fourth round, its write with it.
  for (int round = 1; round <= 5; ++round) {
    slave.link.BroadcastPresence();
    for (const auto& line : master.quiet(50))
      if (line.starts_with("PING")) master.send(slave.port(), "PONG" + line.substr(4) + ":");
  }
  master.quiet(100);
  EXPECT_EQ(d->conexiones.size(), 1u);
  EXPECT_EQ(outputs.vardo_out[20], 0);
  EXPECT_THAT(slave.logged, ::testing::Contains("KOVO MONITOR: writes from 127.0.0.1:" +
                                                std::to_string(forged.port()) +
                                                " dropped (its subscription never echoed its ping)"));
}

// Unproven watchers of card 12 write before their echo: the writes held keep to the cap of
// each address and to the total (where the address holding the most gives way), and
// nothing held applies once the ping round drops the watchers that never echoed. Each
// write of the watcher that may echo sets an output of its own, so that what applies at
// its echo shows which writes were held.
TEST_F(DeviceLinkTest, HeldWritesKeepToTheirCapsAndGoWithTheEchoOrThePingRound) {
  c_device* d = card(16, 12);
  struct Row {
    const char* what;
    size_t others;   // watchers that hold their own cap of writes and never echo
    size_t writes;   // of the watcher that may echo
    bool echo;
    size_t held;     // of its writes, the first ones: all of them while its cap allows
  };
  // One write: 200 pairs on one output (of two digits, so that every write is as long).
  const auto write_to = [](int32_t output) {
    std::string write = "SD:12:";
    for (int i = 0; i < 200; ++i) write += std::to_string(output) + ",1;";
    return write;
  };
  const size_t kWrite = write_to(10).size();
  const size_t kCapWrites = DeviceLink::kHeldWriteBytes / kWrite;
  const Row rows[] = {
      {"past its own cap", 0, kCapWrites + 4, true, kCapWrites},
      {"past the total cap", DeviceLink::kHeldWriteBytesTotal / DeviceLink::kHeldWriteBytes,
       kCapWrites / 2, true, kCapWrites / 2},
      {"never echoed", 0, 5, false, 0},
  };
  // The watcher's outputs from 10 on, the others' output past them (the card has 35).
  constexpr int32_t kFirst = 10, kOthersOutput = 34;
  uint16_t other_port = 41000;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const int32_t first = kFirst;
    ASSERT_LT(first + int32_t(row.writes), kOthersOutput);
    for (size_t w = 0; w < row.writes; ++w) panel(d).vardo_out[size_t(first) + w] = 0;
    for (size_t o = 0; o < row.others; ++o) {
      c_con c;
      c.conexion = &link;
      c.ndevice = 12;
      c.ip = "127.0.0.1";
      c.port = ++other_port;
      reg.add_subscriber(*d, std::move(c));
      for (size_t w = 0; w < kCapWrites; ++w)
        link.HandleDatagram(write_to(kOthersOutput), "127.0.0.1", other_port);
    }

    Peer watcher;
    watcher.send(port, "LINKDEVICE 12");
    const Lines answer = watcher.take(4);
    ASSERT_EQ(answer.size(), 4u);
    ASSERT_THAT(answer.back(), a_ping("12"));
    for (size_t w = 0; w < row.writes; ++w)
      link.HandleDatagram(write_to(first + int32_t(w)), "127.0.0.1", watcher.port());
    const auto applied = [&] {
      size_t n = 0;
      for (size_t w = 0; w < row.writes; ++w) n += panel(d).vardo_out[size_t(first) + w];
      return n;
    };
    EXPECT_EQ(applied(), 0u);
    if (row.echo) {
      watcher.send(port, "PONG" + answer.back().substr(4) + ":");
      // Applied over a few passes, each write told to every watcher of the card.
      QElapsedTimer t;
      t.start();
      while (applied() < row.held && t.elapsed() < 10000) watcher.quiet(20);
      watcher.quiet(50);
      // What it held applied, in order: the first writes, up to its cap.
      for (size_t w = 0; w < row.writes; ++w)
        EXPECT_EQ(panel(d).vardo_out[size_t(first) + w], w < row.held ? 1 : 0) << w;
    }
    // The ping round drops the watchers that do not echo, and their writes with them.
    for (int round = 0; round <= DeviceLink::kMaxMissedPings + 1; ++round)
      link.BroadcastPresence();
    watcher.quiet(50);
    EXPECT_EQ(applied(), row.held);
    EXPECT_EQ(panel(d).vardo_out[kOthersOutput], 0);
    EXPECT_TRUE(d->conexiones.empty());
  }
}

TEST_F(DeviceLinkTest, ALentCardsOwnNoticesAndASlavesEmulatedCardAreNotCalledIgnored) {
  Peer slave;
  ASSERT_NE(lend(slave), nullptr);
  for (int list = 0; list < 3; ++list) {
    slave.send(port, "SD:5012:21,1;");  // what the lent card's outputs became
    slave.send(port, "CDEVICES:Ver 9.0 B4");
    slave.send(port, "DEVICE:IDX = 0 - Gantry Shadow - Device = $000");
    slave.send(port, "DEVICES:IDX = * - CanBusTZ16 - Device = 5012");
    EXPECT_THAT(slave.take(1), ElementsAre("LINKDEVICE 5012"));
  }
  // The first line of a kind is written at once.
  EXPECT_EQ(counted("KOVO MONITOR: datagram from"), 0u) << ::testing::PrintToString(logged);
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       "KOVO MONITOR: the emulated card of 127.0.0.1:" +
                           std::to_string(slave.port()) +
                           " is not lent (an emulated card cannot be lent)"),
            1);
}

TEST_F(DeviceLinkTest, ASecondLinkOnThePortIsRefused) {
  DeviceLink other({});
  DeviceLinkConfig c = config;
  c.port = port;
  const auto failure = other.Start(c);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, BindErrorKind::InUse);
  EXPECT_FALSE(other.active());
}

TEST_F(DeviceLinkTest, SlavesPastTheCapAreIgnored) {
  std::vector<std::unique_ptr<Peer>> slaves;
  for (size_t i = 0; i < DeviceLink::kMaxSlaves + 3; ++i) {
    slaves.push_back(std::make_unique<Peer>());
    slaves.back()->send(port, "VIRTUALKOVO");
  }
  for (size_t i = 0; i < slaves.size(); ++i) {
    if (i < DeviceLink::kMaxSlaves)
      EXPECT_THAT(slaves[i]->take(1), ElementsAre(a_ping("-9"))) << "slave " << i;
    else
      EXPECT_THAT(slaves[i]->quiet(50), ElementsAre()) << "slave " << i;
  }
  EXPECT_EQ(entries(), DeviceLink::kMaxSlaves);
}

TEST_F(DeviceLinkTest, SlavesProvenBeforeAReloadMakeRoomForNewOnesAfterAFewRounds) {
  // A slave proves its address by echoing the announcement's ping; its emulated card's
  // line is then told in the log, which a slave not kept as proven never gets.
  const auto prove = [&](Peer& slave) {
    slave.send(port, "VIRTUALKOVO");
    const Lines ping = slave.take(1);
    ASSERT_THAT(ping, ElementsAre(a_ping("-9")));
    slave.send(port, "PONG" + ping[0].substr(4) + ":");
    EXPECT_THAT(slave.take(1), ElementsAre("LISTDEVICES"));
  };
  std::vector<std::unique_ptr<Peer>> stale;
  for (size_t i = 0; i < DeviceLink::kMaxSlaves; ++i) {
    stale.push_back(std::make_unique<Peer>());
    prove(*stale.back());
  }
  // This server reloads: the entries go, and the old slaves never announce again.
  while (!reg.subscribers().empty()) reg.remove_subscriber(reg.subscribers().back().get());
  for (int round = 0; round <= DeviceLink::kMaxMissedPings; ++round) link.BroadcastPresence();
  Peer fresh;
  prove(fresh);
  fresh.send(port, "DEVICE:IDX = 0 - Gantry Shadow - Device = $000");
  fresh.quiet(100);
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       "KOVO MONITOR: the emulated card of 127.0.0.1:" +
                           std::to_string(fresh.port()) +
                           " is not lent (an emulated card cannot be lent)"),
            1)
      << ::testing::PrintToString(logged);
}

TEST_F(DeviceLinkTest, ASlaveAnnouncesItselfToItsMaster) {
  Peer master;
  DeviceLink slave({});
  DeviceLinkConfig c = config;
  c.slave = true;
  c.master_host = "127.0.0.1";
  c.master_port = master.port();
  EXPECT_FALSE(slave.Start(c));
  EXPECT_THAT(master.take(1), ElementsAre("VIRTUALKOVO"));
  presence.take(1);
  slave.BroadcastPresence();
  EXPECT_THAT(master.take(1), ElementsAre("VIRTUALKOVO"));
}

}  // namespace
}  // namespace kovo
