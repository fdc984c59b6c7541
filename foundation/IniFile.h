#pragma once
// The plain INI layer: Windows-1251 INI files with CR LF line ends, read and
// written by the rules of the Windows profile functions.
//
// - "[Name]" on a line of its own starts a section; "Key=Value" lines follow.
//   Section and key names match without regard to letter case (Windows-1251
//   rules) and without the blanks around them; they are written without those
//   blanks. Where a name is repeated, the first section or key counts.
// - A value read loses the blanks and control characters at both ends and one
//   pair of enclosing quotation marks (both ' or both "), and is cut to 65534
//   characters (a buffer of 65535 with its terminator).
// - Writing a key replaces its line in place, or adds the line after the last
//   non-blank line of its section; a missing section goes to the end of the file.
// - Lines that are neither section heads nor "Key=Value" (comments starting with
//   ";", lines without "=") are kept as they are and otherwise ignored.
// - Files may end without a line break, start with a UTF-8 byte-order mark, use
//   LF or CR LF line ends and have blanks around "="; a rewritten file keeps its
//   lines byte for byte and ends every line with CR LF.
//
// Every write replaces the whole file atomically, holding the file's TFileLock,
// so readers anywhere see the old file or the new one. Reads take no lock; they
// share one parsed copy of the file per process, checked against the file on
// every read (see TIniFile).
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TFileLock;

// Raised by INI files on failure. Messages are Windows-1251 text.
class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Longest value a read gives back.
inline constexpr size_t kIniMaxValueChars = 65534;
// Largest file the layer reads; a larger one reads as empty and is never written.
inline constexpr size_t kIniMaxFileBytes = 32u << 20;

// One key line as read: the key as stored and the value by the read rules.
struct TIniEntry {
  std::string_view Key;
  std::string_view Value;
};

// One parsed version of a file. Immutable and thread-safe.
class TIniSnapshot {
 public:
  // Parses Content (the file's bytes); never fails.
  explicit TIniSnapshot(std::string Content);
  TIniSnapshot(const TIniSnapshot&) = delete;
  TIniSnapshot& operator=(const TIniSnapshot&) = delete;

  const std::string& Content() const { return FContent; }
  // The value of Key in Section, or nothing when there is no such key.
  std::optional<std::string_view> Find(std::string_view Section, std::string_view Key) const;
  // Key lines of the first section named Section, in file order, repeats included;
  // empty when there is no such section.
  const std::vector<TIniEntry>& Entries(std::string_view Section) const;
  // Key names of Section as stored, each name once, in file order.
  std::vector<std::string> Keys(std::string_view Section) const;
  // "Key=Value" for each key of Section (the value as read), in file order.
  std::vector<std::string> SectionValues(std::string_view Section) const;
  // Section names as stored, each name once, in file order.
  std::vector<std::string> Sections() const;

  // Lines of the file without their line ends, after any byte-order mark.
  const std::vector<std::string_view>& Lines() const { return FLines; }
  bool HasByteOrderMark() const { return FBom; }

 private:
  struct TCaseInsensitiveHash {
    size_t operator()(std::string_view Text) const;
  };
  struct TCaseInsensitiveEqual {
    bool operator()(std::string_view A, std::string_view B) const;
  };
  using TNameIndex =
      std::unordered_map<std::string_view, size_t, TCaseInsensitiveHash, TCaseInsensitiveEqual>;
  struct TSection {
    std::string_view Name;
    std::vector<TIniEntry> Entries;
    TNameIndex KeyIndex;  // first entry of each key
  };
  const TSection* FindSection(std::string_view Section) const;

  std::string FContent;
  bool FBom = false;
  std::vector<std::string_view> FLines;
  std::vector<TSection> FSections;
  TNameIndex FSectionIndex;  // first section of each name
};

// Changes to one file, made on its lines; the result is written as a whole.
class TIniEditor {
 public:
  explicit TIniEditor(const TIniSnapshot& From);

  // Sets Key of Section to Value (by the write rules above). Line breaks in the
  // names or the value would start new lines and become blanks.
  void WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
  // Removes every line of Key in the first section named Section.
  void DeleteKey(std::string_view Section, std::string_view Key);
  // Removes every key line of the first section named Section whose name (as
  // stored) Matches, in one pass over the section.
  void DeleteKeys(std::string_view Section,
                  const std::function<bool(std::string_view)>& Matches);
  // Removes every section named Section with all its lines.
  void EraseSection(std::string_view Section);
  // Removes every line: the file is written anew by the writes that follow.
  void Clear();

  // The value of Key in Section as a read would give it now, or nothing.
  std::optional<std::string> Value(std::string_view Section, std::string_view Key) const;
  // Key names of the first section named Section as stored, repeats included.
  std::vector<std::string> Keys(std::string_view Section) const;

  bool Changed() const { return FChanged; }
  // The file's new bytes: every line ended by CR LF.
  std::string Bytes() const;

 private:
  struct TRange {
    size_t Begin, End;  // lines of the section after its head
  };
  std::optional<TRange> SectionRange(std::string_view Section, size_t From = 0) const;

  bool FBom;
  std::vector<std::string> FLines;
  bool FChanged = false;
};

// One plain INI file. Holds only its name and lock; every operation goes to the
// file. Thread-safe. A read sees a change made through this layer by any thread
// or process of this user at once. A change made by any other program is seen
// by the first read of a TIniFile created after it, and by older objects within
// 20 ms (the file's identity — device, inode, size, modification and change
// times — is then checked again).
class TIniFile {
 public:
  // FileName: a Windows-1251 path with "/" separators. The file is not touched.
  explicit TIniFile(std::string FileName);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return FFileName; }

  // Reads: a missing or unreadable file reads as empty; they never raise.
  std::string ReadString(std::string_view Section, std::string_view Key,
                         std::string_view Default) const;
  // The value's leading sign and decimal digits (0 when there are none);
  // Default when the key is missing or empty. Out-of-range numbers are clamped.
  int ReadInteger(std::string_view Section, std::string_view Key, int Default) const;
  // ReadInteger(Default ? 1 : 0) != 0.
  bool ReadBool(std::string_view Section, std::string_view Key, bool Default) const;
  std::vector<std::string> ReadSection(std::string_view Section) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSectionValues(std::string_view Section) const;
  // Whether Section holds at least one key.
  bool SectionExists(std::string_view Section) const;
  bool ValueExists(std::string_view Section, std::string_view Key) const;

  // Writes: each replaces the file atomically, retrying a moment on passing
  // errors. On failure they raise EIniFileException "<system text> -> Unable to
  // write to <file name>" and the file keeps its old contents. A file that exists
  // but cannot be read (or is too large) is never overwritten.
  void WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
  void WriteInteger(std::string_view Section, std::string_view Key, int Value);
  void WriteBool(std::string_view Section, std::string_view Key, bool Value);
  void DeleteKey(std::string_view Section, std::string_view Key);
  void EraseSection(std::string_view Section);
  // Does nothing on purpose: nothing is held back, every write is on disk when
  // it returns. Kept so that callers written for a buffered store need no change.
  void UpdateFile() {}

  // The file as it is now, parsed. Never null.
  std::shared_ptr<const TIniSnapshot> Snapshot() const;
  // Applies Edit to the file's current contents and writes the result as one
  // atomic replacement, holding the file lock throughout; writes nothing when
  // Edit changes nothing. Raises as the writes above.
  void Modify(const std::function<void(TIniEditor&)>& Edit);
  // The lock of this file, shared with every other user of the same path.
  TFileLock& Lock() { return *FLock; }

 private:
  // The file's current contents; ForWrite checks the file itself. A file that
  // exists but cannot be read gives an empty snapshot and its errno in *Error.
  std::shared_ptr<const TIniSnapshot> LoadChecked(bool ForWrite, int* Error) const;

  std::string FFileName;
  std::string FFsPath;
  std::unique_ptr<TFileLock> FLock;
  mutable std::atomic<bool> FLooked{false};  // a read has checked the file since creation
};

// The leading sign and decimal digits of Text, as the Windows profile functions
// read integers; 0 when there are none; clamped to the int range.
int ProfileTextToInt(std::string_view Text);
