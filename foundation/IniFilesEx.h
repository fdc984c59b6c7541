#pragma once
// The extended INI store: one INI file shared by the threads and programs of
// the suite, with values of any length that may hold line breaks, typed values
// in fixed text forms that do not depend on the regional settings, fonts and
// rectangles.
//
// Stored form of a value: carriage returns are dropped and each line feed
// becomes the marker "<@\n@>" (six characters); the text is cut into pieces of
// at most 65532 characters, never inside a marker; a piece whose first or last
// character is a blank, a control character or a quotation mark is stored in
// double quotes. Piece 1 goes under the key. With more than one piece, the same
// section also holds key + "__$Count" (the number of pieces), key + "__$Hash"
// (IniValueChecksum of piece 1, signed decimal) and key + "__$Line" + n for the
// pieces n = 2 .. count. A read joins the pieces only when the hash matches
// piece 1, so a key line changed by hand reads as that line alone.
//
// Typed forms: integer decimal (reads also "$" and "0x" hexadecimal); boolean
// "1"/"0" (any non-zero integer reads as true); date "dd.mm.yyyy"; time
// "hh:nn:ss.zzz"; date-time "date time", the time left out when hours, minutes
// and seconds are all zero; float with a point and up to 15 significant digits;
// font as TFontValue::ToText; rectangle "[left,top,right,bottom]".
//
// Every write of one operation (a value with all its continuation keys, a
// deletion, an erased section) replaces the file atomically once, holding the
// file's lock (FileLock.h) and retrying passing errors for up to a second.
// Reads take no lock: each reads one version of the file, and no version ever
// holds a half-written value. Errors are EIniFileException, their messages
// chained "operation -> message".
#include "DateUtils.h"
#include "FontValue.h"
#include "GraphicsTypes.h"
#include "IniFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Checksum of a stored piece: h = h + byte, then h = h - (h rotated left by 13
// bits), modulo 2^32, from h = 0; read as signed. "abc" gives 397824173.
std::int32_t IniValueChecksum(std::string_view Text);

// Thread-safe: one object may serve several threads.
class TIniFileEx {
 public:
  // FileName: a Windows-1251 path with "/" separators. Opens the file's lock;
  // the file itself is not touched.
  explicit TIniFileEx(std::string FileName);
  // REQUIRES: no other thread is inside an operation of this object.
  ~TIniFileEx();

  const std::string& FileName() const { return FIni.FileName(); }

  // Every operation with a Section or Key raises EIniFileException when the name
  // is empty ("Не указано название секции. Имя файла: <file>" or "... переменной ...").
  std::string ReadString(std::string_view Section, std::string_view Key,
                         std::string_view Default);
  // Raises "<system text> -> Unable to write to <file>" (behind the operation
  // names) when the file cannot be written; the file then keeps its old contents.
  void WriteString(std::string_view Section, std::string_view Key, std::string_view Value);

  // Typed reads give Default for an empty text or one that does not convert.
  int ReadInteger(std::string_view Section, std::string_view Key, int Default);
  void WriteInteger(std::string_view Section, std::string_view Key, int Value);
  bool ReadBool(std::string_view Section, std::string_view Key, bool Default);
  void WriteBool(std::string_view Section, std::string_view Key, bool Value);
  TDateTime ReadDate(std::string_view Section, std::string_view Key, TDateTime Default);
  void WriteDate(std::string_view Section, std::string_view Key, TDateTime Value);
  TDateTime ReadTime(std::string_view Section, std::string_view Key, TDateTime Default);
  void WriteTime(std::string_view Section, std::string_view Key, TDateTime Value);
  TDateTime ReadDateTime(std::string_view Section, std::string_view Key, TDateTime Default);
  void WriteDateTime(std::string_view Section, std::string_view Key, TDateTime Value);
  double ReadFloat(std::string_view Section, std::string_view Key, double Default);
  void WriteFloat(std::string_view Section, std::string_view Key, double Value);
  // Applies the stored text to Font (TFontValue::ApplyText; a missing key leaves
  // Font as it is) and returns it. Never raises.
  TFontValue& ReadFont(std::string_view Section, std::string_view Key, TFontValue& Font);
  void WriteFont(std::string_view Section, std::string_view Key, const TFontValue& Font);
  // Starts from Default. Enclosing brackets ( [ { and ) ] } are removed; the text
  // before the first, second and third comma gives left, top and right, the rest
  // bottom; a field that is not an integer, or whose closing comma is missing
  // (with every later field), keeps Default's value.
  TRect ReadRect(std::string_view Section, std::string_view Key, const TRect& Default);
  void WriteRect(std::string_view Section, std::string_view Key, const TRect& Value);

  // Key names as stored, continuation keys included.
  std::vector<std::string> ReadSection(std::string_view Section);
  std::vector<std::string> ReadSections();
  // "Key=Value" lines as stored (not decoded).
  std::vector<std::string> ReadSectionValues(std::string_view Section);
  bool ValueExists(std::string_view Section, std::string_view Key);
  // Whether Section holds at least one key.
  bool SectionExists(std::string_view Section);
  void EraseSection(std::string_view Section);
  // Deletes Key and its continuation keys.
  void DeleteKey(std::string_view Section, std::string_view Key);
  // Does nothing on purpose: nothing is held back, every write is on disk when
  // it returns. Kept so that callers written for a buffered store need no change.
  void UpdateFile() {}
  // Runs Writes with every write of this object held back, then replaces the
  // file once with all of them (one atomic write instead of one per key).
  // Reads inside Writes see the file as it was. When Writes raises, nothing
  // is written. REQUIRES: no other thread uses this object meanwhile.
  void WriteAll(const std::function<void()>& Writes);

 private:
  // Applies Edit to the file, or to the held-back writes inside WriteAll.
  void Modify(const std::function<void(TIniEditor&)>& Edit);
  void CheckSection(std::string_view Section) const;
  void CheckNames(std::string_view Section, std::string_view Key) const;
  // Convert(text, value) of the stored text, or Default; errors chained behind Operation.
  template <class TConvert>
  double ReadConverted(const char* Operation, std::string_view Section, std::string_view Key,
                       double Default, TConvert&& Convert);

  TIniFile FIni;
  TIniEditor* FBatch = nullptr;  // set inside WriteAll
};
