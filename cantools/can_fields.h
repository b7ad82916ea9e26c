#pragma once
// Field checks shared by the CAN tools' windows.
#include <cstdint>
#include <optional>
#include <string>

namespace kovo {

// The text without leading and trailing blanks (spaces, tabs, line ends).
std::string TrimText(const std::string& text);
// A whole decimal integer with an optional sign; none for anything else or out of the
// 32-bit range.
std::optional<int64_t> ParseWholeNumber(const std::string& text);

// An integer field: the trimmed text within [low, high], else `error` reads
// label + ': "' + text + '" is not valid (' + low + '..' + high + ')'.
struct FieldCheck {
  std::optional<int64_t> value;
  std::string error;
};
FieldCheck CheckIntField(const std::string& label, const std::string& text, int64_t low,
                         int64_t high);

// The controller's address (trimmed, not empty) as a dotted IPv4 address, a name looked up
// once here rather than at every frame. Without an IPv4 address `address` is empty and
// `error` reads 'Controller address "' + host + '" not found'.
struct AddressCheck {
  std::string address;
  std::string error;
};
AddressCheck CheckControllerAddress(const std::string& host);

}  // namespace kovo
