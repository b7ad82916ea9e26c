#include "report_descriptor.h"

#include <map>
#include <vector>

namespace kovo::hid {

size_t output_report_length(std::span<const uint8_t> d) {
  struct Globals {
    uint32_t report_size = 0;
    uint32_t report_count = 0;
    uint32_t report_id = 0;
  };
  Globals g;
  std::vector<Globals> stack;
  std::map<uint32_t, uint64_t> bits;  // output bits per report id
  size_t i = 0;
  while (i < d.size()) {
    const uint8_t prefix = d[i];
    if (prefix == 0xFE) {  // long item: size in the next byte
      if (i + 1 >= d.size()) break;
      i += 3 + size_t(d[i + 1]);
      continue;
    }
    static constexpr size_t kSizes[4] = {0, 1, 2, 4};
    const size_t n = kSizes[prefix & 3];
    if (i + 1 + n > d.size()) break;
    uint32_t value = 0;
    for (size_t k = 0; k < n; ++k) value |= uint32_t(d[i + 1 + k]) << (8 * k);
    switch (prefix & 0xFC) {
      case 0x74: g.report_size = value; break;
      case 0x94: g.report_count = value; break;
      case 0x84: g.report_id = value; break;
      case 0xA4: stack.push_back(g); break;
      case 0xB4:
        if (!stack.empty()) {
          g = stack.back();
          stack.pop_back();
        }
        break;
      case 0x90:  // Output main item
        bits[g.report_id] += uint64_t(g.report_size) * g.report_count;
        break;
      default: break;
    }
    i += 1 + n;
  }
  uint64_t longest = 0;
  for (const auto& [id, b] : bits) longest = b > longest ? b : longest;
  if (longest == 0) return 0;
  const uint64_t bytes = (longest + 7) / 8 + 1;
  return bytes > 4096 ? 4096 : size_t(bytes);
}

}  // namespace kovo::hid
