#pragma once
// Reads the frames of one recorded scene (ArchiveFormat.h) by its index,
// while the scene may still be growing: every count looks at the files as
// they are now. Takes no lock, so it never keeps a scene from being removed.
//
// Frame k (from 1) runs from index record k-1's offset up to record k's, with
// record k-1's time; an index of R records thus spans R-1 frames. The
// recorder's index has no record past its last frame, so when the last
// record's offset lies below the data file's end the frame starting there is
// counted as well, once it is complete: it ends at its own end-of-image
// marker, found by walking the JPEG's segments. A rebuilt index ends at the
// data file's end, so that rule adds nothing to it.
//
// Every offset is checked against the data file before anything is read or
// allocated: a span that is empty, backwards, beyond the data file or longer
// than kMaxFrameRecordSize yields no frame.
//
// Not thread-safe: one reader per thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "ArchiveFormat.h"

enum class TSceneOpenResult {
  Ok,
  NoDataFile,         // the data file does not exist
  NoIndexFile,        // the data file exists, its index does not (it can be rebuilt)
  DataFileUnreadable,  // exists but cannot be opened for reading
  IndexFileUnreadable,
};

// Where a frame lies in the data file, and its time.
struct TFrameSpan {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
  TDateTime DateTime = 0;
};

class TSceneReader {
 public:
  TSceneReader() = default;
  ~TSceneReader();
  TSceneReader(const TSceneReader&) = delete;
  TSceneReader& operator=(const TSceneReader&) = delete;

  // Opens a scene's two files for reading (closing any scene open before).
  // Paths are Windows-1251. Anything but Ok leaves the reader closed.
  TSceneOpenResult Open(std::string_view DataFileName, std::string_view IndexFileName);
  // Opens DataFileName with the index file beside it (SceneIndexFileName).
  TSceneOpenResult Open(std::string_view DataFileName);
  void Close();
  bool IsOpen() const { return FDataFd >= 0; }

  // The number of whole index records now in the index file (a partial
  // record at its end is ignored); 0 when closed.
  std::int64_t RecordCount() const;
  // Record I (from 0) as stored, unchecked. False when I is not below RecordCount().
  bool ReadRecord(std::int64_t I, TIndexRecord& Record);

  // The number of frames readable now: RecordCount() - 1, plus the complete
  // frame after the last record, if any. Finding that one may read the data
  // file's tail once; the answer is kept until the files grow.
  std::int64_t FrameCount();
  // Where frame K (1 .. FrameCount()) lies; at most one read for a frame
  // between two records. False, with Span untouched, for a K out of range or a
  // span the checks above refuse.
  bool FindFrame(std::int64_t K, TFrameSpan& Span);
  // Reads frame K's bytes (a complete JPEG with its metadata segment) into
  // Buffer, reusing its storage, and its time into *FrameTime when given. At
  // most two reads for a frame between two records. False, with Buffer
  // emptied, when the frame cannot be found or read in full.
  bool ReadFrame(std::int64_t K, std::string& Buffer, TDateTime* FrameTime = nullptr);
  // Reads frame K's metadata (caption, orientation). False when the frame
  // cannot be read; a frame without metadata gives true and an empty result.
  bool ReadMetadata(std::int64_t K, TFrameMetadata& Metadata);

  // The data file's size now; 0 when closed.
  std::int64_t DataFileSize() const;
  // Read calls made on the two files since the scene was opened (for measuring).
  std::uint64_t ReadCalls() const { return FReadCalls; }

 private:
  bool ReadAt(int Fd, void* Buffer, std::size_t Size, std::int64_t Offset);
  bool ValidSpan(std::int64_t Begin, std::int64_t End);
  // The frame after the last record: its length, or 0 when it is not there (yet).
  std::int64_t TrailingFrameLength(std::int64_t RecordCount, const TIndexRecord& Last);

  int FDataFd = -1;
  int FIndexFd = -1;
  std::int64_t FKnownDataSize = 0;  // the data file's size when last looked at
  std::int64_t FKnownRecords = 0;   // the index's whole records when last looked at
  std::uint64_t FReadCalls = 0;
  // The last answer of TrailingFrameLength, for the files as they were then.
  struct TTrailingCache {
    std::int64_t RecordCount = -1;
    std::int64_t Offset = -1;
    std::int64_t DataSize = -1;
    std::int64_t Length = 0;
  } FTrailing;
  std::string FScratch;
};
