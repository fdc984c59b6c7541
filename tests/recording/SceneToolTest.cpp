// scenetool driven as the operator runs it, on scene files in a temporary folder.
#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "AddressChecking.h"
#include "FilesUtils.h"
#include "SceneToolFixture.h"

namespace {

using kxtest::IndexOffsets;
using kxtest::IndexRecordBytes;
using kxtest::ReadFileBytes;
using kxtest::TTestScene;
using kxtest::WriteFileBytes;

// What one run of the tool left behind. Exit stays at -1 when the process did not end by itself, a
// value no test expects, so the caller's exit status check fails as well.
struct TRun {
  int Exit = -1;
  std::string Out, Err;
};

class SceneTool : public ::testing::Test {
 protected:
  // Dir, Folder, Base, Dat and Idx are initialized in the order of their declaration, each from
  // the one before, so they must not be reordered. The folder and all the files in it go away with
  // Dir at the end of the test.
  QTemporaryDir Dir;
  std::string Folder = Dir.path().toStdString();
  // The spaces and parentheses of the name reach the tool unchanged, since QProcess hands over
  // each argument as it is, with no shell between.
  std::string Base = Folder + "/10-00-00 (250)";
  std::string Dat = Base + ".dat", Idx = Base + ".idx";

  // Runs Program to its end and collects its exit code and both outputs. A run that does not
  // start, crashes or takes over 60 seconds is recorded as a failure without stopping the test,
  // and the TRun comes back with its defaults.
  TRun Run(const QStringList& Args, const QString& Program = QStringLiteral(KX_SCENETOOL_PATH)) {
    QProcess process;
    process.start(Program, Args);
    TRun run;
    // Both checks are needed: waitForFinished is false for a process that never started or is
    // still running, while a crashed one has finished and only exitStatus tells it from a normal
    // end.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
      ADD_FAILURE() << "scenetool did not end normally";
      // The process may still be running after a timeout; it is killed and waited for before
      // QProcess is destroyed.
      process.kill();
      process.waitForFinished();
      return run;
    }
    run.Exit = process.exitCode();
    run.Out = process.readAllStandardOutput().toStdString();
    run.Err = process.readAllStandardError().toStdString();
    return run;
  }
  // Lets the tests write the arguments as a braced list of std::string; they are read as UTF-8,
  // which the Cyrillic path relies on.
  TRun Run(std::initializer_list<std::string> Args) {
    QStringList list;
    for (const std::string& arg : Args) list << QString::fromStdString(arg);
    return Run(list);
  }
};

// True only if the whole picture decodes, not just its header. The size is known after ReadHeader,
// so the buffer of 3 bytes a pixel can be made only then; its rows are Width * 3 bytes with no
// padding.
bool DecodesAsJpeg(const std::string& Bytes) {
  TJpegDecoder decoder(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  if (!decoder.ReadHeader() || !decoder.Start()) return false;
  std::vector<uint8_t> rows(size_t(decoder.Width() * decoder.Height() * 3));
  return decoder.DecodeBgr(rows.data(), decoder.Width() * 3);
}

TEST_F(SceneTool, DescribesAndVerifiesAGoodScene) {
  TTestScene scene;
  // The second caption puts FF D9 inside the metadata of frame 2. A reader that ended the frame at
  // the first such pair would cut it short, and the scene would not verify as 3 of 3.
  scene.Add().Add("\xFF\xD9\r\n").Add();
  ASSERT_TRUE(scene.Write(Base));
  // The scene may be named by either file or by its base name.
  for (const std::string& name : {Dat, Idx, Base}) {
    SCOPED_TRACE(name);
    const TRun info = Run({"info", name});
    EXPECT_EQ(info.Exit, 0) << info.Err;
    EXPECT_NE(info.Out.find("Frames:      3\n"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("written by the recorder"), std::string::npos) << info.Out;
    // Add takes the second from the number of frames already there: 10:00:00.250, 10:00:01.250 and
    // 10:00:02.250, hence a duration of 2 seconds.
    EXPECT_NE(info.Out.find("First frame: 2026-12-14 10:00:00.250\n"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("Last frame:  2026-12-14 10:00:02.250\n"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("Duration:    0:00:02.000\n"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("Problems:    none found"), std::string::npos) << info.Out;
  }
  const TRun verify = Run({"verify", Dat});
  EXPECT_EQ(verify.Exit, 0) << verify.Out << verify.Err;
  EXPECT_NE(verify.Out.find("Readable:    3 of 3 frames"), std::string::npos) << verify.Out;

  // A Cyrillic folder and a data file named in capitals.
  const std::string cyrillic = Folder + "/\xD0\x92\xD0\xBE\xD1\x80\xD0\xBE\xD1\x82\xD0\xB0";  // "Ворота", UTF-8
  ASSERT_TRUE(QDir().mkdir(QString::fromStdString(cyrillic)));
  // The index keeps its small-letter extension, so the tool has to find scene.idx from scene.DAT,
  // and the output has to name the data file as it was given.
  ASSERT_TRUE(WriteFileBytes(cyrillic + "/scene.DAT", scene.Data()));
  ASSERT_TRUE(WriteFileBytes(cyrillic + "/scene.idx", scene.Index()));
  const TRun named = Run({"verify", cyrillic + "/scene.DAT"});
  EXPECT_EQ(named.Exit, 0) << named.Err;
  EXPECT_NE(named.Out.find(cyrillic + "/scene.DAT, "), std::string::npos) << named.Out;
}

// The steps build on one another in the same folder: first no file at all, then a data file alone,
// then a folder in place of the index, and at last two empty files. Status 3 stands for a file
// that is missing or cannot be read.
TEST_F(SceneTool, MissingAndEmptyFilesAreNamed) {
  TRun run = Run({"info", Dat});
  EXPECT_EQ(run.Exit, 3);
  EXPECT_NE(run.Err.find("no data file"), std::string::npos) << run.Err;

  TTestScene scene;
  scene.Add().Add();
  ASSERT_TRUE(scene.Write(Base, false));
  for (const char* command : {"info", "verify"}) {
    run = Run({command, Dat});
    EXPECT_EQ(run.Exit, 3) << command;
    EXPECT_NE(run.Err.find("no index file"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("scenetool rebuild"), std::string::npos) << run.Err;
  }
  // extract needs the index too: the data file is there with both frames, yet the run ends with 3.
  run = Run({"extract", Dat, "1", "--out", Folder});
  EXPECT_EQ(run.Exit, 3);

  // A file of the scene that is a folder is named as one.
  ASSERT_TRUE(QDir().mkdir(QString::fromStdString(Idx)));
  run = Run({"info", Dat});
  EXPECT_EQ(run.Exit, 3);
  EXPECT_NE(run.Err.find("cannot read the index file " + Idx + ": Is a directory"), std::string::npos) << run.Err;
  // The folder has to go before an index file can be written under the same name below.
  ASSERT_TRUE(QDir().rmdir(QString::fromStdString(Idx)));
  ASSERT_TRUE(QDir().mkdir(QString::fromStdString(Folder + "/folder.dat")));
  run = Run({"info", Folder + "/folder.dat"});
  EXPECT_EQ(run.Exit, 3);
  EXPECT_NE(run.Err.find("folder.dat: Is a directory"), std::string::npos) << run.Err;

  // An empty scene has nothing to show: verify calls it damage.
  ASSERT_TRUE(WriteFileBytes(Dat, ""));
  ASSERT_TRUE(WriteFileBytes(Idx, ""));
  run = Run({"info", Dat});
  // For info an empty scene is a valid answer of 0 frames; only verify turns it into status 1.
  EXPECT_EQ(run.Exit, 0);
  EXPECT_NE(run.Out.find("Frames:      0"), std::string::npos) << run.Out;
  run = Run({"verify", Dat});
  EXPECT_EQ(run.Exit, 1);
  EXPECT_NE(run.Out.find("the data file is empty"), std::string::npos) << run.Out;
}

TEST_F(SceneTool, VerifyFindsDamagedRecordsAndFrames) {
  TTestScene scene;
  for (int i = 0; i < 5; ++i) scene.Add();
  // Ends()[k] is where record k + 1 ends and the next one starts, so the recorder's own index of
  // these five frames is 0, ends[0], ends[1], ends[2], ends[3]. The last end is the size of the
  // data file.
  const std::vector<std::int64_t> ends = scene.Ends();
  const std::int64_t size = ends.back();
  // Three cases change one offset of that good index; the fourth keeps it and lengthens the data.
  // In the third, record 2 starts 5 bytes late, so the span of frame 1 takes in the first 5 bytes
  // of frame 2.
  static const struct {
    const char* Damage;
    std::vector<std::int64_t> Offsets;  // replacing the recorder's
    std::string DataTail;               // appended to the data file
    const char* Problem;
  } cases[] = {
      {"offset beyond the file", {0, ends[0], size + 100, ends[2], ends[3]}, "",
       "record 3: offset"},
      {"offset backwards", {0, ends[0], ends[1], ends[0], ends[3]}, "",
       "record 4: offset"},
      {"a span that is no frame", {0, ends[0] + 5, ends[1], ends[2], ends[3]}, "",
       "frame 1: has 5 bytes after its end-of-image marker"},
      {"an unfinished last frame", {0, ends[0], ends[1], ends[2], ends[3]}, "\xFF\xD8\xFF\xFE",
       "4 bytes after the last frame are not indexed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Damage);
    std::string index;
    // All records carry the same valid time, so the cases differ in offsets and data only.
    for (std::int64_t offset : c.Offsets) index += IndexRecordBytes(scene.Times[0], offset);
    ASSERT_TRUE(WriteFileBytes(Dat, scene.Data() + c.DataTail));
    ASSERT_TRUE(WriteFileBytes(Idx, index));
    const TRun run = Run({"verify", Dat});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_NE(run.Out.find(c.Problem), std::string::npos) << run.Out;
    // info lists what the records show and still succeeds.
    EXPECT_EQ(Run({"info", Dat}).Exit, 0);
  }
  // A time that is no date-time is damage too; it is never shown as a date.
  for (double bad : {std::nan(""), 1e308, -1e9}) {
    SCOPED_TRACE(bad);
    std::string index = scene.Index();
    // Records have a fixed size, so the fourth starts at 3 * kIndexRecordSize and can be replaced
    // in place. Its offset stays right, which is why all 5 frames remain readable; the fifth gets
    // the bad time too, so that the last frame has no date to show.
    index.replace(3 * kIndexRecordSize, kIndexRecordSize, IndexRecordBytes(bad, ends[2]));
    index.replace(4 * kIndexRecordSize, kIndexRecordSize, IndexRecordBytes(bad, ends[3]));
    ASSERT_TRUE(WriteFileBytes(Dat, scene.Data()));
    ASSERT_TRUE(WriteFileBytes(Idx, index));
    const TRun run = Run({"verify", Dat});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_NE(run.Out.find("record 4: time"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("Readable:    5 of 5 frames"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("Last frame:  invalid"), std::string::npos) << run.Out;
  }
  // A frame beyond the damage is still extracted; the damaged one is refused.
  const TRun run = Run({"extract", Dat, "2-3", "--out", Folder});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  std::string index;
  // A frame runs from its own offset to the next one, so the bad offset of record 3 spoils both
  // frame 2, which ends there, and frame 3, which starts there. Frames 1 and 4 have good offsets
  // on both sides.
  for (std::int64_t offset : {std::int64_t(0), ends[0], size + 100, ends[2], ends[3]})
    index += IndexRecordBytes(0, offset);
  ASSERT_TRUE(WriteFileBytes(Idx, index));
  // --force is needed because the run before already wrote frames 2 and 3 to this folder.
  const TRun bad = Run({"extract", Dat, "1-4", "--out", Folder, "--force"});
  EXPECT_EQ(bad.Exit, 1);
  EXPECT_NE(bad.Err.find("frame 2 cannot be read"), std::string::npos) << bad.Err;
  EXPECT_NE(bad.Err.find("frame 3 cannot be read"), std::string::npos) << bad.Err;
  EXPECT_TRUE(FileExists(Folder + "/10-00-00 (250)-000004.jpg"));

  // Many damaged records are counted; the listing stays short.
  index.clear();
  // The offsets rise by 1 but all lie beyond the file, which gives one problem a record: 30 in
  // all, 20 listed and 10 summed up.
  for (int r = 0; r < 30; ++r) index += IndexRecordBytes(0, size + 100 + r);
  ASSERT_TRUE(WriteFileBytes(Idx, index));
  const TRun many = Run({"verify", Dat});
  EXPECT_EQ(many.Exit, 1);
  EXPECT_NE(many.Out.find("Problems:    30\n"), std::string::npos) << many.Out;
  EXPECT_NE(many.Out.find("record 20: offset"), std::string::npos) << many.Out;
  EXPECT_EQ(many.Out.find("record 21: offset"), std::string::npos) << many.Out;
  EXPECT_NE(many.Out.find("... and 10 more"), std::string::npos) << many.Out;
  EXPECT_NE(many.Out.find("Index kind:  unknown"), std::string::npos) << many.Out;
  // With the index kind unknown, only the spans between neighbouring records count as frames: 30
  // records give 29.
  EXPECT_NE(many.Out.find("Readable:    0 of 29 frames"), std::string::npos) << many.Out;
}

TEST_F(SceneTool, ExtractsFramesWithOrWithoutTheirMetadata) {
  TTestScene scene;
  scene.Add("title\r\n").Add("\xFF\xD9 second\r\n").Add();
  ASSERT_TRUE(scene.Write(Base));
  const std::string out = Folder + "/out";
  ASSERT_TRUE(QDir().mkdir(QString::fromStdString(out)));

  TRun run = Run({"extract", Dat, "1-3", "--out", out});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  for (int k = 1; k <= 3; ++k) {
    // File names are the scene's base name and the frame number, from 1, in six digits; the five
    // zeros written here fit numbers of one digit only.
    const std::string path = out + "/10-00-00 (250)-00000" + std::to_string(k) + ".jpg";
    EXPECT_NE(run.Out.find(path), std::string::npos) << run.Out;
    const std::string bytes = ReadFileBytes(path);
    // Without --strip-metadata the file is the frame record byte for byte, metadata included.
    EXPECT_EQ(bytes, scene.Frames[size_t(k - 1)]);
    EXPECT_TRUE(DecodesAsJpeg(bytes));
  }
  // Files that exist are kept unless --force is given.
  run = Run({"extract", Dat, "2", "--out", out, "--strip-metadata"});
  EXPECT_EQ(run.Exit, 5);
  EXPECT_NE(run.Err.find("--force"), std::string::npos) << run.Err;
  // The refused run asked for stripped bytes, so finding the full record here proves that the old
  // file was not touched.
  EXPECT_EQ(ReadFileBytes(out + "/10-00-00 (250)-000002.jpg"), scene.Frames[1]);

  run = Run({"extract", Dat, "2", "--out", out, "--strip-metadata", "--force"});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const std::string stripped = ReadFileBytes(out + "/10-00-00 (250)-000002.jpg");
  // Add seeds a frame with the number of frames before it, so the second frame was made from
  // SmallJpeg(1). The FF D9 in its caption must go with the metadata and not be taken for the end
  // of the picture.
  EXPECT_EQ(stripped, kxtest::SmallJpeg(1)) << "the camera's JPEG as it came";
  EXPECT_TRUE(DecodesAsJpeg(stripped));

  run = Run({"extract", Dat, "4", "--out", out});
  // A frame number past the end is an error in the arguments, status 2, and not damage to the
  // scene.
  EXPECT_EQ(run.Exit, 2);
  EXPECT_NE(run.Err.find("the scene has 3 frames"), std::string::npos) << run.Err;
}

TEST_F(SceneTool, RebuildKeepsAnIndexUnlessForced) {
  TTestScene scene;
  scene.Add().Add("\xFF\xD9\r\n").Add();
  ASSERT_TRUE(scene.Write(Base, false));
  TRun run = Run({"rebuild", Dat});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_NE(run.Out.find("3 records"), std::string::npos) << run.Out;
  // The FF D9 in the second caption gives no record of its own: three frames, three ends.
  EXPECT_EQ(IndexOffsets(ReadFileBytes(Idx)), scene.Ends());
  run = Run({"info", Dat});
  EXPECT_NE(run.Out.find("rebuilt from the data file"), std::string::npos) << run.Out;
  // A rebuilt index holds ends, and a frame is the span between two records, so 3 records show 2
  // frames: the first has no record for its start. verify does not count this as damage.
  EXPECT_NE(run.Out.find("Frames:      2\n"), std::string::npos) << run.Out;
  EXPECT_EQ(Run({"verify", Dat}).Exit, 0);

  // Puts back the recorder's index, whose offsets are starts, beginning with 0. It differs from
  // what a rebuild writes, so the checks below can tell a kept index from a replaced one.
  ASSERT_TRUE(WriteFileBytes(Idx, scene.Index()));
  run = Run({"rebuild", Idx});
  EXPECT_EQ(run.Exit, 5);
  EXPECT_NE(run.Err.find("it is kept (--force replaces it)"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadFileBytes(Idx), scene.Index());
  run = Run({"rebuild", Idx, "--force"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(IndexOffsets(ReadFileBytes(Idx)), scene.Ends());

  run = Run({"rebuild", Folder + "/none.dat"});
  EXPECT_EQ(run.Exit, 3);
  EXPECT_NE(run.Err.find("no data file"), std::string::npos) << run.Err;

  // A data file that is no regular file is refused at once, not waited on.
  const std::string fifo = Folder + "/pipe.dat";
  // Opening a FIFO to read normally blocks until something opens it to write. Nothing does so
  // here, and a tool that waited would run into the 60-second limit of Run.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  run = Run({"rebuild", fifo});
  EXPECT_EQ(run.Exit, 3);
  EXPECT_NE(run.Err.find("cannot read the data file " + fifo + ": not a regular file"), std::string::npos)
      << run.Err;
  // The refused rebuild must not leave an index behind.
  EXPECT_FALSE(FileExists(Folder + "/pipe.idx"));
}

TEST_F(SceneTool, RebuildOfMarkerDenseDataNeedsLittleMemory) {
#if defined(KX_ADDRESS_CHECKING)
  GTEST_SKIP() << "the address sanitizer's own memory does not fit the limit";
#else
  // Nothing but FF D9 pairs: a record for every 2 bytes, the index 8 times the
  // data. The records go to the file as they are found, not into memory first.
  std::string pairs;
  // 524288 pairs make 1 MiB of data and, at 16 bytes a record, an index of 8 MiB.
  for (int i = 0; i < 512 * 1024; ++i) pairs += "\xFF\xD9";
  ASSERT_TRUE(WriteFileBytes(Dat, pairs));
  // The shell sets the limit on the data segment, in units of 1024 bytes, and exec then puts the
  // tool in its place, so the tool inherits the limit and its exit status is the one seen here.
  // The program and the path come in as $0 and $1, quoted because the path has spaces and
  // parentheses.
  const TRun run = Run(QStringList{"-c", "ulimit -d 16000 && exec \"$0\" rebuild \"$1\"",
                                   QStringLiteral(KX_SCENETOOL_PATH), QString::fromStdString(Dat)},
                       QStringLiteral("/bin/sh"));
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(GetFileSize(Idx), std::int64_t(512 * 1024 * kIndexRecordSize));
#endif
}

TEST_F(SceneTool, BadUsageExitsWithTwo) {
  TTestScene scene;
  scene.Add();
  // The scene is a good one, so status 2 can come only from the arguments.
  ASSERT_TRUE(scene.Write(Base));
  // Besides missing and surplus arguments, these cover frame numbers, which start at 1 and must
  // not run backwards, options that belong to another command, and sizes that are negative, not
  // plain digits or, with twenty nines, too large for 64 bits.
  static const std::vector<std::vector<std::string>> cases = {
      {},
      {"play", Dat},
      {"info"},
      {"info", Dat, Dat},
      {"extract", Dat},
      {"extract", Dat, "0"},
      {"extract", Dat, "3-2"},
      {"extract", Dat, "x"},
      {"verify", Dat, "--force"},
      {"info", Dat, "--strip-metadata"},
      {"info", Dat, "--bogus"},
      {"extract", Dat, "1", "--out"},
      {"forecast"},
      {"forecast", Folder, "--quota", "-5"},
      {"forecast", Folder, "--min-free", "1e9"},
      {"forecast", Folder, "--quota", "99999999999999999999"},
      {"info", Dat, "--quota", "100"},
  };
  for (const auto& args : cases) {
    QStringList list;
    std::string trace;
    for (const std::string& arg : args) list << QString::fromStdString(arg), trace += arg + " ";
    SCOPED_TRACE(trace);
    const TRun run = Run(list);
    EXPECT_EQ(run.Exit, 2);
    EXPECT_FALSE(run.Err.empty());
  }
  // Help that was asked for is a success and goes to standard output; the empty argument list
  // above is an error with its text on standard error.
  const TRun help = Run({"--help"});
  EXPECT_EQ(help.Exit, 0);
  EXPECT_NE(help.Out.find("Exit status"), std::string::npos);
}

// A fresh record folder has less than an hour of recordings: its size is
// shown, its forecast is not guessed at.
TEST_F(SceneTool, ForecastDescribesARecordFolder) {
  TTestScene scene;
  scene.Add().Add();
  ASSERT_TRUE(ForceFolder(Folder + "/Cam 1/2026-12-14/"));
  ASSERT_TRUE(scene.Write(Folder + "/Cam 1/2026-12-14/10-00-00 (250)"));
  // A file that is no part of a scene still counts in the folder's total: 3 files, 2 of them scene
  // files.
  ASSERT_TRUE(WriteFileBytes(Folder + "/Cam 1/notes.txt", "abc"));
  const TRun run = Run({"forecast", Folder + "/Cam 1", "--quota", "1000000000", "--min-free", "1000"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_NE(run.Out.find("3 files (2 scene files), "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("Forecast: oldest footage kept: unknown (less than an hour of recordings)"),
            std::string::npos) << run.Out;
  // With no quota or minimum free space nothing would ever be deleted, so this answer needs no
  // hour of recordings to measure.
  EXPECT_NE(Run({"forecast", Folder + "/Cam 1"}).Out.find("all of it (no limit)"), std::string::npos);
  const TRun missing = Run({"forecast", Folder + "/none"});
  EXPECT_EQ(missing.Exit, 3);
  EXPECT_NE(missing.Err.find("no record folder"), std::string::npos);
}

}  // namespace
