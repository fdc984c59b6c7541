// The kestrix window over a real temporary workspace: loading, the tree's
// operations on disk, the status bar and the messages.
#include "MainForm.h"
#include "WorkspaceFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QUrl>

using kxtest::RunAnsweringBoxes;

namespace {

QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

// Lists direct children in tree order, so comparing the result checks the order and also that no
// extra node is present.
QStringList ChildTexts(const QTreeWidgetItem* Node) {
  QStringList texts;
  for (int i = 0; i < Node->childCount(); ++i) texts << Node->child(i)->text(0);
  return texts;
}

// Looks at direct children only and needs an exact match. A null Node gives null, so calls can be
// nested to walk down several levels.
QTreeWidgetItem* Child(QTreeWidgetItem* Node, const QString& Text) {
  for (int i = 0; Node && i < Node->childCount(); ++i)
    if (Node->child(i)->text(0) == Text) return Node->child(i);
  return nullptr;
}

// Tests lay out their files first and call Open() afterwards, since the tree is loaded from what
// is on disk. Operations are then checked twice, in the tree and on disk, because the two must
// stay in step.
class MainFormTest : public kxtest::TWorkspaceTest {
 protected:
  // Called by each test rather than from SetUp, as the workspace has to be filled before the
  // window reads it.
  void Open() {
    Form = std::make_unique<TfrmMain>();
    Form->resize(900, 600);
    Form->show();
    // Catches addresses in Opened instead of starting a browser; true reports success to the
    // window.
    Form->OpenUrl = [this](const QUrl& Url) {
      Opened.push_back(Url);
      return true;
    };
  }
  // Relies on the fixed order of the two branches, cameras first and views second, which the
  // loading test checks by their texts.
  QTreeWidgetItem* Cameras() const { return Form->Tree()->topLevelItem(0)->child(0); }
  QTreeWidgetItem* Views() const { return Form->Tree()->topLevelItem(0)->child(1); }
  void Select(QTreeWidgetItem* Node) {
    Form->Tree()->setCurrentItem(Node);
    // Lets reactions to the new selection that were queued rather than run directly finish before
    // the test looks at the window.
    QCoreApplication::processEvents();
  }
  // Types Name into the node's in-place editor and presses Enter.
  std::vector<kxtest::TShownBox> RenameInPlace(QTreeWidgetItem* Node, const QString& Name) {
    Select(Node);
    // The whole edit runs inside the helper because an error box may appear while Enter is handled
    // or only in the events after it.
    return RunAnsweringBoxes([&] {
      QTest::keyClick(Form->Tree(), Qt::Key_F2);
      auto* editor = Form->Tree()->findChild<QLineEdit*>();
      // In the lambda this ends only the edit; the caller still gets the boxes collected so far.
      ASSERT_NE(editor, nullptr);
      editor->setText(Name);
      QTest::keyClick(editor, Qt::Key_Return);
      // Several rounds, because handling one queued event may queue another.
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    });
  }

  std::unique_ptr<TfrmMain> Form;
  std::vector<QUrl> Opened;
};

TEST_F(MainFormTest, LoadsGroupsAndCamerasInNaturalOrderSkippingHiddenAndOtherFiles) {
  // The folder is written "Cfg" here and still found, and the paths expected below keep that
  // spelling.
  Make("Cfg/IPCams/Камера 10.cam");
  Make("Cfg/IPCams/Камера 9.cam");
  Make("Cfg/IPCams/Камера.2.cam");
  Make("Cfg/IPCams/.Скрытая.cam");
  // Left out of the expected list: the extension is matched with its letter case, so .CAM is not a
  // camera.
  Make("Cfg/IPCams/Большая.CAM");
  Make("Cfg/IPCams/notes.txt");
  // A folder name is shown whole, dot included, while a camera loses only its final .cam:
  // "Камера.2.cam" becomes "Камера.2".
  Make("Cfg/IPCams/Север.old/Ворота.cam");
  MakeDir("Cfg/IPCams/.hidden group");
  Make("Cfg/Views/Все.vw");
  Make("Cfg/Views/Этаж/План.vw");
  Open();
  const QTreeWidgetItem* root = Form->Tree()->topLevelItem(0);
  EXPECT_EQ(root->text(0), U("Конфигурация"));
  EXPECT_EQ(ChildTexts(root), QStringList({U("IP-Камеры"), U("Виды")}));
  // Natural order compares numbers by value, so 9 comes before 10, where plain text order would
  // put 10 first.
  EXPECT_EQ(ChildTexts(Cameras()),
            QStringList({U("Камера 9"), U("Камера 10"), U("Камера.2"), U("Север.old")}));
  QTreeWidgetItem* north = Child(Cameras(), U("Север.old"));
  EXPECT_EQ(NodeKind(north), nkCameraGroup);
  QTreeWidgetItem* gate = Child(north, U("Ворота"));
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(NodeKind(gate), nkCamera);
  EXPECT_EQ(Form->GetFullNodePath(gate), Ansi("Cfg/IPCams/Север.old/Ворота.cam"));
  // The live video child has no file of its own and answers with its camera's path.
  EXPECT_EQ(Form->GetFullNodePath(gate->child(0)), Form->GetFullNodePath(gate));
  // The archive path is built from the camera's name alone, without its group, and ends in a
  // slash.
  EXPECT_EQ(Form->GetFullNodePath(Child(gate, U("Видеоархив"))), Ansi("storage/Ворота/"));
  EXPECT_EQ(ChildTexts(Views()), QStringList({U("Все"), U("Этаж")}));
  EXPECT_EQ(NodeKind(Child(Child(Views(), U("Этаж")), U("План"))), nkView);
  // The live-video child shares its camera's path and comes last in tree order.
  EXPECT_EQ(Form->FindNodeByPath(Ansi("Cfg/IPCams/Камера.2.cam")), Child(Cameras(), U("Камера.2"))->child(0));
  // The lookup is exact about letter case.
  EXPECT_EQ(Form->FindNodeByPath(Ansi("Cfg/IPCams/камера.2.cam")), nullptr);
  EXPECT_EQ(Form->Tree()->currentItem(), root);
}

TEST_F(MainFormTest, MissingConfigurationGivesEmptyBranchesAndFoldersAreCreatedCanonically) {
  Open();
  EXPECT_EQ(Cameras()->childCount(), 0);
  // With no folder to reuse, the window creates both under the lower-case "cfg".
  EXPECT_TRUE(Exists("cfg/IPCams"));
  EXPECT_TRUE(Exists("cfg/Views"));
}

TEST_F(MainFormTest, StatusBarAndActionsFollowTheSelectedNode) {
  Make("cfg/IPCams/Камера.cam");
  Open();
  QTreeWidgetItem* camera = Child(Cameras(), U("Камера"));
  Select(camera);
  // Every name on the way down from the root is followed by the separator, the last one too.
  EXPECT_EQ(Form->StatusText(), U("Конфигурация \\ IP-Камеры \\ Камера \\ "));
  EXPECT_EQ(Form->HeaderText(), U("Камера"));
  EXPECT_TRUE(Form->ARenameCam->isVisible());
  EXPECT_TRUE(Form->ADel->isVisible());
  EXPECT_FALSE(Form->AAddGroup->isVisible());
  // The branch itself accepts new groups and cameras but cannot be deleted.
  Select(Cameras());
  EXPECT_TRUE(Form->AAddGroup->isVisible());
  EXPECT_TRUE(Form->AAddCam->isVisible());
  EXPECT_FALSE(Form->ADel->isVisible());
  Select(Form->Tree()->topLevelItem(0));
  // The root allows none of the tree's operations; the object name in the message tells which
  // action failed the check.
  for (QAction* a : {Form->AAddCam, Form->ARenameCam, Form->AAddView, Form->ARenameView, Form->AAddGroup,
                     Form->ARenameGroup, Form->ADel})
    EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
}

TEST_F(MainFormTest, TwoNewGroupsInARowGetNumberedNamesAndTheFirstIsEditedAtOnce) {
  Open();
  Select(Cameras());
  Form->AddGroup();
  EXPECT_TRUE(Form->Tree()->Editing());
  // Escape leaves the name editor only: the group was already created under its proposed name and
  // stays on disk.
  QTest::keyClick(Form->Tree()->findChild<QLineEdit*>(), Qt::Key_Escape);
  // Selecting the branch again makes it the parent of the second group as well, whichever node the
  // first call left current.
  Select(Cameras());
  Form->AddGroup();
  QTest::keyClick(Form->Tree()->findChild<QLineEdit*>(), Qt::Key_Escape);
  EXPECT_TRUE(Exists("cfg/IPCams/Новый раздел"));
  // The plain name is taken by now, so the next one gets the suffix (1).
  EXPECT_TRUE(Exists("cfg/IPCams/Новый раздел (1)"));
  EXPECT_EQ(ChildTexts(Cameras()), QStringList({U("Новый раздел"), U("Новый раздел (1)")}));
  EXPECT_EQ(NodeKind(Cameras()->child(0)), nkCameraGroup);
}

TEST_F(MainFormTest, RenameInPlaceCleansChecksAndRenamesOnDisk) {
  Make("cfg/IPCams/Камера.cam");
  Make("cfg/IPCams/Другая.cam");
  MakeDir("cfg/IPCams/Север");
  MakeDir("cfg/IPCams/Юг");
  Open();
  // Forbidden characters become underscores.
  EXPECT_TRUE(RenameInPlace(Child(Cameras(), U("Камера")), U("a/b")).empty());
  // The slash in "a/b" must not reach the file system, where it would mean a folder.
  EXPECT_TRUE(Exists("cfg/IPCams/a_b.cam"));
  EXPECT_FALSE(Exists("cfg/IPCams/Камера.cam"));
  // The renamed node is still selected, so the status bar has to be refreshed without a new
  // selection.
  EXPECT_EQ(Form->StatusText(), U("Конфигурация \\ IP-Камеры \\ a_b \\ "));
  // Only the letter case: a real rename on this file system.
  EXPECT_TRUE(RenameInPlace(Child(Cameras(), U("a_b")), U("A_b")).empty());
  EXPECT_TRUE(Exists("cfg/IPCams/A_b.cam"));
  EXPECT_FALSE(Exists("cfg/IPCams/a_b.cam"));
  // A taken name keeps the old one, on disk and in the tree.
  auto boxes = RenameInPlace(Child(Cameras(), U("A_b")), U("Другая"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, U("Камера с именем \"Другая\" уже существует!\nЗадайте другое имя."));
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);
  // The typed text has to be taken back from the node when the rename is refused, or the tree
  // would name a file that does not exist.
  EXPECT_NE(Child(Cameras(), U("A_b")), nullptr);
  EXPECT_TRUE(Exists("cfg/IPCams/A_b.cam"));
  EXPECT_TRUE(Exists("cfg/IPCams/Другая.cam"));
  // Groups are checked in the same way as cameras but have their own wording.
  boxes = RenameInPlace(Child(Cameras(), U("Север")), U("Юг"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Title, U("Ошибка переименования"));
  EXPECT_EQ(boxes[0].Text, U("Подраздел с именем \"Юг\" уже существует!\nЗадайте другое имя."));
  EXPECT_TRUE(Exists("cfg/IPCams/Север"));
  // Blanks only: the empty-name message.
  boxes = RenameInPlace(Child(Cameras(), U("Север")), U("   "));
  ASSERT_EQ(boxes.size(), 1u);
  // Blanks are trimmed before the check, so three spaces count as an empty name.
  EXPECT_EQ(boxes[0].Text, U("Имя раздела не может быть пустым!"));
  // A group rename moves its cameras with it.
  Make("cfg/IPCams/Север/Ворота.cam");
  EXPECT_TRUE(RenameInPlace(Child(Cameras(), U("Север")), U("Север 2")).empty());
  // The camera was added on disk after the tree was loaded, so it can only have moved along with
  // its folder.
  EXPECT_TRUE(Exists("cfg/IPCams/Север 2/Ворота.cam"));
}

TEST_F(MainFormTest, DeleteAsksAndRemovesGroupsWithEverythingButNotRecordings) {
  Make("cfg/IPCams/Север/Ворота.cam");
  Make("cfg/IPCams/Север/Склад/Дверь.cam");
  // Recordings lie under the camera's name outside the configuration, and deleting the camera's
  // group must not reach them.
  Make("storage/Ворота/2026-12-14/scene.dat", "scene");
  Make("cfg/IPCams/Камера.cam");
  Open();
  Select(Child(Cameras(), U("Север")));
  // Cancel must leave the nested files as they are.
  auto boxes = RunAnsweringBoxes([&] { Form->ADel->trigger(); }, QMessageBox::Cancel);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, U("Удалить Север?"));
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Question);
  EXPECT_TRUE(Exists("cfg/IPCams/Север/Склад/Дверь.cam"));
  // The Delete key takes the same path as the action, and the helper's default answer confirms the
  // question.
  boxes = RunAnsweringBoxes([&] { QTest::keyClick(Form->Tree(), Qt::Key_Delete); });
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(Exists("cfg/IPCams/Север"));
  EXPECT_EQ(Child(Cameras(), U("Север")), nullptr);
  EXPECT_TRUE(Exists("storage/Ворота/2026-12-14/scene.dat"));
  Select(Child(Cameras(), U("Камера")));
  RunAnsweringBoxes([&] { Form->ADel->trigger(); });
  EXPECT_FALSE(Exists("cfg/IPCams/Камера.cam"));
  // The camera's node must go together with its file.
  EXPECT_EQ(Cameras()->childCount(), 0);
}

TEST_F(MainFormTest, DeletingAGroupThatIsALinkRemovesOnlyTheLink) {
  Make("outside/Важная.cam");
  MakeDir("cfg/IPCams");
  // The group is a symbolic link to a folder outside the configuration; a recursive delete that
  // followed it would remove the files there.
  ASSERT_TRUE(QFile::link(FsPath("outside"), FsPath("cfg/IPCams/Ссылка")));
  Open();
  Select(Child(Cameras(), U("Ссылка")));
  RunAnsweringBoxes([&] { Form->ADel->trigger(); });
  // Asks about the link itself, since an ordinary existence test follows a link to its target.
  EXPECT_FALSE(QFileInfo(FsPath("cfg/IPCams/Ссылка")).isSymLink());
  EXPECT_TRUE(Exists("outside/Важная.cam"));
}

TEST_F(MainFormTest, LinkedGroupsLoadButALinkBackUpIsLeftOut) {
  Make("cfg/IPCams/Север/Ворота.cam");
  Make("outside/Склад/Двор.cam");
  Make("cfg/Views/Этаж/План.vw");
  ASSERT_TRUE(QFile::link(FsPath("outside/Склад"), FsPath("cfg/IPCams/Склад")));
  // Points back to a folder above itself: following it would give Север/Назад/Север/Назад without
  // end. The link to outside/Склад makes no such loop and is loaded like an ordinary group.
  ASSERT_TRUE(QFile::link(FsPath("cfg/IPCams"), FsPath("cfg/IPCams/Север/Назад")));
  ASSERT_TRUE(QFile::link(FsPath("cfg/Views"), FsPath("cfg/Views/Этаж/Вверх")));
  Open();
  EXPECT_EQ(ChildTexts(Cameras()), QStringList({U("Север"), U("Склад")}));
  EXPECT_EQ(ChildTexts(Child(Cameras(), U("Север"))), QStringList({U("Ворота")}));
  EXPECT_EQ(ChildTexts(Child(Cameras(), U("Склад"))), QStringList({U("Двор")}));
  // The views branch needs the same guard against loops.
  EXPECT_EQ(ChildTexts(Child(Views(), U("Этаж"))), QStringList({U("План")}));
}

TEST_F(MainFormTest, DragAndDropAcceptsOnlyItsOwnBranchAndMovesOnDisk) {
  Make("cfg/IPCams/Север/Ворота.cam");
  MakeDir("cfg/IPCams/Север/Склад");
  Make("cfg/IPCams/Камера.cam");
  MakeDir("cfg/Views/Этаж");
  Make("cfg/Views/План.vw");
  Open();
  QTreeWidgetItem* north = Child(Cameras(), U("Север"));
  QTreeWidgetItem* store = Child(north, U("Склад"));
  QTreeWidgetItem* gate = Child(north, U("Ворота"));
  QTreeWidgetItem* camera = Child(Cameras(), U("Камера"));
  QTreeWidgetItem* floor = Child(Views(), U("Этаж"));
  // CanDrop only answers whether a target is acceptable; nothing is moved until DropNode.
  EXPECT_FALSE(Form->CanDrop(gate, north));    // its own group
  EXPECT_FALSE(Form->CanDrop(camera, floor));  // a view group
  EXPECT_FALSE(Form->CanDrop(camera, camera));
  EXPECT_FALSE(Form->CanDrop(camera, gate));   // not a group
  EXPECT_TRUE(Form->CanDrop(camera, store));
  EXPECT_TRUE(Form->CanDrop(gate, Cameras()));
  EXPECT_TRUE(Form->CanDrop(Child(Views(), U("План")), floor));
  EXPECT_TRUE(Form->CanDrop(north, store));  // accepted, but fails on disk

  // A folder cannot be moved into its own subfolder, so the rename on disk fails and the group has
  // to stay where it was.
  const auto boxes = RunAnsweringBoxes([&] { Form->DropNode(north, store); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, U("Невозможно переместить!"));
  EXPECT_TRUE(Exists("cfg/IPCams/Север/Склад"));

  EXPECT_TRUE(RunAnsweringBoxes([&] { Form->DropNode(camera, store); }).empty());
  EXPECT_TRUE(Exists("cfg/IPCams/Север/Склад/Камера.cam"));
  EXPECT_FALSE(Exists("cfg/IPCams/Камера.cam"));
  // The same item is moved to its new parent, so pointers to it remain usable.
  EXPECT_EQ(camera->parent(), store);
  // The target becomes current only after the drop, through the event loop, so the test has to
  // wait for it.
  EXPECT_TRUE(kxtest::WaitFor([&] { return Form->Tree()->currentItem() == store; }));
  // A name taken in the target is never replaced.
  Make("cfg/IPCams/Ворота.cam", "other");
  // The tree was loaded before this file was made and has no node for it, so the refusal has to
  // come from looking at the disk.
  EXPECT_EQ(RunAnsweringBoxes([&] { Form->DropNode(gate, Cameras()); }).size(), 1u);
  // The content shows that the existing file was not overwritten, which its mere presence would
  // not prove.
  EXPECT_EQ(kxtest::ReadFileBytes(FsPath("cfg/IPCams/Ворота.cam").toStdString()), "other");
  // After a refused move the node must still be in its old group.
  EXPECT_EQ(gate->parent(), north);
}

TEST_F(MainFormTest, HelpOpensOurPageOrSaysItIsMissing) {
  Open();
  const auto boxes = RunAnsweringBoxes([&] { Form->AHelp->trigger(); });
  // The test program has no help folder beside it.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, U("Не найден файл справки!"));
  EXPECT_EQ(boxes[0].Title, U("Файл не найден"));
  Form->AGoSite->trigger();
  // Exactly one address, caught by the handler installed in Open(); the check is fatal because
  // Opened[0] is read next.
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0].scheme(), QStringLiteral("https"));
}

}  // namespace
