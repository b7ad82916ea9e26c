#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <vector>

#include "fake_hid.h"
#include "hid.h"
#include "instance_table.h"
#include "named_pipe.h"
#include "report_descriptor.h"
#include "temp_folder.h"

namespace kovo::hid {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  const test::TempFolder folder;
  const fs::path& dir = folder.path();
};

using InstanceNumbers = TempDir;

TEST_F(InstanceNumbers, GivenInOrderOfFirstSightAndKept) {
  const std::string path = (dir / "hid_instances.txt").string();
  {
    InstanceTable t(path);
    EXPECT_EQ(t.number_for("1-1.2"), 1);
    EXPECT_EQ(t.number_for("1-1.3"), 2);
    EXPECT_EQ(t.number_for("1-1.2"), 1);
    EXPECT_EQ(t.number_for(""), 0);
    EXPECT_TRUE(t.last_save_ok());
  }
  InstanceTable again(path);  // a restart
  EXPECT_EQ(again.number_for("1-1.3"), 2);
  EXPECT_EQ(again.number_for("2-4"), 3);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(InstanceNumbers, DamagedLinesAreSkipped) {
  const std::string path = (dir / "t.txt").string();
  std::ofstream(path) << "1-1=4\r\ngarbage\n=7\n1-2=99999999999\n1-3=0\n1-4=x\n";
  InstanceTable t(path);
  EXPECT_EQ(t.number_for("1-1"), 4);
  EXPECT_EQ(t.number_for("1-2"), 5);
  EXPECT_EQ(t.number_for("bad=path"), 0);
}

TEST_F(InstanceNumbers, AReadOnlyTableGivesKnownNumbersAndWritesNothing) {
  const std::string path = (dir / "t.txt").string();
  std::ofstream(path) << "1-1=4\n";
  const auto before = fs::last_write_time(path);
  InstanceTable t(path, true);
  EXPECT_EQ(t.number_for("1-1"), 4);
  EXPECT_EQ(t.number_for("1-9"), 0);
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "1-1=4\n");
  EXPECT_EQ(fs::last_write_time(path), before);
}

TEST_F(InstanceNumbers, ANamedPipeInPlaceOfTheTableIsNotWaitedFor) {
  // A reader that waits on the pipe is let go only after 60 s.
  const test::NamedPipe pipe((dir / "t.txt").string(), std::chrono::seconds(60));
  auto made = std::async(std::launch::async, [&] { InstanceTable t(pipe.path(), true); });
  EXPECT_EQ(made.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST_F(InstanceNumbers, UnwritableTableStillNumbers) {
  InstanceTable t((dir / "missing" / "t.txt").string());
  EXPECT_EQ(t.number_for("1-1"), 1);
  EXPECT_FALSE(t.last_save_ok());
}

std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The table was written through "hid_instances.txt.tmp": a link planted there took the
// save into the link's target. It goes through the one writer now, by no fixed name.
TEST_F(InstanceNumbers, ALinkAtTheOldTemporaryNameIsNotWrittenThrough) {
  const std::string path = (dir / "hid_instances.txt").string();
  const std::string theirs = folder.write("theirs.txt", "their file");
  fs::create_symlink(theirs, path + ".tmp");
  std::vector<std::string> log;
  InstanceTable t(path, false, [&log](const std::string& line) { log.push_back(line); });
  EXPECT_EQ(t.number_for("1-1"), 1);
  EXPECT_TRUE(t.last_save_ok());
  EXPECT_EQ(text_of(theirs), "their file");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  EXPECT_EQ(text_of(path), "1-1=1\r\n");
  EXPECT_EQ(log, std::vector<std::string>{});
}

// A named pipe as the table is neither waited for nor replaced, and the log says so.
TEST_F(InstanceNumbers, ARefusedTableIsNamedInTheLog) {
  const test::NamedPipe pipe((dir / "hid_instances.txt").string(), std::chrono::seconds(60));
  std::vector<std::string> log;
  auto numbered = std::async(std::launch::async, [&] {
    InstanceTable t(pipe.path(), false, [&log](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(t.number_for("1-1"), 1);
    EXPECT_FALSE(t.last_save_ok());
  });
  ASSERT_EQ(numbered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(fs::is_fifo(pipe.path()));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "HID card numbers: Cannot read " + pipe.path() +
                         ": a named pipe, not a regular file; the table starts empty",
                     "HID card numbers not saved: Cannot replace " + pipe.path() +
                         ": a named pipe, not a regular file"}));
}

TEST(ReportDescriptor, OutputReportLength) {
  struct Case {
    const char* what;
    std::vector<uint8_t> desc;
    size_t length;
  };
  const Case cases[] = {
      {"vendor page, 8 output bytes",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
        0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0x95, 0x08, 0x09, 0x01, 0x91, 0x02, 0xC0},
       9},
      {"32 output bytes in two items",
       {0x75, 0x08, 0x95, 0x10, 0x91, 0x02, 0x91, 0x02},
       33},
      {"report ids: the longest report",
       {0x85, 0x01, 0x75, 0x08, 0x95, 0x04, 0x91, 0x02, 0x85, 0x02, 0x95, 0x10, 0x91, 0x02},
       17},
      {"push and pop", {0x75, 0x08, 0xA4, 0x75, 0x01, 0xB4, 0x95, 0x02, 0x91, 0x02}, 3},
      {"no output", {0x75, 0x08, 0x95, 0x08, 0x81, 0x02}, 0},
      {"cut short", {0x75, 0x08, 0x95}, 0},
      {"long item skipped", {0xFE, 0x02, 0x00, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x01, 0x91, 0x02}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(output_report_length(c.desc), c.length) << c.what;
}

struct Recorder : Events {
  std::vector<std::string> log;
  void devices_changed() override { log.push_back("changed"); }
  void device_removed(const std::string& path) override { log.push_back("removed " + path); }
  void input_report(Device& d, std::span<const uint8_t> data) override {
    log.push_back("report " + d.info().path + " " + std::to_string(data.size()));
  }
};

TEST(FakeHid, DeliversEventsOnPoll) {
  FakeController c;
  int wakeups = 0;
  c.set_wakeup([&] { ++wakeups; });
  DeviceInfo info{"/dev/hidraw0", 0, 5, "Clickbox", "1-1", 1};
  c.add_device(info, 9);
  auto dev = c.open(info);
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->output_report_length(), 9u);
  c.push_report(info.path, {1, 2, 3});
  const uint8_t out[] = {0, 1};
  EXPECT_TRUE(dev->write(out));
  Recorder r;
  c.poll(r);
  EXPECT_EQ(r.log, (std::vector<std::string>{"changed", "report /dev/hidraw0 3"}));
  EXPECT_EQ(wakeups, 2);
  EXPECT_EQ(c.writes(info.path).size(), 1u);
  // A closed device gets no more reports; a removed one takes no writes.
  c.push_report(info.path, {1});
  c.remove_device(info.path);
  EXPECT_FALSE(dev->write(out));
  dev.reset();
  r.log.clear();
  c.poll(r);
  EXPECT_EQ(r.log, std::vector<std::string>{"removed /dev/hidraw0"});
  EXPECT_FALSE(c.open(info));
}

TEST_F(TempDir, SystemControllerEnumeratesWithoutError) {
  // No card exists on a build machine: any number of devices, zero included, is fine.
  auto c = make_system_controller((dir / "hid_instances.txt").string());
  ASSERT_TRUE(c);
  const std::vector<DeviceInfo> devices = c->devices();
  for (const DeviceInfo& d : devices) EXPECT_FALSE(d.path.empty());
  Recorder r;
  c->poll(r);  // nothing queued blocks nothing
}

}  // namespace
}  // namespace kovo::hid
