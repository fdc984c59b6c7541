/*
 * Covers a font value with a comma-separated text form, colours written by name or in hexadecimal,
 * conversion to and from Qt, and the parser for decimal and hexadecimal integers. Many checks
 * compare the result of ToText, so one string shows which fields changed and which were kept.
 */
#include "FontValue.h"

#include <gtest/gtest.h>

namespace {

TEST(FontValue, TextFormAppliesFieldByField) {
  // A missing or invalid field keeps its base value: "Arial,big,I" stays at size 9 but still takes
  // the italic. 16711680 is 0xFF0000 and reads as clBlue, because blue sits in the high byte and
  // red in the low one. 300 is refused, so the last field stays 1.
  static const struct {
    const char* Text;
    const char* Expected;  // ToText() after applying Text to "Tahoma,9,,0,clWindowText,1"
  } cases[] = {
      {"Arial,12,BU,0,clRed,204", "Arial,12,BU,0,clRed,204"},
      {"Arial;12;bius;2;clred;204", "Arial,12,BIUS,2,clRed,204"},
      {" Courier New , 10 , Bold , 1 , $00FF8000 , 0 ", "Courier New,10,B,1,$00FF8000,0"},
      {"Arial", "Arial,9,,0,clWindowText,1"},
      {"Arial,big,I", "Arial,9,I,0,clWindowText,1"},
      {"Arial,12,,7,clNoSuchColour,204", "Arial,12,,0,clWindowText,1"},  // colour ends the parse
      {"Arial,12,,0,16711680,300", "Arial,12,,0,clBlue,1"},
      {"Arial,12,,0,clBtnFace,204,extra", "Arial,12,,0,clBtnFace,204"},
      {"", ",9,,0,clWindowText,1"},
  };
  for (const auto& c : cases) {
    TFontValue font;
    font.ApplyText("Tahoma,9,,0,clWindowText,1");
    int changes = 0;
    // Attached after the base text is applied, so only the text under test is counted. Several
    // changed fields may raise one notification at most.
    font.OnChange = [&](TFontValue&) { ++changes; };
    font.ApplyText(c.Text);
    EXPECT_EQ(font.ToText(), c.Expected) << c.Text;
    EXPECT_LE(changes, 1) << c.Text;
  }
}

TEST(FontValue, ColourNamesAndHexadecimal) {
  static const struct {
    TColor Color;
    const char* Text;
  } cases[] = {{clBlack, "clBlack"},         {clWhite, "clWhite"},
               {clSkyBlue, "clSkyBlue"},     {clWindowText, "clWindowText"},
               {clNone, "clNone"},           {clSystemColor | 30, "clMenuBar"},
               {0x123456, "$00123456"},      {TColor(0x80000001), "$80000001"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ColorToString(c.Color), c.Text);
    TColor parsed = 0;
    EXPECT_TRUE(TryStringToColor(c.Text, parsed)) << c.Text;
    EXPECT_EQ(parsed, c.Color) << c.Text;
  }
  TColor color = 7;
  EXPECT_FALSE(TryStringToColor("red", color));
  // The 7 set beforehand shows that a failed parse leaves the output alone.
  EXPECT_EQ(color, 7);
  EXPECT_TRUE(TryStringToColor("CLRED", color));
  EXPECT_EQ(color, clRed);
}

TEST(FontValue, ConvertsToAndFromQt) {
  TFontValue font;
  font.ApplyText("DejaVu Sans,14,BS,2,$00204080,204");
  const QFont q = font.ToQFont();
  EXPECT_EQ(q.family(), "DejaVu Sans");
  EXPECT_EQ(q.pointSize(), 14);
  EXPECT_TRUE(q.bold());
  EXPECT_FALSE(q.italic());
  EXPECT_TRUE(q.strikeOut());
  EXPECT_TRUE(q.fixedPitch());
  // Read from the high end, $00204080 is blue 20, green 40, red 80, while QColor takes red first.
  EXPECT_EQ(font.ToQColor(), QColor(0x80, 0x40, 0x20));
  EXPECT_EQ(QColorToColor(QColor(0x80, 0x40, 0x20)), 0x204080);
  EXPECT_EQ(ColorToQColor(clWindowText), QColor(Qt::black));
  EXPECT_FALSE(ColorToQColor(clNone).isValid());

  TFontValue back;
  back.SetColor(clRed);
  back.AssignQFont(q);
  // QFont carries no colour, so clRed survives the assignment, and the source's 204 does not come
  // across.
  EXPECT_EQ(back.ToText(), "DejaVu Sans,14,BS,2,clRed,1");
  QFont pixels("Arial");
  pixels.setPixelSize(16);
  back.AssignQFont(pixels);
  // 16 pixels at 96 dots per inch are 16 * 72 / 96 = 12 points. The fixed pitch left by the
  // earlier assignment is reset too.
  EXPECT_EQ(back.Size(), 12);
  EXPECT_EQ(back.Pitch(), fpDefault);
}

TEST(FontValue, CopiesTakeValuesNotListeners) {
  TFontValue a, b;
  int changesA = 0, changesB = 0;
  a.OnChange = [&](TFontValue&) { ++changesA; };
  b.OnChange = [&](TFontValue&) { ++changesB; };
  a.ApplyText("Arial,12,B,0,clRed,204");
  TFontValue copy(a);
  EXPECT_TRUE(copy == a);
  EXPECT_FALSE(copy.OnChange);
  b = a;
  EXPECT_TRUE(b == a);
  // Several fields change but b's listener hears of it once, and it is still b's own: assignment
  // did not replace it with a's.
  EXPECT_EQ(changesB, 1);
  b = a;
  EXPECT_EQ(changesB, 1);  // nothing changed
  EXPECT_EQ(changesA, 1);
}

TEST(TryTextToInt, AcceptsDecimalAndHexadecimal) {
  static const struct {
    const char* Text;
    bool Ok;
    int Value;
  } cases[] = {{"0", true, 0},           {" 17 ", true, 17},      {"+5", true, 5},
               {"-$10", true, -16},      {"$7fffffff", true, INT32_MAX},
               {"0x", false, 0},         {"$", false, 0},         {"1.5", false, 0},
               {"2147483647", true, INT32_MAX}, {"-2147483649", false, 0}, {"", false, 0}};
  for (const auto& c : cases) {
    int value = 0;
    EXPECT_EQ(TryTextToInt(c.Text, value), c.Ok) << c.Text;
    // After a failure only the return value is checked, not what the output holds.
    if (c.Ok) {
      EXPECT_EQ(value, c.Value) << c.Text;
    }
  }
}

}  // namespace
