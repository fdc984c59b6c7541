#include "IndexRebuild.h"

#include <gtest/gtest.h>

#include <random>

#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>

#include "FilesUtils.h"
#include "Scene.h"
#include "SceneFileLock.h"
#include "SceneReader.h"
#include "SceneToolFixture.h"

namespace {

using kxtest::IndexOffsets;
using kxtest::ReadFileBytes;
using kxtest::TTestScene;
using kxtest::WriteFileBytes;

class IndexRebuild : public ::testing::Test {
 protected:
  QTemporaryDir Dir;
  std::string Base = Dir.path().toStdString() + "/10-00-00 (250)";
  std::string Dat = Base + ".dat", Idx = Base + ".idx";

  // Rebuilds with a clock that counts whole seconds from 1 and the given block size.
  TIndexRebuildResult Rebuild(std::size_t BlockSize = 65535, bool Overwrite = false) {
    TIndexRebuildOptions options;
    options.BlockSize = BlockSize;
    options.Overwrite = Overwrite;
    options.Clock = [this] { return ++Ticks / double(kSecsPerDay); };
    return RebuildSceneIndex(Dat, Idx, options);
  }
  int Ticks = 0;
};

TEST_F(IndexRebuild, OneRecordPerFrameEndWithTheRebuildTime) {
  // The middle frame's caption holds the pair FF D9; it must not cut the frame.
  TTestScene scene;
  scene.Add().Add("\xFF\xD9 caption\r\n").Add();
  ASSERT_TRUE(scene.Write(Base, false));
  const TIndexRebuildResult result = Rebuild();
  ASSERT_EQ(result.Status, TIndexRebuildStatus::Ok);
  EXPECT_EQ(result.Records, 3);
  const std::string index = ReadFileBytes(Idx);
  EXPECT_EQ(IndexOffsets(index), scene.Ends());
  ASSERT_EQ(index.size(), 3 * kIndexRecordSize);
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(DecodeIndexRecord(reinterpret_cast<const unsigned char*>(index.data()) + r * 16).DateTime,
              (r + 1) / double(kSecsPerDay));
}

TEST_F(IndexRebuild, ScenesOfTheRecorderReadFrameForFrameFromTheSecond) {
  const std::string recorders = Base + "-recorder.idx";
  {
    TScene scene(Dat, recorders);
    scene.SetRecordTitles(true);
    scene.SetTitlesText("\xFF\xD9\r\n");  // "яЩ": an FF D9 pair in every frame's metadata
    for (int i = 0; i < 4; ++i) {
      const std::string jpeg = kxtest::SmallJpeg(i);
      ASSERT_TRUE(scene.WriteFrame(jpeg.data(), jpeg.size(), EncodeDateTime(2026, 12, 14, 10, 0, i, 0)));
    }
  }
  ASSERT_EQ(kxtest::RebuiltIndex(ReadFileBytes(Dat), 0).size(), 8 * kIndexRecordSize)
      << "the pair occurs in the metadata and at the end of each frame";
  ASSERT_EQ(Rebuild().Status, TIndexRebuildStatus::Ok);
  TSceneReader rebuilt, recorded;
  ASSERT_EQ(rebuilt.Open(Dat, Idx), TSceneOpenResult::Ok);
  ASSERT_EQ(recorded.Open(Dat, recorders), TSceneOpenResult::Ok);
  ASSERT_EQ(recorded.FrameCount(), 4);
  ASSERT_EQ(rebuilt.FrameCount(), 3) << "a rebuilt index spans every frame but the first";
  std::string a, b;
  for (int k = 1; k <= 3; ++k) {
    ASSERT_TRUE(rebuilt.ReadFrame(k, a));
    ASSERT_TRUE(recorded.ReadFrame(k + 1, b));
    EXPECT_EQ(a, b) << "frame " << k;
  }
}

TEST_F(IndexRebuild, ResultDoesNotDependOnTheBlockSize) {
  // Frames the segment walk cannot read are cut at the first FF D9 pair: bytes
  // that are no JPEG, and a JPEG whose first segment length runs past its end.
  TTestScene scene;
  scene.Add();
  scene.Frames.push_back("garbage\xFF\xFF\xD9");
  scene.Times.push_back(0);
  scene.Add("\xFF\xD9\r\n");
  std::string broken = scene.Frames.back();
  scene.Add();
  broken[4] = '\xFF';  // the metadata segment's length: now past the frame's end
  scene.Frames.push_back(broken.substr(0, broken.find("\xFF\xD9")) + "\xFF\xD9");
  scene.Times.push_back(0);
  scene.Add();
  ASSERT_TRUE(scene.Write(Base, false));
  const std::vector<std::int64_t> expected = scene.Ends();

  // Block size p + 1 splits the pair whose FF lies at p between the first two
  // blocks; a few small and large sizes put boundaries everywhere else.
  const std::string data = scene.Data();
  std::vector<std::size_t> sizes{2, 3, 5, 64, 4096};
  for (std::size_t p = data.find("\xFF\xD9"); p != std::string::npos; p = data.find("\xFF\xD9", p + 1))
    sizes.push_back(p + 1);
  ASSERT_GE(sizes.size(), 5u + 5u);
  for (std::size_t size : sizes) {
    SCOPED_TRACE("block size " + std::to_string(size));
    ::unlink(Idx.c_str());
    ASSERT_EQ(Rebuild(size).Status, TIndexRebuildStatus::Ok);
    EXPECT_EQ(IndexOffsets(ReadFileBytes(Idx)), expected);
  }
}

TEST_F(IndexRebuild, UnfinishedLastFrameAndEmptyDataGiveNoRecord) {
  TTestScene scene;
  scene.Add().Add();
  const std::string data = scene.Data();
  ASSERT_TRUE(WriteFileBytes(Dat, data.substr(0, data.size() - 3)));
  ASSERT_EQ(Rebuild().Status, TIndexRebuildStatus::Ok);
  EXPECT_EQ(IndexOffsets(ReadFileBytes(Idx)), std::vector<std::int64_t>{scene.Ends()[0]});

  ASSERT_TRUE(WriteFileBytes(Dat, ""));
  ::unlink(Idx.c_str());
  const TIndexRebuildResult empty = Rebuild();
  EXPECT_EQ(empty.Status, TIndexRebuildStatus::Ok);
  EXPECT_EQ(empty.Records, 0);
  EXPECT_TRUE(FileExists(Idx));
  EXPECT_EQ(GetFileSize(Idx), 0);
}

TEST_F(IndexRebuild, NeverReplacesAnIndexUnlessAskedOrInUse) {
  TTestScene scene;
  scene.Add().Add();
  ASSERT_TRUE(scene.Write(Base));
  const std::string recorders = scene.Index();

  TIndexRebuildResult result = Rebuild();
  EXPECT_EQ(result.Status, TIndexRebuildStatus::IndexExists);
  EXPECT_EQ(ReadFileBytes(Idx), recorders);

  // A recorder appending to the index holds it open: it is kept even when asked.
  const int writer = OpenSceneFileForWriting(Idx);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(Rebuild(65535, true).Status, TIndexRebuildStatus::IndexInUse);
  ::close(writer);
  EXPECT_EQ(ReadFileBytes(Idx), recorders);

  result = Rebuild(65535, true);
  EXPECT_EQ(result.Status, TIndexRebuildStatus::Ok);
  EXPECT_EQ(IndexOffsets(ReadFileBytes(Idx)), scene.Ends());
  EXPECT_EQ(kxtest::ReadFileBytes(Dat), scene.Data()) << "the data file is only read";
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file is left";
}

TEST_F(IndexRebuild, ReportsProgressAndStopsWhenTold) {
  TTestScene scene;
  for (int i = 0; i < 5; ++i) scene.Add();
  ASSERT_TRUE(scene.Write(Base, false));
  std::vector<TIndexRebuildProgress> seen;
  TIndexRebuildOptions options;
  options.BlockSize = 256;
  options.OnProgress = [&](const TIndexRebuildProgress& Progress) {
    seen.push_back(Progress);
    return Progress.Records < 3;
  };
  const TIndexRebuildResult result = RebuildSceneIndex(Dat, Idx, options);
  EXPECT_EQ(result.Status, TIndexRebuildStatus::Cancelled);
  EXPECT_FALSE(FileExists(Idx)) << "a cancelled rebuild writes nothing";
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file is left";
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().Records, 3);
  EXPECT_EQ(seen.back().DataSize, GetFileSize(Dat));
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].BytesScanned, seen[i - 1].BytesScanned);
    EXPECT_LE(seen[i].BytesScanned, seen[i].DataSize);
  }

  EXPECT_EQ(RebuildSceneIndex(Base + "-missing.dat", Idx).Status, TIndexRebuildStatus::NoDataFile);
  EXPECT_EQ(RebuildSceneIndex(Dir.path().toStdString(), Idx).Status,
            TIndexRebuildStatus::DataFileUnreadable);
  EXPECT_EQ(RebuildSceneIndex(Dat, Dir.path().toStdString() + "/no/such.idx").Status,
            TIndexRebuildStatus::IndexUnwritable);
  EXPECT_FALSE(FileExists(Idx));
}

TEST_F(IndexRebuild, DamagedDataGivesOnlyMarkerEndsWhateverTheBlockSize) {
  // Real frame records cut at random places, with random bytes rich in marker
  // bytes between them, and segment lengths that run past everything.
  std::mt19937 random(6);
  const std::string alphabet("\xFF\xD8\xD9\xFE\xDA\x00\x01\xD0\x02", 9);
  std::string data;
  TTestScene scene;
  for (int i = 0; i < 40; ++i) {
    scene.Add(i % 3 ? "" : "\xFF\xD9\r\n");
    const std::string& frame = scene.Frames.back();
    switch (random() % 4) {
      case 0: data += frame; break;
      case 1: data += frame.substr(0, random() % frame.size()); break;
      case 2:
        for (int n = int(random() % 200); n > 0; --n) data += alphabet[random() % alphabet.size()];
        break;
      case 3: data += frame.substr(0, 4) + "\xFF\xF0" + frame.substr(6); break;
    }
  }
  ASSERT_TRUE(WriteFileBytes(Dat, data));
  std::vector<std::int64_t> first;
  for (std::size_t block : {2, 3, 7, 64, 1000, 65535}) {
    SCOPED_TRACE("block size " + std::to_string(block));
    ::unlink(Idx.c_str());
    ASSERT_EQ(Rebuild(block).Status, TIndexRebuildStatus::Ok);
    const std::vector<std::int64_t> ends = IndexOffsets(ReadFileBytes(Idx));
    if (first.empty()) first = ends;
    EXPECT_EQ(ends, first);
    std::int64_t previous = 0;
    for (std::int64_t end : ends) {
      ASSERT_GT(end, previous);
      ASSERT_LE(end, std::int64_t(data.size()));
      EXPECT_EQ(data.substr(size_t(end - 2), 2), "\xFF\xD9") << end;
      previous = end;
    }
  }
  EXPECT_GT(first.size(), 10u);
}

TEST_F(IndexRebuild, ProgressComesAfterEveryBlockEvenWithoutFrames) {
  // A long stretch without a frame end still reports, and can be stopped.
  ASSERT_TRUE(WriteFileBytes(Dat, std::string(64 * 1024, '\0')));
  std::vector<std::int64_t> scanned;
  TIndexRebuildOptions options;
  options.BlockSize = 1024;
  options.OnProgress = [&](const TIndexRebuildProgress& Progress) {
    scanned.push_back(Progress.BytesScanned);
    return scanned.size() < 10;
  };
  EXPECT_EQ(RebuildSceneIndex(Dat, Idx, options).Status, TIndexRebuildStatus::Cancelled);
  ASSERT_EQ(scanned.size(), 10u);
  EXPECT_EQ(scanned.front(), 1024);
  EXPECT_EQ(scanned.back(), 10 * 1024);
  EXPECT_FALSE(FileExists(Idx));
}

TEST_F(IndexRebuild, HostileDataIsReadALimitedNumberOfTimes) {
  // One image start, then comment segments that each hold "FF D9 FF D8": the
  // walk from the start, and again from every pair the marker search finds,
  // runs through all the comments to the end of the file without an end.
  const int comments = 3000;
  std::string data = "\xFF\xD8";
  for (int i = 0; i < comments; ++i) data += std::string("\xFF\xFE\x00\x06\xFF\xD9\xFF\xD8", 8);
  ASSERT_TRUE(WriteFileBytes(Dat, data));
  const std::size_t block = 1024;
  std::int64_t calls = 0;
  TIndexRebuildOptions options;
  options.BlockSize = block;
  options.OnProgress = [&](const TIndexRebuildProgress&) { return ++calls < 1000000; };
  const TIndexRebuildResult result = RebuildSceneIndex(Dat, Idx, options);
  ASSERT_EQ(result.Status, TIndexRebuildStatus::Ok);
  // Nothing here is a frame the walk can vouch for: every pair counts, as by
  // the plain marker rule.
  EXPECT_EQ(ReadFileBytes(Idx).size(), kxtest::RebuiltIndex(data, 0).size());
  // A call per record and per block read: the file is read a few times over
  // at most, not once for every comment.
  const std::int64_t blocks = std::int64_t(data.size() / block) + 1;
  EXPECT_LE(calls, result.Records + 4 * blocks);
}

}  // namespace
