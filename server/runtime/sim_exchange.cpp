#include "sim_exchange.h"

#include <array>
#include <cmath>
#include <span>

#include "bytes.h"
#include "script_engine.h"
#include "script_error.h"
#include "script_variable.h"
#include "settings.h"
#include "shm_segment.h"

namespace kovo {

namespace {

constexpr std::string_view kResultTexts[] = {
    "Ok",
    "Attempt to Open when already Open",
    "Cannot link to FSUIPC or WideClient",
    "Failed to Register common message with Windows",
    "Failed to create Atom for mapping filename",
    "Failed to create a file mapping object",
    "Failed to open a view to the file map",
    "Incorrect version of FSUIPC, or not FSUIPC",
    "Sim is not version requested",
    "Call cannot execute, link not Open",
    "Call cannot execute: no requests accumulated",
    "IPC timed out all retries",
    "IPC sendmessage failed all retries",
    "IPC request contains bad data",
    "Maybe running on WideClient, but FS not running on Server, or wrong FSUIPC",
    "Read or Write request cannot be added, memory for Process is full",
};

constexpr std::string_view kSimulatorNames[] = {
    "Any", "FS98", "FS2K", "CFS2", "CFS1", "FLY", "FS2002", "FS2004",
    "FSX", "ESP", "P3D 32b", "FSX 64b", "P3D 64b",
};

bool valid_length(int32_t longitud) {
  return longitud == 1 || longitud == 2 || longitud == 4 || longitud == 8;
}

// The offset of a variable's link, checked against the offset space for its length.
// Raises the script error that the polling timer reports.
uint32_t checked_offset(const c_var& d) {
  const auto offset = ParseSimOffset(d.varl);
  if (!offset) throw ConvertError("'" + d.varl + "' is not a valid offset");
  if (!InOffsetSpace(*offset, size_t(d.longitud)))
    throw VariableRangeError("offset " + d.varl + " with length " + std::to_string(d.longitud) +
                             " lies outside the offset space");
  return *offset;
}

}  // namespace

std::string_view SimResultText(uint32_t code) {
  return code < std::size(kResultTexts) ? kResultTexts[code] : std::string_view{};
}

std::string_view SimulatorName(uint32_t kind) {
  return kind < std::size(kSimulatorNames) ? kSimulatorNames[kind] : std::string_view{};
}

std::string SimVersionText(uint32_t version) {
  auto digit = [&](int shift) { return char('0' + int((version >> shift) & 15u)); };
  std::string t;
  t += digit(28);
  t += '.';
  t += digit(24);
  t += digit(20);
  t += digit(16);
  if ((version & 0xFFFFu) != 0) t += char('a' + int(version & 0xFFu) - 1);
  return t;
}

std::optional<uint32_t> ParseSimOffset(std::string_view text) {
  const auto v = ParseSettingInt(text);
  if (!v || *v < 0 || *v > 65535) return std::nullopt;
  return uint32_t(*v);
}

size_t EncodeSimValue(int32_t value, int32_t longitud, int32_t cifras, uint8_t out[8]) {
  switch (longitud) {
    case 1:
      out[0] = uint8_t(uint32_t(value));
      return 1;
    case 2: {
      const uint32_t u = uint32_t(value);
      out[0] = uint8_t(u);
      out[1] = uint8_t(u >> 8);
      return 2;
    }
    case 4:
      put_i32(out, value);
      return 4;
    case 8:
      put_f64(out, double(value) / std::pow(10.0, double(cifras)));
      return 8;
    default:
      return 0;
  }
}

std::optional<int32_t> DecodeSimValue(const uint8_t* b, int32_t longitud, bool is_signed,
                                      int32_t cifras) {
  switch (longitud) {
    case 1:
      return is_signed ? int32_t(int8_t(b[0])) : int32_t(b[0]);
    case 2: {
      const uint16_t u = uint16_t(b[0] | (b[1] << 8));
      return is_signed ? int32_t(int16_t(u)) : int32_t(u);
    }
    case 4:
      return get_i32(b);
    case 8: {
      const double r = std::nearbyint(get_f64(b) * std::pow(10.0, double(cifras)));
      if (std::isnan(r)) return std::nullopt;
      if (r >= 2147483647.0) return INT32_MAX;
      if (r <= -2147483648.0) return INT32_MIN;
      return int32_t(r);
    }
    default:
      return std::nullopt;
  }
}

void SimExchange::Connect() {
  if (!connected_) link_->close();
  const FsuipcResult r = link_->open(kAnySimulator);
  result_ = uint32_t(r);
  status_text = std::string(SimResultText(result_));
  if (r == FsuipcResult::Ok) {
    simulator_text = std::string(SimulatorName(link_->simulator_kind()));
    version_text = SimVersionText(link_->version());
    connected_ = true;
    reconnect_wanted_ = false;
  } else {
    connected_ = false;
    simulator_text.clear();
    version_text.clear();
    reconnect_wanted_ = true;
  }
}

void SimExchange::Close() {
  link_->close();
  connected_ = false;
}

void SimExchange::write_changed(const std::vector<TVariable*>& write_list,
                                const ErrorFn& report) {
  for (TVariable* v : write_list) {
    if (!v->cambiadonf || !v->datos) continue;
    const c_var& d = *v->datos;
    if (!valid_length(d.longitud)) {
      v->cambiadonf = false;  // nothing to write for this length, ever
      continue;
    }
    uint32_t offset;
    try {
      offset = checked_offset(d);
    } catch (const std::exception& e) {
      v->cambiadonf = false;  // it could never be written; report it once per change
      report(e);
      continue;
    }
    uint8_t bytes[8];
    const size_t n = EncodeSimValue(v->valornf, d.longitud, d.cifras, bytes);
    FsuipcResult r = link_->write(offset, std::span<const uint8_t>(bytes, n));
    if (r == FsuipcResult::Ok) r = link_->process();
    result_ = uint32_t(r);
    if (r == FsuipcResult::TimedOut) {
      // The simulator side holds the lock: skip this exchange, keep the link; the values
      // stay pending for the next run.
      skipped_ = true;
      return;
    }
    if (r != FsuipcResult::Ok) {
      // The value stays pending: it is written again once the link is back. The rest
      // stay pending too; writing them on a failed link would fail the same way.
      connected_ = false;
      return;
    }
    v->cambiadonf = false;
  }
}

void SimExchange::read_all(const std::vector<TVariable*>& read_list, const ErrorFn& report) {
  buffers_.assign(read_list.size(), {});
  queued_.assign(read_list.size(), false);
  size_t count = 0;
  for (size_t i = 0; i < read_list.size(); ++i) {
    const TVariable* v = read_list[i];
    if (!v->datos || !valid_length(v->datos->longitud)) continue;
    uint32_t offset;
    try {
      offset = checked_offset(*v->datos);
    } catch (const std::exception& e) {
      report(e);
      continue;
    }
    const FsuipcResult r =
        link_->read(offset, std::span<uint8_t>(buffers_[i].data(), size_t(v->datos->longitud)));
    if (r != FsuipcResult::Ok) {
      result_ = uint32_t(r);
      connected_ = false;
      link_->close();  // drops the requests already queued into our buffers
      return;
    }
    queued_[i] = true;
    ++count;
  }
  if (count == 0) return;
  const FsuipcResult r = link_->process();
  result_ = uint32_t(r);
  if (r == FsuipcResult::TimedOut) return;  // skipped; read again at the next run
  if (r != FsuipcResult::Ok) {
    connected_ = false;
    return;
  }
  for (size_t i = 0; i < read_list.size(); ++i) {
    if (!queued_[i]) continue;
    TVariable* v = read_list[i];
    const c_var& d = *v->datos;
    const uint8_t* b = buffers_[i].data();
    switch (d.longitud) {
      case 1: v->d1 = b[0]; break;
      case 2: v->d2 = uint16_t(b[0] | (b[1] << 8)); break;
      case 4: v->d4 = uint32_t(get_i32(b)); break;
      case 8: v->d8 = get_f64(b); break;
    }
    const auto value = DecodeSimValue(b, d.longitud, d.tipo == "1", d.cifras);
    if (!value) continue;
    try {
      v->asignar(*value, false, true, false);
    } catch (const std::exception& e) {
      report(e);
    }
  }
}

void SimExchange::Exchange(const std::vector<TVariable*>& write_list,
                           const std::vector<TVariable*>& read_list, const ErrorFn& report) {
  skipped_ = false;
  if (connected_) write_changed(write_list, report);
  if (connected_ && !skipped_) read_all(read_list, report);
  if (!connected_) Connect();
}

}  // namespace kovo
