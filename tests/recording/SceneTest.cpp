/*
 * Checks that frames written through TScene end up as back-to-back JPEGs in a data file plus
 * 16-byte records in an index, and that TSceneReader gets the same bytes and times back. The
 * fixture gives each test a temporary folder and one pair of paths. Many tests write inside an
 * inner block, so that the scene is destroyed and its files released before the next step opens,
 * inspects or deletes them. Expected bytes come from the test support helpers, and libjpeg serves
 * as a second judge of the data file. Failures are provoked with folders placed at the file paths
 * and with a process file-size limit.
 */
#include "Scene.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <thread>

#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "FilesUtils.h"
#include "FormatSettings.h"
#include "SceneFileLock.h"
#include "SceneReader.h"
#include "SceneTestSupport.h"
#include "TestSupport.h"

namespace {

// A TDateTime counts days, so the 0.04 s step is divided by the seconds in a day: FrameTime(3) is
// 10:00:00.120. Tests compare times with exact equality, so both sides have to come from this same
// expression.
TDateTime FrameTime(int I) { return EncodeDateTime(2026, 5, 14, 10, 0, 0, 0) + I * 0.04 / kSecsPerDay; }

class SceneTest : public ::testing::Test {
 protected:
  TScopedFormatSettings Settings{kxtest::ArchiveTestSettings()};
  QTemporaryDir Dir;
  // Both paths are built from Dir in their initializers, so Dir has to stay declared before them.
  std::string DataPath = Dir.path().toStdString() + "/14-05-09 (042).dat";
  std::string IndexPath = Dir.path().toStdString() + "/14-05-09 (042).idx";

  // The frame record the writer must produce for Jpeg with these settings.
  static std::string Expected(const TScene& Scene, const std::string& Jpeg, TDateTime Time) {
    // Titles and orientation are taken from the scene at the moment of the call, so call this
    // after the setters for a frame and before they change again.
    return kxtest::FrameRecord(
        Jpeg, BuildMetadataText(Scene.RecordTitles(), Scene.TitlesText(), Scene.Orientation(), Time));
  }
};

// Splits a data file into JPEG images with libjpeg alone: each image is
// decoded from where the previous one ended, and the decoder's own input
// position after the end-of-image marker says where the next one starts.
struct TDecodeError {
  // Must stay the first member: libjpeg hands back only a pointer to Manager, and DecodeErrorExit
  // casts it to the whole struct to reach Jump.
  jpeg_error_mgr Manager;
  jmp_buf Jump;
};
// libjpeg requires error_exit not to return, and its default handler ends the process. Jumping
// back to the setjmp in DecodeOneJpeg turns a bad image into an ordinary result of 0.
[[noreturn]] void DecodeErrorExit(j_common_ptr Info) {
  longjmp(reinterpret_cast<TDecodeError*>(Info->err)->Jump, 1);
}
void SilentMessage(j_common_ptr, int) {}

// Decodes the JPEG at Bytes[At..] to BGR pixels; returns its length, 0 on failure.
std::size_t DecodeOneJpeg(const std::string& Bytes, std::size_t At, std::vector<uint8_t>& Pixels) {
  jpeg_decompress_struct info;
  TDecodeError error;
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = DecodeErrorExit;
  error.Manager.emit_message = SilentMessage;
  // Gives 0 when first passed and 1 when DecodeErrorExit jumps here. It has to come before the
  // libjpeg calls that can fail, since Jump is not valid until then. After a failure Pixels may be
  // partly filled.
  if (setjmp(error.Jump)) {
    jpeg_destroy_decompress(&info);
    return 0;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(Bytes.data()) + At, Bytes.size() - At);
  jpeg_read_header(&info, TRUE);
  // The output format can be chosen only after the header is read and before decompression starts.
  // It fixes three bytes per pixel, which the stride below counts on.
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  const std::size_t stride = std::size_t(info.output_width) * 3;
  Pixels.resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = Pixels.data() + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  // What the source has not consumed after the end marker belongs to the next image. With 1000
  // bytes in all, At 400 and 250 left over, this image took 350. It must be read before the
  // decompressor is destroyed, which frees info.src.
  const std::size_t used = Bytes.size() - At - info.src->bytes_in_buffer;
  jpeg_destroy_decompress(&info);
  return used;
}

TEST_F(SceneTest, FramesReadBackWithTheSameBytesAndTimesByEitherIndex) {
  std::vector<std::string> jpegs, records;
  {
    TScene scene(DataPath, IndexPath);
    scene.SetOrientation(kOrientationTurned);
    for (int i = 0; i < 6; ++i) {
      // The titles change while recording; "я" and "Щ" put FF D9 into the text.
      scene.SetTitlesText(i < 3 ? "" : "Gate \xFF\xD9 " + std::to_string(i) + "\r\n");
      jpegs.push_back(kxtest::TestJpeg(i + 1, 48 + i * 8, 32));
      records.push_back(Expected(scene, jpegs.back(), FrameTime(i)));
      ASSERT_TRUE(scene.WriteFrame(jpegs.back().data(), jpegs.back().size(), FrameTime(i)));
    }
    // The caption text stays set from the loop; only its recording is switched off. The seventh
    // frame must therefore read back with an empty caption.
    scene.SetRecordTitles(false);
    jpegs.push_back(kxtest::TestJpeg(9));
    records.push_back(Expected(scene, jpegs.back(), FrameTime(6)));
    ASSERT_TRUE(scene.WriteFrame(jpegs.back().data(), jpegs.back().size(), FrameTime(6)));
    EXPECT_EQ(scene.IndexSize(), 7 * 16);
  }
  const std::string data = kxtest::ReadFileBytes(DataPath);
  std::string joined;
  for (const auto& r : records) joined += r;
  ASSERT_EQ(data, joined) << "frame records one after another, nothing between them";

  TSceneReader reader;
  ASSERT_EQ(reader.Open(DataPath), TSceneOpenResult::Ok);
  TIndexRecord first, second;
  // Index records are counted from 0 but frames from 1, so record 0 describes frame 1.
  ASSERT_TRUE(reader.ReadRecord(0, first));
  ASSERT_TRUE(reader.ReadRecord(1, second));
  EXPECT_EQ(first.Offset, 0);
  EXPECT_EQ(second.Offset, static_cast<std::int64_t>(records[0].size()));
  ASSERT_EQ(reader.FrameCount(), 7);
  std::string frame;
  for (int k = 1; k <= 7; ++k) {
    TDateTime time = 0;
    ASSERT_TRUE(reader.ReadFrame(k, frame, &time));
    EXPECT_EQ(frame, records[k - 1]) << k;
    EXPECT_EQ(time, FrameTime(k - 1)) << k;
    TFrameMetadata metadata;
    ASSERT_TRUE(reader.ReadMetadata(k, metadata));
    EXPECT_EQ(metadata.Orientation, kOrientationTurned);
    // Frames 4 to 6 were written with i from 3 to 5, hence k - 1 in the text. The line break at
    // the end of the titles is not part of the caption read back.
    EXPECT_EQ(metadata.Caption, k >= 4 && k <= 6 ? "Gate \xFF\xD9 " + std::to_string(k - 1) : "");
    EXPECT_EQ(metadata.DateTimeText, FormatDateTime("c", FrameTime(k - 1)));
  }

  // A rebuilt index: one record per FF D9, so the captions holding the pair
  // split their frames; every record still spans bytes of the data file.
  const std::string rebuilt = kxtest::RebuiltIndex(data, 46000.5);
  ASSERT_TRUE(kxtest::WriteFileBytes(IndexPath, rebuilt));
  ASSERT_EQ(reader.Open(DataPath), TSceneOpenResult::Ok);
  // Seven end-of-image markers plus the pair inside three captions make ten records.
  EXPECT_EQ(reader.RecordCount(), 7 + 3);
  // Nine frames: the two uncaptioned ones after the first, three captioned ones in two pieces
  // each, and the last, so 2 + 6 + 1. The first frame written is not among them, which is why
  // frame 1 now equals records[1].
  ASSERT_EQ(reader.FrameCount(), 9);
  ASSERT_TRUE(reader.ReadFrame(1, frame));
  EXPECT_EQ(frame, records[1]);
  ASSERT_TRUE(reader.ReadFrame(9, frame));
  EXPECT_EQ(frame, records[6]);
}

TEST_F(SceneTest, DataFileDecodesAsASequenceOfJpegsInLibjpeg) {
  std::vector<std::string> jpegs;
  {
    TScene scene(DataPath, IndexPath);
    // The FF D9 pair in the titles looks like an end-of-image marker. A decoder that honours
    // segment lengths must pass over it instead of ending the image there.
    scene.SetTitlesText("line one\r\nline \xFF\xD9 two\r\n");
    for (int i = 0; i < 5; ++i) {
      jpegs.push_back(kxtest::TestJpeg(i + 11, 33 + i, 17 + 2 * i));
      ASSERT_TRUE(scene.WriteFrame(jpegs.back().data(), jpegs.back().size(), FrameTime(i)));
    }
  }
  const std::string data = kxtest::ReadFileBytes(DataPath);
  std::vector<uint8_t> fromScene, fromCamera;
  std::size_t at = 0;
  for (const auto& jpeg : jpegs) {
    const std::size_t used = DecodeOneJpeg(data, at, fromScene);
    // Stops the test at once, because a length of 0 would leave the position on the same image for
    // the next round.
    ASSERT_GT(used, 0u) << "image " << (&jpeg - jpegs.data()) << " does not decode";
    ASSERT_GT(DecodeOneJpeg(jpeg, 0, fromCamera), 0u);
    EXPECT_EQ(fromScene, fromCamera) << "the metadata segment changes no pixel";
    at += used;
  }
  // Ending exactly at the file size shows that no bytes follow the last image.
  EXPECT_EQ(at, data.size());
}

TEST_F(SceneTest, ExistingSceneIsContinuedAfterItsFrames) {
  const std::string a = kxtest::TestJpeg(1), b = kxtest::TestJpeg(2), c = kxtest::TestJpeg(3);
  std::int64_t oldLength = 0;
  {
    TScene scene(DataPath, IndexPath);
    ASSERT_TRUE(scene.WriteFrame(a.data(), a.size(), FrameTime(0)));
    ASSERT_TRUE(scene.WriteFrame(b.data(), b.size(), FrameTime(1)));
    oldLength = scene.DataSize();
  }
  // A crash once left half an index record behind: the next record replaces it.
  {
    FILE* index = std::fopen(IndexPath.c_str(), "ab");
    ASSERT_TRUE(index);
    std::fwrite("\x01\x02\x03\x04\x05", 1, 5, index);
    std::fclose(index);
  }
  {
    TScene scene(DataPath, IndexPath);
    EXPECT_EQ(scene.DataSize(), oldLength);
    // The file holds 2 * 16 + 5 = 37 bytes, but only whole records count, so the size is 32. The
    // next record goes there and the file ends at 48 bytes, not 53.
    EXPECT_EQ(scene.IndexSize(), 32);
    ASSERT_TRUE(scene.WriteFrame(c.data(), c.size(), FrameTime(2)));
  }
  EXPECT_EQ(GetFileSize(IndexPath), 48);
  TSceneReader reader;
  ASSERT_EQ(reader.Open(DataPath), TSceneOpenResult::Ok);
  TIndexRecord third;
  ASSERT_TRUE(reader.ReadRecord(2, third));
  EXPECT_EQ(third.Offset, oldLength);
  ASSERT_EQ(reader.FrameCount(), 3);
  std::string frame;
  TDateTime time = 0;
  ASSERT_TRUE(reader.ReadFrame(3, frame, &time));
  // The metadata is inserted right after the two-byte start marker, so the rest of the JPEG is the
  // unchanged tail of the frame. For a 500-byte JPEG the last 498 bytes are compared.
  EXPECT_EQ(frame.substr(frame.size() - c.size() + 2), c.substr(2));
  EXPECT_EQ(time, FrameTime(2));
}

TEST_F(SceneTest, OpenFilesAreLockedAndStampedWithTheStartTime) {
  const TDateTime start = EncodeDateTime(2026, 3, 1, 12, 30, 44, 0);
  {
    // The injected clock makes the start time predictable. It has no milliseconds, so it can be
    // compared exactly with file times and with whole Unix seconds.
    TScene scene(DataPath, IndexPath, [&] { return start; });
    EXPECT_EQ(scene.StartTime(), start);
    EXPECT_TRUE(scene.DataFileOpen());
    EXPECT_TRUE(scene.IndexFileOpen());
    EXPECT_EQ(FileWriteTime(DataPath), start);
    EXPECT_EQ(FileWriteTime(IndexPath), start);
    struct stat st {};
    ASSERT_EQ(::stat(IndexPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, DateTimeToUnix(start));
    // Has to run while the scene is alive, since its lock is what makes the deletion refuse. The
    // same calls succeed once the block has ended.
    EXPECT_FALSE(DeleteSceneFileUnlessInUse(DataPath));
    EXPECT_FALSE(DeleteSceneFileUnlessInUse(IndexPath));
  }
  EXPECT_TRUE(DeleteSceneFileUnlessInUse(DataPath));
  EXPECT_TRUE(DeleteSceneFileUnlessInUse(IndexPath));
}

TEST_F(SceneTest, ASceneHasOneWriterAtATime) {
  // The same camera recording in two windows starts scenes of the same name
  // in the same second; interleaved, each would overwrite the other's frames.
  const std::string a = kxtest::TestJpeg(4), b = kxtest::TestJpeg(5);
  {
    TScene first(DataPath, IndexPath);
    ASSERT_TRUE(first.WriteFrame(a.data(), a.size(), FrameTime(0)));
    // Both scenes live in one process, so the lock must also exclude a second opener within the
    // same process, not just another program.
    TScene second(DataPath, IndexPath);
    EXPECT_FALSE(second.DataFileOpen());
    EXPECT_FALSE(second.IndexFileOpen());
    EXPECT_FALSE(second.WriteFrame(b.data(), b.size(), FrameTime(1)));
    ASSERT_TRUE(first.WriteFrame(a.data(), a.size(), FrameTime(2)));
  }
  {
    // Once the first writer is gone, the scene is continued as usual.
    TScene later(DataPath, IndexPath);
    ASSERT_TRUE(later.DataFileOpen());
    ASSERT_TRUE(later.WriteFrame(b.data(), b.size(), FrameTime(3)));
  }
  TSceneReader reader;
  ASSERT_EQ(reader.Open(DataPath), TSceneOpenResult::Ok);
  ASSERT_EQ(reader.FrameCount(), 3);
  // FrameTime(1) is absent because that write went to the refused second scene.
  const TDateTime times[] = {FrameTime(0), FrameTime(2), FrameTime(3)};
  for (int i = 0; i < 3; ++i) {
    TIndexRecord record;
    ASSERT_TRUE(reader.ReadRecord(i, record));
    EXPECT_EQ(record.DateTime, times[i]) << i;
  }
  std::string frame;
  ASSERT_TRUE(reader.ReadFrame(2, frame));
  EXPECT_EQ(frame.substr(frame.size() - a.size() + 2), a.substr(2));
}

TEST_F(SceneTest, MissingFoldersAreCreated) {
  const std::string folder = ExtractFilePath(DataPath) + "Cam 1/2026-03-01/";
  const std::string jpeg = kxtest::TestJpeg(4);
  TScene scene(folder + "10-00-00 (000).dat", folder + "10-00-00 (000).idx");
  EXPECT_TRUE(scene.DataFileOpen());
  EXPECT_TRUE(scene.IndexFileOpen());
  EXPECT_TRUE(scene.WriteFrame(jpeg.data(), jpeg.size(), FrameTime(0)));
}

TEST_F(SceneTest, FailedWritesLeaveNoIndexRecord) {
  const std::string jpeg = kxtest::TestJpeg(4);
  {
    // No data file: nothing may be indexed.
    ASSERT_TRUE(ForceFolder(DataPath + "/"));
    // The folder standing at the data path makes opening it as a file fail.
    TScene scene(DataPath, IndexPath);
    EXPECT_FALSE(scene.DataFileOpen());
    EXPECT_FALSE(scene.WriteFrame(jpeg.data(), jpeg.size(), FrameTime(0)));
    EXPECT_FALSE(scene.WriteFrame(jpeg.data(), jpeg.size(), FrameTime(1)));
    EXPECT_EQ(scene.IndexSize(), 0);
  }
  EXPECT_FALSE(FileExists(IndexPath)) << "no index is made for a scene without data";
  ASSERT_TRUE(DeleteFolder(DataPath + "/"));
  {
    // No index file: the frame is kept in the data file, unindexed.
    ASSERT_TRUE(ForceFolder(IndexPath + "/"));
    TScene scene(DataPath, IndexPath);
    EXPECT_FALSE(scene.WriteFrame(jpeg.data(), jpeg.size(), FrameTime(0)));
    EXPECT_EQ(scene.DataSize(), GetFileSize(DataPath));
    EXPECT_FALSE(scene.WriteFrame(jpeg.data(), 1, FrameTime(0))) << "shorter than a start marker";
  }
  ASSERT_TRUE(DeleteFolder(IndexPath + "/"));
  ASSERT_TRUE(DeleteSceneFileUnlessInUse(DataPath));
}

// The file-size limit makes data writes fail part-way, as a full disk does.
class FileSizeLimit {
 public:
  // SIGXFSZ would end the process by default, so it is ignored before the limit is set and an
  // oversized write just returns an error. Only the soft limit is lowered, which lets the
  // destructor raise it again without privileges. The limit holds for the whole process, so keep
  // the object's scope short.
  explicit FileSizeLimit(rlim_t Bytes) {
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit limit = FOld;
    limit.rlim_cur = Bytes;
    FSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // The limit is lifted before the signal handler comes back; the other way round, a write in
  // between could end the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }
  bool Set() const { return FSet; }

 private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
  bool FSet = false;
};

TEST_F(SceneTest, FrameCutShortIsOverwrittenByTheNextOne) {
  const std::string small = kxtest::TestJpeg(5, 40, 30);
  const std::string big = kxtest::TestJpeg(6, 400, 300);
  TScene scene(DataPath, IndexPath);
  ASSERT_TRUE(scene.WriteFrame(small.data(), small.size(), FrameTime(0)));
  const std::int64_t goodSize = scene.DataSize();
  {
    // Leaves room for about half of the big frame: with goodSize 1000 and a 20000-byte JPEG,
    // writing stops at 11000. The 16-byte index stays far below that, so a missing record is the
    // writer's decision and not an effect of the limit.
    FileSizeLimit limit(static_cast<rlim_t>(goodSize + big.size() / 2));
    ASSERT_TRUE(limit.Set());
    EXPECT_FALSE(scene.WriteFrame(big.data(), big.size(), FrameTime(1)));
    EXPECT_EQ(scene.DataSize(), goodSize);
    EXPECT_EQ(GetFileSize(DataPath), goodSize) << "the part that reached the file is taken back";
    EXPECT_EQ(GetFileSize(IndexPath), 16) << "no record for the frame cut short";
  }
  const std::string next = kxtest::TestJpeg(7, 40, 30);
  ASSERT_TRUE(scene.WriteFrame(next.data(), next.size(), FrameTime(2)));
  TSceneReader reader;
  ASSERT_EQ(reader.Open(DataPath), TSceneOpenResult::Ok);
  ASSERT_EQ(reader.FrameCount(), 2);
  std::string frame;
  ASSERT_TRUE(reader.ReadFrame(1, frame));
  EXPECT_EQ(frame, Expected(scene, small, FrameTime(0)));
  TDateTime time = 0;
  ASSERT_TRUE(reader.ReadFrame(2, frame, &time));
  EXPECT_EQ(frame, Expected(scene, next, FrameTime(2)));
  EXPECT_EQ(time, FrameTime(2));
}

TEST_F(SceneTest, FrameWhoseRecordCannotBeWrittenIsTakenBack) {
  // An index already longer than the limit (records of an earlier run) makes
  // the record's write fail after the frame's went through.
  ASSERT_TRUE(kxtest::WriteFileBytes(IndexPath, std::string(4096, '\0')));
  const std::string jpeg = kxtest::TestJpeg(5, 40, 30);
  TScene scene(DataPath, IndexPath);
  {
    // Lies between the two files: the empty data file has room for the frame, while the index
    // would have to grow at 4096. The check on the JPEG size keeps over 500 bytes free for the
    // metadata.
    FileSizeLimit limit(2048);
    ASSERT_TRUE(limit.Set());
    ASSERT_LT(jpeg.size(), 1500u);
    EXPECT_FALSE(scene.WriteFrame(jpeg.data(), jpeg.size(), FrameTime(0)));
  }
  // Left in place, the frame would become the tail of the previous frame
  // once the next record is written.
  EXPECT_EQ(scene.DataSize(), 0);
  EXPECT_EQ(GetFileSize(DataPath), 0);
  EXPECT_EQ(GetFileSize(IndexPath), 4096);
}

TEST_F(SceneTest, ReaderCountsAndReadsWhileTheWriterAppends) {
  constexpr int kFrames = 300;
  std::vector<std::string> jpegs, records;
  TScene scene(DataPath, IndexPath);
  scene.SetTitlesText("title \xFF\xD9\r\n");
  // Everything is prepared before the writer starts, because Expected reads the scene's state.
  // Afterwards both threads only read these vectors.
  for (int i = 0; i < kFrames; ++i) {
    jpegs.push_back(kxtest::TestJpeg(i % 17 + 1, 24 + (i % 5) * 8, 16));
    records.push_back(Expected(scene, jpegs.back(), FrameTime(i)));
  }
  std::atomic<int> started{0};  // frames whose writing has begun
  std::atomic<bool> failed{false};
  std::thread writer([&] {
    for (int i = 0; i < kFrames; ++i) {
      // Raised before the write, so a frame the reader can already count is included in it. The
      // reader in turn takes its count first and loads this value afterwards.
      started = i + 1;
      if (!scene.WriteFrame(jpegs[i].data(), jpegs[i].size(), FrameTime(i))) failed = true;
    }
  });
  TSceneReader reader;
  ASSERT_EQ(reader.Open(DataPath), TSceneOpenResult::Ok);
  std::int64_t seen = 0;
  int checks = 0;
  std::string frame;
  const bool all = kxtest::WaitFor([&] {
    const std::int64_t count = reader.FrameCount();
    EXPECT_GE(count, seen) << "a counted frame never disappears";
    EXPECT_LE(count, started.load()) << "no frame is counted before it is written";
    // The newest frame (complete, even before its index record is written)
    // and one earlier frame read back exactly.
    for (std::int64_t k : {count, (count + 1) / 2}) {
      // With no frames yet both candidates are 0. With a count of 5 they are 5 and 3.
      if (k < 1) continue;
      TDateTime time = 0;
      // The pictures repeat every 85 frames (17 * 5), so the time is compared as well as the
      // bytes.
      if (!reader.ReadFrame(k, frame, &time) || frame != records[k - 1] || time != FrameTime(int(k - 1))) {
        ADD_FAILURE() << "frame " << k << " of " << count;
        // Ends the waiting at the first bad frame; the failure is already recorded, so true here
        // does not mean success.
        return true;
      }
      ++checks;
    }
    seen = count;
    return count == kFrames;
  });
  // The writer has to finish before its failed flag is judged.
  writer.join();
  EXPECT_TRUE(all);
  EXPECT_FALSE(failed);
  EXPECT_EQ(seen, kFrames);
  EXPECT_GT(checks, 0);
}

}  // namespace
