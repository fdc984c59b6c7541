/*
 * Works out the workspace folder and derives the configuration, log, recording and settings paths
 * from it. The choice is not cached: WorkspaceFolder takes the override if one is set, else the
 * program's folder if writable, else the per-user data folder. A later SetWorkspaceFolder
 * therefore changes the paths built afterwards, but not those already handed out.
 */
#include "Workspace.h"

#include "Encoding.h"
#include "FilesUtils.h"
#include "IniFile.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex GLock;
std::string GOverride;  // guarded by GLock; "" = automatic

bool Writable(const std::string& Folder) {
  // Adding entries to a folder takes both write and search permission.
  return !Folder.empty() && ::access(ToFsPath(Folder).c_str(), W_OK | X_OK) == 0;
}

std::string XdgDataWorkspace() {
  std::string base;
  // A relative XDG_DATA_HOME is ignored, and HOME is tried next.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = FromFsPath(xdg);
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    base = FromFsPath(home) + "/.local/share";
  } else {
    base = "/tmp";
  }
  return IncludeTrailingPathDelimiter(base) + "kestrix/";
}

std::string AbsoluteFolder(std::string_view Folder) {
  std::string path(Folder);
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return {};
    path = IncludeTrailingPathDelimiter(FromFsPath(cwd)) + path;
  }
  return IncludeTrailingPathDelimiter(path);
}

}  // namespace

std::string ProgramFolder() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink adds no NUL, so the length must come from n.
  return ExtractFilePath(FromFsPath(std::string_view(buffer, size_t(n))));
}

std::string WorkspaceFolder() {
  {
    std::lock_guard<std::mutex> lock(GLock);
    if (!GOverride.empty()) return GOverride;
  }
  const std::string program = ProgramFolder();
  if (Writable(program)) return program;
  const std::string data = XdgDataWorkspace();
  ForceFolder(data);
  return data;
}

bool SetWorkspaceFolder(std::string_view Folder) {
  std::string folder;
  if (!Folder.empty()) {
    // The folder is created before the lock is taken, so a failure leaves the former override in
    // place and no disk work runs under GLock.
    folder = AbsoluteFolder(Folder);
    if (folder.empty() || !ForceFolder(folder)) return false;
  }
  std::lock_guard<std::mutex> lock(GLock);
  GOverride = folder;
  return true;
}

std::string ConfigFolder() { return FindChildFolderNoCase(WorkspaceFolder(), "cfg"); }

std::string CamerasFolder() {
  const std::string config = ConfigFolder();
  return config.empty() ? std::string() : FindChildFolderNoCase(config, "IPCams");
}

std::string ViewsFolder() {
  const std::string config = ConfigFolder();
  return config.empty() ? std::string() : FindChildFolderNoCase(config, "Views");
}

std::string LogFolder() { return FindChildFolderNoCase(WorkspaceFolder(), "Log"); }

std::string DefaultRecordFolder() {
  // Found without regard to case like the other fixed folders, but not created.
  const std::string workspace = WorkspaceFolder();
  // The exact spelling wins over variants such as "Storage", which are looked for only when
  // "storage" does not exist.
  if (DirectoryExists(workspace + "storage")) return workspace + "storage";
  for (const std::string& name : ListFolder(workspace, TListFilter::Folders))
    if (AnsiSameText(name, "storage")) return workspace + name;
  return workspace + "storage";
}

std::string SuiteSettingsFileName() { return WorkspaceFolder() + "kestrix.ini"; }

std::string PasswordScramblingKey() {
  const TIniFile ini(SuiteSettingsFileName());
  std::string key = ini.ReadString("Cameras", "PasswordKey", kDefaultPasswordKey);
  // A value that is present but empty is replaced as well, so callers never get an empty key.
  return key.empty() ? std::string(kDefaultPasswordKey) : key;
}
