/*
 * Checks how the workspace folder is chosen and how the fixed folders, the settings file and the
 * password key follow from it. The folder is state of the whole process, so each test sets it
 * inside its own temporary directory and the fixture resets it afterwards.
 */
#include "Workspace.h"

#include "Encoding.h"
#include "FilesUtils.h"
#include "IniFile.h"

#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

class Workspace : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FTemp.isValid());
    // Ends with a slash, as WorkspaceFolder does, so names can be appended and results compared
    // directly.
    Root = FromFsPath(FTemp.path().toStdString()) + "/";
  }
  void TearDown() override { SetWorkspaceFolder(""); }
  QTemporaryDir FTemp;
  std::string Root;
};

TEST_F(Workspace, TheProgramsFolderServesWhenWritableAndAnOptionOverridesIt) {
  // The test program lives in a writable build folder.
  EXPECT_EQ(WorkspaceFolder(), ProgramFolder());
  ASSERT_TRUE(SetWorkspaceFolder(Root + "ws"));
  EXPECT_EQ(WorkspaceFolder(), Root + "ws/");
  EXPECT_TRUE(DirectoryExists(Root + "ws"));
  EXPECT_EQ(SuiteSettingsFileName(), Root + "ws/kestrix.ini");
  ASSERT_TRUE(SetWorkspaceFolder(""));
  EXPECT_EQ(WorkspaceFolder(), ProgramFolder());
}

TEST_F(Workspace, RelativeFolderCountsFromTheCurrentFolder) {
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(FTemp.path().toLocal8Bit().constData()), 0);
  // The result is kept and asserted only after the old folder is back: a failed ASSERT returns at
  // once and would leave the process in a directory about to be deleted.
  const bool set = SetWorkspaceFolder("rel");
  ASSERT_EQ(::chdir(previous), 0);
  ASSERT_TRUE(set);
  EXPECT_EQ(WorkspaceFolder(), Root + "rel/");
}

TEST_F(Workspace, FixedFoldersAreFoundWithoutRegardToCase) {
  ASSERT_TRUE(ForceFolder(Root + "CFG/ipcams/"));
  ASSERT_TRUE(SetWorkspaceFolder(Root));
  EXPECT_EQ(ConfigFolder(), Root + "CFG/");
  EXPECT_EQ(CamerasFolder(), Root + "CFG/ipcams/");
  // Views does not exist yet, so it gets its default spelling, but under the CFG folder found on
  // disk.
  EXPECT_EQ(ViewsFolder(), Root + "CFG/Views/");
  EXPECT_EQ(LogFolder(), Root + "Log/");
  EXPECT_EQ(DefaultRecordFolder(), Root + "storage");
  EXPECT_FALSE(DirectoryExists(Root + "storage"));  // made only when recording
  // The folder is looked up anew on each call, so the capital S of the one just made replaces the
  // default spelling.
  ASSERT_TRUE(ForceFolder(Root + "Storage/"));
  EXPECT_EQ(DefaultRecordFolder(), Root + "Storage");
}

TEST_F(Workspace, PasswordKeyComesFromTheSuiteSettings) {
  ASSERT_TRUE(SetWorkspaceFolder(Root));
  EXPECT_EQ(PasswordScramblingKey(), "A1BA13C7DCAF8846544503BE9A28BE30");
  // The temporary object is gone at the end of the statement, and the next call must see the new
  // key without the folder being set again.
  TIniFile(SuiteSettingsFileName()).WriteString("Cameras", "PasswordKey", "k3y");
  EXPECT_EQ(PasswordScramblingKey(), "k3y");
  TIniFile(SuiteSettingsFileName()).WriteString("Cameras", "PasswordKey", "");
  EXPECT_EQ(PasswordScramblingKey(), kDefaultPasswordKey);
}

TEST_F(Workspace, AFolderThatCannotBeMadeChangesNothing) {
  ASSERT_TRUE(SetWorkspaceFolder(Root));
  ASSERT_TRUE(ForceFolder(Root + "x/"));
  // A plain file where a parent folder is needed makes creation fail whatever rights the test runs
  // with.
  FILE* f = std::fopen((FTemp.path().toStdString() + "/file").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(SetWorkspaceFolder(Root + "file/sub"));
  EXPECT_EQ(WorkspaceFolder(), Root);
}

}  // namespace
