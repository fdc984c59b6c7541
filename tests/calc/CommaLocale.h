#pragma once
// A C-library locale whose decimal separator is a comma, so tests can show
// that number texts do not follow the C library's locale (Qt's application
// object switches it to the user's at start). Uses the installed Russian
// locale, else one compiled with localedef once for all test programs.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <string>

namespace calctest {

inline constexpr const char* kCommaLocaleName = "ru_RU.UTF-8";

struct TCommaLocale {
  bool Available = false;
  QString LocalePath;  // for LOCPATH; empty when the locale is installed
};

// True when this process can switch its numeric locale to Name with LOCPATH
// set to Path (unset when empty). Leaves the numeric locale as it was.
inline bool CanUseLocale(const QString& Path) {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  if (!Path.isEmpty()) qputenv("LOCPATH", Path.toLocal8Bit());
  const bool ok = std::setlocale(LC_NUMERIC, kCommaLocaleName) != nullptr &&
                  *std::localeconv()->decimal_point == ',';
  std::setlocale(LC_NUMERIC, previous.c_str());
  if (!Path.isEmpty()) qunsetenv("LOCPATH");
  return ok;
}

// Compiling the locale takes seconds of processor time, and every test runs in
// a program of its own: the first one compiles it into a fresh folder beside
// the test programs and renames that folder into place (atomic: a folder
// there is always whole), the later ones use it as it is.
inline const TCommaLocale& CommaLocale() {
  static const TCommaLocale locale = [] {
    TCommaLocale l;
    if (CanUseLocale({})) return l.Available = true, l;
    const QString programs = QCoreApplication::applicationDirPath();
    const QString shared = programs.isEmpty() ? QString() : programs + "/comma-locale";
    if (!shared.isEmpty() && CanUseLocale(shared)) return l.Available = true, l.LocalePath = shared, l;
    static QTemporaryDir folder(programs.isEmpty() ? QString() : programs + "/comma-locale-XXXXXX");
    if (!folder.isValid()) return l;
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"), {"-i", "ru_RU", "-f", "UTF-8", folder.filePath(kCommaLocaleName)});
    localedef.waitForFinished(120000);
    // localedef may warn and still write a usable locale: trying it decides.
    if (!CanUseLocale(folder.path())) return l;
    l.Available = true;
    l.LocalePath = folder.path();
    if (!shared.isEmpty() && std::rename(folder.path().toLocal8Bit().constData(), shared.toLocal8Bit().constData()) == 0) {
      folder.setAutoRemove(false);
      l.LocalePath = shared;
    }
    return l;
  }();
  return locale;
}

// Puts the comma locale in place for the process's numbers while it lives.
class TScopedCommaNumericLocale {
 public:
  TScopedCommaNumericLocale() : FPrevious(std::setlocale(LC_NUMERIC, nullptr)) {
    const TCommaLocale& l = CommaLocale();
    if (!l.Available) return;
    if (!l.LocalePath.isEmpty()) qputenv("LOCPATH", l.LocalePath.toLocal8Bit());
    FActive = std::setlocale(LC_NUMERIC, kCommaLocaleName) != nullptr;
    if (!l.LocalePath.isEmpty()) qunsetenv("LOCPATH");
  }
  ~TScopedCommaNumericLocale() { std::setlocale(LC_NUMERIC, FPrevious.c_str()); }
  TScopedCommaNumericLocale(const TScopedCommaNumericLocale&) = delete;
  TScopedCommaNumericLocale& operator=(const TScopedCommaNumericLocale&) = delete;
  bool Active() const { return FActive; }

 private:
  std::string FPrevious;
  bool FActive = false;
};

}  // namespace calctest
