#pragma once
// The flight-simulator exchange of the polling timer: open the link and show its state,
// write the variables changed toward the simulator, read the offsets linked to variables
// and assign what was read.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsuipc_link.h"

namespace kovo {

class TVariable;
class ScriptEngine;

// Status text of a result code 0..15 ("" beyond).
std::string_view SimResultText(uint32_t code);
// Simulator name of a reported kind 0..12 ("" beyond).
std::string_view SimulatorName(uint32_t kind);
// "7.025c": digit 1, ".", digits 2..4 from the top nibbles, then the build as a letter.
std::string SimVersionText(uint32_t version);

// An offset text: decimal, or hexadecimal after "$"; it must lie in 0..65535.
std::optional<uint32_t> ParseSimOffset(std::string_view text);

// The bytes written for a variable's value: `longitud` 1, 2 or 4 gives the low bytes of
// the value, little-endian; 8 gives the double value / 10^cifras. Returns the byte
// count, 0 for any other length.
size_t EncodeSimValue(int32_t value, int32_t longitud, int32_t cifras, uint8_t out[8]);
// The value of bytes read: 1 and 2 signed when `is_signed`, 4 always signed, 8 the
// double times 10^cifras rounded half to even. Empty for other lengths and for a double
// that is not a number; a double beyond the 32-bit range gives the nearest end.
std::optional<int32_t> DecodeSimValue(const uint8_t* bytes, int32_t longitud, bool is_signed,
                                      int32_t cifras);

class SimExchange {
 public:
  using ErrorFn = std::function<void(const std::exception&)>;

  explicit SimExchange(std::unique_ptr<FsuipcLink> link) : link_(std::move(link)) {}

  // ConnectFlightSim.
  void Connect();
  void Close();
  // Steps 5 to 8 of the polling timer. Errors of the assignments go to `report`, and
  // the exchange goes on with the next variable. When the simulator side holds its lock
  // too long, the rest of this exchange is skipped and the link kept: pending writes
  // stay pending, reads wait for the next run.
  void Exchange(const std::vector<TVariable*>& write_list,
                const std::vector<TVariable*>& read_list, const ErrorFn& report);

  // Mark the link down at a start: no exchange until Connect succeeds.
  void set_disconnected() { connected_ = false; }

  bool connected() const { return connected_; }
  bool reconnect_wanted() const { return reconnect_wanted_; }
  void set_reconnect_wanted(bool wanted) { reconnect_wanted_ = wanted; }
  uint32_t result() const { return result_; }

  // Texts of the simulator panel.
  std::string status_text;
  std::string simulator_text;
  std::string version_text;

 private:
  void write_changed(const std::vector<TVariable*>& write_list, const ErrorFn& report);
  void read_all(const std::vector<TVariable*>& read_list, const ErrorFn& report);

  std::unique_ptr<FsuipcLink> link_;
  // Read destinations of one exchange, one per entry of the read list.
  std::vector<std::array<uint8_t, 8>> buffers_;
  std::vector<bool> queued_;
  bool connected_ = false;
  bool skipped_ = false;  // this exchange was skipped (lock not had in time)
  bool reconnect_wanted_ = false;
  uint32_t result_ = 0;
};

}  // namespace kovo
