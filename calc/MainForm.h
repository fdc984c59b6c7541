#pragma once
// The calculator's window: the inputs on the left, the estimate on two pages
// on the right, recomputed on every change of an input. The work is done by
// Calculate (Calculator.h); the window reads its controls and shows the texts.
// UI thread only.
#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <functional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;

// Settings key of the maker's web site, and its value when the setting is absent.
inline constexpr const char* kSiteUrlKey = "SiteUrl";
inline constexpr const char* kDefaultSiteUrl = "https://www.talvane.example/";

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window with the default inputs and their results. The site
  // address is read from the user's settings (QSettings, organisation
  // "kestrix", application "calc", INI format) under kSiteUrlKey.
  explicit TfrmMain(QWidget* Parent = nullptr);

  // Reads the inputs, runs the estimate and shows it. When a field is not a
  // whole number it shows the conversion error and leaves the results as they were.
  void UpdateValues();
  // Creates the seven scenario rows of the disk list, each cell "0".
  void FillLV();

  // Opens an address with the desktop's default program; true when started.
  // QDesktopServices::openUrl unless replaced (tests replace it).
  std::function<bool(const QUrl&)> OpenUrl;
  // Folder that holds the help page "calc.html"; by default "help" beside the program.
  void SetHelpFolder(const QString& Folder) { FHelpFolder = Folder; }
  // The maker's site that the site action and the banner open.
  QString SiteUrl() const { return FSiteUrl; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateActions();
  void CreateControls();
  QWidget* CreateDiskPage();
  QWidget* CreateCPUPage();
  void edtChange(QLineEdit* Edit);
  void SetAlarm(QWidget* Output, bool Alarm);
  void OpenOrComplain(const QUrl& Url);
  void AExitExecute();
  void AHelpExecute();
  void ASiteExecute();
  void AAboutExecute();

  QString FHelpFolder;
  QString FSiteUrl;

  QAction* AExit = nullptr;
  QAction* AHelp = nullptr;
  QAction* ASite = nullptr;
  QAction* AAbout = nullptr;

  QLabel* imgBanner = nullptr;
  QGroupBox* grbxInputs = nullptr;
  QLineEdit* edtCamsNum = nullptr;
  QLineEdit* edtFPS = nullptr;
  QComboBox* cmbxCodec = nullptr;
  QComboBox* cbbResolution = nullptr;
  QComboBox* cbbQuality = nullptr;
  QComboBox* cbbNetwork = nullptr;
  QLineEdit* edtFrameSize = nullptr;
  QTabWidget* pgcResults = nullptr;
  QTreeWidget* lvHDDSpaces = nullptr;
  QLineEdit* edtReqBandwidth = nullptr;
  QLineEdit* edtEffectiveFPS = nullptr;
  QLineEdit* edtNetworkUtilization = nullptr;
  QTreeWidget* lvCPU = nullptr;
  QLineEdit* edtRAM = nullptr;
  QPlainTextEdit* mmoHint = nullptr;
};
