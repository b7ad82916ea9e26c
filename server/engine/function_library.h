#pragma once
// The pure number routines of the script functions. Conversions to integers are checked:
// NaN, infinities and values beyond 64 bits raise InvalidOpError instead of undefined
// behaviour.
#include <cstdint>

namespace kovo {

// Toward zero, as a 64-bit integer.
int64_t trunc_checked(double x);
// To nearest, ties to even, as a 64-bit integer.
int64_t round_checked(double x);
// round_checked, then the low 32 bits as a signed value: what a variable stores.
int32_t round_to_value(double x);
// The bit number of a value: the low five bits of trunc(b), so numbers count modulo 32.
int32_t bit_number(double b);

int32_t ToBcd(int32_t v);
int32_t FromBcd(int32_t v);
double RotateValue(double value, double low, double high, double step);
double LimitValue(double value, double low, double high, double step);
// b to the power e; integral exponents by repeated squaring. Raises ZeroDivideError for
// 0 to a negative whole power and InvalidOpError for a negative base with a fractional
// exponent.
double power(double b, double e);
// Natural logarithm; ZeroDivideError for 0, InvalidOpError below 0.
double logn(double x);
// 64-bit integer division and remainder truncating toward zero; DivByZeroError for a
// zero divisor, IntOverflowError for the one quotient that does not fit.
int64_t div_checked(int64_t a, int64_t b);
int64_t mod_checked(int64_t a, int64_t b);
// x rounded to 8 decimal places, then truncated (the variable form of TRUNC).
int64_t trunc8(double x);

// SETSOUND's arguments after rounding and clamping.
struct SoundAttributes {
  int64_t slot = 0;
  int32_t frequency = 0;
  int32_t volume = 0;
  int32_t pan = 0;
};
SoundAttributes clamp_sound_attributes(double s, double f, double v, double p);

}  // namespace kovo
