/*
 * Checks conversion between Windows-1251 strings, QString and UTF-8 file paths, then the case
 * rules of the same code page. The first test runs whole round trips; the later ones pin single
 * mappings, the question mark for what cannot be converted, and case-blind comparison.
 */
#include "Encoding.h"

#include <gtest/gtest.h>

TEST(Encoding, EveryAnsiByteSurvivesTheRoundTrips) {
  std::string all;
  // Starts at 1, so NUL is left out; 0x98 is included although Windows-1251 assigns it no
  // character.
  for (int c = 1; c < 256; ++c) all += char(c);
  EXPECT_EQ(QStringToAnsi(AnsiToQString(all)), all);
  EXPECT_EQ(FromFsPath(ToFsPath(all)), all);
}

TEST(Encoding, CyrillicMapsToUnicodeAndUtf8) {
  const std::string kamera = "\xca\xe0\xec\xe5\xf0\xe0";  // "Камера"
  EXPECT_EQ(AnsiToQString(kamera), QString::fromUtf8("Камера"));
  EXPECT_EQ(ToFsPath("/tmp/" + kamera + ".cam"), "/tmp/Камера.cam");
  EXPECT_EQ(FromFsPath("\xd0\x81\xe2\x84\x96"), "\xa8\xb9");  // "Ё№"
}

TEST(Encoding, WhatTheCodePageLacksBecomesQuestionMark) {
  EXPECT_EQ(QStringToAnsi(QString::fromUtf8("a\xe4\xb8\xad" "b")), "a?b");  // a CJK letter
  EXPECT_EQ(FromFsPath("a\xff" "b\xf0\x9f\x98\x80"), "a?b?");  // stray byte, emoji
  EXPECT_EQ(FromFsPath("\xd0"), "?");  // cut sequence at the end
  // Over-long forms are invalid too: they must not smuggle in a separator or NUL.
  EXPECT_EQ(FromFsPath("a\xc0\xaf" "b"), "a??b");
  // Each byte of an invalid sequence gives its own mark, three here, while a valid four-byte emoji
  // gives just one.
  EXPECT_EQ(FromFsPath("a\xe0\x80\xaf" "b"), "a???b");
  EXPECT_EQ(FromFsPath(std::string_view("\xc0\x80\xc1\xbf", 4)), "????");
}

TEST(Encoding, CaseRulesCoverLatinAndCyrillic) {
  // The last two letters lie outside the range where the cases differ by 0x20: 0xA8 pairs with
  // 0xB8 and 0xB2 with 0xB3.
  EXPECT_EQ(AnsiLowerCase("ABC\xc0\xdf\xa8\xb2"), "abc\xe0\xff\xb8\xb3");
  EXPECT_EQ(AnsiUpperCase("abc\xe0\xff\xb8\xb3"), "ABC\xc0\xdf\xa8\xb2");
  EXPECT_TRUE(AnsiSameText("MotionDetector", "MOTIONDETECTOR"));
  EXPECT_TRUE(AnsiSameText("\xca\xe0\xec", "\xea\xc0\xcc"));
  EXPECT_FALSE(AnsiSameText("ab", "abc"));
  EXPECT_TRUE(StartsWithNoCase("content-LENGTH: 5", "Content-length:"));
  EXPECT_TRUE(StartsWithNoCase("\xca\xe0\xec\xe5\xf0\xe0", "\xea\xc0\xcc"));
  EXPECT_TRUE(StartsWithNoCase("abc", ""));
  EXPECT_FALSE(StartsWithNoCase("Content", "Content-type:"));  // shorter than the prefix
  EXPECT_FALSE(StartsWithNoCase("Content-type:", "Content-length:"));
}
