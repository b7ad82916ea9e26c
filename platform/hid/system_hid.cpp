// The Linux backend: hidapi (hidraw) for devices and reports, libudev for the port path,
// the report descriptor and plug/unplug notices.
#include <hidapi/hidapi.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cwchar>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "hid.h"
#include "instance_table.h"
#include "report_descriptor.h"

namespace kovo::hid {

namespace {

std::string narrow(const wchar_t* w) {
  std::string out;
  if (w == nullptr) return out;
  for (; *w != 0; ++w) out.push_back(*w < 0x80 ? char(*w) : '?');
  return out;
}

// "/dev/hidraw3" -> "hidraw3".
std::string sysname_of(const std::string& devnode) {
  const size_t slash = devnode.rfind('/');
  return slash == std::string::npos ? devnode : devnode.substr(slash + 1);
}

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

class SystemController;

// Reads and writes go through two handles of the same device: hidapi rewrites a handle's
// error text (free and store) in every hid_read and hid_write, so one handle used by the
// reader thread and the main thread at once is a data race, and a double free once an
// error text exists (a failed write at unplug).
class SystemDevice : public Device {
 public:
  SystemDevice(SystemController& owner, uint64_t id, hid_device* write_handle,
               hid_device* read_handle, DeviceInfo info, size_t out_len);
  ~SystemDevice() override;
  const DeviceInfo& info() const override { return info_; }
  bool write(std::span<const uint8_t> report) override {
    std::lock_guard lock(write_mu_);
    return hid_write(handle_, report.data(), report.size()) >= 0;
  }
  size_t output_report_length() const override { return out_len_; }
  uint64_t id() const { return id_; }

 private:
  void read_loop();
  SystemController& owner_;
  uint64_t id_;
  hid_device* handle_;       // main thread: writes
  hid_device* read_handle_;  // the reader thread only
  DeviceInfo info_;
  size_t out_len_;
  std::mutex write_mu_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

class SystemController : public Controller {
 public:
  SystemController(const std::string& table_path, bool read_only, InstanceTable::LogFn log)
      : table_(table_path, read_only, std::move(log)), udev_(udev_new()) {
    hid_init();
    if (pipe(stop_pipe_) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
    if (udev_ && stop_pipe_[0] >= 0) monitor_ = std::thread([this] { monitor_loop(); });
  }
  ~SystemController() override {
    if (stop_pipe_[1] >= 0) {
      const char c = 1;
      (void)::write(stop_pipe_[1], &c, 1);
    }
    if (monitor_.joinable()) monitor_.join();
    for (int fd : stop_pipe_)
      if (fd >= 0) close(fd);
    hid_exit();
  }

  std::vector<DeviceInfo> devices() override {
    std::vector<DeviceInfo> out;
    std::set<std::string> seen;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
      if (d->path == nullptr || !seen.insert(d->path).second) continue;
      DeviceInfo info;
      info.path = d->path;
      info.vendor_id = d->vendor_id;
      info.product_id = d->product_id;
      info.product = narrow(d->product_string);
      info.serial = narrow(d->serial_number);
      info.port_path = port_path_of(info.path);
      info.instance = table_.number_for(info.port_path);
      out.push_back(std::move(info));
    }
    hid_free_enumeration(list);
    return out;
  }

  std::unique_ptr<Device> open(const DeviceInfo& info) override {
    hid_device* h = hid_open_path(info.path.c_str());
    if (h == nullptr) return nullptr;
    hid_device* r = hid_open_path(info.path.c_str());
    if (r == nullptr) {
      hid_close(h);
      return nullptr;
    }
    const size_t out_len = output_length_of(info.path);
    std::lock_guard lock(mu_);
    auto dev = std::make_unique<SystemDevice>(*this, next_id_++, h, r, info, out_len);
    open_[dev->id()] = dev.get();
    return dev;
  }

  void poll(Events& events) override {
    std::deque<Event> batch;
    {
      std::lock_guard lock(mu_);
      batch.swap(queue_);
    }
    for (Event& e : batch) {
      switch (e.kind) {
        case Event::changed: events.devices_changed(); break;
        case Event::removed: events.device_removed(e.path); break;
        case Event::report: {
          SystemDevice* dev = nullptr;
          {
            std::lock_guard lock(mu_);
            auto it = open_.find(e.device);
            if (it != open_.end()) dev = it->second;
          }
          if (dev != nullptr) events.input_report(*dev, e.data);
          break;
        }
      }
    }
  }

  void set_wakeup(std::function<void()> wakeup) override {
    std::lock_guard lock(mu_);
    wakeup_ = std::move(wakeup);
  }

  // From the layer's threads.
  void queue_report(uint64_t device, const uint8_t* data, size_t n) {
    push({Event::report, {}, device, std::vector<uint8_t>(data, data + n)});
  }
  void queue_removed(const std::string& path) { push({Event::removed, path, 0, {}}); }
  void forget(uint64_t device) {
    std::lock_guard lock(mu_);
    open_.erase(device);
  }

 private:
  struct Event {
    enum Kind { changed, removed, report } kind;
    std::string path;
    uint64_t device;
    std::vector<uint8_t> data;
  };

  void push(Event e) {
    std::function<void()> wake;
    {
      std::lock_guard lock(mu_);
      // A device that stops being read cannot flood the queue.
      if (queue_.size() >= 65536) return;
      queue_.push_back(std::move(e));
      wake = wakeup_;
    }
    if (wake) wake();
  }

  UdevPtr<udev_device> hidraw_device(const std::string& devnode) {
    if (!udev_) return nullptr;
    return UdevPtr<udev_device>(
        udev_device_new_from_subsystem_sysname(udev_.get(), "hidraw", sysname_of(devnode).c_str()));
  }

  std::string port_path_of(const std::string& devnode) {
    auto dev = hidraw_device(devnode);
    if (!dev) return {};
    // The parent is owned by `dev`; it must not be unreferenced.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev.get(), "usb", "usb_device");
    if (usb == nullptr) return {};
    const char* name = udev_device_get_sysname(usb);
    return name ? std::string(name) : std::string();
  }

  size_t output_length_of(const std::string& devnode) {
    auto dev = hidraw_device(devnode);
    if (!dev) return 0;
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(dev.get(), "hid", nullptr);
    const char* syspath = hid ? udev_device_get_syspath(hid) : nullptr;
    if (syspath == nullptr) return 0;
    std::ifstream in(std::string(syspath) + "/report_descriptor", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return output_report_length(bytes);
  }

  void monitor_loop() {
    // A udev context must not be used by two threads at once: the main thread keeps
    // udev_, this thread has its own.
    UdevPtr<udev> own(udev_new());
    if (!own) return;
    UdevPtr<udev_monitor> mon(udev_monitor_new_from_netlink(own.get(), "udev"));
    if (!mon) return;
    udev_monitor_filter_add_match_subsystem_devtype(mon.get(), "hidraw", nullptr);
    if (udev_monitor_enable_receiving(mon.get()) < 0) return;
    pollfd fds[2] = {{udev_monitor_get_fd(mon.get()), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      UdevPtr<udev_device> dev(udev_monitor_receive_device(mon.get()));
      if (!dev) continue;
      const char* action = udev_device_get_action(dev.get());
      const char* node = udev_device_get_devnode(dev.get());
      if (action == nullptr) continue;
      const std::string act = action;
      if (act == "add")
        push({Event::changed, {}, 0, {}});
      else if (act == "remove" && node != nullptr)
        queue_removed(node);
    }
  }

  InstanceTable table_;
  UdevPtr<udev> udev_;
  int stop_pipe_[2] = {-1, -1};
  std::thread monitor_;
  std::mutex mu_;
  std::deque<Event> queue_;
  std::map<uint64_t, SystemDevice*> open_;
  uint64_t next_id_ = 1;
  std::function<void()> wakeup_;
};

SystemDevice::SystemDevice(SystemController& owner, uint64_t id, hid_device* write_handle,
                           hid_device* read_handle, DeviceInfo info, size_t out_len)
    : owner_(owner),
      id_(id),
      handle_(write_handle),
      read_handle_(read_handle),
      info_(std::move(info)),
      out_len_(out_len) {
  reader_ = std::thread([this] { read_loop(); });
}

SystemDevice::~SystemDevice() {
  owner_.forget(id_);
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  hid_close(read_handle_);
  hid_close(handle_);
}

void SystemDevice::read_loop() {
  uint8_t buf[256];
  while (!stop_) {
    const int n = hid_read_timeout(read_handle_, buf, sizeof buf, 100);
    if (n > 0) {
      owner_.queue_report(id_, buf, size_t(n));
    } else if (n < 0) {
      owner_.queue_removed(info_.path);  // unplugged while open
      return;
    }
  }
}

}  // namespace

std::unique_ptr<Controller> make_system_controller(
    const std::string& instance_table_path, bool read_only,
    std::function<void(const std::string&)> log) {
  return std::make_unique<SystemController>(instance_table_path, read_only, std::move(log));
}

}  // namespace kovo::hid
