#pragma once
// TfrmAviExport, the export dialog: size, frame pause, colour depth,
// compressor, quality and frame range of the open scene, then each frame of
// the range is shown by the player and its picture written by a TAviWriter_2.
// The dialog owns the writer. Modal; the export runs on the UI thread and
// lets the window handle its events after each frame (Cancel ends it there,
// keeping a complete file of the frames written).
#include <QDialog>
#include <QMessageBox>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "AviWriter_2.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class TMJpegPlayer;

// The frames to export from the fields' values: each raised to 1 and lowered
// to NumFrames, swapped when the end comes first.
std::pair<int, int> ExportRange(int StartField, int EndField, int NumFrames);

class TfrmAviExport : public QDialog {
  Q_OBJECT

 public:
  // FormCreate: the writer, the compressor list, the range from the player.
  explicit TfrmAviExport(TMJpegPlayer& Player, QWidget* Parent = nullptr);
  ~TfrmAviExport() override;

  // The output file (Windows-1251 path): the temporary file beside it, the
  // caption, and the size fields from the player's picture.
  void SetFileName(const std::string& FileName);
  TAviWriter_2& Writer() { return *FWriter; }
  bool Cancelled() const { return FCancel; }

  void UpdateCompressorList();
  void cboxCodecChange();
  void cboxQualityChange();
  void cboxPixelFormatChange();
  void btnCompressOptionsClick();
  void btnStartClick();
  void btnCancelClick();

  QSpinBox *spnWidth, *spnHeight, *spnFrameTime, *spnedtStartFrame, *spnedtEndFrame;
  QComboBox *cboxPixelFormat, *cboxCodec, *cboxQuality;
  QPushButton *btnCompressOptions, *btnStart, *btnCancel;
  QCheckBox *cbxOnFly, *cbxScale, *cbxShow;
  QLabel* lblProgress;
  QProgressBar* ProgressBar;

  // --- Replaceable for tests. A plain message box; the button pressed.
  std::function<QMessageBox::StandardButton(QMessageBox::Icon Icon, const QString& Text,
                                            QMessageBox::StandardButtons Buttons)>
      ShowMessage;
  // Opens the finished file with the desktop's default program.
  std::function<void(const QString& Path)> OpenFile;

 protected:
  void showEvent(QShowEvent* Event) override;
  // Escape and the window's close act as Cancel.
  void reject() override;

 private:
  void Failed(const char* Text, bool Removed);
  // The options button serves compressors that have options.
  void UpdateOptionsButton();
  void SetRunning(bool Running);

  TMJpegPlayer& FPlayer;
  std::unique_ptr<TAviWriter_2> FWriter;
  bool FCancel = false;
  bool FRunning = false;
};
