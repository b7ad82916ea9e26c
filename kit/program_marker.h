#pragma once
// The marker that tells this generation's programs from older copies of the same name.
// Every program puts KOVO_PROGRAM_MARKER(); at namespace scope in its main.cpp; the
// launcher accepts only sibling programs whose file holds these bytes.
#include <string>
#include <string_view>

namespace kovo {

inline constexpr std::string_view kProgramMarker = "BRIGHTPANELS-KOVO9-D12-PROGRAM";

// True when the file's bytes hold the marker anywhere. A file that cannot be opened or
// read raises std::system_error; the caller decides what that means for the file.
bool HasVersionMarker(const std::string& path);

}  // namespace kovo

// Emits the marker's 30 bytes into the executable; `used` and `retain` keep the
// compiler and the linker from dropping them although nothing reads them.
#define KOVO_PROGRAM_MARKER()                                                     \
  extern "C" {                                                                    \
  extern const char kovo_program_marker[31];                                      \
  [[gnu::used, gnu::retain]] const char kovo_program_marker[31] =                 \
      "BRIGHTPANELS-KOVO9-D12-PROGRAM";                                           \
  }                                                                               \
  static_assert(sizeof(kovo_program_marker) - 1 == ::kovo::kProgramMarker.size())
