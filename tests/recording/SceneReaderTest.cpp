#include "SceneReader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "FilesUtils.h"
#include "SceneTestSupport.h"
#include "TestSupport.h"

namespace {

// A scene written by hand the way the recorder writes it: frame records one
// after another, one index record per frame holding its start and its time.
class SceneReaderTest : public ::testing::Test {
 protected:
  QTemporaryDir Dir;
  std::string DataPath = Dir.path().toStdString() + "/10-00-00 (000).dat";
  std::string IndexPath = Dir.path().toStdString() + "/10-00-00 (000).idx";
  std::vector<std::string> Records;  // the frame records written, in order
  std::vector<TDateTime> Times;
  std::string Data, Index;

  void AddFrame(int Seed, std::string_view Text = "<FrameData><Orientation>1</Orientation></FrameData>") {
    Records.push_back(kxtest::FrameRecord(kxtest::TestJpeg(Seed), Text));
    Times.push_back(EncodeDateTime(2026, 5, 14, 10, 0, 0, Seed * 40));
    Index += kxtest::IndexRecordBytes(Times.back(), static_cast<std::int64_t>(Data.size()));
    Data += Records.back();
  }
  void Save() {
    ASSERT_TRUE(kxtest::WriteFileBytes(DataPath, Data));
    ASSERT_TRUE(kxtest::WriteFileBytes(IndexPath, Index));
  }
  void Open(TSceneReader& Reader) { ASSERT_EQ(Reader.Open(DataPath), TSceneOpenResult::Ok); }
};

TEST_F(SceneReaderTest, RecorderIndexYieldsEveryFrameIncludingTheLast) {
  for (int i = 1; i <= 5; ++i) AddFrame(i);
  Save();
  TSceneReader reader;
  Open(reader);
  EXPECT_EQ(reader.RecordCount(), 5);
  ASSERT_EQ(reader.FrameCount(), 5);
  std::string frame;
  for (int k = 1; k <= 5; ++k) {
    TDateTime time = 0;
    ASSERT_TRUE(reader.ReadFrame(k, frame, &time)) << k;
    EXPECT_EQ(frame, Records[k - 1]) << k;
    EXPECT_EQ(time, Times[k - 1]) << k;
  }
  EXPECT_FALSE(reader.ReadFrame(0, frame));
  EXPECT_FALSE(reader.ReadFrame(6, frame));
  EXPECT_TRUE(frame.empty());
}

TEST_F(SceneReaderTest, LastFrameCountsOnlyOnceItIsComplete) {
  AddFrame(1);
  Save();
  TSceneReader reader;
  Open(reader);
  EXPECT_EQ(reader.FrameCount(), 1) << "a one-frame scene shows its frame";

  // The recorder has written the next frame's bytes only in part, and its
  // index record comes after them: the partial frame is not counted.
  AddFrame(2);
  const std::string partial = Data.substr(0, Data.size() - 10);
  ASSERT_TRUE(kxtest::WriteFileBytes(DataPath, partial));
  ASSERT_TRUE(kxtest::WriteFileBytes(IndexPath, Index));
  EXPECT_EQ(reader.FrameCount(), 1);
  std::string frame;
  EXPECT_FALSE(reader.ReadFrame(2, frame));
  EXPECT_TRUE(reader.ReadFrame(1, frame));
  EXPECT_EQ(frame, Records[0]);

  Save();  // the frame's last bytes arrive
  EXPECT_EQ(reader.FrameCount(), 2);
  ASSERT_TRUE(reader.ReadFrame(2, frame));
  EXPECT_EQ(frame, Records[1]);
}

TEST_F(SceneReaderTest, RebuiltIndexYieldsAllFramesButTheFirst) {
  for (int i = 1; i <= 4; ++i) AddFrame(i);
  const TDateTime rebuildTime = EncodeDateTime(2026, 6, 1, 9, 0, 0, 0);
  ASSERT_TRUE(kxtest::WriteFileBytes(DataPath, Data));
  ASSERT_TRUE(kxtest::WriteFileBytes(IndexPath, kxtest::RebuiltIndex(Data, rebuildTime)));
  TSceneReader reader;
  Open(reader);
  EXPECT_EQ(reader.RecordCount(), 4);
  ASSERT_EQ(reader.FrameCount(), 3) << "the last record ends at the data's end: nothing to add";
  std::string frame;
  for (int k = 1; k <= 3; ++k) {
    TDateTime time = 0;
    ASSERT_TRUE(reader.ReadFrame(k, frame, &time));
    EXPECT_EQ(frame, Records[k]) << k;
    EXPECT_EQ(time, rebuildTime);
  }
}

TEST_F(SceneReaderTest, MetadataOfAFrame) {
  AddFrame(1, "<FrameData><Caption>gate \xFF\xD9\r\n</Caption><Orientation> 3 </Orientation></FrameData>");
  AddFrame(2, "<FrameData><Orientation>x</Orientation></FrameData>");
  // A frame with no metadata segment at all, as another program might store it.
  Index += kxtest::IndexRecordBytes(1.0, static_cast<std::int64_t>(Data.size()));
  Data += kxtest::TestJpeg(3);
  Save();
  TSceneReader reader;
  Open(reader);
  ASSERT_EQ(reader.FrameCount(), 3);
  TFrameMetadata metadata;
  ASSERT_TRUE(reader.ReadMetadata(1, metadata));
  EXPECT_EQ(metadata.Caption, "gate \xFF\xD9");
  EXPECT_EQ(metadata.Orientation, kOrientationTurned);
  ASSERT_TRUE(reader.ReadMetadata(2, metadata));
  EXPECT_EQ(metadata.Orientation, kOrientationNormal);
  ASSERT_TRUE(reader.ReadMetadata(3, metadata));
  EXPECT_FALSE(metadata.HasMetadata);
  EXPECT_EQ(metadata.Orientation, kOrientationNone);
  EXPECT_FALSE(reader.ReadMetadata(4, metadata));
}

TEST_F(SceneReaderTest, HostileIndexReadsNothingAndAllocatesNothingOversized) {
  for (int i = 1; i <= 3; ++i) AddFrame(i);
  const auto size = static_cast<std::int64_t>(Data.size());
  const std::int64_t end1 = static_cast<std::int64_t>(Records[0].size());
  // Records: a good frame, then spans that are beyond the file, backwards,
  // empty, negative and huge, then a good frame again.
  Index = kxtest::IndexRecordBytes(1, 0) + kxtest::IndexRecordBytes(2, end1) +
          kxtest::IndexRecordBytes(3, size + 1000) + kxtest::IndexRecordBytes(4, end1) +
          kxtest::IndexRecordBytes(5, end1) + kxtest::IndexRecordBytes(6, -5) +
          kxtest::IndexRecordBytes(7, std::int64_t(1) << 62) + kxtest::IndexRecordBytes(8, end1) +
          kxtest::IndexRecordBytes(9, end1 + static_cast<std::int64_t>(Records[1].size())) +
          std::string(7, '\x7F');  // a partial record at the end is ignored
  Save();
  TSceneReader reader;
  Open(reader);
  EXPECT_EQ(reader.RecordCount(), 9);
  std::string frame;
  frame.shrink_to_fit();
  const int refused[] = {2, 3, 4, 5, 6, 7};
  for (int k : refused) {
    EXPECT_FALSE(reader.ReadFrame(k, frame)) << k;
    EXPECT_TRUE(frame.empty());
    EXPECT_LT(frame.capacity(), 4096u) << "nothing allocated for frame " << k;
    TFrameSpan span;
    EXPECT_FALSE(reader.FindFrame(k, span)) << k;
  }
  ASSERT_TRUE(reader.ReadFrame(1, frame));
  EXPECT_EQ(frame, Records[0]);
  ASSERT_TRUE(reader.ReadFrame(8, frame));
  EXPECT_EQ(frame, Records[1]);
  // The last record points at the third frame, which the reader finds whole.
  EXPECT_EQ(reader.FrameCount(), 9);
  ASSERT_TRUE(reader.ReadFrame(9, frame));
  EXPECT_EQ(frame, Records[2]);

  // A last record beyond the data file, or before its start, adds no frame.
  for (std::int64_t offset : {size, size + 1, std::int64_t(-1)}) {
    ASSERT_TRUE(kxtest::WriteFileBytes(IndexPath, kxtest::IndexRecordBytes(1, 0) +
                                                      kxtest::IndexRecordBytes(2, offset)));
    EXPECT_EQ(reader.FrameCount(), 1) << offset;
    EXPECT_FALSE(reader.ReadFrame(2, frame)) << offset;
  }
}

TEST_F(SceneReaderTest, FrameBetweenTwoRecordsTakesAtMostTwoReads) {
  for (int i = 1; i <= 20; ++i) AddFrame(i);
  Save();
  TSceneReader reader;
  Open(reader);
  std::string frame;
  for (int k : {7, 1, 19, 7}) {
    const std::uint64_t before = reader.ReadCalls();
    ASSERT_TRUE(reader.ReadFrame(k, frame));
    EXPECT_LE(reader.ReadCalls() - before, 2u) << k;
  }
  // The frame after the last record is found once; reading it is then two reads too.
  ASSERT_EQ(reader.FrameCount(), 20);
  const std::uint64_t before = reader.ReadCalls();
  EXPECT_EQ(reader.FrameCount(), 20);
  EXPECT_EQ(reader.ReadCalls(), before) << "an unchanged scene is counted without reading";
  ASSERT_TRUE(reader.ReadFrame(20, frame));
  EXPECT_LE(reader.ReadCalls() - before, 2u);
  EXPECT_EQ(frame, Records[19]);
}

TEST_F(SceneReaderTest, OpenTellsWhatIsMissing) {
  TSceneReader reader;
  EXPECT_EQ(reader.Open(DataPath), TSceneOpenResult::NoDataFile);
  ASSERT_TRUE(kxtest::WriteFileBytes(DataPath, ""));
  EXPECT_EQ(reader.Open(DataPath), TSceneOpenResult::NoIndexFile);
  EXPECT_FALSE(reader.IsOpen());
  ASSERT_TRUE(ForceFolder(IndexPath + "/"));
  EXPECT_EQ(reader.Open(DataPath), TSceneOpenResult::IndexFileUnreadable);
  EXPECT_EQ(reader.Open(Dir.path().toStdString()), TSceneOpenResult::DataFileUnreadable);
  ASSERT_TRUE(DeleteFolder(IndexPath + "/"));
  // A named pipe in the index's place is refused at once, not waited on.
  ASSERT_EQ(::mkfifo(IndexPath.c_str(), 0600), 0);
  EXPECT_EQ(reader.Open(DataPath), TSceneOpenResult::IndexFileUnreadable);
  ASSERT_EQ(::unlink(IndexPath.c_str()), 0);

  // Empty files are an open scene without frames.
  ASSERT_TRUE(kxtest::WriteFileBytes(IndexPath, ""));
  ASSERT_EQ(reader.Open(DataPath, IndexPath), TSceneOpenResult::Ok);
  EXPECT_EQ(reader.RecordCount(), 0);
  EXPECT_EQ(reader.FrameCount(), 0);
  std::string frame;
  EXPECT_FALSE(reader.ReadFrame(1, frame));
}

}  // namespace
