#pragma once
// Text helpers of the camera component. Texts are Windows-1251.
#include "Encoding.h"

#include <QString>
#include <string>
#include <string_view>

namespace camtext {

// A text written in the source as UTF-8, as Windows-1251 bytes.
inline std::string Ansi(const char* Utf8) { return QStringToAnsi(QString::fromUtf8(Utf8)); }

// Text without the blanks and control characters at both ends.
inline std::string Trim(std::string_view Text) {
  size_t begin = 0, end = Text.size();
  while (begin < end && static_cast<unsigned char>(Text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(Text[end - 1]) <= ' ') --end;
  return std::string(Text.substr(begin, end - begin));
}

}  // namespace camtext
