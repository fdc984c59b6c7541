#include "SceneFileLock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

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

}  // namespace
