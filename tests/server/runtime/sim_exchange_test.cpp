// The simulator exchange of the polling timer over a real shared-memory segment: every
// length and sign in both directions, the panel texts, and a link that goes away.
#include "sim_exchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <future>
#include <limits>
#include <thread>

#include "bytes.h"
#include "fsuipc_bridge.h"
#include "script_engine.h"
#include "segment_lock_holder.h"
#include "shm_fsuipc_link.h"

namespace kovo {
namespace {

std::string unique_segment() {
  static int n = 0;
  return "/kovo-rt-sim-" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

TEST(SimConversions, WrittenBytes) {
  struct Case {
    int32_t value, longitud, cifras;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {-1, 2, 0, {255, 255}},
      {200, 1, 0, {200}},
      {-56, 1, 0, {200}},
      {0x12345678, 4, 0, {0x78, 0x56, 0x34, 0x12}},
      {70000, 2, 0, {0x70, 0x11}},  // the low bytes only
      {5, 3, 0, {}},
  };
  for (const auto& c : cases) {
    uint8_t out[8] = {};
    const size_t n = EncodeSimValue(c.value, c.longitud, c.cifras, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.value << "/" << c.longitud;
  }
  uint8_t out[8];
  ASSERT_EQ(EncodeSimValue(2992, 8, 2, out), 8u);
  EXPECT_DOUBLE_EQ(get_f64(out), 29.92);
}

TEST(SimConversions, ReadValues) {
  auto dbl = [](double d) {
    std::vector<uint8_t> b(8);
    put_f64(b.data(), d);
    return b;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t longitud;
    bool is_signed;
    int32_t cifras;
    std::optional<int32_t> value;
  } cases[] = {
      {{200}, 1, true, 0, -56},
      {{200}, 1, false, 0, 200},
      {{0xFF, 0xFF}, 2, true, 0, -1},
      {{0xFF, 0xFF}, 2, false, 0, 65535},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 4, false, 0, -1},  // 4 bytes are always signed
      {dbl(1013.256), 8, false, 2, 101326},
      {dbl(2.5), 8, false, 0, 2},  // halves to even
      {dbl(3.5), 8, false, 0, 4},
      {dbl(std::numeric_limits<double>::quiet_NaN()), 8, false, 0, std::nullopt},
      {dbl(1e300), 8, false, 0, INT32_MAX},
      {dbl(-std::numeric_limits<double>::infinity()), 8, false, 0, INT32_MIN},
      {dbl(5), 8, false, 100000, INT32_MAX},  // a huge digit count
      {dbl(5), 8, false, -100000, 0},
      {{1, 2, 3}, 3, false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = c.bytes;
    b.resize(8);
    EXPECT_EQ(DecodeSimValue(b.data(), c.longitud, c.is_signed, c.cifras), c.value)
        << testing::PrintToString(c.bytes) << " len " << c.longitud;
  }
}

TEST(SimConversions, PanelTextsAndOffsets) {
  EXPECT_EQ(SimVersionText(0x70250003), "7.025c");
  EXPECT_EQ(SimVersionText(0x70250000), "7.025");
  EXPECT_EQ(SimVersionText(0x40800001), "4.080a");
  EXPECT_EQ(SimResultText(0), "Ok");
  EXPECT_EQ(SimResultText(15), "Read or Write request cannot be added, memory for Process is full");
  EXPECT_EQ(SimResultText(16), "");
  EXPECT_EQ(SimulatorName(12), "P3D 64b");
  EXPECT_EQ(SimulatorName(13), "");
  EXPECT_EQ(ParseSimOffset("$0BC0"), 0xBC0u);
  EXPECT_EQ(ParseSimOffset("3000"), 3000u);
  EXPECT_EQ(ParseSimOffset("65535"), 65535u);
  EXPECT_EQ(ParseSimOffset("65536"), std::nullopt);
  EXPECT_EQ(ParseSimOffset("-1"), std::nullopt);
  EXPECT_EQ(ParseSimOffset("abc"), std::nullopt);
}

// An engine whose variables are linked to offsets, and the simulator side of the link.
class SimFixture : public ::testing::Test {
 protected:
  std::string segment = unique_segment();
  ScriptEngine engine;
  SimExchange sim{std::make_unique<ShmFsuipcLink>(segment)};
  std::unique_ptr<FsuipcBridge> bridge = FsuipcBridge::create(segment, 0x70250003, 8);
  std::deque<c_var> defs;
  std::vector<std::string> errors;
  SimExchange::ErrorFn report = [this](const std::exception& e) { errors.push_back(e.what()); };

  TVariable& link(int32_t n, int32_t code, std::string offset, int32_t longitud,
                  std::string tipo = "", int32_t cifras = 0) {
    c_var& d = defs.emplace_back();
    d.nvar = n;
    d.link = code;
    d.varl = std::move(offset);
    d.longitud = longitud;
    d.tipo = std::move(tipo);
    d.cifras = cifras;
    TVariable& v = engine.vari(n);
    v.datos = &d;
    v.activa = true;
    if (code == LINK_FSUIPC_OUT || code == LINK_FSUIPC_INOUT) engine.lists().fsuipc_write.push_back(&v);
    if (code == LINK_FSUIPC_IN || code == LINK_FSUIPC_INOUT) engine.lists().fsuipc_read.push_back(&v);
    return v;
  }
  void exchange() { sim.Exchange(engine.lists().fsuipc_write, engine.lists().fsuipc_read, report); }
  std::vector<uint8_t> at(uint32_t offset, size_t n) {
    std::vector<uint8_t> b(n);
    EXPECT_TRUE(bridge->read(offset, b));
    return b;
  }
  void put(uint32_t offset, std::vector<uint8_t> b) { ASSERT_TRUE(bridge->write(offset, b)); }
};

TEST_F(SimFixture, ConnectShowsTheSimulatorOrWhyNot) {
  sim.Connect();
  EXPECT_TRUE(sim.connected());
  EXPECT_FALSE(sim.reconnect_wanted());
  EXPECT_EQ(sim.status_text, "Ok");
  EXPECT_EQ(sim.simulator_text, "FSX");
  EXPECT_EQ(sim.version_text, "7.025c");

  SimExchange away(std::make_unique<ShmFsuipcLink>(unique_segment()));
  away.Connect();
  EXPECT_FALSE(away.connected());
  EXPECT_TRUE(away.reconnect_wanted());
  EXPECT_EQ(away.status_text, "Cannot link to FSUIPC or WideClient");
  EXPECT_EQ(away.simulator_text, "");
}

TEST_F(SimFixture, EveryLengthInBothDirections) {
  ASSERT_TRUE(bridge);
  TVariable& w1 = link(1, LINK_FSUIPC_OUT, "$0100", 1);
  TVariable& w2 = link(2, LINK_FSUIPC_OUT, "$0102", 2);
  TVariable& w4 = link(3, LINK_FSUIPC_OUT, "$0104", 4);
  TVariable& w8 = link(4, LINK_FSUIPC_OUT, "$0108", 8, "", 2);
  TVariable& r1s = link(11, LINK_FSUIPC_IN, "$0200", 1, "1");
  TVariable& r1u = link(12, LINK_FSUIPC_IN, "$0200", 1);
  TVariable& r2s = link(13, LINK_FSUIPC_IN, "$0202", 2, "1");
  TVariable& r2u = link(14, LINK_FSUIPC_IN, "$0202", 2);
  TVariable& r4 = link(15, LINK_FSUIPC_IN, "516", 4);
  TVariable& r8 = link(16, LINK_FSUIPC_IN, "$0208", 8, "", 2);
  TVariable& io = link(17, LINK_FSUIPC_INOUT, "$0300", 2);

  w1.asignar(-56);
  w2.asignar(-1);
  w4.asignar(-100000);
  w8.asignar(2992);
  io.asignar(1234);
  put(0x200, {200});
  put(0x202, {0x18, 0xFC});  // -1000
  put(0x204, {0x00, 0x00, 0x00, 0x80});
  std::vector<uint8_t> d(8);
  put_f64(d.data(), 1013.256);
  put(0x208, d);

  sim.Connect();
  exchange();
  EXPECT_TRUE(sim.connected());
  EXPECT_EQ(at(0x100, 1), std::vector<uint8_t>{200});
  EXPECT_EQ(at(0x102, 2), (std::vector<uint8_t>{255, 255}));
  EXPECT_EQ(get_i32(at(0x104, 4).data()), -100000);
  EXPECT_DOUBLE_EQ(get_f64(at(0x108, 8).data()), 29.92);
  EXPECT_EQ(at(0x300, 2), (std::vector<uint8_t>{0xD2, 0x04}));
  EXPECT_FALSE(w1.cambiadonf);
  EXPECT_FALSE(io.cambiadonf);

  EXPECT_EQ(r1s.valor, -56);
  EXPECT_EQ(r1u.valor, 200);
  EXPECT_EQ(r2s.valor, -1000);
  EXPECT_EQ(r2u.valor, 64536);
  EXPECT_EQ(r4.valor, INT32_MIN);
  EXPECT_EQ(r8.valor, 101326);
  EXPECT_EQ(io.valor, 1234);  // read back what was written
  // A value read from the simulator is not written back.
  put(0x300, {0x10, 0x00});
  exchange();
  EXPECT_EQ(io.valor, 16);
  EXPECT_FALSE(io.cambiadonf);
  EXPECT_TRUE(errors.empty());
}

TEST_F(SimFixture, AWriteStaysPendingUntilTheSimulatorTakesIt) {
  TVariable& w = link(1, LINK_FSUIPC_OUT, "$0100", 4);
  sim.Connect();
  bridge.reset();  // the simulator goes away
  w.asignar(77);
  exchange();
  EXPECT_FALSE(sim.connected());
  EXPECT_TRUE(w.cambiadonf);
  EXPECT_TRUE(sim.reconnect_wanted());

  bridge = FsuipcBridge::create(segment, 0x70250003, 8);
  ASSERT_TRUE(bridge);
  exchange();  // reconnects
  EXPECT_TRUE(sim.connected());
  exchange();
  EXPECT_FALSE(w.cambiadonf);
  EXPECT_EQ(get_i32(at(0x100, 4).data()), 77);
}

TEST_F(SimFixture, ABadOffsetIsReportedAndTheRestStillMoves) {
  TVariable& bad_w = link(1, LINK_FSUIPC_OUT, "nonsense", 4);
  TVariable& edge_w = link(2, LINK_FSUIPC_OUT, "65534", 4);  // runs past the space
  TVariable& good_w = link(3, LINK_FSUIPC_OUT, "$0100", 2);
  link(4, LINK_FSUIPC_IN, "$FFFFF", 2);
  TVariable& good_r = link(5, LINK_FSUIPC_IN, "$0200", 2);
  TVariable& odd_r = link(6, LINK_FSUIPC_IN, "$0200", 3);  // no such length: no read
  bad_w.asignar(1);
  edge_w.asignar(1);
  good_w.asignar(9);
  put(0x200, {42, 0});
  sim.Connect();
  exchange();
  EXPECT_TRUE(sim.connected());
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_EQ(at(0x100, 2), (std::vector<uint8_t>{9, 0}));
  EXPECT_EQ(good_r.valor, 42);
  EXPECT_EQ(odd_r.valor, 0);
  EXPECT_FALSE(bad_w.cambiadonf);
}

TEST_F(SimFixture, AShrunkenSegmentIsALostLinkNotACrash) {
  // A bridge that truncates its segment: an access past the new end would fault.
  TVariable& w = link(1, LINK_FSUIPC_OUT, "$2000", 4);
  TVariable& r = link(2, LINK_FSUIPC_IN, "$3000", 4);
  sim.Connect();
  ASSERT_TRUE(sim.connected());
  const int fd = shm_open(segment.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 64), 0);  // the header's page stays, the offset space goes
  close(fd);
  w.asignar(5);
  exchange();
  EXPECT_FALSE(sim.connected());
  EXPECT_TRUE(w.cambiadonf);
  exchange();  // reconnecting to the short segment is refused, not mapped
  EXPECT_FALSE(sim.connected());

  bridge.reset();  // the bridge starts again
  bridge = FsuipcBridge::create(segment, 0x70250003, 8);
  ASSERT_TRUE(bridge);
  put(0x3000, {9, 0, 0, 0});
  exchange();
  exchange();
  EXPECT_TRUE(sim.connected());
  EXPECT_EQ(get_i32(at(0x2000, 4).data()), 5);
  EXPECT_EQ(r.valor, 9);
}

TEST_F(SimFixture, ABridgeThatHoldsTheLockSkipsTheExchangeAndKeepsTheLink) {
  TVariable& w = link(1, LINK_FSUIPC_OUT, "$0100", 4);
  TVariable& r = link(2, LINK_FSUIPC_IN, "$0200", 4);
  sim.Connect();
  put(0x200, {7, 0, 0, 0});
  test::SegmentLockHolder bridge(segment);
  ASSERT_TRUE(bridge.holding());
  w.asignar(44);
  for (int i = 0; i < 3; ++i) exchange();
  EXPECT_TRUE(sim.connected());
  EXPECT_TRUE(w.cambiadonf);  // still to be written
  EXPECT_EQ(r.valor, 0);      // not read yet
  bridge.release();
  exchange();
  EXPECT_FALSE(w.cambiadonf);
  EXPECT_EQ(get_i32(at(0x100, 4).data()), 44);
  EXPECT_EQ(r.valor, 7);
}

}  // namespace
}  // namespace kovo
