/*
 * Checks how TIniFile reads, changes and rewrites INI files on disk. A test lays down exact bytes
 * with Put, works on the file through one or more TIniFile objects, then compares the values
 * returned and often the raw bytes from Get, so line ends, blanks and ordering count as results
 * too. The later tests turn to the file system: folders that are missing or closed to writing,
 * oversized files, symbolic links, permissions, and changes made by other writers. Expected error
 * texts join the system's reason and the failed operation with an arrow.
 */
#include "IniFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts in its own empty
// folder and the default name test.ini cannot clash between tests.
class IniFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& Name = "test.ini") const {
    return FDir.path().toStdString() + "/" + Name;
  }
  // Replaces the whole file without going through TIniFile. The method must return void because
  // ASSERT_TRUE leaves by a plain return; a failure ends this helper, while the calling test runs
  // on.
  void Put(const std::string& Bytes, const std::string& Name = "test.ini") const {
    ASSERT_TRUE(kxtest::WriteFileBytes(Path(Name), Bytes));
  }
  std::string Get(const std::string& Name = "test.ini") const {
    return kxtest::ReadFileBytes(Path(Name));
  }

  QTemporaryDir FDir;
};

using Strings = std::vector<std::string>;

TEST_F(IniFileTest, ReadsFilesAsWindowsProgramsWriteThem) {
  // The first section uses CR LF, the second bare LF, and the last line has no line end at all.
  // The byte order mark stands before the comment, and the key with \xe8 is later looked up with
  // \xc8, so case folding has to cover letters beyond ASCII.
  Put("\xEF\xBB\xBF; comment\r\n"
      "[Main]\r\n"
      "  Plain = value  \r\n"
      "Double=\"  quoted  \"\r\n"
      "Single=' single '\r\n"
      "Half=\"open\r\n"
      "Inner=a \"b\" c\r\n"
      "Empty=\r\n"
      "Cyr\xe8llic=\xca\xe0\xec\xe5\xf0\xe0\r\n"
      "[other]\n"
      "key=lf only\n"
      "last=no newline");
  TIniFile ini(Path());
  static const struct {
    const char* Section;
    const char* Key;
    const char* Expected;
  } cases[] = {
      {"Main", "Plain", "value"},
      {"MAIN", "plain", "value"},
      {"Main", "Double", "  quoted  "},
      {"Main", "Single", " single "},
      {"Main", "Half", "\"open"},
      {"Main", "Inner", "a \"b\" c"},
      {"Main", "Empty", ""},
      {"main", "CYR\xc8LLIC", "\xca\xe0\xec\xe5\xf0\xe0"},
      {"Other", "KEY", "lf only"},
      {"Other", "last", "no newline"},
      {"Main", "missing", "<default>"},
      {"Missing", "Plain", "<default>"},
      {"", "Plain", "<default>"},
  };
  // The default is a text the file does not contain, which tells a key with an empty value
  // (returns "") from a key that is absent (returns the default).
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<default>"), c.Expected) << c.Section << "/" << c.Key;
  // Listings keep the spelling and order of the file, although lookups ignore case.
  EXPECT_EQ(ini.ReadSections(), (Strings{"Main", "other"}));
  EXPECT_EQ(ini.ReadSection("main"),
            (Strings{"Plain", "Double", "Single", "Half", "Inner", "Empty", "Cyr\xe8llic"}));
  EXPECT_EQ(ini.ReadSectionValues("OTHER"), (Strings{"key=lf only", "last=no newline"}));
  EXPECT_TRUE(ini.ValueExists("main", "EMPTY"));
  EXPECT_FALSE(ini.ValueExists("main", "nothing"));
}

TEST_F(IniFileTest, IntegersAndBooleansFollowTheProfileRules) {
  // Leading digits count and the rest is dropped: "12abc" gives 12, "0x1F" stops at the x and
  // gives 0, and "abc" gives 0 rather than the default. The default -1 comes back for an empty
  // value or a missing key. Numbers out of range are held at the int limits.
  Put("[N]\r\na=42\r\nb=-7\r\nc=+3\r\nd=12abc\r\ne=abc\r\nf=\r\ng=0x1F\r\nh=99999999999\r\n"
      "i=-99999999999\r\nj= 5 \r\nk=true\r\n");
  TIniFile ini(Path());
  static const struct {
    const char* Key;
    int Expected;
  } cases[] = {{"a", 42},      {"b", -7},       {"c", 3},         {"d", 12},
               {"e", 0},       {"f", -1},       {"g", 0},         {"h", 2147483647},
               {"i", INT_MIN}, {"j", 5},        {"k", 0},         {"missing", -1}};
  for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("N", c.Key, -1), c.Expected) << c.Key;
  EXPECT_TRUE(ini.ReadBool("N", "a", false));
  // "true" has no leading digits, so it reads as 0 and yields false even though the default is
  // true.
  EXPECT_FALSE(ini.ReadBool("N", "k", true));
  EXPECT_TRUE(ini.ReadBool("N", "missing", true));
  EXPECT_TRUE(ini.ReadBool("N", "f", true));
  ini.WriteInteger("N", "a", -15);
  ini.WriteBool("N", "k", true);
  EXPECT_EQ(ini.ReadString("N", "a", ""), "-15");
  EXPECT_EQ(ini.ReadString("N", "k", ""), "1");
}

TEST_F(IniFileTest, WritesReplaceInPlaceAppendToSectionAndAddSectionsAtTheEnd) {
  // The blank line between the sections and the missing line end after z=3 are deliberate: they
  // decide where the new lines below must go.
  Put("; keep me\r\n[A]\r\nx = 1\r\n  y=2\r\n\r\n[B]\r\nz=3");
  TIniFile ini(Path());
  ini.WriteString("a", "X", "10");      // in place, stored spelling of the key kept
  ini.WriteString("A", "new", "n");     // after the last filled line of A
  ini.WriteString("b", "w", "4");       // into the last section, which had no line end
  ini.WriteString("C", "k", "v");       // a new section at the end
  // A replaced line is written anew as key=value, so "x = 1" loses its inner blanks, while the
  // untouched "  y=2" keeps its indent. The new key lands before the blank line that closes
  // section A, and a new section gets a blank line in front of it.
  EXPECT_EQ(Get(),
            "; keep me\r\n[A]\r\nx=10\r\n  y=2\r\nnew=n\r\n\r\n[B]\r\nz=3\r\nw=4\r\n\r\n[C]\r\nk=v\r\n");
  // A value has to fit on one line, so CR and LF each turn into a blank, which makes two blanks
  // here. Left as they are, "break" would become a line of its own.
  ini.WriteString("A", "y", "line\r\nbreak");
  EXPECT_EQ(ini.ReadString("A", "y", ""), "line  break");
  EXPECT_EQ(ini.ReadSections(), (Strings{"A", "B", "C"}));
}

// Names are matched by what the file shows, without the blanks around them: a
// name given with blanks is written once and read back, not added anew each time.
TEST_F(IniFileTest, NamesWithBlanksAroundThemMatchTheirStoredForm) {
  Put("[S]\r\nk=1\r\n");
  TIniFile ini(Path());
  static const struct {
    const char* Section;
    const char* Key;
  } cases[] = {{" S", "k "}, {"S\t", " k"}, {" s ", "\tK\t"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ini.ReadString(c.Section, c.Key, "-"), "1") << c.Section << "/" << c.Key;
    EXPECT_TRUE(ini.ValueExists(c.Section, c.Key)) << c.Section << "/" << c.Key;
  }
  // Both the existing key and the new section are written with blanks. The second write to " New "
  // must find the first one's line, otherwise the file would end up with two sections or two n
  // lines.
  ini.WriteString(" S ", " k ", "2");
  ini.WriteString(" New ", " n ", "3");
  ini.WriteString(" New ", " n ", "4");
  EXPECT_EQ(Get(), "[S]\r\nk=2\r\n\r\n[New]\r\nn=4\r\n");
  EXPECT_EQ(ini.ReadString(" New ", " n ", "-"), "4");
  ini.DeleteKey(" s ", " K ");
  ini.EraseSection(" new ");
  EXPECT_EQ(Get(), "[S]\r\n\r\n");
}

TEST_F(IniFileTest, ByteOrderMarkAndUnchangedLinesSurviveARewrite) {
  Put("\xEF\xBB\xBF[S]\r\nk=1\r\nodd line without equals\r\n;c=2\r\n");
  TIniFile ini(Path());
  ini.WriteString("S", "k", "2");
  EXPECT_EQ(Get(), "\xEF\xBB\xBF[S]\r\nk=2\r\nodd line without equals\r\n;c=2\r\n");
  // The line without an equals sign and the commented-out key are kept in the file but are not
  // listed as keys.
  EXPECT_EQ(ini.ReadSection("S"), Strings{"k"});
}

TEST_F(IniFileTest, DeleteKeyAndEraseSection) {
  // Both k and section A occur twice, differing in case. Reads stop at the first match, so
  // removing just that one would bring the next into view.
  Put("[A]\r\nk=1\r\nK=dup\r\nj=2\r\n[B]\r\nk=3\r\n[a]\r\nk=hidden\r\n");
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("A", "k", ""), "1");  // the first of a repeated key counts
  // Has to remove k=1 and K=dup together; with K=dup left behind, the next check would still find
  // the key.
  ini.DeleteKey("a", "K");
  EXPECT_FALSE(ini.ValueExists("A", "k"));
  EXPECT_EQ(ini.ReadString("B", "k", ""), "3");
  ini.EraseSection("A");                         // every section of the name goes
  EXPECT_EQ(Get(), "[B]\r\nk=3\r\n");
  EXPECT_FALSE(ini.SectionExists("A"));
  EXPECT_TRUE(ini.SectionExists("b"));
  ini.DeleteKey("none", "k");                    // nothing to do, nothing written
  ini.EraseSection("none");
  EXPECT_EQ(Get(), "[B]\r\nk=3\r\n");
}

TEST_F(IniFileTest, ASectionRepeatedVeryOftenIsErasedInOnePass) {
  std::string lines, kept;
  // Produces 100000 separate A sections with others in between. Moving the remaining lines once
  // per erased section would make the work grow with the square of the count.
  for (int i = 0; i < 100000; ++i) {
    const std::string other = "[B" + std::to_string(i % 3) + "]\r\n";
    lines += "[A]\r\nk=" + std::to_string(i) + "\r\n" + other;
    kept += other;
  }
  Put(lines);
  TIniFile ini(Path());
  ini.EraseSection("a");
  // Compares with EXPECT_TRUE because EXPECT_EQ would print both texts on failure, and kept alone
  // is 600000 bytes.
  EXPECT_TRUE(Get() == kept);
  EXPECT_EQ(ini.ReadSections(), (Strings{"B0", "B1", "B2"}));
}

TEST_F(IniFileTest, DamagedFilesReadWithoutHarm) {
  std::string binary;
  // All 256 byte values in order, so the block holds a zero byte and also CR, LF, "=" and
  // brackets, which break it into several odd lines. The key "after" behind it must still belong
  // to section Good.
  for (int c = 0; c < 256; ++c) binary += char(c);
  const std::string megabyteLine(1 << 20, 'x');
  Put("[Broken\r\nk=1\r\nno equals sign\r\n[Good]\r\nk=first\r\nk=second\r\nbig=" + megabyteLine +
      "\r\n" + binary + "\r\nafter=ok\r\n=no key\r\n[]\r\nempty=section name\r\n");
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("Broken", "k", "-"), "1");
  EXPECT_EQ(ini.ReadString("Good", "k", "-"), "first");
  // The value is 1048576 characters long in the file, and a read returns no more than
  // kIniMaxValueChars of it.
  EXPECT_EQ(ini.ReadString("Good", "big", "").size(), kIniMaxValueChars);
  EXPECT_EQ(ini.ReadString("Good", "after", "-"), "ok");
  // "[]" opens a section whose name is empty, and that name can be asked for like any other.
  EXPECT_EQ(ini.ReadString("", "empty", "-"), "section name");
  ini.WriteString("Good", "after", "changed");
  EXPECT_EQ(ini.ReadString("Good", "big", "").size(), kIniMaxValueChars);
  EXPECT_EQ(ini.ReadString("Good", "after", "-"), "changed");
}

TEST_F(IniFileTest, WriteToVanishedFolderRaisesAndLosesNothing) {
  // Building the object on a path whose folder does not exist raises nothing; the error comes with
  // the first write.
  const std::string file = Path("gone/test.ini");
  TIniFile ini(file);
  try {
    ini.WriteString("S", "k", "v");
    FAIL() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "No such file or directory -> Unable to write to " + file);
  }
  // The failed write must not linger in memory: a read afterwards still gives the default, in
  // agreement with the disk.
  EXPECT_EQ(ini.ReadString("S", "k", "-"), "-");
}

TEST_F(IniFileTest, WriteToReadOnlyFolderRaises) {
  Put("[S]\r\nk=old\r\n");
  // The file is put in place first, because after the chmod to 0500 nothing can be created in the
  // folder without root's rights.
  ASSERT_TRUE(kxtest::GiveToUnprivilegedUser(FDir.path().toStdString()));
  ASSERT_EQ(chmod(FDir.path().toLocal8Bit().constData(), 0500), 0);
  kxtest::RunUnprivileged([&] {  // permissions do not bind root
    TIniFile ini(Path());
    try {
      ini.WriteString("S", "k", "new");
      ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
      EXPECT_EQ(std::string(e.what()), "Permission denied -> Unable to write to " + Path());
    }
  });
  // Gives the owner write access back, without which the temporary folder could not be emptied
  // when the fixture is destroyed.
  chmod(FDir.path().toLocal8Bit().constData(), 0700);
  EXPECT_EQ(Get(), "[S]\r\nk=old\r\n");
}

TEST_F(IniFileTest, FilesThatCannotBeReadAreNeverOverwritten) {
  // A folder in the file's place, and a file above the size limit.
  ASSERT_EQ(mkdir(Path("folder.ini").c_str(), 0700), 0);
  TIniFile folder(Path("folder.ini"));
  EXPECT_EQ(folder.ReadString("S", "k", "-"), "-");
  EXPECT_THROW(folder.WriteString("S", "k", "v"), EIniFileException);

  Put("[S]\r\nk=1\r\n", "huge.ini");
  // Growing the file with truncate sets its size to one byte over the limit without writing that
  // much data.
  ASSERT_EQ(truncate(Path("huge.ini").c_str(), off_t(kIniMaxFileBytes) + 1), 0);
  TIniFile huge(Path("huge.ini"));
  EXPECT_EQ(huge.ReadString("S", "k", "-"), "-");
  try {
    huge.WriteString("S", "k", "2");
    FAIL() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "File too large -> Unable to write to " + Path("huge.ini"));
  }
  // An unchanged size shows that the refused write did not replace the file with a short new one.
  struct stat st {};
  ASSERT_EQ(stat(Path("huge.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t(kIniMaxFileBytes) + 1);
}

TEST_F(IniFileTest, ChangesBySomeoneElseAreSeen) {
  // Both objects exist before the file does, so the reader has to notice the file's creation as
  // well as later changes.
  TIniFile writer(Path()), reader(Path());
  EXPECT_EQ(reader.ReadString("S", "k", "-"), "-");
  writer.WriteString("S", "k", "1");
  EXPECT_EQ(reader.ReadString("S", "k", "-"), "1");  // through this layer: at once

  // Another program rewrites the file in place with a text of the same size,
  // within the grain of the file times: a new reader must see it.
  writer.WriteString("S", "k", "2");
  EXPECT_EQ(TIniFile(Path()).ReadString("S", "k", "-"), "2");
  Put("[S]\r\nk=3\r\n");
  EXPECT_EQ(TIniFile(Path()).ReadString("S", "k", "-"), "3");
  // ... and an older reader within a short while.
  EXPECT_TRUE(kxtest::WaitFor([&] { return reader.ReadString("S", "k", "-") == "3"; }));
  // Once the file is gone, a new reader must return the default and not a value remembered from
  // before.
  unlink(Path().c_str());
  EXPECT_EQ(TIniFile(Path()).ReadString("S", "k", "-"), "-");
}

TEST_F(IniFileTest, WritesThroughASymbolicLinkKeepTheLink) {
  ASSERT_TRUE(QDir(FDir.path()).mkdir("real"));
  Put("[S]\r\nk=1\r\n", "real/target.ini");
  // The link target is relative, so the system resolves it from the link's own folder and not from
  // the working directory.
  ASSERT_EQ(symlink("real/target.ini", Path("link.ini").c_str()), 0);
  TIniFile ini(Path("link.ini"));
  ini.WriteString("S", "k", "2");
  struct stat st {};
  // Uses lstat because stat would follow the link and report the target, hiding a link that had
  // been replaced by a plain file.
  ASSERT_EQ(lstat(Path("link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Get("real/target.ini"), "[S]\r\nk=2\r\n");
  EXPECT_EQ(ini.ReadString("S", "k", "-"), "2");
}

TEST_F(IniFileTest, WritesKeepPermissionsAndLeaveNoTemporaryFiles) {
  Put("[S]\r\n");
  // 0640 differs from the common 0644 and from the 0600 of mkstemp files, so rights lost in a
  // rewrite would show.
  ASSERT_EQ(chmod(Path().c_str(), 0640), 0);
  TIniFile ini(Path());
  for (int i = 0; i < 5; ++i) ini.WriteInteger("S", "k", i);
  struct stat st {};
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Hidden names are listed too, so a leftover file starting with a dot is also caught.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList{"test.ini"});
}

}  // namespace
