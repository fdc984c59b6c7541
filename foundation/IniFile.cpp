#include "IniFile.h"

#include "AtomicFile.h"
#include "Encoding.h"
#include "FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <mutex>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 32; }

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  return Text;
}

// A value as the read rules give it back.
std::string_view ReadValue(std::string_view Raw) {
  std::string_view value = Trim(Raw);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value.substr(0, kIniMaxValueChars);
}

enum class TLineKind { Other, Section, Key };

struct TLineInfo {
  TLineKind Kind = TLineKind::Other;
  std::string_view Name;
  std::string_view Value;
};

// What one line of the file is. A head without its closing "]" still names a
// section (the rest of the line), so a damaged head does not mix its keys into
// the section before it.
TLineInfo ClassifyLine(std::string_view Line) {
  const std::string_view text = Trim(Line);
  if (text.empty() || text.front() == ';') return {};
  if (text.front() == '[') {
    std::string_view name = text.substr(1);
    if (const size_t close = name.rfind(']'); close != std::string_view::npos)
      name = name.substr(0, close);
    return {TLineKind::Section, Trim(name), {}};
  }
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {};
  return {TLineKind::Key, Trim(text.substr(0, equals)), ReadValue(text.substr(equals + 1))};
}

const std::array<unsigned char, 256>& LowerTable() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(AnsiLowerChar(char(c)));
    return t;
  }();
  return table;
}

// A name with its line breaks turned into blanks, so that it stays on its line.
std::string OneLine(std::string_view Text) {
  std::string line(Text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

}  // namespace

// ---- TIniSnapshot ----

size_t TIniSnapshot::TCaseInsensitiveHash::operator()(std::string_view Text) const {
  const auto& lower = LowerTable();
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : Text) h = (h ^ lower[c]) * 1099511628211ull;
  return static_cast<size_t>(h);
}

bool TIniSnapshot::TCaseInsensitiveEqual::operator()(std::string_view A, std::string_view B) const {
  if (A.size() != B.size()) return false;
  const auto& lower = LowerTable();
  for (size_t i = 0; i < A.size(); ++i)
    if (lower[static_cast<unsigned char>(A[i])] != lower[static_cast<unsigned char>(B[i])])
      return false;
  return true;
}

TIniSnapshot::TIniSnapshot(std::string Content) : FContent(std::move(Content)) {
  std::string_view rest = FContent;
  if (rest.starts_with(kByteOrderMark)) {
    FBom = true;
    rest.remove_prefix(kByteOrderMark.size());
  }
  size_t current = SIZE_MAX;  // section that takes key lines; none before the first head
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    FLines.push_back(line);

    const TLineInfo info = ClassifyLine(line);
    if (info.Kind == TLineKind::Section) {
      // A repeated head: its keys are hidden behind the first section of the name.
      current = SIZE_MAX;
      if (FSectionIndex.emplace(info.Name, FSections.size()).second) {
        current = FSections.size();
        FSections.push_back(TSection{info.Name, {}, {}});
      }
    } else if (info.Kind == TLineKind::Key && current != SIZE_MAX) {
      TSection& section = FSections[current];
      section.KeyIndex.emplace(info.Name, section.Entries.size());
      section.Entries.push_back(TIniEntry{info.Name, info.Value});
    }
  }
}

const TIniSnapshot::TSection* TIniSnapshot::FindSection(std::string_view Section) const {
  const auto it = FSectionIndex.find(Trim(Section));
  return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
}

std::optional<std::string_view> TIniSnapshot::Find(std::string_view Section,
                                                   std::string_view Key) const {
  const TSection* section = FindSection(Section);
  if (!section) return std::nullopt;
  const auto it = section->KeyIndex.find(Trim(Key));
  if (it == section->KeyIndex.end()) return std::nullopt;
  return section->Entries[it->second].Value;
}

const std::vector<TIniEntry>& TIniSnapshot::Entries(std::string_view Section) const {
  static const std::vector<TIniEntry> none;
  const TSection* section = FindSection(Section);
  return section ? section->Entries : none;
}

std::vector<std::string> TIniSnapshot::Keys(std::string_view Section) const {
  std::vector<std::string> keys;
  if (const TSection* section = FindSection(Section)) {
    for (size_t i = 0; i < section->Entries.size(); ++i)
      if (section->KeyIndex.at(section->Entries[i].Key) == i)
        keys.emplace_back(section->Entries[i].Key);
  }
  return keys;
}

std::vector<std::string> TIniSnapshot::SectionValues(std::string_view Section) const {
  std::vector<std::string> lines;
  if (const TSection* section = FindSection(Section)) {
    for (size_t i = 0; i < section->Entries.size(); ++i) {
      const TIniEntry& entry = section->Entries[i];
      if (section->KeyIndex.at(entry.Key) == i)
        lines.push_back(std::string(entry.Key) + "=" + std::string(entry.Value));
    }
  }
  return lines;
}

std::vector<std::string> TIniSnapshot::Sections() const {
  std::vector<std::string> names;
  names.reserve(FSections.size());
  for (const TSection& section : FSections) names.emplace_back(section.Name);
  return names;
}

// ---- TIniEditor ----

TIniEditor::TIniEditor(const TIniSnapshot& From)
    : FBom(From.HasByteOrderMark()), FLines(From.Lines().begin(), From.Lines().end()) {}

std::optional<TIniEditor::TRange> TIniEditor::SectionRange(std::string_view Section,
                                                           size_t From) const {
  Section = Trim(Section);
  size_t i = From;
  for (; i < FLines.size(); ++i) {
    const TLineInfo info = ClassifyLine(FLines[i]);
    if (info.Kind == TLineKind::Section && AnsiSameText(info.Name, Section)) break;
  }
  if (i >= FLines.size()) return std::nullopt;
  TRange range{i + 1, i + 1};
  while (range.End < FLines.size() && ClassifyLine(FLines[range.End]).Kind != TLineKind::Section)
    ++range.End;
  return range;
}

void TIniEditor::WriteString(std::string_view Section, std::string_view Key,
                             std::string_view Value) {
  // Names are stored as a read finds them: without blanks around them.
  const std::string section(Trim(OneLine(Section))), key(Trim(OneLine(Key)));
  const std::string value = OneLine(Value);
  const auto range = SectionRange(section);
  if (!range) {
    if (!FLines.empty() && !Trim(FLines.back()).empty()) FLines.emplace_back();
    FLines.push_back("[" + section + "]");
    FLines.push_back(key + "=" + value);
    FChanged = true;
    return;
  }
  size_t lastFilled = range->Begin - 1;
  for (size_t i = range->Begin; i < range->End; ++i) {
    const TLineInfo info = ClassifyLine(FLines[i]);
    if (info.Kind == TLineKind::Key && AnsiSameText(info.Name, key)) {
      std::string line = std::string(info.Name) + "=" + value;
      if (line != FLines[i]) {
        FLines[i] = std::move(line);
        FChanged = true;
      }
      return;
    }
    if (!Trim(FLines[i]).empty()) lastFilled = i;
  }
  FLines.insert(FLines.begin() + static_cast<ptrdiff_t>(lastFilled + 1), key + "=" + value);
  FChanged = true;
}

void TIniEditor::DeleteKey(std::string_view Section, std::string_view Key) {
  Key = Trim(Key);
  DeleteKeys(Section, [Key](std::string_view Name) { return AnsiSameText(Name, Key); });
}

void TIniEditor::DeleteKeys(std::string_view Section,
                            const std::function<bool(std::string_view)>& Matches) {
  const auto range = SectionRange(Section);
  if (!range) return;
  // One pass that closes the gaps, however many lines go.
  size_t kept = range->Begin;
  for (size_t i = range->Begin; i < range->End; ++i) {
    const TLineInfo info = ClassifyLine(FLines[i]);
    if (info.Kind == TLineKind::Key && Matches(info.Name)) continue;
    if (kept != i) FLines[kept] = std::move(FLines[i]);
    ++kept;
  }
  if (kept == range->End) return;
  FLines.erase(FLines.begin() + static_cast<ptrdiff_t>(kept),
               FLines.begin() + static_cast<ptrdiff_t>(range->End));
  FChanged = true;
}

void TIniEditor::EraseSection(std::string_view Section) {
  Section = Trim(Section);
  // One pass over the file, however often the section is repeated.
  bool erasing = false;
  size_t kept = 0;
  for (size_t i = 0; i < FLines.size(); ++i) {
    const TLineInfo info = ClassifyLine(FLines[i]);
    if (info.Kind == TLineKind::Section) erasing = AnsiSameText(info.Name, Section);
    if (erasing) continue;
    if (kept != i) FLines[kept] = std::move(FLines[i]);
    ++kept;
  }
  if (kept == FLines.size()) return;
  FLines.resize(kept);
  FChanged = true;
}

void TIniEditor::Clear() {
  if (FLines.empty() && !FBom) return;
  FLines.clear();
  FBom = false;
  FChanged = true;
}

std::optional<std::string> TIniEditor::Value(std::string_view Section,
                                             std::string_view Key) const {
  Key = Trim(Key);
  if (const auto range = SectionRange(Section)) {
    for (size_t i = range->Begin; i < range->End; ++i) {
      const TLineInfo info = ClassifyLine(FLines[i]);
      if (info.Kind == TLineKind::Key && AnsiSameText(info.Name, Key)) return std::string(info.Value);
    }
  }
  return std::nullopt;
}

std::vector<std::string> TIniEditor::Keys(std::string_view Section) const {
  std::vector<std::string> keys;
  if (const auto range = SectionRange(Section)) {
    for (size_t i = range->Begin; i < range->End; ++i) {
      const TLineInfo info = ClassifyLine(FLines[i]);
      if (info.Kind == TLineKind::Key) keys.emplace_back(info.Name);
    }
  }
  return keys;
}

std::string TIniEditor::Bytes() const {
  size_t size = FBom ? kByteOrderMark.size() : 0;
  for (const std::string& line : FLines) size += line.size() + 2;
  std::string bytes;
  bytes.reserve(size);
  if (FBom) bytes += kByteOrderMark;
  for (const std::string& line : FLines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

// ---- the parsed-file cache ----
//
// One parsed copy per file and process. A copy is good while the file's change
// counter (bumped by every writer of this layer, in any process) is unchanged;
// writers outside the layer are caught by comparing the file's identity at the
// first read of a TIniFile object and at most 20 ms after the last comparison.
// File times have a coarse grain: a file changed within that grain of our read
// may keep its times, so such a copy is trusted only after its bytes compared equal.

namespace {

constexpr auto kForeignChangeWindow = std::chrono::milliseconds(20);
constexpr size_t kMaxCachedFiles = 256;

struct TCacheSlot {
  std::shared_ptr<const TIniSnapshot> Snapshot;
  bool Exists = false;
  TFileIdentity Id;
  uint64_t Generation = 0;
  std::chrono::steady_clock::time_point CheckedAt;
  bool Settled = false;  // the file's times are older than our read by more than their grain
};

struct TCache {
  std::mutex Mutex;
  std::unordered_map<std::string, TCacheSlot> Slots;  // by file-system path; guarded by Mutex
};

TCache& Cache() {
  static TCache* cache = new TCache;  // used until the process ends
  return *cache;
}

const std::shared_ptr<const TIniSnapshot>& EmptySnapshot() {
  static const auto empty = std::make_shared<const TIniSnapshot>(std::string());
  return empty;
}

timespec RealTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Whether a file whose identity is Id, read at ReadAt, can no longer change
// without changing its times.
bool IsSettled(const TFileIdentity& Id, const timespec& ReadAt) {
  // Whole-second times (FAT, old file systems) have a grain of up to 2 s.
  const bool coarse = Id.ChangeTime.tv_nsec == 0 && Id.ModifyTime.tv_nsec == 0;
  const int64_t grainNs = coarse ? 2'000'000'000 : 50'000'000;
  const int64_t change = Id.ChangeTime.tv_sec * 1'000'000'000ll + Id.ChangeTime.tv_nsec;
  const int64_t read = ReadAt.tv_sec * 1'000'000'000ll + ReadAt.tv_nsec;
  return change + grainNs < read;
}

// Reads the whole regular file at FsPath into Bytes with the identity of what
// was read. Returns 0 or an errno (EFBIG for a file above kIniMaxFileBytes).
int ReadWholeFile(const std::string& FsPath, std::string& Bytes, TFileIdentity& Id) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the reader.
  const int fd = open(FsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  int rc = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      rc = errno;
      break;
    }
    if (!S_ISREG(st.st_mode)) {
      rc = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      break;
    }
    if (static_cast<uint64_t>(st.st_size) > kIniMaxFileBytes) {
      rc = EFBIG;
      break;
    }
    // One byte more than the size tells a file that grows while we read it.
    Bytes.resize(static_cast<size_t>(st.st_size) + 1);
    size_t done = 0;
    rc = 0;
    while (done < Bytes.size()) {
      const ssize_t n = pread(fd, Bytes.data() + done, Bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) rc = errno;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (rc != 0) break;
    Bytes.resize(done);
    struct stat after {};
    if (fstat(fd, &after) != 0) {
      rc = errno;
      break;
    }
    Id = TFileIdentity::FromStat(after);
    // Changed under our feet by a writer that does not replace files: read again.
    if (TFileIdentity::FromStat(st) == Id && done == static_cast<size_t>(st.st_size)) break;
  }
  close(fd);
  return rc;
}

}  // namespace

std::shared_ptr<const TIniSnapshot> TIniFile::Snapshot() const {
  return LoadChecked(false, nullptr);
}

std::shared_ptr<const TIniSnapshot> TIniFile::LoadChecked(bool ForWrite, int* Error) const {
  TCache& cache = Cache();
  const bool firstLook = !FLooked.exchange(true, std::memory_order_relaxed);
  const uint64_t generation = FLock->Generation();
  const auto now = std::chrono::steady_clock::now();
  TCacheSlot slot;
  {
    std::lock_guard<std::mutex> hold(cache.Mutex);
    const auto it = cache.Slots.find(FFsPath);
    if (it != cache.Slots.end()) {
      const TCacheSlot& cached = it->second;
      if (!ForWrite && !firstLook && FLock->IsShared() && cached.Generation == generation &&
          now - cached.CheckedAt < kForeignChangeWindow) {
        return cached.Snapshot;
      }
      slot = cached;
    }
  }

  struct stat st {};
  if (stat(FFsPath.c_str(), &st) != 0) {
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR) {
      if (Error) *Error = error;
      return EmptySnapshot();
    }
    slot = TCacheSlot{EmptySnapshot(), false, {}, generation, now, true};
  } else if (!(slot.Snapshot && slot.Exists && slot.Id == TFileIdentity::FromStat(st) &&
               slot.Settled)) {
    const timespec readAt = RealTimeNow();
    std::string bytes;
    TFileIdentity id;
    if (const int error = ReadWholeFile(FFsPath, bytes, id); error != 0) {
      if (error != ENOENT) {
        if (Error) *Error = error;
        return EmptySnapshot();
      }
      slot = TCacheSlot{EmptySnapshot(), false, {}, generation, now, true};
    } else {
      const bool same = slot.Snapshot && slot.Exists && slot.Id == id &&
                        slot.Snapshot->Content() == bytes;
      if (!same) slot.Snapshot = std::make_shared<const TIniSnapshot>(std::move(bytes));
      slot.Exists = true;
      slot.Id = id;
      slot.Settled = IsSettled(id, readAt);
    }
  }
  slot.Generation = generation;
  slot.CheckedAt = now;
  std::lock_guard<std::mutex> hold(cache.Mutex);
  if (cache.Slots.size() >= kMaxCachedFiles && !cache.Slots.contains(FFsPath)) cache.Slots.clear();
  cache.Slots[FFsPath] = slot;
  return slot.Snapshot;
}

// ---- TIniFile ----

TIniFile::TIniFile(std::string FileName)
    : FFileName(std::move(FileName)),
      FFsPath(ToFsPath(FFileName)),
      FLock(std::make_unique<TFileLock>(FFileName)) {}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(std::string_view Section, std::string_view Key,
                                 std::string_view Default) const {
  const auto snapshot = Snapshot();
  return std::string(snapshot->Find(Section, Key).value_or(Default));
}

int ProfileTextToInt(std::string_view Text) {
  size_t i = 0;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  int64_t value = 0;
  for (; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i) {
    value = value * 10 + (Text[i] - '0');
    if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

int TIniFile::ReadInteger(std::string_view Section, std::string_view Key, int Default) const {
  const auto snapshot = Snapshot();
  const auto value = snapshot->Find(Section, Key);
  if (!value || value->empty()) return Default;
  return ProfileTextToInt(*value);
}

bool TIniFile::ReadBool(std::string_view Section, std::string_view Key, bool Default) const {
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view Section) const {
  return Snapshot()->Keys(Section);
}

std::vector<std::string> TIniFile::ReadSections() const { return Snapshot()->Sections(); }

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view Section) const {
  return Snapshot()->SectionValues(Section);
}

bool TIniFile::SectionExists(std::string_view Section) const {
  return !Snapshot()->Entries(Section).empty();
}

bool TIniFile::ValueExists(std::string_view Section, std::string_view Key) const {
  return Snapshot()->Find(Section, Key).has_value();
}

void TIniFile::WriteString(std::string_view Section, std::string_view Key,
                           std::string_view Value) {
  Modify([&](TIniEditor& Editor) { Editor.WriteString(Section, Key, Value); });
}

void TIniFile::WriteInteger(std::string_view Section, std::string_view Key, int Value) {
  WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(std::string_view Section, std::string_view Key, bool Value) {
  WriteString(Section, Key, Value ? "1" : "0");
}

void TIniFile::DeleteKey(std::string_view Section, std::string_view Key) {
  Modify([&](TIniEditor& Editor) { Editor.DeleteKey(Section, Key); });
}

void TIniFile::EraseSection(std::string_view Section) {
  Modify([&](TIniEditor& Editor) { Editor.EraseSection(Section); });
}

void TIniFile::Modify(const std::function<void(TIniEditor&)>& Edit) {
  const auto fail = [this](int Error) {
    return EIniFileException(SystemErrorText(Error) + " -> Unable to write to " + FFileName);
  };
  TFileLockGuard hold(*FLock);
  int readError = 0;
  const auto current = LoadChecked(true, &readError);
  // A file we cannot read would lose its contents if rewritten.
  if (readError != 0) throw fail(readError);
  TIniEditor editor(*current);
  Edit(editor);
  if (!editor.Changed()) return;
  std::string bytes = editor.Bytes();
  if (bytes.size() > kIniMaxFileBytes) throw fail(EFBIG);

  TFileIdentity id;
  const int rc = RetryFileWrite([&] { return ReplaceFileAtomically(FFsPath, bytes, &id); });
  // Even a failed attempt may have replaced the file (its folder could not be
  // flushed): tell the other readers to look.
  FLock->BumpGeneration();
  if (rc != 0) throw fail(rc);

  TCacheSlot slot{std::make_shared<const TIniSnapshot>(std::move(bytes)), true, id,
                  FLock->Generation(), std::chrono::steady_clock::now(), false};
  TCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.Mutex);
  cache.Slots[FFsPath] = std::move(slot);
}
