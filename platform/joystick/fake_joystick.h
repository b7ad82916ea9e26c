#pragma once
// A joystick backend for tests: each device keeps its axes and buttons as a real one
// does, and every event sent.
#include <map>

#include "joystick.h"

namespace kovo::joystick {

class FakeBackend : public Backend {
 public:
  struct State {
    Description description;
    std::map<Axis, int32_t> axes;   // every described axis, from its centre
    std::map<int, bool> buttons;    // every described button
    std::vector<std::string> sent;  // "X=100", "B3=1"
    bool refuse = false;            // sends fail
    bool alive = true;              // false once the device is destroyed
  };

  bool is_available = true;
  std::string unavailable_reason = "cannot open /dev/uinput: No such file or directory (error 2)";
  int created = 0;
  std::vector<std::shared_ptr<State>> devices;  // in order of creation

  bool available(std::string& why) override {
    if (!is_available) why = unavailable_reason;
    return is_available;
  }

  std::unique_ptr<Joystick> create(const Description& d, std::string& why) override {
    if (!is_available) {
      why = unavailable_reason;
      return nullptr;
    }
    auto s = std::make_shared<State>();
    s->description = d;
    for (Axis a : d.axes) s->axes[a] = (kAxisMin + kAxisMax + 1) / 2;
    for (int b = 1; b <= d.buttons; ++b) s->buttons[b] = false;
    devices.push_back(s);
    ++created;
    return std::make_unique<Device>(s);
  }

  // The live device with this number, or null.
  State* device(int number) {
    for (auto& s : devices)
      if (s->alive && s->description.number == number) return s.get();
    return nullptr;
  }

 private:
  class Device : public Joystick {
   public:
    explicit Device(std::shared_ptr<State> s) : s_(std::move(s)) {}
    ~Device() override { s_->alive = false; }
    bool set_axis(Axis a, int32_t v) override {
      if (s_->refuse || !s_->axes.count(a)) return false;
      s_->axes[a] = v;
      s_->sent.push_back(std::string(kAxisNames[int(a)]) + "=" + std::to_string(v));
      return true;
    }
    bool set_button(int b, bool p) override {
      if (s_->refuse || !s_->buttons.count(b)) return false;
      s_->buttons[b] = p;
      s_->sent.push_back("B" + std::to_string(b) + "=" + (p ? "1" : "0"));
      return true;
    }

   private:
    static constexpr const char* kAxisNames[] = {"X", "Y", "Z", "RX", "RY", "RZ", "SL1", "SL2"};
    std::shared_ptr<State> s_;
  };
};

}  // namespace kovo::joystick
