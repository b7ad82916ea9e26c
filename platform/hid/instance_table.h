#pragma once
// Gives each USB port path a number from 1 up, in order of first sight, and keeps the
// table in a file so that a card keeps its number across replugs and restarts.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kovo::hid {

class InstanceTable {
 public:
  // Reads the table from `path` (a missing or unreadable file, or one that is not a
  // regular file of at most 4 MB, starts an empty table;
  // lines that do not read as "<port path>=<number>" are skipped).
  // A `read_only` table gives only the numbers it holds (0 for a new port path) and is
  // never written. `log` gets a line naming the table when one that exists cannot be
  // read, and when a save fails (a save goes through the one writer, FileReplacer: what
  // stands in the table's place is judged as a save judges it).
  using LogFn = std::function<void(const std::string&)>;
  explicit InstanceTable(std::string path, bool read_only = false, LogFn log = {});

  // The number of a port path, assigning the next one (and saving the table) at first
  // sight. 0 for an empty path or when the 16-bit numbers are used up.
  uint16_t number_for(const std::string& port_path);
  // False when the last save failed (the number is still given out).
  bool last_save_ok() const;

 private:
  // The table written whole; empty when it was, else why not.
  std::string save_locked();
  mutable std::mutex mu_;
  std::string path_;
  bool read_only_ = false;
  LogFn log_;
  std::map<std::string, uint16_t> numbers_;
  uint16_t highest_ = 0;
  bool save_ok_ = true;
};

}  // namespace kovo::hid
