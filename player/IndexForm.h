#pragma once
// TfrmIndex: the small window shown while a scene's missing index is rebuilt
// from its data file (RebuildSceneIndex). It shows how many frames were found
// and how far the data file has been read, and offers to cancel; the rebuild
// runs on the UI thread, which keeps handling events between blocks.
// UI thread only.
#include <QDialog>

#include <functional>
#include <string>

#include "IndexRebuild.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TfrmIndex : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmIndex(QWidget* Parent = nullptr);

  // Builds the index beside the data file DataFileName (Windows-1251 path)
  // unless one exists. Returns when done, failed or cancelled; a cancelled or
  // failed rebuild leaves no index.
  TIndexRebuildResult Rebuild(const std::string& DataFileName);
  // Asks a running rebuild to stop (the cancel button does this).
  void Cancel() { FCancelled = true; }

  // Gives each record's time; Now() when empty (tests replace it).
  std::function<TDateTime()> Clock;
  // Run after each progress step, with the window updated (tests use it).
  std::function<void(const TIndexRebuildProgress&)> OnProgressShown;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  QLabel* lblIndex1 = nullptr;
  QLabel* lblIndex2 = nullptr;
  QLabel* lblIndex3 = nullptr;
  QProgressBar* prgrsIndex = nullptr;
  QPushButton* btnCancel = nullptr;
  bool FCancelled = false;
  bool FRunning = false;
};
