#pragma once
// The HID layer: discovery, plug and unplug, input and output reports and product strings
// of USB HID devices. The Linux backend uses hidapi (hidraw) and a libudev monitor; tests
// use the fake. Events are queued by the layer's own threads and delivered on the caller's
// thread by poll(), so the card layer sees them on the main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kovo::hid {

// One present HID device.
struct DeviceInfo {
  std::string path;       // the layer's handle for the device (unique while present)
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  std::string product;    // product string
  std::string port_path;  // USB port path, stable across replugs; "" when unknown
  uint16_t instance = 0;  // instance number of the port path (InstanceTable); 0 unknown
  std::string serial;     // serial-number string (string descriptor 3); "" when none
};

// An opened device: its input reports arrive through the controller's poll().
class Device {
 public:
  virtual ~Device() = default;
  virtual const DeviceInfo& info() const = 0;
  // Writes one output report: `report` starts with the report id.
  virtual bool write(std::span<const uint8_t> report) = 0;
  // Length of the device's output reports, report id included; 0 when unknown.
  virtual size_t output_report_length() const = 0;
};

// What poll() delivers.
class Events {
 public:
  virtual ~Events() = default;
  // Devices may have come: compare devices() with what is known.
  virtual void devices_changed() = 0;
  // The device at `path` is gone.
  virtual void device_removed(const std::string& path) = 0;
  // An input report of an opened device; `data` are the bytes after the report id.
  virtual void input_report(Device& device, std::span<const uint8_t> data) = 0;
};

class Controller {
 public:
  virtual ~Controller() = default;
  virtual std::vector<DeviceInfo> devices() = 0;
  // Opens a present device and starts delivering its reports; null when it cannot.
  virtual std::unique_ptr<Device> open(const DeviceInfo& info) = 0;
  // Delivers queued events on the caller's thread; a device destroyed meanwhile gets no
  // further reports.
  virtual void poll(Events& events) = 0;
  // Called from the layer's threads when an event was queued (to wake the main thread).
  virtual void set_wakeup(std::function<void()> wakeup) = 0;
};

// The hidapi + libudev backend. `instance_table_path` is the file of the instance-number
// table (see InstanceTable) that numbers the devices' port paths.
// A `read_only` controller numbers only the port paths the table already holds (others get
// 0) and never writes the table. `log` gets the table's read and save failures.
std::unique_ptr<Controller> make_system_controller(
    const std::string& instance_table_path, bool read_only = false,
    std::function<void(const std::string&)> log = {});

}  // namespace kovo::hid
