/*
 * Keeps a font as plain values, turns it into one line of text and back, and converts it and its
 * colours to Qt's types. One table ties colour names to TColor values for both writing and
 * reading, so the two directions agree. Setters compare before storing and pass a real change to
 * Changed, which calls DoChange at once or, between BeginUpdate and EndUpdate, only marks it
 * pending. Assignment, ApplyText and AssignQFont wrap their setters in such a pair, so a listener
 * hears of them at most once.
 */
#include "FontValue.h"

#include "Encoding.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

struct TColorName {
  TColor Color;
  const char* Name;
  // Written as 0xRRGGBB, the reverse byte order of Color, which has red in its low byte. Read only
  // for colours with the clSystemColor bits; the 0 in the other rows is filler.
  QRgb Classic;  // what a system colour looks like in the classic desktop scheme
};

// Searched from the top, first match wins. System index 25 has no row, so that colour is written
// as hexadecimal and drawn black.
constexpr TColorName kColorNames[] = {
    {clBlack, "clBlack", 0},
    {clMaroon, "clMaroon", 0},
    {clGreen, "clGreen", 0},
    {clOlive, "clOlive", 0},
    {clNavy, "clNavy", 0},
    {clPurple, "clPurple", 0},
    {clTeal, "clTeal", 0},
    {clGray, "clGray", 0},
    {clSilver, "clSilver", 0},
    {clRed, "clRed", 0},
    {clLime, "clLime", 0},
    {clYellow, "clYellow", 0},
    {clBlue, "clBlue", 0},
    {clFuchsia, "clFuchsia", 0},
    {clAqua, "clAqua", 0},
    {clWhite, "clWhite", 0},
    {clMoneyGreen, "clMoneyGreen", 0},
    {clSkyBlue, "clSkyBlue", 0},
    {clCream, "clCream", 0},
    {clMedGray, "clMedGray", 0},
    {clSystemColor | 0, "clScrollBar", 0xC8C8C8},
    {clSystemColor | 1, "clBackground", 0x3A6EA5},
    {clSystemColor | 2, "clActiveCaption", 0x0A246A},
    {clSystemColor | 3, "clInactiveCaption", 0x808080},
    {clSystemColor | 4, "clMenu", 0xD4D0C8},
    {clSystemColor | 5, "clWindow", 0xFFFFFF},
    {clSystemColor | 6, "clWindowFrame", 0x000000},
    {clSystemColor | 7, "clMenuText", 0x000000},
    {clSystemColor | 8, "clWindowText", 0x000000},
    {clSystemColor | 9, "clCaptionText", 0xFFFFFF},
    {clSystemColor | 10, "clActiveBorder", 0xD4D0C8},
    {clSystemColor | 11, "clInactiveBorder", 0xD4D0C8},
    {clSystemColor | 12, "clAppWorkSpace", 0x808080},
    {clSystemColor | 13, "clHighlight", 0x0A246A},
    {clSystemColor | 14, "clHighlightText", 0xFFFFFF},
    {clSystemColor | 15, "clBtnFace", 0xD4D0C8},
    {clSystemColor | 16, "clBtnShadow", 0x808080},
    {clSystemColor | 17, "clGrayText", 0x808080},
    {clSystemColor | 18, "clBtnText", 0x000000},
    {clSystemColor | 19, "clInactiveCaptionText", 0xD4D0C8},
    {clSystemColor | 20, "clBtnHighlight", 0xFFFFFF},
    {clSystemColor | 21, "cl3DDkShadow", 0x404040},
    {clSystemColor | 22, "cl3DLight", 0xD4D0C8},
    {clSystemColor | 23, "clInfoText", 0x000000},
    {clSystemColor | 24, "clInfoBk", 0xFFFFE1},
    {clSystemColor | 26, "clHotLight", 0x000080},
    {clSystemColor | 27, "clGradientActiveCaption", 0xA6CAF0},
    {clSystemColor | 28, "clGradientInactiveCaption", 0xC0C0C0},
    {clSystemColor | 29, "clMenuHighlight", 0x316AC5},
    {clSystemColor | 30, "clMenuBar", 0xECE9D8},
    {clNone, "clNone", 0},
    {clDefault, "clDefault", 0},
};

// The cast matters where char is signed: Windows-1251 letters from 128 up would be negative and
// count as blanks.
bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 32; }

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  return Text;
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

// Works on a trimmed view and writes Value only on success. The sign comes before the base prefix,
// so "-$10" gives -16, while "- 5" fails because the inner blank is no digit.
bool TryTextToInt(std::string_view Text, int& Value) {
  Text = Trim(Text);
  bool negative = false;
  if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
    negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  int base = 10;
  if (Text.starts_with('$')) {
    base = 16;
    Text.remove_prefix(1);
  } else if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    base = 16;
    Text.remove_prefix(2);
  }
  // Eight hexadecimal digits fill 32 bits exactly; leading zeros count towards the limit. A lone
  // sign or "$" ends here as empty, while a bare "0x" stays decimal and fails at the "x".
  if (Text.empty() || (base == 16 && Text.size() > 8)) return false;
  int64_t magnitude = 0;
  for (char c : Text) {
    const int digit = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    // Stopping here keeps a long digit string from overflowing the 64-bit sum. 2147483648 is let
    // through because with a minus sign it is the smallest int; without one the later range check
    // refuses it.
    if (base == 10 && magnitude > int64_t(INT32_MAX) + 1) return false;
  }
  if (base == 16) {
    const auto bits = static_cast<uint32_t>(magnitude);
    // The bits are reinterpreted, not range-checked: "$FFFFFFFF" gives -1. Negating as unsigned
    // wraps instead of overflowing.
    Value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
  }
  if (negative) magnitude = -magnitude;
  if (magnitude > INT32_MAX || magnitude < INT32_MIN) return false;
  Value = static_cast<int>(magnitude);
  return true;
}

std::string ColorToString(TColor Color) {
  for (const TColorName& entry : kColorNames)
    if (entry.Color == Color) return entry.Name;
  char text[16];
  std::snprintf(text, sizeof text, "$%.8X", static_cast<unsigned>(Color));
  return text;
}

bool TryStringToColor(std::string_view Text, TColor& Color) {
  for (const TColorName& entry : kColorNames) {
    if (AnsiSameText(Text, entry.Name)) {
      Color = entry.Color;
      return true;
    }
  }
  int value = 0;
  if (!TryTextToInt(Text, value)) return false;
  Color = value;
  return true;
}

QColor ColorToQColor(TColor Color) {
  if (Color == clNone || Color == clDefault) return QColor();
  if ((Color & clSystemColor) == clSystemColor) {
    for (const TColorName& entry : kColorNames)
      if (entry.Color == Color) return QColor::fromRgb(entry.Classic);
    // A system colour without a row in the table.
    return QColor(Qt::black);
  }
  // Red is the low byte: $00FF8000 gives red 0, green 128, blue 255. The top byte is ignored.
  return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

// An invalid QColor has zero components and becomes 0, so clNone and system colours do not survive
// a round trip through QColor.
TColor QColorToColor(const QColor& Color) {
  return Color.red() | (Color.green() << 8) | (Color.blue() << 16);
}

// ---- TFontValue ----

TFontValue::TFontValue() : FName("MS Sans Serif"), FSize(8) {}

// The update counter and pending flag start fresh, so a copy taken in the middle of an update is
// not held back itself.
TFontValue::TFontValue(const TFontValue& Other)
    : FName(Other.FName),
      FSize(Other.FSize),
      FStyle(Other.FStyle),
      FPitch(Other.FPitch),
      FColor(Other.FColor),
      FCharset(Other.FCharset) {}

TFontValue& TFontValue::operator=(const TFontValue& Other) {
  if (this == &Other) return *this;
  BeginUpdate();
  SetName(Other.FName);
  SetSize(Other.FSize);
  SetStyle(Other.FStyle);
  SetPitch(Other.FPitch);
  SetColor(Other.FColor);
  SetCharset(Other.FCharset);
  EndUpdate();
  return *this;
}

bool TFontValue::operator==(const TFontValue& Other) const {
  return FName == Other.FName && FSize == Other.FSize && FStyle == Other.FStyle &&
         FPitch == Other.FPitch && FColor == Other.FColor && FCharset == Other.FCharset;
}

template <class T>
void TFontValue::Assign(T& Field, T Value) {
  if (Field == Value) return;
  Field = Value;
  Changed();
}

void TFontValue::SetSize(int Size) { Assign(FSize, Size); }
void TFontValue::SetStyle(TFontStyles Style) { Assign(FStyle, Style); }
void TFontValue::SetPitch(TFontPitch Pitch) { Assign(FPitch, Pitch); }
void TFontValue::SetColor(TColor Color) { Assign(FColor, Color); }

void TFontValue::SetName(std::string_view Name) {
  if (FName == Name) return;
  FName = Name;
  Changed();
}

void TFontValue::SetCharset(int Charset) {
  if (Charset < 0 || Charset > 255 || FCharset == Charset) return;
  FCharset = Charset;
  Changed();
}

void TFontValue::BeginUpdate() { ++FUpdating; }

// Pairs may nest; only the outermost end raises the change, and a surplus call does nothing. The
// flag is cleared before DoChange so that a handler can open an update of its own without finding
// the old mark.
void TFontValue::EndUpdate() {
  if (FUpdating > 0 && --FUpdating == 0 && FPending) {
    FPending = false;
    DoChange();
  }
}

void TFontValue::Changed() {
  if (FUpdating > 0)
    FPending = true;
  else
    DoChange();
}

// An override replaces the raising of OnChange unless it calls this version.
void TFontValue::DoChange() {
  if (OnChange) OnChange(*this);
}

std::string TFontValue::ToText() const {
  std::string styles;
  if (FStyle & fsBold) styles += 'B';
  if (FStyle & fsItalic) styles += 'I';
  if (FStyle & fsUnderline) styles += 'U';
  if (FStyle & fsStrikeOut) styles += 'S';
  // A regular font leaves the style field empty but keeps its comma, as in "Arial,12,,0,", because
  // ApplyText knows fields by position.
  return FName + "," + std::to_string(FSize) + "," + styles + "," + std::to_string(FPitch) + "," +
         ColorToString(FColor) + "," + std::to_string(FCharset);
}

void TFontValue::ApplyText(std::string_view Text) {
  BeginUpdate();
  for (int field = 0; field < 6; ++field) {
    const size_t end = Text.find_first_of(",;");
    const std::string_view value = Trim(Text.substr(0, end));
    int number = 0;
    const bool isNumber = TryTextToInt(value, number);
    switch (field) {
      case 0:
        // Taken even when empty, unlike the numeric fields.
        SetName(value);
        break;
      case 1:
        if (isNumber) SetSize(number);
        break;
      case 2: {
        // Built from nothing, so an empty style field makes the font regular, while a missing one
        // keeps the old style.
        TFontStyles style = 0;
        for (char c : value) {
          switch (c) {
            case 'B': case 'b': style |= fsBold; break;
            case 'I': case 'i': style |= fsItalic; break;
            case 'U': case 'u': style |= fsUnderline; break;
            case 'S': case 's': style |= fsStrikeOut; break;
            default: break;
          }
        }
        SetStyle(style);
        break;
      }
      case 3:
        // Checked before the cast, so FPitch holds only declared values.
        if (isNumber && number >= fpDefault && number <= fpFixed) SetPitch(TFontPitch(number));
        break;
      case 4: {
        TColor color = 0;
        // A break would leave only the switch. With field at 6 the loop condition fails next, and
        // the character set is not read.
        if (!TryStringToColor(value, color)) field = 6;  // a bad colour ends the parse
        else SetColor(color);
        break;
      }
      case 5:
        if (isNumber) SetCharset(number);
        break;
    }
    // Needed because npos + 1 wraps to 0: the same text would be read again as the next fields,
    // and the "i" in "Arial" would turn on italic.
    if (end == std::string_view::npos) break;
    Text.remove_prefix(end + 1);
  }
  EndUpdate();
}

QFont TFontValue::ToQFont() const {
  QFont font(AnsiToQString(FName));
  // ApplyText and SetSize accept zero and negative sizes; QFont needs a positive one, so its
  // default size stays.
  if (FSize > 0) font.setPointSize(FSize);
  font.setBold(FStyle & fsBold);
  font.setItalic(FStyle & fsItalic);
  font.setUnderline(FStyle & fsUnderline);
  font.setStrikeOut(FStyle & fsStrikeOut);
  font.setFixedPitch(FPitch == fpFixed);
  if (FPitch == fpFixed) font.setStyleHint(QFont::Monospace);
  return font;
}

void TFontValue::AssignQFont(const QFont& Font) {
  BeginUpdate();
  SetName(QStringToAnsi(Font.family()));
  // Qt reports -1 points for a font sized in pixels. Such a size is converted at 96 dots per inch:
  // 16 pixels give 12 points, 11 give 8.25, rounded to 8.
  if (Font.pointSize() > 0)
    SetSize(Font.pointSize());
  else if (Font.pixelSize() > 0)
    SetSize(static_cast<int>(std::lround(Font.pixelSize() * 72.0 / 96.0)));
  TFontStyles style = 0;
  if (Font.bold()) style |= fsBold;
  if (Font.italic()) style |= fsItalic;
  if (Font.underline()) style |= fsUnderline;
  if (Font.strikeOut()) style |= fsStrikeOut;
  SetStyle(style);
  // QFont tells only fixed from not fixed, so an existing fpVariable is kept and only a stale
  // fpFixed is reset.
  if (Font.fixedPitch())
    SetPitch(fpFixed);
  else if (FPitch == fpFixed)
    SetPitch(fpDefault);
  EndUpdate();
}
