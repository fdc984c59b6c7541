/*
 * Exercises path splitting, name cleaning, folder creation and removal, size, time and disk
 * queries, listing and link-aware walking, mostly against real files. The fixture gives each test
 * its own temporary folder, and tests build paths by adding relative names to Root. The functions
 * under test take Windows-1251 paths, so direct system calls convert with ToFsPath first. Modes
 * changed through the fixture are recorded and reset before the folder is removed.
 */
#include "FilesUtils.h"

#include "Encoding.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A fresh temporary folder; Root is its Windows-1251 path ending with "/".
class FilesUtils : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with a Root that names
  // no folder.
  void SetUp() override {
    ASSERT_TRUE(FTemp.isValid());
    Root = FromFsPath(FTemp.path().toStdString()) + "/";
  }
  // Googletest calls this before it destroys the fixture, so the modes are back before FTemp
  // removes its folder. A path the test has already deleted makes chmod fail, and that result is
  // ignored.
  void TearDown() override {
    // Undo the read-only modes the tests set, so the temporary folder can go.
    for (const std::string& p : FReadOnly) ::chmod(ToFsPath(p).c_str(), 0700);
  }
  // A failed ASSERT in a helper leaves only the helper: the failure is recorded, but the calling
  // test goes on.
  void MakeFile(const std::string& Name, const std::string& Bytes = "x") {
    ASSERT_TRUE(kxtest::WriteFileBytes(ToFsPath(Root + Name), Bytes)) << Name;
  }
  void MakeFolder(const std::string& Name) { ASSERT_TRUE(ForceFolder(Root + Name)) << Name; }
  // The path is recorded before chmod runs, so TearDown resets it even if the assertion below
  // fails.
  void MakeReadOnly(const std::string& Name, mode_t Mode) {
    FReadOnly.push_back(Root + Name);
    ASSERT_EQ(::chmod(ToFsPath(Root + Name).c_str(), Mode), 0);
  }
  // Uses lstat, so a symbolic link counts by itself, whatever its target is. The DeleteFolder test
  // needs this to see that a link is gone while its target stays.
  bool Exists(const std::string& Name) {
    struct stat st {};
    return ::lstat(ToFsPath(Root + Name).c_str(), &st) == 0;
  }

  std::string Root;

 private:
  QTemporaryDir FTemp;
  std::vector<std::string> FReadOnly;
};

const std::string kKamera = "\xca\xe0\xec\xe5\xf0\xe0";  // "Камера"

}  // namespace

TEST(FileNames, PartsOfPaths) {
  // Parent is the folder above the one holding the path: "/a/b/Cam.cam" lies in "/a/b/", so it
  // gives "/a/". Where there is none above, as for "/a" or "a/b", the path comes back unchanged. A
  // dot in a folder name starts no extension, as "/x.y/name" shows.
  const struct {
    const char *Path, *Folder, *Name, *Ext, *NameOnly, *Parent;
  } cases[] = {
      {"/a/b/Cam.cam", "/a/b/", "Cam.cam", ".cam", "Cam", "/a/"},
      {"/a/b/", "/a/b/", "", "", "", "/a/"},
      {"/a/", "/a/", "", "", "", "/"},
      {"/a", "/", "a", "", "a", "/a"},
      {"a/b", "a/", "b", "", "b", "a/b"},
      {"/x.y/name", "/x.y/", "name", "", "name", "/"},
      {"arch.tar.gz", "", "arch.tar.gz", ".gz", "arch.tar", "arch.tar.gz"},
      {"", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ExtractFilePath(c.Path), c.Folder);
    EXPECT_EQ(ExtractFileName(c.Path), c.Name);
    EXPECT_EQ(ExtractFileExt(c.Path), c.Ext);
    EXPECT_EQ(ExtractNameOnly(c.Path), c.NameOnly);
    EXPECT_EQ(ParentFolder(c.Path), c.Parent);
  }
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  // An empty path stays empty; adding a separator would turn it into the root folder.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(FileNames, CleanFileNameReplacesReservedCharactersAndDots) {
  EXPECT_EQ(CleanFileName("a.b:c"), "a_b_c");
  // Ten characters go in and ten underscores come out, so each one is replaced singly and runs are
  // not merged.
  EXPECT_EQ(CleanFileName("\\/:*?\"<>|."), "__________");
  EXPECT_EQ(CleanFileName(kKamera + " #1 (new)"), kKamera + " #1 (new)");
  EXPECT_EQ(CleanFileName(""), "");
}

TEST_F(FilesUtils, ForceFolderCreatesEveryLevel) {
  EXPECT_TRUE(ForceFolder(Root + "x/y/" + kKamera + "/"));
  // Looks the folder up through Qt by its Unicode name, so a folder created under the raw
  // Windows-1251 bytes would fail here.
  EXPECT_TRUE(QDir(QString::fromStdString(ToFsPath(Root)) + QString::fromUtf8("x/y/Камера")).exists());
  EXPECT_TRUE(ForceFolder(Root + "x/y"));    // existing, no trailing "/"
  EXPECT_TRUE(ForceFolder(Root + "p//q/"));  // a doubled separator adds no level
  EXPECT_TRUE(DirectoryExists(Root + "p/q"));
  EXPECT_FALSE(ForceFolder(""));
  MakeFile("file");
  EXPECT_FALSE(ForceFolder(Root + "file/sub/"));
  // 300 characters exceed the 255 bytes that common Linux file systems allow for one name, so
  // creation fails.
  EXPECT_FALSE(ForceFolder(Root + std::string(300, 'n') + "/"));
}

TEST_F(FilesUtils, DeleteFolderRemovesTheTreeButNotWhatLinksPointTo) {
  MakeFolder("outside/");
  MakeFile("outside/keep.txt");
  MakeFolder("tree/a/b/");
  MakeFile("tree/f.txt");
  MakeFile("tree/a/b/g.txt");
  MakeFile("tree/a/ro.txt");
  MakeReadOnly("tree/a/ro.txt", 0444);
  // Must come after g.txt is made, because mode 0500 also stops new entries. Removing a file needs
  // write permission on its folder, not on the file, so for an ordinary user the tree can go only
  // once this mode is raised.
  MakeReadOnly("tree/a/b", 0500);  // a folder its owner may not write
  ASSERT_EQ(::symlink(ToFsPath(Root + "outside").c_str(), ToFsPath(Root + "tree/link").c_str()), 0);

  EXPECT_TRUE(DeleteFolder(Root + "tree/"));
  EXPECT_FALSE(Exists("tree"));
  EXPECT_TRUE(Exists("outside/keep.txt"));

  // A missing folder counts as success, since nothing is left to delete.
  EXPECT_TRUE(DeleteFolder(Root + "missing/"));
  MakeFile("plain");
  EXPECT_TRUE(DeleteFolder(Root + "plain/"));  // not a folder: nothing to do
  EXPECT_TRUE(Exists("plain"));
  ASSERT_EQ(::symlink(ToFsPath(Root + "outside").c_str(), ToFsPath(Root + "alias").c_str()), 0);
  // With the trailing slash the system resolves the path to the linked folder, so the slash has to
  // come off before the link itself can be recognised and removed.
  EXPECT_TRUE(DeleteFolder(Root + "alias/"));  // only the link goes
  EXPECT_FALSE(Exists("alias"));
  EXPECT_TRUE(Exists("outside/keep.txt"));
}

TEST_F(FilesUtils, SizesAndExistence) {
  MakeFile(kKamera + ".cam", std::string(1234, 'z'));
  MakeFolder("dir/");
  EXPECT_EQ(GetFileSize(Root + kKamera + ".cam"), 1234);
  // Zero stands for a missing file and for a folder too, so a caller cannot tell these from an
  // empty file by size alone.
  EXPECT_EQ(GetFileSize(Root + "missing"), 0);
  EXPECT_EQ(GetFileSize(Root + "dir"), 0);
  const int fd = ::open(ToFsPath(Root + kKamera + ".cam").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(GetOpenFileSize(fd), 1234);
  ::close(fd);
  EXPECT_EQ(GetOpenFileSize(-1), 0);
  EXPECT_TRUE(FileExists(Root + kKamera + ".cam"));
  EXPECT_FALSE(FileExists(Root + "dir"));
  EXPECT_TRUE(DirectoryExists(Root + "dir/"));
  EXPECT_FALSE(DirectoryExists(Root + kKamera + ".cam"));
  EXPECT_FALSE(FileExists(""));
  // Read as a C string, this path would end at the NUL and name the existing file; the whole
  // string has to be judged instead.
  EXPECT_FALSE(FileExists(Root + kKamera + ".cam" + std::string(1, '\0') + "x"));
}

TEST_F(FilesUtils, UniqueNamesRaiseTheTrailingNumber) {
  MakeFile("Camera.cam");
  MakeFile("Camera1.cam");
  MakeFile("Two.cam");
  MakeFile("Two (1).cam");
  MakeFile("Cam 12");
  MakeFile("Cam007.cam");
  MakeFolder("Group (1)/");
  MakeFolder("Group1/");
  MakeFolder("Folder.cam/");
  // A trailing number is taken off, raised and put in brackets until a free name is found.
  // "Camera1.cam" starts at 2, "Two.cam" finds (1) taken and gets (2), and "Cam007.cam" gives 8
  // without the zeros. "Cam 12" keeps its own blank before the added one, hence two blanks. "Group
  // (1)" ends in a bracket, not a digit, so it gets a new number.
  const struct {
    bool Folder;
    std::string Path, Unique;
  } cases[] = {
      {false, "Camera.cam", "Camera (1).cam"},
      {false, "Camera1.cam", "Camera (2).cam"},
      {false, "Two.cam", "Two (2).cam"},
      {false, "Cam 12", "Cam  (13)"},
      {false, "Cam007.cam", "Cam (8).cam"},
      {false, "Free.cam", "Free.cam"},
      {false, "Folder.cam", "Folder.cam"},  // a folder does not take a file's name
      {true, "Group (1)", "Group (1) (1)"},
      {true, "Group1/", "Group (2)"},
      {true, "Group1", "Group (2)"},
      {true, "Camera.cam", "Camera.cam"},
      {true, "New/", "New/"},  // its folder part does not exist: unchanged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    const std::string unique = c.Folder ? UniqueFolderName(Root + c.Path) : UniqueFileName(Root + c.Path);
    EXPECT_EQ(unique, Root + c.Unique);
  }
  // In a folder that does not exist no name can be taken, so the path comes back as it is.
  EXPECT_EQ(UniqueFileName(Root + "missing/Camera.cam"), Root + "missing/Camera.cam");
  EXPECT_EQ(UniqueFolderName(Root + "missing/Group1/"), Root + "missing/Group1/");
}

TEST_F(FilesUtils, FileTimesInLocalTimeAtTwoSeconds) {
  MakeFile("f.txt");
  MakeFolder("dir/");
  // Last write at a known local time with odd seconds and milliseconds.
  const TDateTime written = EncodeDateTime(2021, 6, 15, 10, 20, 33, 700);
  const std::int64_t ms = DateTimeToUnixMs(written);
  // The first entry is the access time, the second the last write. The 700 ms become 700,000,000
  // ns.
  const timespec times[2] = {{ms / 1000, 0}, {ms / 1000, (ms % 1000) * 1000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, ToFsPath(Root + "f.txt").c_str(), times, 0), 0);
  // 33.7 seconds become 32: times are cut down to an even second. Rounding to the nearest one
  // would give 34.
  EXPECT_EQ(FileWriteTime(Root + "f.txt"), EncodeDateTime(2021, 6, 15, 10, 20, 32, 0));
  EXPECT_EQ(FileWriteTime(Root + "dir"), 0);
  EXPECT_EQ(FileWriteTime(Root + "missing"), 0);

  // Created just now (or, without a birth time, last changed now).
  const TDateTime created = FileCreationTime(Root + "f.txt");
  // Leaves room for the cut to two seconds and for a slow run.
  EXPECT_LT(MinutesBetween(created, Now()), 2);
  // Counted from midnight, the time must be a whole number of 2000 ms steps.
  EXPECT_EQ(MilliSecondsBetween(created, DateOf(created)) % 2000, 0);
  EXPECT_EQ(FileCreationTime(Root + "missing"), 0);
  EXPECT_EQ(FileBirthTime(Root + "missing"), 0);
  MakeReadOnly("f.txt", 0444);
  // A file without write permission gives 0, just as a missing one does.
  EXPECT_EQ(FileCreationTime(Root + "f.txt"), 0);
  // The time to show keeps the real date of a protected file.
  EXPECT_EQ(FileBirthTime(Root + "f.txt"), created);
}

TEST_F(FilesUtils, DiskFreeReportsFailureAsFailure) {
  const auto here = GetDiskFree(Root);
  ASSERT_TRUE(here.has_value());
  EXPECT_GT(*here, 0u);
  // A deep path that does not exist yet is measured at its nearest ancestor.
  const auto deep = GetDiskFree(Root + "a/b/c/d/e.dat");
  ASSERT_TRUE(deep.has_value());
  const std::uint64_t slack = 64u << 20;  // others may write meanwhile
  // The values are unsigned, so the smaller is taken from the larger; the other way round the
  // difference would wrap to a huge number. The slack is 64 MiB.
  EXPECT_LT(*deep > *here ? *deep - *here : *here - *deep, slack);
  EXPECT_TRUE(GetDiskFree("relative/missing").has_value());  // from the current folder

  EXPECT_FALSE(GetDiskFree("").has_value());
  // Only a missing path falls back to an ancestor; an impossible name is reported as a failure.
  EXPECT_FALSE(GetDiskFree(Root + std::string(300, 'n') + "/x").has_value());  // name too long
  EXPECT_FALSE(GetDiskFree(Root + std::string(1, '\0')).has_value());
}

TEST_F(FilesUtils, ExtractDriveIsTheMountPoint) {
  EXPECT_EQ(ExtractDrive("/"), "/");
  EXPECT_EQ(ExtractDrive("/proc/self/status"), "/proc");
  const std::string drive = ExtractDrive(Root);
  ASSERT_FALSE(drive.empty());
  char real[PATH_MAX];
  // The mount point is compared with the resolved path, because the temporary folder may itself be
  // reached through a link.
  ASSERT_NE(::realpath(ToFsPath(Root).c_str(), real), nullptr);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(std::string(real).rfind(ToFsPath(drive == "/" ? "" : drive), 0), 0u);
  // Levels that do not exist are skipped, and the nearest existing folder decides.
  EXPECT_EQ(ExtractDrive(Root + "no/such/folder/"), drive);
  EXPECT_EQ(ExtractDrive(""), "");
}

TEST_F(FilesUtils, ListFolderSortsByNameWithoutRegardToCase) {
  for (const char* f : {"b.cam", "A.CAM", "c.txt", "d.Cam"}) MakeFile(f);
  MakeFolder("Dir/");
  MakeFolder("a_dir/");
  MakeFolder("zz.cam/");
  ASSERT_EQ(::symlink(ToFsPath(Root + "Dir").c_str(), ToFsPath(Root + "link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", ToFsPath(Root + "dangling").c_str()), 0);
  // In Windows-1251 this name would turn into "?.cam", which no longer names the file, so the
  // lists below do not contain it.
  ASSERT_TRUE(kxtest::WriteFileBytes(ToFsPath(Root) + "\xe6\x97\xa5.cam", "x"));  // no 1251 spelling

  using V = std::vector<std::string>;
  EXPECT_EQ(ListFolder(Root, TListFilter::Files), (V{"A.CAM", "b.cam", "c.txt", "d.Cam"}));
  EXPECT_EQ(ListFolder(Root, TListFilter::Files, ".cam"), (V{"A.CAM", "b.cam", "d.Cam"}));
  // The extension may be given without its dot and in either case.
  EXPECT_EQ(ListFolder(Root, TListFilter::Files, "CAM"), (V{"A.CAM", "b.cam", "d.Cam"}));
  // Links are sorted by their target: "link" leads to a folder and is listed here, while
  // "dangling" leads nowhere and appears in neither list. In plain byte order "Dir" would come
  // before "a_dir".
  EXPECT_EQ(ListFolder(Root, TListFilter::Folders), (V{"a_dir", "Dir", "link", "zz.cam"}));
  // The extension applies to folders as well, so "zz.cam" stays and "Dir" drops out.
  EXPECT_EQ(ListFolder(Root, TListFilter::Both, ".cam"), (V{"A.CAM", "b.cam", "d.Cam", "zz.cam"}));
  EXPECT_TRUE(ListFolder(Root + "missing/", TListFilter::Both).empty());
}

TEST_F(FilesUtils, FolderWalkFollowsLinksWithoutLoopingOrMultiplying) {
  // Sixteen folders, each with two links to the next and one back to the top:
  // followed blindly that is 2^15 paths and never an end.
  constexpr int kLevels = 16;
  for (int i = 0; i < kLevels; ++i) MakeFolder("tree/f" + std::to_string(i) + "/");
  for (int i = 0; i + 1 < kLevels; ++i) {
    const std::string next = ToFsPath(Root + "tree/f" + std::to_string(i + 1));
    for (const char* name : {"/x", "/y"})
      ASSERT_EQ(::symlink(next.c_str(), ToFsPath(Root + "tree/f" + std::to_string(i) + name).c_str()), 0);
    ASSERT_EQ(::symlink("..", ToFsPath(Root + "tree/f" + std::to_string(i) + "/up").c_str()), 0);
  }
  MakeFile("tree/file");
  TFolderWalk walk(Root + "tree/");
  std::vector<std::string> entered;
  // A std::function, because the lambda has to call itself by name.
  const std::function<void(const std::string&)> visit = [&](const std::string& Folder) {
    for (const std::string& name : ListFolder(Folder, TListFilter::Both)) {
      // Enter also refuses plain files, so "tree/file" is never recorded. Leave follows only a
      // successful Enter, after the subtree is done, so the pairs nest just as the recursion does.
      if (!walk.Enter(Folder + name)) continue;
      entered.push_back((Folder + name).substr(Root.size()));
      visit(Folder + name + "/");
      walk.Leave();
    }
  };
  visit(Root + "tree/");
  // Every real folder once, and each link met outside a linked folder: f0/x, f0/y, f1/x, ...
  EXPECT_EQ(entered.size(), size_t(kLevels + 2 * (kLevels - 1)));
  for (const std::string& e : entered) EXPECT_EQ(e.find("up"), std::string::npos) << e;
  // The listing is sorted and the walk goes depth first, so f0 is followed by its own links before
  // f1.
  EXPECT_EQ(entered[0], "tree/f0");
  EXPECT_EQ(entered[1], "tree/f0/x");
  EXPECT_EQ(entered[2], "tree/f0/y");
}

TEST_F(FilesUtils, FindChildFolderNoCaseKeepsTheExistingSpelling) {
  MakeFolder("one/CFG/");
  MakeFolder("two/Cfg/");
  MakeFolder("two/cfg/");
  EXPECT_EQ(FindChildFolderNoCase(Root + "one", "cfg"), Root + "one/CFG/");
  EXPECT_EQ(FindChildFolderNoCase(Root + "two/", "cfg"), Root + "two/cfg/");  // exact first
  // Neither level exists yet, so both are created, with the name spelled as asked.
  EXPECT_EQ(FindChildFolderNoCase(Root + "three/", "cfg"), Root + "three/cfg/");
  EXPECT_TRUE(DirectoryExists(Root + "three/cfg"));
  MakeFile("file");
  // A plain file cannot hold a child folder, and the empty result reports that.
  EXPECT_EQ(FindChildFolderNoCase(Root + "file", "cfg"), "");
}
