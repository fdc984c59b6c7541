/*
 * Holds three title settings as public fields and moves them to and from one section of an INI
 * file. The constructor puts the defaults in place, so Load can pass each field's present value as
 * the fallback for its own key. Load and Save each open a separate TIniFileEx, so no INI state
 * lives between calls.
 */
#include "SettingsManager.h"

#include <QDir>
#include <QStandardPaths>

#include "Encoding.h"
#include "FilesUtils.h"
#include "IniFilesEx.h"
#include "MJpegPlayer.h"

namespace {
constexpr char kSection[] = "Titles";
}

TSettingsManager::TSettingsManager(std::string FileName)
    : FFileName(FileName.empty() ? DefaultFileName() : std::move(FileName)) {
  // ShowTitles and TitlesRect take their defaults in the class; the font gets its own here.
  TitlesFont.SetName(kDefaultTitlesFontName);
  TitlesFont.SetSize(kDefaultTitlesFontSize);
  TitlesFont.SetColor(kDefaultTitlesFontColor);
  // FFileName is settled in the initialiser list by now, so the default path gets its folders as
  // well.
  ForceFolder(ExtractFilePath(FFileName));
}

std::string TSettingsManager::DefaultFileName() {
  // Qt gives $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return FromFsPath(QDir(folder).filePath(QStringLiteral("kestrix/player.ini")).toStdString());
}

void TSettingsManager::Load() {
  // Each value on its own: one that cannot be read keeps its value, the others still load.
  auto guarded = [](auto&& Read) {
    try {
      Read();
    } catch (const std::exception&) {
    }
  };
  TIniFileEx ini(FFileName);
  guarded([&] { ShowTitles = ini.ReadBool(kSection, "ShowTitles", ShowTitles); });
  guarded([&] { TitlesRect = ini.ReadRect(kSection, "TitlesRect", TitlesRect); });
  guarded([&] { ini.ReadFont(kSection, "TitlesFont", TitlesFont); });
}

bool TSettingsManager::Save() {
  try {
    TIniFileEx ini(FFileName);
    ini.WriteBool(kSection, "ShowTitles", ShowTitles);
    ini.WriteRect(kSection, "TitlesRect", TitlesRect);
    ini.WriteFont(kSection, "TitlesFont", TitlesFont);
    ini.UpdateFile();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
