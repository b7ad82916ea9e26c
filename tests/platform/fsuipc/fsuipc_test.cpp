#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fsuipc_bridge.h"
#include "segment_lock_holder.h"
#include "shm_fsuipc_link.h"

namespace kovo {
namespace {

std::string UniqueName(const char* what) {
  static std::atomic<int> serial{0};
  return "/kovo_test_" + std::to_string(getpid()) + "_" + what + "_" + std::to_string(serial++);
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

constexpr uint32_t kVersion = 0x70250003;  // 7.025, build 3
constexpr uint32_t kSimulatorKind = 8;

class FsuipcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    bridge_ = FsuipcBridge::create(name_, kVersion, kSimulatorKind, &error);
    ASSERT_NE(bridge_, nullptr) << error;
    ASSERT_EQ(link_.open(kAnySimulator), FsuipcResult::Ok);
  }

  std::string name_ = UniqueName("seg");
  std::unique_ptr<FsuipcBridge> bridge_;
  ShmFsuipcLink link_{name_};
};

TEST_F(FsuipcTest, OpenReportsVersionAndSimulatorKind) {
  EXPECT_TRUE(link_.is_open());
  EXPECT_EQ(link_.version(), kVersion);
  EXPECT_EQ(link_.simulator_kind(), kSimulatorKind);
  EXPECT_EQ(link_.open(kAnySimulator), FsuipcResult::AlreadyOpen);
}

TEST_F(FsuipcTest, ValuesOfEveryLengthTravelBothWays) {
  const std::vector<uint8_t> pattern{0x81, 0x02, 0xF3, 0x44, 0x05, 0xA6, 0x07, 0xF8};
  for (const size_t size : {1u, 2u, 4u, 8u}) {
    for (const uint32_t offset : {0x0000u, 0x0330u, 0x3324u, 0xFFFFu + 1 - uint32_t(size)}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " offset " << offset);
      const std::span<const uint8_t> value(pattern.data(), size);

      // Simulator to server.
      ASSERT_TRUE(bridge_->write(offset, value));
      std::array<uint8_t, 8> got{};
      ASSERT_EQ(link_.read(offset, std::span(got.data(), size)), FsuipcResult::Ok);
      EXPECT_EQ(got[0], 0) << "filled before process";
      ASSERT_EQ(link_.process(), FsuipcResult::Ok);
      EXPECT_TRUE(std::equal(value.begin(), value.end(), got.begin()));

      // Server to simulator.
      std::vector<uint8_t> reversed(value.rbegin(), value.rend());
      ASSERT_EQ(link_.write(offset, reversed), FsuipcResult::Ok);
      reversed.assign(size, 0);  // the link keeps its own copy
      std::array<uint8_t, 8> seen{};
      ASSERT_TRUE(bridge_->read(offset, std::span(seen.data(), size)));
      EXPECT_TRUE(std::equal(value.begin(), value.end(), seen.begin())) << "moved before process";
      ASSERT_EQ(link_.process(), FsuipcResult::Ok);
      ASSERT_TRUE(bridge_->read(offset, std::span(seen.data(), size)));
      EXPECT_TRUE(std::equal(value.rbegin(), value.rend(), seen.begin()));
    }
  }
}

TEST_F(FsuipcTest, RequestsRunInQueueOrder) {
  const uint8_t first[] = {1, 1};
  const uint8_t second[] = {2};
  uint8_t before[2] = {}, between[2] = {}, after[2] = {};
  link_.read(0x100, before);
  link_.write(0x100, first);
  link_.read(0x100, between);
  link_.write(0x101, second);
  link_.read(0x100, after);
  ASSERT_EQ(link_.process(), FsuipcResult::Ok);
  EXPECT_EQ(before[0], 0);
  EXPECT_EQ(between[0], 1);
  EXPECT_EQ(between[1], 1);
  EXPECT_EQ(after[1], 2);
}

TEST_F(FsuipcTest, RequestsOutsideTheOffsetSpaceAreRefused) {
  uint8_t buf[8] = {};
  struct Case {
    uint32_t offset;
    size_t size;
  } cases[] = {{0xFFFF, 2}, {0x10000, 1}, {0xFFFFFFFF, 1}, {0xFFFFFFFC, 8}, {0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(link_.read(c.offset, std::span(buf, c.size)), FsuipcResult::BadData) << c.offset;
    EXPECT_EQ(link_.write(c.offset, std::span(buf, c.size)), FsuipcResult::BadData) << c.offset;
  }
  std::vector<uint8_t> too_long(kFsuipcOffsetSpaceBytes + 1);
  EXPECT_EQ(link_.read(0, too_long), FsuipcResult::BadData);
  EXPECT_FALSE(bridge_->write(0xFFFF, std::span(buf, 2)));
  EXPECT_FALSE(bridge_->read(0x10000, std::span(buf, 1)));
  // Nothing was queued.
  EXPECT_EQ(link_.process(), FsuipcResult::NoRequests);
}

TEST_F(FsuipcTest, QueueIsBoundedAndEmptiedByProcess) {
  uint8_t b = 0;
  for (size_t i = 0; i < ShmFsuipcLink::kMaxRequests; ++i)
    ASSERT_EQ(link_.read(0, std::span(&b, 1)), FsuipcResult::Ok);
  EXPECT_EQ(link_.read(0, std::span(&b, 1)), FsuipcResult::QueueFull);
  EXPECT_EQ(link_.process(), FsuipcResult::Ok);
  EXPECT_EQ(link_.process(), FsuipcResult::NoRequests);

  std::vector<uint8_t> block(kFsuipcOffsetSpaceBytes);
  size_t queued = 0;
  while (link_.write(0, block) == FsuipcResult::Ok) queued += block.size();
  EXPECT_LE(queued, ShmFsuipcLink::kMaxQueuedWriteBytes);
  EXPECT_EQ(link_.process(), FsuipcResult::Ok);
}

TEST_F(FsuipcTest, ClosedLinkRefusesCallsAndReopens) {
  link_.close();
  link_.close();  // harmless twice
  uint8_t b = 0;
  EXPECT_EQ(link_.read(0, std::span(&b, 1)), FsuipcResult::NotOpen);
  EXPECT_EQ(link_.write(0, std::span(&b, 1)), FsuipcResult::NotOpen);
  EXPECT_EQ(link_.process(), FsuipcResult::NotOpen);
  EXPECT_EQ(link_.open(kAnySimulator), FsuipcResult::Ok);
}

TEST_F(FsuipcTest, CloseDropsQueuedRequests) {
  uint8_t b = 0x55;
  ASSERT_EQ(link_.read(0, std::span(&b, 1)), FsuipcResult::Ok);
  link_.close();
  ASSERT_EQ(link_.open(kAnySimulator), FsuipcResult::Ok);
  EXPECT_EQ(link_.process(), FsuipcResult::NoRequests);
  EXPECT_EQ(b, 0x55);
}

TEST_F(FsuipcTest, RequestedSimulatorKindMustMatch) {
  ShmFsuipcLink same(name_), other(name_);
  EXPECT_EQ(same.open(kSimulatorKind), FsuipcResult::Ok);
  EXPECT_EQ(other.open(kSimulatorKind + 1), FsuipcResult::WrongSimulator);
  EXPECT_FALSE(other.is_open());
}

TEST_F(FsuipcTest, BridgeGoneFailsTheNextExchangeAndTheNextOpen) {
  uint8_t b = 0;
  bridge_.reset();
  ASSERT_EQ(link_.read(0, std::span(&b, 1)), FsuipcResult::Ok);
  EXPECT_EQ(link_.process(), FsuipcResult::SendFailed);
  link_.close();
  EXPECT_EQ(link_.open(kAnySimulator), FsuipcResult::CannotLink);
}

TEST_F(FsuipcTest, LockLeftByADeadBridgeIsTakenOver) {
  // A child process maps the segment, takes its lock and dies holding it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = shm_open(name_.c_str(), O_RDWR, 0);
    void* m = mmap(nullptr, kFsuipcSegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    auto* header = static_cast<FsuipcSegmentHeader*>(m);
    pthread_mutex_lock(&header->lock);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  uint8_t b = 0;
  ASSERT_EQ(link_.read(0, std::span(&b, 1)), FsuipcResult::Ok);
  EXPECT_EQ(link_.process(), FsuipcResult::Ok);
  EXPECT_TRUE(bridge_->write(0, std::span(&b, 1)));
}

TEST_F(FsuipcTest, BridgeThatKeepsTheLockTimesTheExchangeOut) {
  test::SegmentLockHolder bridge(name_);
  ASSERT_TRUE(bridge.holding());
  uint8_t b = 0;
  ASSERT_EQ(link_.read(0, std::span(&b, 1)), FsuipcResult::Ok);
  EXPECT_EQ(link_.process(), FsuipcResult::TimedOut);
  bridge.release();
  ASSERT_EQ(link_.read(0, std::span(&b, 1)), FsuipcResult::Ok);
  EXPECT_EQ(link_.process(), FsuipcResult::Ok);
}

// A bridge that cuts its segment short and grows it again while the server exchanges
// and reopens the link, as the runtime does: a cut at any moment (between the size check
// and the copy, under the lock, while the header is read) is a lost link, never a fault
// that ends the process. Afterwards the link comes back and the lock is free.
TEST(FsuipcCutShort, ACutAtAnyMomentIsALostLinkAndTheLinkComesBack) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* what;
    off_t cut_to;
    bool header_survives;  // else the bridge starts again after each cut
  } cases[] = {
      {"the offset space past its first pages", 3 * 4096, true},
      {"all but the header", 64, true},
      {"everything", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = UniqueName("cut");
    auto bridge = FsuipcBridge::create(name, kVersion, kSimulatorKind);
    ASSERT_NE(bridge, nullptr);
    ShmFsuipcLink link(name);
    ASSERT_EQ(link.open(kAnySimulator), FsuipcResult::Ok);

    std::atomic<int> cuts{0};
    std::jthread cutter([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const Descriptor segment{shm_open(name.c_str(), O_RDWR, 0)};
        if (segment.fd < 0 || ftruncate(segment.fd, c.cut_to) != 0 ||
            ftruncate(segment.fd, kFsuipcSegmentBytes) != 0) {
          ADD_FAILURE() << "cannot cut the segment";
          return;
        }
        if (!c.header_survives) {
          bridge.reset();
          bridge = FsuipcBridge::create(name, kVersion, kSimulatorKind);
          if (!bridge) {
            ADD_FAILURE() << "the bridge cannot start again";
            return;
          }
        }
        ++cuts;
      }
    });
    // Requests over the whole offset space, so that every copy crosses every page.
    std::vector<uint8_t> out(kFsuipcOffsetSpaceBytes, 0x5A), in(kFsuipcOffsetSpaceBytes);
    int lost = 0;
    const auto start = Clock::now();
    for (;;) {
      const auto ran = Clock::now() - start;
      if (ran > std::chrono::seconds(3)) break;
      if (ran > std::chrono::milliseconds(300) && lost > 0 && cuts > 100) break;
      if (!link.is_open()) {
        link.open(kAnySimulator);
        continue;
      }
      ASSERT_EQ(link.write(0, out), FsuipcResult::Ok);
      ASSERT_EQ(link.read(0, in), FsuipcResult::Ok);
      const FsuipcResult r = link.process();
      if (r == FsuipcResult::SendFailed) {
        ++lost;
        link.close();
      } else {
        ASSERT_EQ(r, FsuipcResult::Ok) << "nobody else takes the lock";
      }
    }
    cutter.request_stop();
    cutter.join();  // the segment is whole again
    EXPECT_GT(lost, 0);

    link.close();
    ASSERT_EQ(link.open(kAnySimulator), FsuipcResult::Ok);
    const uint8_t from_sim[] = {1, 2, 3, 4}, from_server[] = {9, 8, 7, 6};
    uint8_t got[4] = {}, seen[4] = {};
    ASSERT_TRUE(bridge->write(0x8000, from_sim)) << "the link left the lock held";
    ASSERT_EQ(link.read(0x8000, got), FsuipcResult::Ok);
    ASSERT_EQ(link.write(0x9000, from_server), FsuipcResult::Ok);
    ASSERT_EQ(link.process(), FsuipcResult::Ok);
    EXPECT_EQ(std::memcmp(got, from_sim, 4), 0);
    ASSERT_TRUE(bridge->read(0x9000, seen));
    EXPECT_EQ(std::memcmp(seen, from_server, 4), 0);

    // No lock lost with its page stays in this thread's robust-mutex list: the C library
    // would write through it at the next robust lock.
    robust_list_head* robust = nullptr;
    size_t robust_size = 0;
    ASSERT_EQ(syscall(SYS_get_robust_list, 0, &robust, &robust_size), 0);
    EXPECT_EQ(robust->list.next, &robust->list);
  }
}

void ExitOnBusFault(int) { _exit(42); }

// The link's fault handler answers only for the link's own segment: a fault anywhere else
// still goes to the handler that was there before, here one that exits with 42.
TEST(FsuipcCutShortDeathTest, AFaultElsewhereGoesToTheHandlerThatWasThereBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, no handler of ours yet
  EXPECT_EXIT(
      {
        signal(SIGBUS, ExitOnBusFault);
        bool linked = false;
        {
          const std::string name = UniqueName("elsewhere");
          auto bridge = FsuipcBridge::create(name, kVersion, kSimulatorKind);
          ShmFsuipcLink link(name);
          linked = bridge != nullptr && link.open(kAnySimulator) == FsuipcResult::Ok;
        }
        if (!linked) _exit(1);
        const Descriptor other{memfd_create("other", MFD_CLOEXEC)};
        if (other.fd < 0 || ftruncate(other.fd, 4096) != 0) _exit(1);
        void* m = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, other.fd, 0);
        if (m == MAP_FAILED || ftruncate(other.fd, 0) != 0) _exit(1);
        *static_cast<volatile uint8_t*>(m) = 1;
        _exit(2);
      },
      testing::ExitedWithCode(42), "");
}

TEST(FsuipcOpen, NoSegmentGivesCannotLink) {
  ShmFsuipcLink link(UniqueName("missing"));
  EXPECT_EQ(link.open(kAnySimulator), FsuipcResult::CannotLink);
  EXPECT_FALSE(link.is_open());
  for (const char* bad : {"", "/", "no_slash", "/a/b"}) {
    ShmFsuipcLink odd(bad);
    EXPECT_EQ(odd.open(kAnySimulator), FsuipcResult::CannotLink) << bad;
  }
}

TEST(FsuipcOpen, ForeignSegmentIsNotTakenForTheInterface) {
  const std::string name = UniqueName("foreign");
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ShmFsuipcLink link(name);
  // Created but not yet sized: its bridge is still setting it up.
  EXPECT_EQ(link.open(kAnySimulator), FsuipcResult::CannotLink);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  EXPECT_EQ(link.open(kAnySimulator), FsuipcResult::WrongVersion);
  ASSERT_EQ(ftruncate(fd, kFsuipcSegmentBytes), 0);
  void* m = mmap(nullptr, kFsuipcSegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(m, MAP_FAILED);
  std::memset(m, 0x5A, 16);  // someone else's data
  EXPECT_EQ(link.open(kAnySimulator), FsuipcResult::WrongVersion);
  munmap(m, kFsuipcSegmentBytes);
  close(fd);
  shm_unlink(name.c_str());
}

TEST(FsuipcBridgeCreate, ReplacesAStaleSegmentAndRefusesBadNames) {
  const std::string name = UniqueName("stale");
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  auto bridge = FsuipcBridge::create(name, kVersion, 1);
  ASSERT_NE(bridge, nullptr);
  ShmFsuipcLink link(name);
  EXPECT_EQ(link.open(kAnySimulator), FsuipcResult::Ok);
  EXPECT_EQ(link.simulator_kind(), 1u);

  std::string error;
  EXPECT_EQ(FsuipcBridge::create("bad/name", kVersion, 1, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace kovo
