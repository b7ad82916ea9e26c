#include "function_library.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "script_error.h"

namespace kovo {

namespace {

constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, exactly representable

std::string number_text(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  return buf;
}

int64_t to_int64(double r, double original) {
  // r is already integral (or NaN/infinite); [-2^63, 2^63) is what fits.
  if (!(r >= -kTwo63 && r < kTwo63))
    throw InvalidOpError("Invalid floating point operation: " + number_text(original) +
                         " does not fit a 64-bit integer");
  return static_cast<int64_t>(r);
}

}  // namespace

int64_t trunc_checked(double x) { return to_int64(std::trunc(x), x); }

int64_t round_checked(double x) { return to_int64(std::nearbyint(x), x); }

int32_t round_to_value(double x) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(round_checked(x))));
}

int32_t bit_number(double b) {
  return static_cast<int32_t>(static_cast<uint64_t>(trunc_checked(b)) & 31u);
}

int32_t ToBcd(int32_t value) {
  int64_t v = value, d = 10000, m = 65536, r = 0;
  for (int i = 0; i < 5; ++i) {
    const int64_t q = v / d;
    r += q * m;
    v -= q * d;
    m /= 16;
    d /= 10;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
}

int32_t FromBcd(int32_t value) {
  int64_t v = value, d = 65536, w = 10000, r = 0;
  for (int i = 0; i < 5; ++i) {
    const int64_t q = v / d;
    r += q * w;
    v -= q * d;
    w /= 10;
    d /= 16;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
}

double RotateValue(double value, double low, double high, double step) {
  double s = value + step;
  if (s > high)
    s -= high - low + 1;
  else if (s < low)
    s += high - low + 1;
  return s;
}

double LimitValue(double value, double low, double high, double step) {
  double s = value + step;
  if (s > high)
    s = high;
  else if (s < low)
    s = low;
  return s;
}

double power(double b, double e) {
  if (e == 0) return 1.0;
  if (std::trunc(e) == e && std::fabs(e) <= 2147483647.0) {
    uint64_t n = static_cast<uint64_t>(std::fabs(e));
    double result = 1.0, base = b;
    while (n) {
      if (n & 1) result *= base;
      n >>= 1;
      if (n) base *= base;
    }
    if (e < 0) {
      if (result == 0) throw ZeroDivideError("Floating point division by zero");
      result = 1.0 / result;
    }
    return result;
  }
  if (b == 0) return 0.0;
  if (b < 0) throw InvalidOpError("Invalid floating point operation");
  return std::exp(e * std::log(b));
}

double logn(double x) {
  if (x == 0) throw ZeroDivideError("Floating point division by zero");
  if (x < 0) throw InvalidOpError("Invalid floating point operation");
  return std::log(x);
}

int64_t div_checked(int64_t a, int64_t b) {
  if (b == 0) throw DivByZeroError("Division by zero");
  if (b == -1 && a == std::numeric_limits<int64_t>::min())
    throw IntOverflowError("Integer overflow");
  return a / b;
}

int64_t mod_checked(int64_t a, int64_t b) {
  if (b == 0) throw DivByZeroError("Division by zero");
  if (b == -1) return 0;
  return a % b;
}

int64_t trunc8(double x) {
  // Rounding to 8 places first, so that 2.9999999999 counts as 3.
  const double r = std::nearbyint(x * 1e8) / 1e8;
  return to_int64(std::trunc(r), x);
}

SoundAttributes clamp_sound_attributes(double s, double f, double v, double p) {
  const int64_t slot = round_checked(s);
  int64_t freq = round_checked(f), vol = round_checked(v), pan = round_checked(p);
  if (vol < 0 && vol != -1) vol = 0;
  if (vol > 100) vol = 100;
  if (freq != 0 && freq != -1 && freq < 100) freq = 100;
  if (freq > 100000) freq = 100000;
  if (pan < -100) pan = -100;
  if (pan > 100) pan = 100;
  return {slot, int32_t(freq), int32_t(vol), int32_t(pan)};
}

}  // namespace kovo
