// Any bytes as a list of script sources (separated by byte 0x01), grouped into one.
#include <cstdint>
#include <string>
#include <vector>

#include "grouping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<kovo::GroupSource> sources(1);
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n' || c == '\x01') {
      sources.back().lines.push_back(line);
      line.clear();
      if (c == '\x01') sources.emplace_back();
    } else {
      line += c;
    }
  }
  sources.back().lines.push_back(line);
  kovo::ScriptGrouper grouper;
  std::string error;
  grouper.group(sources, &error);
  return 0;
}
