// The archive page over a real temporary workspace: scenes recorded by the
// camera component (its clock set by the test) or written by hand, their
// last-write times set by the test; listing a day, sorting, deleting through
// the scene-file lock, opening in the player, and the main window's wiring.
#include "ArchiveForm.h"
#include "MainForm.h"
#include "ScopedEnv.h"
#include "WorkspaceFixture.h"

#include "ArchiveFormat.h"
#include "CamImage.h"
#include "CamMessages.h"
#include "CamSim.h"
#include "FilesUtils.h"
#include "IPCamCore.h"
#include "Scene.h"
#include "SceneFileLock.h"
#include "Utils.h"

#include <QAction>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStandardPaths>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>

using kxtest::RunAnsweringBoxes;
using kxtest::TShownBox;

namespace {

QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

// The camera's system: a clock the test sets, no timer of its own.
class TArchiveCameraEnv : public TCameraEnv {
 public:
  TDateTime Clock = EncodeDateTime(2026, 12, 14, 10, 0, 0, 0);
  TDateTime Now() const override { return Clock; }
  bool RunsTimer() const override { return false; }
};

class ArchiveFormTest : public kxtest::TWorkspaceTest {
 protected:
  void SetUp() override {
    TWorkspaceTest::SetUp();
    TfrmArchive::ResetSort();
    Folder = Root + "storage/Camera/";
  }
  void TearDown() override {
    Pages.clear();
    Cam.reset();
    TfrmArchive::ResetSort();
    TWorkspaceTest::TearDown();
  }

  // Records a scene of Frames pictures with the camera component, its clock
  // at Start and 100 ms later for each next picture. Keep: the camera goes
  // on recording it. The scene's data file.
  std::string Record(TDateTime Start, int Frames, bool Keep = false) {
    if (!Cam) {
      Cam = std::make_unique<TIPCamCore>(Env);
      Cam->SetCamName("Camera");
      Cam->SetEnableRecording(true);
      Picture = camsim::MakePictures(160, 120, 75, 1)[0];
      EXPECT_TRUE(Image.LoadFromJpeg(Picture.data(), Picture.size()));
    }
    Cam->StartRecording();
    for (int i = 0; i < Frames; ++i) {
      Env->Clock = IncMilliSecond(Start, i * 100);
      TCamFrame frame;
      frame.Data = reinterpret_cast<const std::uint8_t*>(Picture.data());
      frame.Length = int(Picture.size());
      frame.Width = 160;
      frame.Height = 120;
      frame.Image = &Image;
      Cam->DoNewFrame(frame);
    }
    EXPECT_NE(Cam->Scene(), nullptr);
    const std::string path = Cam->Scene() ? Cam->Scene()->DataFileName() : "";
    if (!Keep) Cam->StopRecording();
    return path;
  }
  // A file of Size bytes under the camera's archive folder.
  std::string Write(const std::string& Relative, std::size_t Size = 10) {
    const std::string path = Folder + Relative;
    EXPECT_TRUE(ForceFolder(ExtractFilePath(path)));
    EXPECT_TRUE(kxtest::WriteFileBytes(ToFsPath(path), std::string(Size, 'x')));
    return path;
  }
  // Sets the last-write time of a file.
  static void Touch(const std::string& Path, TDateTime WriteTime) {
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(DateTimeToUnix(WriteTime)), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, ToFsPath(Path).c_str(), times, 0), 0) << Path;
  }
  TfrmArchive& NewPage(TDateTime Day) {
    auto page = std::make_unique<TfrmArchive>();
    page->resize(700, 400);
    page->show();
    page->SetArchiveFolder(Folder);
    page->SetDate(Day);
    page->Opener.StartDetached = [this](const QString& Program, const QStringList& Arguments) {
      Started.push_back(Program + QLatin1Char('|') + Arguments.join(QLatin1Char('|')));
      return true;
    };
    page->Opener.OpenUrl = [this](const QUrl& Url) {
      Opened.push_back(Url);
      return UrlOpens;
    };
    page->Opener.DefaultProgram = [this](const QString& MimeType) {
      EXPECT_EQ(MimeType, QLatin1String(kSceneMimeType));
      return Association;
    };
    page->ShowFiles();
    Pages.push_back(std::move(page));
    return *Pages.back();
  }
  static QStringList Column(const TfrmArchive& Page, int C) {
    QStringList texts;
    const QStandardItemModel* model = Page.lstvwArchive->Model();
    for (int row = 0; row < model->rowCount(); ++row) texts << model->item(row, C)->text();
    return texts;
  }
  static void ClickHeader(TfrmArchive& Page, int C) {
    QHeaderView* header = Page.lstvwArchive->Table()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(C) + 10, header->height() / 2));
  }
  static QString Name(const std::string& Path) { return AnsiToQString(ExtractNameOnly(Path)); }
  // Selects Row and deletes it, answering the question with Answer.
  static std::vector<TShownBox> Delete(TfrmArchive& Page, int Row, QMessageBox::StandardButton Answer) {
    Page.lstvwArchive->FocusRow(Row);
    return RunAnsweringBoxes([&] { Page.ADeleteFile->trigger(); }, Answer);
  }
  static bool Gone(const std::string& Path) { return !FileExists(Path); }
  // Selects the archive node of the first camera: the page it opens.
  static TfrmArchive* OpenFirstArchive(TfrmMain& Form) {
    QTreeWidgetItem* camera = Form.Tree()->topLevelItem(0)->child(0)->child(0);
    if (!camera) return nullptr;
    Form.Tree()->setCurrentItem(camera->child(1));
    return dynamic_cast<TfrmArchive*>(Form.Page());
  }

  std::string Folder;  // the camera's archive folder
  std::shared_ptr<TArchiveCameraEnv> Env = std::make_shared<TArchiveCameraEnv>();
  std::unique_ptr<TIPCamCore> Cam;
  std::string Picture;
  TCamImage Image;
  std::vector<std::unique_ptr<TfrmArchive>> Pages;
  // What the injected opener saw, and what it answers.
  QStringList Started;
  std::vector<QUrl> Opened;
  QString Association = QStringLiteral("kestrix-player.desktop");
  bool UrlOpens = true;
};

TEST_F(ArchiveFormTest, ListsTheScenesLastWrittenOnTheDayWithTheirCreationTime) {
  // Written before the camera starts: its scene remover takes empty folders away.
  const std::string deep = Write("other/deeper/deep.dat");
  const std::string late = Write("2026-12-13/23-50-00 (000).dat");  // went on past midnight
  std::vector<std::string> ignored;
  for (const char* name : {"2026-12-14/UPPER.DAT", "2026-12-14/.hidden.dat", ".old/10-00-00 (000).dat",
                           "2026-12-14/notes.txt"})
    ignored.push_back(Write(name));
  const std::string a = Record(EncodeDateTime(2026, 12, 14, 10, 0, 0, 0), 1);
  const std::string b = Record(EncodeDateTime(2026, 12, 14, 11, 0, 0, 0), 3);
  const std::string c = Record(EncodeDateTime(2026, 12, 14, 12, 0, 0, 0), 2);
  ASSERT_EQ(ExtractFilePath(a), Folder + "2026-12-14/");
  // The files were made today; what counts is their last write, set here.
  const TDateTime day = DateOf(FileBirthTime(a));
  for (const std::string& scene : {a, b, c}) Touch(scene, day + EncodeTime(12, 30, 0, 0));
  Touch(deep, day);
  Touch(late, day + 1 + EncodeTime(0, 10, 0, 0));
  for (const std::string& path : ignored) Touch(path, day + EncodeTime(9, 0, 0, 0));
  Touch(SceneIndexFileName(a), day);

  TfrmArchive& page = NewPage(day);
  // The start sort: names falling.
  EXPECT_EQ(Column(page, 0), (QStringList{"deep", Name(c), Name(b), Name(a)}));
  EXPECT_EQ(page.stbrArchive[0]->text(), U("Найдено: 4 файлов"));
  EXPECT_EQ(page.ScenePath(1), c);
  for (int row = 0; row < 4; ++row) {
    const std::string path = page.ScenePath(row);
    EXPECT_EQ(page.lstvwArchive->Model()->item(row, 1)->text(), AnsiToQString(FormatSize(GetFileSize(path))));
    EXPECT_EQ(page.lstvwArchive->Model()->item(row, 2)->text(), AnsiToQString(FormatDateTime("c", FileBirthTime(path))));
  }
  EXPECT_NE(Column(page, 1)[1], Column(page, 1)[2]) << "three and two pictures";

  // The scene that ran past midnight is listed under the later day, shown
  // with the time it was made.
  page.SetDate(day + 1);
  EXPECT_EQ(Column(page, 0).size(), 4) << "a new date alone does not list again";
  page.ARefresh->trigger();
  ASSERT_EQ(Column(page, 0), QStringList{Name(late)});
  EXPECT_TRUE(SameDate(FileBirthTime(late), day));
  EXPECT_EQ(Column(page, 2)[0], AnsiToQString(FormatDateTime("c", FileBirthTime(late))));

  page.SetArchiveFolder(Root + "storage/Nobody/");
  page.AShowFiles->trigger();
  EXPECT_EQ(page.lstvwArchive->Count(), 0);
  EXPECT_EQ(page.stbrArchive[0]->text(), U("Найдено: 0 файлов"));
}

TEST_F(ArchiveFormTest, EachHeaderSortsBothWaysAndTheSortIsSharedByEveryPage) {
  const TDateTime day = EncodeDate(2026, 12, 14);
  // Created one, two and three hours into the day; 100, 300 and 200 bytes.
  const std::map<std::string, TDateTime> created = {{"Cam10", day + 1.0 / 24}, {"Cam9", day + 2.0 / 24},
                                                    {"Cam2", day + 3.0 / 24}};
  Touch(Write("Cam10.dat", 100), day);
  Touch(Write("Cam9.dat", 300), day);
  Touch(Write("Cam2.dat", 200), day);
  const QStringList start{"Cam10", "Cam9", "Cam2"};
  struct TCase {
    std::vector<int> Clicks;
    QStringList Order;
    int Picture;
    bool Up;  // the header's arrow: up while the values grow down the list
  } cases[] = {
      {{}, start, 0, false},
      {{0}, {"Cam2", "Cam9", "Cam10"}, 2, true},
      {{0, 0}, start, 1, false},
      {{1}, {"Cam9", "Cam2", "Cam10"}, 2, false},
      {{1, 1}, {"Cam10", "Cam2", "Cam9"}, 1, true},
      {{2}, {"Cam2", "Cam9", "Cam10"}, 2, false},
      {{2, 2}, start, 1, true},
      // The direction turns whichever header was clicked before.
      {{0, 1}, {"Cam10", "Cam2", "Cam9"}, 1, true},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(testing::PrintToString(test.Clicks));
    TfrmArchive::ResetSort();
    TfrmArchive& page = NewPage(day);
    page.CreationTime = [&](std::string_view Path) { return created.at(ExtractNameOnly(Path)); };
    page.ShowFiles();
    for (const int c : test.Clicks) ClickHeader(page, c);
    EXPECT_EQ(Column(page, 0), test.Order);
    EXPECT_EQ(TfrmArchive::SortPicture(), test.Picture);
    const QHeaderView* header = page.lstvwArchive->Table()->horizontalHeader();
    EXPECT_EQ(header->isSortIndicatorShown(), test.Picture != 0);
    if (test.Picture != 0) {
      EXPECT_EQ(header->sortIndicatorSection(), test.Clicks.back());
      // Qt's header draws the descending order as the arrow pointing up.
      EXPECT_EQ(header->sortIndicatorOrder(), test.Up ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    Pages.clear();
  }

  // One click on "Размер" on one page: a page opened later sorts the same way.
  TfrmArchive::ResetSort();
  ClickHeader(NewPage(day), 1);
  TfrmArchive& second = NewPage(day);
  EXPECT_EQ(Column(second, 0), (QStringList{"Cam9", "Cam2", "Cam10"}));
  EXPECT_EQ(second.lstvwArchive->Table()->horizontalHeader()->sortIndicatorSection(), 1);
}

TEST_F(ArchiveFormTest, DeletesAFinishedSceneWithItsIndexAfterAskingAndFocusesTheNeighbour) {
  const std::string a = Record(EncodeDateTime(2026, 12, 14, 10, 0, 0, 0), 2);
  const std::string b = Record(EncodeDateTime(2026, 12, 14, 11, 0, 0, 0), 2);
  const std::string c = Record(EncodeDateTime(2026, 12, 14, 12, 0, 0, 0), 2);
  const TDateTime day = DateOf(FileBirthTime(a));
  for (const std::string& scene : {a, b, c}) Touch(scene, day);
  TfrmArchive& page = NewPage(day);
  ASSERT_EQ(Column(page, 0), (QStringList{Name(c), Name(b), Name(a)}));
  EXPECT_FALSE(page.ADeleteFile->isEnabled());
  EXPECT_FALSE(page.AOpen->isEnabled());

  // The first of three.
  std::vector<TShownBox> boxes = Delete(page, 0, QMessageBox::Yes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Title, U("Подтверждение удаления"));
  EXPECT_EQ(boxes[0].Text, U("Действительно хотите удалить файл: 12-00-00 (000).dat?"));
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Question);
  EXPECT_TRUE(Gone(c));
  EXPECT_TRUE(Gone(SceneIndexFileName(c)));
  EXPECT_EQ(Column(page, 0), (QStringList{Name(b), Name(a)}));
  EXPECT_EQ(page.lstvwArchive->SelectedRow(), 0);
  EXPECT_EQ(page.lstvwArchive->Selection()->currentIndex().row(), 0);
  EXPECT_TRUE(page.ADeleteFile->isEnabled());
  EXPECT_EQ(page.stbrArchive[0]->text(), U("Найдено: 2 файлов"));

  // The Delete key in the list; No keeps the scene.
  page.lstvwArchive->FocusRow(1);
  boxes = RunAnsweringBoxes([&] { QTest::keyClick(page.lstvwArchive->Table(), Qt::Key_Delete); }, QMessageBox::No);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(Gone(a));
  EXPECT_EQ(page.lstvwArchive->Count(), 2);
  // Yes: the last row goes, the one above it takes the focus.
  Delete(page, 1, QMessageBox::Yes);
  EXPECT_TRUE(Gone(a));
  EXPECT_EQ(Column(page, 0), QStringList{Name(b)});
  EXPECT_EQ(page.lstvwArchive->SelectedRow(), 0);

  // A name that reads as markup is asked about as it is spelt.
  const std::string odd = Write("2026-12-14/a<i>b.dat");
  Touch(odd, day);
  page.ARefresh->trigger();
  ASSERT_EQ(page.ScenePath(0), odd);
  boxes = Delete(page, 0, QMessageBox::No);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Seen, U("Действительно хотите удалить файл: a<i>b.dat?"));
  ASSERT_TRUE(DeleteWritableSceneFile(odd).has_value());
  page.ARefresh->trigger();

  // A scene whose file vanished meanwhile: nothing is asked, the count stays.
  ASSERT_TRUE(DeleteWritableSceneFile(b).has_value());
  EXPECT_TRUE(Delete(page, 0, QMessageBox::Yes).empty());
  EXPECT_EQ(page.stbrArchive[0]->text(), U("Найдено: 1 файлов"));
}

TEST_F(ArchiveFormTest, ASceneBeingRecordedOrWriteProtectedIsRefusedWhole) {
  const struct {
    const char* Case;
    bool Recording;
  } cases[] = {{"being recorded", true}, {"write-protected", false}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Case);
    const std::string scene = Record(EncodeDateTime(2026, 12, 14, 10, 0, 0, 0), 2, test.Recording);
    if (!test.Recording) ASSERT_EQ(::chmod(ToFsPath(scene).c_str(), 0444), 0);
    TfrmArchive& page = NewPage(DateOf(FileWriteTime(scene)));
    ASSERT_EQ(page.lstvwArchive->Count(), 1);
    const std::vector<TShownBox> boxes = Delete(page, 0, QMessageBox::Yes);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].Title, U("Ошибка"));
    EXPECT_EQ(boxes[1].Text, U("Ошибка удаления файла"));
    EXPECT_EQ(boxes[1].Icon, QMessageBox::Critical);
    EXPECT_FALSE(Gone(scene));
    EXPECT_FALSE(Gone(SceneIndexFileName(scene)));
    EXPECT_EQ(page.lstvwArchive->Count(), 1);

    // Once the recording is closed, or the protection lifted, it goes.
    Cam->StopRecording();
    ASSERT_EQ(::chmod(ToFsPath(scene).c_str(), 0644), 0);
    EXPECT_EQ(Delete(page, 0, QMessageBox::Yes).size(), 1u);
    EXPECT_TRUE(Gone(scene));
    EXPECT_TRUE(Gone(SceneIndexFileName(scene)));
  }
}

TEST_F(ArchiveFormTest, OpensTheSceneWithTheDesktopOrElseWithThePlayerBesideTheProgram) {
  QTemporaryDir programs;
  const QString player = programs.filePath("player");
  ASSERT_TRUE(kxtest::WriteFileBytes(player.toStdString(), "#!/bin/sh\n"));
  const std::string scene = Write("2026-12-14/10-00-00 (000).dat");
  const QString fsPath = QString::fromStdString(ToFsPath(scene));
  Touch(scene, EncodeDate(2026, 12, 14));
  const struct {
    const char* Case;
    QString Association;
    bool UrlOpens, PlayerRuns;
    int Opened, Started;
    bool Message;
  } cases[] = {
      {"registered", "kestrix-player.desktop", true, true, 1, 0, false},
      {"not registered", "", true, true, 0, 1, false},
      {"the desktop cannot open", "kestrix-player.desktop", false, true, 1, 1, false},
      {"no player either", "", true, false, 0, 0, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Case);
    QFile::setPermissions(player, test.PlayerRuns ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
    Association = test.Association;
    UrlOpens = test.UrlOpens;
    Opened.clear();
    Started.clear();
    TfrmArchive& page = NewPage(EncodeDate(2026, 12, 14));
    page.Opener.ProgramFolder = programs.path();
    // A double-click on the scene.
    QTableView* table = page.lstvwArchive->Table();
    const QPoint at = table->visualRect(table->model()->index(0, 0)).center();
    const std::vector<TShownBox> boxes = RunAnsweringBoxes([&] {
      QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    });
    ASSERT_EQ(Opened.size(), std::size_t(test.Opened));
    if (test.Opened) EXPECT_EQ(Opened[0], QUrl::fromLocalFile(fsPath));
    ASSERT_EQ(Started.size(), qsizetype(test.Started));
    if (test.Started) EXPECT_EQ(Started[0], player + "|" + fsPath);
    ASSERT_EQ(boxes.size(), test.Message ? 1u : 0u);
    if (test.Message) EXPECT_EQ(boxes[0].Text, U("Не удалось открыть файл 10-00-00 (000).dat\nНе найдена программа просмотра видеоархива"));
    Pages.clear();
  }
  // The real opener looks for the player beside the running program.
  EXPECT_EQ(TSceneOpener::System().PlayerProgram(), QCoreApplication::applicationDirPath() + "/player");
}

// The real question to the desktop: a program counts as registered for scenes
// only while its desktop entry is there.
TEST_F(ArchiveFormTest, TheDesktopIsAskedWhichProgramOpensScenes) {
  if (QStandardPaths::findExecutable("xdg-mime").isEmpty()) GTEST_SKIP() << "xdg-mime is not installed (tools/setup.sh)";
  QTemporaryDir desktop;
  kxtest::TScopedEnv data("XDG_DATA_HOME", desktop.filePath("data"));
  kxtest::TScopedEnv config("XDG_CONFIG_HOME", desktop.filePath("config"));
  kxtest::TScopedEnv generic("XDG_CURRENT_DESKTOP", "X-Generic");
  const TSceneOpener opener = TSceneOpener::System();
  EXPECT_EQ(opener.DefaultProgram(kSceneMimeType), "");
  ASSERT_TRUE(QDir().mkpath(desktop.filePath("config")) && QDir().mkpath(desktop.filePath("data/applications")));
  ASSERT_TRUE(kxtest::WriteFileBytes(desktop.filePath("config/mimeapps.list").toStdString(),
                                     "[Default Applications]\napplication/x-kestrix-scene=kestrix-player.desktop\n"));
  EXPECT_EQ(opener.DefaultProgram(kSceneMimeType), "");
  ASSERT_TRUE(kxtest::WriteFileBytes(desktop.filePath("data/applications/kestrix-player.desktop").toStdString(),
                                     "[Desktop Entry]\nType=Application\nName=Player\nExec=player %f\n"
                                     "MimeType=application/x-kestrix-scene;\n"));
  EXPECT_EQ(opener.DefaultProgram(kSceneMimeType), "kestrix-player.desktop");
}

TEST_F(ArchiveFormTest, ActionsViewsAndMenuAreAsGiven) {
  TfrmArchive& page = NewPage(EncodeDate(2026, 12, 14));
  const struct {
    QAction* Action;
    const char* Caption;
    QKeySequence Shortcut;
    bool Enabled;
  } actions[] = {
      {page.AShowFiles, "Показать файлы", {}, true},
      {page.AShowTable, "Таблица", QKeySequence("Ctrl+T"), true},
      {page.AShowSmallIcon, "Маленькие значки", QKeySequence("Ctrl+S"), true},
      {page.AShowLargeIcon, "Большие значки", QKeySequence("Ctrl+L"), true},
      {page.ADeleteFile, "Удалить", QKeySequence("F8"), false},
      {page.ARefresh, "Обновить список", QKeySequence("F5"), true},
      {page.AOpen, "Открыть", {}, false},
  };
  for (const auto& a : actions) {
    SCOPED_TRACE(a.Caption);
    EXPECT_EQ(a.Action->text(), U(a.Caption));
    EXPECT_EQ(a.Action->toolTip(), U(a.Caption));
    EXPECT_EQ(a.Action->shortcut(), a.Shortcut);
    EXPECT_EQ(a.Action->isEnabled(), a.Enabled);
  }
  EXPECT_TRUE(page.AShowTable->isChecked());
  QTableView* table = page.lstvwArchive->Table();
  EXPECT_EQ(table->showGrid(), true);
  EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
  for (const auto& [column, title, width] : {std::tuple{0, "Имя", 200}, {1, "Размер", 100}, {2, "Дата, Время", 200}}) {
    EXPECT_EQ(table->model()->headerData(column, Qt::Horizontal).toString(), U(title));
    EXPECT_EQ(table->columnWidth(column), width);
  }
  for (QLabel* panel : page.stbrArchive) EXPECT_GE(panel->width(), 200);

  // Large icons of 32 x 32, small icons, back to the table.
  page.AShowLargeIcon->trigger();
  EXPECT_EQ(page.lstvwArchive->currentWidget(), page.lstvwArchive->Icons());
  EXPECT_EQ(page.lstvwArchive->Icons()->iconSize(), QSize(32, 32));
  EXPECT_FALSE(page.AShowTable->isChecked());
  page.AShowSmallIcon->trigger();
  EXPECT_EQ(page.lstvwArchive->ViewStyle(), vsSmallIcon);
  EXPECT_EQ(page.lstvwArchive->Icons()->iconSize(), QSize(16, 16));
  page.AShowTable->trigger();
  EXPECT_EQ(page.lstvwArchive->currentWidget(), table);

  QStringList menu;
  for (QAction* a : page.pmArchive->actions()) {
    menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    if (a->menu())
      for (QAction* sub : a->menu()->actions()) menu << "  " + sub->text();
  }
  EXPECT_EQ(menu, (QStringList{U("Открыть"), "-", U("Вид"), U("  Таблица"), U("  Большие значки"),
                               U("  Маленькие значки"), "-", U("Удалить")}));
}

TEST_F(ArchiveFormTest, TheMainWindowOpensTheCamerasArchiveForToday) {
  Make("cfg/IPCams/Camera.cam", "[Connection]\r\nHost=127.0.0.1\r\n");
  const std::string scene = Write("2026-12-14/10-00-00 (000).dat");
  Touch(scene, Date() + 0.5);
  TfrmMain form;
  TfrmArchive* page = OpenFirstArchive(form);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ArchiveFolder(), Folder);
  EXPECT_EQ(page->Date(), Date());
  EXPECT_EQ(Column(*page, 0), QStringList{"10-00-00 (000)"});
}

// The page looks where the camera of the file records, also for a name or a
// record folder the camera cleans up (a trailing blank is a rename away).
TEST_F(ArchiveFormTest, TheArchiveNodeShowsTheFolderTheCameraRecordsInto) {
  const struct {
    const char* File;
    const char* RecordDir;  // absent when empty
  } cases[] = {
      {"Hall", ""},
      {"Hall ", ""},
      {"Gate.1", ""},
      {"Yard", "rec\\yard "},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.File);
    const std::string file = Root + "cfg/IPCams/" + test.File + ".cam";
    Make(std::string("cfg/IPCams/") + test.File + ".cam",
         "[Connection]\r\nHost=127.0.0.1\r\n" +
             (*test.RecordDir ? std::string("[Recording]\r\nRecordDir=") + test.RecordDir + "\r\n" : ""));
    TIPCamCore camera(Env);
    ASSERT_TRUE(camera.Load(file));
    TfrmMain form;
    TfrmArchive* page = OpenFirstArchive(form);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ArchiveFolder(), camera.CameraRecordFolder());
    ASSERT_EQ(::unlink(ToFsPath(file).c_str()), 0);
  }
}

}  // namespace
