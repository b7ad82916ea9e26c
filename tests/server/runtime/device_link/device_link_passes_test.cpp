// The work that one datagram makes is spread over passes of the event loop: a watcher's
// large "SD:" datagram for a card with many subscribers is applied in order, after it
// that watcher's next datagram, while another peer's request is answered in between.
// (The test program's Qt application is set up by device_link_test.cpp.)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "card_subscriber.h"

#include "c_exp.h"
#include "card_test_support.h"
#include "device_link.h"
#include "device_registry.h"

namespace kovo {
namespace {

class LoopbackPeer {
 public:
  LoopbackPeer() { socket_.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress); }
  void send(uint16_t to, const std::string& text) {
    socket_.writeDatagram(text.data(), qint64(text.size()), QHostAddress::LocalHost, to);
  }
  // Turns the event loop until a datagram that holds `text` comes.
  bool wait_for(const std::string& text) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      while (socket_.hasPendingDatagrams()) {
        std::string d(size_t(std::max<qint64>(socket_.pendingDatagramSize(), 0)), '\0');
        d.resize(size_t(std::max<qint64>(socket_.readDatagram(d.data(), qint64(d.size())), 0)));
        if (d.find(text) != std::string::npos) {
          last = d;
          return true;
        }
      }
    }
    return false;
  }
  std::string last;  // the datagram that wait_for found

 private:
  QUdpSocket socket_;
};

// Starts the link on a loopback port of its own, over `reg`'s device lists.
void StartOnLoopback(DeviceLink& link, DeviceRegistry& reg) {
  reg.create_device_lists();
  link.set_registry(&reg);
  DeviceLinkConfig config;
  config.local_ip = false;
  config.kovp_ip = "127.0.0.1";
  config.port = 0;
  ASSERT_FALSE(link.Start(config));
}

// `count` subscribers of card `number`, on 127.0.0.1 from `first_port` on, told through
// `channel`.
void AddWatchers(DeviceRegistry& reg, c_device& card, int32_t number, NoticeChannel& channel,
                 int count, int first_port) {
  for (int i = 0; i < count; ++i) {
    c_con c;
    c.conexion = &channel;
    c.ndevice = number;
    c.ip = "127.0.0.1";
    c.port = first_port + i;
    reg.add_subscriber(card, std::move(c));
  }
}

TEST(DeviceLinkPasses, ALargeDatagramIsAppliedOverPassesInOrderWhileOthersAreAnswered) {
  test::RecordingSocket can_socket;
  test::RecordingChannel watchers;  // 63 subscribers that record every notice at once
  DeviceRegistry reg(nullptr, can_socket);
  size_t notices_when_asked = 0;
  DeviceLink link(DeviceLink::Hooks{
      nullptr, nullptr, nullptr, nullptr,
      [&] {
        notices_when_asked = watchers.sent.size();
        return std::array<std::string, 12>{};
      },
  });
  StartOnLoopback(link, reg);
  if (::testing::Test::HasFatalFailure()) return;

  c_device* card = reg.create_device(16, nullptr, nullptr, false, 5);
  LoopbackPeer driver, asker;
  driver.send(link.port(), "LINKDEVICE 5");
  ASSERT_TRUE(driver.wait_for("PING5:"));
  driver.send(link.port(), "PONG" + driver.last.substr(4) + ":");
  AddWatchers(reg, *card, 5, watchers, 63, 50000);

  // 1,000 writes to 64 subscribers: several passes' work.
  constexpr int kWrites = 1000;
  static_assert(kWrites * 64 > 3 * DeviceLink::kNoticeWorkPerPass);
  std::string big = "SD:5:";
  for (int i = 0; i < kWrites; ++i) big += std::string("21,") + (i % 2 ? "1;" : "0;");
  driver.send(link.port(), big);
  driver.send(link.port(), "SD:5:22,1;");
  asker.send(link.port(), "INFO");
  ASSERT_TRUE(asker.wait_for("INFOC:"));
  ASSERT_TRUE(driver.wait_for("22,1;"));

  // The request was answered while the large datagram was still being applied.
  EXPECT_LT(notices_when_asked, size_t(63 * kWrites));
  // Every write was told to each subscriber, in order, the next datagram's after them.
  std::vector<std::string> first;
  for (const auto& s : watchers.sent)
    if (s.rfind("127.0.0.1:50000 ", 0) == 0) first.push_back(s.substr(16));
  ASSERT_EQ(first.size(), size_t(kWrites + 1));
  for (int i = 0; i < kWrites; ++i)
    EXPECT_EQ(first[size_t(i)], std::string("SD:5:21,") + (i % 2 ? "1;" : "0;")) << i;
  EXPECT_EQ(first.back(), "SD:5:22,1;");
  EXPECT_EQ(dynamic_cast<c_exp*>(card->controller.get())->vardo_out[22], 1);
}

// Subscribers that only count what they are told.
class CountingChannel : public NoticeChannel {
 public:
  void send_notice(const c_con&, std::string_view) override { ++notices; }
  size_t notices = 0;
};

TEST(DeviceLinkPasses, EmptyDatagramsWaitingBehindACardsWritesAreBoundedToo) {
  test::RecordingSocket can_socket;
  CountingChannel watchers;
  DeviceRegistry reg(nullptr, can_socket);
  std::vector<std::string> log;
  DeviceLink::Hooks hooks;
  hooks.log = [&](const std::string& line) { log.push_back(line); };
  DeviceLink link(hooks);
  StartOnLoopback(link, reg);
  if (::testing::Test::HasFatalFailure()) return;

  c_device* card = reg.create_device(16, nullptr, nullptr, false, 5);
  LoopbackPeer driver;
  driver.send(link.port(), "LINKDEVICE 5");
  ASSERT_TRUE(driver.wait_for("PING5:"));
  driver.send(link.port(), "PONG" + driver.last.substr(4) + ":");
  // So many watchers that the writes below take far more passes than the test turns.
  AddWatchers(reg, *card, 5, watchers, 640, 20000);
  std::string big = "SD:5:";
  while (big.size() + 5 < 65000) big += "21,1;";
  driver.send(link.port(), big);

  // The driver's datagrams after it wait their turn; empty ones must not wait for free.
  const auto dropped = [&] {
    return std::any_of(log.begin(), log.end(), [](const std::string& l) {
      return l.find("dropped (the card writes before it") != std::string::npos;
    });
  };
  constexpr int kRounds = 200;
  int round = 0;
  for (; round < kRounds && !dropped(); ++round) {
    for (int i = 0; i < 64; ++i) driver.send(link.port(), "");
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  EXPECT_TRUE(dropped()) << round * 64 << " empty datagrams kept waiting";
  EXPECT_LT(watchers.notices, (big.size() - 5) / 5 * 640) << "the writes ended before the test";
}

}  // namespace
}  // namespace kovo
