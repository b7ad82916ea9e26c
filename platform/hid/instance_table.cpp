#include "instance_table.h"

#include <filesystem>
#include <sstream>

#include "replace_file.h"

namespace kovo::hid {

InstanceTable::InstanceTable(std::string path, bool read_only, LogFn log)
    : path_(std::move(path)), read_only_(read_only), log_(std::move(log)) {
  // A named pipe in its place would hold the server's start: only a regular file is read.
  std::string why;
  std::istringstream in(read_settings_text(path_, &why));
  std::error_code ec;
  if (!why.empty() && log_ &&
      std::filesystem::symlink_status(path_, ec).type() != std::filesystem::file_type::not_found)
    log_("HID card numbers: " + why + "; the table starts empty");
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
  std::unique_lock lock(mu_);
  auto it = numbers_.find(port_path);
  if (it != numbers_.end()) return it->second;
  if (read_only_ || highest_ == 65535) return 0;
  const uint16_t n = ++highest_;
  numbers_[port_path] = n;
  const std::string failed = save_locked();
  save_ok_ = failed.empty();
  lock.unlock();
  if (!failed.empty() && log_) log_("HID card numbers not saved: " + failed);
  return n;
}

bool InstanceTable::last_save_ok() const {
  std::lock_guard lock(mu_);
  return save_ok_;
}

std::string InstanceTable::save_locked() {
  std::string text;
  for (const auto& [port, n] : numbers_) text += port + '=' + std::to_string(n) + "\r\n";
  return replace_file(path_, std::string_view(text)).message;
}

}  // namespace kovo::hid
