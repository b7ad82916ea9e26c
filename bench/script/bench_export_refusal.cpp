// How soon the server's reader of an enciphered export refuses a 300 MB file whose
// second record does not convert (a valid first record, then zeros: a sparse file that
// costs no disk). Shown: the time to the refusal (median of several runs), the bytes
// the reader took from the file, and the process's peak resident size.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "enciphered_export.h"
#include "script_tree.h"

namespace {

namespace fs = std::filesystem;
using kovo::bench::Clock;
using kovo::bench::Median;
using kovo::bench::MsSince;

constexpr int kRuns = 5;
constexpr uint64_t kFileBytes = uint64_t(300) << 20;

// Bytes this process has read through read() and its kin so far.
uint64_t bytes_read_so_far() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("kovo-bench-vxc-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "big.vxc").string();
  {
    kovo::ScriptTree tree;
    kovo::c_var first;
    first.activo = true;
    first.nvar = 1;
    first.nombre = "FIRST";
    tree.append_variable(first);
    const std::vector<uint8_t> head = kovo::encoded_export_bytes(tree, kovo::export_key_base());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    fs::resize_file(path, kFileBytes / kovo::kVxcRecordSize * kovo::kVxcRecordSize);
  }
  std::vector<double> ms;
  uint64_t read_per_run = 0;
  bool refused = true;
  for (int i = 0; i < kRuns; ++i) {
    const uint64_t before = bytes_read_so_far();
    const auto t0 = Clock::now();
    const kovo::ScriptFileContents c = kovo::read_encoded_export(path, kovo::export_key_base());
    ms.push_back(MsSince(t0));
    read_per_run = bytes_read_so_far() - before;
    refused = refused && !c.ok() && c.error.find("Record 1 ") != std::string::npos;
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("Refusing a %llu MB .vxc whose record 1 does not convert (median of %d runs)\n",
              static_cast<unsigned long long>(kFileBytes >> 20), kRuns);
  std::printf("%12s %14s %14s %9s\n", "refusal ms", "read per run", "peak RSS MB", "refused");
  std::printf("%12.1f %14llu %14.1f %9s\n", Median(ms),
              static_cast<unsigned long long>(read_per_run), double(usage.ru_maxrss) / 1024.0,
              refused ? "yes" : "NO");
  fs::remove_all(dir);
  return refused ? 0 : 1;
}
