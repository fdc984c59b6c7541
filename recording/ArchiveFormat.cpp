/*
 * Turns the parts of a recorded scene into bytes and back: index records, the metadata comment
 * inside each frame, and the paths of the scene files. On the writing side BuildMetadataText makes
 * a text that fits one JPEG comment segment and BuildMetadataSegment puts the header before it.
 * ParseFrameMetadata goes the other way, from a whole frame record to the segment's text and then
 * to the single tag values. TJpegEndScanner is a state machine that finds where an image ends and
 * keeps its state between calls, so the input may be cut anywhere. The other functions share no
 * state.
 */
#include "ArchiveFormat.h"

#include <cassert>
#include <charconv>
#include <cstring>

#include "ByteOrder.h"
#include "FilesUtils.h"
#include "FormatSettings.h"

void EncodeIndexRecord(const TIndexRecord& Record, unsigned char (&Out)[kIndexRecordSize]) {
  std::uint64_t bits;
  static_assert(sizeof(bits) == sizeof(Record.DateTime));
  // The float's bit pattern is copied, not its value converted, so the time comes back from
  // DecodeIndexRecord exactly as it was.
  std::memcpy(&bits, &Record.DateTime, sizeof(bits));
  EncodeLittleEndian64(Out, bits);
  EncodeLittleEndian64(Out + 8, static_cast<std::uint64_t>(Record.Offset));
}

TIndexRecord DecodeIndexRecord(const unsigned char* In) {
  TIndexRecord record;
  const std::uint64_t bits = DecodeLittleEndian64(In);
  std::memcpy(&record.DateTime, &bits, sizeof(bits));
  // The unsigned value goes back to signed, which restores a negative offset too.
  record.Offset = static_cast<std::int64_t>(DecodeLittleEndian64(In + 8));
  return record;
}

namespace {

constexpr std::string_view kFrameDataOpen = "<FrameData>";
constexpr std::string_view kFrameDataClose = "</FrameData>";
constexpr std::string_view kCaptionOpen = "<Caption>";
constexpr std::string_view kCaptionClose = "</Caption>";
constexpr std::string_view kOrientationOpen = "<Orientation>";
constexpr std::string_view kOrientationClose = "</Orientation>";
constexpr std::string_view kDateTimeOpen = "<DateTime>";
constexpr std::string_view kDateTimeClose = "</DateTime>";

// The newest part of the titles that fits in Room bytes: whole lines from the
// end when at least one fits, else the last Room bytes of the newest line.
std::string_view NewestTitlesThatFit(std::string_view Titles, std::size_t Room) {
  // From here on Titles is longer than Room, so cut is at least 1 and the look at cut - 1 stays
  // inside the text.
  if (Titles.size() <= Room) return Titles;
  const std::size_t cut = Titles.size() - Room;
  // The cut falls exactly on a line start, so nothing more has to go. "one\ntwo\n" with Room 4
  // gives cut 4 and keeps "two\n".
  if (Titles[cut - 1] == '\n') return Titles.substr(cut);
  const std::size_t lineEnd = Titles.find('\n', cut);
  // The cut is inside a line, whose rest is dropped if another line follows: Room 5 gives cut 3
  // and again "two\n". With Room 3 the cut is inside the last line, nothing follows its line end,
  // and the bytes "wo\n" are kept.
  if (lineEnd != std::string_view::npos && lineEnd + 1 < Titles.size())
    return Titles.substr(lineEnd + 1);
  return Titles.substr(cut);
}

// Without the cast, Windows-1251 letters from 0x80 up would be negative where char is signed, and
// would be trimmed as blanks.
bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= ' '; }

}  // namespace

std::string BuildMetadataText(bool RecordTitles, std::string_view TitlesText, int Orientation,
                              TDateTime FrameTime) {
  const std::string orientation = std::to_string(Orientation);
  const std::string dateTime = FormatDateTime("c", FrameTime, *FormatSettings());
  // Everything but the titles is counted first, since the rest of kMaxMetadataText is the room
  // they get. A part added to the text below must be added here too, or the text can outgrow its
  // segment.
  std::size_t fixed = kFrameDataOpen.size() + kOrientationOpen.size() + orientation.size() +
                      kOrientationClose.size() + kDateTimeOpen.size() + dateTime.size() +
                      kDateTimeClose.size() + kFrameDataClose.size();
  if (RecordTitles) fixed += kCaptionOpen.size() + kCaptionClose.size();
  // The locale's date and time formats are a few dozen bytes, so only titles
  // can overflow the 16-bit segment length.
  assert(fixed <= kMaxMetadataText);
  std::string text;
  text.reserve(fixed + (RecordTitles ? TitlesText.size() : 0));
  text += kFrameDataOpen;
  if (RecordTitles) {
    text += kCaptionOpen;
    text += NewestTitlesThatFit(TitlesText, kMaxMetadataText - fixed);
    text += kCaptionClose;
  }
  text += kOrientationOpen;
  text += orientation;
  text += kOrientationClose;
  text += kDateTimeOpen;
  text += dateTime;
  text += kDateTimeClose;
  text += kFrameDataClose;
  return text;
}

std::string BuildMetadataSegment(std::string_view Text) {
  assert(Text.size() <= kMaxMetadataText);
  std::string segment(kMetadataHeaderSize, '\0');
  auto* header = reinterpret_cast<unsigned char*>(segment.data());
  header[0] = kJpegMarkerPrefix;
  header[1] = kJpegCOM;
  // The length counts its own two bytes but not the marker: 10 bytes of text give 12, and the
  // longest text of 65533 bytes gives 65535, the most 16 bits hold.
  EncodeBigEndian16(header + 2, static_cast<std::uint16_t>(Text.size() + 2));
  segment += Text;
  return segment;
}

std::string_view ExtractMetadataText(std::string_view FrameRecord) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(FrameRecord.data());
  // The size test comes first because bytes 2 to 5 are read next. The image start in bytes 0 and 1
  // is not checked.
  if (FrameRecord.size() <= 5 || bytes[2] != kJpegMarkerPrefix || bytes[3] != kJpegCOM) return {};
  const std::size_t length = DecodeBigEndian16(bytes + 4);
  // A length below 2 would make length - 2 wrap around. The image start and the comment marker
  // take 4 bytes before the length field, so a length of 12 needs a record of 16 bytes, with the
  // text in bytes 6 to 15.
  if (length < 2 || FrameRecord.size() < length + kMetadataHeaderSize) return {};
  return FrameRecord.substr(6, length - 2);
}

std::string_view MetadataTagValue(std::string_view Text, std::string_view Tag) {
  const std::string open = "<" + std::string(Tag) + ">";
  const std::string close = "</" + std::string(Tag) + ">";
  const std::size_t start = Text.find(open);
  if (start == std::string_view::npos) return {};
  std::size_t from = start + open.size();
  // Searching behind the opening tag passes over a closing tag that stands before it.
  std::size_t to = Text.find(close, from);
  if (to == std::string_view::npos) return {};
  while (from < to && IsBlankOrControl(Text[from])) ++from;
  while (to > from && IsBlankOrControl(Text[to - 1])) --to;
  // The result points into Text and is valid only as long as the bytes under it.
  return Text.substr(from, to - from);
}

int ParseOrientation(std::string_view Value) {
  if (Value.empty()) return kOrientationNone;
  // std::from_chars takes a minus sign but no plus, so the plus is removed here. A lone "+" leaves
  // an empty value, which the test below turns into kOrientationNormal.
  if (Value.front() == '+') Value.remove_prefix(1);
  int result = 0;
  const auto [end, error] = std::from_chars(Value.data(), Value.data() + Value.size(), result);
  // The whole value must be used up: "3" gives 3, while "3x" and a number too large for int give
  // kOrientationNormal.
  if (error != std::errc() || end != Value.data() + Value.size() || Value.empty())
    return kOrientationNormal;
  return result;
}

TFrameMetadata ParseFrameMetadata(std::string_view FrameRecord) {
  TFrameMetadata metadata;
  const std::string_view text = ExtractMetadataText(FrameRecord);
  // A comment segment with an empty text counts as no metadata. A comment without the tags, such
  // as a camera's own, does count, with empty texts and kOrientationNone.
  metadata.HasMetadata = !text.empty();
  if (!metadata.HasMetadata) return metadata;
  metadata.Caption = MetadataTagValue(text, "Caption");
  metadata.Orientation = ParseOrientation(MetadataTagValue(text, "Orientation"));
  metadata.DateTimeText = MetadataTagValue(text, "DateTime");
  return metadata;
}

// ---- JPEG structure ----

bool TJpegEndScanner::Feed(const unsigned char* Data, std::size_t Size) {
  std::size_t i = 0;
  // Complete and Failed are final: later calls consume nothing, so FLength stays at the byte after
  // the end marker.
  while (i < Size && FState != TState::Complete && FState != TState::Failed) {
    // Segment bodies and entropy-coded data are skipped in bulk.
    if (FState == TState::Skip) {
      const std::size_t step = std::min<std::size_t>(FSkip, Size - i);
      i += step;
      FLength += step;
      FSkip -= static_cast<std::uint32_t>(step);
      // FCode still holds the marker whose segment was skipped. Only a scan header is followed by
      // entropy-coded data.
      if (FSkip == 0) FState = FCode == kJpegSOS ? TState::Entropy : TState::Marker;
      continue;
    }
    if (FState == TState::Entropy) {
      const void* found = std::memchr(Data + i, kJpegMarkerPrefix, Size - i);
      // The step includes the FF found. When it is the last byte of this block, the EntropyMarker
      // state carries it over, and the next call judges the byte after it.
      const std::size_t step =
          found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - (Data + i)) + 1
                : Size - i;
      i += step;
      FLength += step;
      if (found) FState = TState::EntropyMarker;
      continue;
    }
    const unsigned char byte = Data[i++];
    ++FLength;
    switch (FState) {
      case TState::Soi0:
        FState = byte == kJpegMarkerPrefix ? TState::Soi1 : TState::Failed;
        break;
      case TState::Soi1:
        FState = byte == kJpegSOI ? TState::Marker : TState::Failed;
        break;
      case TState::Marker:
        // Bytes between segments are not valid, but decoders skip them to the
        // next marker; so do we.
        if (byte == kJpegMarkerPrefix) FState = TState::MarkerCode;
        break;
      case TState::MarkerCode:
        if (byte != kJpegMarkerPrefix) OnMarker(byte);  // FF FF is fill
        break;
      // In a progressive JPEG a table or another scan header can end the scan data; OnMarker then
      // walks that segment like those before the first scan. A further FF is fill and leaves the
      // state as it is.
      case TState::EntropyMarker:
        if (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7))
          FState = TState::Entropy;  // stuffed byte or restart marker
        else if (byte != kJpegMarkerPrefix)
          OnMarker(byte);
        break;
      case TState::LengthHigh:
        // Kept in a member because the low byte may come with the next call.
        FLengthHigh = byte;
        FState = TState::LengthLow;
        break;
      case TState::LengthLow: {
        const std::uint32_t length = (std::uint32_t(FLengthHigh) << 8) | byte;
        if (length < 2) {
          FState = TState::Failed;
        } else {
          // The two length bytes are already consumed: 00 10 means 16, so 14 bytes are left to
          // skip. A length of 2 has no body and goes straight to the next state.
          FSkip = length - 2;
          FState = FSkip > 0 ? TState::Skip : (FCode == kJpegSOS ? TState::Entropy : TState::Marker);
        }
        break;
      }
      default:
        break;
    }
  }
  return FState == TState::Complete;
}

// Decides what follows a marker, both between segments and at the end of scan data. The code is
// remembered because the length and the body are read before it matters whether they belonged to a
// scan header.
void TJpegEndScanner::OnMarker(unsigned char Code) {
  FCode = Code;
  if (Code == kJpegEOI)
    FState = TState::Complete;
  else if (Code == kJpegSOI || Code == 0x00)
    FState = TState::Failed;  // a second image start or a stuffed byte outside the scan data
  else if ((Code >= 0xD0 && Code <= 0xD7) || Code == 0x01)
    FState = TState::Marker;  // markers without a segment
  else
    FState = TState::LengthHigh;
}

std::size_t JpegImageLength(std::string_view Bytes) {
  TJpegEndScanner scanner;
  scanner.Feed(reinterpret_cast<const unsigned char*>(Bytes.data()), Bytes.size());
  // Gives 0 for an image that is cut short as well as for a malformed one; bytes after the end
  // marker are not counted.
  return static_cast<std::size_t>(scanner.Length());
}

// ---- Names and folders ----

std::string SceneName(TDateTime StartTime) {
  return FormatDateTime(kSceneNameFormat, StartTime, *FormatSettings());
}

std::string SceneDataFileName(std::string_view RecordDir, std::string_view CamName,
                              std::string_view DayFolderFormat, TDateTime StartTime) {
  // The milliseconds in the scene name keep apart two scenes of one camera that start within the
  // same second.
  const std::string_view dayFormat = DayFolderFormat.empty() ? kDefaultDayFolderFormat : DayFolderFormat;
  return IncludeTrailingPathDelimiter(RecordDir) + std::string(CamName) + "/" +
         FormatDateTime(dayFormat, StartTime, *FormatSettings()) + "/" + SceneName(StartTime) +
         kSceneDataExt;
}

std::string SceneIndexFileName(std::string_view DataFileName) {
  // The extension comes with its dot, as kSceneIndexExt does, so "a/b.dat" loses 4 bytes and
  // becomes "a/b.idx".
  const std::string ext = ExtractFileExt(DataFileName);
  return std::string(DataFileName.substr(0, DataFileName.size() - ext.size())) + kSceneIndexExt;
}
