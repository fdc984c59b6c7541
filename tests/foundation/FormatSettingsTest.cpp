/*
 * Checks how the date and time patterns of a QLocale become classic format strings, in which n
 * stands for minutes, with blanks, am/pm markers, zones and characters outside Windows-1251
 * removed. Fixed cases pin known results, and a sweep over Qt's locales writes a time and reads it
 * back with the same settings. The last test covers replacing the current settings for the length
 * of a scope.
 */
#include "FormatSettings.h"

#include "DateUtils.h"

#include <QLocale>

#include <gtest/gtest.h>

TEST(FormatSettings, LocaleFormatsBecomeClassicFormatsWithoutBlanks) {
  // A null or zero entry means the value is not compared for that locale; the general checks in
  // the loop still apply. The system locale has only such entries, as its formats depend on the
  // machine.
  struct {
    QLocale Locale;
    const char* ShortDate;
    char DateSeparator, DecimalSeparator;
  } cases[] = {
      {QLocale(QLocale::Russian, QLocale::Russia), "dd.mm.yyyy", '.', ','},
      {QLocale(QLocale::English, QLocale::UnitedStates), "m/d/yy", '/', '.'},
      {QLocale(QLocale::German, QLocale::Germany), "dd.mm.yy", '.', ','},
      {QLocale(QLocale::Korean, QLocale::SouthKorea), nullptr, '\0', '.'},
      {QLocale(QLocale::Hungarian, QLocale::Hungary), "yyyy.mm.dd.", '.', ','},
      {QLocale(QLocale::Arabic, QLocale::Egypt), "d/m/yyyy", '/', '.'},  // marks 1251 lacks go
      {QLocale::c(), "yyyy-mm-dd", '-', '.'},
      {QLocale::system(), nullptr, '\0', '\0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Locale.name().toStdString());
    const TFormatSettings s = FormatSettingsFromLocale(c.Locale);
    if (c.ShortDate) {
      EXPECT_EQ(s.ShortDateFormat, c.ShortDate);
    }
    if (c.DateSeparator) {
      EXPECT_EQ(s.DateSeparator, c.DateSeparator);
    }
    if (c.DecimalSeparator) {
      EXPECT_EQ(s.DecimalSeparator, c.DecimalSeparator);
    }
    EXPECT_EQ(s.ShortDateFormat.find(' '), std::string::npos) << s.ShortDateFormat;
    for (const std::string* f : {&s.LongTimeFormat, &s.ShortTimeFormat}) {
      EXPECT_EQ(f->find(' '), std::string::npos) << *f;
      EXPECT_EQ(f->find_first_of("aApPt"), std::string::npos) << *f;  // no am/pm, no zone
      EXPECT_NE(f->find('h'), std::string::npos) << *f;
      // Minutes must be n, because m is the month in these formats.
      EXPECT_NE(f->find('n'), std::string::npos) << *f;
    }
    EXPECT_NE(s.LongTimeFormat.find('s'), std::string::npos);
  }
  const TFormatSettings ru = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
  EXPECT_EQ(ru.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(ru.TimeSeparator, ':');
  EXPECT_EQ(ru.LongMonthNames[0], "\xff\xed\xe2\xe0\xf0\xfc");  // "январь" in Windows-1251
  EXPECT_EQ(FormatSettingsFromLocale(QLocale(QLocale::English, QLocale::UnitedStates)).LongTimeFormat,
            "h:nn:ss");  // the 12-hour clock without its marker reads as 24-hour
}

TEST(FormatSettings, EveryLocaleWritesTimesThatReadBack) {
  const struct {
    QLocale Locale;
    const char* LongTime;
  } cases[] = {
      {QLocale(QLocale::Spanish, QLocale::Spain), "h:nn:ss"},         // "(t)": the brackets go too
      {QLocale(QLocale::Chinese, QLocale::Taiwan), "h:nn:ss"},        // "Bh:mm:ss [t]"
      {QLocale(QLocale::Korean, QLocale::SouthKorea), "h:nn:ss"},     // words 1251 lacks
      {QLocale(QLocale::NorwegianNynorsk, QLocale::Norway), "hh:nn:ss"},  // "'kl'. HH:mm:ss"
      {QLocale(QLocale::Albanian, QLocale::Albania), "h:nn:ss"},      // "h:mm:ss AP, t"
      {QLocale(QLocale::Finnish, QLocale::Finland), "h.nn.ss"},       // a plain format stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Locale.name().toStdString());
    EXPECT_EQ(FormatSettingsFromLocale(c.Locale).LongTimeFormat, c.LongTime);
  }
  // An afternoon hour would come back wrong if a 12-hour form were written without its marker, and
  // single-digit minutes and seconds test the padding. Milliseconds are zero because the long
  // format would lose them and the comparison is exact.
  const TDateTime t = EncodeTime(14, 7, 9, 0);
  for (const QLocale& locale :
       QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
    const TFormatSettings s = FormatSettingsFromLocale(locale);
    const std::string text = FormatDateTime(s.LongTimeFormat, t, s);
    // Starts at -1, so a result that was never written cannot pass for the expected time.
    TDateTime back = -1;
    EXPECT_TRUE(TryStrToTime(text, back, s) && back == t)
        << locale.name().toStdString() << ": " << s.LongTimeFormat << " -> " << text;
    // Only a successful read is asked for here: a short format without seconds would lose the 9,
    // so the value could not match.
    EXPECT_TRUE(TryStrToTime(FormatDateTime(s.ShortTimeFormat, t, s), back, s))
        << locale.name().toStdString() << ": " << s.ShortTimeFormat;
  }
}

TEST(FormatSettings, ScopedOverrideRestoresThePreviousSettings) {
  // Keeps hold of the current set, so the later checks can tell a replaced set from one changed in
  // place.
  const auto before = FormatSettings();
  ASSERT_NE(before, nullptr);
  TFormatSettings mine;
  mine.DecimalSeparator = '#';
  {
    // The override lasts until this object is destroyed at the closing brace.
    const TScopedFormatSettings scoped(mine);
    EXPECT_EQ(FormatSettings()->DecimalSeparator, '#');
    EXPECT_NE(before->DecimalSeparator, '#');  // a set already handed out stays as it was
  }
  // Compares pointers, so the very same set must be back, not merely one with equal contents.
  EXPECT_EQ(FormatSettings(), before);
}
