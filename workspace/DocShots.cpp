// kestrix-docshots: makes the screenshots of docs/ from the real windows on
// the offscreen platform: the main window with the live video of the demo
// camera (served by camsim in this process), the camera settings page and the
// add-camera dialog. Usage: kestrix-docshots <demo workspace copy> <output folder>
#include "CamSim.h"
#include "Encoding.h"
#include "IPCam2.h"
#include "LiveVideo.h"
#include "MainForm.h"
#include "NewCamForm.h"
#include "WorkspaceFiles.h"
#include "Workspace.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>
#include <regex>
#include <fstream>
#include <sstream>

namespace {

void Pump(int Ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < Ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: kestrix-docshots <demo workspace copy> <output folder>\n", stderr);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  camsim::TCamSimOptions options;
  options.Width = 640;
  options.Height = 480;
  options.Fps = 10;
  options.Ptz = true;
  camsim::TCamSim sim(options);
  if (!sim.Start()) return 1;
  const std::string workspace = FromFsPath(argv[1]);
  SetWorkspaceFolder(workspace);
  // The demo camera pointed at this process's camsim.
  const std::string camFile = std::string(argv[1]) + "/cfg/IPCams/Demo.cam";
  std::ifstream in(camFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::ofstream(camFile, std::ios::binary)
      << std::regex_replace(std::regex_replace(text.str(), std::regex("\nPort=[0-9]+"), "\nPort=" + std::to_string(sim.Port())),
                            std::regex("\nShowTitles=1"), "\nShowTitles=0");
  const QDir out(QString::fromLocal8Bit(argv[2]));

  TfrmMain form;
  form.resize(1180, 760);
  form.show();
  QTreeWidgetItem* cameras = form.Tree()->topLevelItem(0)->child(0);
  QTreeWidgetItem* demo = cameras->child(0);
  demo->setExpanded(true);
  form.Tree()->setCurrentItem(demo->child(0));
  Pump(2500);
  if (auto* live = dynamic_cast<TfrmLiveVideo*>(form.Page())) {
    live->AFullScreen->setChecked(true);
    live->AKeepAspectRatio->setChecked(true);
  }
  Pump(4000);  // the frame rate is counted over five seconds
  form.grab().save(out.filePath("kestrix-live.png"));

  form.Tree()->setCurrentItem(demo);
  Pump(300);
  form.grab().save(out.filePath("kestrix-settings.png"));

  TfrmNewCam dialog(&form);
  dialog.SetCameraName(QString::fromUtf8("Новая камера"));
  dialog.show();
  dialog.ChooseTemplate(ShippedDataFolder("Templates/IPCams/") + "Demo/camsim demo camera.tpl");
  Pump(300);
  dialog.grab().save(out.filePath("kestrix-add-camera.png"));
  return 0;
}
