#include "SceneRemover.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>
#include <thread>

#include "FilesUtils.h"
#include "LogCapture.h"
#include "SceneFileLock.h"
#include "TestSupport.h"

namespace {

constexpr std::int64_t kMiB = 1048576;

// The clock, the free space and the pace as each test sets them. By default
// the pauses return at once and the clock is the real one; from pace pause
// number SlowFrom on, and from wait between cycles number BlockAtWait on, each
// lasts an hour unless its token is stopped.
class TTestEnv : public TWorkerEnv {
 public:
  TDateTime Now() const override {
    int failing = FailingClockReads;
    while (failing > 0 && !FailingClockReads.compare_exchange_weak(failing, failing - 1)) {
    }
    if (failing > 0) throw std::runtime_error("clock failed");
    std::lock_guard<std::mutex> lock(FLock);
    return FNow ? *FNow : TWorkerEnv::Now();
  }
  std::optional<std::uint64_t> DiskFree(std::string_view) const override {
    std::lock_guard<std::mutex> lock(FLock);
    return FFree;
  }
  void Pause(std::chrono::milliseconds Duration, std::stop_token Stop) const override {
    if (Duration == TSceneRemover::kCycleWait) {
      if (++Waits >= BlockAtWait) TWorkerEnv::Pause(std::chrono::hours(1), Stop);
      if (Stop.stop_requested()) ++CutWaits;
      return;
    }
    EXPECT_EQ(Duration, TSceneRemover::kPace);
    if (++Pauses >= SlowFrom) TWorkerEnv::Pause(std::chrono::hours(1), Stop);
  }

  void SetNow(TDateTime Value) {
    std::lock_guard<std::mutex> lock(FLock);
    FNow = Value;
  }
  void SetFree(std::optional<std::uint64_t> Value) {
    std::lock_guard<std::mutex> lock(FLock);
    FFree = Value;
  }

  mutable std::atomic<int> Pauses{0};
  std::atomic<int> SlowFrom{INT_MAX};
  mutable std::atomic<int> Waits{0};     // waits between cycles begun
  mutable std::atomic<int> CutWaits{0};  // of them, ended by their token
  std::atomic<int> BlockAtWait{INT_MAX};
  mutable std::atomic<int> FailingClockReads{0};  // this many reads of the clock throw

 private:
  mutable std::mutex FLock;
  std::optional<TDateTime> FNow;
  std::optional<std::uint64_t> FFree = std::uint64_t(1) << 40;
};

struct TRemoval {
  std::string Path;
  int Reason;
  int Result;
  int Cycle;  // 1 for the first cycle
};

// The camera's side: records both messages with the cycle they came in.
class TOwner : public TSceneRemoverOwner {
 public:
  void CamUsedSpace(const std::int64_t& UsedSpace) override {
    UsedSpaces.push_back(UsedSpace);
    if (OnUsedSpace) OnUsedSpace();
  }
  void CamSceneRemoved(const TSceneRemoval& Removal) override {
    Removals.push_back({Removal.Path, Removal.Reason, Removal.Result, Env ? Env->Waits + 1 : 0});
  }

  const TTestEnv* Env = nullptr;
  std::function<void()> OnUsedSpace;
  std::vector<std::int64_t> UsedSpaces;
  std::vector<TRemoval> Removals;
};

class TTestRemover : public TSceneRemover {
 public:
  using TSceneRemover::TSceneRemover;
  int PendingMessages() const { return Handoff().PendingCount(); }
};

class SceneRemover : public ::testing::Test {
 protected:
  void SetUp() override { Fresh("records"); }
  void TearDown() override { Remover->Stop(); }

  // A new remover, owner and environment, with the root folder Folder + "/Cam 1/"
  // in the temporary folder.
  void Fresh(const std::string& Folder) {
    Remover.reset();
    Owner = TOwner();
    Env = std::make_shared<TTestEnv>();
    Root = Dir.path().toStdString() + "/" + Folder + "/Cam 1/";
    ASSERT_TRUE(ForceFolder(Root));
    Remover = std::make_unique<TTestRemover>(Env);
    Remover->SetRootFolder(Root);
    Remover->SetWindow(&Owner);
    Remover->SetActive(true);
    Owner.Env = Env.get();
  }

  // A file of Size bytes at Root + Name, its folders created.
  std::string MakeFile(const std::string& Name, std::size_t Size = 10) {
    const std::string path = Root + Name;
    EXPECT_TRUE(ForceFolder(ExtractFilePath(path)));
    EXPECT_TRUE(kxtest::WriteFileBytes(path, std::string(Size, 'x')));
    return path;
  }
  // Both files of a scene; the data file first, as the recorder creates them.
  void MakeScene(const std::string& Name) {
    MakeFile(Name + ".dat", 100);
    MakeFile(Name + ".idx", 32);
  }

  // Runs Cycles whole cycles with the limits as set (the wait after the last
  // one lasts until the stop), then stops the remover.
  void RunCycles(int Cycles) {
    Env->BlockAtWait = Cycles;
    Remover->Start();
    // Each message is handled as soon as it comes (a cycle may send hundreds);
    // the tick wakes the loop to look at the condition.
    QTimer tick;
    tick.start(5);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Env->Waits < Cycles) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the cycles did not end";
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    Remover->Stop();
    EXPECT_EQ(Env->Waits, Cycles);
  }

  std::vector<std::string> RemovedPaths() const {
    std::vector<std::string> paths;
    for (const auto& removal : Owner.Removals) paths.push_back(removal.Path);
    return paths;
  }

  QTemporaryDir Dir;
  std::string Root;
  std::shared_ptr<TTestEnv> Env;
  TOwner Owner;
  std::unique_ptr<TTestRemover> Remover;
};

// ---- Free space ----

TEST_F(SceneRemover, FreeSpaceAtMinimumPlusMarginRemovesTheOldestFile) {
  constexpr std::int64_t kMin = 100 * kMiB;
  const struct {
    std::optional<std::uint64_t> Free;
    bool Removes;
  } cases[] = {
      {std::uint64_t(kMin + TSceneRemover::kRemovalMargin), true},
      {std::uint64_t(kMin + TSceneRemover::kRemovalMargin - 1), true},
      {std::uint64_t(kMin + TSceneRemover::kRemovalMargin + 1), false},
      {std::nullopt, false},  // unknown free space removes nothing
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Free ? std::to_string(*c.Free) : "unknown");
    Fresh("case" + std::to_string(++n));
    MakeScene("2026-03-01/10-00-00 (000)");
    MakeScene("2026-03-01/11-00-00 (000)");
    Remover->SetUseMinDiskFreeSpace(true);
    Remover->SetMinDiskFreeSpace(kMin);
    Env->SetFree(c.Free);
    RunCycles(1);
    if (c.Removes) {
      ASSERT_EQ(Owner.Removals.size(), 1u);
      EXPECT_EQ(Owner.Removals[0].Path, Root + "2026-03-01/10-00-00 (000).dat");
      EXPECT_EQ(Owner.Removals[0].Reason, srMinDiskFreeSpace);
      EXPECT_EQ(Owner.Removals[0].Result, 1);
      EXPECT_FALSE(FileExists(Root + "2026-03-01/10-00-00 (000).dat"));
    } else {
      EXPECT_TRUE(Owner.Removals.empty());
    }
    EXPECT_TRUE(FileExists(Root + "2026-03-01/10-00-00 (000).idx"));
    EXPECT_TRUE(FileExists(Root + "2026-03-01/11-00-00 (000).dat"));
  }
}

// ---- Camera quota ----

TEST_F(SceneRemover, UsedSpaceMustExceedTheQuota) {
  for (const std::int64_t overQuota : {0, 1}) {
    SCOPED_TRACE(overQuota);
    Fresh("case" + std::to_string(overQuota));
    MakeScene("2026-03-01/10-00-00 (000)");
    MakeScene("2026-03-02/10-00-00 (000)");
    Remover->SetUseMaxCameraUsedDiskSpace(true);
    Remover->SetMaxCameraUsedDiskSpace(2 * (100 + 32) - overQuota);
    RunCycles(1);
    if (overQuota == 0) {
      EXPECT_TRUE(Owner.Removals.empty());
    } else {
      ASSERT_EQ(Owner.Removals.size(), 1u);
      EXPECT_EQ(Owner.Removals[0].Path, Root + "2026-03-01/10-00-00 (000).dat");
      EXPECT_EQ(Owner.Removals[0].Reason, srMaxCameraUsedDiskSpace);
      EXPECT_EQ(Owner.Removals[0].Result, 1);
    }
  }
}

TEST_F(SceneRemover, SpaceLimitsRemoveUntilMetOldestFirstAndReportTheSpaceAfterEach) {
  MakeScene("2026-03-01/10-00-00 (000)");
  MakeScene("2026-03-01/11-00-00 (000)");
  MakeScene("2026-03-02/09-00-00 (000)");
  // The free-space limit is met once one data file (100 bytes) is gone; the
  // quota then wants the used space down to one scene.
  Remover->SetUseMinDiskFreeSpace(true);
  Remover->SetMinDiskFreeSpace(0);
  Env->SetFree(TSceneRemover::kRemovalMargin - 50);
  Remover->SetUseMaxCameraUsedDiskSpace(true);
  Remover->SetMaxCameraUsedDiskSpace(132);
  RunCycles(1);
  const std::string first = Root + "2026-03-01/10-00-00 (000)";
  const std::string second = Root + "2026-03-01/11-00-00 (000)";
  const struct {
    std::string Path;
    int Reason;
  } expected[] = {
      {first + ".dat", srMinDiskFreeSpace},
      {first + ".idx", srMaxCameraUsedDiskSpace},
      {second + ".dat", srMaxCameraUsedDiskSpace},
      {second + ".idx", srMaxCameraUsedDiskSpace},
  };
  ASSERT_EQ(RemovedPaths().size(), std::size(expected)) << ::testing::PrintToString(RemovedPaths());
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(Owner.Removals[i].Path, expected[i].Path) << i;
    EXPECT_EQ(Owner.Removals[i].Reason, expected[i].Reason) << i;
    EXPECT_EQ(Owner.Removals[i].Result, 1) << i;
    EXPECT_EQ(Owner.Removals[i].Cycle, 1) << i;
  }
  EXPECT_EQ(Owner.UsedSpaces, (std::vector<std::int64_t>{396, 296, 264, 164, 132}));
  EXPECT_EQ(Remover->UsedSpace(), 132);
  EXPECT_EQ(Remover->FileList().size(), 6u) << "the list is the walk's";
  ASSERT_TRUE(Remover->Forecast());
  EXPECT_TRUE(Remover->Forecast()->Limited);
}

// A year of recordings: whatever the excess, one cycle brings the archive back
// within each space limit, oldest files first.
TEST_F(SceneRemover, ALargeExcessIsRemovedInOneCycle) {
  constexpr int kFiles = 5000, kExcess = 300, kSize = 100;
  for (const bool freeSpace : {false, true}) {
    SCOPED_TRACE(freeSpace ? "free space" : "quota");
    Fresh(freeSpace ? "free" : "quota");
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "2026-03-%02d/%05d.dat", 1 + i / 1000, i);
      files.push_back(Root + name);
      if (i % 1000 == 0) ASSERT_TRUE(ForceFolder(ExtractFilePath(files.back())));
      const int fd = ::open(files.back().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_EQ(::write(fd, std::string(kSize, 'x').data(), kSize), kSize);
      ::close(fd);
    }
    if (freeSpace) {
      Remover->SetUseMinDiskFreeSpace(true);
      Remover->SetMinDiskFreeSpace(kMiB);
      Env->SetFree(std::uint64_t(kMiB + TSceneRemover::kRemovalMargin - kExcess * kSize + 1));
    } else {
      Remover->SetUseMaxCameraUsedDiskSpace(true);
      Remover->SetMaxCameraUsedDiskSpace((kFiles - kExcess) * kSize);
    }
    RunCycles(1);
    ASSERT_EQ(RemovedPaths(), std::vector<std::string>(files.begin(), files.begin() + kExcess));
    for (const auto& removal : Owner.Removals) EXPECT_EQ(removal.Result, 1) << removal.Path;
    EXPECT_FALSE(FileExists(files[kExcess - 1]));
    EXPECT_TRUE(FileExists(files[kExcess]));
    EXPECT_EQ(Owner.UsedSpaces.size(), 1u + kExcess);
    EXPECT_EQ(Owner.UsedSpaces.back(), (kFiles - kExcess) * kSize);
  }
}

// Neither a write-protected scene nor one being recorded can stall retention:
// the first is never chosen, the second is refused once, and the next oldest
// scenes go in the same cycle.
TEST_F(SceneRemover, ProtectedAndOpenScenesArePassedByInTheSameCycle) {
  MakeScene("2026-03-01/10-00-00 (000)");
  MakeScene("2026-03-02/10-00-00 (000)");
  MakeScene("2026-03-03/10-00-00 (000)");
  MakeScene("2026-03-04/10-00-00 (000)");
  const std::string kept = Root + "2026-03-01/10-00-00 (000)";
  const std::string open = Root + "2026-03-02/10-00-00 (000)";
  const std::string third = Root + "2026-03-03/10-00-00 (000)";
  const std::string fourth = Root + "2026-03-04/10-00-00 (000)";
  ASSERT_EQ(::chmod((kept + ".dat").c_str(), 0444), 0);
  const int writer = OpenSceneFileForWriting(open + ".dat");
  ASSERT_GE(writer, 0);
  Remover->SetUseMaxCameraUsedDiskSpace(true);
  Remover->SetMaxCameraUsedDiskSpace(3 * 132 - 1);
  RunCycles(1);
  ::close(writer);
  EXPECT_EQ(RemovedPaths(), (std::vector<std::string>{open + ".dat", open + ".idx", third + ".dat",
                                                     third + ".idx", fourth + ".dat"}));
  const int results[] = {0, 0, 1, 1, 1};
  for (std::size_t i = 0; i < Owner.Removals.size(); ++i) EXPECT_EQ(Owner.Removals[i].Result, results[i]) << i;
  for (const std::string& file : {kept + ".dat", kept + ".idx", open + ".dat", open + ".idx", fourth + ".idx"})
    EXPECT_TRUE(FileExists(file)) << file;
}

// ---- Age ----

TEST_F(SceneRemover, SceneOfMaxSceneAgeWholeDaysIsRemovedAYoungerOneStays) {
  constexpr int kAge = 7;
  const struct {
    double DaysLater;
    bool Removed;
  } cases[] = {
      {kAge, true},
      {kAge + 30, true},
      {kAge - 1.0 / 86400000, false},  // one millisecond short
      {kAge - 1, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.DaysLater);
    Fresh("case" + std::to_string(++n));
    const std::string dat = MakeFile("2026-03-01/10-00-00 (000).dat");
    const TDateTime created = FileCreationTime(dat);
    ASSERT_NE(created, 0);
    Env->SetNow(created + c.DaysLater);
    Remover->SetUseMaxSceneAge(true);
    Remover->SetMaxSceneAge(kAge);
    RunCycles(1);
    if (c.Removed) {
      ASSERT_EQ(Owner.Removals.size(), 1u);
      EXPECT_EQ(Owner.Removals[0].Path, dat);
      EXPECT_EQ(Owner.Removals[0].Reason, srMaxSceneAge);
      EXPECT_EQ(Owner.Removals[0].Result, 1);
    } else {
      EXPECT_TRUE(Owner.Removals.empty());
    }
    EXPECT_EQ(FileExists(dat), !c.Removed);
  }
}

TEST_F(SceneRemover, AgeLimitRemovesEveryOldFileInOneCycle) {
  MakeScene("2026-03-01/10-00-00 (000)");
  MakeScene("2026-03-01/11-00-00 (000)");
  const std::string dat = Root + "2026-03-01/10-00-00 (000).dat";
  Env->SetNow(FileCreationTime(dat) + 30);
  Remover->SetUseMaxSceneAge(true);
  Remover->SetMaxSceneAge(7);
  Remover->SetUseMinDiskFreeSpace(true);
  Env->SetFree(0);
  RunCycles(1);
  // Both scenes go, file by file; nothing is left for the free-space limit.
  ASSERT_EQ(Owner.Removals.size(), 4u);
  for (const auto& removal : Owner.Removals) {
    EXPECT_EQ(removal.Reason, srMaxSceneAge) << removal.Path;
    EXPECT_EQ(removal.Result, 1) << removal.Path;
  }
  EXPECT_TRUE(ListFolder(Root + "2026-03-01/", TListFilter::Both).empty());
}

// ---- Files that must stay ----

TEST_F(SceneRemover, NeverDeletesASceneOpenForWriting) {
  MakeScene("2026-03-01/10-00-00 (000)");
  const std::string dat = Root + "2026-03-01/10-00-00 (000).dat";
  const std::string idx = Root + "2026-03-01/10-00-00 (000).idx";
  const int datFd = OpenSceneFileForWriting(dat);
  const int idxFd = OpenSceneFileForWriting(idx);
  ASSERT_GE(datFd, 0);
  ASSERT_GE(idxFd, 0);
  Env->SetNow(FileCreationTime(dat) + 365);
  Remover->SetUseMaxSceneAge(true);
  Remover->SetMaxSceneAge(1);
  // In the second cycle the writer has closed the scene.
  Owner.OnUsedSpace = [&] {
    if (Owner.UsedSpaces.size() == 2) {
      ::close(datFd);
      ::close(idxFd);
    }
  };
  RunCycles(2);
  ASSERT_EQ(Owner.Removals.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Owner.Removals[i].Path, i == 0 ? dat : idx);
    EXPECT_EQ(Owner.Removals[i].Result, 0) << "a scene being recorded was deleted";
    EXPECT_EQ(Owner.Removals[i].Cycle, 1);
  }
  EXPECT_EQ(Owner.Removals[2].Result, 1);
  EXPECT_EQ(Owner.Removals[3].Result, 1);
  EXPECT_FALSE(FileExists(dat));
  EXPECT_FALSE(FileExists(idx));
}

TEST_F(SceneRemover, ForeignAndWriteProtectedFilesNeitherGoNorBlockTheSpaceLimits) {
  // In walk order, and so in age: a foreign file, a scene whose data file is
  // write-protected, then an ordinary scene.
  const std::string foreign = MakeFile("2026-03-01/notes.txt");
  const std::string foreignDat = MakeFile("2026-03-01/NOTES.DAT");
  MakeScene("2026-03-02/09-00-00 (000)");
  const std::string keptDat = Root + "2026-03-02/09-00-00 (000).dat";
  const std::string keptIdx = Root + "2026-03-02/09-00-00 (000).idx";
  ASSERT_EQ(::chmod(keptDat.c_str(), 0444), 0);
  MakeScene("2026-03-03/10-00-00 (000)");
  Remover->SetUseMinDiskFreeSpace(true);
  Env->SetFree(0);
  RunCycles(2);
  const std::string dat = Root + "2026-03-03/10-00-00 (000).dat";
  EXPECT_EQ(RemovedPaths(), (std::vector<std::string>{dat, Root + "2026-03-03/10-00-00 (000).idx"}));
  for (const auto& removal : Owner.Removals) EXPECT_EQ(removal.Result, 1);
  for (const std::string& kept : {foreign, foreignDat, keptDat, keptIdx}) EXPECT_TRUE(FileExists(kept)) << kept;
}

// A scene in a folder the remover may not write can never go; the space
// limits pass it by instead of choosing it at every cycle.
TEST_F(SceneRemover, SceneInAWriteProtectedFolderDoesNotBlockTheSpaceLimits) {
  MakeScene("2026-03-01/09-00-00 (000)");
  MakeScene("2026-03-02/10-00-00 (000)");
  const std::string locked = Root + "2026-03-01";
  ASSERT_TRUE(kxtest::GiveToUnprivilegedUser(Dir.path().toStdString()));
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  Remover->SetUseMinDiskFreeSpace(true);
  Env->SetFree(0);
  kxtest::RunUnprivileged([&] {  // root may remove entries of any folder
    RunCycles(2);
    EXPECT_EQ(RemovedPaths(), (std::vector<std::string>{Root + "2026-03-02/10-00-00 (000).dat",
                                                       Root + "2026-03-02/10-00-00 (000).idx"}));
  });
  ::chmod(locked.c_str(), 0755);
  EXPECT_FALSE(FileExists(Root + "2026-03-02/10-00-00 (000).dat"));
  EXPECT_TRUE(FileExists(locked + "/09-00-00 (000).dat"));
}

TEST_F(SceneRemover, WriteProtectedSceneIsPastAnyAgeButRefused) {
  MakeScene("2026-03-01/10-00-00 (000)");
  const std::string dat = Root + "2026-03-01/10-00-00 (000).dat";
  const std::string idx = Root + "2026-03-01/10-00-00 (000).idx";
  ASSERT_EQ(::chmod(dat.c_str(), 0444), 0);
  Remover->SetUseMaxSceneAge(true);
  Remover->SetMaxSceneAge(3650);  // ten years
  RunCycles(1);
  // The data file counts as created at time 0; its index is young, but
  // removing the scene would take the index only, so the index stays too.
  ASSERT_EQ(Owner.Removals.size(), 1u);
  EXPECT_EQ(Owner.Removals[0].Path, dat);
  EXPECT_EQ(Owner.Removals[0].Result, 0);
  EXPECT_TRUE(FileExists(dat));
  EXPECT_TRUE(FileExists(idx));
}

// A file the age limit chose only because it reads as time 0 must not cost its
// young scene the data file: a write-protected index, or an index deleted by
// someone else between the walk and the limits.
TEST_F(SceneRemover, IndexReadAsTimeZeroCostsItsYoungSceneNothing) {
  for (const bool protectedIndex : {true, false}) {
    SCOPED_TRACE(protectedIndex ? "write-protected index" : "index gone since the walk");
    Fresh(protectedIndex ? "protected" : "gone");
    MakeScene("2026-03-01/10-00-00 (000)");
    const std::string dat = Root + "2026-03-01/10-00-00 (000).dat";
    const std::string idx = Root + "2026-03-01/10-00-00 (000).idx";
    if (protectedIndex) {
      ASSERT_EQ(::chmod(idx.c_str(), 0444), 0);
    } else {
      Owner.OnUsedSpace = [&] {
        if (Owner.UsedSpaces.size() == 1) ::unlink(idx.c_str());
      };
    }
    Remover->SetUseMaxSceneAge(true);
    Remover->SetMaxSceneAge(3650);
    RunCycles(1);
    for (const auto& removal : Owner.Removals) {
      EXPECT_EQ(removal.Path, idx);
      EXPECT_EQ(removal.Result, 0);
    }
    EXPECT_EQ(Owner.Removals.size(), protectedIndex ? 1u : 0u);
    EXPECT_TRUE(FileExists(dat)) << "a young recording was deleted for an age it does not have";
    EXPECT_EQ(FileExists(idx), protectedIndex);
  }
}

TEST_F(SceneRemover, DeleteSceneTouchesOnlySceneFilesUnderTheRoot) {
  const std::string outside = Dir.path().toStdString() + "/elsewhere/";
  ASSERT_TRUE(ForceFolder(outside));
  ASSERT_TRUE(kxtest::WriteFileBytes(outside + "a.dat", "x"));
  ASSERT_EQ(::symlink(outside.c_str(), (Root + "link").c_str()), 0);
  MakeFile("day/notes.dat");
  MakeFile("day/notes.txt");
  MakeFile("day/UPPER.DAT");
  MakeScene("day/protected");
  ASSERT_EQ(::chmod((Root + "day/protected.dat").c_str(), 0444), 0);
  MakeFile("day/lone.idx");
  MakeScene("day/pair");

  const struct {
    std::string Path;
    bool Deleted;
    std::string Gone;  // the file deleted
  } cases[] = {
      {Root + "day/notes.txt", false, ""},  // not a scene file: its namesake .dat stays
      {Root + "day/UPPER.DAT", false, ""},
      {outside + "a.dat", false, ""},
      {Root + "link/a.dat", false, ""},  // a link out of the root
      {Root + "day/../../../elsewhere/a.dat", false, ""},
      {Root + "day/protected.idx", false, ""},  // its data file is protected and stays: so does the index
      {Root + "day/lone.dat", true, "day/lone.idx"},
      {Root + "day/pair.idx", true, "day/pair.dat"},
      {Root + "day/pair.idx", true, "day/pair.idx"},
      {Root + "day/pair.idx", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(Remover->DeleteScene(c.Path), c.Deleted);
    if (!c.Gone.empty()) {
      EXPECT_FALSE(FileExists(Root + c.Gone));
    }
  }
  for (const char* kept : {"day/notes.dat", "day/notes.txt", "day/UPPER.DAT", "day/protected.dat", "day/protected.idx"})
    EXPECT_TRUE(FileExists(Root + kept)) << kept;
  EXPECT_TRUE(FileExists(outside + "a.dat"));
}

// ---- Failures ----

// A failure inside a cycle costs that cycle only, and leaves a trace in the log.
TEST_F(SceneRemover, AFailedCycleIsLoggedAndTheNextCycleRemoves) {
  kxtest::TLogCapture log;
  MakeScene("2026-03-01/10-00-00 (000)");
  Remover->SetUseMaxCameraUsedDiskSpace(true);
  Remover->SetMaxCameraUsedDiskSpace(0);
  Env->FailingClockReads = 1;
  RunCycles(2);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Scene remover: clock failed"});
  EXPECT_EQ(RemovedPaths(), (std::vector<std::string>{Root + "2026-03-01/10-00-00 (000).dat",
                                                     Root + "2026-03-01/10-00-00 (000).idx"}));
  for (const auto& removal : Owner.Removals) EXPECT_EQ(removal.Cycle, 2);
}

// ---- Walk, total and folders ----

TEST_F(SceneRemover, InactiveStillReportsTheTotalAndRemovesNothing) {
  const std::string outside = Dir.path().toStdString() + "/elsewhere/";
  ASSERT_TRUE(ForceFolder(outside));
  ASSERT_TRUE(kxtest::WriteFileBytes(outside + "big.dat", std::string(5000, 'x')));
  MakeScene("2026-03-01/10-00-00 (000)");
  MakeFile("2026-03-01/sub/notes.txt", 7);
  MakeScene("2026-03-02/10-00-00 (000)");
  // Links are neither listed nor followed.
  ASSERT_EQ(::symlink(outside.c_str(), (Root + "2026-03-01/link").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "big.dat").c_str(), (Root + "2026-03-02/link.dat").c_str()), 0);

  Remover->SetActive(false);
  Remover->SetUseMaxSceneAge(true);
  Remover->SetMaxSceneAge(0);
  Remover->SetUseMaxCameraUsedDiskSpace(true);
  Remover->SetMaxCameraUsedDiskSpace(0);
  Remover->SetUseMinDiskFreeSpace(true);
  Env->SetFree(0);
  RunCycles(2);
  EXPECT_EQ(Owner.UsedSpaces, (std::vector<std::int64_t>{271, 271}));
  EXPECT_TRUE(Owner.Removals.empty());
  EXPECT_EQ(Remover->FileList(), (std::vector<std::string>{
                                     Root + "2026-03-01/10-00-00 (000).dat",
                                     Root + "2026-03-01/10-00-00 (000).idx",
                                     Root + "2026-03-01/sub/notes.txt",
                                     Root + "2026-03-02/10-00-00 (000).dat",
                                     Root + "2026-03-02/10-00-00 (000).idx",
                                 }));
  EXPECT_EQ(Remover->UsedSpace(), 271);
  ASSERT_TRUE(Remover->Forecast());
  EXPECT_FALSE(Remover->Forecast()->Limited) << "limits not enforced give no estimate";
  EXPECT_TRUE(FileExists(outside + "big.dat"));
}

TEST_F(SceneRemover, EmptyFoldersVanishFoldersWithAFileStay) {
  ASSERT_TRUE(ForceFolder(Root + "2026-03-01/"));
  ASSERT_TRUE(ForceFolder(Root + "2026-03-02/deeper/"));
  MakeFile("2026-03-03/10-00-00 (000).dat");
  RunCycles(1);
  EXPECT_FALSE(DirectoryExists(Root + "2026-03-01/"));
  EXPECT_FALSE(DirectoryExists(Root + "2026-03-02/"));
  EXPECT_TRUE(FileExists(Root + "2026-03-03/10-00-00 (000).dat"));

  // With nothing left, the camera's folder goes too; a missing root is an
  // empty archive.
  ASSERT_TRUE(Remover->DeleteScene(Root + "2026-03-03/10-00-00 (000).dat"));
  Fresh("records");
  RunCycles(1);
  EXPECT_FALSE(DirectoryExists(Root));
  EXPECT_EQ(Owner.UsedSpaces.back(), 0);
  EXPECT_TRUE(DirectoryExists(Dir.path().toStdString() + "/records/"));
}

// ---- Pace and stopping ----

// From the chosen pause on, each pause lasts an hour: the stop ends the thread
// only if it cuts that pause short, and no further entry may be taken.
TEST_F(SceneRemover, StopDuringALongCycleEndsWithinOneEntry) {
  // 600 files in one day folder: the walk takes 601 entries (the folder's own
  // last) and pauses after entries 200, 400 and 600; the age limit then
  // removes one file per entry and pauses after the cycle's entry 800.
  const struct {
    const char* Phase;
    int SlowFrom;
    std::size_t UsedSpaces;
    std::size_t Removals;
  } cases[] = {
      {"walk", 2, 0, 0},
      {"limits", 4, 1 + 199, 199},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Phase);
    Fresh("case" + std::to_string(++n));
    for (int i = 0; i < 300; ++i) MakeScene("2026-03-01/10-00-" + std::to_string(100 + i) + " (000)");
    Remover->SetUseMaxSceneAge(true);
    Remover->SetMaxSceneAge(1);
    Env->SetNow(Now() + 30);
    Env->SlowFrom = c.SlowFrom;
    Remover->Start();
    ASSERT_TRUE(kxtest::WaitFor([&] { return Env->Pauses >= c.SlowFrom; }));
    Remover->Stop();
    EXPECT_TRUE(Remover->Finished());
    EXPECT_EQ(Env->Pauses, c.SlowFrom);
    EXPECT_EQ(Env->Waits, 0);
    EXPECT_EQ(Owner.UsedSpaces.size(), c.UsedSpaces);
    EXPECT_EQ(Owner.Removals.size(), c.Removals);
    EXPECT_EQ(ListFolder(Root + "2026-03-01/", TListFilter::Files).size(), 600 - c.Removals);
  }
}

// The first cycle runs at once; then the remover waits a minute, which a stop
// or a changed setting cuts short (and a setting set to its own value does not).
TEST_F(SceneRemover, TheWaitBetweenCyclesEndsOnAStopOrAChangedSetting) {
  MakeScene("2026-03-01/10-00-00 (000)");
  Env->BlockAtWait = 1;
  Remover->Start();
  ASSERT_TRUE(kxtest::WaitFor([&] { return Env->Waits == 1; }));
  EXPECT_EQ(Owner.UsedSpaces.size(), 1u);
  Remover->SetMaxSceneAge(Remover->MaxSceneAge());
  Remover->SetWindow(&Owner);
  Remover->SetMaxSceneAge(5);
  ASSERT_TRUE(kxtest::WaitFor([&] { return Env->Waits == 2; }));
  EXPECT_EQ(Env->CutWaits, 1);
  EXPECT_EQ(Owner.UsedSpaces.size(), 2u);
  Remover->Stop();
  EXPECT_TRUE(Remover->Finished());
  EXPECT_EQ(Env->CutWaits, 2);
  EXPECT_EQ(Env->Waits, 2) << "a setting set to its own value started a cycle";
  EXPECT_EQ(Owner.UsedSpaces.size(), 2u);
}

TEST_F(SceneRemover, StopWhileAMessageWaitsForTheOwnerDoesNotDeadlock) {
  MakeScene("2026-03-01/10-00-00 (000)");
  Remover->Start();
  // The owner's event loop does not run here, so the first message stays pending.
  ASSERT_TRUE(kxtest::SpinUntil([&] { return Remover->PendingMessages() == 1; }));
  Remover->Stop();
  EXPECT_TRUE(Remover->Finished());
  QCoreApplication::processEvents();  // the owner's wake-up is queued already
  EXPECT_TRUE(Owner.UsedSpaces.empty()) << "a cancelled message must not reach the owner";
}

// The owner may replace its window (or clear it) before it goes away; a
// message already waiting in its queue must then reach the new window, never
// the old one.
TEST_F(SceneRemover, MessageQueuedBeforeTheWindowIsReplacedGoesToTheNewWindow) {
  MakeScene("2026-03-01/10-00-00 (000)");
  Remover->Start();
  ASSERT_TRUE(kxtest::SpinUntil([&] { return Remover->PendingMessages() == 1; }));
  TOwner replacement;
  Remover->SetWindow(&replacement);
  ASSERT_TRUE(kxtest::WaitFor([&] { return replacement.UsedSpaces.size() >= 2; }));
  Remover->Stop();
  EXPECT_TRUE(Owner.UsedSpaces.empty()) << "the replaced window was sent a message";
  EXPECT_EQ(replacement.UsedSpaces.front(), 132);
}

}  // namespace
