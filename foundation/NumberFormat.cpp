/*
 * Rounds doubles and converts them to and from decimal text, in most functions by working on
 * decimal digits rather than on binary fractions. ToDecimal splits a finite value into digits and
 * an exponent; RoundHalfEvenTo cuts those digits and has ParseDecimal read them back, while
 * FloatToStrGeneral lays them out as text. TryStrToFloat goes the other way, rewriting its input
 * with a point before the standard parser sees it. The locale enters only through SeparatorOr,
 * when the caller passes no separator.
 */
#include "NumberFormat.h"

#include "FormatSettings.h"
#include "StringUtils.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

// Value split into its decimal digits (no leading or trailing zeros) and the
// power of ten of the first digit: 1234.5 -> "12345", 3.
struct TDecimal {
  bool Negative = false;
  // Empty only for zero. Both users of ToDecimal return early on zero, so they may read the first
  // digit unchecked.
  std::string Digits;
  int Exponent = 0;
};

// Precision < 0 gives the shortest form that reads back as the same double;
// otherwise Precision + 1 significant digits, correctly rounded. Value is finite.
TDecimal ToDecimal(double Value, int Precision) {
  char buf[64];
  const auto res = Precision < 0
      ? std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::scientific)
      : std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::scientific, Precision);
  const std::string_view text(buf, std::size_t(res.ptr - buf));  // "-1.2345e+03"
  TDecimal d;
  std::size_t i = 0;
  if (text[i] == '-') d.Negative = true, ++i;
  const std::size_t e = text.find('e');
  for (; i < e; ++i)
    if (text[i] != '.') d.Digits += text[i];
  // from_chars rejects a leading plus, so the one in "e+03" is stepped over; a minus is left for
  // it to read.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), d.Exponent);
  // For zero nothing but '0' is found, npos + 1 wraps to 0 and the whole string is erased.
  d.Digits.erase(d.Digits.find_last_not_of('0') + 1);
  if (d.Digits.empty()) d.Exponent = 0;  // zero
  return d;
}

// Exponent here belongs to the last digit, not the first as in TDecimal: "268" with -2 is 2.68.
double ParseDecimal(bool Negative, const std::string& Digits, int Exponent) {
  const std::string text = Digits + "e" + std::to_string(Exponent);
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return Negative ? -v : v;
}

char SeparatorOr(char Separator) {
  return Separator != '\0' ? Separator : FormatSettings()->DecimalSeparator;
}

}  // namespace

double RoundHalfEven(double Value) {
  if (!std::isfinite(Value)) return Value;
  const double whole = std::floor(Value);
  // Comparing the fraction avoids adding 0.5, which would itself round: 0.49999999999999994 + 0.5
  // gives 1.
  const double rest = Value - whole;  // exact for doubles
  if (rest > 0.5) return whole + 1;
  if (rest < 0.5) return whole;
  // For a negative odd number fmod gives -1, so the test is against 0: -2.5 has whole -3 and
  // becomes -2.
  return std::fmod(whole, 2.0) == 0 ? whole : whole + 1;
}

std::int64_t Round(double Value) {
  if (std::isnan(Value)) return 0;
  const double r = RoundHalfEven(Value);
  // The literal is stored as 2^63, the first double that no longer fits, hence >=. Converting such
  // a value would be undefined.
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(r);
}

// Example: 2.675 with 2 decimals has digits "2675" and exponent 0, so 3 are kept. The dropped "5"
// is an exact half and the 7 is odd, so "267" becomes "268" and the result is 2.68.
double RoundHalfEvenTo(double Value, int Decimals) {
  if (!std::isfinite(Value) || Value == 0) return Value;
  const TDecimal d = ToDecimal(Value, -1);
  // Digits to keep: those down to the place 10^-Decimals.
  const long keep = long(d.Exponent) + 1 + Decimals;
  // Past this line at least one digit is dropped, so dropped[0] exists.
  if (keep >= long(d.Digits.size())) return Value;
  // The value is below a tenth of the last place kept, too small to round up. With keep equal to 0
  // it still can: 0.06 to 1 decimal keeps no digits, and IncrementDigits turns the empty string
  // into "1", giving 0.1.
  if (keep < 0) return d.Negative ? -0.0 : 0.0;
  std::string kept = d.Digits.substr(0, std::size_t(keep));
  const std::string_view dropped = std::string_view(d.Digits).substr(std::size_t(keep));
  // Trailing zeros are already gone, so any digit after the 5 means more than half.
  const bool aboveHalf = dropped[0] > '5' || (dropped[0] == '5' && dropped.size() > 1);
  const bool half = dropped[0] == '5' && dropped.size() == 1;
  const bool lastOdd = !kept.empty() && (kept.back() - '0') % 2 == 1;
  if (aboveHalf || (half && lastOdd)) IncrementDigits(kept);
  if (kept.empty()) return d.Negative ? -0.0 : 0.0;
  // The last kept digit stands at the place 10^-Decimals.
  return ParseDecimal(d.Negative, kept, -Decimals);
}

std::string FloatToStrGeneral(double Value, char DecimalSeparator) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  if (Value == 0) return "0";
  const char sep = SeparatorOr(DecimalSeparator);
  // The exponent is read after rounding to 15 digits, so a carry is included: 999999999999999.9
  // comes out as "1E15".
  const TDecimal d = ToDecimal(Value, 14);
  const std::string& digits = d.Digits;
  const int e = d.Exponent;
  std::string out = d.Negative ? "-" : "";
  if (e >= 15 || e < -4) {
    out += digits[0];
    if (digits.size() > 1) (out += sep) += digits.substr(1);
    out += 'E';
    out += std::to_string(e);
  } else if (e >= 0) {
    const std::size_t whole = std::size_t(e) + 1;
    if (digits.size() <= whole) {
      // Puts back the zeros ToDecimal stripped: 1500 is "15" with exponent 3, so two are added.
      out += digits + std::string(whole - digits.size(), '0');
    } else {
      out += digits.substr(0, whole);
      (out += sep) += digits.substr(whole);
    }
  } else {
    out += '0';
    out += sep;
    // 0.00015 has exponent -4, which puts three zeros between separator and "15".
    out += std::string(std::size_t(-e - 1), '0') + digits;
  }
  return out;
}

bool TryStrToFloat(std::string_view Text, double& Value, char DecimalSeparator) {
  const char sep = SeparatorOr(DecimalSeparator);
  std::size_t i = 0;
  const std::size_t n = Text.size();
  auto isDigit = [&](std::size_t k) { return k < n && Text[k] >= '0' && Text[k] <= '9'; };
  while (i < n && Text[i] == ' ') ++i;
  std::string plain;  // the number with '.' as separator, for the locale-free parser
  if (i < n && (Text[i] == '+' || Text[i] == '-')) {
    // A plus is accepted but not copied, since from_chars refuses it at the start.
    if (Text[i] == '-') plain += '-';
    ++i;
  }
  std::size_t mantissaDigits = 0;
  for (; isDigit(i); ++i, ++mantissaDigits) plain += Text[i];
  if (i < n && Text[i] == sep) {
    plain += '.';
    for (++i; isDigit(i); ++i, ++mantissaDigits) plain += Text[i];
  }
  // Digits may stand on either side of the separator alone, but a bare sign or separator is no
  // number.
  if (mantissaDigits == 0) return false;
  if (i < n && (Text[i] == 'e' || Text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < n && (Text[i] == '+' || Text[i] == '-')) plain += Text[i++];
    if (!isDigit(i)) return false;
    for (; isDigit(i); ++i) plain += Text[i];
  }
  while (i < n && Text[i] == ' ') ++i;
  if (i != n) return false;
  double v = 0;
  const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // An exponent too large or too small for a double is reported here through ec, before Value is
  // written.
  if (res.ec != std::errc() || res.ptr != plain.data() + plain.size()) return false;
  Value = v;
  return true;
}
