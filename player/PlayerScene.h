#pragma once
// One scene as the player counts its frames. The frames are those of
// TSceneReader (every span checked against the data file before anything is
// read or allocated), with one addition: an index of a single record that
// ends the only frame, as an index rebuilt from a one-frame data file does,
// gives that frame, from the data file's start up to the record's offset.
//
// Counts look at the files as they are now, so a scene that is still being
// recorded shows its new frames. Not thread-safe: one scene object per thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "SceneReader.h"

class TPlayerScene {
 public:
  TPlayerScene() = default;
  ~TPlayerScene();
  TPlayerScene(const TPlayerScene&) = delete;
  TPlayerScene& operator=(const TPlayerScene&) = delete;

  // Opens the data file (Windows-1251 path) and the index beside it; anything
  // but Ok leaves the scene closed.
  TSceneOpenResult Open(std::string_view DataFileName);
  void Close();
  bool IsOpen() const { return FReader.IsOpen(); }

  // Frames readable now, positions 1 .. FrameCount(); 0 when closed.
  std::int64_t FrameCount();
  // Reads frame K's bytes into Buffer (reusing its storage) and its time.
  // False, with Buffer emptied, when K is out of range or the frame cannot be
  // read in full.
  bool ReadFrame(std::int64_t K, std::string& Buffer, TDateTime& FrameTime);
  // The recorded pause after frame K in whole milliseconds (the span between
  // its record and the next one, truncated): at most kMaxFrameDelayMs, and
  // kEqualTimesDelayMs when the two times are equal or there is no next record.
  int FrameDelay(std::int64_t K);

  // Index record I (from 0) as stored; false when there is none.
  bool ReadRecord(std::int64_t I, TIndexRecord& Record) { return FReader.ReadRecord(I, Record); }
  std::int64_t RecordCount() const { return FReader.RecordCount(); }
  std::int64_t DataFileSize() const { return FReader.DataFileSize(); }

  static constexpr int kMaxFrameDelayMs = 1000;
  static constexpr int kEqualTimesDelayMs = 20;

 private:
  // The span of the single frame of a one-record index that ends it; false when
  // the index is not of that kind or the span is refused.
  bool SingleRecordFrame(TIndexRecord& Record);

  TSceneReader FReader;
  int FDataFd = -1;  // the data file once more, for the single-record frame
};
