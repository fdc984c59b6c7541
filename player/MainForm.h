#pragma once
// TfrmMainForm: the player's window. It places one TMJpegPlayer in its screen
// panel and drives it: opening scenes (with the index rebuild when the index
// is missing), playing at six speeds in either direction, the position
// display, saving, copying and printing the current picture, the view
// options and the titles settings. The work is done by the control and the
// plain classes; the window wires them to its actions.
//
// Dialogs and message boxes go through the replaceable functions below, so
// tests drive the window without modal loops. UI thread only.
#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QButtonGroup;
class QFrame;
class QLabel;
class QPrinter;
class QScrollBar;
class QToolButton;

class TMJpegPlayer;
class TSettingsManager;
class TfrmAviExport;
class TfrmIndex;
class TfrmTitlesSettings;

class TfrmMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Settings must outlive the window; their titles values go into the control.
  explicit TfrmMainForm(TSettingsManager& Settings, QWidget* Parent = nullptr);
  ~TfrmMainForm() override;

  // Opens a scene from either of its files (a UTF-8 path of any length): the
  // extension must be ".dat" or ".idx" exactly; a missing index is rebuilt when
  // the user agrees. Failures are told in message boxes; none ends the program.
  void OpenFile(const QString& Path);
  // Forgets the scene and shows the window as before any file.
  void CloseFile();
  // Brings the window to the front (a second start of the program asks this).
  void BringToFront();

  TMJpegPlayer& Player() { return *FPlayer; }

  // --- Replaceable for tests. Each runs on the UI thread.
  // A message box; returns the button pressed.
  std::function<QMessageBox::StandardButton(QMessageBox::Icon Icon, const QString& Caption,
                                            const QString& Text, QMessageBox::StandardButtons Buttons)>
      ShowMessage;
  // The open dialog: the chosen path, or empty.
  std::function<QString()> AskOpenFileName;
  // The save dialog: FileName comes preset and returns the chosen path;
  // FilterIndex returns 0 for BMP, 1 for JPEG. False on cancel.
  std::function<bool(QString& FileName, int& FilterIndex)> AskSaveFileName;
  // The save dialog of the AVI export: FileName comes preset ("output.avi")
  // and returns the chosen path. False on cancel.
  std::function<bool(QString& FileName)> AskExportFileName;
  // Runs the export dialog (exec by default; tests drive it instead).
  std::function<void(TfrmAviExport& Dialog)> RunExportDialog;
  // The print dialog over Printer; false on cancel.
  std::function<bool(QPrinter& Printer)> AskPrint;
  // The printer set-up dialog; false on cancel.
  std::function<bool(QPrinter& Printer)> AskPrintSetup;
  // Opens an address with the desktop's default program; true when started.
  std::function<bool(const QUrl& Url)> OpenUrl;
  // Runs the titles dialog; prepared by the test before it is shown.
  std::function<void(TfrmTitlesSettings& Dialog)> PrepareTitlesDialog;
  // Prepares the rebuild window before it runs (tests).
  std::function<void(TfrmIndex& Window)> PrepareIndexWindow;
  // Folder that holds "player.chm"; the program's folder by default.
  void SetHelpFolder(const QString& Folder) { FHelpFolder = Folder; }
  void SetSiteUrl(const QString& Url) { FSiteUrl = Url; }

  // The player's position handler: bar, progress label, time and picture size.
  void Progress(int Position, int FramesCount);

  QAction *AOpen = nullptr, *ACloseFile = nullptr, *ASave = nullptr, *AExport = nullptr,
          *APrintSetup = nullptr, *APrint = nullptr, *AExit = nullptr, *ACopyToClipboard = nullptr,
          *APlay = nullptr, *APlayBack = nullptr, *AStop = nullptr, *ARepeat = nullptr,
          *AShowMotion = nullptr, *AFlipHorizontal = nullptr, *AFlipVertical = nullptr,
          *ARotate0 = nullptr, *ARotate90 = nullptr, *ARotate180 = nullptr, *ARotate270 = nullptr,
          *ATitlesSettings = nullptr, *AHelp = nullptr, *AGoSite = nullptr, *AAbout = nullptr;
  QFrame* pnlScreen = nullptr;
  QLabel* lblTime = nullptr;
  QLabel* lblProgress = nullptr;
  QLabel* lblStart = nullptr;
  QLabel* lblEnd = nullptr;
  QScrollBar* scrlbrProgress = nullptr;
  QToolButton* btnSpeed[6] = {};
  QLabel* stbrFileSize = nullptr;
  QLabel* stbrPictureSize = nullptr;

 protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateControls();
  void SetSceneActionsEnabled(bool Enabled);
  void SetSpeed(double Speed);
  void ApplyTitlesSettings();
  void ShowError(const char* Text);

  void AOpenExecute();
  void ASaveExecute();
  void AExportExecute();
  void APrintExecute();
  void APrintSetupExecute();
  void AHelpExecute();
  void AAboutExecute();
  void ATitlesSettingsExecute();

  TSettingsManager& FSettings;
  TMJpegPlayer* FPlayer = nullptr;
  QButtonGroup* FSpeedGroup = nullptr;
  std::unique_ptr<QPrinter> FPrinter;
  QString FHelpFolder;
  QString FSiteUrl;
};
