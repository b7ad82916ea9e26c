#pragma once
// A HID controller for tests: devices are added, removed and fed by the test, and every
// output report written is kept.
#include <deque>
#include <map>
#include <mutex>

#include "hid.h"

namespace kovo::hid {

class FakeController : public Controller {
 public:
  FakeController();
  ~FakeController() override;

  // Test side.
  void add_device(DeviceInfo info, size_t output_report_length = 0);
  void remove_device(const std::string& path);
  void push_report(const std::string& path, std::vector<uint8_t> data);
  std::vector<std::vector<uint8_t>> writes(const std::string& path) const;
  int open_count(const std::string& path) const;

  // Controller.
  std::vector<DeviceInfo> devices() override;
  std::unique_ptr<Device> open(const DeviceInfo& info) override;
  void poll(Events& events) override;
  void set_wakeup(std::function<void()> wakeup) override;

 private:
  class FakeDevice;
  struct Event {
    enum Kind { changed, removed, report } kind;
    std::string path;
    std::vector<uint8_t> data;
  };
  struct Present {
    DeviceInfo info;
    size_t output_len = 0;
  };
  void queue(Event e);

  mutable std::mutex mu_;
  std::map<std::string, Present> present_;
  std::map<std::string, std::vector<std::vector<uint8_t>>> writes_;
  std::map<std::string, int> opens_;
  std::vector<FakeDevice*> open_;
  std::deque<Event> queue_;
  std::function<void()> wakeup_;
};

}  // namespace kovo::hid
