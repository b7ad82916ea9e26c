// The client links against a remote KOVP server played by the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kovp_client_link.h"
#include "kovp_server.h"
#include "kovp_test_support.h"

namespace kovo {
namespace {

using test::LinePeer;
using test::PeerListener;
using test::Pump;
using test::PumpUntil;

// Local changes of KOVP variables go out through the links, as in the runtime.
struct LinkOutputsToClients : LinkOutputs {
  KovpClientLinks* links = nullptr;
  bool kovp_link_open(int link) override { return links && links->link(link).open(); }
  void kovp_send(const TVariable&, int link, int32_t remote, int32_t value) override {
    links->link(link).Send(remote, value);
  }
};

class KovpClientLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.set_log([this](const std::string& l) { log.push_back(l); });
    KovpClientLink::Hooks hooks;
    hooks.log = [this](const std::string& l) { log.push_back(l); };
    links = std::make_unique<KovpClientLinks>(engine, hooks);
    outputs.links = links.get();
  }
  void TearDown() override {
    outputs.links = nullptr;
    links.reset();
    Pump(1);
  }

  // A variable as the loader binds it: in the tree, defined and active.
  TVariable& Bind(int32_t number, std::optional<int32_t> initial, c_var c = {}) {
    c.activo = true;
    c.nvar = number;
    c.valori_b = initial.has_value();
    c.valori = initial.value_or(0);
    Tnodo* node = engine.tree().add_variable(c, index++);
    TVariable& v = engine.vari(number);
    v.script = node;
    v.datos = &node->v;
    v.activa = true;
    return v;
  }
  // A KOVP variable of link 0 (device 0) or link 1.
  void KovpVariable(int32_t number, int device, std::string remote,
                    std::optional<int32_t> initial = {}) {
    c_var c;
    c.link = LINK_KOVP;
    c.device = device;
    c.varl = std::move(remote);
    TVariable& v = Bind(number, initial, c);
    engine.lists().kovp_client[device == 0 ? 0 : 1].push_back(&v);
  }
  // A plain variable, with the value the load gives it.
  void PlainVariable(int32_t number, std::optional<int32_t> initial = {}) {
    TVariable& v = Bind(number, initial);
    if (initial) v.asignar(*initial);
  }

  KovpClientLink& Link0() { return links->link(0); }
  void Configure(uint16_t port, bool disabled = false) {
    Link0().Configure({disabled, "127.0.0.1", port});
  }
  // Connects link 0 to `remote` and reads the two lines sent on connecting.
  std::unique_ptr<LinePeer> Up(PeerListener& remote, std::vector<std::string>* first = nullptr) {
    Configure(remote.port());
    Link0().ReconnectStep();
    auto peer = remote.Accept();
    EXPECT_TRUE(peer);
    if (!peer) return nullptr;
    EXPECT_TRUE(PumpUntil([&] { return Link0().open(); }));
    for (int i = 0; i < 2; ++i) {
      auto l = peer->Line();
      if (first) first->push_back(l.value_or("<none>"));
    }
    return peer;
  }

  LinkOutputsToClients outputs;
  ScriptEngine engine{&outputs};
  std::unique_ptr<KovpClientLinks> links;
  std::vector<std::string> log;
  int32_t index = 0;
};

TEST_F(KovpClientLinkTest, ConnectingRegistersAndSendsInitialValues) {
  KovpVariable(10, 0, "100");
  KovpVariable(11, 0, " 200 ", 5);
  KovpVariable(12, 3, "300", 9);  // link 1
  KovpVariable(13, 0, "abc", 4);  // no remote number: left out
  PeerListener remote;
  std::vector<std::string> first;
  auto peer = Up(remote, &first);
  EXPECT_EQ(first, (std::vector<std::string>{"Qor.Inicio:100:200:", "Qor.Resp:200=5:"}));
  EXPECT_EQ(Link0().status_text(), "Connected");
  EXPECT_FALSE(Link0().reconnect_wanted());
  EXPECT_EQ(std::count(log.begin(), log.end(), "KOVP client #0 Connected"), 1);
}

TEST_F(KovpClientLinkTest, InitialValuesLineIsSentEvenWhenEmpty) {
  KovpVariable(10, 0, "100");
  PeerListener remote;
  std::vector<std::string> first;
  auto peer = Up(remote, &first);
  EXPECT_EQ(first, (std::vector<std::string>{"Qor.Inicio:100:", "Qor.Resp:"}));
}

TEST_F(KovpClientLinkTest, RemoteLinesAreAppliedWhenTheirLineEndArrives) {
  KovpVariable(10, 0, "100");
  KovpVariable(11, 0, "100");  // same remote number: only the first hears it
  KovpVariable(12, 0, "200");
  PeerListener remote;
  auto peer = Up(remote);
  peer->Send("Qor.Re");
  Pump(5);
  peer->Send("sp: 100 = 7 :200=:");
  Pump(5);
  EXPECT_EQ(engine.vari(10).uvalor, TVariable::kNoValue);
  peer->Send("999=1:100=x:\r");
  Pump(5);
  EXPECT_EQ(engine.vari(10).uvalor, TVariable::kNoValue);
  peer->Send("\nQor.Fin:\r\nQor.Vivo:\r\n");
  EXPECT_EQ(peer->Line(), "Qor.Vivo:");
  EXPECT_EQ(engine.vari(10).valor, 7);
  EXPECT_EQ(engine.vari(11).uvalor, TVariable::kNoValue);
  EXPECT_EQ(engine.vari(12).valor, 0);
  EXPECT_EQ(engine.vari(12).uvalor, 0);
  EXPECT_TRUE(Link0().open());  // "Qor.Fin:" from the remote is ignored
  // A value that came from the remote server is not sent back; a local change is.
  EXPECT_EQ(peer->Drain(20), "");
  engine.vari(10).asignar(8);
  EXPECT_EQ(peer->Line(), "Qor.Resp:100=8:");
}

TEST_F(KovpClientLinkTest, ALinkThatBreaksReconnects) {
  KovpVariable(10, 0, "100", 1);
  PeerListener remote;
  for (bool reset : {false, true}) {
    auto peer = Up(remote);
    ASSERT_TRUE(peer);
    reset ? peer->Reset() : peer->Close();
    ASSERT_TRUE(PumpUntil([&] { return !Link0().open(); })) << reset;
    ASSERT_TRUE(PumpUntil([&] { return Link0().reconnect_wanted(); })) << reset;
    EXPECT_EQ(Link0().status_text(), "Active - Not connected");
    EXPECT_FALSE(Link0().connecting());
    // The housekeeping step brings it back.
    Link0().ReconnectStep();
    auto again = remote.Accept();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Line(), "Qor.Inicio:100:");
    EXPECT_EQ(again->Line(), "Qor.Resp:100=1:");
    EXPECT_EQ(Link0().status_text(), "Connected");
    Link0().ReconnectStep();  // up: nothing more wanted
    EXPECT_FALSE(Link0().reconnect_wanted());
    again->Close();
    ASSERT_TRUE(PumpUntil([&] { return Link0().reconnect_wanted(); }));
  }
}

TEST_F(KovpClientLinkTest, ANeverReachedServerIsTriedAgainQuietly) {
  uint16_t port;
  {
    PeerListener gone;
    port = gone.port();
  }
  Configure(port);
  for (int attempt = 0; attempt < 3; ++attempt) {
    Link0().ReconnectStep();
    EXPECT_TRUE(Link0().connecting());
    ASSERT_TRUE(PumpUntil([&] { return !Link0().connecting(); }));
    EXPECT_TRUE(Link0().reconnect_wanted());
    EXPECT_EQ(Link0().status_text(), "Active - Not connected");
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(KovpClientLinkTest, ADisabledLinkIsNeverOpened) {
  PeerListener remote;
  Configure(remote.port(), true);
  EXPECT_EQ(Link0().status_text(), "Disabled");
  EXPECT_FALSE(Link0().reconnect_wanted());
  Link0().ReconnectStep();
  EXPECT_FALSE(remote.Accept(100));
}

TEST_F(KovpClientLinkTest, CloseSendsFinWithoutLineEnd) {
  PeerListener remote;
  auto peer = Up(remote);
  Link0().CloseWithFin();
  EXPECT_TRUE(peer->WaitClosed());
  EXPECT_EQ(peer->buffered(), "Qor.Fin:");
}

TEST_F(KovpClientLinkTest, GarbageWithoutLineEndsDropsTheLinkForAReconnect) {
  PeerListener remote;
  auto peer = Up(remote);
  peer->Send(std::string(70000, 'z'));
  ASSERT_TRUE(PumpUntil([&] { return Link0().reconnect_wanted(); }));
  EXPECT_TRUE(peer->WaitClosed());
}

TEST_F(KovpClientLinkTest, ReNotificationAfterTheDelaySendsValuesAgain) {
  KovpVariable(10, 0, "100", 5);
  PlainVariable(30, 3);
  engine.vari(10).asignar(5);

  links->set_renotify_delay(30);
  PeerListener remote;
  auto peer = Up(remote);
  EXPECT_TRUE(links->renotify_pending());
  EXPECT_EQ(peer->Line(), "Qor.Resp:100=5:");  // the re-notification
  EXPECT_EQ(engine.vari(30).uvalor, 3);
}

TEST_F(KovpClientLinkTest, AfterAReNotificationANewClientIsToldEveryValueTheServerHolds) {
  const KovpServerConfig loopback = test::LoopbackServerConfig();
  // Server A holds its variables 100 and 200 at 1.
  struct NoLinks : LinkOutputs {
  } a_outputs;
  ScriptEngine a{&a_outputs};
  KovpServer server_a(a, {});
  ASSERT_FALSE(server_a.Open(loopback).has_value());
  server_a.StartQueue();
  a.vari(100).asignar(1);
  a.vari(200).asignar(1);
  // This server follows them in its variables 1 and 2 through link 0; its variable 3
  // has no initial value, its variable 4 starts at 77.
  KovpVariable(1, 0, "100");
  KovpVariable(2, 0, "200");
  PlainVariable(3);
  PlainVariable(4, 77);
  KovpServer server(engine, {});
  ASSERT_FALSE(server.Open(loopback).has_value());
  server.StartQueue();

  // A client follows 1 to 4 and sets 3; then the link comes up.
  auto watcher = LinePeer::Connect(server.port());
  ASSERT_TRUE(watcher);
  watcher->Send("Qor.Inicio:1:2:3:4:\r\nQor.Resp:3=42:\r\n");
  EXPECT_EQ(watcher->Line(), "Qor.Vivo:");
  EXPECT_EQ(watcher->Line(), "Qor.Resp:4=77:");
  EXPECT_EQ(watcher->Line(), "Qor.Resp:3=42:");
  links->set_renotify_delay(300);
  Configure(server_a.port());
  Link0().ReconnectStep();
  EXPECT_EQ(watcher->Line(), "Qor.Resp:1=1:");
  EXPECT_EQ(watcher->Line(), "Qor.Resp:2=1:");
  // The re-notification tells the initial values again...
  ASSERT_TRUE(PumpUntil([&] { return !links->renotify_pending(); }));
  EXPECT_EQ(watcher->Line(), "Qor.Resp:4=77:");
  // ...while a new client is still told every value this server holds.
  auto fresh = LinePeer::Connect(server.port());
  ASSERT_TRUE(fresh);
  fresh->Send("Qor.Inicio:1:2:3:4:\r\n");
  EXPECT_EQ(fresh->Line(), "Qor.Vivo:");
  EXPECT_EQ(fresh->Line(), "Qor.Resp:1=1:2=1:3=42:4=77:");
  // The next assignment is told even when it repeats the value.
  fresh->Send("Qor.Resp:3=42:\r\n");
  EXPECT_EQ(watcher->Line(), "Qor.Resp:3=42:");
  EXPECT_EQ(fresh->Line(), "Qor.Resp:3=42:");
}

TEST_F(KovpClientLinkTest, NoReNotificationWithoutDelay) {
  KovpVariable(10, 0, "100", 5);
  engine.vari(10).asignar(5);
  links->set_renotify_delay(0);
  PeerListener remote;
  auto peer = Up(remote);
  EXPECT_FALSE(links->renotify_pending());
  EXPECT_EQ(peer->Drain(100), "");
}

}  // namespace
}  // namespace kovo
