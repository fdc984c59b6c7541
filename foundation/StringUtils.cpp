/*
 * Byte-string helpers: replacing, Base64 and keyed hex coding, carrying in decimal digits,
 * number-aware comparison and searches. They keep no state and know nothing of character
 * encodings; every byte stands for itself. The pointer searches return a place inside the caller's
 * buffer, or null when nothing is found, so a result lives only as long as that buffer. Those that
 * take a length may run over zero bytes, while FindChar relies on a terminator.
 */
#include "StringUtils.h"

#include <bitset>
#include <cstring>

namespace {

// Byte set for the span and find-any searches.
class TByteSet {
 public:
  explicit TByteSet(std::string_view Chars) {
    // The unsigned type keeps bytes from 128 up as indexes 128..255; a signed char would turn
    // negative and fall outside the set.
    for (unsigned char c : Chars) FBits.set(c);
  }
  bool Has(char C) const { return FBits.test(static_cast<unsigned char>(C)); }

 private:
  std::bitset<256> FBits;
};

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

bool IsDigit(unsigned char C) { return C >= '0' && C <= '9'; }

std::size_t DigitRun(std::string_view S, std::size_t From) {
  std::size_t n = 0;
  while (From + n < S.size() && IsDigit(S[From + n])) ++n;
  return n;
}

}  // namespace

// The search resumes behind each hit in the source, so inserted text is never searched again and
// hits do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
std::string StringReplaceAll(std::string_view Text, std::string_view Old, std::string_view New) {
  // An empty Old would be found at every position without moving on, and the loop would not end.
  if (Old.empty()) return std::string(Text);
  std::string out;
  out.reserve(Text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = Text.find(Old, pos)) != std::string_view::npos; pos = hit + Old.size()) {
    out.append(Text.substr(pos, hit - pos));
    out.append(New);
  }
  out.append(Text.substr(pos));
  return out;
}

// Breaks the line after every 76th character, even when it is the last: 57 bytes give 76
// characters followed by CR LF, while shorter input gets no line end.
std::string Base64Encode(std::string_view Text) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr std::size_t kLineChars = 76;
  std::string out;
  out.reserve((Text.size() + 2) / 3 * 4 * 78 / 76 + 2);
  std::size_t lineChars = 0;
  auto put = [&](char C) {
    out += C;
    if (++lineChars == kLineChars) {
      out += "\r\n";
      lineChars = 0;
    }
  };
  const auto* p = reinterpret_cast<const unsigned char*>(Text.data());
  std::size_t i = 0;
  for (; i + 3 <= Text.size(); i += 3) {
    const unsigned v = unsigned(p[i]) << 16 | unsigned(p[i + 1]) << 8 | p[i + 2];
    // v has only 24 bits, so the top six need no mask.
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  const std::size_t rest = Text.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits and '=' fills the group to four: the single byte 0x41 gives
    // "QQ==".
    const unsigned v = unsigned(p[i]) << 16 | (rest == 2 ? unsigned(p[i + 1]) << 8 : 0u);
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  return out;
}

std::string XorHexEncode(std::string_view Key, std::string_view Text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(Text.size() * 2);
  for (std::size_t i = 0; i < Text.size(); ++i) {
    unsigned char b = Text[i];
    // The key repeats over the text: byte 0x41 with key byte 0x01 becomes "40". An empty key is
    // skipped, which also avoids a modulo by zero, and leaves plain hex.
    if (!Key.empty()) b ^= static_cast<unsigned char>(Key[i % Key.size()]);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Takes hex digits of either case and ignores an odd last one. i counts output bytes, so each
// meets the same key byte as in XorHexEncode.
std::string XorHexDecode(std::string_view Key, std::string_view Hex) {
  std::string out;
  out.reserve(Hex.size() / 2);
  for (std::size_t i = 0; 2 * i + 1 < Hex.size(); ++i) {
    const int hi = HexValue(Hex[2 * i]);
    const int lo = HexValue(Hex[2 * i + 1]);
    // A pair with a bad digit counts as a blank, and the key is still applied to it.
    unsigned char b = hi < 0 || lo < 0 ? 32 : static_cast<unsigned char>(hi << 4 | lo);
    if (!Key.empty()) b ^= static_cast<unsigned char>(Key[i % Key.size()]);
    out += char(b);
  }
  return out;
}

// Adds one to the number, carrying over nines: "1299" becomes "1300". Only when all digits are
// nines, or there are none, does the string grow: "99" becomes "100" and "" becomes "1".
void IncrementDigits(std::string& Digits) {
  for (std::size_t i = Digits.size(); i-- > 0;) {
    if (Digits[i] != '9') {
      ++Digits[i];
      return;
    }
    Digits[i] = '0';
  }
  Digits.insert(Digits.begin(), '1');
}

// The first differing byte decides, and only the sign of the result has meaning. "a10" sorts after
// "a9" because its digit run is longer; leading zeros count as part of a run, so "a01" sorts after
// "a1".
int NaturalCompare(std::string_view A, std::string_view B) {
  std::size_t i = 0;
  while (i < A.size() && i < B.size() && A[i] == B[i]) ++i;
  const bool endA = i == A.size(), endB = i == B.size();
  if (endA && endB) return 0;
  // Bytes as unsigned numbers; the end of a string counts as 0.
  const unsigned char a = endA ? 0 : A[i];
  const unsigned char b = endB ? 0 : B[i];
  const int byDefault = int(a) - int(b);
  if (endA || endB) return byDefault;
  const bool digitA = IsDigit(a), digitB = IsDigit(b);
  if (digitA && digitB) {
    const std::size_t runA = DigitRun(A, i), runB = DigitRun(B, i);
    // Digits before this point are equal on both sides, so the longer remaining run is the longer
    // number; with equal runs the first different digit decides.
    return runA != runB ? int(runA) - int(runB) : byDefault;
  }
  // One side goes on with digits where the other stops: when the common
  // prefix already ended in a digit, that side's number is the longer one.
  const bool inNumber = i > 0 && IsDigit(A[i - 1]);
  // "a12" against "a1b" differs at '2' and 'b' after a shared '1', so 12 ranks above 1.
  if (digitA && inNumber) return 1;
  if (digitB && inNumber) return -1;
  return byDefault;
}

const char* FindAnyChar(const char* Data, std::string_view Chars, std::size_t Len) {
  if (Chars.size() == 1) return static_cast<const char*>(std::memchr(Data, Chars[0], Len));
  const TByteSet set(Chars);
  for (std::size_t i = 0; i < Len; ++i)
    if (set.Has(Data[i])) return Data + i;
  return nullptr;
}

const char* FindText(const char* Data, std::string_view Str, std::size_t Len) {
  // An empty Str counts as not found, whereas find would report position 0.
  if (Str.empty() || Len < Str.size()) return nullptr;
  const std::size_t pos = std::string_view(Data, Len).find(Str);
  return pos == std::string_view::npos ? nullptr : Data + pos;
}

// Only the first two bytes of Str are searched for; the caller must compare the rest. Left counts
// the bytes from the hit to the end, the pair included: "abz" in "xxabc" hits at 2 with Left 3.
// Without a hit it is 0.
const char* FindPair(const char* Data, std::string_view Str, std::size_t Len, std::size_t& Left) {
  Left = 0;
  if (Str.size() < 2 || Len < 2) return nullptr;
  const std::size_t pos = std::string_view(Data, Len).find(Str.substr(0, 2));
  if (pos == std::string_view::npos) return nullptr;
  Left = Len - pos;
  return Data + pos;
}

// Length of the leading stretch made up only of bytes from Chars; 0 when Chars is empty.
std::size_t SpanOf(const char* Data, std::string_view Chars, std::size_t Len) {
  const TByteSet set(Chars);
  std::size_t n = 0;
  while (n < Len && set.Has(Data[n])) ++n;
  return n;
}

std::size_t SpanOf(std::string_view Text, std::string_view Chars) {
  return SpanOf(Text.data(), Chars, Text.size());
}

// The counterpart of SpanOf: stops at the first byte that is in Chars, and gives Len when there is
// none.
std::size_t SpanNotOf(const char* Data, std::string_view Chars, std::size_t Len) {
  if (Chars.empty()) return Len;
  const TByteSet set(Chars);
  std::size_t n = 0;
  while (n < Len && !set.Has(Data[n])) ++n;
  return n;
}

std::size_t SpanNotOf(std::string_view Text, std::string_view Chars) {
  return SpanNotOf(Text.data(), Chars, Text.size());
}

const char* FindChar(const char* Str, char Ch) {
  // For '\0' the start of the string comes back, not its terminator as strchr would give.
  if (Str == nullptr || Ch == '\0') return Str;
  return std::strchr(Str, Ch);
}
