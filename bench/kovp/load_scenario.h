#pragma once
// The KOVP load scenario: `clients` connections register the same `variables`; the
// first of them also sets values as fast as its window of unanswered sets allows. Every
// value line that any client receives is counted; each set is timed to the arrival of
// its value line at the setter and at the last of all clients.
#include <cstdint>
#include <string>
#include <vector>

namespace kovo::bench {

struct LoadOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  int clients = 50;
  int variables = 100;
  int first_variable = 0;
  double seconds = 5.0;
  double warmup_seconds = 1.0;
  int window = 8;  // sets in flight at once
};

struct LoadResult {
  bool ok = false;
  std::string error;
  double seconds = 0;
  uint64_t sets = 0;
  uint64_t lines = 0;  // value lines received by all clients
  double lines_per_second = 0;
  double sets_per_second = 0;
  double rtt_median_us = 0;
  double rtt_p99_us = 0;
  double rtt_max_us = 0;
  // From a set to its value line at the last of all clients (sampled when more than
  // one set is in flight).
  double last_median_us = 0;
  double last_p99_us = 0;
};

// Runs the scenario against a server that already listens (blocking; call it from a
// thread other than the server's).
LoadResult RunLoad(const LoadOptions& options);

std::string FormatLoadResult(const LoadOptions& options, const LoadResult& r);

}  // namespace kovo::bench
