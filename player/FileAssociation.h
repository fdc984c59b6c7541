#pragma once
// Makes scene files open in the player from the desktop, for this user: a
// shared-mime-info type for data files (".dat" files of our archive, told
// from other ".dat" files by their first bytes) and for index files (".idx"),
// and a desktop entry for the player that opens both. The files go into the
// user's data folder ($XDG_DATA_HOME, ~/.local/share when unset); the desktop
// tools run with argument lists, never through a shell, and only when a file
// changed, so running this at every start costs a few file reads.
#include <QString>
#include <QStringList>

#include <functional>

#include "ArchiveFormat.h"  // kSceneMimeType, kSceneIndexMimeType

inline constexpr const char* kPlayerDesktopFile = "kestrix-player.desktop";

// The shared-mime-info package that describes both types.
QString SceneMimeTypesXml();
// The desktop entry of the player at ProgramPath.
QString PlayerDesktopEntry(const QString& ProgramPath);

struct TFileAssociationResult {
  bool Changed = false;        // a file was written
  QStringList Failures;        // what could not be written or run, for a report
};

// Runs a program with arguments; its exit code, or -1 when it cannot run.
using TRunProgram = std::function<int(const QString& Program, const QStringList& Arguments)>;
int RunProgram(const QString& Program, const QStringList& Arguments);

// Writes both files under DataHome (the user's data folder when empty) when
// they differ from what is there, then refreshes the desktop's databases and
// makes the player the default for both types. Nothing else is touched.
TFileAssociationResult RegisterFileTypes(const QString& ProgramPath, QString DataHome = {},
                                         const TRunProgram& Run = RunProgram);
