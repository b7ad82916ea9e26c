#pragma once
// The ring of key codes that a key card fills from its reports and the polling timer
// drains. A full ring refuses a new code instead of wrapping onto unread ones.
#include <array>
#include <cstdint>
#include <optional>

namespace kovo {

class KeyRing {
 public:
  static constexpr int kSlots = 64;  // one slot stays free, so 63 codes can wait

  // Appends a code; false (and nothing stored) when the ring is full.
  bool push(uint8_t code) {
    const int next = advance(write_);
    if (next == read_) return false;
    codes_[size_t(write_)] = code;
    write_ = next;
    return true;
  }
  std::optional<uint8_t> pop() {
    if (read_ == write_) return std::nullopt;
    const uint8_t code = codes_[size_t(read_)];
    read_ = advance(read_);
    return code;
  }
  bool empty() const { return read_ == write_; }
  int size() const { return (write_ - read_ + kSlots) % kSlots; }
  void clear() { read_ = write_ = 0; }

 private:
  static int advance(int pos) { return (pos + 1) % kSlots; }
  std::array<uint8_t, kSlots> codes_{};
  int read_ = 0;
  int write_ = 0;
};

}  // namespace kovo
