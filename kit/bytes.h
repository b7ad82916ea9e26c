#pragma once
// Little-endian reads and writes into byte buffers: every file and datagram layout
// of the system is encoded field by field with these, never by casting a struct.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kovo {

inline void put_u8(uint8_t* p, uint8_t v) { p[0] = v; }
inline void put_i32(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  p[0] = uint8_t(u); p[1] = uint8_t(u >> 8); p[2] = uint8_t(u >> 16); p[3] = uint8_t(u >> 24);
}
inline int32_t get_i32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}
inline void put_f64(uint8_t* p, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(u >> (8 * i));
}
inline double get_f64(const uint8_t* p) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= uint64_t(p[i]) << (8 * i);
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

// A string field: one length byte, then room for `max_len` single-byte characters.
// Longer texts are cut to the field's maximum; unused room is written as zeros.
inline void put_short_string(uint8_t* p, std::string_view s, size_t max_len) {
  const size_t n = s.size() < max_len ? s.size() : max_len;
  p[0] = uint8_t(n);
  std::memcpy(p + 1, s.data(), n);
  std::memset(p + 1 + n, 0, max_len - n);
}
// Reads only as many characters as the length byte says, never past the field's room.
inline std::string get_short_string(const uint8_t* p, size_t max_len) {
  size_t n = p[0];
  if (n > max_len) n = max_len;
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

}  // namespace kovo
