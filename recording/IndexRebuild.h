#pragma once
// Rebuilds a scene's index from its data file alone, for a scene whose index
// is missing or damaged. The data file holds no frame lengths, so each frame's
// end is found from the JPEG itself: one index record per frame end, holding
// the position just past the end-of-image marker FF D9 and the time the record
// was made (the recording times are lost). With the usual reading rule a
// rebuilt index thus spans every frame but the first.
//
// A frame's end is found by walking its segments by their lengths, so a byte
// pair FF D9 inside a metadata text (the Windows-1251 letters "я" and "Щ") or
// inside a thumbnail does not cut the frame. Where the walk fails (bytes that
// are no JPEG, a malformed segment, a frame that runs to the end of the file)
// every FF D9 pair from the frame's start up to where the walk failed counts,
// as in a plain search, and walking starts again just past the first pair at
// or beyond that point; so no byte is walked twice and damaged or hostile data
// costs a few passes over the file at most. Either way a pair split between
// two read blocks is found.
//
// The data file is read once, sequentially, in blocks; the index is written
// to a temporary file beside it and moved into place only when complete, so a
// failed or cancelled rebuild leaves any old index as it was.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "DateUtils.h"

enum class TIndexRebuildStatus {
  Ok,
  NoDataFile,          // the data file does not exist
  DataFileUnreadable,  // it cannot be opened or read
  IndexExists,         // an index is there and Overwrite was not asked for
  IndexInUse,          // the recorder has the index open: it is never replaced
  IndexUnwritable,     // the new index cannot be written or moved into place
  Cancelled,           // the progress callback asked to stop
};

struct TIndexRebuildProgress {
  std::int64_t Records = 0;       // records found so far
  std::int64_t BytesScanned = 0;  // how far the scan has come in the data file
  std::int64_t DataSize = 0;      // the data file's size when the rebuild began
};

struct TIndexRebuildOptions {
  // Replace an existing index. Without it an existing index is never touched.
  bool Overwrite = false;
  // Bytes read from the data file at a time; values below 2 count as 2.
  std::size_t BlockSize = 65535;
  // Gives each record's time; Now() when empty (tests replace it).
  std::function<TDateTime()> Clock;
  // Called after every record found and every block read, on the calling
  // thread. Returning false stops the rebuild: nothing is written.
  std::function<bool(const TIndexRebuildProgress&)> OnProgress;
};

struct TIndexRebuildResult {
  TIndexRebuildStatus Status = TIndexRebuildStatus::Ok;
  std::int64_t Records = 0;  // records written (found, when not Ok)
  int Error = 0;             // the errno behind a failure, when there is one
};

// Builds the index of the data file DataFileName as IndexFileName (both
// Windows-1251 paths). The data file is taken as it is when the rebuild
// begins; bytes appended meanwhile are not looked at. An empty data file gives
// an empty index. Blocking; thread-safe for different scenes.
TIndexRebuildResult RebuildSceneIndex(std::string_view DataFileName, std::string_view IndexFileName,
                                      const TIndexRebuildOptions& Options = {});
