#include "kovp_protocol.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kovo::kovp {

bool NextToken(std::string_view payload, size_t& pos, std::string_view& token) {
  if (pos >= payload.size()) return false;
  const size_t colon = payload.find(':', pos);
  if (colon == std::string_view::npos) {
    token = payload.substr(pos);
    pos = payload.size();
  } else {
    token = payload.substr(pos, colon - pos);
    pos = colon + 1;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int32_t n = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<int32_t> ParseVarNumber(std::string_view token) {
  const auto n = ParseInt32(Trim(token));
  if (!n || *n < 0 || *n > 9999) return std::nullopt;
  return n;
}

std::optional<int32_t> ParseValue(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return 0;
  return ParseInt32(text);
}

std::string ValueLine(int32_t number, int32_t value) {
  char buf[32];
  std::string s(kResp);
  auto r = std::to_chars(buf, buf + sizeof buf, number);
  s.append(buf, r.ptr);
  s += '=';
  r = std::to_chars(buf, buf + sizeof buf, value);
  s.append(buf, r.ptr);
  s += ':';
  return s;
}

ClassifiedLine ClassifyLine(std::string_view line) {
  if (line == kVivo) return {LineKind::Vivo, {}};
  if (line == kFin) return {LineKind::Fin, {}};
  if (line.starts_with(kInicio)) return {LineKind::Inicio, line.substr(kInicio.size())};
  if (line.starts_with(kResp)) return {LineKind::Resp, line.substr(kResp.size())};
  if (line.starts_with(kReset)) return {LineKind::Reset, line.substr(kReset.size())};
  if (line.starts_with(kDown)) return {LineKind::Down, line.substr(kDown.size())};
  if (line.empty()) return {LineKind::Empty, {}};
  return {LineKind::Unknown, {}};
}

char* LineReader::Reserve(size_t n) {
  // Consumed lines go first, so the buffer stays near one line's size.
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, used_ - pos_);
    used_ -= pos_;
    scan_ -= pos_;
    pos_ = 0;
  }
  if (buf_.size() < used_ + n) buf_.resize(used_ + n);
  return buf_.data() + used_;
}

void LineReader::Commit(size_t n) { used_ += std::min(n, buf_.size() - used_); }

void LineReader::Append(std::string_view bytes) {
  std::memcpy(Reserve(bytes.size()), bytes.data(), bytes.size());
  Commit(bytes.size());
}

bool LineReader::Next(std::string_view& line) {
  if (overlong_) return false;
  const char* base = buf_.data();
  const void* lf = std::memchr(base + scan_, '\n', used_ - scan_);
  if (!lf) {
    scan_ = used_;
    // Room for the CR of a line of the longest length.
    if (used_ - pos_ > kMaxLineLength + 1) overlong_ = true;
    if (pos_ == used_) {
      pos_ = used_ = scan_ = 0;
      // A burst that grew the buffer does not keep its memory.
      if (buf_.size() > 2 * kMaxLineLength) std::string().swap(buf_);
    }
    return false;
  }
  const size_t end = size_t(static_cast<const char*>(lf) - base);
  line = std::string_view(base + pos_, end - pos_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos_ = scan_ = end + 1;
  if (line.size() > kMaxLineLength) {
    overlong_ = true;
    return false;
  }
  return true;
}

void LineReader::Clear() {
  std::string().swap(buf_);
  used_ = pos_ = scan_ = 0;
}

}  // namespace kovo::kovp
