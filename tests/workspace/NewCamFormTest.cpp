// The add-camera dialog over real template libraries: the shipped one and
// small ones made by the tests.
#include "IPCamCore.h"
#include "MainForm.h"
#include "NewCamForm.h"
#include "WorkspaceFixture.h"

#include "CamSim.h"
#include "IniFile.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using kxtest::Captions;
using kxtest::FindItem;
using kxtest::RunAnsweringBoxes;

namespace {

// Drives TfrmNewCam as a user would: a test puts template files in a temporary workspace, chooses
// one by menu or ChooseTemplate, fills the edits and calls Accept, then looks at the message
// boxes, the dialog result and the .cam file on disk. The fixture holds one dialog aimed at
// cfg/IPCams/; the simulator and main window tests use dialogs of their own. A written file is
// proved good by loading it into TIPCamCore and receiving pictures, or by finding its node in the
// main window's tree.
QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

class NewCamFormTest : public kxtest::TWorkspaceTest {
 protected:
  // The dialog gets its target folder before that folder exists; it is made here, ahead of any
  // Accept.
  void SetUp() override {
    TWorkspaceTest::SetUp();
    Dialog = std::make_unique<TfrmNewCam>();
    Dialog->SetTargetFolder(Ansi("cfg/IPCams/"));
    MakeDir("cfg/IPCams");
  }
  // The menu fills itself on this signal, so emitting it by hand gives the entries without opening
  // a popup that would wait for input.
  void OpenMenu() { emit Dialog->TemplateMenu()->aboutToShow(); }

  std::unique_ptr<TfrmNewCam> Dialog;
};

TEST_F(NewCamFormTest, TemplateMenuListsFoldersAndTemplatesAndShowsTheModelPicture) {
  Make("lib/Models/M1.tpl", "[Connection]\r\nPath=/m1.mjpg\r\nPort=8081\r\nUsername=root\r\nPassword=secret\r\n");
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QDir().mkpath(FsPath("lib/Models/images"));
  // The picture belongs to M1 by its base name: images/M1.jpg beside M1.tpl.
  ASSERT_TRUE(picture.save(FsPath("lib/Models/images/M1.jpg")));
  Make("lib/Plain.tpl", "[General]\r\nDescription=no connection keys\r\n");
  // From here on come entries the menu must leave out: an extension in capitals, another
  // extension, a dot file and a picture folder.
  Make("lib/Other.TPL");
  Make("lib/readme.txt");
  Make("lib/.hidden.tpl");
  MakeDir("lib/Images");
  Dialog->SetTemplatesFolder(Ansi("lib/"));
  OpenMenu();
  EXPECT_EQ(Captions(Dialog->TemplateMenu()), QStringList({"Models/", "  M1", "Plain"}));
  OpenMenu();  // rebuilt, not added to
  EXPECT_EQ(Captions(Dialog->TemplateMenu()).size(), 3);

  FindItem(Dialog->TemplateMenu(), "M1")->trigger();
  EXPECT_EQ(Dialog->btnModel->text(), "M1");
  EXPECT_EQ(Dialog->edtPath->text(), "/m1.mjpg");
  EXPECT_EQ(Dialog->edtPort->text(), "8081");
  EXPECT_EQ(Dialog->edtUser->text(), "root");
  // The template does hold Password=secret; it must not reach the field.
  EXPECT_TRUE(Dialog->edtPassword->text().isEmpty());
  EXPECT_FALSE(Dialog->imgPhoto->pixmap().isNull());

  FindItem(Dialog->TemplateMenu(), "Plain")->trigger();
  // Plain has no connection keys, so the fields fall back to defaults instead of keeping M1's
  // values, and M1's picture goes too.
  EXPECT_EQ(Dialog->edtPath->text(), "/");
  EXPECT_EQ(Dialog->edtPort->text(), "80");
  EXPECT_EQ(Dialog->edtUser->text(), "admin");
  EXPECT_TRUE(Dialog->imgPhoto->pixmap().isNull());
}

TEST_F(NewCamFormTest, ChecksRunInOrderAndWriteNothingUntilAllPass) {
  Make("cfg/IPCams/Есть.cam");
  Dialog->show();
  // Each step below mends only the fault just reported, so the next box shows which check comes
  // next.
  const auto accept = [&] { return RunAnsweringBoxes([&] { Dialog->Accept(); }); };
  auto boxes = accept();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, U("Необходимо выбрать модель камеры!"));
  EXPECT_EQ(boxes[0].Title, U("Ошибка"));
  Dialog->ChooseTemplate(KX_TEMPLATES_DIR "Generic/MJPEG stream camera.tpl");
  Dialog->edtName->setText("  ");
  EXPECT_EQ(accept().at(0).Text, U("Необходимо указать имя камеры!"));
  // The name is trimmed before it is compared, and the message quotes it without the spaces.
  Dialog->edtName->setText(U(" Есть "));
  EXPECT_EQ(accept().at(0).Text, U("Камера с именем \"Есть\" уже существует! Задайте другое имя."));
  Dialog->edtName->setText(U("Новая"));
  Dialog->edtHost->setText(" ");
  EXPECT_EQ(accept().at(0).Text, U("Необходимо указать IP-адрес камеры или имя узла!"));
  Dialog->edtHost->setText("10.0.0.5");
  Dialog->edtPort->setText("");
  EXPECT_EQ(accept().size(), 1u);
  EXPECT_FALSE(Exists("cfg/IPCams/Новая.cam"));
  // QDialog::Rejected is 0 as well, so this shows only that the dialog was not accepted.
  EXPECT_EQ(Dialog->result(), 0);
  // Typing refuses what a file name or a port cannot hold.
  Dialog->edtName->clear();
  // Key clicks pass through the field's input filter, which setText would bypass.
  QTest::keyClicks(Dialog->edtName, "a.b:c");
  EXPECT_EQ(Dialog->edtName->text(), "abc");
  Dialog->edtPort->clear();
  QTest::keyClicks(Dialog->edtPort, "8x0801");
  EXPECT_EQ(Dialog->edtPort->text(), "80801");
}

// Each shipped template gives a camera that connects: the file written holds
// the template's settings with the typed values, and pictures arrive.
TEST_F(NewCamFormTest, EveryShippedTemplateMakesACameraThatConnectsToTheSimulator) {
  camsim::TCamSim sim;
  ASSERT_TRUE(sim.Start());
  for (const char* name : {"Generic/MJPEG stream camera", "Generic/JPEG snapshot camera", "Demo/camsim demo camera"}) {
    SCOPED_TRACE(name);
    TfrmNewCam dialog;
    dialog.SetTargetFolder(Ansi("cfg/IPCams/"));
    dialog.show();
    dialog.ChooseTemplate(std::string(KX_TEMPLATES_DIR) + name + ".tpl");
    const QString camera = QString::fromLatin1(name).section('/', 1);
    dialog.edtName->setText("  " + camera + "  ");
    dialog.edtHost->setText("127.0.0.1");
    // Set after the template is chosen, because choosing one fills the port field itself.
    dialog.edtPort->setText(QString::number(sim.Port()));
    dialog.edtPassword->setText("pw");
    EXPECT_TRUE(RunAnsweringBoxes([&] { dialog.Accept(); }).empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.CameraFile(), Ansi("cfg/IPCams/" + camera.toStdString() + ".cam"));

    TIPCamCore cam;
    ASSERT_TRUE(cam.Load(dialog.CameraFile()));
    EXPECT_EQ(cam.CamName(), camera.toStdString());
    EXPECT_EQ(cam.Host(), "127.0.0.1");
    EXPECT_EQ(cam.Password(), "pw");
    // The expected path is read straight from the template, so it does not depend on what the
    // dialog did with it.
    EXPECT_EQ(cam.Path(), TIniFile(std::string(KX_TEMPLATES_DIR) + name + ".tpl").ReadString("Connection", "Path", ""));
    cam.SetEnableRecording(false);
    cam.SetMotionDetection(false);
    cam.Connect();
    // A second frame shows that pictures keep coming after the first.
    EXPECT_TRUE(kxtest::WaitFor([&] { return cam.FramesCount() >= 2; }));
    cam.Disconnect();
  }
  // The file left by the last round of the loop is loaded again for the settings peculiar to the
  // demo template.
  TIPCamCore demo;
  ASSERT_TRUE(demo.Load(Ansi("cfg/IPCams/camsim demo camera.cam")));
  EXPECT_EQ(demo.Command(pcMoveLeft), "/ptz?move=left");
  EXPECT_TRUE(demo.EnableControlPanel());
}

TEST_F(NewCamFormTest, MainWindowAddsTheWrittenCameraAndOpensItsLiveVideo) {
  MakeDir("cfg/IPCams/Север");
  // This name is taken, so the dialog must propose the same one with " (1)".
  Make("cfg/IPCams/Север/Новая камера.cam");
  TfrmMain form;
  form.show();
  QTreeWidgetItem* north = form.Tree()->topLevelItem(0)->child(0)->child(0);
  form.Tree()->setCurrentItem(north);
  QString proposed;
  // Stands in for the modal run of the dialog; the name is read first, while it is still the
  // proposed one.
  form.RunNewCamDialog = [&](TfrmNewCam& Dialog) {
    proposed = Dialog.edtName->text();
    Dialog.show();
    Dialog.ChooseTemplate(KX_TEMPLATES_DIR "Generic/JPEG snapshot camera.tpl");
    Dialog.Accept();
    return Dialog.result();
  };
  form.AAddCam->trigger();
  EXPECT_EQ(proposed, U("Новая камера (1)"));
  EXPECT_TRUE(Exists("cfg/IPCams/Север/Новая камера (1).cam"));
  ASSERT_EQ(north->childCount(), 2);
  QTreeWidgetItem* added = north->child(1);
  EXPECT_EQ(added->text(0), U("Новая камера (1)"));
  // The selection arrives through the event loop, and it lands on the live video node below the
  // camera, not on the camera itself.
  EXPECT_TRUE(kxtest::WaitFor([&] { return form.Tree()->currentItem() == added->child(0); }));
  EXPECT_EQ(NodeKind(form.Tree()->currentItem()), nkLiveVideo);
}

}  // namespace
