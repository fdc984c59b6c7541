// calc: the window, or with arguments the integrators' command line.
#include "CommandLine.h"
#include "MainForm.h"
#include "Texts.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char** argv) {
  if (argc > 1) {
    // The command line needs no display.
    QCoreApplication app(argc, argv);
    return RunCommandLine(app.arguments());
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("calc"));
  QApplication::setApplicationVersion(QStringLiteral(KX_VERSION));
  TfrmMain window;
  window.show();
  return app.exec();
}
