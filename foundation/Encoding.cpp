/*
 * Converts text between Windows-1251 bytes and Unicode, as UTF-16 for Qt and as UTF-8 for file
 * names, and changes or ignores letter case directly on the bytes. One table serves both
 * directions: AnsiToUnicode indexes it by byte and UnicodeToAnsi searches its irregular half, so a
 * byte taken to Unicode comes back as the same byte. The string functions walk their input and
 * pass each character through these helpers, keeping no state between calls.
 */
#include "Encoding.h"

#include <array>

namespace {

// Unicode of the bytes 0x80..0xFF of Windows-1251.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x0402, 0x0403, 0x201a, 0x0453, 0x201e, 0x2026, 0x2020, 0x2021,
    0x20ac, 0x2030, 0x0409, 0x2039, 0x040a, 0x040c, 0x040b, 0x040f,
    0x0452, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203a, 0x045a, 0x045c, 0x045b, 0x045f,
    0x00a0, 0x040e, 0x045e, 0x0408, 0x00a4, 0x0490, 0x00a6, 0x00a7,
    0x0401, 0x00a9, 0x0404, 0x00ab, 0x00ac, 0x00ad, 0x00ae, 0x0407,
    0x00b0, 0x00b1, 0x0406, 0x0456, 0x0491, 0x00b5, 0x00b6, 0x00b7,
    0x0451, 0x2116, 0x0454, 0x00bb, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041a, 0x041b, 0x041c, 0x041d, 0x041e, 0x041f,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042a, 0x042b, 0x042c, 0x042d, 0x042e, 0x042f,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043a, 0x043b, 0x043c, 0x043d, 0x043e, 0x043f,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044a, 0x044b, 0x044c, 0x044d, 0x044e, 0x044f,
};

char16_t AnsiToUnicode(unsigned char C) {
  return C < 0x80 ? char16_t(C) : kUpperHalf[C - 0x80];
}

// ASCII and the 64 letters U+0410..U+044F are computed, since the code page holds them in Unicode
// order: U+0430 gives 0xc0 + 0x20 = 0xe0. Other characters cost a search of the table. The
// parameter is 32 bits wide so that a value above 0xffff is not cut down to some unrelated
// character.
char UnicodeToAnsi(char32_t U) {
  if (U < 0x80) return char(U);
  if (U >= 0x0410 && U <= 0x044f) return char(0xc0 + (U - 0x0410));
  for (std::size_t i = 0; i < 0x40; ++i)  // the irregular part, 0x80..0xBF
    if (kUpperHalf[i] == U) return char(0x80 + i);
  return '?';
}

// Two bytes reach up to U+07FF, which covers the Cyrillic letters: U+0410 becomes 0xd0 0x90. The
// punctuation from U+2013 on needs three: U+20AC becomes 0xe2 0x82 0xac. A char16_t from the table
// is never a surrogate, so no four-byte form is needed.
void AppendUtf8(std::string& Out, char16_t U) {
  if (U < 0x80) {
    Out += char(U);
  } else if (U < 0x800) {
    Out += char(0xc0 | (U >> 6));
    Out += char(0x80 | (U & 0x3f));
  } else {
    Out += char(0xe0 | (U >> 12));
    Out += char(0x80 | ((U >> 6) & 0x3f));
    Out += char(0x80 | (U & 0x3f));
  }
}

}  // namespace

QString AnsiToQString(std::string_view Ansi) {
  // Each byte gives exactly one UTF-16 unit, so the loop below overwrites the whole uninitialized
  // buffer.
  QString result(qsizetype(Ansi.size()), Qt::Uninitialized);
  QChar* out = result.data();
  for (unsigned char c : Ansi) *out++ = QChar(AnsiToUnicode(c));
  return result;
}

std::string QStringToAnsi(const QString& Text) {
  std::string result;
  result.reserve(std::size_t(Text.size()));
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    // A valid surrogate pair is one character and must give one "?", so its second half is skipped
    // here. c still holds the first half; a lone surrogate also ends up as "?".
    if (c.isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) ++i;
    result += c.isSurrogate() ? '?' : UnicodeToAnsi(c.unicode());
  }
  return result;
}

std::string ToFsPath(std::string_view AnsiPath) {
  std::string result;
  result.reserve(AnsiPath.size() * 2);
  for (unsigned char c : AnsiPath) AppendUtf8(result, AnsiToUnicode(c));
  return result;
}

std::string FromFsPath(std::string_view FsPath) {
  std::string result;
  result.reserve(FsPath.size());
  std::size_t i = 0;
  const std::size_t n = FsPath.size();
  // Whether position k exists and holds a continuation byte (10xxxxxx); the bound check lets the
  // branches below look ahead at the end of the input.
  auto cont = [&](std::size_t k) {
    return k < n && (static_cast<unsigned char>(FsPath[k]) & 0xc0) == 0x80;
  };
  while (i < n) {
    const unsigned char c = FsPath[i];
    char32_t u = 0;
    std::size_t len = 1;
    if (c < 0x80) {
      u = c;
    } else if ((c & 0xe0) == 0xc0 && c >= 0xc2 && cont(i + 1)) {  // 0xc0, 0xc1: over-long
      // For 0xd0 0x90 this is 0x10 << 6 | 0x10 = 0x0410. The mask also drops the sign bits of a
      // negative char.
      u = char32_t(c & 0x1f) << 6 | (FsPath[i + 1] & 0x3f);
      len = 2;
    } else if ((c & 0xf0) == 0xe0 && cont(i + 1) && cont(i + 2) &&
               (c != 0xe0 || static_cast<unsigned char>(FsPath[i + 1]) >= 0xa0)) {  // not over-long
      u = char32_t(c & 0x0f) << 12 | char32_t(FsPath[i + 1] & 0x3f) << 6 | (FsPath[i + 2] & 0x3f);
      len = 3;
    } else if ((c & 0xf8) == 0xf0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      u = 0x10000;  // outside the Basic Multilingual Plane: never in 1251
      len = 4;
    } else {
      // Not in the code page, so it comes out as "?". len stays 1, and decoding resumes at the
      // very next byte.
      u = 0xfffd;  // a stray byte
    }
    result += UnicodeToAnsi(u);
    i += len;
  }
  return result;
}

char AnsiLowerChar(char C) {
  const unsigned char c = C;
  if (c >= 'A' && c <= 'Z') return char(c + 32);
  // The regular capitals lie 32 below their small letters, as in ASCII: 0xc0 becomes 0xe0.
  if (c >= 0xc0 && c <= 0xdf) return char(c + 32);
  switch (c) {  // Cyrillic letters outside the regular block
    case 0x80: return char(0x90);
    case 0x81: return char(0x83);
    case 0x8a: case 0x8c: case 0x8d: case 0x8e: case 0x8f: return char(c + 0x10);
    case 0xa1: return char(0xa2);
    case 0xa3: return char(0xbc);
    case 0xa5: return char(0xb4);
    case 0xa8: return char(0xb8);
    case 0xaa: return char(0xba);
    case 0xaf: return char(0xbf);
    case 0xb2: return char(0xb3);
    case 0xbd: return char(0xbe);
    default: return C;
  }
}

// The exact inverse of AnsiLowerChar; a pair changed in one switch must be changed in the other,
// or the two would fold differently.
char AnsiUpperChar(char C) {
  const unsigned char c = C;
  if (c >= 'a' && c <= 'z') return char(c - 32);
  if (c >= 0xe0) return char(c - 32);
  switch (c) {
    case 0x90: return char(0x80);
    case 0x83: return char(0x81);
    case 0x9a: case 0x9c: case 0x9d: case 0x9e: case 0x9f: return char(c - 0x10);
    case 0xa2: return char(0xa1);
    case 0xbc: return char(0xa3);
    case 0xb4: return char(0xa5);
    case 0xb8: return char(0xa8);
    case 0xba: return char(0xaa);
    case 0xbf: return char(0xaf);
    case 0xb3: return char(0xb2);
    case 0xbe: return char(0xbd);
    default: return C;
  }
}

std::string AnsiLowerCase(std::string_view Text) {
  std::string result(Text);
  for (char& c : result) c = AnsiLowerChar(c);
  return result;
}

std::string AnsiUpperCase(std::string_view Text) {
  std::string result(Text);
  for (char& c : result) c = AnsiUpperChar(c);
  return result;
}

bool AnsiSameText(std::string_view A, std::string_view B) {
  // Case mapping is byte for byte, so texts of different length can never match.
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (AnsiLowerChar(A[i]) != AnsiLowerChar(B[i])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  return Text.size() >= Prefix.size() && AnsiSameText(Text.substr(0, Prefix.size()), Prefix);
}
