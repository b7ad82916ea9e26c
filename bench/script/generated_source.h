#pragma once
// The generated cockpit of the compile benchmarks: n variables with five command lines
// each (10000 variables: 50000 command lines, the largest script). Past the 10000
// variable numbers, n = 20000 is 10000 variables with ten command lines each.
#include <algorithm>
#include <string>

#include "records.h"

namespace kovo::bench {

inline std::string generate_source(int size) {
  const int variables = std::min(size, int(kovo::kVariableCount));
  const int repeats = size / variables;
  std::string s = "// generated cockpit\n";
  s.reserve(size_t(size) * 260);
  for (int v = 0; v < variables; ++v) {
    const std::string n = std::to_string(v);
    const std::string next = std::to_string((v + 1) % variables);
    switch (v % 4) {
      case 0:
        s += "Var " + n + ", Name N" + n + ", Link FSUIPC_IN, Offset $0BC0, Length 2 // gear\n";
        break;
      case 1:
        s += "Var " + n + ", Link VARDO_OUT, Device 1, Output " + std::to_string(v % 256) + "\n";
        break;
      case 2:
        s += "Var " + n + ", Name N" + n + ", Link SUBRUTINE\n";
        break;
      default:
        s += "Var " + n + ", Value 5 // plain\n";
        break;
    }
    // Five command lines per variable; names refer forwards and backwards.
    s += "{\n";
    for (int r = 0; r < repeats; ++r) {
    s += "  IF V" + n + " > 5\n";
    s += "  {\n";
    s += "    V" + next + " = V" + n + " + 1 // step\n";
    s += "  }\n";
    s += "  ELSE\n";
    s += "  {\n";
    s += "    V" + n + " = TIMER(V" + next + ", 10, 100)\n";
    s += "  }\n";
    s += "  C0 = &N" + std::to_string((v / 4) * 4) + " AND 1\n";
    }
    s += "}\n";
  }
  return s;
}

}  // namespace kovo::bench
