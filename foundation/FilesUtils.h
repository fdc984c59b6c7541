#pragma once
// Files and folders. Paths are Windows-1251 bytes with "/" as separator; they
// are converted to the file system's UTF-8 names inside (ToFsPath). A folder
// path is usually written with a trailing "/". None of these functions throws;
// failures give the empty, 0 or false result each one names. Thread-safe,
// as far as the file system itself is.
#include "DateUtils.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Names (pure text, no file-system access) ----

// Everything up to and including the last "/" ("" when there is none).
std::string ExtractFilePath(std::string_view Path);
// Everything after the last "/".
std::string ExtractFileName(std::string_view Path);
// The extension of the name part, from its last "." ("" when it has none).
std::string ExtractFileExt(std::string_view Path);
// The name part without its extension.
std::string ExtractNameOnly(std::string_view Path);
// Path with one trailing "/" added when it has none (an empty path stays empty),
// or with its trailing "/" removed (the root "/" stays).
std::string IncludeTrailingPathDelimiter(std::string_view Path);
std::string ExcludeTrailingPathDelimiter(std::string_view Path);
// The text up to and including the second "/" from the end: the parent of a
// folder path that ends with "/". The whole text when it has fewer than two.
std::string ParentFolder(std::string_view Path);
// Text with each of \ / : * ? " < > | and "." replaced by "_", so a name typed
// by the user can become a file or folder name.
std::string CleanFileName(std::string_view Text);

// ---- Existence and sizes ----

// FileExists: an entry that is not a folder; DirectoryExists: a folder.
// Symbolic links count as what they point to.
bool FileExists(std::string_view Path);
bool DirectoryExists(std::string_view Path);
// The size of a file in bytes; 0 when it does not exist or is a folder.
std::int64_t GetFileSize(std::string_view FileName);
// The size of the open file Fd in bytes; 0 when Fd is -1 or cannot be asked.
std::int64_t GetOpenFileSize(int Fd);
// The mount point of the file system that holds Path (its nearest existing
// folder), without a trailing "/" except for the root itself, e.g. "/" or
// "/media/archive". A relative Path counts from the current folder; "" for an
// empty Path or when the mount table cannot be read.
std::string ExtractDrive(std::string_view Path);
// Bytes that this program can still write on the file system holding Path
// (the space reserved for the administrator is not counted). A Path that does
// not exist yet is measured at its nearest existing ancestor. nullopt when the
// file system cannot be queried (no such volume, access denied, an empty or
// invalid path): never 0 or a huge number in place of an answer.
std::optional<std::uint64_t> GetDiskFree(std::string_view Path);

// ---- Times ----

// The creation time of a file in local time, with the seconds rounded down to
// an even number and no milliseconds (the resolution of the stored file-date
// format). Where the file system keeps no birth time, the earlier of the
// last-write and the status-change time stands in for it (the oldest time it
// keeps). 0 when the file does not exist or is read-only (its owner may not
// write it).
TDateTime FileCreationTime(std::string_view FileName);
// The same creation time also for a read-only file: the time to show a person.
// 0 when the file does not exist.
TDateTime FileBirthTime(std::string_view FileName);
// The last-write time in local time, same resolution; 0 when the entry does not
// exist or is a folder.
TDateTime FileWriteTime(std::string_view FileName);

// ---- Creating and removing ----

// Creates every missing folder along Path (taken as ending with "/"). True when
// the whole path exists as folders afterwards; false at the first level that
// cannot be created (or is a file), or for an empty Path.
bool ForceFolder(std::string_view Path);
// Removes the folder Path with everything in it. True at once when there is no
// folder at Path. Inside, symbolic links are removed themselves, never
// followed; a Path that is itself a link to a folder loses only the link.
// Folders are first made accessible to their owner (the counterpart of
// clearing read-only attributes). The first failure stops the walk: false.
bool DeleteFolder(std::string_view Path);

// A name that does not exist yet as a file (UniqueFileName) or a folder
// (UniqueFolderName): Path itself when free; else the name's trailing number
// (0 when it has none) is raised one step at a time and written as
// "base (n)" before the extension until the name is free:
// "Camera.cam" -> "Camera (1).cam", "Camera1.cam" -> "Camera (2).cam",
// "Cam 12" -> "Cam  (13)". A Path ending with "/" names its last folder and
// the result has no trailing "/". Path is returned unchanged when its folder
// part does not exist.
std::string UniqueFileName(std::string_view Path);
std::string UniqueFolderName(std::string_view Path);

// ---- Listing ----

enum class TListFilter { Files, Folders, Both };

// The names (not paths) of the entries of the folder Path that pass Filter,
// and, when Extension is given (".cam" or "cam"), whose extension is Extension
// without regard to case. Sorted by name without regard to case (ties by the
// bytes), so "the first" entry is the same on every run. "." and ".." are left
// out, and so are names the Windows-1251 code page cannot spell (they could
// not be opened again by the name given). Empty when Path cannot be read.
std::vector<std::string> ListFolder(std::string_view Path, TListFilter Filter,
                                    std::string_view Extension = {});

// The folder Parent/Name where Name is found without regard to case: the
// existing spelling when there is one (an exact match first), else the folder
// is created as Name is spelled. The result ends with "/"; "" when it neither
// exists nor can be created.
std::string FindChildFolderNoCase(std::string_view Parent, std::string_view Name);

// A walk down a tree of folders that follows symbolic links to folders and
// never loops. Before listing a sub-folder found on the way, Enter it; after,
// Leave it. A folder is refused when it is one already open in this walk (a
// link, or a mount, back to a folder above: it would never end), and a link
// is refused below a link that was followed, so a tree of N folders with L
// links to folders gives at most N x (L + 1) folders however the links point.
// A group kept elsewhere and linked in is walked where its link is. Not
// thread-safe: one object per walk.
class TFolderWalk {
 public:
  // Root (the folder the walk starts in) is open from the start.
  explicit TFolderWalk(std::string_view Root);
  // Whether Path (a folder, or a link to one) is to be walked: true opens it
  // until the matching Leave; false when it is refused or is no folder.
  bool Enter(std::string_view Path);
  // Closes the folder entered last.
  void Leave();

 private:
  struct TOpenFolder {
    std::uint64_t Device, Inode;
    bool Link;
  };
  std::vector<TOpenFolder> FOpen;
};
