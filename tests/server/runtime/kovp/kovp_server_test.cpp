// The KOVP server in process, with real clients on loopback sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kovp_protocol.h"
#include "kovp_server.h"
#include "kovp_test_support.h"
#include "vanishing_peer.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include <sys/resource.h>

namespace kovo {
namespace {

using test::LinePeer;
using test::PeerName;
using test::Pump;
using test::PumpUntil;

const auto* const kApp = ::testing::AddGlobalTestEnvironment(new test::QtApp);

// How a connection closed past an unsent total of 1 MiB is logged.
constexpr char kPastOneMiBInAll[] = " bytes waiting to be sent in all, more than 1048576";

class KovpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KovpServer::Hooks hooks;
    hooks.log = [this](const std::string& l) { log.push_back(l); };
    hooks.reset_requested = [this] { ++resets; };
    hooks.shutdown_requested = [this] { ++shutdowns; };
    // Every accept raises the count by one (a displacement lowers it first).
    hooks.client_count = [this](int32_t n) {
      if (n > count) ++accepted;
      count = n;
    };
    engine.set_log([this](const std::string& l) { log.push_back(l); });
    server = std::make_unique<KovpServer>(engine, hooks);
    Open(0);
    server->StartQueue();
  }
  void TearDown() override {
    server.reset();
    Pump(1);
  }

  // Sets variable 1 over and over while the one client does not read, until the server
  // closes it or the rounds run out; returns the last value set. Each round adds about
  // 1 MiB of value lines; the backlog cap is 4 MiB.
  int32_t FloodVariable1WhileOneClient() {
    int32_t v = 0;
    for (int round = 0; round < 64 && server->client_count() == 1; ++round) {
      for (int i = 0; i < 50000; ++i) var(1).asignar(++v);
      server->FlushAll();
      Pump(1);
    }
    return v;
  }

  void Open(int32_t timeout_ms) {
    KovpServerConfig config = test::LoopbackServerConfig();
    config.timeout_ms = timeout_ms;
    ASSERT_FALSE(server->Open(config).has_value());
  }

  // Open on loopback with a cap of connections (and a silence after which a dead peer
  // gives way), its queue running.
  KovpServerConfig OpenAtCap(int32_t max_connections,
                             int32_t displace_after_ms = KovpServerConfig{}.displace_after_ms) {
    KovpServerConfig config = test::LoopbackServerConfig();
    config.max_connections = max_connections;
    config.displace_after_ms = displace_after_ms;
    EXPECT_FALSE(server->Open(config).has_value());
    server->StartQueue();
    return config;
  }

  // Open on loopback with a cap on the unsent output over all connections, its queue
  // running.
  KovpServerConfig OpenWithUnsentTotal(size_t bytes) {
    KovpServerConfig config = test::LoopbackServerConfig();
    config.max_unsent_total = bytes;
    EXPECT_FALSE(server->Open(config).has_value());
    server->StartQueue();
    return config;
  }
  // A client with a small receive buffer, once accepted and registered for `payload`
  // (which nothing has a value of yet).
  std::unique_ptr<LinePeer> SmallBufferFollower(int rcvbuf, const std::string& payload) {
    const size_t before = accepted;
    auto c = LinePeer::Connect(server->port(), rcvbuf);
    EXPECT_TRUE(c);
    if (!c) return c;
    EXPECT_TRUE(PumpUntil([&] { return accepted == before + 1; }));
    EXPECT_EQ(Register(*c, payload), "Qor.Resp:");
    return c;
  }
  // `n` clients that follow variable 1 `copies` times over and never read, and their names.
  std::vector<std::unique_ptr<LinePeer>> NonReaders(int n, int copies,
                                                    std::vector<std::string>& names) {
    std::vector<std::unique_ptr<LinePeer>> peers;
    for (int i = 0; i < n; ++i) {
      auto c = SmallBufferFollower(4096, VariableTimes(1, copies));
      if (!c) break;
      names.push_back(PeerName(*c));
      peers.push_back(std::move(c));
    }
    return peers;
  }
  // Every line of connections closed past the unsent total names one of `first` first, and
  // never `kept`.
  void ExpectClosingLinesNameFirst(const std::vector<std::string>& first,
                                   const std::string& kept) {
    for (const std::string& l : log) {
      if (l.find(" bytes waiting to be sent in all") == std::string::npos) continue;
      EXPECT_EQ(l.find(kept), std::string::npos) << l;
      EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const std::string& n) {
        return l.find(n + " first") != std::string::npos;
      })) << l;
    }
  }
  // `n` registrations of variable `number`.
  static std::string VariableTimes(int number, int n) {
    std::string payload;
    for (int i = 0; i < n; ++i) payload += std::to_string(number) + ":";
    return payload;
  }

  // A connected client, once the server has accepted it.
  std::unique_ptr<LinePeer> Client(const char* from = nullptr) {
    const size_t before = accepted;
    auto c = LinePeer::Connect(server->port(), 0, from);
    EXPECT_TRUE(c);
    EXPECT_TRUE(PumpUntil([&] { return accepted == before + 1; }));
    return c;
  }
  // Registers and consumes the two answers; returns the registration reply.
  std::string Register(LinePeer& c, const std::string& payload) {
    c.Send("Qor.Inicio:" + payload + "\r\n");
    EXPECT_EQ(c.Line(), "Qor.Vivo:");
    return c.Line().value_or("<none>");
  }
  TVariable& var(int32_t n) { return engine.vari(n); }

  struct OpenLinks : LinkOutputs {
    bool kovp_link_open(int) override { return true; }
  } outputs;
  ScriptEngine engine{&outputs};
  std::unique_ptr<KovpServer> server;
  std::vector<std::string> log;
  int resets = 0, shutdowns = 0;
  int32_t count = 0;
  size_t accepted = 0;
};

TEST_F(KovpServerTest, RegistrationIsAcknowledgedThenAnsweredWithKnownValues) {
  var(1).asignar(5);
  var(3).asignar(-7);
  struct Case {
    std::string payload, reply;
  } cases[] = {
      {"1:2:3:", "Qor.Resp:1=5:3=-7:"},
      {"2:", "Qor.Resp:"},
      {" 1 :10000:-1:x:3", "Qor.Resp: 1 =5:3=-7:"},  // tokens echoed as sent
      {"", "Qor.Resp:"},
  };
  for (const auto& c : cases) {
    auto client = Client();
    EXPECT_EQ(Register(*client, c.payload), c.reply) << c.payload;
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), "KOVP client connected"), 4);
}

TEST_F(KovpServerTest, ValueLinesReachEverySubscriberTheSenderIncluded) {
  auto a = Client(), b = Client(), idle = Client();
  Register(*a, "5:7:9:");
  Register(*b, "5:");
  a->Send("Qor.Resp:7=:8=abc:9=-3:5=42:\r\n");
  EXPECT_EQ(a->Line(), "Qor.Resp:7=0:");
  EXPECT_EQ(a->Line(), "Qor.Resp:9=-3:");
  EXPECT_EQ(a->Line(), "Qor.Resp:5=42:");
  EXPECT_EQ(b->Line(), "Qor.Resp:5=42:");
  EXPECT_EQ(var(7).valor, 0);
  EXPECT_EQ(var(8).uvalor, TVariable::kNoValue);
  EXPECT_EQ(var(9).valor, -3);
  // A change from anywhere else on the main thread goes out too.
  var(5).asignar(6);
  EXPECT_EQ(b->Line(), "Qor.Resp:5=6:");
  EXPECT_EQ(idle->Drain(20), "");
}

TEST_F(KovpServerTest, DuplicateRegistrationsGiveCopiesUpToACapAndLeaveWithTheConnection) {
  auto a = Client();
  Register(*a, "5:5:");
  var(5).asignar(1);
  EXPECT_EQ(a->Line(), "Qor.Resp:5=1:");
  EXPECT_EQ(a->Line(), "Qor.Resp:5=1:");
  std::string many;
  for (int i = 0; i < 100; ++i) many += "6:";
  Register(*a, many);
  EXPECT_EQ(server->subscriptions(5), 2u);
  EXPECT_EQ(server->subscriptions(6), size_t(KovpServer::kMaxRegistrationsPerVariable));
  a->Close();
  ASSERT_TRUE(PumpUntil([&] { return server->client_count() == 0; }));
  EXPECT_EQ(server->subscriptions(5), 0u);
  EXPECT_EQ(server->subscriptions(6), 0u);
  // Nobody follows them: the engine notifies nothing.
  std::lock_guard lock(engine.context_lock());
  EXPECT_TRUE(var(5).clientes().empty());
  EXPECT_TRUE(var(6).clientes().empty());
}

TEST_F(KovpServerTest, ControlLinesAndUnknownLines) {
  struct Case {
    std::string line;
    bool answered;  // with "Qor.Vivo:"
    int resets, shutdowns;
  } cases[] = {
      {"Qor.Vivo:", false, 0, 0},
      {"", false, 0, 0},
      {"Qor.Vivo", true, 0, 0},  // no colon: an unknown line
      {"hello", true, 0, 0},
      {"qor.vivo:", true, 0, 0},  // case counts
      {"Qor.Rese", true, 0, 0},   // shorter than the keyword
      {"Qor.Reset:", false, 1, 0},
      {"Qor.Reset:anything", false, 1, 0},
      {"Qor.Down:", false, 0, 1},
  };
  auto c = Client();
  for (const auto& k : cases) {
    resets = shutdowns = 0;
    // As a reload would: a reset asked for before it is served by it.
    server->StopQueue();
    server->StartQueue();
    c->Send(k.line + "\r\n");
    c->Send("Qor.Inicio:\r\n");  // a marker: its two answers end what the line caused
    std::vector<std::string> got;
    for (;;) {
      auto l = c->Line();
      ASSERT_TRUE(l);
      if (*l == "Qor.Resp:") break;
      got.push_back(*l);
    }
    const std::vector<std::string> expected =
        k.answered ? std::vector<std::string>{"Qor.Vivo:", "Qor.Vivo:"}
                   : std::vector<std::string>{"Qor.Vivo:"};
    EXPECT_EQ(got, expected) << "'" << k.line << "'";
    EXPECT_EQ(resets, k.resets) << k.line;
    EXPECT_EQ(shutdowns, k.shutdowns) << k.line;
  }
}

TEST_F(KovpServerTest, FinIsAnsweredAndClosesTheConnectionIgnoringWhatFollows) {
  auto c = Client();
  c->Send("Qor.Fin:\r\nQor.Resp:5=1:\r\n");
  EXPECT_EQ(c->Line(), "Qor.Fin:");
  EXPECT_TRUE(c->WaitClosed());
  ASSERT_TRUE(PumpUntil([&] { return server->client_count() == 0; }));
  Pump(5);
  EXPECT_EQ(var(5).uvalor, TVariable::kNoValue);
  EXPECT_EQ(count, 0);
}

TEST_F(KovpServerTest, SplitWritesAndLineEnds) {
  auto c = Client();
  const std::string text = "Qor.Inicio:5:\r\nQor.Resp:5=3:\nQor.Resp:5=4:\r\n";
  for (char ch : text) {
    c->Send(std::string(1, ch));
    Pump(0);
  }
  EXPECT_EQ(c->Line(), "Qor.Vivo:");
  EXPECT_EQ(c->Line(), "Qor.Resp:");
  EXPECT_EQ(c->Line(), "Qor.Resp:5=3:");
  EXPECT_EQ(c->Line(), "Qor.Resp:5=4:");
  // A half line and a drop at any moment cost nobody else anything.
  auto half = Client();
  half->Send("Qor.Resp:5=9");
  Pump(5);
  half->Reset();
  ASSERT_TRUE(PumpUntil([&] { return server->client_count() == 1; }));
  EXPECT_EQ(var(5).valor, 4);
  c->Send("Qor.Resp:5=10:\r\n");
  EXPECT_EQ(c->Line(), "Qor.Resp:5=10:");
}

TEST_F(KovpServerTest, OverlongLineClosesOnlyItsConnection) {
  for (bool with_end : {false, true}) {
    auto good = Client(), bad = Client();
    Register(*good, "5:");
    std::string line(70000, 'x');
    if (with_end) line += "\n";
    bad->Send(line);
    EXPECT_TRUE(bad->WaitClosed()) << with_end;
    const std::string value = std::to_string(10 + with_end);
    good->Send("Qor.Resp:5=" + value + ":\r\n");
    EXPECT_EQ(good->Line(), "Qor.Resp:5=" + value + ":");
  }
}

TEST_F(KovpServerTest, GarbageLeavesTheServerServing) {
  auto c = Client();
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += char((i * 131 + 7) % 256);
  garbage += "\nQor.Resp:=:5:=5:abc=1:5=x:\nQor.Inicio:::::\n\r\r\n";
  c->Send(garbage);
  c->Drain(20);
  c->Close();
  auto d = Client();
  EXPECT_EQ(Register(*d, "5:"), "Qor.Resp:");
}

TEST_F(KovpServerTest, ClientThatStopsReadingIsClosedAtTheBacklogCap) {
  auto slow = LinePeer::Connect(server->port(), 4096);
  ASSERT_TRUE(PumpUntil([&] { return server->client_count() == 1; }));
  slow->Send("Qor.Inicio:1:\r\n");
  Pump(5);
  FloodVariable1WhileOneClient();
  EXPECT_EQ(server->client_count(), 0);
  EXPECT_EQ(server->subscriptions(1), 0u);
}

TEST_F(KovpServerTest, OutputTheSocketTookInPartArrivesWholeAndInOrder) {
  // A client that does not read while batches of value lines come, until its socket
  // takes no more and the rest of a batch waits in the server from where the socket
  // stopped; one more batch joins it. Then it reads everything.
  auto slow = SmallBufferFollower(4096, "1:");
  ASSERT_TRUE(slow);
  std::string expected;
  int32_t v = 0;
  const auto batch = [&](int changes) {
    for (int i = 0; i < changes; ++i) {
      var(1).asignar(++v);
      expected += "Qor.Resp:1=" + std::to_string(v) + ":\r\n";
    }
    server->FlushAll();
  };
  for (int round = 0; round < 40 && server->unsent() == 0; ++round) batch(20000);
  ASSERT_GT(server->unsent(), 0u);
  batch(100);
  std::string got;
  ASSERT_TRUE(PumpUntil([&] {
    got += slow->Drain(1);
    return got.size() >= expected.size();
  }, 60000)) << got.size() << " of " << expected.size();
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(server->client_count(), 1);
}

TEST_F(KovpServerTest, KeepAliveQueryOnceAfterSilenceUntilAnswered) {
  Open(100);
  server->StartQueue();
  auto c = Client();
  EXPECT_EQ(c->Line(), "Qor.Vivo:");
  EXPECT_EQ(c->Drain(400), "");  // state 1: no second query
  c->Send("Qor.Vivo:\r\n");
  EXPECT_EQ(c->Line(), "Qor.Vivo:");
}

TEST_F(KovpServerTest, NoKeepAliveWithoutTimeout) {
  auto c = Client();
  EXPECT_EQ(c->Drain(300), "");
}

TEST_F(KovpServerTest, NothingQueuedBeforeAReloadIsAppliedAfterIt) {
  auto c = Client();
  Register(*c, "5:");
  server->StopQueue();  // as at a reload: stopped first
  c->Send("Qor.Resp:5=1:\r\nQor.Inicio:6:\r\n");
  EXPECT_EQ(c->Line(), "Qor.Vivo:");
  server->DisconnectAll();
  server->StartQueue();
  EXPECT_TRUE(c->WaitClosed());
  Pump(5);
  EXPECT_EQ(var(5).uvalor, TVariable::kNoValue);
  EXPECT_EQ(server->subscriptions(5), 0u);
  EXPECT_EQ(server->subscriptions(6), 0u);
  // A connection made after the reload is served.
  auto d = Client();
  Register(*d, "5:");
  d->Send("Qor.Resp:5=2:\r\n");
  EXPECT_EQ(d->Line(), "Qor.Resp:5=2:");
}

TEST_F(KovpServerTest, LinesQueuedWhileStartingAreAppliedWhenTheQueueStarts) {
  server->StopQueue();
  auto c = Client();  // accepted with the current generation
  c->Send("Qor.Inicio:5:\r\nQor.Resp:5=8:\r\n");
  EXPECT_EQ(c->Line(), "Qor.Vivo:");
  Pump(5);
  EXPECT_EQ(var(5).uvalor, TVariable::kNoValue);
  server->StartQueue();
  EXPECT_EQ(c->Line(), "Qor.Resp:");
  EXPECT_EQ(c->Line(), "Qor.Resp:5=8:");
}

TEST_F(KovpServerTest, AConnectionLeftUnreadWhileTheQueueIsFullCostsNothingWhenItsPeerResets) {
  server->StopQueue();
  auto c = Client();
  // More than the queue takes while it is stopped: the rest stays with the socket.
  std::string lines;
  for (int i = 0; i < 40000; ++i) lines += "Qor.Resp:5=" + std::to_string(i) + ":\r\n";
  // Sends until the server has stopped reading and the socket takes no more.
  size_t off = 0;
  for (int idle = 0; idle < 100;) {
    const ssize_t n = ::send(c->fd(), lines.data() + off, lines.size() - off,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      off = (off + size_t(n)) % lines.size();
      idle = 0;
    } else {
      Pump(2);
      ++idle;
    }
  }
  c->Reset();
  Pump(50);
  const uint64_t events = server->stats().input_events;
  Pump(200);
  EXPECT_LE(server->stats().input_events, events + 2);
  // When the queue starts, the connection is read again and found gone.
  server->StartQueue();
  EXPECT_TRUE(PumpUntil([&] { return server->client_count() == 0; }));
}

TEST_F(KovpServerTest, ARegistrationNeverReachesAnotherConnection) {
  server->StopQueue();
  server->StartQueue();
  server->StopQueue();
  // The queue is stopped without a reload: the entry waits, its connection goes.
  auto a = Client();
  a->Send("Qor.Inicio:5:\r\n");
  EXPECT_EQ(a->Line(), "Qor.Vivo:");
  a->Close();
  ASSERT_TRUE(PumpUntil([&] { return server->client_count() == 0; }));
  auto b = Client();
  server->StartQueue();
  EXPECT_EQ(b->Drain(50), "");
  EXPECT_EQ(server->subscriptions(5), 0u);
}

TEST_F(KovpServerTest, AScriptErrorCostsOnlyItsOwnAssignment) {
  // Variable 20 stands for a remote variable whose number does not read: assigning it
  // raises a conversion error while a client link is open.
  c_var c;
  c.activo = true;
  c.nvar = 20;
  c.link = LINK_KOVP;
  c.varl = "x";
  Tnodo* node = engine.tree().add_variable(c, 0);
  var(20).script = node;
  var(20).datos = &node->v;
  var(20).activa = true;

  auto a = Client();
  Register(*a, "22:23:");
  a->Send("Qor.Resp:20=1:22=2:\r\nQor.Resp:23=3:\r\n");
  EXPECT_EQ(a->Line(), "Qor.Resp:22=2:");
  EXPECT_EQ(a->Line(), "Qor.Resp:23=3:");
  EXPECT_EQ(var(20).valor, 1);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("Script error: ", 0) == 0; }));
}

TEST_F(KovpServerTest, ReloadDisconnectsEveryoneAndKeepsListening) {
  auto a = Client(), b = Client();
  Register(*a, "5:");
  server->StopQueue();
  server->DisconnectAll();
  EXPECT_TRUE(a->WaitClosed());
  EXPECT_TRUE(b->WaitClosed());
  EXPECT_EQ(server->client_count(), 0);
  EXPECT_TRUE(server->active());
  server->StartQueue();
  auto c = Client();
  EXPECT_EQ(Register(*c, "5:"), "Qor.Resp:");
}

// ---- hostile peers ----

size_t CountContaining(const std::vector<std::string>& log, const std::string& part) {
  return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
    return l.find(part) != std::string::npos;
  }));
}

TEST_F(KovpServerTest, ConnectionsBeyondTheCapAreRefusedAndCountedThenRoomComesBack) {
  OpenAtCap(100);
  std::vector<std::unique_ptr<LinePeer>> kept, refused;
  for (int i = 0; i < 100; ++i) kept.push_back(Client());
  for (int i = 0; i < 50; ++i) refused.push_back(LinePeer::Connect(server->port()));
  for (auto& r : refused) {
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->WaitClosed());
  }
  // At most a line a second, with the count: the first names its peer, every refusal
  // is counted.
  const std::string refusal = " refused: 100 clients connected (the limit)";
  ASSERT_TRUE(PumpUntil([&] { return test::LoggedEvents(log, refusal) == 50; }));
  EXPECT_EQ(CountContaining(log, "KOVP connection from " + PeerName(*refused.front()) + refusal),
            1u);
  EXPECT_LT(CountContaining(log, refusal), 50u);
  EXPECT_EQ(server->client_count(), 100);
  // Leaving makes room for a fresh client, which is served.
  kept.front()->Close();
  ASSERT_TRUE(PumpUntil([&] { return server->client_count() == 99; }));
  auto fresh = Client();
  Register(*fresh, "5:");
  fresh->Send("Qor.Resp:5=1:\r\n");
  EXPECT_EQ(fresh->Line(), "Qor.Resp:5=1:");
}

TEST_F(KovpServerTest, AtTheCapANewClientTakesTheplaceOfADeadPeerNeverOfALiveOne) {
  // Dead peers neither read nor send; live ones answer keep-alive queries, or send and
  // read without answering. All are silent between rounds.
  const KovpServerConfig config = OpenAtCap(12, 300);
  std::vector<std::unique_ptr<LinePeer>> dead, answering, sending;
  for (int i = 0; i < 4; ++i) {
    dead.push_back(Client());
    answering.push_back(Client());
    sending.push_back(Client());
  }
  Register(*sending.front(), "50:");
  // Each live client shows it is alive, as it would between two connections.
  const auto live = [&] {
    for (auto& a : answering)
      while (const auto l = a->Line(0))
        if (*l == "Qor.Vivo:") a->Send("Qor.Vivo:\r\n");
    for (auto& s : sending) {
      s->Send("Qor.Resp:50=1:\r\n");
      s->Drain(0);
    }
  };
  // A new client, once one is let in: each takes a dead peer's place. Until then
  // the tries are refused.
  size_t refusals = 0;
  const auto newcomer = [&] {
    std::unique_ptr<LinePeer> c;
    const bool in = PumpUntil(
        [&] {
          live();
          c = LinePeer::Connect(server->port());
          if (c && c->Send("Qor.Inicio:5:\r\n") && c->Line() == "Qor.Vivo:") return true;
          ++refusals;
          return false;
        },
        30000);
    return in ? std::move(c) : nullptr;
  };
  for (size_t i = 0; i < dead.size(); ++i) {
    auto c = newcomer();
    ASSERT_TRUE(c) << i;
    EXPECT_EQ(c->Line(), "Qor.Resp:");
    answering.push_back(std::move(c));
  }
  for (auto& d : dead) EXPECT_TRUE(d->WaitClosed());
  // The silent longest went first, logged with its address; every one is counted.
  const std::string displaced = " closed for a new connection from 127.0.0.1:";
  ASSERT_TRUE(PumpUntil([&] { return test::LoggedEvents(log, displaced) == dead.size(); }));
  EXPECT_EQ(CountContaining(log, "KOVP client " + PeerName(*dead.front()) + displaced), 1u);
  EXPECT_EQ(CountContaining(log, "keep-alive unanswered"), CountContaining(log, displaced));

  // Now all are alive: a new client is refused however long they have been silent.
  PumpUntil([&] { live(); return false; }, 3 * config.displace_after_ms);
  live();
  auto late = LinePeer::Connect(server->port());
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->WaitClosed());
  EXPECT_TRUE(PumpUntil([&] {
    return test::LoggedEvents(log, " refused: 12 clients connected") == refusals + 1;
  }));
  EXPECT_EQ(server->client_count(), 12);
  // Every live client is still served.
  var(5).asignar(8);
  for (size_t i = dead.size(); i < answering.size(); ++i) {
    std::optional<std::string> l;
    while ((l = answering[i]->Line()) == "Qor.Vivo:") {
    }
    EXPECT_EQ(l, "Qor.Resp:5=8:") << i;
  }
  sending.front()->Drain(0);
  sending.front()->Send("Qor.Resp:50=2:\r\n");
  EXPECT_EQ(sending.front()->Line(), "Qor.Resp:50=2:");
}

// Answers every keep-alive query that has arrived, as a live client does.
void AnswerQueries(std::vector<std::unique_ptr<LinePeer>>& peers) {
  for (auto& p : peers)
    while (const auto l = p->Line(0))
      if (*l == "Qor.Vivo:") p->Send("Qor.Vivo:\r\n");
}

TEST_F(KovpServerTest, AtTheCapASlowReaderBehindABigBacklogIsNotTakenForDead) {
  // The reader answers every query it gets, but reads slowly: a query queued behind
  // 2 MB reaches it only after the displacement time has passed many times over.
  OpenAtCap(2, 300);
  std::vector<std::unique_ptr<LinePeer>> other;
  other.push_back(Client());
  const size_t before = accepted;
  auto slow = LinePeer::Connect(server->port(), 16 * 1024);
  ASSERT_TRUE(slow);
  ASSERT_TRUE(PumpUntil([&] { return accepted == before + 1; }));
  EXPECT_EQ(Register(*slow, "1:1:1:1:1:1:1:1:"), "Qor.Resp:");
  constexpr int32_t kChanges = 16000;
  for (int32_t v = 1; v <= kChanges; ++v) var(1).asignar(v);
  server->FlushAll();

  // Reads 32 KiB every 10 ms, answering each query; a newcomer knocks meanwhile.
  test::SlowReader reader(*slow, "Qor.Resp:1=" + std::to_string(kChanges) + ":");
  auto next_read = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil(
      [&] {
        AnswerQueries(other);
        if (auto knock = LinePeer::Connect(server->port())) knock->Send("Qor.Inicio:1:\r\n");
        if (std::chrono::steady_clock::now() < next_read) return false;
        next_read += std::chrono::milliseconds(10);
        reader.Read(32 * 1024);
        return reader.closed() || reader.copies() == 8;
      },
      60000));
  EXPECT_FALSE(reader.closed());
  EXPECT_GE(reader.queries(), 1u);
  EXPECT_EQ(CountContaining(log, " closed for a new connection"), 0u);
  EXPECT_GT(test::LoggedEvents(log, " refused: 2 clients connected"), 0u);
  // Still served.
  var(1).asignar(-1);
  std::string rest = slow->Drain(200);
  EXPECT_NE(rest.find("Qor.Resp:1=-1:"), std::string::npos);
}

// Knocks from 127.0.0.1 (the live clients answering their queries meanwhile) until a
// newcomer is let in; nullptr when none was within the limit.
std::unique_ptr<LinePeer> KnockUntilIn(uint16_t port, std::vector<std::unique_ptr<LinePeer>>& live,
                                       int limit_ms) {
  std::unique_ptr<LinePeer> c;
  const bool in = PumpUntil(
      [&] {
        AnswerQueries(live);
        c = LinePeer::Connect(port);
        return c && c->Send("Qor.Inicio:5:\r\n") && c->Line() == "Qor.Vivo:";
      },
      limit_ms);
  return in ? std::move(c) : nullptr;
}

TEST_F(KovpServerTest, AtTheCapAPeerWhoseMachineVanishedGivesWay) {
  // Its query is never acknowledged, so it stays in the send queue while TCP retries
  // for a quarter of an hour; no progress is no sign of life.
  test::VanishingPeer machine;
  if (!machine.ok())
    GTEST_SKIP() << "cannot make a network namespace with a veth pair here (needs root, "
                    "`ip netns` and veth): the vanished machine is not tried";
  KovpServerConfig config;
  config.local_ip = false;
  config.kovp_ip = machine.host_ip();
  config.port = 0;
  config.max_connections = 4;
  config.displace_after_ms = 300;
  ASSERT_FALSE(server->Open(config).has_value());
  server->StartQueue();
  const size_t before = accepted;
  auto gone = machine.Connect(server->port());
  ASSERT_TRUE(gone);
  ASSERT_TRUE(PumpUntil([&] { return accepted == before + 1; }));
  EXPECT_EQ(Register(*gone, "5:"), "Qor.Resp:");
  std::vector<std::unique_ptr<LinePeer>> live;
  for (int i = 0; i < 3; ++i) live.push_back(Client());
  ASSERT_TRUE(machine.Vanish());
  var(5).asignar(1);

  auto in = KnockUntilIn(server->port(), live, 20000);
  ASSERT_TRUE(in) << "the vanished peer still holds its place";
  EXPECT_EQ(in->Line(), "Qor.Resp:5=1:");
  const std::string displaced = "KOVP client " + machine.peer_ip() + ":";
  ASSERT_TRUE(PumpUntil([&] { return CountContaining(log, displaced) == 1; }));
  EXPECT_EQ(CountContaining(log, "keep-alive unanswered"), 1u);
  for (auto& l : live) EXPECT_FALSE(l->WaitClosed(0));
}

TEST_F(KovpServerTest, AtTheCapAClientFrozenWithItsReceiveWindowFullGivesWay) {
  // Its output waits, but it takes none of it: the window stays full, nothing more is
  // acknowledged. Well under the backlog cap, so only the keep-alive can free its place.
  OpenAtCap(4, 300);
  const size_t before = accepted;
  auto frozen = LinePeer::Connect(server->port(), 16 * 1024);
  ASSERT_TRUE(frozen);
  ASSERT_TRUE(PumpUntil([&] { return accepted == before + 1; }));
  EXPECT_EQ(Register(*frozen, "1:1:1:1:1:1:1:1:"), "Qor.Resp:");
  std::vector<std::unique_ptr<LinePeer>> live;
  for (int i = 0; i < 3; ++i) live.push_back(Client());
  for (int32_t v = 1; v <= 3000; ++v) var(1).asignar(v);
  server->FlushAll();

  auto in = KnockUntilIn(server->port(), live, 20000);
  ASSERT_TRUE(in) << "the frozen client still holds its place";
  EXPECT_TRUE(PumpUntil([&] {
    return CountContaining(log, "KOVP client " + PeerName(*frozen) +
                                    " closed for a new connection") == 1;
  }));
  EXPECT_EQ(CountContaining(log, "bytes waiting to be sent"), 0u);
  for (auto& l : live) EXPECT_FALSE(l->WaitClosed(0));
}

TEST_F(KovpServerTest, AtTheCapFourAddressesHoldingEveryPlaceLetAFifthIn) {
  // Four addresses of 64 at the cap of 256, every client answering its queries: none is
  // dead and none holds more than a quarter, yet a fifth address must get in.
  OpenAtCap(256, 300);
  test::QueryAnswerers four[4];
  const char* const from[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  const auto answer_all = [&] {
    for (auto& a : four) a.Answer();
  };
  // An address at a time, each accepted before the next (the listening queue is short).
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(four[i].Add(server->port(), 64, from[i]));
    ASSERT_TRUE(PumpUntil([&] { answer_all(); return accepted == 64 * (i + 1); }));
  }
  PumpUntil([&] { answer_all(); return false; }, 600);

  std::vector<std::unique_ptr<LinePeer>> fifth;
  for (int i = 0; i < 2; ++i) {
    answer_all();
    auto c = LinePeer::Connect(server->port(), 0, "127.0.0.6");
    ASSERT_TRUE(c);
    c->Send("Qor.Inicio:5:\r\n");
    ASSERT_EQ(c->Line(), "Qor.Vivo:") << i;
    EXPECT_EQ(c->Line(), "Qor.Resp:");
    fifth.push_back(std::move(c));
  }
  // Each took the place of one of the addresses that held the most: two of the four
  // lost one each.
  size_t closed = 0;
  EXPECT_TRUE(PumpUntil([&] {
    answer_all();
    closed = 0;
    for (auto& a : four) closed += a.closed();
    return closed == 2;
  })) << closed;
  for (auto& a : four) EXPECT_LE(a.closed(), 1u);
  EXPECT_TRUE(PumpUntil(
      [&] { return test::LoggedEvents(log, "connections, the most of any address") == 2; }));
  EXPECT_EQ(server->client_count(), 256);
}

TEST_F(KovpServerTest, AtTheCapAnAddressOverItsShareGivesWayToAnotherAddress) {
  // A cap of 16. Every client answers every query, so none is dead.
  const KovpServerConfig config = OpenAtCap(16, 300);
  std::vector<std::unique_ptr<LinePeer>> cockpit, crowd, newcomers;
  for (int i = 0; i < 4; ++i) cockpit.push_back(Client("127.0.0.4"));
  for (int i = 0; i < 12; ++i) crowd.push_back(Client("127.0.0.2"));
  for (auto& c : cockpit) Register(*c, "5:");
  const auto answer_all = [&] {
    AnswerQueries(cockpit);
    AnswerQueries(crowd);
    AnswerQueries(newcomers);
  };
  PumpUntil([&] { answer_all(); return false; }, 3 * config.displace_after_ms);

  struct Case {
    const char* from;
    bool let_in;
  } cases[] = {
      // The crowd's address holds the most: one more of its own is refused.
      {"127.0.0.2", false},
      // Newcomers from another address get in while theirs holds fewer than the crowd's,
      {"127.0.0.3", true}, {"127.0.0.3", true}, {"127.0.0.3", true},
      {"127.0.0.3", true}, {"127.0.0.3", true}, {"127.0.0.3", true},
      // and no longer once both hold 6.
      {"127.0.0.3", false},
  };
  size_t refusals = 0;
  for (const Case& c : cases) {
    answer_all();
    auto peer = LinePeer::Connect(server->port(), 0, c.from);
    ASSERT_TRUE(peer);
    if (c.let_in) {
      EXPECT_TRUE(peer->Send("Qor.Inicio:5:\r\n"));
      EXPECT_EQ(peer->Line(), "Qor.Vivo:") << newcomers.size();
      EXPECT_EQ(peer->Line(), "Qor.Resp:");
      newcomers.push_back(std::move(peer));
    } else {
      ++refusals;
      EXPECT_TRUE(peer->WaitClosed());
    }
  }
  // Six of the crowd went, each logged with its address's count; the cockpit lost none.
  const auto closed = [](std::vector<std::unique_ptr<LinePeer>>& peers) {
    size_t n = 0;
    for (auto& p : peers) n += p->WaitClosed(0) ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(PumpUntil([&] { return closed(crowd) == 6; })) << closed(crowd);
  EXPECT_EQ(closed(cockpit), 0u);
  EXPECT_TRUE(PumpUntil(
      [&] { return test::LoggedEvents(log, "connections, the most of any address") == 6; }));
  EXPECT_TRUE(PumpUntil([&] {
    return test::LoggedEvents(log, " refused: 16 clients connected") == refusals;
  }));
  EXPECT_EQ(server->client_count(), 16);
  var(5).asignar(9);
  for (auto& c : cockpit) {
    std::optional<std::string> l;
    while ((l = c->Line()) == "Qor.Vivo:") c->Send("Qor.Vivo:\r\n");
    EXPECT_EQ(l, "Qor.Resp:5=9:");
  }
  for (auto& c : newcomers) {
    std::optional<std::string> l;
    while ((l = c->Line()) == "Qor.Vivo:") c->Send("Qor.Vivo:\r\n");
    EXPECT_EQ(l, "Qor.Resp:5=9:");
  }

  // Two addresses one apart: neither takes the other's place,
  // or the two would swap places for ever.
  cockpit.pop_back();
  ASSERT_TRUE(PumpUntil([&] { return server->client_count() == 15; }));
  auto seventh = LinePeer::Connect(server->port(), 0, "127.0.0.2");
  ASSERT_TRUE(seventh);
  EXPECT_TRUE(seventh->Send("Qor.Inicio:5:\r\n"));
  EXPECT_EQ(seventh->Line(), "Qor.Vivo:");
  ASSERT_TRUE(PumpUntil([&] { return server->client_count() == 16; }));
  answer_all();
  auto late = LinePeer::Connect(server->port(), 0, "127.0.0.3");
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->WaitClosed());
  EXPECT_EQ(closed(newcomers), 0u);
  EXPECT_FALSE(seventh->WaitClosed(0));
}

TEST_F(KovpServerTest, OverItsShareAnAddressGivesUpAQuietConnectionBeforeOneStillBeingSentTo) {
  // A cap of 8, all from 127.0.0.2. Its oldest connection has output on
  // its way (it does not read just now); the others are quiet.
  OpenAtCap(8);
  const size_t before = accepted;
  auto busy = LinePeer::Connect(server->port(), 4096, "127.0.0.2");
  ASSERT_TRUE(busy);
  ASSERT_TRUE(PumpUntil([&] { return accepted == before + 1; }));
  EXPECT_EQ(Register(*busy, "1:1:1:1:1:1:1:1:"), "Qor.Resp:");
  std::vector<std::unique_ptr<LinePeer>> quiet;
  for (int i = 0; i < 7; ++i) quiet.push_back(Client("127.0.0.2"));
  for (int32_t v = 1; v <= 20000; ++v) var(1).asignar(v);
  server->FlushAll();

  auto newcomer = LinePeer::Connect(server->port(), 0, "127.0.0.3");
  ASSERT_TRUE(newcomer);
  newcomer->Send("Qor.Inicio:1:\r\n");
  EXPECT_EQ(newcomer->Line(), "Qor.Vivo:");
  size_t closed = 0;
  EXPECT_TRUE(PumpUntil([&] {
    closed = 0;
    for (auto& q : quiet) closed += q->WaitClosed(0) ? 1 : 0;
    return closed == 1;
  }));
  // The busy one is still there and gets everything.
  std::string all = busy->Drain(0);
  ASSERT_TRUE(PumpUntil([&] {
    all += busy->Drain(0);
    return all.find("Qor.Resp:1=20000:") != std::string::npos;
  }, 20000));
}

TEST_F(KovpServerTest, RegistrationsAreBoundedPerConnectionAndLeaveWithIt) {
  std::string all;
  for (int n = 0; n < ScriptEngine::kVariables; ++n) all += std::to_string(n) + ":";
  auto a = Client();
  for (int i = 0; i < 3; ++i) Register(*a, all);
  size_t total = 0;
  for (int n = 0; n < ScriptEngine::kVariables; ++n) total += server->subscriptions(n);
  EXPECT_EQ(total, size_t(KovpServer::kMaxRegistrationsPerConnection));
  a->Close();
  ASSERT_TRUE(PumpUntil([&] { return server->client_count() == 0; }));
  for (int n = 0; n < ScriptEngine::kVariables; ++n) ASSERT_EQ(server->subscriptions(n), 0u) << n;
  // The registrations go a slice at a time; then the connection's object goes.
  ASSERT_TRUE(PumpUntil([&] { return server->connection_objects() == 0; }));
  std::lock_guard lock(engine.context_lock());
  for (int n = 0; n < ScriptEngine::kVariables; ++n) ASSERT_TRUE(var(n).clientes().empty()) << n;
}

TEST_F(KovpServerTest, ConnectionsLeavingInAnyOrderKeepEveryOtherSubscription) {
  // Overlapping registrations (some twice) of 200 connections; half of them leave in a
  // scattered order. Each one left gets exactly its own copies of each value line.
  constexpr int kClients = 200, kVars = 8;
  std::vector<std::unique_ptr<LinePeer>> clients;
  std::vector<std::vector<int>> copies(kClients, std::vector<int>(kVars, 0));
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(Client());
    std::string payload;
    for (int v = 0; v < kVars; ++v) {
      const int k = (i * 7 + v * 3) % 4;  // 0 to 3 registrations
      copies[i][v] = std::min(k, 2);
      for (int j = 0; j < copies[i][v]; ++j) payload += std::to_string(v) + ":";
    }
    Register(*clients.back(), payload);
  }
  for (int i = 0; i < kClients; ++i)
    if ((i * 37) % 5 < 2 || i % 11 == 0) clients[size_t(i)]->Close();
  ASSERT_TRUE(PumpUntil([&] {
    int open = 0;
    for (auto& c : clients) open += c->fd() >= 0;
    return server->client_count() == open;
  }));
  for (int v = 0; v < kVars; ++v) var(v).asignar(100 + v);
  server->FlushAll();
  for (int i = 0; i < kClients; ++i) {
    if (clients[size_t(i)]->fd() < 0) continue;
    std::string expected;
    for (int v = 0; v < kVars; ++v)
      for (int j = 0; j < copies[i][v]; ++j)
        expected += "Qor.Resp:" + std::to_string(v) + "=" + std::to_string(100 + v) + ":\r\n";
    std::string got;
    PumpUntil([&] { return (got += clients[size_t(i)]->Drain(0)).size() >= expected.size(); });
    EXPECT_EQ(got, expected) << "client " << i;
  }
}

TEST_F(KovpServerTest, ALargeRegistrationWorkedOffInSlicesKeepsItsOrderAndMissesNoChange) {
  for (int v : {5, 5000, 9999}) var(v).asignar(1);
  std::string all = "Qor.Inicio:";
  for (int n = 0; n < ScriptEngine::kVariables; ++n) all += std::to_string(n) + ":";
  auto a = Client(), b = Client(), c = Client();
  // b's changes race the registration of every variable by a (and c's, right after).
  a->Send(all + "\r\n");
  c->Send(all + "\r\n");
  for (int round = 2; round <= 20; ++round) {
    b->Send("Qor.Resp:5=" + std::to_string(round) + ":5000=" + std::to_string(round) +
            ":9999=" + std::to_string(round) + ":\r\n");
    Pump(0);
  }
  for (LinePeer* peer : {a.get(), c.get()}) {
    EXPECT_EQ(peer->Line(), "Qor.Vivo:");
    const auto reply = peer->Line();
    ASSERT_TRUE(reply && reply->starts_with("Qor.Resp:5=")) << reply.value_or("<none>");
    // What the client knows: the reply, then each value line in order.
    std::map<int, int> known;
    const auto take = [&](std::string_view text) {
      size_t pos = 0;
      std::string_view token;
      while (kovp::NextToken(text, pos, token)) {
        const size_t eq = token.find('=');
        if (eq != std::string_view::npos)
          known[std::stoi(std::string(token.substr(0, eq)))] = std::stoi(std::string(token.substr(eq + 1)));
      }
    };
    take(std::string_view(*reply).substr(9));
    PumpUntil([&] {
      while (auto l = peer->Line(0)) {
        EXPECT_TRUE(l->starts_with("Qor.Resp:")) << *l;
        take(std::string_view(*l).substr(9));
      }
      return known[5] == 20 && known[5000] == 20 && known[9999] == 20;
    });
    EXPECT_EQ(known[5], 20);
    EXPECT_EQ(known[5000], 20);
    EXPECT_EQ(known[9999], 20);
  }
  // Both leave (a slice at a time); the server keeps serving.
  a->Close();
  c->Close();
  ASSERT_TRUE(PumpUntil([&] { return server->connection_objects() == 1; }));
  EXPECT_EQ(server->subscriptions(5000), 0u);
  b->Send("Qor.Inicio:5000:\r\n");
  EXPECT_EQ(b->Line(), "Qor.Vivo:");
  EXPECT_EQ(b->Line(), "Qor.Resp:5000=20:");
}

TEST_F(KovpServerTest, IdleConnectionsCostNothingWhileTheLoopTurns) {
  Open(60000);
  server->StartQueue();
  std::vector<std::unique_ptr<LinePeer>> idle;
  for (int i = 0; i < 250; ++i) idle.push_back(Client());
  // A tick that wakes the loop every millisecond, as the 10 ms tick does.
  QTimer tick;
  int ticks = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(1);
  const KovpServer::Stats before = server->stats();
  Pump(300);
  EXPECT_GT(ticks, 10);
  EXPECT_EQ(server->stats().flushed, before.flushed);
  EXPECT_EQ(server->stats().keepalive_checks, before.keepalive_checks);
  // One talking client costs one hand-over.
  idle.front()->Send("hello\r\n");
  EXPECT_EQ(idle.front()->Line(), "Qor.Vivo:");
  EXPECT_EQ(server->stats().flushed, before.flushed + 1);
}

TEST_F(KovpServerTest, ResetFloodMakesOneReloadAndEveryRequestIsLoggedWithItsPeer) {
  auto flooder = Client(), other = Client(), watcher = Client();
  Register(*watcher, "5:");
  std::string flood;
  for (int i = 0; i < 500; ++i) flood += "Qor.Reset:\r\n";
  flooder->Send(flood);
  other->Send("Qor.Reset:\r\n");
  ASSERT_TRUE(PumpUntil([&] { return CountContaining(log, "merged") >= 1; }));
  Pump(20);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(CountContaining(log, "KOVP reset requested by " + PeerName(*flooder)), 1u);
  // Everyone else is still served while the reset waits.
  other->Send("Qor.Resp:5=3:\r\n");
  EXPECT_EQ(watcher->Line(), "Qor.Resp:5=3:");
  // The reload begins (and drops everyone); a request after that makes one more.
  server->StopQueue();
  EXPECT_EQ(CountContaining(log, "reset requests merged into this reload"), 1u);
  server->DisconnectAll();
  server->StartQueue();
  auto again = Client();
  again->Send("Qor.Reset:\r\nQor.Reset:\r\nQor.Down:\r\nQor.Down:\r\n");
  ASSERT_TRUE(PumpUntil([&] { return shutdowns == 1; }));
  Pump(20);
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(CountContaining(log, "KOVP shutdown requested by " + PeerName(*again)), 1u);
  auto fresh = Client();
  EXPECT_EQ(Register(*fresh, "5:"), "Qor.Resp:5=3:");
}

TEST_F(KovpServerTest, UnsentOutputIsBoundedInTotalByClosingThoseHoldingTheMost) {
  // A total of 1 MiB; eight clients that follow variable 1 sixteen times over and never
  // read would hold about 3 MB each (under the 4 MiB of one connection) without it.
  const KovpServerConfig config = OpenWithUnsentTotal(1024 * 1024);
  auto reader = Client();
  EXPECT_EQ(Register(*reader, "1:"), "Qor.Resp:");
  std::vector<std::string> stalled_names;
  const auto stalled = NonReaders(8, 16, stalled_names);
  ASSERT_EQ(stalled.size(), 8u);
  int32_t v = 0;
  std::string read;
  for (int round = 0; round < 60; ++round) {
    for (int i = 0; i < 200; ++i) var(1).asignar(++v);
    server->FlushAll();
    EXPECT_LE(server->unsent(), config.max_unsent_total) << round;
    read += reader->Drain(1);
    if (read.size() > 4096) read.erase(0, read.size() - 4096);
  }
  size_t closed = 0;
  for (auto& s : stalled) closed += s->WaitClosed(0) ? 1 : 0;
  EXPECT_GT(closed, 0u);
  EXPECT_GE(CountContaining(log, kPastOneMiBInAll), 1u);
  EXPECT_EQ(CountContaining(log, "more than 4194304 bytes waiting"), 0u);
  // The client that reads is still served, up to the last value.
  ASSERT_TRUE(PumpUntil([&] {
    read += reader->Drain(0);
    return read.find("Qor.Resp:1=" + std::to_string(v) + ":") != std::string::npos;
  }));
}

TEST_F(KovpServerTest, PastTheUnsentTotalThoseThatReadNothingGoBeforeOneThatReads) {
  // A total of 1 MiB. A logger follows variable 1 sixteen times over and reads a quarter
  // of what it is sent, so it holds a little more than each of eight clients that
  // follow it eight times over and never read.
  const KovpServerConfig config = OpenWithUnsentTotal(1024 * 1024);
  auto logger = SmallBufferFollower(16 * 1024, VariableTimes(1, 16));
  ASSERT_TRUE(logger);
  std::vector<std::string> stalled_names;
  const auto stalled = NonReaders(8, 8, stalled_names);
  ASSERT_EQ(stalled.size(), 8u);
  const std::string logger_name = PeerName(*logger);
  const auto stalled_closed = [&] {
    size_t closed = 0;
    for (auto& s : stalled) closed += s->HungUp() ? 1 : 0;
    return closed;
  };
  test::SlowReader reading(*logger, "");
  const auto read = [&](size_t bytes) {
    for (size_t got = 0; got < bytes && !reading.closed();) {
      const size_t had = reading.read_total();
      reading.Read(bytes - got);
      if (reading.read_total() == had) break;
      got += reading.read_total() - had;
    }
  };
  int32_t v = 0;
  const auto round = [&](int changes) {
    for (int i = 0; i < changes; ++i) var(1).asignar(++v);
    server->FlushAll();
    EXPECT_LE(server->unsent(), config.max_unsent_total);
    Pump(1);
    read(size_t(16 * changes) * ("Qor.Resp:1=" + std::to_string(v) + ":\r\n").size() / 4);
  };
  // Until the non-readers' sockets are full and output waits in the server; then a pause
  // longer than the server's "lately", while the logger reads on.
  // (The system may still take some of it, as its buffers grow.)
  size_t waiting = 0;
  for (int r = 0; r < 1000 && (waiting = server->unsent()) < 64 * 1024; ++r) round(100);
  ASSERT_GE(waiting, 64u * 1024);
  ASSERT_EQ(stalled_closed(), 0u);
  const auto pause_end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(KovpServer::kStalledMs + 500);
  while (std::chrono::steady_clock::now() < pause_end) {
    Pump(5);
    read(16 * 1024);
  }
  // Until the server has closed all but the logger.
  for (int r = 0; r < 400 && server->client_count() > 1 && !reading.closed(); ++r) round(1000);
  EXPECT_EQ(server->client_count(), 1);
  EXPECT_TRUE(PumpUntil([&] { return stalled_closed() == stalled.size(); }));
  reading.Read(1);
  EXPECT_FALSE(reading.closed());
  // The closing lines name those that were closed, never the logger.
  ASSERT_GE(CountContaining(log, kPastOneMiBInAll), 1u);
  ExpectClosingLinesNameFirst(stalled_names, logger_name);
}

TEST_F(KovpServerTest, AReaderThatHadNothingToTakeForAWhileIsNotStalledWhenABurstComes) {
  // Five clients that follow variable 1 eight times over and never read hold half of a
  // 1 MiB total. A logger that follows variable 2 sixteen times over has had nothing to
  // take for longer than the server's "lately" when a burst of variable 2 brings it more
  // than any other holds, and the total past the bound.
  const KovpServerConfig config = OpenWithUnsentTotal(1024 * 1024);
  std::vector<std::string> stalled_names;
  const auto stalled = NonReaders(5, 8, stalled_names);
  ASSERT_EQ(stalled.size(), 5u);
  auto logger = SmallBufferFollower(16 * 1024, VariableTimes(2, 16));
  ASSERT_TRUE(logger);
  const std::string logger_name = PeerName(*logger);
  int32_t v = 0;
  for (int r = 0; r < 1000 && server->unsent() < 512 * 1024; ++r) {
    for (int i = 0; i < 100; ++i) var(1).asignar(++v);
    server->FlushAll();
    Pump(1);
  }
  Pump(KovpServer::kStalledMs + 500);
  const auto shed = [&] {
    return CountContaining(log, kPastOneMiBInAll);
  };
  // The system may take a burst's first few hundred kB; a second burst finds it full.
  int32_t w = 100000;
  for (int r = 0; r < 20 && shed() == 0; ++r) {
    for (int i = 0; i < 200; ++i) var(1).asignar(++v);
    for (int i = 0; i < 2000; ++i) var(2).asignar(++w);
    server->FlushAll();
  }
  ASSERT_GE(shed(), 1u);
  EXPECT_TRUE(PumpUntil([&] {
    return std::any_of(stalled.begin(), stalled.end(), [](auto& s) { return s->HungUp(); });
  }));
  // The logger is still served, up to the last value.
  std::string read;
  ASSERT_TRUE(PumpUntil([&] {
    read += logger->Drain(0);
    if (read.size() > 4096) read.erase(0, read.size() - 4096);
    return read.find("Qor.Resp:2=" + std::to_string(w) + ":") != std::string::npos;
  }));
  ExpectClosingLinesNameFirst(stalled_names, logger_name);
}

TEST_F(KovpServerTest, MemoryIsGivenBackOnceALargeBacklogOrManyRegistrationsAreGone) {
  const KovpServerConfig config = OpenWithUnsentTotal(1024 * 1024);
  const auto trims = [&] { return server->stats().memory_trims; };
  auto setter = Client();

  // Clients that never read hold a backlog of over a quarter of the total, then go.
  std::vector<std::string> stalled_names;
  const auto stalled = NonReaders(3, 8, stalled_names);
  ASSERT_EQ(stalled.size(), 3u);
  int32_t v = 0;
  for (int round = 0; round < 200 && server->unsent() <= config.max_unsent_total / 4; ++round) {
    for (int i = 0; i < 200; ++i) var(1).asignar(++v);
    server->FlushAll();
    Pump(1);
  }
  ASSERT_GT(server->unsent(), config.max_unsent_total / 4);
  EXPECT_EQ(trims(), 0u);
  for (auto& s : stalled) s->Reset();
  EXPECT_TRUE(PumpUntil([&] { return trims() == 1; }, 30000));
  // Not again while the server merely works.
  for (int i = 0; i < 20; ++i) {
    setter->Send("Qor.Resp:2=" + std::to_string(i) + ":\r\n");
    Pump(100);
  }
  EXPECT_EQ(trims(), 1u);

  // Clients that registered every variable go.
  std::string every;
  for (int n = 0; n < ScriptEngine::kVariables; ++n) every += std::to_string(n) + ":";
  std::vector<std::unique_ptr<LinePeer>> followers;
  for (int i = 0; i < 27; ++i) {
    followers.push_back(Client());
    Register(*followers.back(), every);
  }
  EXPECT_EQ(trims(), 1u);
  followers.clear();
  EXPECT_TRUE(PumpUntil([&] { return trims() == 2; }, 30000));
}

TEST_F(KovpServerTest, ConnectionsClosedByTheCapsAreLoggedOnceWithTheirPeer) {
  auto longline = Client();
  const std::string who = PeerName(*longline);
  longline->Send(std::string(70000, 'x') + "\n" + std::string(70000, 'y') + "\n");
  EXPECT_TRUE(longline->WaitClosed());
  EXPECT_EQ(CountContaining(log, "KOVP client " + who + " closed: line longer than 65536"), 1u);

  auto slow = LinePeer::Connect(server->port(), 4096);
  ASSERT_TRUE(PumpUntil([&] { return server->client_count() == 1; }));
  const std::string slow_name = PeerName(*slow);
  slow->Send("Qor.Inicio:1:\r\n");
  Pump(5);
  const int32_t v = FloodVariable1WhileOneClient();
  EXPECT_EQ(CountContaining(log, "KOVP client " + slow_name + " closed: more than 4194304"), 1u);
  auto fresh = Client();
  EXPECT_EQ(Register(*fresh, "1:"), "Qor.Resp:1=" + std::to_string(v) + ":");
}

TEST_F(KovpServerTest, OutOfDescriptorsTheServerBacksOffLogsOnceAndRecovers) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  auto waiting = LinePeer::Connect(server->port());  // made before the shortage
  ASSERT_TRUE(PumpUntil([&] { return server->client_count() == 1; }));
  // The client sockets of the test come first; then every descriptor is used up.
  std::vector<int> peers;
  for (int i = 0; i < 3; ++i) peers.push_back(::socket(AF_INET, SOCK_STREAM, 0));
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
  rlimit low = old;
  low.rlim_cur = rlim_t(highest + 8);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(server->port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int fd : peers) ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  Pump(500);
  const auto pauses = server->stats().accept_pauses;
  EXPECT_GE(pauses, 1u);
  EXPECT_LT(pauses, 20u);  // backing off, not spinning
  EXPECT_EQ(CountContaining(log, "KOVP: cannot accept connections"), 1u);
  EXPECT_EQ(server->client_count(), 1);
  // The connected client is still served.
  waiting->Send("Qor.Inicio:5:\r\n");
  EXPECT_EQ(waiting->Line(), "Qor.Vivo:");
  // Descriptors free up: the waiting connections are taken.
  for (int fd : fillers) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_TRUE(PumpUntil([&] { return server->client_count() == 4; }));
  EXPECT_EQ(CountContaining(log, "KOVP: accepting connections again"), 1u);
  for (int fd : peers) ::close(fd);
  auto fresh = Client();
  EXPECT_EQ(Register(*fresh, "5:"), "Qor.Resp:");
}

// ---- bindings ----

TEST(KovpServerBinding, BindingsAndTheirFailures) {
  ScriptEngine engine;
  KovpServer holder(engine, {});
  const KovpServerConfig taken = test::LoopbackServerConfig();
  ASSERT_FALSE(holder.Open(taken));
  const uint16_t used = holder.port();

  struct Case {
    const char* name;
    bool local_ip;
    std::string ip;
    bool use_taken_port;
    std::optional<BindErrorKind> failure;
    size_t bindings;
  } cases[] = {
      {"all addresses", true, "", false, {}, 1},
      {"loopback only", false, "127.0.0.1", false, {}, 1},
      {"any address", false, "0.0.0.0", false, {}, 1},
      {"empty address", false, "", false, {}, 1},
      {"port in use", false, "127.0.0.1", true, BindErrorKind::InUse, 0},
      {"port in use, all addresses", true, "", true, BindErrorKind::InUse, 0},
      {"foreign address", false, "192.0.2.1", false, BindErrorKind::NotThisMachine, 0},
      {"not an address", false, "cockpit", false, BindErrorKind::NotThisMachine, 0},
  };
  for (const auto& c : cases) {
    KovpServer server(engine, {});
    KovpServerConfig config;
    config.local_ip = c.local_ip;
    config.kovp_ip = c.ip;
    config.port = c.use_taken_port ? used : 0;
    const auto failure = server.Open(config);
    EXPECT_EQ(failure ? std::optional(failure->kind) : std::nullopt, c.failure) << c.name;
    EXPECT_EQ(server.failed(), c.failure.has_value()) << c.name;
    EXPECT_EQ(server.active(), !c.failure) << c.name;
    EXPECT_EQ(server.binding_count(), c.bindings) << c.name;
  }
}

TEST(KovpServerBinding, AnAddressOfThisMachineGetsTheExtraLoopbackBinding) {
  // Any non-loopback IPv4 address of this machine.
  std::string own;
  for (const QHostAddress& a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) own = a.toString().toStdString();
  if (own.empty()) GTEST_SKIP() << "no non-loopback IPv4 address";
  ScriptEngine engine;
  KovpServer server(engine, {});
  KovpServerConfig config;
  config.local_ip = false;
  config.kovp_ip = own;
  config.port = 0;
  ASSERT_FALSE(server.Open(config));
  EXPECT_EQ(server.binding_count(), 2u);
  auto c = LinePeer::Connect(server.port());
  EXPECT_TRUE(c);
}

}  // namespace
}  // namespace kovo
