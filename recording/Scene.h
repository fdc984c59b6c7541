#pragma once
// TScene writes one recorded scene (ArchiveFormat.h): for each frame a frame
// record at the end of the data file and then its index record at the end of
// the index file. An existing scene on the same paths is continued, never
// emptied; one that another writer has open is left alone. Both files stay
// open, under the scene-file lock that keeps the scene remover from deleting
// them (SceneFileLock.h), for the object's life; readers may read them
// meanwhile (TSceneReader).
//
// An index record is written only after its whole frame record, and only at
// a whole-record position, so every record ever counted by a reader points at
// a complete frame. Not thread-safe: one camera thread creates, uses and
// destroys it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ArchiveFormat.h"

class TScene {
 public:
  // The current local date-time; Now() unless replaced (tests).
  using TClock = std::function<TDateTime()>;

  // Opens or creates both files (paths in Windows-1251), creating their
  // folders when missing, again when the scene remover took an empty folder
  // away before the files were open (CreateSceneFileForWriting). StartTime
  // and both files' access and modification times become now. A file that
  // cannot be opened stays closed: the object still exists and every
  // WriteFrame returns false. A scene has one writer at a time: while another
  // TScene (in any process) has the same data file open, neither file is
  // opened and nothing is written.
  TScene(std::string_view DataFileName, std::string_view IndexFileName, TClock Clock = {});
  ~TScene();
  TScene(const TScene&) = delete;
  TScene& operator=(const TScene&) = delete;

  // Appends the frame record of the JPEG Data[0..Size) with the current
  // metadata and FrameTime, then its index record. True when both were
  // written in full. On false:
  //  - the data file is not open, Size < 2, or a data write or the index
  //    record's write failed: the data file is cut back to DataSize, which
  //    stays, and nothing is indexed (a partial record is replaced by the
  //    next one), so the scene reads as if the frame never came;
  //  - the index file is not open: the frame stays in the data file without
  //    an index record (an index rebuild finds it).
  bool WriteFrame(const void* Data, std::size_t Size, TDateTime FrameTime);

  const std::string& DataFileName() const { return FDataFileName; }
  const std::string& IndexFileName() const { return FIndexFileName; }
  bool DataFileOpen() const { return FDataFd >= 0; }
  bool IndexFileOpen() const { return FIndexFd >= 0; }
  // The data file's length as written by this object: its size when opened
  // plus every frame record written since.
  std::int64_t DataSize() const { return FDataSize; }
  // The index file's length in whole records: its size when opened (without
  // a partial record at its end, which the next record replaces) plus 16 per
  // record written since.
  std::int64_t IndexSize() const { return FIndexSize; }
  // The moment the object was created.
  TDateTime StartTime() const { return FStartTime; }

  // Written into every frame's metadata: kOrientationTurned when the camera's
  // picture is turned by 180 degrees, kOrientationNormal (the default) otherwise.
  int Orientation() const { return FOrientation; }
  void SetOrientation(int Value) { FOrientation = Value; }
  // The camera's title lines, each followed by CR LF, written as every frame's
  // caption while RecordTitles is on (the default).
  const std::string& TitlesText() const { return FTitlesText; }
  void SetTitlesText(std::string Value) { FTitlesText = std::move(Value); }
  bool RecordTitles() const { return FRecordTitles; }
  void SetRecordTitles(bool Value) { FRecordTitles = Value; }

 private:
  // Cuts the data file back to DataSize after a failed frame.
  void TakeBack(std::int64_t DataSize);

  std::string FDataFileName;
  std::string FIndexFileName;
  int FDataFd = -1;
  int FIndexFd = -1;
  std::int64_t FDataSize = 0;
  std::int64_t FIndexSize = 0;
  TDateTime FStartTime = 0;
  int FOrientation = kOrientationNormal;
  std::string FTitlesText;
  bool FRecordTitles = true;
};
