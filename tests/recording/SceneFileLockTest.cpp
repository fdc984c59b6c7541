#include "SceneFileLock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "FilesUtils.h"
#include "TestSupport.h"

namespace {

class SceneFileLock : public ::testing::Test {
 protected:
  QTemporaryDir Dir;
  std::string Path(const char* Name) const { return Dir.path().toStdString() + "/" + Name; }
};

TEST_F(SceneFileLock, OpenFileCannotBeDeletedUntilTheWriterClosesIt) {
  const std::string dat = Path("10-00-00.dat");
  ASSERT_TRUE(kxtest::WriteFileBytes(dat, "abc"));
  const int fd = OpenSceneFileForWriting(dat);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(GetFileSize(dat), 3) << "opening must not empty an existing scene";
  EXPECT_FALSE(DeleteSceneFileUnlessInUse(dat));
  EXPECT_TRUE(FileExists(dat));

  // A second writer (another camera, or another process) may share the file.
  const int second = OpenSceneFileForWriting(dat);
  ASSERT_GE(second, 0);
  ::close(fd);
  EXPECT_FALSE(DeleteSceneFileUnlessInUse(dat));
  ::close(second);
  EXPECT_TRUE(DeleteSceneFileUnlessInUse(dat));
  EXPECT_FALSE(FileExists(dat));
}

TEST_F(SceneFileLock, RefusesWhatIsNoSceneFile) {
  EXPECT_FALSE(DeleteSceneFileUnlessInUse(Path("missing.dat")));
  EXPECT_FALSE(DeleteSceneFileUnlessInUse(""));
  const std::string folder = Path("day");
  ASSERT_TRUE(ForceFolder(folder));
  EXPECT_FALSE(DeleteSceneFileUnlessInUse(folder));

  // A symbolic link is neither followed nor removed.
  const std::string target = Path("target.dat");
  const std::string link = Path("link.dat");
  ASSERT_TRUE(kxtest::WriteFileBytes(target, "x"));
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(DeleteSceneFileUnlessInUse(link));
  EXPECT_TRUE(FileExists(target));
  EXPECT_LT(OpenSceneFileForWriting(link), 0);
}

TEST_F(SceneFileLock, WritableDeleteKeepsProtectedAndOpenFilesAndGivesTheSize) {
  const std::string dat = Path("12-00-00.dat");
  ASSERT_TRUE(kxtest::WriteFileBytes(dat, "12345"));
  ASSERT_EQ(::chmod(dat.c_str(), 0444), 0);
  EXPECT_FALSE(SceneFileOwnerMayWrite(dat));
  EXPECT_FALSE(DeleteWritableSceneFile(dat).has_value());
  EXPECT_TRUE(FileExists(dat));
  ASSERT_EQ(::chmod(dat.c_str(), 0644), 0);
  EXPECT_TRUE(SceneFileOwnerMayWrite(dat));
  const int fd = OpenSceneFileForWriting(dat);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(DeleteWritableSceneFile(dat).has_value());
  ::close(fd);
  EXPECT_EQ(DeleteWritableSceneFile(dat), std::optional<std::int64_t>(5));
  EXPECT_FALSE(FileExists(dat));
  EXPECT_FALSE(SceneFileOwnerMayWrite(dat));
}

TEST_F(SceneFileLock, WriterCreatesADeletedSceneAfresh) {
  const std::string dat = Path("11-00-00.dat");
  ASSERT_TRUE(kxtest::WriteFileBytes(dat, "old"));
  ASSERT_TRUE(DeleteSceneFileUnlessInUse(dat));
  const int fd = OpenSceneFileForWriting(dat);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "new", 3), 3);
  EXPECT_EQ(kxtest::ReadFileBytes(dat), "new");
  ::close(fd);
}

// The scene remover removes empty folders, the camera's folder too: it may do
// so right after the writer made the day folder, before the file is open. The
// writer then makes the folders again; a folder that never stays is given up
// after a bounded number of attempts.
TEST_F(SceneFileLock, WriterMakesItsFolderAgainWhenTheRemoverTookItAway) {
  const std::string camera = Path("Cam 1/");
  const std::string day = camera + "2026-03-01/";
  const std::string dat = day + "10-00-00 (000).dat";
  for (const int removals : {0, 1, 3, kSceneFolderAttempts}) {
    SCOPED_TRACE(removals);
    int made = 0;
    const int fd = CreateSceneFileForWriting(dat, [&](std::string_view Folder) {
      EXPECT_EQ(Folder, day);
      const bool ok = ForceFolder(Folder);
      if (made++ < removals) {  // the remover's walk: the empty day folder, then the camera's
        EXPECT_EQ(::rmdir(day.c_str()), 0);
        EXPECT_EQ(::rmdir(camera.c_str()), 0);
      }
      return ok;
    });
    if (removals < kSceneFolderAttempts) {
      ASSERT_GE(fd, 0);
      EXPECT_EQ(made, removals + 1);
      EXPECT_TRUE(FileExists(dat));
      EXPECT_FALSE(DeleteSceneFileUnlessInUse(dat)) << "the new file is not under the writer's lock";
      ::close(fd);
      ASSERT_TRUE(DeleteSceneFileUnlessInUse(dat));
    } else {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(errno, ENOENT);
      EXPECT_EQ(made, kSceneFolderAttempts);
    }
  }
}

}  // namespace
