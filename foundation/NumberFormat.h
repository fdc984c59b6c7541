#pragma once
// Rounding and the shortest general text form of floating-point numbers.
// Stateless and thread-safe; the separator defaults to the current format
// settings (FormatSettings.h).
#include <cstdint>
#include <string>
#include <string_view>

// Value rounded to the nearest whole number, halves to the even neighbour
// (0.5 -> 0, 1.5 -> 2, -2.5 -> -2). Infinities and NaN are returned as they are.
double RoundHalfEven(double Value);
// The same as a 64-bit integer; values beyond its range are clamped, NaN gives 0.
std::int64_t Round(double Value);
// Value rounded to Decimals digits after the point, halves to even; the
// decimal scaling is done on the shortest decimal form, so 1.005 with 2
// digits is the exact half 1.005 and becomes 1.0 (even), not 1.01.
double RoundHalfEvenTo(double Value, int Decimals);

// Shortest general form: at most 15 significant digits without trailing zeros,
// fixed notation when the number has at most 15 digits before the point and
// is not below 0.0001, else scientific ("1E15", "1,5E-5"). NaN and infinities
// give "NAN", "INF" and "-INF". The decimal separator is DecimalSeparator, or
// the current locale's when it is '\0'.
std::string FloatToStrGeneral(double Value, char DecimalSeparator = '\0');

// Reads a number written with DecimalSeparator (the current locale's when
// '\0'): optional blanks, a sign, digits with at most one separator, an
// optional exponent ("E-5"), optional blanks. No thousands separators. False
// (Value untouched) for anything else or a number out of the double's range.
bool TryStrToFloat(std::string_view Text, double& Value, char DecimalSeparator = '\0');
