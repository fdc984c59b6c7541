/*
 * Checks rounding, number-to-text and text-to-number conversion mostly through tables of inputs
 * and expected results. Ties go to the even neighbour, text carries at most 15 significant digits,
 * and the decimal separator is either passed in or taken from the current format settings. The
 * last test joins both directions by reading back what was written.
 */
#include "NumberFormat.h"

#include "FormatSettings.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

TEST(NumberFormat, RoundsHalvesToEven) {
  const struct {
    double Value, Rounded;
  } cases[] = {{0.5, 0},    {1.5, 2},   {2.5, 2},    {3.5, 4},       {-0.5, 0},
               {-1.5, -2},  {-2.5, -2}, {2.4999, 2}, {2.5000001, 3}, {-2.6, -3},
               {1e300, 1e300}, {4503599627370497.0, 4503599627370497.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(RoundHalfEven(c.Value), c.Rounded);
    // The 64-bit result is compared only for small values: casting 1e300 to std::int64_t would be
    // undefined.
    if (std::fabs(c.Value) < 1e15) {
      EXPECT_EQ(Round(c.Value), std::int64_t(c.Rounded));
    }
  }
  // A value too large for the type gives its maximum, and NaN gives 0.
  EXPECT_EQ(Round(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(Round(std::nan("")), 0);
}

TEST(NumberFormat, RoundsToDecimalsOnTheDecimalDigits) {
  // The tie is judged on the decimal digits, not on the stored binary value: 2.675 is stored
  // slightly below that, yet counts as a tie and goes to the even 2.68, while 1.005 goes to 1.0.
  // Negative Decimals round left of the point: 1250 is 12.5 hundreds, so it gives 1200.
  const struct {
    double Value;
    int Decimals;
    double Rounded;
  } cases[] = {
      {1.125, 2, 1.12},  {1.135, 2, 1.14},  {-1.125, 2, -1.12}, {0.5009765625, 2, 0.5},
      {512.0, 2, 512.0}, {0.004, 2, 0.0},   {0.005, 2, 0.0},    {0.0051, 2, 0.01},
      {9.995, 2, 10.0},  {1.005, 2, 1.0},   {2.675, 2, 2.68},   {1250, -2, 1200},
      {1350, -2, 1400},  {0.3, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Value << " " << c.Decimals);
    EXPECT_EQ(RoundHalfEvenTo(c.Value, c.Decimals), c.Rounded);
  }
}

TEST(NumberFormat, ShortestGeneralForm) {
  // Fifteen digits hide binary noise, so 0.1 + 0.2 prints as 0.3. The exponent form starts at 1E15
  // and is also used for 0.00001, but not for 0.0001.
  const struct {
    double Value;
    const char* Point;
  } cases[] = {
      {0, "0"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {100, "100"},
      {123456789012345.0, "123456789012345"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {1.25e20, "1.25E20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-1.5e-5, "-1.5E-5"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Point);
    EXPECT_EQ(FloatToStrGeneral(c.Value, '.'), c.Point);
    std::string comma = c.Point;
    for (char& ch : comma)
      if (ch == '.') ch = ',';
    EXPECT_EQ(FloatToStrGeneral(c.Value, ','), comma);
  }
  TFormatSettings s;
  s.DecimalSeparator = ',';
  const TScopedFormatSettings scoped(s);
  // Without a separator argument the scoped settings decide; an explicit one overrides them.
  EXPECT_EQ(FloatToStrGeneral(1.5), "1,5");
  EXPECT_EQ(FloatToStrGeneral(1.5, '.'), "1.5");
}

TEST(NumberFormat, TryStrToFloatWithAGivenSeparator) {
  const struct {
    const char* Text;
    char Separator;
    bool Ok;
    double Value;
  } cases[] = {
      {"1.5", '.', true, 1.5},    {"1,5", '.', false, 0},   {"1,5", ',', true, 1.5},
      {"1.5", ',', false, 0},     {" -2.5e3 ", '.', true, -2500}, {"+3", '.', true, 3},
      {".5", '.', true, 0.5},     {"5.", '.', true, 5},     {"1E-5", '.', true, 1e-5},
      {"", '.', false, 0},        {" ", '.', false, 0},     {".", '.', false, 0},
      {"1e", '.', false, 0},      {"abc", '.', false, 0},   {"1.2.3", '.', false, 0},
      {"1 000", '.', false, 0},   {"1e999", '.', false, 0}, {"inf", '.', false, 0},
      {"0x10", '.', false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The 42 shows that a failed conversion leaves the output variable untouched.
    double v = 42;
    EXPECT_EQ(TryStrToFloat(c.Text, v, c.Separator), c.Ok);
    EXPECT_EQ(v, c.Ok ? c.Value : 42);
  }
  for (double x : {0.1, -123.456, 1e-7, 6.02214076e23, 2.0 / 3})
    for (char sep : {'.', ','}) {
      double back = 0;
      ASSERT_TRUE(TryStrToFloat(FloatToStrGeneral(x, sep), back, sep));
      // Fifteen digits can lose the last bits of a double, as for 2.0 / 3, so the comparison
      // allows a few units in the last place.
      EXPECT_DOUBLE_EQ(back, x);
    }
}
