#pragma once
// The player's settings: whether and how titles are drawn. Kept in
// "player.ini" under the user's configuration folder ($XDG_CONFIG_HOME/kestrix,
// ~/.config/kestrix when unset), read and written through TIniFileEx:
//   [Titles] ShowTitles (boolean), TitlesRect (rectangle), TitlesFont (font).
// Not thread-safe: the UI thread owns it.
#include <string>

#include "FontValue.h"
#include "GraphicsTypes.h"

class TSettingsManager {
 public:
  // Defaults: titles shown, (0, 0, 400, 300), "Courier New" 14 yellow.
  // Creates the folders of FileName (the default file when empty); reads nothing.
  explicit TSettingsManager(std::string FileName = {});

  // The settings file of this user: $XDG_CONFIG_HOME/kestrix/player.ini (Windows-1251 path).
  static std::string DefaultFileName();
  const std::string& FileName() const { return FFileName; }

  // Reads the three values; a missing file or value, or one that cannot be
  // read, keeps what was there.
  void Load();
  // Writes the three values. False when the file cannot be written.
  bool Save();

  bool ShowTitles = true;
  TRect TitlesRect{0, 0, 400, 300};
  TFontValue TitlesFont;

 private:
  std::string FFileName;
};
