#include "instance_table.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "readable_file.h"

namespace kovo::hid {

InstanceTable::InstanceTable(std::string path, bool read_only)
    : path_(std::move(path)), read_only_(read_only) {
  // A named pipe in its place would hold the server's start: only a regular file is read.
  std::istringstream in(read_settings_text(path_, nullptr));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.rfind('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string num = line.substr(eq + 1);
    if (num.empty() || num.size() > 5 || num.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const unsigned long n = std::stoul(num);
    if (n < 1 || n > 65535) continue;
    numbers_[line.substr(0, eq)] = uint16_t(n);
    if (n > highest_) highest_ = uint16_t(n);
  }
}

uint16_t InstanceTable::number_for(const std::string& port_path) {
  if (port_path.empty() || port_path.find_first_of("=\r\n") != std::string::npos) return 0;
  std::lock_guard lock(mu_);
  auto it = numbers_.find(port_path);
  if (it != numbers_.end()) return it->second;
  if (read_only_ || highest_ == 65535) return 0;
  const uint16_t n = ++highest_;
  numbers_[port_path] = n;
  save_ok_ = save_locked();
  return n;
}

bool InstanceTable::last_save_ok() const {
  std::lock_guard lock(mu_);
  return save_ok_;
}

bool InstanceTable::save_locked() {
  // Written beside the old table and renamed over it, so a failed write keeps it whole.
  const std::string tmp = path_ + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const auto& [port, n] : numbers_) out << port << '=' << n << "\r\n";
    out.flush();
    if (!out) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace kovo::hid
