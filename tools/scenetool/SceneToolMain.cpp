// scenetool: looks into recorded scenes (a data file ".dat" with its index
// ".idx") for an operator: what a scene holds, whether it is damaged, its
// frames as JPEG files, and a new index for a scene that lost its own.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ArchiveFormat.h"
#include "DateUtils.h"
#include "Encoding.h"
#include "FilesUtils.h"
#include "FormatSettings.h"
#include "IndexRebuild.h"
#include "JpegCodec.h"
#include "SceneReader.h"
#include "RetentionForecast.h"
#include "ToolOptions.h"
#include "Utils.h"

namespace {

// Turns the command line into one command and runs the function for it, whose return value becomes
// the exit status. Info and Verify share a path: OpenScene, CheckIndex over the index records,
// then PrintSummary and PrintProblems, with Verify reading the frames in between. Extract reads
// frames through the same reader and writes them out, Rebuild works without a reader because the
// index may be missing, and Forecast looks at a folder instead of a scene. Scene paths are held in
// Windows-1251 and converted for printing and for system calls.
const char kUsage[] =
    "Usage: scenetool COMMAND SCENE|FOLDER [options]\n"
    "Looks into a recorded scene: a data file NAME.dat with its index NAME.idx.\n"
    "SCENE is the path of either file, or of the scene without extension.\n"
    "\n"
    "Commands:\n"
    "  info SCENE                 frames, first and last time, duration, file sizes,\n"
    "                             whether the index is the recorder's or a rebuilt one,\n"
    "                             and the problems its records show\n"
    "  verify SCENE               checks every record and every frame against the data\n"
    "                             file; prints each problem\n"
    "  extract SCENE K|FROM-TO    writes frames (counted from 1) as JPEG files\n"
    "      --out DIR              into DIR (default: the current folder)\n"
    "      --strip-metadata       without the recorder's metadata segment\n"
    "      --force                replace files that exist\n"
    "  rebuild SCENE              builds a new index from the data file alone\n"
    "      --force                replace an existing index\n"
    "  forecast FOLDER            a camera's record folder: its size, its growth over\n"
    "                             the last day, and how many days of recordings the\n"
    "                             limits keep at that rate\n"
    "      --quota BYTES          the camera's maximum used space\n"
    "      --min-free BYTES       the drive's minimum free space\n"
    "  --help                     this text\n"
    "\n"
    "Exit status: 0 success; 1 damage found (verify) or a frame could not be\n"
    "extracted; 2 bad usage; 3 a file of the scene (or the folder) is missing or unreadable;\n"
    "4 an output cannot be written; 5 an output exists and --force was not given.\n";

// Scripts depend on these numbers, and the usage text lists them, so the two must change together.
enum TExit { kExitOk = 0, kExitDamaged = 1, kExitUsage = 2, kExitInput = 3, kExitOutput = 4,
             kExitExists = 5 };
// Read returns kToolUsageExit by itself for a bad command line; this keeps it equal to the status
// main uses.
static_assert(kExitUsage == kToolUsageExit);

// At most this many problems are listed; the rest are counted.
constexpr size_t kMaxProblemsShown = 20;

// The problems found: the first ones kept for the listing, all counted, so an
// index damaged in millions of records costs no memory.
struct TProblems {
  std::vector<std::string> Shown;
  std::int64_t Count = 0;
  // Count grows even when the text is dropped. With 25 problems, 20 are listed and PrintProblems
  // prints "and 5 more" from the difference.
  void Add(std::string Text) {
    if (Shown.size() < kMaxProblemsShown) Shown.push_back(std::move(Text));
    ++Count;
  }
};

// Paths of the core are Windows-1251; the command line and the terminal speak UTF-8.
std::string Utf8(std::string_view Ansi) { return AnsiToQString(Ansi).toUtf8().toStdString(); }

void Error(const std::string& Text) { std::fprintf(stderr, "scenetool: %s\n", Text.c_str()); }

// The two files of the scene named on the command line.
struct TSceneFiles {
  std::string Data, Index;  // Windows-1251
  std::string Name;         // the base name, UTF-8
};

// The scene of a path given on the command line; false when the path cannot
// be spelt in Windows-1251 (the core could not open it).
bool ResolveScene(const std::string& Arg, TSceneFiles& Scene) {
  const std::string ansi = FromFsPath(Arg);
  // A character without a Windows-1251 form does not survive the way there and back, so a path
  // that comes back changed is refused before any file is looked for.
  if (ToFsPath(ansi) != Arg) {
    Error("the path \"" + Arg + "\" holds characters that scene file names cannot hold");
    return false;
  }
  // The file named keeps its spelling; the other one takes the usual extension.
  std::string base = ansi;
  const std::string ext = ExtractFileExt(ansi);
  const bool isData = AnsiSameText(ext, kSceneDataExt), isIndex = AnsiSameText(ext, kSceneIndexExt);
  // Only the two scene extensions are cut off. "cam.idx" gives the base "cam" and the data file
  // "cam.dat", while "cam.v2" keeps its ending and gives "cam.v2.dat".
  if (isData || isIndex) base.resize(base.size() - ext.size());
  Scene.Data = isData ? ansi : base + kSceneDataExt;
  Scene.Index = isIndex ? ansi : base + kSceneIndexExt;
  Scene.Name = Utf8(ExtractFileName(base));
  return true;
}

// Whether a record's time is a date-time at all (years 1 to 9999); a damaged
// record may hold any bits there.
bool IsDateTime(TDateTime Time) {
  // NaN and infinity are sorted out first. The upper bound is the start of the day after
  // 9999-12-31 and is excluded, so the whole last day counts.
  return std::isfinite(Time) && Time >= EncodeDate(1, 1, 1) && Time < EncodeDate(9999, 12, 31) + 1;
}

std::string TimeText(TDateTime Time) {
  static const TFormatSettings fixed;  // ':' between time fields whatever the locale
  if (!IsDateTime(Time)) {
    char text[64];
    std::snprintf(text, sizeof(text), "invalid (%g)", Time);
    return text;
  }
  return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Time, fixed);
}

// Hours are not wrapped into days. 3723004 ms gives "1:02:03.004", and a hundred hours print as
// 100.
std::string DurationText(std::int64_t Ms) {
  char text[64];
  std::snprintf(text, sizeof(text), "%" PRId64 ":%02d:%02d.%03d", Ms / 3600000,
                int(Ms / 60000 % 60), int(Ms / 1000 % 60), int(Ms % 1000));
  return text;
}

// The result is cut at 511 characters, so callers join paths and other long text with + instead of
// passing them through here. The arguments must match the pattern's conversions exactly, as with
// printf.
template <class... TArgs>
std::string Format(const char* Pattern, TArgs... Args) {
  char text[512];
  std::snprintf(text, sizeof(text), Pattern, Args...);
  return text;
}

// Why the file AnsiPath cannot be read, in words: what it is when it is no
// regular file, else Error's text (looked for again when Error is 0).
std::string UnreadableReason(const std::string& AnsiPath, int Error) {
  const std::string path = ToFsPath(AnsiPath);
  struct stat st {};
  // The kind of file is looked at before any error number, because "is a directory" tells more
  // than a failed read. Within this function Error is the number passed in, not the printing
  // function of that name.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
  } else if (Error == 0) {
    Error = errno;
  }
  // The file exists and is a regular one, but no reason is known yet, so a trial open fetches an
  // errno. O_NONBLOCK keeps it from waiting should the path have become a pipe in the meantime.
  if (Error == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) Error = errno;
    else ::close(fd);
  }
  return Error ? std::strerror(Error) : "it could not be opened";
}

// Opens the scene for reading; prints why not and gives the exit status.
int OpenScene(const TSceneFiles& Scene, TSceneReader& Reader) {
  // There is no default label, so a compiler can warn when a new result is not handled. The return
  // after the switch covers a value outside the enumeration.
  switch (Reader.Open(Scene.Data, Scene.Index)) {
    case TSceneOpenResult::Ok: return kExitOk;
    case TSceneOpenResult::NoDataFile:
      Error("no data file " + Utf8(Scene.Data));
      return kExitInput;
    case TSceneOpenResult::NoIndexFile:
      Error("no index file " + Utf8(Scene.Index) + " (\"scenetool rebuild\" builds one)");
      return kExitInput;
    case TSceneOpenResult::DataFileUnreadable:
      Error("cannot read the data file " + Utf8(Scene.Data) + ": " + UnreadableReason(Scene.Data, 0));
      return kExitInput;
    case TSceneOpenResult::IndexFileUnreadable:
      Error("cannot read the index file " + Utf8(Scene.Index) + ": " + UnreadableReason(Scene.Index, 0));
      return kExitInput;
  }
  return kExitInput;
}

// What the index records say about the scene, checked against the data file's
// size; reads the index only.
struct TIndexCheck {
  std::int64_t DataSize = 0;
  std::int64_t IndexSize = 0;
  std::int64_t Records = 0;
  std::int64_t Frames = 0;
  // The recorder's first record points at the first frame's start; a rebuilt
  // index's first record at the first frame's end.
  bool Rebuilt = false;
  bool FirstRecordBad = false;  // the kind cannot be told
  // -1 means that no frames were read, and PrintSummary then leaves the line out.
  std::int64_t Readable = -1;   // frames read in full (verify only)
  TDateTime FirstTime = 0, LastTime = 0;
  // Indexed from 0, while the messages count records from 1.
  std::vector<bool> BadRecord;  // the record's offset cannot be used
  TProblems Problems;
};

// Goes through the records once, noting each problem and marking the records whose offset is
// unusable. Verify relies on those marks to skip the frames beside them. The reader must have been
// opened successfully.
TIndexCheck CheckIndex(const TSceneFiles& Scene, TSceneReader& Reader) {
  TIndexCheck check;
  check.DataSize = Reader.DataFileSize();
  check.Records = Reader.RecordCount();
  check.IndexSize = GetFileSize(Scene.Index);
  check.Frames = Reader.FrameCount();
  check.BadRecord.assign(size_t(check.Records), false);
  std::int64_t previous = -1, lastGood = -1;
  for (std::int64_t r = 0; r < check.Records; ++r) {
    TIndexRecord record;
    if (!Reader.ReadRecord(r, record)) {
      check.Problems.Add(Format("record %" PRId64 ": cannot be read", r + 1));
      check.BadRecord[size_t(r)] = true;
      continue;
    }
    // A bad time is reported but does not mark the record as bad, because a frame is located by
    // offsets alone.
    if (!IsDateTime(record.DateTime))
      check.Problems.Add(Format("record %" PRId64 ": time %g is no date-time", r + 1, record.DateTime));
    if (r == 0) {
      // The first record decides the kind: offset 0 is the start of the first frame, and anything
      // above it is taken as a frame's end.
      check.Rebuilt = record.Offset > 0;
      check.FirstRecordBad = record.Offset < 0 || record.Offset > check.DataSize;
    }
    if (record.Offset < 0 || record.Offset > check.DataSize) {
      check.Problems.Add(Format("record %" PRId64 ": offset %" PRId64
                                      " lies outside the data file (%" PRId64 " bytes)",
                                      r + 1, record.Offset, check.DataSize));
      check.BadRecord[size_t(r)] = true;
    } else if (previous >= 0 && record.Offset <= previous) {
      check.Problems.Add(Format("record %" PRId64 ": offset %" PRId64
                                      " does not come after the previous record's %" PRId64,
                                      r + 1, record.Offset, previous));
      check.BadRecord[size_t(r)] = true;
    } else {
      lastGood = record.Offset;
    }
    // Any offset inside the file becomes the next one's yardstick, even when it was out of order.
    // With 0, 900, 200, 300 only 200 is reported, since 300 is then compared with 200. Keeping 900
    // would condemn every later record below it.
    if (record.Offset >= 0 && record.Offset <= check.DataSize) previous = record.Offset;
  }
  if (check.DataSize == 0) check.Problems.Add("the data file is empty: the scene has no frames");
  else if (check.Records == 0)
    check.Problems.Add(Format("the index holds no records, though the data file holds %" PRId64 " bytes",
                                    check.DataSize));
  // Bytes after the last frame that no record reaches.
  TFrameSpan first, last;
  // The furthest byte the index accounts for is the last good offset or the end of the last frame,
  // whichever is greater. If that frame starts at 700 with 200 bytes in a file of 1000, 100 bytes
  // are reported. Without a good record it stays at -1 and the test below is skipped.
  std::int64_t covered = lastGood;
  if (check.Frames > 0 && Reader.FindFrame(check.Frames, last)) covered = std::max(covered, last.Offset + last.Length);
  if (covered >= 0 && covered < check.DataSize)
    check.Problems.Add(Format("%" PRId64 " bytes after the last frame are not indexed%s",
                                    check.DataSize - covered,
                                    check.Rebuilt ? "" : " (an unfinished frame?)"));
  // Times from the first and last records, which every index has.
  TIndexRecord record;
  if (check.Records > 0 && Reader.ReadRecord(0, record)) check.FirstTime = record.DateTime;
  // The first time stands in for the last one when there are no frames or the last record cannot
  // be read.
  check.LastTime = check.FirstTime;
  // Records count from 0 here, so the last frame's time is in record Frames - 1.
  if (check.Frames > 0 && Reader.ReadRecord(check.Frames - 1, record)) check.LastTime = record.DateTime;
  return check;
}

void PrintProblems(const TProblems& Problems) {
  if (Problems.Count == 0) {
    std::printf("Problems:    none found\n");
    return;
  }
  std::printf("Problems:    %" PRId64 "\n", Problems.Count);
  for (const std::string& problem : Problems.Shown) std::printf("  %s\n", problem.c_str());
  if (Problems.Count > std::int64_t(Problems.Shown.size()))
    std::printf("  ... and %" PRId64 " more\n", Problems.Count - std::int64_t(Problems.Shown.size()));
}

void PrintSummary(const TSceneFiles& Scene, const TIndexCheck& Check) {
  // Index records have a fixed size, so a remainder means that the file ends in part of a record.
  const std::int64_t stray = Check.IndexSize % std::int64_t(kIndexRecordSize);
  std::printf("Scene:       %s\n", Scene.Name.c_str());
  std::printf("Data file:   %s, %" PRId64 " bytes\n", Utf8(Scene.Data).c_str(), Check.DataSize);
  // The temporary string made by Format lives until the end of the whole printf statement, so its
  // c_str() is still valid when it is printed.
  std::printf("Index file:  %s, %" PRId64 " bytes, %" PRId64 " records%s\n",
              Utf8(Scene.Index).c_str(), Check.IndexSize, Check.Records,
              stray ? Format(" and %" PRId64 " stray bytes", stray).c_str() : "");
  // The order of the tests matters: without records the other two flags say nothing, and a damaged
  // first record makes Rebuilt meaningless.
  std::printf("Index kind:  %s\n", Check.Records == 0       ? "empty"
                                   : Check.FirstRecordBad ? "unknown (its first record is damaged)"
                                   : Check.Rebuilt        ? "rebuilt from the data file (times are those of the rebuild)"
                                                          : "written by the recorder");
  std::printf("Frames:      %" PRId64 "\n", Check.Frames);
  if (Check.Readable >= 0)
    std::printf("Readable:    %" PRId64 " of %" PRId64 " frames\n", Check.Readable, Check.Frames);
  if (Check.Frames > 0) {
    std::printf("First frame: %s\n", TimeText(Check.FirstTime).c_str());
    std::printf("Last frame:  %s\n", TimeText(Check.LastTime).c_str());
    // A duration is worked out when both times are real dates, since damaged records can hold any
    // number.
    if (IsDateTime(Check.FirstTime) && IsDateTime(Check.LastTime))
      std::printf("Duration:    %s\n", DurationText(MilliSecondsBetween(Check.FirstTime, Check.LastTime)).c_str());
  }
}

// Gives status 0 even when problems are listed. Verify is the command whose status tells of
// damage.
int Info(const TSceneFiles& Scene) {
  TSceneReader reader;
  if (const int status = OpenScene(Scene, reader); status != kExitOk) return status;
  TIndexCheck check = CheckIndex(Scene, reader);
  PrintSummary(Scene, check);
  PrintProblems(check.Problems);
  return kExitOk;
}

// Why the bytes of a frame are not one complete JPEG, or "" when they are.
std::string FrameFault(const std::string& Bytes) {
  // Goes from completeness to leftover bytes to the header, and stops at the first fault. A frame
  // of 5000 bytes whose image ends after 4990 "has 10 bytes after its end-of-image marker". The
  // picture data itself is not decoded.
  const size_t length = JpegImageLength(Bytes);
  if (length == 0) return "is not a complete JPEG";
  if (length < Bytes.size()) return Format("has %zu bytes after its end-of-image marker", Bytes.size() - length);
  TJpegDecoder decoder(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  if (!decoder.ReadHeader()) return "has a JPEG header the decoder cannot read";
  return "";
}

int Verify(const TSceneFiles& Scene) {
  TSceneReader reader;
  if (const int status = OpenScene(Scene, reader); status != kExitOk) return status;
  TIndexCheck check = CheckIndex(Scene, reader);
  std::string bytes;
  // Changes the count from "not read" to zero, so the summary shows the line even when no frame
  // turns out readable.
  check.Readable = 0;
  for (std::int64_t k = 1; k <= check.Frames; ++k) {
    // Frame k lies between records k-1 and k; a bad record was reported already.
    const bool badRecords = check.BadRecord[size_t(k - 1)] || (k < check.Records && check.BadRecord[size_t(k)]);
    // With record 5 bad, frames 4 and 5 are both skipped. They add no further problem but are
    // missing from Readable, which then falls below the number of frames. The last frame may have
    // no record after it, hence the comparison of k with Records.
    if (badRecords) continue;
    if (!reader.ReadFrame(k, bytes)) {
      check.Problems.Add(Format("frame %" PRId64 ": cannot be read", k));
      continue;
    }
    const std::string fault = FrameFault(bytes);
    if (fault.empty())
      ++check.Readable;
    else
      check.Problems.Add(Format("frame %" PRId64 ": ", k) + fault);
  }
  PrintSummary(Scene, check);
  PrintProblems(check.Problems);
  return check.Problems.Count == 0 ? kExitOk : kExitDamaged;
}

// "K" or "FROM-TO", counted from 1.
bool ParseRange(const std::string& Text, std::int64_t& From, std::int64_t& To) {
  char* end = nullptr;
  errno = 0;
  From = std::strtoll(Text.c_str(), &end, 10);
  // An unmoved end pointer means there was no number, and errno reports one too large for 64 bits.
  if (end == Text.c_str() || errno != 0) return false;
  To = From;
  if (*end == '-') {
    const char* second = end + 1;
    To = std::strtoll(second, &end, 10);
    if (end == second || errno != 0) return false;
  }
  // Nothing may follow the last number. "5" gives 5 to 5 and "3-7" gives 3 to 7, while "0", "7-3",
  // "-5" and "3x" are refused.
  return *end == '\0' && From >= 1 && To >= From;
}

// The frame without the recorder's metadata segment; a comment of the
// camera's own (not the recorder's tags) stays.
std::string StripMetadata(const std::string& Frame) {
  const std::string_view text = ExtractMetadataText(Frame);
  if (!text.starts_with("<FrameData>")) return Frame;
  // The segment follows the two bytes of the start-of-image marker, so the result is those two
  // bytes and everything after the segment's header and text.
  const size_t rest = 2 + kMetadataHeaderSize + text.size();
  return Frame.substr(0, 2) + Frame.substr(rest);
}

// Writes Bytes to the new file FsPath; 0, or an errno (EEXIST when it exists
// and Replace is false).
int WriteNewFile(const std::string& FsPath, const std::string& Bytes, bool Replace) {
  // O_EXCL makes the test for an existing file and its creation one step, so a file that appears
  // in between is not overwritten.
  const int fd = ::open(FsPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (Replace ? O_TRUNC : O_EXCL), 0666);
  if (fd < 0) return errno;
  int error = 0;
  for (size_t done = 0; done < Bytes.size() && error == 0;) {
    // write() may take fewer bytes than offered, so the loop goes on from where it stopped. An
    // interrupted call is repeated, and a result of 0 is turned into EIO because it would
    // otherwise loop forever.
    const ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    else done += size_t(n);
  }
  // Some file systems report a failed write only on close. An earlier error is kept, as it is
  // nearer to the cause.
  if (::close(fd) != 0 && error == 0) error = errno;
  // Removes the partial file, so that a failed write does not leave a cut-off picture under the
  // frame's name.
  if (error != 0) ::unlink(FsPath.c_str());
  return error;
}

int Extract(const TSceneFiles& Scene, std::int64_t From, std::int64_t To, const std::string& OutDir,
            bool Strip, bool Replace) {
  TSceneReader reader;
  if (const int status = OpenScene(Scene, reader); status != kExitOk) return status;
  const std::int64_t frames = reader.FrameCount();
  // The range and the folder are checked before the first frame is written, so a mistake in either
  // leaves no files behind.
  if (To > frames) {
    Error(Format("the scene has %" PRId64 " frames; frame %" PRId64 " does not exist", frames, To));
    return kExitUsage;
  }
  struct stat st {};
  if (::stat(OutDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Error("no output folder " + OutDir);
    return kExitOutput;
  }
  int status = kExitOk;
  std::string bytes;
  for (std::int64_t k = From; k <= To; ++k) {
    if (!reader.ReadFrame(k, bytes)) {
      Error(Format("frame %" PRId64 " cannot be read (\"scenetool verify\" tells why)", k));
      // An unreadable frame does not end the run: the others are still written and the status
      // tells of it at the end. A file that exists or cannot be written does end it, and the files
      // written before it stay.
      status = kExitDamaged;
      continue;
    }
    // Frame 7 of the scene "cam" becomes "cam-000007.jpg". The zeros keep the files in frame order
    // when sorted by name, up to frame 999999.
    const std::string path = OutDir + "/" + Scene.Name + Format("-%06" PRId64 ".jpg", k);
    const int error = WriteNewFile(path, Strip ? StripMetadata(bytes) : bytes, Replace);
    if (error == EEXIST) {
      Error(path + " exists (--force replaces it)");
      return kExitExists;
    }
    if (error != 0) {
      Error("cannot write " + path + ": " + std::strerror(error));
      return kExitOutput;
    }
    // Printed after the file is complete, so standard output is a list of finished files that
    // another program can read. Complaints go to standard error.
    std::printf("%s\n", path.c_str());
  }
  return status;
}

int Rebuild(const TSceneFiles& Scene, bool Replace) {
  // The progress line overwrites itself with a carriage return, which makes sense on a terminal
  // but would clutter a log file.
  const bool showProgress = ::isatty(STDERR_FILENO);
  TIndexRebuildOptions options;
  options.Overwrite = Replace;
  // No percentage equals -1, so the first call prints even at 0%. After that a line is printed
  // when the whole percentage changes, however often the callback runs.
  std::int64_t shownPercent = -1;
  options.OnProgress = [&](const TIndexRebuildProgress& Progress) {
    // An empty data file counts as fully scanned, which also avoids dividing by zero.
    const std::int64_t percent = Progress.DataSize ? Progress.BytesScanned * 100 / Progress.DataSize : 100;
    if (showProgress && percent != shownPercent) {
      shownPercent = percent;
      std::fprintf(stderr, "\rscenetool: %3" PRId64 "%%, %" PRId64 " frames", percent, Progress.Records);
    }
    return true;
  };
  const TIndexRebuildResult result = RebuildSceneIndex(Scene.Data, Scene.Index, options);
  // Ends the progress line, so that the result or complaint starts on a line of its own.
  if (showProgress && shownPercent >= 0) std::fputc('\n', stderr);
  const std::string index = Utf8(Scene.Index);
  switch (result.Status) {
    case TIndexRebuildStatus::Ok:
      std::printf("%s: %" PRId64 " records%s\n", index.c_str(), result.Records,
                  result.Records == 0 ? " (the data file holds no complete frame)" : "");
      return kExitOk;
    case TIndexRebuildStatus::NoDataFile:
      Error("no data file " + Utf8(Scene.Data));
      return kExitInput;
    case TIndexRebuildStatus::DataFileUnreadable:
      Error("cannot read the data file " + Utf8(Scene.Data) + ": " + UnreadableReason(Scene.Data, result.Error));
      return kExitInput;
    case TIndexRebuildStatus::IndexExists:
      Error("the index " + index + " exists; it is kept (--force replaces it)");
      return kExitExists;
    case TIndexRebuildStatus::IndexInUse:
      Error("the index " + index + " is being written by a recording; it is kept");
      return kExitOutput;
    case TIndexRebuildStatus::IndexUnwritable:
      Error("cannot write the index " + index + ": " + std::strerror(result.Error));
      return kExitOutput;
    case TIndexRebuildStatus::Cancelled: break;
  }
  return kExitOutput;
}

// A byte count from the command line: digits only, at most 2^63 - 1.
bool ParseBytes(const std::string& Text, std::optional<std::int64_t>& Bytes) {
  // strtoull would accept leading spaces and a sign and turn "-1" into a huge number, so anything
  // but digits is refused first.
  if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long value = std::strtoull(Text.c_str(), nullptr, 10);
  // ERANGE catches what does not fit 64 bits unsigned, and the comparison catches the upper half
  // of that range, which would turn negative in an int64_t. Bytes is left untouched on refusal.
  if (errno == ERANGE || value > std::uint64_t(INT64_MAX)) return false;
  Bytes = std::int64_t(value);
  return true;
}

int Forecast(const std::string& Arg, const TRetentionLimits& Limits) {
  const std::string folder = FromFsPath(Arg);
  if (ToFsPath(folder) != Arg || !DirectoryExists(folder)) {
    Error("no record folder " + Arg);
    return kExitInput;
  }
  const std::vector<TArchiveFile> files = ListArchive(folder);
  std::int64_t used = 0, scenes = 0;
  for (const TArchiveFile& file : files) {
    // Every file listed counts towards the used space, whether it belongs to a scene or not.
    used += file.Size;
    scenes += file.Scene ? 1 : 0;
  }
  const TRetentionForecast forecast = ForecastRetention(files, used, GetDiskFree(folder), Limits, Now());
  std::printf("Folder:   %s, %zu files (%" PRId64 " scene files), %s\n", Arg.c_str(), files.size(), scenes,
              Utf8(FormatSize(used)).c_str());
  // The growth line is left out when the forecast has no daily rate; the forecast text is printed
  // either way.
  if (forecast.BytesPerDay)
    std::printf("Growth:   %s a day\n", Utf8(FormatSize(std::int64_t(*forecast.BytesPerDay))).c_str());
  std::printf("Forecast: %s\n", RetentionForecastText(forecast).c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string outDir = ".";
  bool strip = false, force = false;
  TToolOptions line("scenetool", kUsage);
  line.Text("--out", outDir, "a folder");
  line.Flag("--strip-metadata", [&] { strip = true; });
  line.Flag("--force", [&] { force = true; });
  TRetentionLimits limits;
  for (auto* option : {&limits.MaxUsedSpace, &limits.MinFreeSpace}) {
    const std::string name = option == &limits.MaxUsedSpace ? "--quota" : "--min-free";
    // The callback runs later, inside Read, when the loop variables are gone, so the pointer and
    // the name are captured by value. The pointer leads to limits, which lives until main ends.
    line.Valued(name, [&line, option, name](const std::string& Arg) {
      return ParseBytes(Arg, *option) || line.Complain(name + " wants a number of bytes, not \"" + Arg + "\"");
    }, "a number of bytes");
  }
  line.Positional([&](const std::string& Arg) {
    positional.push_back(Arg);
    return true;
  });
  if (const auto exitCode = line.Read(argc, argv)) return *exitCode;
  // Without a command the usage goes to standard error with status 2, whereas --help prints it to
  // standard output with status 0.
  if (positional.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string command = positional[0];
  // The command itself is counted: "extract cam 5" has three arguments, and the other commands
  // have two.
  const size_t wanted = command == "extract" ? 3 : 2;
  const bool known = command == "info" || command == "verify" || command == "extract" || command == "rebuild" ||
                     command == "forecast";
  if (!known) {
    Error("unknown command " + command + " (see --help)");
    return kExitUsage;
  }
  if (positional.size() != wanted) {
    Error(command == "extract"    ? "extract wants a scene and a frame number or range FROM-TO"
          : command == "forecast" ? "forecast wants one record folder"
                                  : command + " wants one scene");
    return kExitUsage;
  }
  // An option that belongs to another command is refused and not ignored, so nobody believes it
  // had an effect. The same goes for the two checks below.
  if ((strip || outDir != ".") && command != "extract") {
    Error("--out and --strip-metadata belong to extract");
    return kExitUsage;
  }
  if (force && command != "extract" && command != "rebuild") {
    Error("--force belongs to extract and rebuild");
    return kExitUsage;
  }
  if (limits.Any() && command != "forecast") {
    Error("--quota and --min-free belong to forecast");
    return kExitUsage;
  }
  // Handled before ResolveScene because its argument is a folder, which Forecast checks itself.
  if (command == "forecast") return Forecast(positional[1], limits);
  TSceneFiles scene;
  if (!ResolveScene(positional[1], scene)) return kExitUsage;
  if (command == "info") return Info(scene);
  if (command == "verify") return Verify(scene);
  if (command == "rebuild") return Rebuild(scene, force);
  std::int64_t from = 0, to = 0;
  // Only extract gets this far, and the count check above has made sure that its third argument
  // exists.
  if (!ParseRange(positional[2], from, to)) {
    Error("\"" + positional[2] + "\" is no frame number (from 1) or range FROM-TO");
    return kExitUsage;
  }
  return Extract(scene, from, to, outDir, strip, force);
}
