// kestrix-docshots: makes the screenshots of docs/ from the real windows on
// the offscreen platform: the main window with the live video of the demo
// camera (served by camsim in this process), the camera settings page, the
// archive page over a day of scenes, the add-camera dialog, the demo's 2x2
// view running, the view list and the add-view dialog.
// Usage: kestrix-docshots <demo workspace copy> <output folder>
#include "ArchiveForm.h"
#include "ArchiveFormat.h"
#include "CamSim.h"
#include "DateUtils.h"
#include "Encoding.h"
#include "FilesUtils.h"
#include "IPCam2.h"
#include "LiveVideo.h"
#include "MainForm.h"
#include "NewCamForm.h"
#include "NewViewForm.h"
#include "Scene.h"
#include "View.h"
#include "ViewForm.h"
#include "WorkspaceFiles.h"
#include "Workspace.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>
#include <map>
#include <regex>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

void Pump(int Ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < Ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

// A day of the demo camera's archive as the recorder leaves it: six scenes of
// other lengths, each last written when its last picture came. Written all at
// once here, so the start times are handed back for the page to show as the
// times the files were made.
std::map<std::string, TDateTime> WriteDemoDay(const std::string& RecordDir) {
  const std::vector<std::string> pictures = camsim::MakePictures(640, 480, 80, 8);
  const struct {
    int Hour, Min, Sec, MSec, Frames;
  } scenes[] = {{7, 58, 12, 140, 40}, {9, 14, 47, 503, 95}, {10, 2, 5, 77, 18},
                {12, 31, 40, 912, 160}, {14, 45, 3, 268, 64}, {16, 20, 55, 731, 120}};
  std::map<std::string, TDateTime> started;
  for (const auto& s : scenes) {
    const TDateTime start = Date() + EncodeTime(s.Hour, s.Min, s.Sec, s.MSec);
    const std::string data = SceneDataFileName(RecordDir, "Demo", "", start);
    {
      TScene scene(data, SceneIndexFileName(data), [start] { return start; });
      for (int i = 0; i < s.Frames; ++i) {
        const std::string& picture = pictures[std::size_t(i) % pictures.size()];
        scene.WriteFrame(picture.data(), picture.size(), IncMilliSecond(start, i * 100));
      }
    }
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(DateTimeToUnix(start)) + s.Frames / 10, 0}};
    ::utimensat(AT_FDCWD, ToFsPath(data).c_str(), times, 0);
    started[data] = start;
  }
  return started;
}

std::string ReadText(const std::string& FsPath) {
  std::ifstream in(FsPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// View files name their cameras by full path: point those of the copy at the
// copy's cameras.
void PointViewsAtCopy(const std::string& FsViewsFolder) {
  const std::string cameras = WorkspaceFolder() + "cfg/IPCams/";  // Windows-1251, as the files are written
  const std::string replacement = "\nItemName=" + std::regex_replace(cameras, std::regex("\\$"), "$$$$");
  const QDir views(QString::fromStdString(FsViewsFolder));
  for (const QString& name : views.entryList({QStringLiteral("*.vw")}, QDir::Files)) {
    const std::string file = views.filePath(name).toStdString();
    const std::string text = ReadText(file);
    std::ofstream(file, std::ios::binary)
        << std::regex_replace(text, std::regex("\nItemName=[^\r\n]*/cfg/IPCams/"), replacement);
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
  const std::string camText = ReadText(camFile);  // before the stream below empties the file
  std::ofstream(camFile, std::ios::binary)
      << std::regex_replace(std::regex_replace(camText, std::regex("\nPort=[0-9]+"), "\nPort=" + std::to_string(sim.Port())),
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

  const auto started = WriteDemoDay(WorkspaceFolder() + "storage");
  form.Tree()->setCurrentItem(demo->child(1));
  Pump(300);
  if (auto* archive = dynamic_cast<TfrmArchive*>(form.Page())) {
    archive->CreationTime = [&started](std::string_view Path) {
      const auto it = started.find(std::string(Path));
      return it != started.end() ? it->second : FileBirthTime(Path);
    };
    archive->ShowFiles();
    archive->ColumnClick(0);  // names growing: the morning first
    archive->lstvwArchive->FocusRow(3);
  }
  Pump(300);
  form.grab().save(out.filePath("kestrix-archive.png"));

  TfrmNewCam dialog(&form);
  dialog.SetCameraName(QString::fromUtf8("Новая камера"));
  dialog.show();
  dialog.ChooseTemplate(ShippedDataFolder("Templates/IPCams/") + "Demo/camsim demo camera.tpl");
  Pump(300);
  dialog.grab().save(out.filePath("kestrix-add-camera.png"));
  dialog.close();

  // The demo's 2x2 view running: four windows on the demo camera.
  PointViewsAtCopy(std::string(argv[1]) + "/cfg/Views");
  QTreeWidgetItem* views = form.Tree()->topLevelItem(0)->child(1);
  form.resize(1240, 900);
  form.Tree()->setCurrentItem(views->child(0));
  QElapsedTimer waiting;
  waiting.start();
  const auto running = [&] {
    auto* page = dynamic_cast<TfrmView*>(form.Page());
    if (!page || page->View()->Items().empty()) return false;
    for (TViewItem* item : page->View()->Items())
      if (!item->Camera() || item->Camera()->Core().FramesCount() < 60) return false;  // the frame rate is counted over five seconds
    return true;
  };
  while (!running() && waiting.elapsed() < 15000) Pump(100);
  if (!running()) std::fputs("kestrix-docshots: the view's cameras did not all deliver pictures\n", stderr);
  Pump(500);
  form.grab().save(out.filePath("kestrix-view.png"));

  // The view list of the views root.
  form.Tree()->setCurrentItem(views);
  Pump(300);
  form.grab().save(out.filePath("kestrix-views.png"));

  TfrmNewView addView(&form);
  addView.SetViewName(QString::fromUtf8("Новый вид"));
  addView.show();
  addView.ChooseTemplate(ShippedDataFolder("Templates/Views/") + QStringToAnsi(QString::fromUtf8("Сетки 4x3/1+7 (4x3).ini")));
  Pump(300);
  addView.grab().save(out.filePath("kestrix-add-view.png"));
  return 0;
}
