/*
 * Pins the exact text FormatSize gives around its unit thresholds, the strict int to bool
 * conversion, and the address or kNoAddress that ResolveHost returns. The size checks depend on
 * the scoped format settings, since the decimal separator comes from them and not from an
 * argument.
 */
#include "Utils.h"

#include "FormatSettings.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

TEST(Utils, FormatSizeThresholdsWithACommaLocale) {
  TFormatSettings s;
  s.DecimalSeparator = ',';
  const TScopedFormatSettings scoped(s);
  // A unit serves up to 512 of itself and the next one starts right after: 513 / 1024 = 0.501
  // gives 0,5. At most two decimals remain and trailing zeros go, so 1049088 / 1048576 = 1.0005
  // gives a bare 1.
  const struct {
    std::int64_t Bytes;
    const char* Text;
  } cases[] = {
      {0, "0 \xc1\xe0\xe9\xf2"},
      {512, "512 \xc1\xe0\xe9\xf2"},
      {513, "0,5 \xca\xe1\xe0\xe9\xf2"},
      {1152, "1,12 \xca\xe1\xe0\xe9\xf2"},  // 1.125: the half goes to even
      {1160, "1,13 \xca\xe1\xe0\xe9\xf2"},
      {1536, "1,5 \xca\xe1\xe0\xe9\xf2"},
      {524288, "512 \xca\xe1\xe0\xe9\xf2"},
      {524289, "0,5 \xcc\xc1\xe0\xe9\xf2"},
      {1049088, "1 \xcc\xc1\xe0\xe9\xf2"},
      {536870912, "512 \xcc\xc1\xe0\xe9\xf2"},
      {536870913, "0,5 \xc3\xc1\xe0\xe9\xf2"},
      {549755813888, "512 \xc3\xc1\xe0\xe9\xf2"},
      {549755813889, "0,5 \xd2\xc1\xe0\xe9\xf2"},
      {3LL << 40, "3 \xd2\xc1\xe0\xe9\xf2"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.Bytes), c.Text) << c.Bytes;
  TFormatSettings point;
  point.DecimalSeparator = '.';
  const TScopedFormatSettings pointScoped(point);
  EXPECT_EQ(FormatSize(1536), "1.5 \xca\xe1\xe0\xe9\xf2");
}

TEST(Utils, BoolIntConversions) {
  EXPECT_EQ(BoolToInt(true), 1);
  EXPECT_EQ(BoolToInt(false), 0);
  EXPECT_TRUE(IntToBool(1));
  // Only 1 counts as true, unlike the C++ conversion, where 2 and -1 would as well.
  for (int v : {0, 2, -1}) EXPECT_FALSE(IntToBool(v)) << v;
}

TEST(Utils, ResolveHostGivesIPv4OrNoAddress) {
  EXPECT_EQ(ResolveHost("127.0.0.1"), htonl(0x7f000001));
  EXPECT_EQ(ResolveHost("10.1.2.3"), htonl(0x0a010203));
  // The address comes in network byte order, so ntohl must precede the shift that isolates the
  // first octet.
  EXPECT_EQ(ntohl(ResolveHost("localhost")) >> 24, 127u);
  EXPECT_EQ(ResolveHost(""), kNoAddress);
  // The .invalid domain is reserved and never resolves.
  EXPECT_EQ(ResolveHost("no-such-host.invalid"), kNoAddress);
  EXPECT_EQ(ResolveHost("256.1.1.1"), kNoAddress);
}
