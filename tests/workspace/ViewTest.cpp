// Views: the view file, moving and resizing containers by mouse and keys, the
// container menu and delete, the preview, bad pictures and camera files, and
// a view running its cameras against the simulated camera.
#include "View.h"

#include "IPCam2.h"
#include "WorkspaceFixture.h"

#include "CamSim.h"
#include "ClosedPort.h"
#include "FilesUtils.h"

#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using kxtest::FindItem;
using kxtest::RunAnsweringBoxes;
using kxtest::WaitFor;

namespace {

QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

class ViewTest : public kxtest::TWorkspaceTest {
 protected:
  void SetUp() override {
    TWorkspaceTest::SetUp();
    Host = std::make_unique<QWidget>();
    Host->resize(1000, 800);
    View = new TView(Host.get());
    View->OnChanged = [this](TBaseControl&) { ++Changes; };
  }
  // Shown and active, so that focus is real.
  void ShowHost() {
    Host->show();
    Host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Host.get()));
  }
  // Gives Widget the focus once its window is active again (a message box took it).
  void Focus(QWidget* Widget) {
    Host->activateWindow();
    Widget->setFocus();
    ASSERT_TRUE(WaitFor([&] { return Widget->hasFocus(); }));
  }
  TViewItem* AddItem(const QRect& Bounds, const std::string& ItemName = "") {
    TViewItem* item = View->AddItem();
    item->SetBounds(Bounds);
    item->SetItemName(ItemName);
    return item;
  }
  // Presses the left button at From, moves to To and releases there (points
  // in the widget as it is when each event is sent).
  static void Drag(QWidget* Widget, QPoint From, QPoint To) {
    QTest::mousePress(Widget, Qt::LeftButton, {}, From);
    QMouseEvent move(QEvent::MouseMove, To, Widget->mapToGlobal(To), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(Widget, &move);
    QTest::mouseRelease(Widget, Qt::LeftButton, {}, To);
  }
  std::string Read(const std::string& Relative) { return kxtest::ReadFileBytes(FsPath(Relative).toStdString()); }
  // A camera file of Name pointing at Port, recording off.
  void MakeCamera(const std::string& Name, int Port) {
    MakeDir("cfg/IPCams");
    TIPCamCore cam;
    cam.SetHost("127.0.0.1");
    cam.SetPort(Port);
    cam.SetPath("/video.cgi");
    cam.SetEnableRecording(false);
    cam.SetMotionDetection(false);
    ASSERT_TRUE(cam.Save(Ansi("cfg/IPCams/" + Name + ".cam")));
  }

  std::unique_ptr<QWidget> Host;
  TView* View = nullptr;  // Host's child
  int Changes = 0;
};

// ---- the view file ----

TEST_F(ViewTest, SavesInStackingOrderAndReadsItBack) {
  ShowHost();
  View->SetBounds(0, 0, 640, 480);
  TViewItem* first = AddItem({10, 20, 100, 80}, Ansi("cfg/IPCams/A.cam"));
  AddItem({200, 20, 100, 80});
  AddItem({10, 200, 300, 200}, Ansi("cfg/IPCams/Группа/B.cam"));
  first->setFocus();
  ASSERT_TRUE(first->hasFocus());  // focus brings it to the front

  Make("cfg/Views/Вид.vw", "; an older file\r\n[old]\r\nk=v\r\n[4]\r\nleft=1\r\n");  // replaced whole
  ASSERT_TRUE(View->SaveToFile(Ansi("cfg/Views/Вид.vw")));
  const std::string a = Ansi("cfg/IPCams/A.cam"), b = Ansi("cfg/IPCams/Группа/B.cam");
  EXPECT_EQ(Read("cfg/Views/Вид.vw"),
            "[general]\r\nwidth=640\r\nheight=480\r\nBitmapPath=\r\n"
            "\r\n[1]\r\nItemName=\r\nleft=200\r\ntop=20\r\nwidth=100\r\nheight=80\r\n"
            "\r\n[2]\r\nItemName=" + b + "\r\nleft=10\r\ntop=200\r\nwidth=300\r\nheight=200\r\n"
            "\r\n[3]\r\nItemName=" + a + "\r\nleft=10\r\ntop=20\r\nwidth=100\r\nheight=80\r\n");

  TView read;
  ASSERT_TRUE(read.LoadFromFile(Ansi("cfg/Views/Вид.vw")));
  EXPECT_EQ(read.ViewName(), QStringToAnsi(U("Вид")));
  EXPECT_EQ(read.size(), QSize(640, 480));
  const auto stacked = read.StackedItems();
  ASSERT_EQ(stacked.size(), 3u);
  EXPECT_EQ(stacked.back()->ItemName(), a);  // the focused one is on top
  EXPECT_EQ(stacked.back()->geometry(), QRect(10, 20, 100, 80));
  EXPECT_EQ(stacked[1]->ItemName(), b);
  EXPECT_EQ(stacked[0]->Number(), 0);
  EXPECT_EQ(stacked.back()->Number(), 2);

  // Saved again unchanged: the same bytes.
  const std::string before = Read("cfg/Views/Вид.vw");
  ASSERT_TRUE(read.SaveToFile(Ansi("cfg/Views/Вид.vw")));
  EXPECT_EQ(Read("cfg/Views/Вид.vw"), before);
  EXPECT_EQ(ListFolder(Ansi("cfg/Views/"), TListFilter::Both).size(), 1u);  // nothing left beside it
}

TEST_F(ViewTest, ReadsBySectionCountWithDefaults) {
  static const struct {
    const char* Name;
    const char* File;
    QSize ViewSize;
    std::vector<QRect> Items;
    std::vector<std::string> Names;
  } cases[] = {
      // Any letter case of the general section; integers that are no numbers take their defaults.
      {"general in capitals",
       "[General]\r\nWidth=800\r\nHEIGHT=600\r\n[1]\r\nItemName=C:\\cams\\A.cam\r\nleft=$10\r\ntop=x\r\nwidth=12px\r\n",
       {800, 600}, {{16, 0, 320, 240}}, {"C:/cams/A.cam"}},
      // The general section alone: a view without containers, of the default size.
      {"general alone", "[general]\r\nwidth=1000\r\nheight=700\r\n", {320, 240}, {}, {}},
      {"empty file", "", {320, 240}, {}, {}},
      // Containers are counted, not looked for: "3" is never read, "2" takes the defaults.
      {"gap in numbers", "[general]\r\nwidth=640\r\nheight=480\r\n[1]\r\nleft=5\r\n[3]\r\nleft=7\r\n",
       {640, 480}, {{5, 0, 320, 240}, {0, 0, 320, 240}}, {"", ""}},
      // Numbers beyond any widget are cut to the largest coordinate; sizes are never negative.
      {"absurd numbers", "[general]\r\n[1]\r\nleft=2147483647\r\ntop=-2147483648\r\nwidth=-5\r\n", {320, 240},
       {{16777215, -16777215, 0, 240}}, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Make("v.vw", c.File);
    TView view;
    ASSERT_TRUE(view.LoadFromFile(Root + "v.vw"));
    EXPECT_EQ(view.size(), c.ViewSize);
    EXPECT_TRUE(view.BitmapPath().empty());
    ASSERT_EQ(view.Items().size(), c.Items.size());
    TViewThumbnail preview;
    ASSERT_TRUE(preview.LoadFromFile(Root + "v.vw"));
    EXPECT_EQ(preview.Count(), int(c.Items.size()));
    EXPECT_FALSE(preview.grab().isNull());
    for (size_t i = 0; i < c.Items.size(); ++i) {
      EXPECT_EQ(view.Items()[i]->geometry(), c.Items[i]);
      EXPECT_EQ(view.Items()[i]->ItemName(), c.Names[i]);
      EXPECT_EQ(preview.Items()[i].ItemName, c.Names[i]);
    }
  }
  TView view;
  EXPECT_FALSE(view.LoadFromFile(Root + "missing.vw"));
  // A missing file changes nothing in a preview that has read one.
  TViewThumbnail preview;
  ASSERT_TRUE(preview.LoadFromFile(Root + "v.vw"));
  EXPECT_FALSE(preview.LoadFromFile(Root + "missing.vw"));
  EXPECT_EQ(preview.Path(), Root + "v.vw");
  EXPECT_EQ(preview.Count(), 1);
}

TEST_F(ViewTest, FailedSaveLeavesTheOldFile) {
  const std::string old = "[general]\r\nwidth=320\r\nheight=240\r\nBitmapPath=\r\n";
  Make("cfg/Views/A.vw", old);
  AddItem({1, 2, 50, 60});
  ASSERT_TRUE(kxtest::GiveToUnprivilegedUser(FDir.path().toStdString()));
  const std::string folder = FsPath("cfg/Views").toStdString();
  ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
  kxtest::RunUnprivileged([&] {  // permissions do not bind root
    EXPECT_FALSE(View->SaveToFile(Ansi("cfg/Views/A.vw")));
  });
  chmod(folder.c_str(), 0700);
  EXPECT_EQ(Read("cfg/Views/A.vw"), old);
  EXPECT_EQ(ListFolder(Ansi("cfg/Views/"), TListFilter::Both).size(), 1u);
  // Missing folders are made.
  EXPECT_TRUE(View->SaveToFile(Ansi("cfg/Views/New/Deeper/B.vw")));
  EXPECT_TRUE(Exists("cfg/Views/New/Deeper/B.vw"));
}

// ---- moving and resizing ----

TEST_F(ViewTest, MovingSnapsToTheViewAndToSiblings) {
  ShowHost();
  View->SetBounds(0, 0, 640, 480);
  TViewItem* moved = AddItem({100, 100, 100, 80});
  AddItem({300, 200, 150, 100});  // the sibling
  static const struct {
    QPoint Target, Expected;
  } cases[] = {
      {{3, -4}, {0, 0}},        // within 4 of the view's left and top edges
      {{5, 5}, {5, 5}},         // not within
      {{538, 396}, {540, 400}},  // right and bottom edges to the view's
      {{150, 150}, {150, 150}},
      {{302, 150}, {300, 150}},  // to the sibling's left edge
      {{150, 197}, {150, 200}},  // to its top edge
      {{453, 150}, {450, 150}},  // to its right edge
      {{197, 150}, {200, 150}},  // own right edge to its left edge
      {{150, 118}, {150, 120}},  // own bottom edge to its top edge
      {{352, 150}, {350, 150}},  // own right edge to its right edge
      {{150, 222}, {150, 220}},  // own bottom edge to its bottom edge
      {{150, 196}, {150, 196}},  // 4 away from its top edge: no
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Target.x() << "," << c.Target.y());
    moved->SetBounds(150, 150, 100, 80);
    const int before = Changes;
    const QPoint press(10, 40);
    Drag(moved, press, press + c.Target - moved->pos());
    EXPECT_EQ(moved->pos(), c.Expected);
    EXPECT_EQ(moved->size(), QSize(100, 80));
    EXPECT_FALSE(moved->Moving());
    EXPECT_EQ(Changes, before + (c.Expected == QPoint(150, 150) ? 0 : 1));
  }
  EXPECT_TRUE(moved->hasFocus());
  EXPECT_EQ(View->StackedItems().back(), moved);
}

TEST_F(ViewTest, ResizingByTheBorderZonesStopsAt32By24) {
  ShowHost();
  View->SetBounds(0, 0, 640, 480);
  TViewItem* item = AddItem({100, 100, 100, 80});
  EXPECT_EQ(item->HitZone({98, 78}), hzNone);  // only while focused
  item->setFocus();
  static const struct {
    QPoint Press;
    THitZone Zone;
    QPoint Delta;
    QRect Expected;
  } cases[] = {
      {{98, 78}, hzBottomRight, {300, 300}, {100, 100, 400, 380}},
      {{98, 78}, hzBottomRight, {-300, -300}, {100, 100, 32, 24}},
      {{2, 2}, hzTopLeft, {-20, -10}, {80, 90, 120, 90}},
      {{2, 40}, hzLeft, {200, 0}, {168, 100, 32, 80}},  // the right edge stays
      {{50, 2}, hzTop, {0, 70}, {100, 156, 100, 24}},
      {{96, 2}, hzTopRight, {10, 0}, {100, 100, 110, 80}},
      {{2, 76}, hzBottomLeft, {0, 5}, {100, 100, 100, 85}},
      {{95, 40}, hzRight, {-1, 0}, {100, 100, 99, 80}},
      {{50, 75}, hzBottom, {0, 1}, {100, 100, 100, 81}},
      {{50, 40}, hzNone, {1, 0}, {101, 100, 100, 80}},  // inside: a move
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Press.x() << "," << c.Press.y() << " zone " << c.Zone);
    item->SetBounds(100, 100, 100, 80);
    EXPECT_EQ(item->HitZone(c.Press), c.Zone);
    // The view's edges are far enough for no snapping to show.
    Drag(item, c.Press, c.Press + c.Delta);
    EXPECT_EQ(item->geometry(), c.Expected);
  }
  // A container filling the view has no zones.
  item->SetAlign(alClient);
  EXPECT_EQ(item->geometry(), View->rect());
  EXPECT_EQ(item->HitZone({2, 2}), hzNone);
}

TEST_F(ViewTest, KeysMoveAndResizeWithinTheirLimits) {
  ShowHost();
  View->SetBounds(0, 0, 640, 480);
  TViewItem* item = AddItem({1, 1, 33, 25});
  item->setFocus();
  static const struct {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    QRect Expected;
  } steps[] = {
      {Qt::Key_Left, Qt::ShiftModifier, {1, 1, 32, 25}},
      {Qt::Key_Left, Qt::ShiftModifier, {1, 1, 32, 25}},  // not below 32
      {Qt::Key_Up, Qt::ShiftModifier, {1, 1, 32, 24}},
      {Qt::Key_Up, Qt::ShiftModifier, {1, 1, 32, 24}},
      {Qt::Key_Right, Qt::ShiftModifier, {1, 1, 33, 24}},
      {Qt::Key_Down, Qt::ShiftModifier, {1, 1, 33, 25}},
      {Qt::Key_Left, Qt::ControlModifier, {0, 1, 33, 25}},
      {Qt::Key_Left, Qt::ControlModifier, {0, 1, 33, 25}},  // not past the left edge
      {Qt::Key_Up, Qt::ControlModifier, {0, 0, 33, 25}},
      {Qt::Key_Up, Qt::ControlModifier, {0, 0, 33, 25}},
      {Qt::Key_Right, Qt::ControlModifier, {1, 0, 33, 25}},
      {Qt::Key_Down, Qt::ControlModifier, {1, 1, 33, 25}},
      {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, {1, 1, 33, 25}},  // both: nothing
      {Qt::Key_Left, {}, {1, 1, 33, 25}},                                      // neither: nothing
  };
  int expectedChanges = Changes;
  for (const auto& s : steps) {
    QTest::keyClick(item, Qt::Key(s.Key), s.Modifiers);
    EXPECT_EQ(item->geometry(), s.Expected);
    EXPECT_EQ(Changes, ++expectedChanges);  // every arrow key reports
  }
  // At the right and bottom edges Ctrl+Right and Ctrl+Down move nothing.
  item->SetBounds(640 - 33, 480 - 25, 33, 25);
  QTest::keyClick(item, Qt::Key_Right, Qt::ControlModifier);
  QTest::keyClick(item, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(item->geometry(), QRect(607, 455, 33, 25));
}

// ---- the container's menu and delete ----

TEST_F(ViewTest, MenuBindsUnbindsAndDeletes) {
  ShowHost();
  Make("cfg/IPCams/A.cam");
  Make("cfg/IPCams/Группа/B.cam");
  Make("cfg/IPCams/.hidden.cam");
  Make("cfg/IPCams/C.CAM");  // the extension's letter case counts
  Make("cfg/IPCams/notes.txt");
  Make("cfg/IPCams/images/D.cam");  // a group like any other here
  TViewItem* keep = AddItem({0, 0, 100, 80});
  TViewItem* item = AddItem({200, 0, 100, 80});
  EXPECT_EQ(kxtest::Captions(item->ContextMenu()),
            QStringList({"A", "images/", "  D", U("Группа/"), "  B", "", U("Удалить контейнер")}));

  static const struct {
    const char* Choose;
    const char* Bound;  // relative path, "" unbound
  } choices[] = {{"A", "cfg/IPCams/A.cam"}, {"Отвязать A", ""}, {"B", "cfg/IPCams/Группа/B.cam"}};
  for (const auto& c : choices) {
    SCOPED_TRACE(c.Choose);
    const int before = Changes;
    QAction* action = FindItem(item->ContextMenu(), U(c.Choose));
    ASSERT_NE(action, nullptr);
    action->trigger();
    EXPECT_EQ(item->ItemName(), *c.Bound ? Ansi(c.Bound) : "");
    EXPECT_EQ(Changes, before + 1);  // once each
  }
  EXPECT_EQ(FindItem(item->ContextMenu(), "A")->data().toString().toStdString(), Ansi("cfg/IPCams/A.cam"));

  // A right click gives the container the focus, so the menu's delete acts on it.
  QTest::mousePress(item, Qt::RightButton, {}, {50, 40});
  QTest::mouseRelease(item, Qt::RightButton, {}, {50, 40});
  ASSERT_TRUE(item->hasFocus());
  const QPointer<TViewItem> deleted(item);
  for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    Focus(item);
    const int before = Changes;
    const auto shown = RunAnsweringBoxes(
        [&] {
          FindItem(item->ContextMenu(), U("Удалить контейнер"))->trigger();
          QCoreApplication::processEvents();  // the posted delete
        },
        answer);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, U("Удалить контейнер?"));
    EXPECT_EQ(shown[0].Title, U("Подтверждение удаления"));
    EXPECT_EQ(shown[0].Icon, QMessageBox::Question);
    EXPECT_EQ(bool(deleted), answer == QMessageBox::No);
    EXPECT_EQ(Changes, before + (answer == QMessageBox::Yes ? 1 : 0));
  }
  Host->activateWindow();  // the box had it
  EXPECT_TRUE(WaitFor([&] { return View->hasFocus(); }));
  ASSERT_EQ(View->Items(), std::vector<TViewItem*>{keep});
  EXPECT_EQ(keep->Number(), 0);

  // The Delete key on a container reaches its view.
  Focus(keep);
  const auto shown = RunAnsweringBoxes(
      [&] {
        QTest::keyClick(keep, Qt::Key_Delete);
        QCoreApplication::processEvents();
      },
      QMessageBox::Yes);
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_TRUE(View->Items().empty());
}

TEST_F(ViewTest, MenuListsLinkedGroupsButNeverLoops) {
  Make("cfg/IPCams/Группа/A.cam");
  Make("outside/Склад/B.cam");
  Make("outside/Третья/C.cam");
  ASSERT_TRUE(QFile::link(FsPath("outside/Склад"), FsPath("cfg/IPCams/Склад")));        // a group kept elsewhere
  ASSERT_TRUE(QFile::link(FsPath("cfg/IPCams"), FsPath("cfg/IPCams/Группа/Назад")));    // back up: a loop
  ASSERT_TRUE(QFile::link(FsPath("outside/Третья"), FsPath("outside/Склад/Третья")));  // a link below a link
  TViewItem* item = AddItem({0, 0, 100, 80});
  EXPECT_EQ(kxtest::Captions(item->ContextMenu()),
            QStringList({U("Группа/"), "  A", U("Склад/"), "  B", "", U("Удалить контейнер")}));
}

// ---- the preview ----

TEST_F(ViewTest, PreviewScalesTheViewAndItsContainers) {
  Make("v.vw", "[general]\r\nwidth=1280\r\nheight=960\r\n[1]\r\nleft=640\r\ntop=480\r\nwidth=640\r\nheight=480\r\n"
               "[2]\r\nleft=2\r\ntop=6\r\nwidth=10\r\nheight=14\r\n");
  static const struct {
    bool AutoSize;
    QSize Size;
    QRect First, Second;
  } cases[] = {
      {true, {320, 240}, {160, 120, 160, 120}, {0, 2, 2, 4}},  // 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, 3.5 -> 4
      {false, {640, 480}, {320, 240, 320, 240}, {1, 3, 5, 7}},
  };
  for (const auto& c : cases) {
    TViewThumbnail preview;
    preview.SetAutoSize(c.AutoSize);
    if (!c.AutoSize) preview.resize(640, 480);
    ASSERT_TRUE(preview.LoadFromFile(Root + "v.vw"));
    EXPECT_EQ(preview.size(), c.Size);
    EXPECT_EQ(preview.ItemRect(0), c.First);
    EXPECT_EQ(preview.ItemRect(1), c.Second);
    EXPECT_EQ(preview.Count(), 2);
    EXPECT_EQ(preview.ViewName(), "v");
    EXPECT_EQ(preview.Path(), Root + "v.vw");
    // The first container's outline in blue: its whole bottom row, which the
    // preview's hatch alone would only cross.
    const QImage image = preview.grab().toImage();
    const QRect r = c.First;
    for (int x = r.x(); x < r.x() + r.width(); ++x) {
      ASSERT_EQ(image.pixelColor(x, r.y() + r.height() - 1), QColor(49, 106, 197)) << x;
    }
    // Its label box "640x480" at its top-left corner, blue behind white text.
    EXPECT_EQ(image.pixelColor(r.x() + 1, r.y() + 1), QColor(49, 106, 197));
  }
}

// ---- bad pictures and camera files ----

TEST_F(ViewTest, BadBackgroundPicturesAreSkipped) {
  TCamImage small;
  ASSERT_TRUE(small.SetSize(4, 3));
  ASSERT_TRUE(small.SaveToBmpFile(Root + "good.bmp"));
  Make("damaged.bmp", "BM" + std::string(200, '\x7f'));
  ASSERT_TRUE(kxtest::WriteFileBytes(Root + "huge.bmp", kxtest::ReadTestData("findings/huge-rle8.bmp")));
  static const struct {
    const char* File;
    int Width;
  } cases[] = {{"good.bmp", 4}, {"damaged.bmp", 0}, {"huge.bmp", 0}, {"missing.bmp", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    Make("v.vw", "[general]\r\nBitmapPath= " + Root + c.File + " \r\n[1]\r\n");
    for (bool active : {false, true}) {
      TView view;
      ASSERT_TRUE(view.LoadFromFile(Root + "v.vw"));
      view.SetActive(active);
      EXPECT_EQ(view.BitmapPath(), Root + c.File);
      EXPECT_EQ(view.Bitmap().Width(), c.Width);
      EXPECT_FALSE(view.grab().isNull());
    }
  }
  // A picture that cannot be read keeps the one before.
  View->SetBitmapPath(Root + "good.bmp");
  View->SetBitmapPath(Root + "damaged.bmp");
  EXPECT_EQ(View->Bitmap().Width(), 4);
}

TEST_F(ViewTest, CameraFilesThatCannotRunLeaveTheContainerEmpty) {
  kxtest::TClosedPort closed;
  ASSERT_NE(closed.Port(), 0);
  MakeCamera("Good", closed.Port());
  const char damaged[] = "\x00\x01\xff garbage \x80\x90";
  Make("cfg/IPCams/Damaged.cam", std::string(damaged, sizeof damaged - 1));
  Make("cfg/IPCams/Huge.cam", "[Connection]\r\nHost=127.0.0.1\r\n");
  ASSERT_EQ(truncate(FsPath("cfg/IPCams/Huge.cam").toLocal8Bit().constData(), 40 << 20), 0);
  static const struct {
    const char* Name;
    bool Runs, Missing;
  } cases[] = {{"Good", true, false}, {"Damaged", false, false}, {"Huge", false, false}, {"Gone", false, true}};
  View->SetBounds(0, 0, 400, 100);
  for (int i = 0; i < 4; ++i) AddItem({i * 100, 0, 100, 100}, Ansi(std::string("cfg/IPCams/") + cases[i].Name + ".cam"));
  View->SetActive(true);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].Name);
    TViewItem* item = View->Items()[size_t(i)];
    EXPECT_EQ(item->Camera() != nullptr, cases[i].Runs);
    if (cases[i].Runs) continue;
    // Black, with the missing file's text in a box in the middle.
    const QImage image = item->grab().toImage();
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(50, 50) != QColor(Qt::black), cases[i].Missing);
  }
}

// ---- active views ----

TEST_F(ViewTest, AContainerFillingTheViewStaysSoInDesignMode) {
  kxtest::TClosedPort closed;
  ASSERT_NE(closed.Port(), 0);
  MakeCamera("Cam", closed.Port());
  ShowHost();
  View->SetBounds(0, 0, 640, 480);
  TViewItem* item = AddItem({100, 100, 200, 150}, Ansi("cfg/IPCams/Cam.cam"));
  AddItem({400, 100, 200, 150});
  View->SetActive(true);
  ASSERT_NE(item->Camera(), nullptr);
  QTest::mouseDClick(item->Camera(), Qt::LeftButton, {}, {20, 20});
  ASSERT_EQ(item->geometry(), View->rect());
  View->SetActive(false);
  Focus(item);
  // Neither keys nor the mouse take it out of the view until it is double-clicked again.
  for (auto modifiers : {Qt::ShiftModifier, Qt::ControlModifier}) {
    for (int key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down}) {
      QTest::keyClick(item, Qt::Key(key), modifiers);
      EXPECT_EQ(item->geometry(), View->rect()) << key << " " << modifiers;
    }
  }
  Drag(item, {50, 50}, {80, 90});
  EXPECT_EQ(item->geometry(), View->rect());
  ASSERT_TRUE(View->SaveToFile(Ansi("cfg/Views/V.vw")));
  TViewFile saved;
  ASSERT_TRUE(ReadViewFile(Ansi("cfg/Views/V.vw"), saved));
  ASSERT_EQ(saved.Items.size(), 2u);
  EXPECT_EQ(QRect(saved.Items[1].Left, saved.Items[1].Top, saved.Items[1].Width, saved.Items[1].Height), View->rect());
}

TEST_F(ViewTest, AContainerBoundWhileActiveRunsItsCamera) {
  kxtest::TClosedPort closed;
  ASSERT_NE(closed.Port(), 0);
  MakeCamera("Cam", closed.Port());
  Make("v.vw", "[general]\r\nwidth=640\r\nheight=480\r\n[1]\r\nItemName=" + Ansi("cfg/IPCams/Cam.cam") + "\r\n");
  View->SetActive(true);
  // Read into an active view, as into any other: its containers run.
  ASSERT_TRUE(View->LoadFromFile(Root + "v.vw"));
  ASSERT_EQ(View->Items().size(), 1u);
  TViewItem* item = View->Items()[0];
  EXPECT_NE(item->Camera(), nullptr);
  item->SetItemName("");
  EXPECT_EQ(item->Camera(), nullptr);
  item->SetItemName(Ansi("cfg/IPCams/Cam.cam"));
  EXPECT_NE(item->Camera(), nullptr);
}


TEST_F(ViewTest, ActiveViewRunsItsCamerasAndFillsOnDoubleClick) {
  camsim::TCamSimOptions options;
  options.Fps = 25;
  camsim::TCamSim sim(options);
  ASSERT_TRUE(sim.Start());
  for (const char* name : {"Cam1", "Cam2", "Cam3"}) MakeCamera(name, sim.Port());
  ShowHost();
  View->SetBounds(0, 0, 640, 480);
  const char* files[] = {"Cam1", "Cam2", "Cam3", "Gone"};
  for (int i = 0; i < 4; ++i) {
    AddItem({(i % 2) * 320, (i / 2) * 240, 320, 240}, Ansi(std::string("cfg/IPCams/") + files[i] + ".cam"));
  }
  View->SetActive(true);
  EXPECT_FALSE(View->DesignMode());
  std::vector<QPointer<TIPCam2>> cameras;
  for (TViewItem* item : View->Items()) {
    EXPECT_FALSE(item->DesignMode());
    if (item->Camera()) {
      cameras.emplace_back(item->Camera());
      EXPECT_EQ(item->Camera()->geometry(), item->rect());
    }
  }
  ASSERT_EQ(cameras.size(), 3u);
  EXPECT_EQ(View->Items()[3]->Camera(), nullptr);
  ASSERT_TRUE(WaitFor([&] {
    return std::all_of(cameras.begin(), cameras.end(), [](const auto& c) { return c->Core().FramesCount() > 0; });
  }));

  TViewItem* second = View->Items()[1];
  const QRect bounds = second->geometry();
  QTest::mouseDClick(second->Camera(), Qt::LeftButton, {}, {20, 20});
  EXPECT_EQ(second->geometry(), View->rect());
  EXPECT_EQ(second->Camera()->geometry(), View->rect());
  EXPECT_EQ(second->RestoreBounds(), bounds);
  for (TViewItem* item : View->Items()) EXPECT_EQ(item->isVisible(), item == second);
  QTest::mouseDClick(second->Camera(), Qt::LeftButton, {}, {20, 20});
  EXPECT_EQ(second->geometry(), bounds);
  for (TViewItem* item : View->Items()) EXPECT_TRUE(item->isVisible());

  View->SetActive(false);
  EXPECT_TRUE(View->DesignMode());
  for (const auto& camera : cameras) EXPECT_TRUE(camera.isNull());
  for (TViewItem* item : View->Items()) EXPECT_TRUE(item->DesignMode());
  EXPECT_TRUE(WaitFor([&] { return sim.OpenConnections() == 0; }));
}

}  // namespace
