#pragma once
// The basic graphics values shared by the picture, the fonts and the settings
// of the suite: colours, the colour constants and rectangles. Every header that
// speaks of a colour or a rectangle takes it from here.
#include <cstdint>

// A colour: 0x00BBGGRR (see RGB), or a system colour (clSystemColor | index),
// clNone or clDefault. Signed 32 bits, because the settings keep a colour as a
// signed integer: system colours are negative there ("-16777201" is clBtnFace),
// and a colour read back from an integer setting must compare equal to the
// constant it was written from. Plain colours are never negative, so they read
// the same as an unsigned COLORREF; print with "$%.8X" of the unsigned bits.
using TColor = std::int32_t;

// The colour of the red, green and blue components (each taken modulo 256).
constexpr TColor RGB(int R, int G, int B) {
  return static_cast<TColor>(static_cast<std::uint32_t>((R & 0xFF) | ((G & 0xFF) << 8) | ((B & 0xFF) << 16)));
}

inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000,
                        clOlive = 0x008080, clNavy = 0x800000, clPurple = 0x800080,
                        clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0,
                        clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                        clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
                        clWhite = 0xFFFFFF, clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6,
                        clCream = 0xF0FBFF, clMedGray = 0xA4A0A0, clNone = 0x1FFFFFFF,
                        clDefault = 0x20000000;
// System colours: the high byte set, the index of the desktop colour below it.
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = clSystemColor | 5, clWindowText = clSystemColor | 8,
                        clBtnFace = clSystemColor | 15, clBtnText = clSystemColor | 18,
                        clHighlight = clSystemColor | 13, clHighlightText = clSystemColor | 14;

// A rectangle with the system's meaning: Right and Bottom lie just outside it.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TRect&) const = default;
};
