// The INI layer: parsing a file's text, every key of every section, an edit
// written back and parsed again, and the typed reads of TIniFileEx.
#include "FontValue.h"
#include "FuzzSupport.h"
#include "IniFile.h"
#include "IniFilesEx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(kxfuzz::AsText(Data, Size));
  TIniSnapshot snapshot(text);
  const std::vector<std::string> sections = snapshot.Sections();
  for (const auto& section : sections) {
    for (const auto& key : snapshot.Keys(section)) (void)snapshot.Find(section, key);
    (void)snapshot.SectionValues(section);
  }
  TIniEditor editor(snapshot);
  if (!sections.empty()) {
    const std::string& first = sections.front();
    const std::vector<std::string> keys = snapshot.Keys(first);
    editor.WriteString(first, "FuzzKey", "value");
    if (!keys.empty()) editor.DeleteKey(first, keys.front());
    if (sections.size() > 1) editor.EraseSection(sections.back());
  }
  editor.WriteString("Fuzz", "Key", "value");
  TIniSnapshot again(editor.Bytes());
  (void)again.Sections();

  TIniFileEx ini(kxfuzz::WriteTemp("fuzz.ini", text));
  try {
    for (const auto& section : ini.ReadSections()) {
      for (const auto& key : ini.ReadSection(section)) {
        (void)ini.ReadString(section, key, "");
        (void)ini.ReadInteger(section, key, 0);
        (void)ini.ReadBool(section, key, false);
        (void)ini.ReadFloat(section, key, 0);
        (void)ini.ReadDate(section, key, 0);
        (void)ini.ReadTime(section, key, 0);
        (void)ini.ReadDateTime(section, key, 0);
        (void)ini.ReadRect(section, key, TRect{});
        TFontValue font;
        (void)ini.ReadFont(section, key, font);
      }
    }
  } catch (const EIniFileException&) {
    // A name the layer refuses (a section read from the file may be one).
  }
  return 0;
}
