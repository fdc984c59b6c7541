/*
 * Stores typed values as text in an INI file and lifts the plain layer's limit on value length. A
 * long or multi-line text is cut into pieces: the first stays under its own key, the rest go under
 * keys derived from it, along with a piece count and a checksum of the first piece. Typed writes
 * format their value and pass through WriteString, which edits through Modify; typed reads take
 * the text from ReadString and parse it, falling back to the caller's default. WriteAll sets
 * FBatch so that edits made inside it share one editor and reach the file together.
 */
#include "IniFilesEx.h"

#include "Encoding.h"
#include "FileLock.h"
#include "NumberFormat.h"

#include <cstdio>
#include <map>

namespace {

// Six characters; the backslash and the n are two ordinary characters, not a line feed.
constexpr std::string_view kLineBreakMarker = "<@\\n@>";
// The longest value a read returns, 65534, less the two quotation marks QuotePiece may add.
constexpr size_t kPieceChars = 65532;
// Stands for a count that is absent or unreadable. Being negative, it also fails the count > 1
// test in ReadString.
constexpr int kNoCount = -65535;

// "Не указано название секции. Имя файла: " and "... переменной ..." in Windows-1251.
constexpr std::string_view kNoSectionName =
    "\xcd\xe5 \xf3\xea\xe0\xe7\xe0\xed\xee \xed\xe0\xe7\xe2\xe0\xed\xe8\xe5 "
    "\xf1\xe5\xea\xf6\xe8\xe8. \xc8\xec\xff \xf4\xe0\xe9\xeb\xe0: ";
constexpr std::string_view kNoKeyName =
    "\xcd\xe5 \xf3\xea\xe0\xe7\xe0\xed\xee \xed\xe0\xe7\xe2\xe0\xed\xe8\xe5 "
    "\xef\xe5\xf0\xe5\xec\xe5\xed\xed\xee\xe9. \xc8\xec\xff \xf4\xe0\xe9\xeb\xe0: ";

std::string CountKey(std::string_view Key) { return std::string(Key) + "__$Count"; }

// The count key of Key without taking memory for short keys; valid while the object lives.
class TCountKey {
 public:
  // The suffix takes 8 of the 96 bytes, so keys of up to 88 characters need no allocation. FName
  // points into this same object, so a copy would still view the memory of the original.
  explicit TCountKey(std::string_view Key) {
    static constexpr std::string_view kSuffix = "__$Count";
    if (Key.size() + kSuffix.size() <= sizeof FBuffer) {
      Key.copy(FBuffer, Key.size());
      kSuffix.copy(FBuffer + Key.size(), kSuffix.size());
      FName = std::string_view(FBuffer, Key.size() + kSuffix.size());
    } else {
      FLong = CountKey(Key);
      FName = FLong;
    }
  }
  operator std::string_view() const { return FName; }

 private:
  char FBuffer[96];
  std::string FLong;
  std::string_view FName;
};
std::string HashKey(std::string_view Key) { return std::string(Key) + "__$Hash"; }

// n when Name, a key name as stored, is Key + "__$Line" + n written as IntToStr
// would write it, else -1.
int64_t LineNumber(std::string_view Name, std::string_view Key) {
  static constexpr std::string_view kLine = "__$Line";
  // Stored names lose the blanks in front of them.
  while (!Key.empty() && static_cast<unsigned char>(Key.front()) <= 32) Key.remove_prefix(1);
  // The strict size test leaves at least one character after the suffix, so digits.front() below
  // is valid.
  if (Name.size() <= Key.size() + kLine.size() || !AnsiSameText(Name.substr(0, Key.size()), Key) ||
      !AnsiSameText(Name.substr(Key.size(), kLine.size()), kLine))
    return -1;
  const std::string_view digits = Name.substr(Key.size() + kLine.size());
  // Ten digits cannot overflow int64_t, and refusing a leading zero leaves one spelling for each
  // number. For Key "Text", the name "Text__$Line12" gives 12, while "Text__$Line02" and
  // "Text__$Line0" give -1.
  if (digits.size() > 10 || digits.front() == '0') return -1;
  int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Drops carriage returns, marks line feeds and cuts the text into pieces.
std::vector<std::string> EncodePieces(std::string_view Value) {
  // Since carriage returns are dropped here and AppendDecoded writes CR LF for each marker, a lone
  // LF comes back as CR LF and a lone CR is lost. An empty value yields no pieces at all, which
  // WriteString has to handle.
  std::string text;
  text.reserve(Value.size());
  for (char c : Value) {
    if (c == '\r') continue;
    if (c == '\n')
      text += kLineBreakMarker;
    else
      text += c;
  }
  std::vector<std::string> pieces;
  for (size_t begin = 0; begin < text.size();) {
    size_t end = std::min(begin + kPieceChars, text.size());
    // Each piece is decoded by itself, so a marker split over two pieces would come back as plain
    // text. The loop tries the five starts from which a marker would cross the end. With a marker
    // at 65530, the first piece ends there instead of at 65532 and the next one begins with the
    // marker; a marker at 65526 ends exactly at 65532 and stays whole.
    if (end < text.size()) {
      // Close the piece before a marker that would straddle its end.
      for (size_t p = end - (kLineBreakMarker.size() - 1); p < end; ++p) {
        if (text.compare(p, kLineBreakMarker.size(), kLineBreakMarker) == 0) {
          end = p;
          break;
        }
      }
    }
    pieces.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  return pieces;
}

// A piece in the form that a read gives back unchanged. Single quotes are
// quoted too: a read removes a pair of them as well.
std::string QuotePiece(const std::string& Piece) {
  if (Piece.empty()) return Piece;
  const auto needs = [](char C) {
    return static_cast<unsigned char>(C) <= 32 || C == '"' || C == '\'';
  };
  // A read strips one enclosing pair, so the added outer pair is what it removes, and quotes or
  // blanks inside it survive. The text 'a' is stored as "'a'" and reads back as 'a'.
  if (needs(Piece.front()) || needs(Piece.back())) return "\"" + Piece + "\"";
  return Piece;
}

void AppendDecoded(std::string& Result, std::string_view Piece) {
  for (size_t pos = 0;;) {
    // When no marker is left, marker - pos is a huge count, which substr cuts down to the rest of
    // the piece.
    const size_t marker = Piece.find(kLineBreakMarker, pos);
    Result.append(Piece.substr(pos, marker - pos));
    if (marker == std::string_view::npos) return;
    Result += "\r\n";
    pos = marker + kLineBreakMarker.size();
  }
}

// Returns Default itself after a failed parse, so the result does not depend on what the parser
// left in value.
int ToIntOr(std::optional<std::string_view> Text, int Default) {
  int value = Default;
  if (!Text || !TryTextToInt(*Text, value)) return Default;
  return value;
}

// Ties the continuation keys to the first piece they were written with. If another program has
// changed only the main key, the checksum no longer fits and ReadString leaves the old
// continuations out. A missing or unreadable checksum counts as a mismatch.
bool HashMatches(std::optional<std::string_view> HashText, std::string_view Piece) {
  int hash = 0;
  return HashText && TryTextToInt(*HashText, hash) && hash == IniValueChecksum(Piece);
}

// Removes the continuation keys of a multi-piece value, when its count key is there.
void DeleteContinuations(TIniEditor& Editor, std::string_view Section, std::string_view Key) {
  // The count must be read before its key is deleted, as it bounds which numbered keys belong to
  // the value. Without a readable count nothing is removed, so a key that merely looks like a
  // continuation stays.
  const auto countText = Editor.Value(Section, CountKey(Key));
  const int count = countText ? ToIntOr(*countText, kNoCount) : kNoCount;
  if (count == kNoCount) return;
  Editor.DeleteKey(Section, CountKey(Key));
  Editor.DeleteKey(Section, HashKey(Key));
  // The keys that are there, not every n up to a count that may be huge.
  Editor.DeleteKeys(Section, [&](std::string_view Name) {
    const int64_t n = LineNumber(Name, Key);
    return n >= 2 && n <= count;
  });
}

// Runs Body; an INI error leaving it gets Operation put in front of its message.
template <class TBody>
auto Chained(const char* Operation, TBody&& Body) -> decltype(Body()) {
  // Nested calls build a path from the outside in, such as "TIniFileEx.WriteDate ->
  // TIniFileEx.WriteString -> ..." before the original message. Exceptions of other types pass
  // through unchanged.
  try {
    return Body();
  } catch (const EIniFileException& e) {
    throw EIniFileException(std::string(Operation) + " -> " + e.what());
  }
}

// ---- fixed text forms ----

std::string DateText(TDateTime Value) {
  int year, month, day;
  DecodeDate(Value, year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
  return text;
}

std::string TimeText(int Hour, int Min, int Sec, int MSec) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", Hour, Min, Sec, MSec);
  return text;
}

std::string TimeText(TDateTime Value) {
  int hour, min, sec, msec;
  DecodeTime(Value, hour, min, sec, msec);
  return TimeText(hour, min, sec, msec);
}

std::string DateTimeText(TDateTime Value) {
  int hour, min, sec, msec;
  DecodeTime(Value, hour, min, sec, msec);
  // A time with hour, minute and second all zero is left out, milliseconds included;
  // TextToDateTime reads the lone date with a time of 0.
  if (hour == 0 && min == 0 && sec == 0) return DateText(Value);
  return DateText(Value) + " " + TimeText(hour, min, sec, msec);
}

// Reads 1 to MaxDigits decimal digits; Digits receives how many.
bool ReadNumber(std::string_view& Text, size_t MaxDigits, int& Value, size_t* Digits = nullptr) {
  size_t n = 0;
  Value = 0;
  // Reads one digit beyond the limit so that an overlong run is refused as a whole: with MaxDigits
  // 2, "123" fails instead of giving 12 and leaving "3". Text moves on only after success, but
  // Value is overwritten either way.
  while (n < Text.size() && n < MaxDigits + 1 && Text[n] >= '0' && Text[n] <= '9')
    Value = Value * 10 + (Text[n++] - '0');
  if (n == 0 || n > MaxDigits) return false;
  Text.remove_prefix(n);
  if (Digits) *Digits = n;
  return true;
}

// Consumes the separator only when it is next, so the result can also tell whether an optional
// part follows.
bool Skip(std::string_view& Text, char Separator) {
  if (Text.empty() || Text.front() != Separator) return false;
  Text.remove_prefix(1);
  return true;
}

// "d.m.yyyy" (two-digit years: 1950..2049), consuming what it reads.
bool ParseDate(std::string_view& Text, TDateTime& Value) {
  int day, month, year;
  size_t yearDigits = 0;
  if (!ReadNumber(Text, 2, day) || !Skip(Text, '.') || !ReadNumber(Text, 2, month) ||
      !Skip(Text, '.') || !ReadNumber(Text, 4, year, &yearDigits) || yearDigits == 3)
    return false;
  // Goes by the number of digits, not the value: "49" becomes 2049 and "50" becomes 1950, but
  // "0049" stays year 49. Three-digit years were refused above.
  if (yearDigits <= 2) year += year < 50 ? 2000 : 1900;
  return TryEncodeDate(year, month, day, Value);
}

// "h:n[:s[.z]]", consuming what it reads.
bool ParseTime(std::string_view& Text, TDateTime& Value) {
  int hour, min, sec = 0, msec = 0;
  if (!ReadNumber(Text, 2, hour) || !Skip(Text, ':') || !ReadNumber(Text, 2, min)) return false;
  if (Skip(Text, ':')) {
    if (!ReadNumber(Text, 2, sec)) return false;
    // The digits after the point are a number of milliseconds, not a decimal fraction: "1:02:03.5"
    // means 5 ms. TimeText pads to three digits, so written values read back the same.
    if (Skip(Text, '.') && !ReadNumber(Text, 3, msec)) return false;
  }
  return TryEncodeTime(hour, min, sec, msec, Value);
}

std::string_view TrimText(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= 32) Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= 32) Text.remove_suffix(1);
  return Text;
}

bool TextToDate(std::string_view Text, TDateTime& Value) {
  Text = TrimText(Text);
  // Text left over after the date makes the parse fail even though Value may already be set, so
  // callers must go by the result.
  return ParseDate(Text, Value) && Text.empty();
}

bool TextToTime(std::string_view Text, TDateTime& Value) {
  Text = TrimText(Text);
  return ParseTime(Text, Value) && Text.empty();
}

bool TextToDateTime(std::string_view Text, TDateTime& Value) {
  Text = TrimText(Text);
  // In "10:20:30.500" the colon comes before the point, so it is a time; in "01.02.2003 10:20" the
  // point comes first. With no colon, find gives npos, which is above any position, so a lone date
  // goes on to ParseDate.
  if (Text.find('.') == std::string_view::npos || Text.find('.') > Text.find(':'))
    return TextToTime(Text, Value);  // a time alone
  TDateTime date = 0, time = 0;
  if (!ParseDate(Text, date)) return false;
  if (!Text.empty()) {
    Text = TrimText(Text);
    if (!ParseTime(Text, time) || !Text.empty()) return false;
  }
  // In a TDateTime before day 0 the fraction still counts forward from midnight, so the time is
  // added to the magnitude: day -2 at 06:00 is -2.25, not -1.75.
  Value = date >= 0 ? date + time : date - time;
  return true;
}

std::string RectText(const TRect& Rect) {
  return "[" + std::to_string(Rect.Left) + "," + std::to_string(Rect.Top) + "," +
         std::to_string(Rect.Right) + "," + std::to_string(Rect.Bottom) + "]";
}

}  // namespace

// Adds each byte, then subtracts the sum rotated left by 13 bits, all modulo 2^32. "A" (65) gives
// 65 - 532480 = -532415, and empty text gives 0. The result is stored in files, so changing the
// formula would make existing multi-piece values read as their first piece only.
std::int32_t IniValueChecksum(std::string_view Text) {
  uint32_t h = 0;
  for (unsigned char c : Text) {
    h += c;
    h -= (h << 13) | (h >> 19);
  }
  return static_cast<std::int32_t>(h);
}

TIniFileEx::TIniFileEx(std::string FileName) : FIni(std::move(FileName)) {}

TIniFileEx::~TIniFileEx() = default;

void TIniFileEx::CheckSection(std::string_view Section) const {
  if (Section.empty()) throw EIniFileException(std::string(kNoSectionName) + FileName());
}

void TIniFileEx::CheckNames(std::string_view Section, std::string_view Key) const {
  CheckSection(Section);
  if (Key.empty()) throw EIniFileException(std::string(kNoKeyName) + FileName());
}

std::string TIniFileEx::ReadString(std::string_view Section, std::string_view Key,
                                   std::string_view Default) {
  return Chained("TIniFileEx.ReadString", [&] {
    CheckNames(Section, Key);
    // One version of the file serves the whole value.
    const auto snapshot = FIni.Snapshot();
    const int count = ToIntOr(snapshot->Find(Section, TCountKey(Key)), kNoCount);
    // A default takes the same path as a stored value, so markers in it are turned into line
    // breaks too. The views taken here point into the snapshot, which must therefore outlive them.
    const std::string_view first = snapshot->Find(Section, Key).value_or(Default);
    std::string result;
    AppendDecoded(result, first);
    if (count > 1 && HashMatches(snapshot->Find(Section, HashKey(Key)), first)) {
      // Pieces 2..count in order; a missing piece adds nothing. Only the keys
      // that are there are visited, whatever the count says.
      std::map<int64_t, std::string_view> pieces;
      for (const TIniEntry& entry : snapshot->Entries(Section)) {
        const int64_t n = LineNumber(entry.Key, Key);
        // The map puts the pieces in number order whatever their order in the file, and emplace
        // keeps the first of repeated keys. With a count of 3 and no second piece, the result is
        // piece 1 followed by piece 3.
        if (n >= 2 && n <= count) pieces.emplace(n, entry.Value);
      }
      for (const auto& [n, piece] : pieces) AppendDecoded(result, piece);
    }
    return result;
  });
}

void TIniFileEx::WriteString(std::string_view Section, std::string_view Key,
                             std::string_view Value) {
  Chained("TIniFileEx.WriteString", [&] {
    CheckNames(Section, Key);
    const std::vector<std::string> pieces = EncodePieces(Value);
    Modify([&](TIniEditor& Editor) {
      // Old continuations go first; otherwise a shorter new value would leave a count and pieces
      // from the longer one. All the edits form one change, so readers do not meet a half-written
      // value. A text of 70000 plain characters becomes pieces of 65532 and 4468, with a count of
      // 2.
      DeleteContinuations(Editor, Section, Key);
      Editor.WriteString(Section, Key, pieces.empty() ? std::string() : QuotePiece(pieces[0]));
      if (pieces.size() < 2) return;
      Editor.WriteString(Section, CountKey(Key), std::to_string(pieces.size()));
      // The checksum covers the piece without added quotes, because ReadString compares it with
      // the value after the read rules have removed them.
      Editor.WriteString(Section, HashKey(Key), std::to_string(IniValueChecksum(pieces[0])));
      for (size_t n = 2; n <= pieces.size(); ++n)
        Editor.WriteString(Section, std::string(Key) + "__$Line" + std::to_string(n),
                           QuotePiece(pieces[n - 1]));
    });
  });
}

// Inside WriteAll the edit only changes the shared editor; outside it, each call is a file
// replacement of its own.
void TIniFileEx::Modify(const std::function<void(TIniEditor&)>& Edit) {
  if (FBatch)
    Edit(*FBatch);
  else
    FIni.Modify(Edit);
}

// Reads made inside Writes still go to the file, so they do not see the edits pending in the
// batch.
void TIniFileEx::WriteAll(const std::function<void()>& Writes) {
  Chained("TIniFileEx.WriteAll", [&] {
    FIni.Modify([&](TIniEditor& Editor) {
      FBatch = &Editor;
      try {
        Writes();
      } catch (...) {
        // The editor belongs to the FIni.Modify call, so the pointer must be cleared on this way
        // out as well, or later writes would go to an editor that is gone.
        FBatch = nullptr;
        throw;
      }
      FBatch = nullptr;
    });
  });
}

// Reads with an empty default, which the date and time parsers refuse, so a missing key gives
// Default. Default is returned explicitly because Convert may have set value before failing.
template <class TConvert>
double TIniFileEx::ReadConverted(const char* Operation, std::string_view Section,
                                 std::string_view Key, double Default, TConvert&& Convert) {
  return Chained(Operation, [&] {
    double value = Default;
    return Convert(ReadString(Section, Key, ""), value) ? value : Default;
  });
}

// Names are checked in ReadString, so an empty section or key raises here instead of giving
// Default.
int TIniFileEx::ReadInteger(std::string_view Section, std::string_view Key, int Default) {
  return ToIntOr(ReadString(Section, Key, ""), Default);
}

void TIniFileEx::WriteInteger(std::string_view Section, std::string_view Key, int Value) {
  WriteString(Section, Key, std::to_string(Value));
}

bool TIniFileEx::ReadBool(std::string_view Section, std::string_view Key, bool Default) {
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TIniFileEx::WriteBool(std::string_view Section, std::string_view Key, bool Value) {
  WriteString(Section, Key, Value ? "1" : "0");
}

TDateTime TIniFileEx::ReadDate(std::string_view Section, std::string_view Key, TDateTime Default) {
  return ReadConverted("TIniFileEx.ReadDate", Section, Key, Default, TextToDate);
}

void TIniFileEx::WriteDate(std::string_view Section, std::string_view Key, TDateTime Value) {
  Chained("TIniFileEx.WriteDate", [&] { WriteString(Section, Key, DateText(Value)); });
}

TDateTime TIniFileEx::ReadTime(std::string_view Section, std::string_view Key, TDateTime Default) {
  return ReadConverted("TIniFileEx.ReadTime", Section, Key, Default, TextToTime);
}

void TIniFileEx::WriteTime(std::string_view Section, std::string_view Key, TDateTime Value) {
  Chained("TIniFileEx.WriteTime", [&] { WriteString(Section, Key, TimeText(Value)); });
}

TDateTime TIniFileEx::ReadDateTime(std::string_view Section, std::string_view Key,
                                   TDateTime Default) {
  return ReadConverted("TIniFileEx.ReadDateTime", Section, Key, Default, TextToDateTime);
}

void TIniFileEx::WriteDateTime(std::string_view Section, std::string_view Key, TDateTime Value) {
  Chained("TIniFileEx.WriteDateTime", [&] { WriteString(Section, Key, DateTimeText(Value)); });
}

double TIniFileEx::ReadFloat(std::string_view Section, std::string_view Key, double Default) {
  return ReadConverted("TIniFileEx.ReadFloat", Section, Key, Default,
                       [](std::string_view Text, double& Value) {
                         // The point is fixed here and in WriteFloat, so files do not depend on
                         // regional settings.
                         return TryStrToFloat(Text, Value, '.');
                       });
}

void TIniFileEx::WriteFloat(std::string_view Section, std::string_view Key, double Value) {
  Chained("TIniFileEx.WriteFloat", [&] { WriteString(Section, Key, FloatToStrGeneral(Value, '.')); });
}

// The font's own text serves as the default, so a missing key applies what Font already holds.
// Unlike the other reads, this one also swallows the error for an empty section or key name.
TFontValue& TIniFileEx::ReadFont(std::string_view Section, std::string_view Key, TFontValue& Font) {
  try {
    Font.ApplyText(ReadString(Section, Key, Font.ToText()));
  } catch (const std::exception&) {
    // A font that cannot be read stays as it was.
  }
  return Font;
}

void TIniFileEx::WriteFont(std::string_view Section, std::string_view Key, const TFontValue& Font) {
  Chained("TIniFileEx.WriteFont", [&] { WriteString(Section, Key, Font.ToText()); });
}

TRect TIniFileEx::ReadRect(std::string_view Section, std::string_view Key, const TRect& Default) {
  const std::string stored = ReadString(Section, Key, RectText(Default));
  std::string_view text = TrimText(stored);
  // Any opening bracket pairs with any closing one, and text without brackets is accepted too.
  if (text.size() >= 2 && std::string_view("([{").find(text.front()) != std::string_view::npos &&
      std::string_view(")]}").find(text.back()) != std::string_view::npos) {
    text = text.substr(1, text.size() - 2);
  }
  TRect result = Default;
  // Must keep the order in which RectText writes the sides.
  int* const sides[] = {&result.Left, &result.Top, &result.Right, &result.Bottom};
  for (int side = 0; side < 4; ++side) {
    std::string_view field = text;
    if (side < 3) {
      const size_t comma = text.find(',');
      // A side before the last counts only when a comma follows it: "10,20" sets Left and leaves
      // Top, Right and Bottom at Default.
      if (comma == std::string_view::npos) break;  // this side and the later ones keep Default
      field = text.substr(0, comma);
      text.remove_prefix(comma + 1);
    }
    int value = 0;
    if (TryTextToInt(field, value)) *sides[side] = value;
  }
  return result;
}

void TIniFileEx::WriteRect(std::string_view Section, std::string_view Key, const TRect& Value) {
  Chained("TIniFileEx.WriteRect", [&] { WriteString(Section, Key, RectText(Value)); });
}

// The names come straight from the plain layer, so the count, checksum and continuation keys of
// long values are listed beside the main keys.
std::vector<std::string> TIniFileEx::ReadSection(std::string_view Section) {
  return Chained("TIniFileEx.ReadSection", [&] {
    CheckSection(Section);
    return FIni.ReadSection(Section);
  });
}

std::vector<std::string> TIniFileEx::ReadSections() { return FIni.ReadSections(); }

// Values are not joined or decoded here: a multi-piece value shows as its separate keys, with the
// line break markers still in them.
std::vector<std::string> TIniFileEx::ReadSectionValues(std::string_view Section) {
  return Chained("TIniFileEx.ReadSectionValues", [&] {
    CheckSection(Section);
    return FIni.ReadSectionValues(Section);
  });
}

bool TIniFileEx::ValueExists(std::string_view Section, std::string_view Key) {
  Key = TrimText(Key);  // as the names are stored
  for (const std::string& name : ReadSection(Section))
    if (AnsiSameText(name, Key)) return true;
  return false;
}

// A section head with no keys under it counts as absent, and an empty name raises through
// ReadSection.
bool TIniFileEx::SectionExists(std::string_view Section) { return !ReadSection(Section).empty(); }

void TIniFileEx::EraseSection(std::string_view Section) {
  Chained("TIniFileEx.EraseSection", [&] {
    CheckSection(Section);
    Modify([&](TIniEditor& Editor) { Editor.EraseSection(Section); });
  });
}

void TIniFileEx::DeleteKey(std::string_view Section, std::string_view Key) {
  Chained("TIniFileEx.DeleteKey", [&] {
    CheckNames(Section, Key);
    Modify([&](TIniEditor& Editor) {
      // Has to run in the same edit as the deletion below, so that no reader finds the main key
      // gone while its count and pieces remain.
      DeleteContinuations(Editor, Section, Key);
      Editor.DeleteKey(Section, Key);
    });
  });
}
