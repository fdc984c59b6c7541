#pragma once
// Sets an environment variable for a test's lifetime (the desktop's folders,
// say) and restores it afterwards.
#include <QByteArray>
#include <QString>

namespace kxtest {

class TScopedEnv {
 public:
  TScopedEnv(const char* Name, const QString& Value) : FName(Name), FSaved(qgetenv(Name)) {
    qputenv(Name, Value.toUtf8());
  }
  ~TScopedEnv() {
    if (FSaved.isNull()) qunsetenv(FName);
    else qputenv(FName, FSaved);
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  const char* FName;
  QByteArray FSaved;
};

}  // namespace kxtest
