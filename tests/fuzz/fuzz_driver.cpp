// A stand-in for libFuzzer where the compiler has none: runs the seed inputs, then random
// and mutated inputs until a run count or a time limit is reached. It takes the same
// flags as libFuzzer for what it does (-runs=N, -max_total_time=S, -seed=N,
// -seed_inputs=a,b), and files or folders of seed inputs as further arguments.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void add_seed(std::vector<Bytes>& seeds, const std::filesystem::path& p) {
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) {
    for (const auto& e : std::filesystem::directory_iterator(p, ec))
      if (e.is_regular_file()) seeds.push_back(read_file(e.path()));
  } else if (std::filesystem::is_regular_file(p, ec)) {
    seeds.push_back(read_file(p));
  } else {
    std::fprintf(stderr, "fuzz driver: no seed input %s\n", p.c_str());
  }
}

Bytes mutate(Bytes b, std::mt19937_64& rng, const std::vector<Bytes>& seeds) {
  const int edits = 1 + int(rng() % 8);
  for (int i = 0; i < edits; ++i) {
    switch (rng() % 6) {
      case 0:  // overwrite a byte
        if (!b.empty()) b[rng() % b.size()] = uint8_t(rng());
        break;
      case 1:  // flip a bit
        if (!b.empty()) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
        break;
      case 2:  // insert bytes
        b.insert(b.begin() + std::ptrdiff_t(b.empty() ? 0 : rng() % (b.size() + 1)),
                 size_t(1 + rng() % 8), uint8_t(rng()));
        break;
      case 3:  // erase a range
        if (!b.empty()) {
          const size_t at = rng() % b.size();
          const size_t n = std::min<size_t>(b.size() - at, 1 + rng() % 16);
          b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
        }
        break;
      case 4:  // cut the end
        b.resize(b.empty() ? 0 : rng() % (b.size() + 1));
        break;
      default:  // splice in a piece of another seed
        if (!seeds.empty()) {
          const Bytes& other = seeds[rng() % seeds.size()];
          if (!other.empty()) {
            const size_t from = rng() % other.size();
            const size_t n = std::min<size_t>(other.size() - from, 1 + rng() % 64);
            const size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
            b.insert(b.begin() + std::ptrdiff_t(at), other.begin() + std::ptrdiff_t(from),
                     other.begin() + std::ptrdiff_t(from + n));
          }
        }
        break;
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 100000;
  double seconds = 3;
  uint64_t seed = 1;
  std::vector<Bytes> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&](std::string_view flag) { return std::string(a.substr(flag.size())); };
    if (a.starts_with("-runs=")) {
      runs = std::atol(value("-runs=").c_str());
    } else if (a.starts_with("-max_total_time=")) {
      seconds = std::atof(value("-max_total_time=").c_str());
    } else if (a.starts_with("-seed=")) {
      seed = std::strtoull(value("-seed=").c_str(), nullptr, 10);
    } else if (a.starts_with("-seed_inputs=")) {
      std::string list = value("-seed_inputs=");
      size_t start = 0;
      while (start <= list.size()) {
        const size_t end = std::min(list.find(',', start), list.size());
        if (end > start) add_seed(seeds, list.substr(start, end - start));
        start = end + 1;
      }
    } else if (a.starts_with("-")) {
      // Other libFuzzer flags mean nothing here.
    } else {
      add_seed(seeds, std::string(a));
    }
  }

  for (const Bytes& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());

  std::mt19937_64 rng(seed);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  long done = 0;
  for (; done < runs; ++done) {
    if (done % 64 == 0 && std::chrono::steady_clock::now() >= deadline) break;
    Bytes input;
    if (seeds.empty() || rng() % 4 == 0) {
      input.resize(rng() % 2048);
      for (uint8_t& c : input) c = uint8_t(rng());
    } else {
      input = mutate(seeds[rng() % seeds.size()], rng, seeds);
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("fuzz driver: %zu seeds, %ld inputs, no fault\n", seeds.size(), done);
  return 0;
}
