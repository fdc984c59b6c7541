#pragma once
// TfrmLiveVideo, the live video page of a camera's "Живое видео" node: its own
// camera control, loaded from the camera file and connected for viewing only
// (recording, motion detection and clean-up off), a tool bar to fit, turn,
// mirror, record by hand, freeze, save and print the picture, and two status
// bars of counters refreshed every second. The camera file is never written
// here. UI thread only.
#include <QSize>
#include <QWidget>

#include <functional>
#include <string>

class QAction;
class QLabel;
class QPrinter;
class QScrollArea;
class QTimer;
class TIPCam2;

class TfrmLiveVideo : public QWidget {
 public:
  explicit TfrmLiveVideo(QWidget* Parent = nullptr);
  ~TfrmLiveVideo() override;

  void SetCameraFile(const std::string& Path) { FCameraFile = Path; }
  const std::string& CameraFile() const { return FCameraFile; }
  // Loads the camera file, switches recording and motion off, connects.
  void StartCam();
  void SetActionsState(bool Enabled);
  TIPCam2* Camera() const { return FCam; }

  // Places the camera control in the video panel as the fit and proportion
  // checks say.
  void LayoutCamera();
  // Writes the camera's picture: BMP, or JPEG at quality 100. False (with a
  // message shown) when it cannot be written.
  bool SaveFrame(const std::string& FileName, bool Bmp);
  // Asks for the file to save to: the file name proposed and chosen, and
  // whether the BMP filter was chosen; false on Cancel. Tests replace it.
  std::function<bool(QString& FileName, bool& Bmp)> AskSaveFileName;
  // Runs the print dialog for Printer; tests replace it.
  std::function<bool(QPrinter& Printer)> RunPrintDialog;
  void PrintFrame();

  QAction *AFullScreen, *AKeepAspectRatio, *ARotate90, *ARotate180, *ARotate270, *AReflectV, *AReflectH, *ARec,
      *APause, *ASaveFrame, *APrint;
  QLabel* stbrInfo1[5];
  QLabel* stbrInfo[5];
  QWidget* pnlVideo = nullptr;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void UpdateCounters();
  void ChangeFrameSize();
  void SaveFrameAsked();

  std::string FCameraFile;
  // Null until the constructor makes them: the event filter already sees the
  // events of building the page.
  QScrollArea* FScroll = nullptr;
  QWidget* FCanvas = nullptr;  // the scroll area's content, holding the camera
  TIPCam2* FCam = nullptr;
  QTimer* tmrCounters = nullptr;
  QSize FLaidOut;  // the picture size the last layout used
};
