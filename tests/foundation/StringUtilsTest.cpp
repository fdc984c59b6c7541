/*
 * Checks the text helpers: replacing, Base64 and XOR-hex coding, natural ordering, and searches in
 * buffers and C strings. The tests share no state. Most use tables of cases, and the coding and
 * search tests add inputs placed right at a line, length or buffer limit, where an off-by-one
 * error would show.
 */
#include "StringUtils.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

TEST(StringUtils, ReplaceAllScansLeftToRightOnce) {
  // Inserted text is not scanned again, or replacing "a" by "aa" would never end. Matches do not
  // overlap: in "aaa" the first two letters become "b" and the third stays, giving "ba". An empty
  // Old changes nothing.
  const struct {
    const char *Text, *Old, *New, *Result;
  } cases[] = {
      {"abcabc", "bc", "x", "axax"}, {"aaa", "a", "aa", "aaaaaa"}, {"aaaa", "aa", "a", "aa"},
      {"aaa", "aa", "b", "ba"},      {"abc", "", "x", "abc"},      {"", "a", "b", ""},
      {"abc", "abc", "", ""},        {"a.b.c", ".", "\\", "a\\b\\c"},
  };
  for (const auto& c : cases) EXPECT_EQ(StringReplaceAll(c.Text, c.Old, c.New), c.Result) << c.Text;
}

TEST(StringUtils, Base64BreaksLinesAfterEvery76Characters) {
  const struct {
    std::string Text, Code;
  } cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"Man", "TWFu"},
      {"\xff\xfe", "//4="},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.Text), c.Code) << c.Text;

  const std::string line(76, 'A');  // 57 zero bytes encode as 76 'A's
  // The break follows a full line even when no more output comes, so 57 bytes end in CR LF while
  // 54 bytes, only 72 characters, get none.
  EXPECT_EQ(Base64Encode(std::string(57, '\0')), line + "\r\n");
  EXPECT_EQ(Base64Encode(std::string(58, '\0')), line + "\r\nAA==");
  EXPECT_EQ(Base64Encode(std::string(114, '\0')), line + "\r\n" + line + "\r\n");
  EXPECT_EQ(Base64Encode(std::string(54, '\0')), std::string(72, 'A'));
  // Padding counts as output: 56 bytes fill a line with "=" at its end.
  EXPECT_EQ(Base64Encode(std::string(56, '\0')), std::string(75, 'A') + "=\r\n");
}

TEST(StringUtils, XorHexScramblesReversibly) {
  // An empty key leaves the bytes as they are and only writes them as lowercase hexadecimal.
  EXPECT_EQ(XorHexEncode("", "AZ\x01\xff"), "415a01ff");
  // The key repeats over the text: 61 xor 01 = 60, 62 xor 02 = 60, then 63 xor 01 = 62.
  EXPECT_EQ(XorHexEncode("\x01\x02", "abc"), "606062");
  EXPECT_EQ(XorHexEncode("key", ""), "");
  const struct {
    const char *Key, *Hex, *Text;
  } decodes[] = {
      {"", "415a", "AZ"},     {"", "4A4a", "JJ"},  // either case of digits
      {"", "414", "A"},       // an odd last digit is ignored
      {"", "41g1zz", "A  "},  // a pair that is not hexadecimal counts as 32
      {"\x01", "g0", "!"},    // ... before the key is applied
      {"\x01\x02", "606062", "abc"}, {"", "", ""},
  };
  for (const auto& c : decodes) EXPECT_EQ(XorHexDecode(c.Key, c.Hex), c.Text) << c.Hex;

  // Every byte value, zero included, must survive encoding and decoding.
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  for (const char* key : {"", "k", "\xe0\xff\x00secret"})
    EXPECT_EQ(XorHexDecode(key, XorHexEncode(key, all)), all) << key;
}

TEST(StringUtils, NaturalCompareSortsLongerNumbersLater) {
  // Digit runs compare as numbers, so "a1b" comes before "a12" although 'b' sorts after '2'. Other
  // characters compare by unsigned byte value: "B" precedes "a", and "\xe0" follows "z".
  const struct {
    const char *A, *B;
    int Sign;
  } cases[] = {
      {"abc", "abc", 0},   {"", "", 0},          {"a", "ab", -1},       {"ab", "a", 1},
      {"Cam9", "Cam10", -1}, {"Cam10", "Cam9", 1}, {"Cam19", "Cam100", -1},
      {"x20", "x10", 1},   {"a1b", "a12", -1},   {"a12", "a1b", 1},     {"Cam 2", "Cam10", -1},
      {"B", "a", -1},      {"\xe0", "z", 1},     {"Cam1", "Cam1a", -1}, {"a", "", 1},
  };
  // Only the sign of the result is checked, so NaturalCompare may return any magnitude.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& c : cases)
    EXPECT_EQ(sign(NaturalCompare(c.A, c.B)), c.Sign) << c.A << " vs " << c.B;

  std::vector<std::string> names = {"Cam100", "Cam10", "Cam2", "Cam19", "Cam1", "Cam9"};
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return NaturalCompare(a, b) < 0; });
  EXPECT_EQ(names, (std::vector<std::string>{"Cam1", "Cam2", "Cam9", "Cam10", "Cam19", "Cam100"}));
}

TEST(StringUtils, BufferSearchesStayWithinLen) {
  const std::string data = "HTTP/1.0 200\r\n\r\nbody";
  const char* p = data.data();
  EXPECT_EQ(FindAnyChar(p, "\r\n", data.size()), p + 12);
  EXPECT_EQ(FindAnyChar(p, "\n", data.size()), p + 13);
  // The first CR is at index 12, just outside a length of 12.
  EXPECT_EQ(FindAnyChar(p, "\r\n", 12), nullptr);
  EXPECT_EQ(FindAnyChar(p, "", data.size()), nullptr);

  EXPECT_EQ(FindText(p, "\r\n\r\n", data.size()), p + 12);
  EXPECT_EQ(FindText(p, "\r\n\r\n", 15), nullptr);  // the match would end past Len
  EXPECT_EQ(FindText(p, "\r\n\r\n", 3), nullptr);   // Len shorter than Str
  EXPECT_EQ(FindText(p, "", data.size()), nullptr);
  // A buffer of exactly Len bytes: nothing beyond it may be read (checked
  // under the address sanitizer).
  auto exact = std::make_unique<char[]>(3);
  // Only the three letters are copied, without a terminating zero, so the search has to stop by
  // length alone.
  std::copy_n("abc", 3, exact.get());
  EXPECT_EQ(FindText(exact.get(), "abcd", 3), nullptr);
  EXPECT_EQ(FindText(exact.get(), "bc", 3), exact.get() + 1);

  std::size_t left = 99;
  // Just the first two characters of the pattern count: "\r\n--" is found at index 12 although
  // "--" does not follow there. On success left holds the bytes from the match to the end, here 20
  // - 12 = 8.
  EXPECT_EQ(FindPair(p, "\r\n--", data.size(), left), p + 12);
  EXPECT_EQ(left, data.size() - 12);
  EXPECT_EQ(FindPair(p, "dy", data.size(), left), p + data.size() - 2);
  EXPECT_EQ(left, 2u);
  // The pair takes indexes 12 and 13, so a length of 13 cuts it in half. A failed search sets left
  // to 0.
  EXPECT_EQ(FindPair(p, "\r\n", 13, left), nullptr);  // only the first 12 positions
  EXPECT_EQ(left, 0u);
  // A pattern of one character cannot form a pair and is never found, even though the data starts
  // with it.
  EXPECT_EQ(FindPair(p, "H", data.size(), left), nullptr);
}

TEST(StringUtils, SpansAndFindChar) {
  // SpanOf counts leading characters that are in the set, SpanNotOf those that are not. With an
  // empty set the first therefore gives 0 and the second the whole length, up to the optional
  // limit.
  EXPECT_EQ(SpanOf(" \t x", " \t"), 3u);
  EXPECT_EQ(SpanOf("aaaa", "a"), 4u);
  EXPECT_EQ(SpanOf("aaaa", "a", 2), 2u);
  EXPECT_EQ(SpanOf("abc", ""), 0u);
  EXPECT_EQ(SpanNotOf("Content-Type: x", ":"), 12u);
  EXPECT_EQ(SpanNotOf("abc", ""), 3u);
  EXPECT_EQ(SpanNotOf("abc", "", 2), 2u);
  EXPECT_EQ(SpanNotOf("abc", "xyz"), 3u);

  const char* s = "boundary=abc";
  EXPECT_EQ(FindChar(s, '='), s + 8);
  EXPECT_EQ(FindChar(s, '#'), nullptr);
  // Searching for the zero character returns the start of the string, unlike strchr, which returns
  // its end.
  EXPECT_EQ(FindChar(s, '\0'), s);
  EXPECT_EQ(FindChar(nullptr, 'a'), nullptr);
}
