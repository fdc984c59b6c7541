#include "WorkspaceFiles.h"

#include "Encoding.h"
#include "FilesUtils.h"
#include "Workspace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

bool RenameNoReplace(std::string_view From, std::string_view To) {
  const std::string from = ToFsPath(ExcludeTrailingPathDelimiter(From));
  const std::string to = ToFsPath(ExcludeTrailingPathDelimiter(To));
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a file is linked to its new
  // name (which fails when the name is taken) and then unlinked; a folder
  // cannot be moved safely there.
  if (DirectoryExists(From)) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  if (::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

std::string ShippedDataFolder(std::string_view Relative) {
  const std::string beside = ProgramFolder() + std::string(Relative);
  if (DirectoryExists(beside)) return beside;
  const std::string installed = ProgramFolder() + "../share/kestrix/" + std::string(Relative);
  if (DirectoryExists(installed)) return installed;
  return beside;
}
