#pragma once
// A font as the settings of the suite keep it: face, size in points, style
// set, pitch, colour and character set, with its text form
// "face,size,styles,pitch,colour,charset" (for example "Arial,12,BU,0,clRed,204")
// and conversions to and from QFont and QColor. Not thread-safe.
#include "GraphicsTypes.h"

#include <QColor>
#include <QFont>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The name of Color ("clRed", "clWindowText") when it has one, else "$" and eight
// upper-case hexadecimal digits ("$00FF8000").
std::string ColorToString(TColor Color);
// A colour name (any letter case) or an integer (decimal, "$" or "0x" hexadecimal).
// False, Color untouched, for anything else.
bool TryStringToColor(std::string_view Text, TColor& Color);
// System colours resolve to the classic desktop scheme; clNone and clDefault give
// an invalid QColor.
QColor ColorToQColor(TColor Color);
// The colour's red, green and blue; alpha is dropped.
TColor QColorToColor(const QColor& Color);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;  // a set of TFontStyle bits
enum TFontPitch { fpDefault = 0, fpVariable = 1, fpFixed = 2 };
inline constexpr int DEFAULT_CHARSET = 1;
inline constexpr int RUSSIAN_CHARSET = 204;

class TFontValue {
 public:
  // "MS Sans Serif", 8 points, regular, default pitch, clWindowText, DEFAULT_CHARSET.
  TFontValue();
  // Copies the font's values, not its OnChange.
  TFontValue(const TFontValue& Other);
  // Takes the values of Other, keeping this font's OnChange; raises it once when
  // anything changed.
  TFontValue& operator=(const TFontValue& Other);
  virtual ~TFontValue() = default;
  // Values only.
  bool operator==(const TFontValue& Other) const;

  const std::string& Name() const { return FName; }  // Windows-1251
  void SetName(std::string_view Name);
  int Size() const { return FSize; }
  void SetSize(int Size);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Style);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch Pitch);
  TColor Color() const { return FColor; }
  void SetColor(TColor Color);
  int Charset() const { return FCharset; }  // 0..255
  void SetCharset(int Charset);

  // Raised (sender first) after a change; held back between BeginUpdate and
  // EndUpdate and then raised once when anything changed.
  std::function<void(TFontValue&)> OnChange;
  void BeginUpdate();
  void EndUpdate();

  // The text form: face, size, style letters B I U S (only those set), pitch
  // number, colour (ColorToString), character set, separated by commas.
  std::string ToText() const;
  // Applies a text form field by field: fields are split at commas and semicolons
  // and trimmed; a size, pitch or character set that is not a valid number keeps the
  // old one; the style takes the letters B, I, U, S found in its field (either case);
  // an unknown colour ends the parse, keeping what was applied. Fewer fields leave
  // the rest as they are. Raises OnChange at most once.
  void ApplyText(std::string_view Text);

  QFont ToQFont() const;
  // Takes face, size, style and fixed pitch from Font; colour and character set stay.
  void AssignQFont(const QFont& Font);
  QColor ToQColor() const { return ColorToQColor(FColor); }

 protected:
  virtual void DoChange();

 private:
  template <class T>
  void Assign(T& Field, T Value);
  void Changed();

  std::string FName;
  int FSize;
  TFontStyles FStyle = 0;
  TFontPitch FPitch = fpDefault;
  TColor FColor = clWindowText;
  int FCharset = DEFAULT_CHARSET;
  int FUpdating = 0;
  bool FPending = false;
};

// Integer text as the settings read it: optional blanks and sign, then decimal
// digits, or hexadecimal after "$" or "0x"/"0X" (up to 8 digits, taken as 32 bits).
// False, Value untouched, for anything else or a decimal outside the int range.
bool TryTextToInt(std::string_view Text, int& Value);
