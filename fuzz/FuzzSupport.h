#pragma once
// Shared pieces of the fuzz targets: a private temporary folder for the
// parsers that read files, and an application object for the image code.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kxfuzz {

// A folder of this process, removed at exit; ends with "/".
inline const std::string& TempFolder() {
  static QTemporaryDir dir;
  static const std::string path = dir.path().toStdString() + "/";
  return path;
}

// Writes Bytes as the file Name in TempFolder() and returns its path.
inline std::string WriteTemp(std::string_view Name, std::string_view Bytes) {
  const std::string path = TempFolder() + std::string(Name);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(Bytes.data(), 1, Bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

// The image code wants an application object, as the programs have.
inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

inline std::string_view AsText(const uint8_t* Data, size_t Size) {
  return {reinterpret_cast<const char*>(Data), Size};
}

}  // namespace kxfuzz
