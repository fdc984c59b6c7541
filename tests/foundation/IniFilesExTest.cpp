/*
 * Checks TIniFileEx, which stores values that a plain INI line cannot hold and reads and writes
 * typed ones. Line breaks become markers, values with blanks or quotes at their ends get an extra
 * pair of quotes, and long values are spread over continuation keys guarded by a count and a
 * checksum. Tests write through TIniFileEx and look at the result through TIniFile or the raw
 * bytes, or they prepare damaged files and read them back. The last tests use a second process to
 * check that values stay whole, and WriteAll to check that a group of writes takes effect together
 * or not at all.
 */
#include "IniFilesEx.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

// The helpers below look at section S of one file in a folder of the test's own. They bypass
// TIniFileEx, so they show the stored form and not the decoded one.
class IniFilesExTest : public ::testing::Test {
 protected:
  std::string Path() const { return FDir.path().toStdString() + "/cam.cam"; }
  // The file as the plain layer reads it, that is, as stored.
  std::string Stored(const std::string& Key) const {
    return TIniFile(Path()).ReadString("S", Key, "<none>");
  }
  // The key's line in the file after "=", byte for byte.
  std::string RawLine(const std::string& Key) const {
    // Needed beside Stored because the plain layer strips blanks and one pair of quotes. The
    // search includes the line end before the key, so the key must not be on the first line. The
    // added 3 covers CR, LF and "=": in "[S]\r\nk=1" the match is at 3 and the value starts at 3 +
    // 1 + 3 = 7.
    const std::string bytes = kxtest::ReadFileBytes(Path());
    const size_t start = bytes.find("\r\n" + Key + "=");
    if (start == std::string::npos) return "<none>";
    const size_t value = start + Key.size() + 3;
    return bytes.substr(value, bytes.find("\r\n", value) - value);
  }
  // Read through the plain layer, so continuation keys are listed as well.
  Strings Keys() const { return TIniFile(Path()).ReadSection("S"); }

  QTemporaryDir FDir;
};

TEST(IniValueChecksum, KnownValues) {
  EXPECT_EQ(IniValueChecksum(""), 0);
  EXPECT_EQ(IniValueChecksum("abc"), 397824173);
  // The byte has to count as 255 and not as a signed -1. The result is 255 - 2088960 = -2088705,
  // worked out in unsigned numbers so that the wrap is well defined.
  EXPECT_EQ(IniValueChecksum("\xff"), int32_t(uint32_t(255) - (uint32_t(255) << 13)));
}

TEST_F(IniFilesExTest, ValuesAreEncodedAndReadBack) {
  // CR LF and a lone LF both become the marker <@\n@>, spelled with a real backslash and n, and
  // come back as CR LF; a lone CR is dropped. Quotes are added where the plain reader would
  // otherwise eat something: " x " would lose its blanks, and a value already in quotes would lose
  // that pair.
  static const struct {
    const char* Value;
    const char* Stored;
    const char* ReadBack;
  } cases[] = {
      {"a\r\nb", "a<@\\n@>b", "a\r\nb"},
      {"a\nb", "a<@\\n@>b", "a\r\nb"},
      {"a\rb", "ab", "ab"},
      {" x ", "\" x \"", " x "},
      {"\"q\"", "\"\"q\"\"", "\"q\""},
      {"'s'", "\"'s'\"", "'s'"},
      {"\tx", "\"\tx\"", "\tx"},
      {"\n", "<@\\n@>", "\r\n"},
      {"", "", ""},
      {"plain text", "plain text", "plain text"},
  };
  TIniFileEx ini(Path());
  for (const auto& c : cases) {
    // The cases share one key, so every value also has to replace the previous one completely.
    ini.WriteString("S", "k", c.Value);
    EXPECT_EQ(RawLine("k"), c.Stored) << c.Value;
    EXPECT_EQ(ini.ReadString("S", "k", "-"), c.ReadBack) << c.Value;
  }
}

TEST_F(IniFilesExTest, LongValuesAreSplitIntoContinuationKeys) {
  TIniFileEx ini(Path());
  // A piece holds up to 65532 characters, so 70000 splits into 65532 + 4468. The first piece stays
  // under the key itself, which is why the count is 2 and the numbered keys begin at Line2.
  const std::string value(70000, 'v');
  ini.WriteString("S", "big", value);
  EXPECT_EQ(Keys(), (Strings{"big", "big__$Count", "big__$Hash", "big__$Line2"}));
  EXPECT_EQ(Stored("big").size(), 65532u);
  EXPECT_EQ(Stored("big__$Count"), "2");
  // The checksum covers the first piece alone. That is enough to notice that someone has changed
  // the key's own line while the continuation keys stayed behind.
  EXPECT_EQ(Stored("big__$Hash"), std::to_string(IniValueChecksum(std::string(65532, 'v'))));
  EXPECT_EQ(Stored("big__$Line2").size(), 4468u);
  EXPECT_EQ(ini.ReadString("S", "big", ""), value);

  // A marker is never cut: the first piece closes before it.
  const std::string nearEdge = std::string(65530, 'x') + "\n" + std::string(10, 'y');
  // The line break takes 6 characters as a marker, and 65530 + 6 would pass 65532. The first piece
  // therefore ends at 65530 and the whole marker opens the second.
  ini.WriteString("S", "big", nearEdge);
  EXPECT_EQ(Stored("big").size(), 65530u);
  EXPECT_EQ(Stored("big__$Line2"), "<@\\n@>" + std::string(10, 'y'));
  EXPECT_EQ(ini.ReadString("S", "big", ""), std::string(65530, 'x') + "\r\n" + std::string(10, 'y'));

  // Three pieces, then a short value over them: every continuation key goes.
  ini.WriteString("S", "big", std::string(140000, 'z'));
  EXPECT_EQ(Stored("big__$Count"), "3");
  EXPECT_EQ(ini.ReadString("S", "big", "").size(), 140000u);
  ini.WriteString("S", "big", "short");
  EXPECT_EQ(Keys(), Strings{"big"});
  EXPECT_EQ(ini.ReadString("S", "big", ""), "short");

  ini.WriteString("S", "big", std::string(140000, 'z'));
  ini.WriteString("S", "other", "stays");
  // The key is given in another case, and the continuation keys must go with it all the same.
  ini.DeleteKey("S", "BIG");
  EXPECT_EQ(Keys(), Strings{"other"});
}

TEST_F(IniFilesExTest, KeysWithBlanksAroundThemKeepLongValues) {
  TIniFileEx ini(Path());
  const std::string value(70000, 'w');
  // The blank behind the name is the hard case: adding a suffix to "k " gives "k __$Count", where
  // the blank sits inside the name and can no longer be trimmed off. Write, read, replace and
  // delete must all arrive at the same names, and the empty key list at the end shows that nothing
  // was left.
  for (const char* key : {" k", "k ", " k "}) {
    ini.WriteString("S", key, value);
    EXPECT_EQ(ini.ReadString("S", key, "").size(), value.size()) << key;
    EXPECT_TRUE(ini.ValueExists("S", key)) << key;
    ini.WriteString("S", key, "short");
    EXPECT_EQ(ini.ReadString("S", key, ""), "short") << key;
    ini.DeleteKey("S", key);
    EXPECT_EQ(Keys(), Strings{}) << key;
  }
}

TEST_F(IniFilesExTest, HandEditedOrDamagedContinuationsReadAsTheKeyLineAlone) {
  // The first piece has the full 65532 characters, so any size above that in the table comes from
  // joined continuation lines: 65536 is the piece plus "tail".
  const std::string piece1(65532, 'p'), hash = std::to_string(IniValueChecksum(piece1));
  // The pieces are joined when the count is at least 2 and fits an int, and the checksum is
  // present, numeric and right. Otherwise the key's own line is the value. In the case with few
  // lines, Line2, Line3 and Line2147483647 add one character each, giving 65535, while Line02 is
  // ignored because its number is not in plain form.
  static const struct {
    const char* Name;
    std::string Lines;  // after "k=" + piece 1
    size_t ExpectedSize;
  } cases[] = {
      {"intact", "k__$Count=2\r\nk__$Hash=" + hash + "\r\nk__$Line2=tail\r\n", 65536},
      {"hash differs", "k__$Count=2\r\nk__$Hash=1\r\nk__$Line2=tail\r\n", 65532},
      {"hash missing", "k__$Count=2\r\nk__$Line2=tail\r\n", 65532},
      {"hash not a number", "k__$Count=2\r\nk__$Hash=abc\r\nk__$Line2=tail\r\n", 65532},
      {"count of 2^31", "k__$Count=2147483648\r\nk__$Hash=" + hash + "\r\nk__$Line2=tail\r\n", 65532},
      {"huge count, few lines",
       "k__$Count=2147483647\r\nk__$Hash=" + hash + "\r\nk__$Line3=c\r\nk__$Line2=b\r\n"
       "k__$Line02=no\r\nk__$Line2147483647=z\r\n",
       65535},
      {"count of one", "k__$Count=1\r\nk__$Hash=" + hash + "\r\nk__$Line2=tail\r\n", 65532},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(kxtest::WriteFileBytes(Path(), "[S]\r\nk=" + piece1 + "\r\n" + c.Lines));
    TIniFileEx ini(Path());
    EXPECT_EQ(ini.ReadString("S", "k", "").size(), c.ExpectedSize) << c.Name;
  }
  TIniFileEx ini(Path());
  // The file on disk is still the one from the loop's last round.
  EXPECT_EQ(ini.ReadString("S", "k", "").substr(65532), "");  // "count of one"
  ASSERT_TRUE(kxtest::WriteFileBytes(
      Path(), "[S]\r\nk=" + piece1 + "\r\nk__$Count=2147483647\r\nk__$Hash=" + hash +
                  "\r\nk__$Line3=c\r\nk__$Line2=b\r\nk__$Line2147483647=z\r\n"));
  // Pieces are joined by number and not by their order in the file, so Line2 comes before Line3.
  // Missing numbers are skipped: the reader has to go by the keys that exist, as counting up to
  // 2147483647 would take far too long.
  EXPECT_EQ(TIniFileEx(Path()).ReadString("S", "k", "").substr(65532), "bcz");
  TIniFileEx(Path()).WriteString("S", "k", "new");  // removes exactly the continuation keys
  EXPECT_EQ(Keys(), Strings{"k"});
}

// A damaged file may claim any count and hold very many piece keys; removing
// them must cost one pass over the section, not one per key.
TEST_F(IniFilesExTest, ValuesWithVeryManyStoredPiecesAreReplacedAndDeleted) {
  // The stored checksum does not fit "first", so a read gives that line alone. Replacing or
  // deleting the key must clear away all 199998 pieces even so.
  std::string lines = "[S]\r\nk=first\r\nk__$Count=2147483647\r\nk__$Hash=1\r\n";
  for (int n = 2; n < 200000; ++n) lines += "k__$Line" + std::to_string(n) + "=v\r\n";
  lines += "other=stays\r\n";
  ASSERT_TRUE(kxtest::WriteFileBytes(Path(), lines));
  TIniFileEx ini(Path());
  EXPECT_EQ(ini.ReadString("S", "k", ""), "first");
  ini.WriteString("S", "k", "new");
  EXPECT_EQ(Keys(), (Strings{"k", "other"}));

  // Puts the damaged file back, so that DeleteKey meets the same load as WriteString did.
  ASSERT_TRUE(kxtest::WriteFileBytes(Path(), lines));
  ini.DeleteKey("S", "K");
  EXPECT_EQ(Keys(), Strings{"other"});
}

TEST_F(IniFilesExTest, IntegersAndBooleans) {
  // The whole text must be a number here, so "12abc" and "abc" give the default, unlike in
  // TIniFile, where they read as 12 and 0. Hex is accepted after $ or 0x and taken as a 32-bit
  // pattern: $FFFFFFFF is -1, while the nine digits of $123456789 do not fit and give the default.
  static const struct {
    const char* Text;
    int Expected;
  } cases[] = {{"42", 42},     {"-7", -7},       {"$FF", 255},        {"0x1F", 31},
               {"0X1f", 31},   {"$FFFFFFFF", -1}, {"abc", -99},       {"", -99},
               {"12abc", -99}, {"2147483648", -99}, {"-2147483648", INT_MIN}, {"$123456789", -99}};
  TIniFileEx ini(Path());
  for (const auto& c : cases) {
    ini.WriteString("S", "i", c.Text);
    EXPECT_EQ(ini.ReadInteger("S", "i", -99), c.Expected) << c.Text;
  }
  EXPECT_EQ(ini.ReadInteger("S", "missing", 5), 5);
  ini.WriteInteger("S", "i", -12);
  EXPECT_EQ(Stored("i"), "-12");
  ini.WriteBool("S", "b", true);
  EXPECT_EQ(Stored("b"), "1");
  // A value other than 0 counts as true, not just the 1 that WriteBool stores.
  ini.WriteString("S", "b", "7");
  EXPECT_TRUE(ini.ReadBool("S", "b", false));
  ini.WriteBool("S", "b", false);
  EXPECT_EQ(Stored("b"), "0");
  EXPECT_FALSE(ini.ReadBool("S", "b", true));
  EXPECT_TRUE(ini.ReadBool("S", "missing", true));
}

TEST_F(IniFilesExTest, DatesTimesAndFloatsUseFixedForms) {
  TIniFileEx ini(Path());
  // A TDateTime counts days, with the time of day as the fraction, so date + time is a full
  // moment. WriteDate and WriteTime each have to pick their own part out of it.
  const TDateTime date = EncodeDate(2010, 12, 13);
  const TDateTime time = EncodeTime(14, 5, 9, 42);
  ini.WriteDate("S", "d", date + time);
  EXPECT_EQ(Stored("d"), "13.12.2010");
  ini.WriteTime("S", "t", date + time);
  EXPECT_EQ(Stored("t"), "14:05:09.042");
  ini.WriteDateTime("S", "dt", date + time);
  EXPECT_EQ(Stored("dt"), "13.12.2010 14:05:09.042");
  // With no time of day the time is left out of the text, and ReadDateTime must accept the bare
  // date.
  ini.WriteDateTime("S", "midnight", date);
  EXPECT_EQ(Stored("midnight"), "13.12.2010");
  EXPECT_EQ(ini.ReadDate("S", "d", 0), date);
  // Times are fractions and cannot be compared exactly. The tolerance of 1e-9 days is about 0.09
  // milliseconds, finer than the stored milliseconds.
  EXPECT_NEAR(ini.ReadTime("S", "t", 0), time, 1e-9);
  EXPECT_NEAR(ini.ReadDateTime("S", "dt", 0), date + time, 1e-9);
  EXPECT_EQ(ini.ReadDateTime("S", "midnight", 0), date);

  // Each text is tried with all three readers. Day comes before month, and the two-digit year 10
  // means 2010. ReadDateTime takes a date or a time alone, whereas ReadDate and ReadTime refuse
  // the other's form. Impossible values such as 31.02 or 24:00:00 give the default and are not
  // rolled over into the next month or day.
  static const struct {
    const char* Text;
    double Date, Time, DateTime;  // -1: the default
  } texts[] = {
      {"1.2.2003", EncodeDate(2003, 2, 1), -1, EncodeDate(2003, 2, 1)},
      {"13.12.10", EncodeDate(2010, 12, 13), -1, EncodeDate(2010, 12, 13)},
      {"7:08", -1, EncodeTime(7, 8, 0, 0), EncodeTime(7, 8, 0, 0)},
      {"31.02.2010", -1, -1, -1},
      {"24:00:00", -1, -1, -1},
      {"2010-12-13", -1, -1, -1},
      {"", -1, -1, -1},
  };
  for (const auto& c : texts) {
    ini.WriteString("S", "x", c.Text);
    EXPECT_EQ(ini.ReadDate("S", "x", -1), c.Date) << c.Text;
    EXPECT_NEAR(ini.ReadTime("S", "x", -1), c.Time, 1e-9) << c.Text;
    EXPECT_NEAR(ini.ReadDateTime("S", "x", -1), c.DateTime, 1e-9) << c.Text;
  }

  // The decimal sign is a point whatever the locale, so "1,5" gives the default, and so does a
  // blank between thousands.
  static const struct {
    const char* Text;
    double Expected;
  } floats[] = {{"1.5", 1.5}, {"1,5", -1}, {"-2.25E3", -2250}, {"abc", -1}, {"", -1}, {"1 000", -1}};
  for (const auto& c : floats) {
    ini.WriteString("S", "f", c.Text);
    EXPECT_EQ(ini.ReadFloat("S", "f", -1), c.Expected) << c.Text;
  }
  ini.WriteFloat("S", "f", 1.5);
  EXPECT_EQ(Stored("f"), "1.5");
  // One third is cut to 15 significant digits, so a float does not always come back bit for bit.
  ini.WriteFloat("S", "f", 1.0 / 3);
  EXPECT_EQ(Stored("f"), "0.333333333333333");
  ini.WriteFloat("S", "f", 1e20);
  EXPECT_EQ(Stored("f"), "1E20");
}

TEST_F(IniFilesExTest, RectanglesFollowTheBracketAndCommaRules) {
  // Four different defaults, so the result shows which fields were read and which fell back.
  const TRect def{10, 20, 30, 40};
  // The first three fields count only when a comma follows, and the fourth is all the text that
  // remains. So "[5,6]" sets Left alone, and "1,2,3,4,5" leaves "4,5" for Bottom, which is no
  // number and gives 40. Brackets are taken off in pairs, though the two may differ in kind;
  // without a closing one, "[1" is no number and Left falls back to 10.
  static const struct {
    const char* Text;
    TRect Expected;
  } cases[] = {
      {"{1, 2, 3, 4)", {1, 2, 3, 4}},
      {"[5,6]", {5, 20, 30, 40}},
      {"", {10, 20, 30, 40}},
      {"5", {10, 20, 30, 40}},
      {"1,2,3", {1, 2, 30, 40}},
      {"(a,2,b,4)", {10, 2, 30, 4}},
      {"1,2,3,4,5", {1, 2, 3, 40}},
      {"[$10, 0x20, -3, 4]", {16, 32, -3, 4}},
      {"[1,2,3,4", {10, 2, 3, 4}},
  };
  TIniFileEx ini(Path());
  for (const auto& c : cases) {
    ini.WriteString("S", "r", c.Text);
    const TRect r = ini.ReadRect("S", "r", def);
    EXPECT_TRUE(r == c.Expected) << c.Text << ": " << r.Left << "," << r.Top << "," << r.Right
                                 << "," << r.Bottom;
  }
  EXPECT_TRUE(ini.ReadRect("S", "missing", def) == def);
  ini.WriteRect("S", "r", {-1, 2, 300, 4000});
  EXPECT_EQ(Stored("r"), "[-1,2,300,4000]");
}

TEST_F(IniFilesExTest, FontsAreReadInPlaceAndNeverRaise) {
  TIniFileEx ini(Path());
  ini.WriteString("S", "font", "Arial,12,BU,0,clRed,204");
  TFontValue font;
  int changes = 0;
  // The counter is attached before the first read, so it shows how often a read reports a change:
  // once for the whole font, not once per field.
  font.OnChange = [&](TFontValue&) { ++changes; };
  // The caller's own object is filled and returned by reference, so a handler set on it stays
  // attached.
  EXPECT_EQ(&ini.ReadFont("S", "font", font), &font);
  EXPECT_EQ(font.Name(), "Arial");
  EXPECT_EQ(font.Size(), 12);
  EXPECT_EQ(font.Style(), TFontStyles(fsBold | fsUnderline));
  EXPECT_EQ(font.Color(), clRed);
  EXPECT_EQ(font.Charset(), 204);
  EXPECT_EQ(changes, 1);

  ini.WriteFont("S", "copy", font);
  EXPECT_EQ(Stored("copy"), "Arial,12,BU,0,clRed,204");
  // A missing key leaves the font alone and does not call the handler.
  ini.ReadFont("S", "missing", font);
  EXPECT_EQ(changes, 1);
  ini.ReadFont("", "font", font);  // an error inside: the font stays
  EXPECT_EQ(font.ToText(), "Arial,12,BU,0,clRed,204");
}

TEST_F(IniFilesExTest, ErrorsNameTheOperationsTheyPassThrough) {
  const std::string noSection =
      "\xcd\xe5 \xf3\xea\xe0\xe7\xe0\xed\xee \xed\xe0\xe7\xe2\xe0\xed\xe8\xe5 \xf1\xe5\xea\xf6\xe8\xe8."
      " \xc8\xec\xff \xf4\xe0\xe9\xeb\xe0: " + Path();
  const std::string noKey =
      "\xcd\xe5 \xf3\xea\xe0\xe7\xe0\xed\xee \xed\xe0\xe7\xe2\xe0\xed\xe8\xe5 "
      "\xef\xe5\xf0\xe5\xec\xe5\xed\xed\xee\xe9. \xc8\xec\xff \xf4\xe0\xe9\xeb\xe0: " + Path();
  const std::string lost = FDir.path().toStdString() + "/gone/x.cam";
  const std::string cannotWrite = "No such file or directory -> Unable to write to " + lost;
  TIniFileEx ini(Path()), gone(lost);
  static const auto kDate = EncodeDate(2010, 1, 1);
  // Each step that passes an error on puts its own name in front, so the outermost call stands
  // first: "TIniFileEx.ReadDate -> TIniFileEx.ReadString -> ...". ReadInteger adds no name, and
  // its error begins with ReadString. The calls are kept as functions so that they run inside the
  // try block below.
  const struct {
    std::function<void()> Call;
    std::string Expected;
  } cases[] = {
      {[&] { ini.ReadString("", "k", ""); }, "TIniFileEx.ReadString -> " + noSection},
      {[&] { ini.ReadString("S", "", ""); }, "TIniFileEx.ReadString -> " + noKey},
      {[&] { ini.WriteString("S", "", "v"); }, "TIniFileEx.WriteString -> " + noKey},
      {[&] { ini.DeleteKey("", "k"); }, "TIniFileEx.DeleteKey -> " + noSection},
      {[&] { ini.EraseSection(""); }, "TIniFileEx.EraseSection -> " + noSection},
      {[&] { ini.ReadSection(""); }, "TIniFileEx.ReadSection -> " + noSection},
      {[&] { ini.ReadSectionValues(""); }, "TIniFileEx.ReadSectionValues -> " + noSection},
      {[&] { ini.ReadInteger("", "k", 0); }, "TIniFileEx.ReadString -> " + noSection},
      {[&] { ini.ReadDate("S", "", 0); }, "TIniFileEx.ReadDate -> TIniFileEx.ReadString -> " + noKey},
      {[&] { gone.WriteString("S", "k", "v"); }, "TIniFileEx.WriteString -> " + cannotWrite},
      {[&] { gone.WriteDate("S", "k", kDate); },
       "TIniFileEx.WriteDate -> TIniFileEx.WriteString -> " + cannotWrite},
      {[&] { gone.WriteFont("S", "k", TFontValue()); },
       "TIniFileEx.WriteFont -> TIniFileEx.WriteString -> " + cannotWrite},
      {[&] { gone.WriteRect("S", "k", TRect{}); },
       "TIniFileEx.WriteRect -> TIniFileEx.WriteString -> " + cannotWrite},
  };
  for (const auto& c : cases) {
    try {
      c.Call();
      ADD_FAILURE() << "no error for " << c.Expected;
    } catch (const EIniFileException& e) {
      EXPECT_EQ(std::string(e.what()), c.Expected);
    }
  }
}

TEST_F(IniFilesExTest, ListingsShowKeysAsStored) {
  TIniFileEx ini(Path());
  ini.WriteString("S", "a", "1\n2");
  ini.WriteString("S", "long", std::string(70000, 'l'));
  ini.WriteString("T", "b", "x");
  EXPECT_EQ(ini.ReadSections(), (Strings{"S", "T"}));
  // Five keys: a, long, and the count, checksum and Line2 that belong to long. The listing neither
  // hides continuation keys nor decodes markers.
  EXPECT_EQ(ini.ReadSection("s").size(), 5u);
  EXPECT_EQ(ini.ReadSectionValues("S")[0], "a=1<@\\n@>2");
  EXPECT_TRUE(ini.ValueExists("S", "LONG__$LINE2"));
  EXPECT_FALSE(ini.ValueExists("S", "b"));
  EXPECT_TRUE(ini.SectionExists("T"));
  ini.EraseSection("S");
  EXPECT_EQ(ini.ReadSections(), Strings{"T"});
}

// Runs Body in a child process that only does file work; true when it ended well.
template <class TBody>
pid_t StartChild(TBody&& Body) {
  // The child gets a copy of the parent's memory, open TIniFileEx objects and fixture included. If
  // fork fails, -1 is returned and the caller has to check for it.
  const pid_t pid = fork();
  if (pid == 0) {
    int rc = 0;
    try {
      rc = Body() ? 0 : 1;
    } catch (...) {
      rc = 2;
    }
    // Ends the child on the spot. If it returned, it would carry on with the parent's test, and
    // its copy of the fixture would delete the folder the parent is still using.
    _exit(rc);
  }
  return pid;
}

// The check for a positive Pid comes first because waitpid with -1 would wait for any child at
// all. A child ended by a signal counts as failed, as does one whose body returned false or threw.
bool ChildSucceeded(pid_t Pid) {
  int status = 0;
  return Pid > 0 && waitpid(Pid, &status, 0) == Pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(IniFilesExTest, TwoProcessesWritingOneKeyLeaveOneWholeValue) {
  // Line breaks are strewn in so that the values also contain markers. Encoded, they take 3, 2 and
  // 4 pieces, and "d" takes one, so consecutive writes keep changing the set of continuation keys.
  auto make = [](char C, size_t Size) {
    std::string value(Size, C);
    for (size_t i = 1000; i < Size; i += 7919) value[i] = '\n';
    return value;
  };
  // Different numbers of pieces, so that a mix would show.
  const Strings values = {make('a', 150000), make('b', 70000), make('c', 200000), "d"};
  // Compares with the form a read returns, in which each LF has become CR LF. Any of the four
  // values will do, since either process may have written last.
  const auto isWhole = [&](const std::string& Read) {
    std::string decoded;
    for (const std::string& v : values) {
      decoded.clear();
      for (char c : v) decoded += c == '\n' ? std::string("\r\n") : std::string(1, c);
      if (Read == decoded) return true;
    }
    return false;
  };
  constexpr int kRounds = 20;
  const pid_t child = StartChild([&] {
    TIniFileEx ini(Path());
    for (int i = 0; i < kRounds; ++i) {
      ini.WriteString("S", "key", values[i % 2]);
      // The parent never writes this key. If one of its rewrites started from an outdated copy of
      // the file, this value would be lost or fall back.
      ini.WriteString("S", "other", std::to_string(i));
      if (!isWhole(ini.ReadString("S", "key", ""))) return false;
    }
    return true;
  });
  ASSERT_GT(child, 0);
  TIniFileEx ini(Path());
  int mixed = 0;
  for (int i = 0; i < kRounds; ++i) {
    ini.WriteString("S", "key", values[2 + i % 2]);
    if (!isWhole(ini.ReadString("S", "key", ""))) ++mixed;
  }
  // Waiting for the child comes before the final reads; until it has ended, "other" may not yet
  // hold the last round's number, 19.
  EXPECT_TRUE(ChildSucceeded(child));
  EXPECT_EQ(mixed, 0);
  EXPECT_TRUE(isWhole(TIniFileEx(Path()).ReadString("S", "key", "")));
  EXPECT_EQ(TIniFileEx(Path()).ReadString("S", "other", ""), std::to_string(kRounds - 1));
}

TEST_F(IniFilesExTest, AWriteByAnotherProcessIsSeenAtOnce) {
  TIniFileEx ini(Path());
  ini.WriteString("S", "k", "parent");
  // Reading here makes the parent's object take in the file before the child changes it, so the
  // last read would expose a stale copy.
  EXPECT_EQ(ini.ReadString("S", "k", ""), "parent");
  const pid_t child = StartChild([&] {
    TIniFileEx(Path()).WriteString("S", "k", "child");
    return true;
  });
  ASSERT_TRUE(ChildSucceeded(child));
  EXPECT_EQ(ini.ReadString("S", "k", ""), "child");
}

}  // namespace

namespace {

TEST_F(IniFilesExTest, WriteAllReplacesTheFileOnceWithEveryWriteOrNotAtAll) {
  TIniFileEx ini(Path());
  ini.WriteString("S", "old", "gone");
  ini.WriteString("T", "keep", "1");
  // Inside the call, writes and deletes are collected and reads still see the file as it was. The
  // group mixes a split value, a quoted one, a deletion and a number, so every kind has to survive
  // the delay.
  ini.WriteAll([&] {
    ini.WriteString("S", "big", std::string(70000, 'v'));
    ini.WriteString("S", "blank", " x ");
    ini.DeleteKey("S", "old");
    ini.WriteInteger("S", "n", 7);
    EXPECT_EQ(ini.ReadString("S", "n", "unwritten"), "unwritten");  // held back until the end
  });
  EXPECT_EQ(Keys(), (Strings{"big", "big__$Count", "big__$Hash", "big__$Line2", "blank", "n"}));
  EXPECT_EQ(ini.ReadString("S", "big", "").size(), 70000u);
  EXPECT_EQ(RawLine("blank"), "\" x \"");
  EXPECT_EQ(ini.ReadInteger("S", "n", 0), 7);
  EXPECT_EQ(ini.ReadString("T", "keep", ""), "1");

  const std::string before = kxtest::ReadFileBytes(Path());
  // The first write is valid and the second raises. The exception must reach the caller, and the
  // valid write must be dropped with the rest, which the byte comparison below confirms.
  EXPECT_THROW(ini.WriteAll([&] {
    ini.WriteString("S", "n", "8");
    ini.WriteString("", "k", "v");  // raises: no section name
  }),
               EIniFileException);
  EXPECT_EQ(kxtest::ReadFileBytes(Path()), before);
  ini.WriteString("S", "n", "9");  // writes go straight to the file again
  EXPECT_EQ(ini.ReadInteger("S", "n", 0), 9);
}

}  // namespace
