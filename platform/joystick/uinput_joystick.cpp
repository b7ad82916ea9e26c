// uinput backend of the joystick layer, through libevdev.
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "joystick.h"

namespace kovo::joystick {

int ButtonCode(int button) {
  if (button >= 1 && button <= 16) return BTN_TRIGGER + (button - 1);
  if (button >= 17 && button <= kMaxButtons) return BTN_TRIGGER_HAPPY1 + (button - 17);
  return -1;
}

int AxisCode(Axis axis) { return ABS_X + int(axis); }

std::string DeviceName(int number) { return "KOVO virtual joystick " + std::to_string(number); }

void EvdevFree::operator()(libevdev* d) const { libevdev_free(d); }

EvdevPtr MakeEvdevDescription(const Description& d) {
  EvdevPtr dev(libevdev_new());
  const std::string name = DeviceName(d.number);
  libevdev_set_name(dev.get(), name.c_str());
  libevdev_set_id_bustype(dev.get(), BUS_VIRTUAL);
  libevdev_set_id_vendor(dev.get(), 0x4b56);  // "KV"
  libevdev_set_id_product(dev.get(), d.number);
  libevdev_set_id_version(dev.get(), 1);
  libevdev_enable_event_type(dev.get(), EV_ABS);
  for (Axis a : d.axes) {
    input_absinfo info{};
    info.minimum = kAxisMin;
    info.maximum = kAxisMax;
    info.value = (kAxisMin + kAxisMax + 1) / 2;
    libevdev_enable_event_code(dev.get(), EV_ABS, unsigned(AxisCode(a)), &info);
  }
  libevdev_enable_event_type(dev.get(), EV_KEY);
  for (int b = 1; b <= d.buttons && b <= kMaxButtons; ++b)
    libevdev_enable_event_code(dev.get(), EV_KEY, unsigned(ButtonCode(b)), nullptr);
  return dev;
}

namespace {

std::string open_error(const std::string& path, int err) {
  return "cannot open " + path + ": " + std::strerror(err) + " (error " + std::to_string(err) +
         ")";
}

class UinputJoystick : public Joystick {
 public:
  UinputJoystick(int fd, libevdev_uinput* ui) : fd_(fd), ui_(ui) {}
  ~UinputJoystick() override {
    libevdev_uinput_destroy(ui_);
    ::close(fd_);
  }
  bool set_axis(Axis axis, int32_t value) override {
    return write(EV_ABS, AxisCode(axis), value);
  }
  bool set_button(int button, bool pressed) override {
    const int code = ButtonCode(button);
    return code >= 0 && write(EV_KEY, code, pressed ? 1 : 0);
  }

 private:
  bool write(unsigned type, int code, int value) {
    return libevdev_uinput_write_event(ui_, type, unsigned(code), value) == 0 &&
           libevdev_uinput_write_event(ui_, EV_SYN, SYN_REPORT, 0) == 0;
  }
  int fd_;
  libevdev_uinput* ui_;
};

class UinputBackend : public Backend {
 public:
  explicit UinputBackend(std::string path) : path_(std::move(path)) {}

  bool available(std::string& why) override {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      why = open_error(path_, errno);
      return false;
    }
    ::close(fd);
    return true;
  }

  std::unique_ptr<Joystick> create(const Description& description, std::string& why) override {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      why = open_error(path_, errno);
      return nullptr;
    }
    const EvdevPtr dev = MakeEvdevDescription(description);
    libevdev_uinput* ui = nullptr;
    const int rc = libevdev_uinput_create_from_device(dev.get(), fd, &ui);
    if (rc != 0) {
      why = "cannot create " + DeviceName(description.number) + " on " + path_ + ": " +
            std::strerror(-rc);
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<UinputJoystick>(fd, ui);
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<Backend> MakeUinputBackend(std::string path) {
  return std::make_unique<UinputBackend>(std::move(path));
}

}  // namespace kovo::joystick
