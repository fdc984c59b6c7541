// The windows over views: the add-view dialog with its template library, the
// view list page of a group and the view page running its cameras against
// camsim, each over a real temporary workspace.
#include "IPCam2.h"
#include "MainForm.h"
#include "NewViewForm.h"
#include "RootViewsForm.h"
#include "View.h"
#include "ViewForm.h"
#include "WorkspaceFixture.h"

#include "CamSim.h"
#include "FilesUtils.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <sstream>

using kxtest::Captions;
using kxtest::FindItem;
using kxtest::RunAnsweringBoxes;
using kxtest::WaitFor;

namespace {

// Follows a view from template to running cameras: TfrmNewView writes a .vw file from a template,
// TfrmRootViews lists such files as previews, and TfrmView opens one and runs its containers'
// cameras. View files are generated by ViewText or taken from the shipped templates, and results
// are read back with ReadViewFile or looked up in the main window's tree. The fixture's simulator
// serves the camera files of a test, and its count of open connections tells from outside whether
// cameras really started or stopped. Selection changes and connections settle through the event
// loop, so tests wait for them with WaitFor before using the new page.
QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

// The shipped view templates (a sub-folder per canvas).
std::string ShippedTemplate(const char* RelativeUtf8) {
  // The view templates lie in Views, next to the camera templates' folder. The name is UTF-8 in
  // the source and has to become ANSI like the other paths given to the forms.
  return FromFsPath(KX_TEMPLATES_DIR "../Views/") + QStringToAnsi(U(RelativeUtf8));
}

// A view file's text: a canvas and containers "camera file, left, top, width, height".
std::string ViewText(int Width, int Height, const std::vector<TThumbnailItem>& Items) {
  std::ostringstream text;
  text << "[general]\r\nwidth=" << Width << "\r\nheight=" << Height << "\r\nBitmapPath=\r\n";
  // Sections are numbered from 1 without gaps, since the reader counts them and then asks for 1,
  // 2, 3 and so on. ItemName goes in as it is, so callers pass it already in ANSI.
  for (std::size_t i = 0; i < Items.size(); ++i) {
    text << "[" << i + 1 << "]\r\nItemName=" << Items[i].ItemName << "\r\nleft=" << Items[i].Left
         << "\r\ntop=" << Items[i].Top << "\r\nwidth=" << Items[i].Width << "\r\nheight=" << Items[i].Height << "\r\n";
  }
  return text.str();
}

// Splits the canvas into two columns (i % 2) and two rows (i / 2). For 1280 x 960, i = 3 gives
// left 640, top 480, width 640, height 480. The four containers share one Camera, so a bound view
// opens four connections to it.
std::vector<TThumbnailItem> Quarters(int Width, int Height, const std::string& Camera = "") {
  std::vector<TThumbnailItem> items;
  for (int i = 0; i < 4; ++i) items.push_back({Camera, i % 2 * Width / 2, i / 2 * Height / 2, Width / 2, Height / 2});
  return items;
}

QRect Bounds(const TThumbnailItem& Item) { return QRect(Item.Left, Item.Top, Item.Width, Item.Height); }

// A failed read is recorded with the file's name, but the test goes on with whatever view holds.
// Callers therefore check the number of items, or use at(), before they index.
TViewFile Read(const std::string& File) {
  TViewFile view;
  EXPECT_TRUE(ReadViewFile(File, view)) << File;
  return view;
}

// One simulator stands behind all the camera files of a test, so its connection count is the
// number of running containers, not of files. Sim stays null until StartCameras is called.
class ViewFormsTest : public kxtest::TWorkspaceTest {
 protected:
  // A camsim camera and camera files Names pointing at it, recording off.
  void StartCameras(const std::vector<std::string>& Names) {
    Sim = std::make_unique<camsim::TCamSim>();
    // A failed assertion here leaves only this helper, not the test that called it.
    ASSERT_TRUE(Sim->Start());
    for (const std::string& name : Names) {
      TIPCamCore cam;
      cam.SetCamName(QStringToAnsi(U(name.c_str())));
      cam.SetHost("127.0.0.1");
      cam.SetPort(Sim->Port());
      cam.SetPath("/video.cgi");
      cam.SetEnableRecording(false);
      ASSERT_TRUE(cam.Save(Ansi("cfg/IPCams/" + name + ".cam")));
    }
  }
  std::unique_ptr<TfrmMain> OpenMain() {
    auto form = std::make_unique<TfrmMain>();
    form->resize(1000, 700);
    form->show();
    return form;
  }
  // Looks at direct children only and returns the first whose text matches. A null Node gives
  // null, so calls can be nested: Child(Child(floor, a), b) is null when either step fails.
  static QTreeWidgetItem* Child(QTreeWidgetItem* Node, const QString& Text) {
    for (int i = 0; Node && i < Node->childCount(); ++i)
      if (Node->child(i)->text(0) == Text) return Node->child(i);
    return nullptr;
  }
  // Every bound container of the page's view runs a camera that delivers pictures.
  static bool CamerasRunning(const TfrmView& Page) {
    return WaitFor([&] {
      for (TViewItem* item : Page.View()->Items()) {
        // Unbound containers are passed over, so a view with none bound counts as running at once.
        // A bound one whose camera file could not be run has no Camera and keeps the wait going
        // until it times out.
        if (!item->ItemName().empty() && (!item->Camera() || item->Camera()->Core().FramesCount() == 0)) return false;
      }
      return true;
    });
  }

  // Being a fixture member, it outlives the forms and pages local to a test, so their cameras are
  // gone before the server is.
  std::unique_ptr<camsim::TCamSim> Sim;
};

// ---- The add-view dialog ----

TEST_F(ViewFormsTest, TemplateMenuListsSubFoldersAndAChoiceFillsThePreview) {
  Make("lib/Grids/2x2.ini", ViewText(1280, 960, Quarters(1280, 960)));
  // A readable template, yet it must not be listed: the folder's name decides, not what is in it,
  // and this holds below the top level too.
  Make("lib/Grids/images/Picture.ini", ViewText(320, 240, {}));
  Make("lib/Single.ini", ViewText(640, 480, {{"", 0, 0, 640, 480}}));
  Make("lib/Other.INI");
  Make("lib/notes.txt");
  Make("lib/.hidden.ini");
  MakeDir("lib/IMAGES");
  TfrmNewView dialog;
  dialog.SetTemplatesFolder(Ansi("lib/"));
  dialog.show();
  emit dialog.TemplateMenu()->aboutToShow();
  EXPECT_EQ(Captions(dialog.TemplateMenu()), QStringList({"Grids/", "  2x2", "Single"}));
  emit dialog.TemplateMenu()->aboutToShow();  // rebuilt, not added to, the old sub-menus freed
  EXPECT_EQ(dialog.TemplateMenu()->actions().size(), 2);
  // The search goes through all descendants, so a Grids sub-menu left over from the first filling
  // would make this 2.
  EXPECT_EQ(dialog.TemplateMenu()->findChildren<QMenu*>().size(), 1);

  FindItem(dialog.TemplateMenu(), "2x2")->trigger();
  EXPECT_EQ(dialog.TemplatePath(), Ansi("lib/Grids/2x2.ini"));
  EXPECT_EQ(dialog.btnTemplate->text(), "2x2");
  EXPECT_EQ(dialog.Preview->Count(), 4);
  EXPECT_EQ(dialog.Preview->size(), QSize(320, 240));  // the template is scaled into the box
  // Container 3 is the bottom right quarter, 640,480 640 x 480 in the file. The 1280 canvas is
  // shown 320 wide, so its numbers are divided by 4.
  EXPECT_EQ(dialog.Preview->ItemRect(3), QRect(160, 120, 160, 120));
  // Only the Tab bit is tested: the preview must not be a stop in the tab order, whatever else its
  // policy allows.
  EXPECT_EQ(dialog.Preview->focusPolicy() & Qt::TabFocus, 0);
}

TEST_F(ViewFormsTest, EachFailedCheckSaysWhyFocusesItsFieldAndWritesNothing) {
  Make("cfg/Views/Склад.vw", ViewText(320, 240, {}));
  Make("lib/2x2.ini", ViewText(640, 480, Quarters(640, 480)));
  TfrmNewView dialog;
  dialog.SetTargetFolder(Ansi("cfg/Views/"));
  dialog.show();
  // The cases share one dialog and their order matters: the first needs no template chosen yet,
  // and a template cannot be taken back afterwards. Its name is a valid one, so the box can only
  // be about the template.
  struct TCase {
    const char* Name;
    bool Template;
    const char* Text;
    QWidget* Focus;
  } cases[] = {
      {"Новый", false, "Необходимо выбрать шаблон!", dialog.btnTemplate},
      {"   ", true, "Не указано название нового вида!", dialog.edtName},
      {" Склад ", true, "Вид с названием \"Склад\" уже существует! Задайте другое имя.", dialog.edtName},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    if (c.Template) dialog.ChooseTemplate(Ansi("lib/2x2.ini"));
    dialog.edtName->setText(U(c.Name));
    // Focus is parked on Cancel first; finding it on the expected field later proves that the
    // failed check moved it.
    dialog.findChild<QPushButton*>("btnCancel")->setFocus();
    const auto boxes = RunAnsweringBoxes([&] { QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, U(c.Text));
    EXPECT_EQ(boxes[0].Title, U("Ошибка"));
    EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);
    // focusWidget() gives the dialog's own focus child even while its window is not active, as may
    // be the case after a message box.
    EXPECT_EQ(dialog.focusWidget(), c.Focus);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
  }
  // The listing covers files and folders, so it would also show a half-written file left behind.
  EXPECT_EQ(ListFolder(Ansi("cfg/Views/"), TListFilter::Both), std::vector<std::string>{QStringToAnsi(U("Склад.vw"))});
  // Typing refuses what a file name cannot hold; Escape cancels.
  dialog.edtName->clear();
  // Ten refused characters stand between eleven letters, and just the letters remain.
  QTest::keyClicks(dialog.edtName, "a.b/c:d*e?f\"g<h>i|j\\k");
  EXPECT_EQ(dialog.edtName->text(), "abcdefghijk");
  QTest::keyClick(dialog.edtName, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(ViewFormsTest, OkWritesTheTemplatesContainersUnderTheTrimmedName) {
  const std::string grid = ShippedTemplate("Сетки 4x3/2x2 (4x3).ini");
  struct TCase {
    const char* Target;  // relative; the views folder when it does not exist
    const char* Typed;
    const char* Written;
  } cases[] = {
      {"cfg/Views/Этаж/", "  Склад  ", "cfg/Views/Этаж/Склад.vw"},
      {"cfg/Views/Gone/", "Вход", "cfg/Views/Вход.vw"},
      {"cfg/Views/", "../a/b", "cfg/Views/___a_b.vw"},  // pasted, not typed: cleaned
  };
  // The one sub-folder that is made; cfg/Views/Gone/ stays missing, which sends the second case to
  // the views folder.
  MakeDir("cfg/Views/Этаж");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Written);
    TfrmNewView dialog;
    dialog.SetTargetFolder(Ansi(c.Target));
    dialog.show();
    dialog.ChooseTemplate(grid);
    // setText bypasses the input filter, so "../a/b" reaches the dialog whole. Dots and slashes
    // each become an underscore, "../" giving "___" and the second slash "_", and the file cannot
    // land outside its folder.
    dialog.edtName->setText(U(c.Typed));
    dialog.edtName->setFocus();
    // Return in the name field has to work like the OK button.
    EXPECT_TRUE(RunAnsweringBoxes([&] { QTest::keyClick(dialog.edtName, Qt::Key_Return); }).empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ViewFile(), Ansi(c.Written));
    // Both files go through the same reader, so the comparison is about canvas and containers and
    // not about how the text is laid out.
    const TViewFile written = Read(dialog.ViewFile()), original = Read(grid);
    EXPECT_EQ(written.Width, original.Width);
    EXPECT_EQ(written.Height, original.Height);
    ASSERT_EQ(written.Items.size(), original.Items.size());
    for (std::size_t i = 0; i < written.Items.size(); ++i) {
      EXPECT_EQ(Bounds(written.Items[i]), Bounds(original.Items[i])) << i;
      // The new view starts with unbound containers.
      EXPECT_EQ(written.Items[i].ItemName, "");
    }
  }
}

TEST_F(ViewFormsTest, AGoneTemplateOrAFailedWriteEndsWithCancelAndNoFile) {
  Make("lib/2x2.ini", ViewText(640, 480, Quarters(640, 480)));
  {
    TfrmNewView dialog;
    dialog.SetTargetFolder(Ansi("cfg/Views/"));
    MakeDir("cfg/Views");
    dialog.show();
    dialog.ChooseTemplate(Ansi("lib/2x2.ini"));
    // The template goes away after it was chosen, which shows that Accept reads the file again and
    // does not rely on what the preview loaded.
    ASSERT_TRUE(QFile::remove(FsPath("lib/2x2.ini")));
    dialog.edtName->setText("A");
    const auto boxes = RunAnsweringBoxes([&] { dialog.Accept(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, U("Ошибка чтения шаблона вида!"));
    // Unlike a failed check, which keeps the dialog open for another try, a failed read or write
    // closes it as cancelled.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(Exists("cfg/Views/A.vw"));
  }
  {
    // The target has gone and the views folder cannot be made: a file holds its name.
    Make("lib/2x2.ini", ViewText(640, 480, Quarters(640, 480)));
    // The folder must go before a plain file can take its name. With that file in place neither
    // the target nor the fallback folder can be made, and this holds for root too, whom permission
    // bits would not stop.
    ASSERT_TRUE(QDir(FsPath("cfg/Views")).removeRecursively());
    Make("cfg/Views", "not a folder");
    TfrmNewView dialog;
    dialog.SetTargetFolder(Ansi("cfg/Views/Этаж/"));
    dialog.show();
    dialog.ChooseTemplate(Ansi("lib/2x2.ini"));
    dialog.edtName->setText("A");
    const auto boxes = RunAnsweringBoxes([&] { dialog.Accept(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, U("Не удалось добавить вид!\nВозможно на диске нет свободного места или диск защищен от записи"));
    EXPECT_EQ(boxes[0].Title, U("Ошибка добавления вида"));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // No path is left for a caller to mistake for a written view.
    EXPECT_TRUE(dialog.ViewFile().empty());
  }
}

// Every shipped template tiles its canvas: containers inside it, none over
// another, together covering it, as many as the name says.
TEST_F(ViewFormsTest, ShippedTemplatesTileTheirCanvas) {
  // The number is the count of containers the name stands for: 2x2 is 4, 1+5 is 6.
  const std::pair<const char*, int> layouts[] = {{"1x1", 1}, {"2x2", 4}, {"3x3", 9}, {"4x4", 16}, {"1+5", 6}, {"1+7", 8}};
  // The shape is in the name too: the button shows the name alone.
  for (const char* shape : {"4x3", "16x9"}) {
    for (const auto& [name, count] : layouts) {
      const std::string file = std::string("Сетки ") + shape + "/" + name + " (" + shape + ").ini";
      SCOPED_TRACE(file);
      const TViewFile view = Read(ShippedTemplate(file.c_str()));
      EXPECT_EQ(view.Height, 720);
      ASSERT_EQ(int(view.Items.size()), count);
      // Containers that lie inside the canvas, do not overlap and add up to its area leave no gap.
      // That is why the sum is compared only after the other two checks.
      long long area = 0;
      for (std::size_t i = 0; i < view.Items.size(); ++i) {
        const QRect r = Bounds(view.Items[i]);
        EXPECT_TRUE(QRect(0, 0, view.Width, view.Height).contains(r)) << i;
        EXPECT_TRUE(view.Items[i].ItemName.empty());
        area += static_cast<long long>(r.width()) * r.height();
        // Each pair is tested once. Neighbours that merely touch do not intersect, because a QRect
        // at 0 with width 320 ends at pixel 319 and the next one begins at 320.
        for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(r.intersects(Bounds(view.Items[j]))) << i << " " << j;
      }
      EXPECT_EQ(area, static_cast<long long>(view.Width) * view.Height);
    }
  }
}

TEST_F(ViewFormsTest, MainWindowAddsTheWrittenViewAndOpensIt) {
  Make("cfg/Views/Этаж/Новый вид.vw", ViewText(320, 240, {}));
  auto form = OpenMain();
  // Under the configuration node the second child is the views root; groups and views hang below
  // it.
  QTreeWidgetItem* floor = Child(form->Tree()->topLevelItem(0)->child(1), U("Этаж"));
  form->Tree()->setCurrentItem(floor);
  QString proposed;
  // Replaces the modal run of the dialog. The proposed name is taken before anything else happens
  // and is left unchanged, so it also becomes the file's name.
  form->RunNewViewDialog = [&](TfrmNewView& Dialog) {
    proposed = Dialog.edtName->text();
    Dialog.show();
    Dialog.ChooseTemplate(ShippedTemplate("Сетки 16x9/1+5 (16x9).ini"));
    EXPECT_TRUE(RunAnsweringBoxes([&] { Dialog.Accept(); }).empty());
    return Dialog.result();
  };
  form->AAddView->trigger();
  EXPECT_EQ(proposed, U("Новый вид (1)"));
  QTreeWidgetItem* added = Child(floor, U("Новый вид (1)"));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(NodeKind(added), nkView);
  // The page belongs to the selected node, so it is fetched only once the new node has become
  // current.
  ASSERT_TRUE(WaitFor([&] { return form->Tree()->currentItem() == added; }));
  auto* page = dynamic_cast<TfrmView*>(form->Page());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ViewFile(), Ansi("cfg/Views/Этаж/Новый вид (1).vw"));
  EXPECT_EQ(page->View()->Items().size(), 6u);
}

// ---- The view list page ----

TEST_F(ViewFormsTest, GroupListsTheViewsOfItsSubGroupsEachLabelledAbovePreview) {
  Make("cfg/Views/Этаж/План.vw", ViewText(1280, 960, Quarters(1280, 960)));
  Make("cfg/Views/Этаж/Подвал/Склад.vw", ViewText(962, 720, {{"", 0, 0, 100, 100}}));
  // Like the two hidden entries after it, this one must not be listed: the extension is matched
  // with its letter case.
  Make("cfg/Views/Этаж/Подвал/Old.VW", ViewText(320, 240, {}));
  Make("cfg/Views/Этаж/.Скрытый.vw", ViewText(320, 240, {}));
  Make("cfg/Views/Этаж/.Скрытая/Х.vw", ViewText(320, 240, {}));
  // Outside the selected group, so absent from the first list and present in the root's.
  Make("cfg/Views/Другой.vw", ViewText(320, 240, {}));
  // Two links back up in the sub-group: followed, each would list the group
  // again, twice per level, until the paths grow too long.
  for (const char* link : {"cfg/Views/Этаж/Подвал/Назад", "cfg/Views/Этаж/Подвал/Наверх"})
    ASSERT_TRUE(QFile::link(FsPath("cfg/Views/Этаж"), FsPath(link)));
  auto form = OpenMain();
  QTreeWidgetItem* floor = Child(form->Tree()->topLevelItem(0)->child(1), U("Этаж"));
  form->Tree()->setCurrentItem(floor);
  auto* page = dynamic_cast<TfrmRootViews*>(form->Page());
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Labels().size(), 2u);
  // The text in brackets is canvas width, canvas height and number of containers.
  EXPECT_EQ(page->Labels()[0]->text(), U("План (1280 x 960 x 4)"));
  EXPECT_EQ(page->Labels()[1]->text(), U("Склад (962 x 720 x 1)"));
  // Runs down the page: a label starts 10 below the previous preview and its own preview 5 below
  // the label. QRect::bottom() is the last row inside, hence the added 1.
  int bottom = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    const QRect label = page->Labels()[i]->geometry(), preview = page->Previews()[i]->geometry();
    EXPECT_EQ(label.topLeft(), QPoint(10, bottom + 10)) << i;
    EXPECT_EQ(preview.topLeft(), QPoint(10, label.bottom() + 1 + 5)) << i;
    EXPECT_EQ(page->Previews()[i]->toolTip(), U("Двойной щелчок для выбора"));
    bottom = preview.bottom() + 1;
  }
  EXPECT_EQ(page->Previews()[0]->size(), QSize(320, 240));
  // A quarter of 962 x 720 is 240.5 x 180, and the half goes down.
  EXPECT_EQ(page->Previews()[1]->size(), QSize(240, 180));
  // The root lists every view, in the tree's natural order.
  Make("cfg/Views/Вид 10.vw", ViewText(320, 240, {}));
  // Made after 10, and a plain comparison of characters would also put "10" before "2", so only
  // natural order gives the expected list.
  Make("cfg/Views/Вид 2.vw", ViewText(320, 240, {}));
  form->Tree()->setCurrentItem(form->Tree()->topLevelItem(0)->child(1));
  // Fetched again, since the earlier pointer is to the page of the node just left.
  page = dynamic_cast<TfrmRootViews*>(form->Page());
  ASSERT_NE(page, nullptr);
  QStringList names;
  // Cuts the text at " (" so that only the view's name is compared.
  for (QLabel* label : page->Labels()) names << label->text().section(QLatin1String(" ("), 0, 0);
  EXPECT_EQ(names, QStringList({U("Вид 2"), U("Вид 10"), U("Другой"), U("План"), U("Склад")}));
}

TEST_F(ViewFormsTest, DoubleClickingAPreviewSelectsTheViewsNodeAndRunsTheView) {
  StartCameras({"Ворота"});
  const std::string camera = Ansi("cfg/IPCams/Ворота.cam");
  Make("cfg/Views/Этаж/План.vw", ViewText(640, 480, {}));
  Make("cfg/Views/Этаж/Подвал/Склад.vw", ViewText(640, 480, Quarters(640, 480, camera)));
  auto form = OpenMain();
  QTreeWidgetItem* floor = Child(form->Tree()->topLevelItem(0)->child(1), U("Этаж"));
  form->Tree()->setCurrentItem(floor);
  auto* list = dynamic_cast<TfrmRootViews*>(form->Page());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Previews().size(), 2u);
  // The second preview is the view in the sub-group, so the selection has to go two levels below
  // the current node.
  QTest::mouseDClick(list->Previews()[1], Qt::LeftButton);
  QTreeWidgetItem* store = Child(Child(floor, U("Подвал")), U("Склад"));
  ASSERT_TRUE(WaitFor([&] { return form->Tree()->currentItem() == store; }));
  auto* page = dynamic_cast<TfrmView*>(form->Page());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(form->HeaderText(), U("Склад"));
  EXPECT_TRUE(page->View()->Active());
  EXPECT_TRUE(CamerasRunning(*page));
  // The four containers are bound to the same camera file, yet each holds a connection of its own.
  EXPECT_TRUE(WaitFor([&] { return Sim->OpenConnections() == 4; }));
  // Leaving the node frees the view with its cameras.
  form->Tree()->setCurrentItem(floor);
  EXPECT_TRUE(WaitFor([&] { return Sim->OpenConnections() == 0; }));
}

TEST_F(ViewFormsTest, ARenamedGroupsListStillSelectsItsViews) {
  Make("cfg/Views/Этаж/План.vw", ViewText(640, 480, {}));
  auto form = OpenMain();
  QTreeWidgetItem* floor = Child(form->Tree()->topLevelItem(0)->child(1), U("Этаж"));
  form->Tree()->setCurrentItem(floor);
  ASSERT_TRUE(RunAnsweringBoxes([&] { EXPECT_TRUE(form->RenameNode(floor, U("Крыша"))); }).empty());
  // The list page is taken after the rename, because the rename may have replaced it.
  auto* list = dynamic_cast<TfrmRootViews*>(form->Page());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Previews().size(), 1u);
  // The folder now has another path than when the list was first shown; the double-click must
  // still lead to the node below the renamed group.
  QTest::mouseDClick(list->Previews()[0], Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return form->Tree()->currentItem() == Child(floor, U("План")); }));
}

// Names come from the disk, where any character may stand: shown as spelt,
// on the list page and in the window's header and status line.
TEST_F(ViewFormsTest, NamesFromTheDiskShowAsSpelt) {
  Make("cfg/Views/<i>Склад.vw", ViewText(640, 480, {{"", 0, 0, 640, 480}}));
  const auto spelt = [](const QLabel* Label, const QString& Text) {
    // text() returns the raw string even when the label draws it as rich text, so the format has
    // to be checked as well.
    EXPECT_EQ(Label->text(), Text);
    // Passes for plain text, or for automatic detection when Qt would not see markup. The leading
    // <i> does look like markup, so a label left on automatic detection fails here.
    return Label->textFormat() == Qt::PlainText ||
           (Label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(Label->text()));
  };
  auto form = OpenMain();
  QTreeWidgetItem* views = form->Tree()->topLevelItem(0)->child(1);
  form->Tree()->setCurrentItem(views);
  auto* page = dynamic_cast<TfrmRootViews*>(form->Page());
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Labels().size(), 1u);
  EXPECT_TRUE(spelt(page->Labels()[0], U("<i>Склад (640 x 480 x 1)")));
  form->Tree()->setCurrentItem(views->child(0));
  EXPECT_TRUE(spelt(form->findChild<QLabel*>("lblRightHeader"), U("<i>Склад")));
  EXPECT_TRUE(spelt(form->findChild<QLabel*>("lblStatus"), U("Конфигурация \\ Виды \\ <i>Склад \\ ")));
}

// ---- The view page ----

TEST_F(ViewFormsTest, UnlockingStopsEveryCameraLockingStartsThemAndSaveWritesTheLayout) {
  StartCameras({"A", "B"});
  // Two containers are bound and the third is not, so a running view means two connections.
  Make("cfg/Views/Двор.vw", ViewText(640, 480,
                                     {{Ansi("cfg/IPCams/A.cam"), 0, 0, 320, 240},
                                      {Ansi("cfg/IPCams/B.cam"), 320, 0, 320, 240},
                                      {"", 0, 240, 320, 240}}));
  TfrmView page;
  page.resize(800, 600);
  // This only names the file; OpenView below reads it and starts the cameras.
  page.SetViewFile(Ansi("cfg/Views/Двор.vw"));
  page.show();
  page.OpenView();
  EXPECT_TRUE(page.ALock->isChecked());
  EXPECT_EQ(page.View()->pos(), QPoint(0, 0));
  // The view keeps the size from its file and is not stretched to the page's 800 x 600.
  EXPECT_EQ(page.View()->size(), QSize(640, 480));
  ASSERT_EQ(page.View()->Items().size(), 3u);
  ASSERT_TRUE(CamerasRunning(page));
  EXPECT_TRUE(WaitFor([&] { return Sim->OpenConnections() == 2; }));

  // Triggering the checked action unlocks the view for rearranging.
  page.ALock->trigger();
  EXPECT_FALSE(page.View()->Active());
  // The cameras are removed, not paused, so locking has to make new ones.
  for (TViewItem* item : page.View()->Items()) EXPECT_EQ(item->Camera(), nullptr);
  EXPECT_TRUE(WaitFor([&] { return Sim->OpenConnections() == 0; }));

  // Rearranged while unlocked, then saved.
  page.View()->Items()[0]->SetBounds(320, 240, 320, 240);
  page.View()->Items()[2]->SetBounds(0, 0, 200, 100);
  page.ASave->trigger();
  const TViewFile saved = Read(Ansi("cfg/Views/Двор.vw"));
  ASSERT_EQ(saved.Items.size(), 3u);
  // Containers are written in stacking order, which need not be the order of Items(), so the
  // rectangles are looked for at any place.
  std::vector<QRect> bounds;
  for (const TThumbnailItem& item : saved.Items) bounds.push_back(Bounds(item));
  for (const QRect& expected : {QRect(320, 240, 320, 240), QRect(320, 0, 320, 240), QRect(0, 0, 200, 100)})
    EXPECT_NE(std::find(bounds.begin(), bounds.end(), expected), bounds.end()) << expected.x() << "," << expected.y();

  page.ALock->trigger();
  EXPECT_TRUE(page.View()->Active());
  EXPECT_TRUE(CamerasRunning(page));
  EXPECT_TRUE(WaitFor([&] { return Sim->OpenConnections() == 2; }));
}

TEST_F(ViewFormsTest, AFailedSaveIsReported) {
  Make("cfg/Views/Двор.vw", ViewText(640, 480, Quarters(640, 480)));
  Make("blocker", "a file where the view's folder should be");
  TfrmView page;
  page.SetViewFile(Ansi("cfg/Views/Двор.vw"));
  page.show();
  page.OpenView();
  // The view was opened from a good path and only the target is changed now. Its folder name
  // belongs to a plain file, so the save cannot make the folder.
  page.SetViewFile(Ansi("blocker/Двор.vw"));
  const auto boxes = RunAnsweringBoxes([&] { page.ASave->trigger(); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, U("Не удалось сохранить вид!\nВозможно на диске нет свободного места или диск защищен от записи"));
  EXPECT_EQ(boxes[0].Title, U("Ошибка сохранения вида"));
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);
}

TEST_F(ViewFormsTest, AViewRenamedInTheTreeIsSavedUnderItsNewName) {
  Make("cfg/Views/Двор.vw", ViewText(640, 480, Quarters(640, 480)));
  auto form = OpenMain();
  QTreeWidgetItem* yard = form->Tree()->topLevelItem(0)->child(1)->child(0);
  form->Tree()->setCurrentItem(yard);
  auto* page = dynamic_cast<TfrmView*>(form->Page());
  ASSERT_NE(page, nullptr);
  bool renamed = false;
  EXPECT_TRUE(RunAnsweringBoxes([&] { renamed = form->RenameNode(yard, U("Сад")); }).empty());
  ASSERT_TRUE(renamed);
  // The page stays open through the rename and has to take over the new path; otherwise a later
  // save would bring the old file back.
  EXPECT_EQ(page->ViewFile(), Ansi("cfg/Views/Сад.vw"));
  EXPECT_EQ(page->View()->ViewName(), QStringToAnsi(U("Сад")));  // shown in the middle while unlocked
  ASSERT_EQ(page->View()->Items().size(), 4u);
  // Unlocks the view, as a user would before moving a container.
  page->ALock->trigger();
  page->View()->Items()[0]->SetBounds(10, 10, 100, 100);
  page->ASave->trigger();
  EXPECT_FALSE(Exists("cfg/Views/Двор.vw"));
  EXPECT_EQ(Bounds(Read(Ansi("cfg/Views/Сад.vw")).Items.at(0)), QRect(10, 10, 100, 100));
}

}  // namespace
