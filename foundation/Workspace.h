#pragma once
// The workspace: the one folder that the programs of the suite call "beside
// the program". It holds the configuration ("cfg/IPCams", "cfg/Views"), the
// default recordings ("storage"), the camera logs ("Log") and the suite's
// settings file ("kestrix.ini").
//
// Which folder: the one set with SetWorkspaceFolder (the "--workspace DIR"
// option); else the program's own folder when this user may write it (a build
// folder or a portable install); else $XDG_DATA_HOME/kestrix (by default
// ~/.local/share/kestrix), created on first use.
//
// Paths are Windows-1251 with "/" separators; every folder path ends with "/".
// Thread-safe.
#include <string>
#include <string_view>

// The folder of the running program's file; "" when it cannot be told.
std::string ProgramFolder();
// The workspace folder as described above.
std::string WorkspaceFolder();
// Makes Folder (relative to the current folder when it is not absolute) the
// workspace; an empty Folder goes back to the automatic choice. The folder is
// created when missing; false (nothing changed) when it cannot be.
bool SetWorkspaceFolder(std::string_view Folder);

// Child folders of the workspace with a fixed name, found without regard to
// letter case ("Cfg" is "cfg") and created with the canonical spelling when
// missing; "" when they cannot be created.
std::string ConfigFolder();   // "cfg/"
std::string CamerasFolder();  // "cfg/IPCams/"
std::string ViewsFolder();    // "cfg/Views/"
std::string LogFolder();      // "Log/"
// Not created here: the recorder creates it when it first records.
std::string DefaultRecordFolder();  // "storage" (without a trailing "/")

// The suite's settings file: workspace + "kestrix.ini" (may not exist).
std::string SuiteSettingsFileName();

// The key that scrambles the passwords in camera files: one value for every
// camera of the workspace, from the suite's settings file (section "Cameras",
// key "PasswordKey"), kDefaultPasswordKey when it is missing or empty.
inline constexpr std::string_view kDefaultPasswordKey = "A1B2C3D4E5F60718293A4B5C6D7E8F90";
std::string PasswordScramblingKey();
