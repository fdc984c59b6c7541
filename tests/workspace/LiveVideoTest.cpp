// The live video page against the simulated camera: connecting, counters,
// the layout rules, recording by hand, saving the picture.
#include "LiveVideo.h"
#include "IPCam2.h"
#include "MainForm.h"
#include "WorkspaceFixture.h"

#include "CamSim.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTest>

using kxtest::RunAnsweringBoxes;
using kxtest::WaitFor;

namespace {

QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

// A test calls StartCamera(), which starts the simulator and writes a camera file with its port,
// then OpenPage(), which loads that file and connects, and then waits in Connected() before
// relying on a picture.
class LiveVideoTest : public kxtest::TWorkspaceTest {
 protected:
  // A camsim camera of Width x Height and a camera file pointing at it.
  void StartCamera(int Width = 320, int Height = 240) {
    camsim::TCamSimOptions options;
    options.Width = Width;
    options.Height = Height;
    options.Fps = 25;
    Sim = std::make_unique<camsim::TCamSim>(options);
    // An ASSERT in a helper leaves only the helper, not the test that called it.
    ASSERT_TRUE(Sim->Start());
    MakeDir("cfg/IPCams");
    TIPCamCore cam;
    cam.SetCamName("Demo");
    cam.SetHost("127.0.0.1");
    // The port is read from the running simulator, so the file has to be written after Start().
    cam.SetPort(Sim->Port());
    cam.SetPath("/video.cgi");
    // Recording and motion detection are on in the file so that a test can see the page turn them
    // off.
    cam.SetEnableRecording(true);  // the page switches it off
    cam.SetMotionDetection(true);
    ASSERT_TRUE(cam.Save(Ansi("cfg/IPCams/Demo.cam")));
  }
  void OpenPage() {
    Page = std::make_unique<TfrmLiveVideo>();
    Page->resize(1100, 800);
    Page->show();
    // A fixed area of 1000 x 600 makes the expected picture positions plain arithmetic,
    // independent of the window's layout.
    Page->pnlVideo->setFixedSize(1000, 600);
    Page->SetCameraFile(Ansi("cfg/IPCams/Demo.cam"));
    Page->StartCam();
  }
  bool Connected() {
    // Both conditions are needed: enabled actions show the page's state, a width above 0 shows
    // that a picture has been decoded.
    const bool ok = WaitFor([&] { return Page->ASaveFrame->isEnabled() && Core().OriginalImageWidth() > 0; });
    if (!ok) {
      ADD_FAILURE() << "actions enabled " << Page->ASaveFrame->isEnabled() << ", width " << Core().OriginalImageWidth()
                    << ", pictures " << Core().FramesCount();
    }
    return ok;
  }
  // Refers into the current page, so it must not be used after Page.reset().
  TIPCamCore& Core() { return Page->Camera()->Core(); }

  // Declared before Page and therefore destroyed after it: the page goes while its camera still
  // answers.
  std::unique_ptr<camsim::TCamSim> Sim;
  std::unique_ptr<TfrmLiveVideo> Page;
};

TEST_F(LiveVideoTest, ConnectsForViewingOnlyAndCountsWhatArrives) {
  StartCamera();
  OpenPage();
  EXPECT_FALSE(Page->AFullScreen->isEnabled());
  EXPECT_EQ(Page->stbrInfo1[1]->text(), U("Получено: 0 кадров"));
  // Before the connection a double click does nothing.
  QTest::mouseDClick(Page->Camera(), Qt::LeftButton);
  EXPECT_FALSE(Page->AFullScreen->isChecked());
  ASSERT_TRUE(Connected());
  // The file asked for recording and motion detection; the running camera must have neither, so
  // that viewing alone writes no scenes.
  EXPECT_FALSE(Core().EnableRecording());
  EXPECT_FALSE(Core().MotionDetection());
  EXPECT_FALSE(Core().UseMaxSceneAge());
  EXPECT_EQ(Page->stbrInfo1[0]->text(), U("Режим: MJPEG"));
  EXPECT_EQ(Page->stbrInfo[2]->text(), U("Размер: 320x240"));
  // The number depends on timing, so the test waits only for the label to leave zero.
  EXPECT_TRUE(WaitFor([&] { return Page->stbrInfo1[1]->text() != U("Получено: 0 кадров"); }));
  EXPECT_TRUE(Page->stbrInfo[1]->text().startsWith("FPS: "));
  // Not fitted: the picture's own size, centred.
  EXPECT_EQ(Page->Camera()->geometry(), QRect(340, 180, 320, 240));
  QTest::mouseDClick(Page->Camera(), Qt::LeftButton);
  EXPECT_TRUE(Page->AFullScreen->isChecked());
  // The whole area is filled although 320x240 has another shape, as proportions are not being kept
  // here.
  EXPECT_EQ(Page->Camera()->geometry(), QRect(0, 0, 1000, 600));
}

TEST_F(LiveVideoTest, FitAndProportionsPlaceThePictureAsTheRulesSay) {
  // The fitted scale is the smaller of the two ratios. For 800x400 it is min(1.25, 1.5) = 1.25,
  // giving 1000x500 with (600 - 500) / 2 = 50 above. For 480x640 it is 600 / 640 = 0.9375, giving
  // 450x600 with 275 at the left. The unfitted 1280x960 exceeds the area and starts at 0, 0, not
  // at a negative centred offset.
  struct TCase {
    int Width, Height;
    bool Fit;
    QRect Expected;
  } cases[] = {
      {800, 400, true, QRect(0, 50, 1000, 500)},
      {480, 640, true, QRect(275, 0, 450, 600)},
      {1280, 960, false, QRect(0, 0, 1280, 960)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Width);
    // The old page is closed before StartCamera() replaces the simulator it is connected to.
    Page.reset();
    StartCamera(c.Width, c.Height);
    OpenPage();
    ASSERT_TRUE(Connected());
    Page->AKeepAspectRatio->setChecked(true);
    Page->AFullScreen->setChecked(c.Fit);
    // Read without waiting: the actions must place the picture at once.
    EXPECT_EQ(Page->Camera()->geometry(), c.Expected);
  }
}

TEST_F(LiveVideoTest, RotationButtonsKeepAtMostOneDown) {
  StartCamera();
  OpenPage();
  ASSERT_TRUE(Connected());
  Page->ARotate90->trigger();
  EXPECT_EQ(Core().RotateAngle(), 90);
  Page->ARotate180->trigger();
  EXPECT_FALSE(Page->ARotate90->isChecked());
  EXPECT_EQ(Core().RotateAngle(), 180);
  // A second press releases the button and returns the angle to 0, which an ordinary exclusive
  // action group would not allow.
  Page->ARotate180->trigger();
  EXPECT_FALSE(Page->ARotate180->isChecked());
  EXPECT_EQ(Core().RotateAngle(), 0);
  Page->AReflectH->trigger();
  EXPECT_TRUE(Core().ReflectHorizontal());
}

TEST_F(LiveVideoTest, RecordingByHandWritesASceneThatIsClosedWithThePage) {
  StartCamera();
  OpenPage();
  ASSERT_TRUE(Connected());
  // Automatic recording is off on this page, so the scene found below can only come from this
  // action.
  Page->ARec->trigger();
  EXPECT_TRUE(WaitFor([&] { return Core().RecordFramesCount() >= 3; }));
  // The label is waited for separately because it may be refreshed later than the camera's own
  // counter.
  EXPECT_TRUE(WaitFor([&] { return Page->stbrInfo1[3]->text() != U("Записано: 0 кадров"); }));
  // Closing the page must also finish the scene, so the files are looked for only afterwards.
  Page.reset();
  QStringList scenes;
  for (QDirIterator it(FsPath("storage"), {"*.dat"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    scenes << it.next();
  // Exactly one: recording must not have been split into several scenes.
  ASSERT_EQ(scenes.size(), 1);
  EXPECT_GT(QFileInfo(scenes[0]).size(), 0);
  EXPECT_TRUE(Exists("cfg/IPCams/Demo.cam"));
}

TEST_F(LiveVideoTest, SavesThePictureInEitherFormatWithTheFiltersExtension) {
  StartCamera();
  OpenPage();
  ASSERT_TRUE(Connected());
  ASSERT_TRUE(WaitFor([&] { return Core().FramesCount() >= 2; }));
  for (bool bmp : {true, false}) {
    QString proposed;
    // Takes the place of the file dialog: it receives the proposed name, returns the chosen name
    // and format through its references, and true stands for accepting.
    Page->AskSaveFileName = [&](QString& FileName, bool& Bmp) {
      proposed = FileName;
      FileName = FsPath(bmp ? "shot.jpg" : "shot.bmp");  // typed with the other extension
      Bmp = bmp;
      return true;
    };
    EXPECT_TRUE(RunAnsweringBoxes([&] { Page->ASaveFrame->trigger(); }).empty());
    // The proposal has no extension and looks like 01-02-2026-03-04-05(678).
    EXPECT_TRUE(QRegularExpression(R"(^\d\d-\d\d-\d{4}-\d\d-\d\d-\d\d\(\d{3}\)$)").match(proposed).hasMatch())
        << proposed.toStdString();
    // The chosen format decides the extension, so "shot.jpg" with Bmp set must be found as
    // shot.bmp. A missing or unreadable file gives a null image of size 0x0 and fails the size
    // check.
    const QImage saved(FsPath(bmp ? "shot.bmp" : "shot.jpg"));
    EXPECT_EQ(saved.size(), QSize(320, 240)) << bmp;
  }
  // A file that cannot be written says so.
  const auto boxes = RunAnsweringBoxes([&] { Page->SaveFrame(Ansi("missing/shot.bmp"), true); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].Text.startsWith(U("Не удалось сохранить кадр")));
}

TEST_F(LiveVideoTest, TheMainWindowOpensItForTheLiveVideoNode) {
  StartCamera();
  TfrmMain form;
  form.show();
  QTreeWidgetItem* camera = form.Tree()->topLevelItem(0)->child(0)->child(0);
  form.Tree()->setCurrentItem(camera->child(0));
  auto* page = dynamic_cast<TfrmLiveVideo*>(form.Page());
  ASSERT_NE(page, nullptr);
  // Nobody calls StartCam() here: selecting the node has to start the connection.
  EXPECT_TRUE(WaitFor([&] { return page->Camera()->Core().FramesCount() > 0; }));
  form.Tree()->setCurrentItem(camera);
  EXPECT_EQ(dynamic_cast<TfrmLiveVideo*>(form.Page()), nullptr);
  // Leaving the node must drop the connection; the simulator notices this with a delay, hence the
  // wait.
  EXPECT_TRUE(WaitFor([&] { return Sim->OpenConnections() == 0; }));
}

}  // namespace
