// kovo_compiler end to end, as the server runs it: a real process on a generated source
// of 2500, 5000 and 10000 variables (the largest: 50000 command lines). Beside each
// figure its floor, measured in the same run: writing the same bytes as the compiled
// file, the same way (a temporary file, flushed to disk, renamed over the old one).
// Each figure is the median of several runs; the machine may be shared.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "generated_source.h"
#include "replace_file.h"

namespace {

namespace fs = std::filesystem;
using kovo::bench::Clock;
using kovo::bench::Median;
using kovo::bench::MsSince;

constexpr int kRuns = 7;

}  // namespace

int main(int argc, char** argv) {
  // Another program folder may be given, to measure another build the same way.
  const std::string bin = argc > 1 ? argv[1] : KOVO_BIN_DIR;
  const std::string exe = bin + "/kovo_compiler";
  const fs::path dir = fs::temp_directory_path() / ("kovo-bench-compile-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("kovo_compiler end to end (median of %d runs)\n", kRuns);
  std::printf("%9s %8s %10s %11s %13s %7s %12s\n", "variables", "lines", "output MB",
              "compile ms", "floor ms", "ratio", "ms per 1000");
  bool ok = true;
  for (int size : {2500, 5000, 10000}) {
    const std::string text = kovo::bench::generate_source(size);
    const std::string source = (dir / ("cockpit" + std::to_string(size) + ".txt")).string();
    const std::string output = (dir / ("cockpit" + std::to_string(size) + ".vxs")).string();
    const std::string log = (dir / "kovo.log").string();
    std::ofstream(source, std::ios::binary) << text;
    std::vector<double> compile, floor;
    for (int i = 0; i < kRuns; ++i) {
      const auto t0 = Clock::now();
      if (!kovo::bench::RunToSuccess(exe, {"None", source, output, log})) {
        std::printf("kovo_compiler failed on %s\n", source.c_str());
        ok = false;
        break;
      }
      compile.push_back(MsSince(t0));
    }
    if (!ok) break;
    std::string bytes;
    {
      std::ifstream in(output, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string floor_path = (dir / "floor.vxs").string();
    for (int i = 0; i < kRuns; ++i) {
      const auto t0 = Clock::now();
      kovo::replace_file(floor_path, bytes);
      floor.push_back(MsSince(t0));
    }
    const double c = Median(compile), f = Median(floor);
    std::printf("%9d %8zu %10.1f %11.1f %13.1f %7.2f %12.2f\n", size,
                size_t(std::count(text.begin(), text.end(), '\n')), double(bytes.size()) / 1e6, c, f,
                c / f, c / (double(size) / 1000.0));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok ? 0 : 1;
}
