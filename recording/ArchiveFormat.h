#pragma once
// The archive's scene files, shared by their writer (TScene) and every reader
// (TSceneReader, the index rebuild, the exports).
//
// A scene is a data file (".dat") and an index file (".idx") with one base
// name. The data file is a run of frame records with nothing between them; a
// frame record is the camera's JPEG with one comment segment put in right
// after its start-of-image marker:
//   FF D8 | FF FE | L (big-endian, = text length + 2) | metadata text | JPEG from byte 2
// so it is itself a valid JPEG. The index file is a run of 16-byte records
// (little-endian): the frame's date-time as a 64-bit float, then the signed
// 64-bit offset in the data file. The recorder's record k holds the start of
// frame record k; an index rebuilt from the data file alone holds the position
// just past each end-of-image marker FF D9 instead. Frame k (from 1) runs from
// record k-1's offset to record k's, with record k-1's time.
//
// Texts are Windows-1251 bytes. Everything here is stateless and thread-safe.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DateUtils.h"

// ---- Constants ----

inline constexpr char kSceneDataExt[] = ".dat";
inline constexpr char kSceneIndexExt[] = ".idx";
// The desktop's types of the two files: the player registers itself for both,
// and kestrix hands a data file to the desktop, which opens it by its type.
inline constexpr char kSceneMimeType[] = "application/x-kestrix-scene";
inline constexpr char kSceneIndexMimeType[] = "application/x-kestrix-scene-index";
// The day folder's format when the camera names none.
inline constexpr char kDefaultDayFolderFormat[] = "yyyy-mm-dd";
// A scene is named after its start time: 14-05-09 (042) for 14:05:09.042.
inline constexpr char kSceneNameFormat[] = "hh-nn-ss (zzz)";

inline constexpr std::size_t kIndexRecordSize = 16;
// FF FE and the two length bytes before the metadata text.
inline constexpr std::size_t kMetadataHeaderSize = 4;
// The comment segment's 16-bit length counts itself, so the text holds at most this.
inline constexpr std::size_t kMaxMetadataText = 0xFFFF - 2;
// No frame record a camera can deliver comes near this; a reader refuses
// longer spans rather than allocate by a damaged index.
inline constexpr std::int64_t kMaxFrameRecordSize = std::int64_t(64) << 20;

inline constexpr unsigned char kJpegMarkerPrefix = 0xFF;
inline constexpr unsigned char kJpegSOI = 0xD8;  // start of image
inline constexpr unsigned char kJpegEOI = 0xD9;  // end of image
inline constexpr unsigned char kJpegSOS = 0xDA;  // start of scan
inline constexpr unsigned char kJpegCOM = 0xFE;  // comment

// Orientation values of the metadata.
inline constexpr int kOrientationNone = 0;    // no orientation tag
inline constexpr int kOrientationNormal = 1;  // also any value that is not a whole number
inline constexpr int kOrientationTurned = 3;  // the picture is shown turned by 180 degrees

// ---- Index records ----

struct TIndexRecord {
  TDateTime DateTime = 0;   // when the frame was received (rebuilt index: when rebuilt)
  std::int64_t Offset = 0;  // position in the data file
};

void EncodeIndexRecord(const TIndexRecord& Record, unsigned char (&Out)[kIndexRecordSize]);
TIndexRecord DecodeIndexRecord(const unsigned char* In);  // reads kIndexRecordSize bytes

// ---- Metadata ----

// The metadata text of one frame:
//   <FrameData>[<Caption>titles</Caption>]<Orientation>n</Orientation>
//   <DateTime>short date[ long time]</DateTime></FrameData>
// with the caption only when RecordTitles. The date-time is written with the
// current locale formats (FormatSettings.h), the time left out at 00:00:00.
// The text never exceeds kMaxMetadataText: when the titles would push it over,
// the oldest title lines (the first ones) are left out, and when even the
// newest line alone does not fit, only its last bytes that fit are kept.
std::string BuildMetadataText(bool RecordTitles, std::string_view TitlesText, int Orientation,
                              TDateTime FrameTime);
// The comment segment around Text: FF FE, L big-endian, Text.
// REQUIRES: Text.size() <= kMaxMetadataText.
std::string BuildMetadataSegment(std::string_view Text);

// The metadata text inside a frame record, or "" when the record carries none:
// it must be longer than 5 bytes, hold FF FE at bytes 2 and 3, and be long
// enough for the whole text its length field announces.
std::string_view ExtractMetadataText(std::string_view FrameRecord);

// The value of Tag ("Caption", without brackets) in Text: what lies between
// the first opening tag and the first closing tag after it, without leading
// and trailing blanks and control characters. "" when either tag is missing.
std::string_view MetadataTagValue(std::string_view Text, std::string_view Tag);

struct TFrameMetadata {
  bool HasMetadata = false;  // the record carries a metadata segment
  std::string Caption;       // the titles text (lines ended by CR LF); "" when none
  int Orientation = kOrientationNone;
  std::string DateTimeText;  // for people only; nothing parses it
};

// Reads the metadata of a frame record as above. Orientation: no value gives
// kOrientationNone, a whole number gives itself, anything else kOrientationNormal.
TFrameMetadata ParseFrameMetadata(std::string_view FrameRecord);
int ParseOrientation(std::string_view Value);

// ---- JPEG structure ----

// Finds where the JPEG that starts at the first byte fed ends, by walking its
// segments (by their lengths, so marker bytes inside a comment or a thumbnail
// do not count) and its entropy-coded data up to the first marker that is
// neither a stuffed byte nor a restart marker. Bytes may come in pieces of any
// size, so a reader can scan a file block by block. Not thread-safe.
class TJpegEndScanner {
 public:
  // Scans the next bytes. True once the image is complete (bytes after its end
  // are ignored, now and in later calls).
  bool Feed(const unsigned char* Data, std::size_t Size);
  bool Complete() const { return FState == TState::Complete; }
  // The input does not start with FF D8, or a segment is malformed.
  bool Failed() const { return FState == TState::Failed; }
  // The image's length with its end-of-image marker; 0 until Complete().
  std::uint64_t Length() const { return Complete() ? FLength : 0; }

 private:
  enum class TState { Soi0, Soi1, Marker, MarkerCode, LengthHigh, LengthLow, Skip, Entropy,
                      EntropyMarker, Complete, Failed };
  void OnMarker(unsigned char Code);
  TState FState = TState::Soi0;
  std::uint64_t FLength = 0;  // bytes consumed so far
  std::uint32_t FSkip = 0;    // segment bytes still to skip
  unsigned char FCode = 0;    // marker whose segment is being read
  unsigned char FLengthHigh = 0;
};

// The length of the complete JPEG at the start of Bytes (see TJpegEndScanner);
// 0 when there is none.
std::size_t JpegImageLength(std::string_view Bytes);

// ---- Names and folders ----

// Path of a scene's data file: RecordDir/CamName/<day folder>/<scene name>.dat,
// the day folder being StartTime formatted by DayFolderFormat (empty:
// kDefaultDayFolderFormat), the scene name StartTime by kSceneNameFormat.
// Creates no folder.
std::string SceneDataFileName(std::string_view RecordDir, std::string_view CamName,
                              std::string_view DayFolderFormat, TDateTime StartTime);
// The index file beside a data file: the same path with the extension ".idx"
// (a path without extension gets it added).
std::string SceneIndexFileName(std::string_view DataFileName);
// The scene name of StartTime, e.g. "14-05-09 (042)".
std::string SceneName(TDateTime StartTime);
