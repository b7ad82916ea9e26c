#include "fake_hid.h"

#include <algorithm>

namespace kovo::hid {

class FakeController::FakeDevice : public Device {
 public:
  FakeDevice(FakeController& owner, DeviceInfo info, size_t out_len)
      : owner_(owner), info_(std::move(info)), out_len_(out_len) {}
  ~FakeDevice() override {
    std::lock_guard lock(owner_.mu_);
    auto& v = owner_.open_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  const DeviceInfo& info() const override { return info_; }
  bool write(std::span<const uint8_t> report) override {
    std::lock_guard lock(owner_.mu_);
    if (owner_.present_.count(info_.path) == 0) return false;
    owner_.writes_[info_.path].emplace_back(report.begin(), report.end());
    return true;
  }
  size_t output_report_length() const override { return out_len_; }

 private:
  FakeController& owner_;
  DeviceInfo info_;
  size_t out_len_;
};

FakeController::FakeController() = default;
FakeController::~FakeController() = default;

void FakeController::queue(Event e) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(e));
    wake = wakeup_;
  }
  if (wake) wake();
}

void FakeController::add_device(DeviceInfo info, size_t output_report_length) {
  {
    std::lock_guard lock(mu_);
    present_[info.path] = Present{info, output_report_length};
  }
  queue({Event::changed, {}, {}});
}

void FakeController::remove_device(const std::string& path) {
  {
    std::lock_guard lock(mu_);
    present_.erase(path);
  }
  queue({Event::removed, path, {}});
}

void FakeController::push_report(const std::string& path, std::vector<uint8_t> data) {
  queue({Event::report, path, std::move(data)});
}

std::vector<std::vector<uint8_t>> FakeController::writes(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = writes_.find(path);
  return it == writes_.end() ? std::vector<std::vector<uint8_t>>{} : it->second;
}

int FakeController::open_count(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = opens_.find(path);
  return it == opens_.end() ? 0 : it->second;
}

std::vector<DeviceInfo> FakeController::devices() {
  std::lock_guard lock(mu_);
  std::vector<DeviceInfo> out;
  for (const auto& [path, p] : present_) out.push_back(p.info);
  return out;
}

std::unique_ptr<Device> FakeController::open(const DeviceInfo& info) {
  std::lock_guard lock(mu_);
  auto it = present_.find(info.path);
  if (it == present_.end()) return nullptr;
  auto dev = std::make_unique<FakeDevice>(*this, it->second.info, it->second.output_len);
  open_.push_back(dev.get());
  ++opens_[info.path];
  return dev;
}

void FakeController::poll(Events& events) {
  for (;;) {
    Event e;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) return;
      e = std::move(queue_.front());
      queue_.pop_front();
    }
    switch (e.kind) {
      case Event::changed: events.devices_changed(); break;
      case Event::removed: events.device_removed(e.path); break;
      case Event::report: {
        // Looked up at delivery, so a device closed meanwhile gets nothing.
        FakeDevice* target = nullptr;
        {
          std::lock_guard lock(mu_);
          for (FakeDevice* d : open_)
            if (d->info().path == e.path) target = d;
        }
        if (target != nullptr) events.input_report(*target, e.data);
        break;
      }
    }
  }
}

void FakeController::set_wakeup(std::function<void()> wakeup) {
  std::lock_guard lock(mu_);
  wakeup_ = std::move(wakeup);
}

}  // namespace kovo::hid
