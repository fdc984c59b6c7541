// The camera settings page over a real camera file: loading, the checks,
// saving through the camera component, renaming.
#include "IPCamForm.h"
#include "IPCamCore.h"
#include "MainForm.h"
#include "WorkspaceFixture.h"

#include "FormatSettings.h"
#include "IniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

using kxtest::RunAnsweringBoxes;

namespace {

// The expected texts are UTF-8 literals; decoding them explicitly gives the same QString whatever
// the local encoding is.
QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

// Each test starts from a camera file written by TIPCamCore itself and a visible page loaded from
// it. The tests change widgets, call Save() and judge the result from the file, by its bytes or
// through a newly loaded TIPCamCore, so a value that stayed only in the page would not pass.
class IPCamFormTest : public kxtest::TWorkspaceTest {
 protected:
  void SetUp() override {
    TWorkspaceTest::SetUp();
    MakeDir("cfg/IPCams");
    File = Ansi("cfg/IPCams/Камера.cam");
    // A camera file as the camera writes it, with settings the page does not show.
    TIPCamCore cam;
    cam.SetCamName(QStringToAnsi(U("Камера")));
    cam.SetHost("10.1.2.3");
    cam.SetPort(8080);
    cam.SetPath("/video.cgi");
    cam.SetPassword("secret");
    cam.SetCaption(QStringToAnsi(U("Вход 1")));
    cam.SetReturnFramePauseTime(5);  // a fresh component holds 0, which no file can hold
    cam.SetMotionDetection(true);
    cam.SetEnableRecording(true);
    cam.SetMaxSceneAge(3);
    cam.SetShowTitles(true);
    cam.SetCommand(pcMoveLeft, "/left");
    // The blanks around the command are deliberate: if the page altered this text on its way
    // through, the byte comparison after an unchanged save would fail.
    cam.SetCommand(pcRestart, " /restart ");
    // A fatal failure in SetUp makes googletest skip the test body, so no test reaches a null
    // Page.
    ASSERT_TRUE(cam.Save(File));
    Page = std::make_unique<TfrmIPCam>();
    Page->SetCameraFile(File);
    Page->show();
  }
  // Returns the message boxes shown while the page was saving; an empty result means that the save
  // raised no message.
  std::vector<kxtest::TShownBox> Save() { return RunAnsweringBoxes([&] { Page->Save(); }); }

  // Keeps the path from SetUp even after a rename, so a test that changes the name must ask the
  // page for the current path.
  std::string File;
  std::unique_ptr<TfrmIPCam> Page;
};

TEST_F(IPCamFormTest, SavingWithoutChangesRewritesTheSameFile) {
  // Whole bytes are compared, which also covers settings without a widget, such as the password.
  const std::string before = kxtest::ReadFileBytes(ToFsPath(File));
  EXPECT_EQ(Page->edtName->text(), U("Камера"));
  EXPECT_EQ(Page->edtHost->text(), "10.1.2.3");
  EXPECT_EQ(Page->cmbDateTimeFormat->currentText(), "c");  // not among the items, kept
  EXPECT_EQ(Page->pgcMain->currentIndex(), 0);
  EXPECT_TRUE(Save().empty());
  EXPECT_EQ(kxtest::ReadFileBytes(ToFsPath(File)), before);
}

TEST_F(IPCamFormTest, EachKindOfFieldIsSavedAndTheRestKeepsItsValue) {
  // The surrounding blanks must be gone in the file: " cam.local " is read back as "cam.local".
  Page->edtHost->setText(" cam.local ");
  Page->edtPort->setText("8081");
  // List positions are not the stored values: here index 1 becomes "1.1", index 1 of cmbMode
  // becomes response type 2, and index 2 of cmbRotate becomes 180 degrees.
  Page->cmbHTTP->setCurrentIndex(1);
  Page->cmbMode->setCurrentIndex(1);
  Page->trkFramePause->setValue(200);
  Page->chkDropFrames->setChecked(false);
  Page->edtTimeOut->setText("5000");
  Page->chkUseProxy->setChecked(true);
  Page->edtProxyHost->setText("proxy");
  Page->edtProxyPort->setText("3129");
  Page->edtCaption->setText(U("Вход"));
  Page->cmbCaptionPosition->setCurrentIndex(2);
  Page->cmbDateTimeFormat->setCurrentText("hh:nn");
  Page->cmbRotate->setCurrentIndex(2);
  Page->chkReflectH->setChecked(true);
  Page->cmbCommandMethod->setCurrentIndex(1);
  Page->edtCommands[pcZoomIn]->setText("/zoom");
  Page->CaptionBkColor = RGB(1, 2, 3);
  // The rate is 1000 ms divided by the pause: 1000 / 200 = 5.
  EXPECT_EQ(Page->lblFramePause->text(), U("200 мсек (< 5 fps)"));
  EXPECT_TRUE(Save().empty());
  // A separate component reads the file, so the expectations below test what reached the disk.
  TIPCamCore cam;
  ASSERT_TRUE(cam.Load(File));
  EXPECT_EQ(cam.Host(), "cam.local");
  EXPECT_EQ(cam.Port(), 8081);
  EXPECT_EQ(cam.HTTPVersion(), "1.1");
  EXPECT_EQ(cam.ResponseType(), 2);
  EXPECT_EQ(cam.FramePause(), 200);
  EXPECT_FALSE(cam.DropFrames());
  EXPECT_EQ(cam.ImageTimeOut(), 5000);
  EXPECT_TRUE(cam.UseProxy());
  EXPECT_EQ(cam.ProxyPort(), 3129);
  EXPECT_EQ(AnsiToQString(cam.Caption()), U("Вход"));
  EXPECT_EQ(cam.CaptionPosition(), cpBottom);
  EXPECT_EQ(cam.DateTimeFormatString(), "hh:nn");
  EXPECT_EQ(cam.RotateAngle(), 180);
  EXPECT_TRUE(cam.ReflectHorizontal());
  EXPECT_EQ(cam.CommandMethod(), "POST");
  EXPECT_EQ(cam.Command(pcZoomIn), "/zoom");
  // Set in SetUp and not edited here: changing one command must leave the others alone.
  EXPECT_EQ(cam.Command(pcMoveLeft), "/left");
  EXPECT_EQ(cam.CaptionBkColor(), RGB(1, 2, 3));
  // Not on the page: unchanged.
  EXPECT_EQ(cam.Password(), "secret");
  EXPECT_TRUE(cam.MotionDetection());
  EXPECT_TRUE(cam.EnableRecording());
  EXPECT_EQ(cam.MaxSceneAge(), 3);
  EXPECT_TRUE(cam.ShowTitles());
}

TEST_F(IPCamFormTest, ChecksStopTheSaveWithTheirMessagesAndWriteNothing) {
  const std::string before = kxtest::ReadFileBytes(ToFsPath(File));
  // Field points into the current Page, so the table is valid only as long as that page is not
  // replaced; the loop reloads it instead of creating a new one.
  struct TCase {
    QLineEdit* Field;
    const char* Value;
    const char* Message;  // null: accepted
  } cases[] = {
      {Page->edtName, "  ", "Необходимо указать имя камеры!"},
      {Page->edtHost, "", "Необходимо указать IP-адрес или имя хоста!"},
      {Page->edtPort, "", "Не указан порт!"},
      {Page->edtPort, "8x0", "Порт должен быть целым числом!"},
      {Page->edtPort, "0", "Порт должен быть целым числом от 1 до 65535!"},
      {Page->edtPort, "65536", "Порт должен быть целым числом от 1 до 65535!"},
      {Page->edtURI, " ", "Не указан URI!"},
      {Page->edtTimeOut, "", "Не указан таймаут!"},
      {Page->edtTimeOut, "999", "Таймаут должен быть целым числом от 1000 до 120000!"},
      {Page->edtTimeOut, "120001", "Таймаут должен быть целым числом от 1000 до 120000!"},
      {Page->edtTimeOut, "1000", nullptr},
      {Page->edtTimeOut, "120000", nullptr},
  };
  // The two accepted values stand last because they write the file; a refused case after them
  // could no longer be compared with the bytes in before.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    // Loading again undoes the previous case, so only one field is wrong at a time. Otherwise the
    // blank name of the first case would still be there when the host is checked.
    Page->SetCameraFile(File);
    c.Field->setText(c.Value);
    const auto boxes = Save();
    if (!c.Message) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    // Must be fatal, since boxes[0] is read next.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, U(c.Message));
    EXPECT_EQ(boxes[0].Title, U("Ошибка"));
    EXPECT_EQ(kxtest::ReadFileBytes(ToFsPath(File)), before);
  }
  // The proxy's fields count only while the proxy is in use.
  Page->SetCameraFile(File);
  Page->edtProxyHost->clear();
  Page->edtProxyPort->clear();
  // Both proxy fields are empty, yet the save succeeds because the proxy is off in the loaded
  // file.
  EXPECT_TRUE(Save().empty());
  Page->chkUseProxy->setChecked(true);
  // Host and port are both empty here and the host is reported first; once it is filled in, the
  // next save gets as far as the port. at(0) throws if no box was shown, which fails the test
  // instead of reading past the end.
  EXPECT_EQ(Save().at(0).Text, U("Необходимо указать IP-адрес или имя хоста Proxy!"));
  Page->edtProxyHost->setText("p");
  EXPECT_EQ(Save().at(0).Text, U("Не указан порт Proxy!"));
}

TEST_F(IPCamFormTest, TheNameRenamesTheFileAndATakenNameIsRefused) {
  // The clash is with a file on disk; the page has no list of cameras to consult in this test.
  Make("cfg/IPCams/Другая.cam");
  Page->edtName->setText(U("Другая"));
  auto boxes = Save();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, U("Камера с именем \"Другая\" уже существует! Задайте другое имя."));
  EXPECT_TRUE(Exists("cfg/IPCams/Камера.cam"));
  Page->edtName->setText(U("Новое имя"));
  EXPECT_TRUE(Save().empty());
  EXPECT_FALSE(Exists("cfg/IPCams/Камера.cam"));
  EXPECT_TRUE(Exists("cfg/IPCams/Новое имя.cam"));
  EXPECT_TRUE(Save().empty());  // again at once: no name-taken message
  // The page must follow its file to the new name, or the next save would start from a path that
  // no longer exists.
  EXPECT_EQ(Page->CameraFile(), Ansi("cfg/IPCams/Новое имя.cam"));
  // Only the letter case: on this file system a rename like any other.
  Page->edtName->setText(U("новое имя"));
  EXPECT_TRUE(Save().empty());
  EXPECT_TRUE(Exists("cfg/IPCams/новое имя.cam"));
  EXPECT_FALSE(Exists("cfg/IPCams/Новое имя.cam"));
}

TEST_F(IPCamFormTest, FramePauseLabelFollowsTheSliderInTheLocale) {
  // A copy of the current settings, so that only the decimal separator differs while scoped is
  // alive.
  TFormatSettings comma = *FormatSettings();
  comma.DecimalSeparator = ',';
  TScopedFormatSettings scoped(comma);
  Page->trkFramePause->setValue(5);
  // 1000 / 5 is a whole number and is shown without decimals, while 1000 / 150 = 6.666... is
  // rounded to two and takes the comma set above.
  EXPECT_EQ(Page->lblFramePause->text(), U("5 мсек (< 200 fps)"));
  Page->trkFramePause->setValue(150);
  EXPECT_EQ(Page->lblFramePause->text(), U("150 мсек (< 6,67 fps)"));
}

TEST_F(IPCamFormTest, TypingIsLimitedButLongerTextsFromTheFileStayWhole) {
  const std::string longUser(20, 'u');
  TIPCamCore cam;
  // Loading before changing the user name keeps the other settings written in SetUp.
  ASSERT_TRUE(cam.Load(File));
  cam.SetUserName(longUser);
  ASSERT_TRUE(cam.Save(File));
  Page->SetCameraFile(File);
  // QLineEdit cuts even text set by code at its maxLength, so a fixed limit shorter than 20 would
  // lose characters here and the save would then write the short name.
  EXPECT_EQ(Page->edtUser->text().size(), 20);
  EXPECT_TRUE(Save().empty());
  ASSERT_TRUE(cam.Load(File));
  EXPECT_EQ(cam.UserName(), longUser);
  Page->edtTimeOut->clear();
  // Key events pass through the field's input limits as real typing does. Of "12a34567" the letter
  // is dropped and the 7 is refused as a seventh digit, leaving 123456.
  QTest::keyClicks(Page->edtTimeOut, "12a34567");
  EXPECT_EQ(Page->edtTimeOut->text(), "123456");
}

TEST_F(IPCamFormTest, TheMainWindowOpensThePageAndTakesTheSavedName) {
  // Closes the fixture's page so that the one opened by the main window is the only editor of the
  // file.
  Page.reset();
  TfrmMain form;
  form.show();
  // Configuration root, then the cameras branch, then the only camera in the workspace.
  QTreeWidgetItem* camera = form.Tree()->topLevelItem(0)->child(0)->child(0);
  form.Tree()->setCurrentItem(camera);
  auto* page = dynamic_cast<TfrmIPCam*>(form.Page());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->edtHost->text(), "10.1.2.3");
  page->edtName->setText(U("Ворота"));
  EXPECT_TRUE(RunAnsweringBoxes([&] { page->ASave->trigger(); }).empty());
  // The same node pointer is used after the save: the main window renames the existing item, and
  // its path follows the new text.
  EXPECT_EQ(camera->text(0), U("Ворота"));
  EXPECT_EQ(form.HeaderText(), U("Ворота"));
  EXPECT_EQ(form.GetFullNodePath(camera), Ansi("cfg/IPCams/Ворота.cam"));
  EXPECT_TRUE(Exists("cfg/IPCams/Ворота.cam"));
}

}  // namespace
