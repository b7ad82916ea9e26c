// KOVP against the real kovo process: the server's protocol, reset and shutdown lines,
// the bind reports, and a client link to a remote server played by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "kovo_process.h"
#include "kovp_protocol.h"
#include "kovp_test_support.h"
#include "temp_folder.h"

namespace kovo {
namespace {

using test::KovoProcess;
using test::LinePeer;
using test::PeerName;
using test::PeerListener;
using test::Pump;
using test::PumpUntil;

const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

// A script: variable 1 starts at 5; a value of 2 is copied into 3 plus one; variable 100
// stands for remote variable 200 (initial value 7) and 101 for remote 300, whose
// value is doubled into 102.
constexpr const char* kScript =
    "Var 0001, Name START, Value 5\n"
    "Var 0002, Name IN\n{\n  V0003 = V0002 + 1\n}\n"
    "Var 0003, Name OUT\n"
    "Var 0100, Name R200, Link KOVP, Offset 200, Device 0, Value 7\n"
    "Var 0101, Name R300, Link KOVP, Offset 300, Device 0\n{\n  V0102 = V0101 * 2\n}\n"
    "Var 0102, Name DOUBLE\n";

class KovpProcessTest : public ::testing::Test {
 protected:
  // Starts kovo with the script and these extra settings; the KOVP server on `port`.
  std::unique_ptr<KovoProcess> Start(const std::string& extra) {
    dir.write("panel.txt", kScript);
    dir.write("kovo.ini", "KOVP_PORT=" + std::to_string(port) +
                              "\r\nLOCAL_IP=NO\r\nKOVP_IP=127.0.0.1\r\nFSUIPCDISABLE=YES\r\n"
                              "VARDO_DISABLE=YES\r\nCANBUS_DISABLE=YES\r\nMONITOR_DISABLE=YES\r\n"
                              "CONFIG_FILE=panel.txt\r\n" + extra);
    auto kovo = std::make_unique<KovoProcess>(std::vector<std::string>{dir.file("kovo.ini")},
                                              std::vector<std::pair<std::string, std::string>>{},
                                              test::own_program_folder(dir) + "/kovo");
    EXPECT_TRUE(kovo->started());
    return kovo;
  }
  // A client once the server listens.
  std::unique_ptr<LinePeer> Connect(int limit_ms = 20000) {
    std::unique_ptr<LinePeer> c;
    PumpUntil([&] { return (c = LinePeer::Connect(port)) != nullptr; }, limit_ms);
    return c;
  }
  std::unique_ptr<LinePeer> Registered(const std::string& payload, std::string* reply = nullptr) {
    auto c = Connect();
    if (!c) return nullptr;
    c->Send("Qor.Inicio:" + payload + "\r\n");
    EXPECT_EQ(c->Line(), "Qor.Vivo:");
    const auto r = c->Line();
    if (reply) *reply = r.value_or("<none>");
    return c;
  }

  test::TempFolder dir;
  uint16_t port = test::free_port(true);
  const std::string quiet_links = "KOVPCLIENT0_DISABLE=YES\r\nKOVPCLIENT1_DISABLE=YES\r\n";
};

TEST_F(KovpProcessTest, ProtocolOfTheServer) {
  auto kovo = Start(quiet_links);
  std::string reply;
  auto c = Registered("1:2: 3 :10000:x", &reply);
  ASSERT_TRUE(c);
  EXPECT_EQ(reply, "Qor.Resp:1=5:");
  EXPECT_TRUE(kovo->wait_for_line("KOVP client connected"));

  // A value assigns and runs the command lines; every change comes back.
  c->Send("Qor.Resp:2=4:abc=1:2=x:10000=1:\r\n");
  EXPECT_EQ(c->Line(), "Qor.Resp:2=4:");
  EXPECT_EQ(c->Line(), "Qor.Resp:3=5:");
  // Unknown lines are answered with the keep-alive query.
  c->Send("Qor.Vivo\r\n");
  EXPECT_EQ(c->Line(), "Qor.Vivo:");
  // A second client sees the first one's values.
  auto d = Registered("3:", &reply);
  EXPECT_EQ(reply, "Qor.Resp:3=5:");
  c->Send("Qor.Resp:2=10:\r\n");
  EXPECT_EQ(d->Line(), "Qor.Resp:3=11:");
  // "Qor.Fin:" is answered and ends the connection.
  c->Send("Qor.Fin:\r\n");
  EXPECT_EQ(c->Line(), "Qor.Resp:2=10:");
  EXPECT_EQ(c->Line(), "Qor.Resp:3=11:");
  EXPECT_EQ(c->Line(), "Qor.Fin:");
  EXPECT_TRUE(c->WaitClosed());
  kovo->signal(SIGTERM);
  EXPECT_TRUE(kovo->wait_for_clean_exit());
}

TEST_F(KovpProcessTest, KeepAliveAfterTheTimeout) {
  auto kovo = Start(quiet_links + "KOVP_TIMEOUT=300\r\n");
  auto c = Connect();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Line(), "Qor.Vivo:");
  EXPECT_EQ(c->Drain(900), "");  // no second query before an answer
  c->Send("Qor.Vivo:\r\n");
  EXPECT_EQ(c->Line(), "Qor.Vivo:");
}

TEST_F(KovpProcessTest, ResetReloadsAndDropsConnections) {
  auto kovo = Start(quiet_links);
  auto c = Registered("2:3:");
  ASSERT_TRUE(c);
  c->Send("Qor.Resp:2=1:\r\nQor.Reset:\r\n");
  EXPECT_EQ(c->Line(), "Qor.Resp:2=1:");
  EXPECT_TRUE(kovo->wait_for_line("*RELOADING KOVO*"));
  EXPECT_TRUE(c->WaitClosed());
  // After the reload the values start afresh and clients register again.
  std::string reply;
  auto d = Registered("1:2:3:", &reply);
  ASSERT_TRUE(d);
  EXPECT_EQ(reply, "Qor.Resp:1=5:");
  kovo->signal(SIGTERM);
  EXPECT_TRUE(kovo->wait_for_clean_exit());
}

TEST_F(KovpProcessTest, DownEndsTheServer) {
  auto kovo = Start(quiet_links);
  auto c = Registered("1:");
  ASSERT_TRUE(c);
  c->Send("Qor.Down:\r\n");
  EXPECT_TRUE(kovo->wait_for_clean_exit()) << kovo->stderr_text();
  EXPECT_TRUE(c->WaitClosed());
}

TEST_F(KovpProcessTest, BindFailuresAreReportedOnce) {
  PeerListener holder;  // takes 127.0.0.1:<its port>
  struct Case {
    std::string settings;
    std::vector<std::string> lines;
    std::string device_link_line;  // the device link's report of the same address
  } cases[] = {
      {"KOVP_PORT=" + std::to_string(holder.port()) + "\r\n",
       {"*** KOVP SERVER: TCP PORT " + std::to_string(holder.port()) + " IS ALREADY IN USE ***",
        "    KOVP programs cannot connect. Close the program that uses it (another KOVO?) or "
        "change \"Server port\" in Setup, then press Reload."},
       ""},
      {"KOVP_IP=192.0.2.1\r\nMONITOR_DISABLE=NO\r\n",
       {"*** KOVP SERVER: IP 192.0.2.1 DOES NOT BELONG TO THIS PC (check \"Server IP\" in "
        "Setup) ***"},
       "*** KOVO MONITOR: IP 192.0.2.1 DOES NOT BELONG TO THIS PC (check \"Server IP\" in "
       "Setup) ***"},
  };
  for (const auto& c : cases) {
    auto kovo = Start(quiet_links + c.settings);
    ASSERT_TRUE(kovo->wait_for_line(c.lines.back())) << c.settings;
    if (!c.device_link_line.empty())
      EXPECT_TRUE(kovo->wait_for_line(c.device_link_line)) << ::testing::PrintToString(kovo->lines());
    const size_t at = kovo->index_of(c.lines[0]);
    ASSERT_NE(at, KovoProcess::npos);
    for (size_t i = 1; i < c.lines.size(); ++i)
      EXPECT_EQ(kovo->lines().at(at + i), c.lines[i]);
    kovo->signal(SIGTERM);
    EXPECT_TRUE(kovo->wait_for_clean_exit());
    EXPECT_EQ(std::count(kovo->lines().begin(), kovo->lines().end(), c.lines[0]), 1);
  }
}

TEST_F(KovpProcessTest, ClientLinkToARemoteServer) {
  PeerListener remote;
  auto kovo = Start("KOVPCLIENT0_HOST=127.0.0.1\r\nKOVPCLIENT0_PORT=" +
                    std::to_string(remote.port()) +
                    "\r\nKOVPCLIENT1_DISABLE=YES\r\nKOVPINI_DELAY=0\r\n");
  auto link = remote.Accept(20000);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->Line(), "Qor.Inicio:200:300:");
  EXPECT_EQ(link->Line(), "Qor.Resp:200=7:");
  EXPECT_TRUE(kovo->wait_for_line("KOVP client #0 Connected"));

  // Values of the remote server reach the local variables, also in pieces.
  auto watcher = Registered("101:102:");
  ASSERT_TRUE(watcher);
  link->Send("Qor.Resp:30");
  Pump(20);
  link->Send("0 = 21:\r");
  Pump(20);
  link->Send("\nQor.Vivo:\r\n");
  EXPECT_EQ(link->Line(), "Qor.Vivo:");
  EXPECT_EQ(watcher->Line(), "Qor.Resp:101=21:");
  EXPECT_EQ(watcher->Line(), "Qor.Resp:102=42:");
  // A local change goes to the remote server; one that came from it does not go back.
  watcher->Send("Qor.Resp:100=9:\r\n");
  EXPECT_EQ(link->Line(), "Qor.Resp:200=9:");
  EXPECT_EQ(link->Drain(100), "");

  // The remote server goes away: the link comes back by itself.
  link->Reset();
  auto again = remote.Accept(20000);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Line(), "Qor.Inicio:200:300:");
  EXPECT_EQ(again->Line(), "Qor.Resp:200=7:");

  // A reset line reloads: the link says goodbye and, once the script is loaded again,
  // registers its variables anew (not the empty lists of the reload in between).
  watcher = Connect();
  ASSERT_TRUE(watcher);
  watcher->Send("Qor.Reset:\r\n");
  EXPECT_TRUE(again->WaitClosed(20000));
  EXPECT_EQ(again->buffered(), "Qor.Fin:");
  auto reloaded = remote.Accept(20000);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->Line(), "Qor.Inicio:200:300:");
  EXPECT_EQ(reloaded->Line(), "Qor.Resp:200=7:");

  // Shutdown says goodbye on the link.
  kovo->signal(SIGTERM);
  EXPECT_TRUE(kovo->wait_for_clean_exit());
  EXPECT_TRUE(reloaded->WaitClosed());
  EXPECT_EQ(reloaded->buffered(), "Qor.Fin:");
}

TEST_F(KovpProcessTest, DeadPeersHoldingEveryPlaceGiveWayAndRefusalsAreCounted) {
  auto kovo = Start(quiet_links);
  // Peers that neither read nor send take all 256 places.
  constexpr size_t kCap = 256;
  std::vector<std::unique_ptr<LinePeer>> dead;
  dead.push_back(Connect());
  ASSERT_TRUE(dead.back());
  while (dead.size() < kCap) {
    dead.push_back(LinePeer::Connect(port));
    ASSERT_TRUE(dead.back());
  }
  const auto connected = [&] { return test::LoggedEvents(kovo->lines(), "KOVP client connected"); };
  ASSERT_TRUE(PumpUntil([&] { return connected() == kCap; }, 20000));

  // A connect-and-close loop at the cap costs a log line a second, not one each.
  constexpr size_t kLoop = 300;
  for (size_t i = 0; i < kLoop; ++i) ASSERT_TRUE(LinePeer::Connect(port));
  // A normal client gets in once a dead peer has left the keep-alive query unanswered.
  // It tries again every 200 ms, as a client's reconnect loop would.
  size_t tries = 0;
  std::unique_ptr<LinePeer> c;
  auto next_try = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (std::chrono::steady_clock::now() < next_try) return false;
        next_try += std::chrono::milliseconds(200);
        ++tries;
        c = LinePeer::Connect(port);
        return c && c->Send("Qor.Inicio:1:2:\r\n") && c->Line() == "Qor.Vivo:";
      },
      60000));
  EXPECT_EQ(c->Line(), "Qor.Resp:1=5:");
  c->Send("Qor.Resp:2=4:\r\n");
  EXPECT_EQ(c->Line(), "Qor.Resp:2=4:");

  const std::string refused = " refused: 256 clients connected (the limit)";
  const std::string displaced = " closed for a new connection from 127.0.0.1:";
  const size_t attempts = kLoop + tries;
  ASSERT_TRUE(PumpUntil(
      [&] {
        return test::LoggedEvents(kovo->lines(), refused) +
                   test::LoggedEvents(kovo->lines(), displaced) ==
               attempts;
      },
      20000))
      << test::LoggedEvents(kovo->lines(), refused) << " + "
      << test::LoggedEvents(kovo->lines(), displaced) << " of " << attempts;
  const auto& lines = kovo->lines();
  const size_t refusal_lines = size_t(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
    return l.find(refused) != std::string::npos;
  }));
  EXPECT_LT(refusal_lines, attempts / 4);
  // The displaced peer is named: the first dead one, the silent longest.
  const std::string first = "KOVP client " + PeerName(*dead.front()) + displaced;
  EXPECT_TRUE(kovo->wait_for_prefix(first));
  EXPECT_TRUE(dead.front()->WaitClosed());
  kovo->signal(SIGTERM);
  EXPECT_TRUE(kovo->wait_for_clean_exit());
}

TEST_F(KovpProcessTest, AtTheCapASlowReaderBehindABigQueueThatAnswersEveryQueryStays) {
  auto kovo = Start(quiet_links);
  // The reader follows variable 2 sixteen times over and reads 100 kB a second; a
  // setter gives it about 1.4 MB, so its keep-alive query (after 5 s of its silence at
  // the cap) waits behind most of that for far longer than 5 s.
  std::unique_ptr<LinePeer> slow;
  ASSERT_TRUE(PumpUntil([&] { return (slow = LinePeer::Connect(port, 16 * 1024)) != nullptr; },
                        20000));
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "2:";
  slow->Send("Qor.Inicio:" + sixteen + "\r\n");
  ASSERT_EQ(slow->Line(), "Qor.Vivo:");
  ASSERT_EQ(slow->Line(), "Qor.Resp:");
  constexpr int kChanges = 5000;
  {
    auto setter = Connect();
    ASSERT_TRUE(setter);
    std::string values;
    for (int v = 1; v <= kChanges; ++v) values += "Qor.Resp:2=" + std::to_string(v) + ":\r\n";
    setter->Send(values + "Qor.Fin:\r\n");
    ASSERT_TRUE(setter->WaitClosed());
  }
  // Live clients take every other place.
  test::QueryAnswerers others;
  ASSERT_TRUE(others.Add(port, 255));
  ASSERT_TRUE(PumpUntil(
      [&] { return test::LoggedEvents(kovo->lines(), "KOVP client connected") == 257; }, 20000));

  test::SlowReader reader(*slow, "Qor.Resp:2=" + std::to_string(kChanges) + ":");
  size_t knocks = 0;
  auto next_read = std::chrono::steady_clock::now();
  auto next_knock = next_read;
  ASSERT_TRUE(PumpUntil(
      [&] {
        others.Answer();
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_knock) {
          next_knock += std::chrono::milliseconds(200);
          ++knocks;
          if (auto knock = LinePeer::Connect(port)) knock->Send("Qor.Inicio:1:\r\n");
        }
        if (now < next_read) return false;
        next_read += std::chrono::milliseconds(100);
        reader.Read(10 * 1024);
        return reader.closed() || reader.copies() == 16;
      },
      60000));
  EXPECT_FALSE(reader.closed());
  EXPECT_GE(reader.queries(), 1u);
  EXPECT_EQ(others.closed(), 0u);
  const std::string name = "KOVP client " + PeerName(*slow) + " closed";
  for (const std::string& l : kovo->lines()) EXPECT_EQ(l.find(name), std::string::npos) << l;
  EXPECT_GT(test::LoggedEvents(kovo->lines(), " refused: 256 clients connected"), 0u) << knocks;
  // Still served.
  slow->Send("Qor.Resp:2=-1:\r\n");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(slow->Line(), "Qor.Resp:2=-1:") << i;
  kovo->signal(SIGTERM);
  EXPECT_TRUE(kovo->wait_for_clean_exit());
}

TEST_F(KovpProcessTest, AtTheCapOneAddressGivesWayByFairSharesAndACockpitIsNeverTouched) {
  auto kovo = Start(quiet_links);
  // A cockpit machine runs a dozen KOVP programs from 127.0.0.4; another address holds
  // every other place with clients that answer every query.
  std::vector<std::unique_ptr<LinePeer>> cockpit;
  std::unique_ptr<LinePeer> first;
  ASSERT_TRUE(PumpUntil(
      [&] { return (first = LinePeer::Connect(port, 0, "127.0.0.4")) != nullptr; }, 20000));
  cockpit.push_back(std::move(first));
  while (cockpit.size() < 12) cockpit.push_back(LinePeer::Connect(port, 0, "127.0.0.4"));
  for (auto& c : cockpit) {
    ASSERT_TRUE(c);
    c->Send("Qor.Inicio:1:\r\n");
    EXPECT_EQ(c->Line(), "Qor.Vivo:");
    EXPECT_EQ(c->Line(), "Qor.Resp:1=5:");
  }
  test::QueryAnswerers crowd;
  ASSERT_TRUE(crowd.Add(port, 244, "127.0.0.2"));
  ASSERT_TRUE(PumpUntil(
      [&] { return test::LoggedEvents(kovo->lines(), "KOVP client connected") == 256; }, 20000));

  // Newcomers from a third address get in at once, each in the place of one of the crowd.
  std::vector<std::unique_ptr<LinePeer>> newcomers;
  for (int i = 0; i < 5; ++i) {
    crowd.Answer();
    auto c = LinePeer::Connect(port, 0, "127.0.0.3");
    ASSERT_TRUE(c);
    c->Send("Qor.Inicio:1:\r\n");
    ASSERT_EQ(c->Line(), "Qor.Vivo:") << i;
    ASSERT_EQ(c->Line(), "Qor.Resp:1=5:");
    newcomers.push_back(std::move(c));
  }
  // One more of the crowd is refused: its address holds the most.
  auto more = LinePeer::Connect(port, 0, "127.0.0.2");
  ASSERT_TRUE(more);
  EXPECT_TRUE(more->WaitClosed());
  EXPECT_TRUE(PumpUntil([&] { crowd.Answer(); return crowd.closed() == 5; })) << crowd.closed();
  EXPECT_TRUE(PumpUntil([&] {
    return test::LoggedEvents(kovo->lines(), "connections, the most of any address") == 5;
  }, 5000));
  EXPECT_EQ(test::LoggedEvents(kovo->lines(), " refused: 256 clients connected"), 1u);

  // The cockpit lost nothing: every program of it sees a change.
  newcomers.front()->Send("Qor.Resp:1=6:\r\n");
  for (auto& c : cockpit) EXPECT_EQ(c->Line(), "Qor.Resp:1=6:");
  kovo->signal(SIGTERM);
  EXPECT_TRUE(kovo->wait_for_clean_exit());
}

TEST_F(KovpProcessTest, AConnectAndCloseFloodIsCountedInAFewLinesAndTheStateLineSaysWhereThingsStand) {
  auto kovo = Start(quiet_links);
  auto first = Connect();
  ASSERT_TRUE(first);
  first->Close();
  const auto started = std::chrono::steady_clock::now();
  // Batches of a hundred that connect, send a line and close once it is answered (so
  // that each was accepted: the listening queue would drop a blind flood's excess).
  constexpr size_t kFlood = 3000;
  for (size_t done = 0; done < kFlood; done += 100) {
    std::vector<std::unique_ptr<LinePeer>> batch;
    for (int i = 0; i < 100; ++i) {
      batch.push_back(LinePeer::Connect(port));
      ASSERT_TRUE(batch.back());
      batch.back()->Send("?\r\n");
    }
    for (auto& b : batch) ASSERT_EQ(b->Line(), "Qor.Vivo:");
  }
  // A normal client is served, and every connect is counted.
  std::string reply;
  auto c = Registered("1:", &reply);
  ASSERT_TRUE(c);
  EXPECT_EQ(reply, "Qor.Resp:1=5:");
  ASSERT_TRUE(PumpUntil(
      [&] {
        return test::LoggedEvents(kovo->lines(), "KOVP client connected") == kFlood + 2;
      },
      20000))
      << test::LoggedEvents(kovo->lines(), "KOVP client connected");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  size_t written = 0;
  for (const std::string& l : kovo->lines())
    if (l.find("KOVP client connected") != std::string::npos) ++written;
  EXPECT_LE(double(written), 1 + 4 + 2 * (seconds + 1)) << seconds;
  // The state line still tells how many are connected.
  EXPECT_TRUE(PumpUntil([&] {
    std::string state;
    for (const std::string& l : kovo->lines())
      if (l.rfind("KOVP clients: ", 0) == 0) state = l;
    return state == "KOVP clients: 1";
  }, 5000));
  c->Send("Qor.Resp:1=2:\r\n");
  EXPECT_EQ(c->Line(), "Qor.Resp:1=2:");
  kovo->signal(SIGTERM);
  EXPECT_TRUE(kovo->wait_for_clean_exit());
}

// Lines a peer can make the server write at will: the per-peer lines of each kind at
// most a few a second with every event counted, the state line at most one a second
// and ending with where things stand.
TEST_F(KovpProcessTest, PeerFloodsWriteAFewLinesASecondAndTheStateLineEndsWithTheCount) {
  // Past the longest line and the room for its CR.
  const std::string overlong(kovp::kMaxLineLength + 2, 'x');
  struct Case {
    const char* name;
    size_t peers;
    std::string sent;      // then the peer waits for an answer or the end, and closes
    const char* per_peer;  // the line each peer causes
  } cases[] = {
      // A line that is answered, so that each was accepted (the listening queue would
      // drop a blind flood's excess).
      {"connect and close", 2000, "?\r\n", "KOVP client connected"},
      {"a line over 64 KiB", 500, overlong, "closed: line longer than 65536 bytes"},
  };
  const auto count_lines = [](const std::vector<std::string>& lines, std::string_view part) {
    size_t n = 0;
    for (const std::string& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port = test::free_port(true);
    auto kovo = Start(quiet_links);
    ASSERT_TRUE(kovo->wait_for_line("KOVP clients: 0"));
    const auto started = std::chrono::steady_clock::now();
    for (size_t done = 0; done < c.peers; done += 100) {
      std::vector<std::unique_ptr<LinePeer>> batch;
      for (size_t i = done; i < std::min(c.peers, done + 100); ++i) {
        batch.push_back(LinePeer::Connect(port));
        ASSERT_TRUE(batch.back());
        batch.back()->Send(c.sent);
      }
      for (auto& b : batch) {
        b->Line();
        b->Close();
      }
    }
    ASSERT_TRUE(PumpUntil(
        [&] { return test::LoggedEvents(kovo->lines(), c.per_peer) == c.peers; }, 30000))
        << test::LoggedEvents(kovo->lines(), c.per_peer);
    // Where things stand, once the flood is over.
    EXPECT_TRUE(PumpUntil([&] {
      std::string state;
      for (const std::string& l : kovo->lines())
        if (l.rfind("KOVP clients: ", 0) == 0) state = l;
      return state == "KOVP clients: 0";
    }, 5000));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::vector<std::string> lines = kovo->lines();
    EXPECT_LE(double(count_lines(lines, c.per_peer)), 4 + 2 * (seconds + 1)) << seconds;
    EXPECT_LE(double(count_lines(lines, "KOVP clients: ")), 2 + seconds + 1) << seconds;
    kovo->signal(SIGTERM);
    EXPECT_TRUE(kovo->wait_for_clean_exit());
  }
}

}  // namespace
}  // namespace kovo
