/*
 * Splits and builds paths, queries files, folders and mounts, and creates, lists and deletes
 * folders through POSIX calls. Paths come in as Windows-1251 bytes with "/" between levels; FsName
 * turns them into UTF-8 for the system, and names read from the disk go back through FromFsPath.
 * Helpers with Fs in their parameter names already work on the UTF-8 form, so the two kinds must
 * not be mixed. Failures show in the return value as false, 0, an empty string or nullopt. Only
 * TFolderWalk keeps state between calls, a stack of the folders currently open.
 */
#include "FilesUtils.h"

#include "Encoding.h"
#include "StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The file-system name of a path, or nullopt when it cannot name a file (an
// embedded NUL byte would cut it short silently).
std::optional<std::string> FsName(std::string_view Path) {
  if (Path.find('\0') != std::string_view::npos) return std::nullopt;
  return ToFsPath(Path);
}

// Follows symbolic links, so a dangling link counts as missing. St is meaningful only when the
// result is true.
bool StatPath(std::string_view Path, struct stat& St) {
  const auto name = FsName(Path);
  return name && !name->empty() && ::stat(name->c_str(), &St) == 0;
}

// The textual parent of a file-system path on the way up to an existing
// ancestor: "/a/b/" -> "/a", "/a" -> "/", "a" -> ".".
std::string FsParent(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  const auto slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : Path.substr(0, slash);
}

// The nearest existing ancestor of Path (Path itself when it exists), or
// nullopt when the walk meets an error other than "no such entry".
std::optional<std::string> NearestExisting(std::string_view Path) {
  auto name = FsName(Path);
  if (!name || name->empty()) return std::nullopt;
  std::string p = *name;
  // FsParent shortens the path each round until it reaches "/" or ".", where the loop gives up.
  // ENOTDIR also moves up: for "/a/f/x" with a plain file "/a/f", the answer is "/a/f".
  for (;;) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return p;
    if ((errno != ENOENT && errno != ENOTDIR) || p == "/" || p == ".") return std::nullopt;
    p = FsParent(p);
  }
}

// Local time, or 0 when the conversion fails. Seconds are rounded down to even, 37 to 36; a leap
// second 60 is first capped to 59 and gives 58, since 60 is outside the range EncodeDateTime
// accepts.
TDateTime FileDateTime(std::time_t Seconds) {
  std::tm tm{};
  if (!localtime_r(&Seconds, &tm)) return 0;
  // The stored file-date format counts seconds in steps of two.
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        std::min(tm.tm_sec, 59) / 2 * 2, 0);
}

bool RemoveTree(const std::string& FsDir);

// lstat keeps a link to a folder from being followed: the link is unlinked and its target stays.
// An entry that has vanished meanwhile counts as removed.
bool RemoveEntry(const std::string& FsPath) {
  struct stat st {};
  if (::lstat(FsPath.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return RemoveTree(FsPath);
  // A file's own permissions do not guard its removal on this system; only
  // its folder's do, and RemoveTree has opened that up already.
  return ::unlink(FsPath.c_str()) == 0;
}

// Deletes depth first, together with RemoveEntry, and stops at the first failure; what was removed
// by then stays removed. The owner's rights are added first because listing a folder and unlinking
// its entries need them.
bool RemoveTree(const std::string& FsDir) {
  struct stat st {};
  if (::lstat(FsDir.c_str(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
    ::chmod(FsDir.c_str(), st.st_mode | S_IRWXU);
  // The names are gathered before anything is deleted, so the folder does not change while it is
  // read and no directory handle stays open during the recursion.
  std::vector<std::string> names;
  DIR* dir = ::opendir(FsDir.c_str());
  if (dir == nullptr) return false;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(dir);
  for (const std::string& n : names)
    if (!RemoveEntry(FsDir + "/" + n)) return false;
  return ::rmdir(FsDir.c_str()) == 0;
}

// Returns Path itself when its folder does not exist or the name is free. Otherwise "/d/file7.txt"
// splits into "/d/", "file", 7 and ".txt", and "/d/file (N).txt" is tried with N advanced by
// IncrementDigits until Exists says no. The name is only found here, not created.
std::string UniqueName(std::string_view Path, bool (*Exists)(std::string_view)) {
  std::string path(Path);
  // For "/d/x/" ExtractFilePath gives the folder itself, so a path with a trailing slash that does
  // not exist yet is returned unchanged, slash included.
  if (!DirectoryExists(ExtractFilePath(path))) return path;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string folder = ExtractFilePath(path);
  const std::string ext = ExtractFileExt(path);
  const std::string stem = ExtractNameOnly(path);
  std::size_t digitsAt = stem.size();
  while (digitsAt > 0 && stem[digitsAt - 1] >= '0' && stem[digitsAt - 1] <= '9') --digitsAt;
  const std::string base = stem.substr(0, digitsAt);
  std::string number = stem.substr(digitsAt);
  // With no digits, or only zeros, min() picks the whole length and number becomes empty.
  number.erase(0, std::min(number.find_first_not_of('0'), number.size()));  // "007" is 7
  std::string candidate = path;
  while (Exists(candidate)) {
    IncrementDigits(number);
    candidate = folder + base + " (" + number + ")" + ext;
  }
  return candidate;
}

// Case-insensitive order of names as the Windows file system lists them
// (upper-cased), ties by the bytes so the order is total.
bool NameLess(const std::string& A, const std::string& B) {
  // Upper-casing decides where signs between the two letter ranges fall: "ab" sorts before "a_",
  // as "B" is 0x42 and "_" is 0x5f; lower-casing would reverse them.
  const std::string ua = AnsiUpperCase(A), ub = AnsiUpperCase(B);
  auto bytes = [](const std::string& S) {
    return std::basic_string_view<unsigned char>(reinterpret_cast<const unsigned char*>(S.data()),
                                                  S.size());
  };
  if (ua != ub) return bytes(ua) < bytes(ub);
  return bytes(A) < bytes(B);
}

}  // namespace

// Keeps the slash, so that this part followed by ExtractFileName gives the whole path again. A
// bare name has an empty folder part.
std::string ExtractFilePath(std::string_view Path) {
  const auto slash = Path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(Path.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view Path) {
  const auto slash = Path.rfind('/');
  return std::string(slash == std::string_view::npos ? Path : Path.substr(slash + 1));
}

// The dot is kept and sought only in the last component: "/a.b/c" has no extension, "x.tar.gz" has
// ".gz", and ".conf" is all extension, which leaves ExtractNameOnly empty.
std::string ExtractFileExt(std::string_view Path) {
  const std::string name = ExtractFileName(Path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ExtractNameOnly(std::string_view Path) {
  const std::string name = ExtractFileName(Path);
  return name.substr(0, name.size() - ExtractFileExt(name).size());
}

std::string IncludeTrailingPathDelimiter(std::string_view Path) {
  std::string p(Path);
  // An empty path stays empty; a slash added to it would turn "here" into the root folder.
  if (!p.empty() && p.back() != '/') p += '/';
  return p;
}

std::string ExcludeTrailingPathDelimiter(std::string_view Path) {
  std::string p(Path);
  // The root "/" keeps its slash, and only one slash is taken from any other path.
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Meant for a folder with its trailing slash: "/a/b/" gives "/a/". Without it the last part is
// dropped as a name, so "/a/b" gives "/". A path with no level above it, such as "/" or "a/",
// comes back unchanged.
std::string ParentFolder(std::string_view Path) {
  const auto last = Path.rfind('/');
  if (last == std::string_view::npos || last == 0) return std::string(Path);
  const auto second = Path.rfind('/', last - 1);
  return std::string(second == std::string_view::npos ? Path : Path.substr(0, second + 1));
}

// Dots are replaced too, so an extension has to be added after this call: "a.b?" becomes "a_b_".
std::string CleanFileName(std::string_view Text) {
  std::string out(Text);
  for (char& c : out)
    if (std::string_view("\\/:*?\"<>|.").find(c) != std::string_view::npos) c = '_';
  return out;
}

bool FileExists(std::string_view Path) {
  struct stat st {};
  return StatPath(Path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view Path) {
  struct stat st {};
  return StatPath(Path, st) && S_ISDIR(st.st_mode);
}

// 0 stands for a missing file and a folder as well as for an empty file.
std::int64_t GetFileSize(std::string_view FileName) {
  struct stat st {};
  if (!StatPath(FileName, st) || S_ISDIR(st.st_mode)) return 0;
  return std::int64_t(st.st_size);
}

std::int64_t GetOpenFileSize(int Fd) {
  struct stat st {};
  if (Fd < 0 || ::fstat(Fd, &st) != 0) return 0;
  return std::int64_t(st.st_size);
}

// The mount point that holds Path, or its nearest existing ancestor, so it also works for a file
// yet to be created. Links are resolved first because the mount table lists real locations. Empty
// on failure.
std::string ExtractDrive(std::string_view Path) {
  const auto existing = NearestExisting(Path);
  if (!existing) return {};
  char resolved[PATH_MAX];
  if (::realpath(existing->c_str(), resolved) == nullptr) return {};
  const std::string_view target = resolved;
  FILE* table = ::setmntent("/proc/self/mounts", "r");
  if (table == nullptr) return {};
  std::string best;
  mntent entry{};
  char buffer[4096];
  while (::getmntent_r(table, &entry, buffer, sizeof buffer) != nullptr) {
    const std::string_view dir = entry.mnt_dir;
    // The character after the prefix must be a slash, so "/home" holds "/home/u" but not
    // "/homework". The root needs its own case, as its slash is already part of the prefix.
    const bool holds = dir == "/" || (target.substr(0, dir.size()) == dir &&
                                      (target.size() == dir.size() || target[dir.size()] == '/'));
    // The longest matching mount is the innermost one. best takes a copy because dir points into
    // buffer, which the next read overwrites.
    if (holds && dir.size() >= best.size()) best = dir;  // the last of stacked mounts wins
  }
  ::endmntent(table);
  return FromFsPath(best);
}

std::optional<std::uint64_t> GetDiskFree(std::string_view Path) {
  const auto existing = NearestExisting(Path);
  if (!existing) return std::nullopt;
  struct statvfs vfs {};
  if (::statvfs(existing->c_str(), &vfs) != 0) return std::nullopt;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
  // before multiplying so the product is formed in 64 bits.
  return std::uint64_t(vfs.f_bavail) * std::uint64_t(vfs.f_frsize);
}

namespace {

// The creation time by the rule of FileBirthTime, and whether the owner may
// write the file; nullopt when it cannot be read.
std::optional<std::pair<TDateTime, bool>> ReadCreationTime(std::string_view FileName) {
  const auto name = FsName(FileName);
  if (!name || name->empty()) return std::nullopt;
  struct statx stx {};
  if (::statx(AT_FDCWD, name->c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
              &stx) != 0) {
    // Where statx itself is refused (old kernels, some container filters), a
    // plain stat must stand in: 0 would make every file the oldest of all.
    if (errno != ENOSYS && errno != EPERM && errno != EINVAL) return std::nullopt;
    struct stat st {};
    if (::stat(name->c_str(), &st) != 0) return std::nullopt;
    return std::pair{FileDateTime(std::min(st.st_mtim.tv_sec, st.st_ctim.tv_sec)), (st.st_mode & S_IWUSR) != 0};
  }
  // Without a recorded birth time the earlier of the two others is the closest bound: a
  // modification at 1000 and a status change at 2000 give 1000. A birth time of 0 is treated as
  // not recorded.
  std::time_t created = std::min(stx.stx_mtime.tv_sec, stx.stx_ctime.tv_sec);
  if ((stx.stx_mask & STATX_BTIME) != 0 && stx.stx_btime.tv_sec != 0) created = stx.stx_btime.tv_sec;
  return std::pair{FileDateTime(created), (stx.stx_mode & S_IWUSR) != 0};
}

}  // namespace

// The flag in the pair is the owner's write bit, not a test of what this process may do.
// FileBirthTime reads the same pair but ignores the flag.
TDateTime FileCreationTime(std::string_view FileName) {
  const auto created = ReadCreationTime(FileName);
  return created && created->second ? created->first : 0;  // 0 for read-only
}

TDateTime FileBirthTime(std::string_view FileName) {
  const auto created = ReadCreationTime(FileName);
  return created ? created->first : 0;
}

TDateTime FileWriteTime(std::string_view FileName) {
  struct stat st {};
  if (!StatPath(FileName, st) || S_ISDIR(st.st_mode)) return 0;
  return FileDateTime(st.st_mtim.tv_sec);
}

// Creates each missing level from the top down; levels made before a failure stay. An existing
// folder is a success, an empty path is not.
bool ForceFolder(std::string_view Path) {
  const auto name = FsName(Path);
  if (!name || name->empty()) return false;
  // The added slash lets the loop treat the last level like the others: "/a/b/" yields the
  // prefixes "/a" and "/a/b". The search starts at 1 to pass over a leading slash.
  const std::string full = *name + "/";
  for (std::size_t slash = full.find('/', 1); slash != std::string::npos;
       slash = full.find('/', slash + 1)) {
    if (full[slash - 1] == '/') continue;  // "//" adds no level
    const std::string prefix = full.substr(0, slash);
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    // Another process may create the folder between stat and mkdir, so EEXIST is accepted if a
    // folder is there now. DirectoryExists expects Windows-1251, hence the conversion back.
    if (::mkdir(prefix.c_str(), 0777) != 0 && !(errno == EEXIST && DirectoryExists(FromFsPath(prefix))))
      return false;
  }
  return true;
}

// True also when there is no folder to delete: a missing path, a plain file or a link to one,
// which are left alone. For a link to a folder only the link goes, and the folder's contents stay.
bool DeleteFolder(std::string_view Path) {
  // The trailing slash has to go, because lstat on "link/" would look at the target instead of the
  // link.
  const auto name = FsName(ExcludeTrailingPathDelimiter(Path));
  if (!name || name->empty()) return true;
  struct stat st {};
  if (::lstat(name->c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    if (::stat(name->c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return true;
    return ::unlink(name->c_str()) == 0;
  }
  if (!S_ISDIR(st.st_mode)) return true;
  return RemoveTree(*name);
}

std::string UniqueFileName(std::string_view Path) { return UniqueName(Path, &FileExists); }

std::string UniqueFolderName(std::string_view Path) { return UniqueName(Path, &DirectoryExists); }

// Returns bare names, sorted by NameLess. An unreadable folder gives an empty list, just like an
// empty one. Extension may come with or without its dot, and an empty one lets every name through.
std::vector<std::string> ListFolder(std::string_view Path, TListFilter Filter,
                                    std::string_view Extension) {
  std::vector<std::string> names;
  const auto name = FsName(Path.empty() ? std::string_view(".") : Path);
  if (!name) return names;
  const std::string folder = IncludeTrailingPathDelimiter(*name);
  std::string ext(Extension);
  if (!ext.empty() && ext[0] != '.') ext.insert(ext.begin(), '.');
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string fsName = e->d_name;
    if (fsName == "." || fsName == "..") continue;
    std::string ansi = FromFsPath(fsName);
    // A name with characters outside Windows-1251 turns into "?" and would no longer lead back to
    // its file, so it is left out.
    if (ToFsPath(ansi) != fsName) continue;
    if (!ext.empty() && !AnsiSameText(ExtractFileExt(ansi), ext)) continue;
    bool isDir = e->d_type == DT_DIR;
    // A link is classified by its target, and some file systems do not report a type at all; both
    // need a stat.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      if (::stat((folder + fsName).c_str(), &st) != 0) continue;  // a dangling link
      isDir = S_ISDIR(st.st_mode);
    }
    if ((Filter == TListFilter::Files && isDir) || (Filter == TListFilter::Folders && !isDir))
      continue;
    names.push_back(std::move(ansi));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), NameLess);
  return names;
}

// The root is entered as a non-link even if it is one, so a link below it can still be followed.
TFolderWalk::TFolderWalk(std::string_view Root) {
  struct stat st {};
  if (StatPath(ExcludeTrailingPathDelimiter(Root), st)) FOpen.push_back({st.st_dev, st.st_ino, false});
}

// Call Leave once for each Enter that returned true, after the folder's contents are done; a Leave
// after a refused Enter would drop the parent instead.
bool TFolderWalk::Enter(std::string_view Path) {
  const auto name = FsName(ExcludeTrailingPathDelimiter(Path));
  struct stat entry {}, folder {};
  if (!name || ::lstat(name->c_str(), &entry) != 0 || ::stat(name->c_str(), &folder) != 0 ||
      !S_ISDIR(folder.st_mode))
    return false;
  const bool link = S_ISLNK(entry.st_mode);
  for (const TOpenFolder& open : FOpen) {
    // The same device and inode on the stack means a loop back to an open ancestor. A link is also
    // refused below another link, so a chain holds at most one. Folders already left do not count
    // and may be entered again.
    if ((open.Device == folder.st_dev && open.Inode == folder.st_ino) || (link && open.Link)) return false;
  }
  FOpen.push_back({folder.st_dev, folder.st_ino, link});
  return true;
}

void TFolderWalk::Leave() {
  if (!FOpen.empty()) FOpen.pop_back();
}

// Despite its name this creates the folder when no spelling of it exists. The result ends in "/",
// and is empty when the folder cannot be made.
std::string FindChildFolderNoCase(std::string_view Parent, std::string_view Name) {
  const std::string parent = IncludeTrailingPathDelimiter(Parent);
  const std::vector<std::string> folders = ListFolder(parent, TListFilter::Folders);
  std::string spelling;
  // The exact spelling wins over others. Failing that, the first match in list order is taken:
  // with "Docs" and "docs" present, "DOCS" gives "Docs".
  if (std::find(folders.begin(), folders.end(), Name) != folders.end()) {
    spelling = Name;
  } else {
    const auto hit = std::find_if(folders.begin(), folders.end(),
                                  [&](const std::string& f) { return AnsiSameText(f, Name); });
    spelling = hit != folders.end() ? *hit : std::string(Name);
  }
  const std::string result = parent + spelling + "/";
  return ForceFolder(result) ? result : std::string();
}
