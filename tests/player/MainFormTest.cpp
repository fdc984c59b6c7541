/*
 * Operates the player's main window as a user would, by triggering actions and clicking buttons,
 * then checks its texts, its state and the files it writes. The fixture replaces message boxes
 * with a log and a preset answer, and tests hook the dialogs for saving, printing, titles, index
 * rebuilding and export, so nothing waits for a person. Scenes, settings and output go into a
 * temporary folder. A test records a street scene, opens it in the window and sets its hooks
 * before triggering the action that calls them. Some tests also save screenshots and check that
 * labels are wide enough for their text.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

#include "AviExportForm.h"
#include "IndexForm.h"
#include "MJpegPlayer.h"
#include "MainForm.h"
#include "PlayerFixture.h"
#include "SettingsManager.h"
#include "TitlesSettingsForm.h"

// Lets failed comparisons print a QString as text. The test library finds this by the argument's
// namespace, so it has to stand in the global one, where QString lives, and before its first use.
static void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

using namespace kxtest;

namespace {

// Turns the UTF-8 literals of this source into Qt strings, which the Russian texts need.
QString U(const char* Text) { return QString::fromUtf8(Text); }

// What a message box would have shown, kept so that a test can compare icon, caption and text.
struct TShownMessage {
  QMessageBox::Icon Icon;
  QString Caption;
  QString Text;
};

// A street scene in a few shapes, so that screenshots look like a camera's picture.
std::string StreetJpeg(int Frame, int Width = 320, int Height = 240) {
  TCamImage picture;
  picture.SetSize(Width, Height);
  // Paints straight onto the picture's own surface, so there is no copy to bring back afterwards.
  QPainter p(&picture.Surface());
  QLinearGradient sky(0, 0, 0, Height * 0.6);
  sky.setColorAt(0, QColor(120, 170, 220));
  sky.setColorAt(1, QColor(200, 220, 235));
  p.fillRect(0, 0, Width, Height, sky);
  p.fillRect(QRectF(0, Height * 0.6, Width, Height * 0.4), QColor(90, 90, 95));
  p.fillRect(QRectF(Width * 0.08, Height * 0.25, Width * 0.35, Height * 0.35), QColor(170, 120, 90));
  p.fillRect(QRectF(Width * 0.55, Height * 0.15, Width * 0.3, Height * 0.45), QColor(150, 150, 160));
  // Three windows across and two down: i = 4 is column 1, row 1, which puts its corner at 0.67 of
  // the width and 0.35 of the height.
  for (int i = 0; i < 6; ++i)
    p.fillRect(QRectF(Width * (0.58 + (i % 3) * 0.09), Height * (0.2 + (i / 3) * 0.15), Width * 0.05,
                      Height * 0.08),
               QColor(240, 230, 150));
  // The car moves 0.03 of the width per frame, 9.6 pixels at 320, so neighbouring frames differ
  // and a screenshot shows which one it is.
  p.setBrush(QColor(200, 40, 40));
  p.setPen(Qt::NoPen);
  // A car crossing the picture frame by frame.
  p.drawRoundedRect(QRectF(Width * 0.05 + Frame * Width * 0.03, Height * 0.72, Width * 0.22, Height * 0.1), 6, 6);
  // The painter has to let go of the surface before the picture is encoded.
  p.end();
  return EncodeJpegToMemory(picture, 85);
}

// The window with its drop handlers reachable, as the desktop's drag and drop calls them.
class TTestForm : public TfrmMainForm {
 public:
  using TfrmMainForm::TfrmMainForm;
  using TfrmMainForm::dragEnterEvent;
  using TfrmMainForm::dropEvent;
};

// Builds a real window around settings and a scene folder of its own for each test. The hooks a
// test puts on the form vanish with the form.
class PlayerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    // A settings file in the temporary folder keeps the tests away from the user's own
    // configuration.
    FSettings = std::make_unique<TSettingsManager>(QStringToAnsi(FDir.filePath("cfg/player.ini")));
    FForm = std::make_unique<TTestForm>(*FSettings);
    FForm->Player().SetPlayEnv(FEnv);
    // Stands in for the modal box, which would block the test until someone clicked. It returns
    // FAnswer as the user's choice.
    FForm->ShowMessage = [this](QMessageBox::Icon Icon, const QString& Caption, const QString& Text,
                                QMessageBox::StandardButtons) {
      FMessages.push_back({Icon, Caption, Text});
      return FAnswer;
    };
    // The temporary folder has no help file, so help counts as missing until a test creates one.
    FForm->SetHelpFolder(FDir.path());
    FForm->show();
  }
  // The form goes first, while the settings it refers to and the message log its handler writes to
  // still exist. Left to the members' own order, the log would be destroyed before the form.
  void TearDown() override { FForm.reset(); }

  // A recorded scene of Frames street pictures, 100 ms apart, with titles.
  QString StreetScene(const char* Name, int Frames) {
    // Name may contain folders, as long as they exist. The index lands beside the data file under
    // the same base name.
    const std::string data = QStringToAnsi(FDir.filePath(Name)) + ".dat";
    TScene scene(data, SceneIndexFileName(data));
    // Set once before the loop, so the frames written after it carry the caption.
    scene.SetTitlesText(QStringToAnsi(U("Камера 2: Въезд\r\n")));
    for (int i = 0; i < Frames; ++i) {
      const std::string jpeg = StreetJpeg(i);
      scene.WriteFrame(jpeg.data(), jpeg.size(), SceneTime(i * 100));
    }
    return AnsiToQString(data);
  }

  template <class T>
  T* Child(const char* Name) {
    // Searches by object name and type; the form still owns what is returned.
    T* child = FForm->findChild<T*>(QString::fromLatin1(Name));
    EXPECT_NE(child, nullptr) << Name;
    return child;
  }

  QTemporaryDir FDir;
  std::shared_ptr<TRecordingPlayEnv> FEnv = std::make_shared<TRecordingPlayEnv>();
  std::unique_ptr<TSettingsManager> FSettings;
  std::unique_ptr<TTestForm> FForm;
  // Messages in the order they appeared. Tests clear the list before a step, so that a size of 1
  // means exactly one message came from that step.
  std::vector<TShownMessage> FMessages;
  // The button the next question gets; a test sets it before the action that asks.
  QMessageBox::StandardButton FAnswer = QMessageBox::Ok;
};

TEST_F(PlayerWindow, StartsWithItsTextsHintsAndActionStates) {
  EXPECT_EQ(FForm->windowTitle(), U("Talvane Kestrix Player"));
  for (const char* name : {"lblTime", "lblStart", "lblEnd"})
    EXPECT_EQ(Child<QLabel>(name)->text(), U("00.00.0000  00:00:00.000")) << name;
  EXPECT_EQ(FForm->lblProgress->text(), U("[0/0] 0%"));
  EXPECT_EQ(FForm->lblTime->toolTip(), U("Дата и время записи текущего кадра"));
  EXPECT_EQ(FForm->lblProgress->toolTip(), U("Номер текущего кадра / Всего кадров"));
  EXPECT_EQ(FForm->lblStart->toolTip(), U("Время начала записи"));
  EXPECT_EQ(FForm->lblEnd->toolTip(), U("Время окончания записи"));
  EXPECT_EQ(FForm->scrlbrProgress->toolTip(), U("Шкала воспроизведения"));
  // The bar only shows the position.
  EXPECT_TRUE(FForm->scrlbrProgress->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(FForm->scrlbrProgress->focusPolicy(), Qt::NoFocus);
  // Captions use the Russian decimal comma, while the hints below are written with a point.
  const char* speeds[] = {"x 0,5", "x 1", "x 2", "x 4", "x 8", "x 16"};
  const char* hints[] = {"0.5", "1", "2", "4", "8", "16"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(FForm->btnSpeed[i]->text(), U(speeds[i]));
    EXPECT_EQ(FForm->btnSpeed[i]->toolTip(), U("Скорость воспроизведения ") + U(hints[i]));
    // The second button, x 1, is the one pressed at the start, which matches the player's default
    // step of 1.
    EXPECT_EQ(FForm->btnSpeed[i]->isChecked(), i == 1);
  }
  // The last column is the state with no scene open: what needs a picture or a recording is off,
  // and opening, view options, settings and help are on.
  struct {
    QAction* Action;
    const char* Caption;
    const char* Hint;
    QKeySequence Shortcut;
    bool Enabled;
  } actions[] = {
      {FForm->AOpen, "Открыть файл", "Открыть файл", QKeySequence("Ctrl+O"), true},
      {FForm->ACloseFile, "Закрыть", "Закрыть", QKeySequence("Ctrl+X"), true},
      {FForm->ASave, "Сохранить изображение", "Сохранить изображение", QKeySequence("Ctrl+S"), false},
      {FForm->AExport, "Экспорт в AVI ...", "Сохранить в AVI", QKeySequence("Ctrl+Shift+R"), false},
      {FForm->APrintSetup, "Настройка печати", "Настройка печати", QKeySequence(), false},
      {FForm->APrint, "Печать", "Печать", QKeySequence("Ctrl+P"), false},
      {FForm->AExit, "Выход", "Выход", QKeySequence("Alt+X"), true},
      {FForm->ACopyToClipboard, "Копировать", "Копировать в буфер обмена", QKeySequence("Ctrl+C"), false},
      {FForm->APlay, "Воспроизведение вперед", "Начать воспроизведение", QKeySequence("Ctrl+F"), false},
      {FForm->APlayBack, "Воспроизведение назад", "Воспроизведение назад", QKeySequence("Ctrl+B"), false},
      {FForm->AStop, "Стоп", "Остановить воспроизведение", QKeySequence("Ctrl+Q"), false},
      {FForm->ARepeat, "Повторять", "Повторять", QKeySequence("Ctrl+R"), false},
      {FForm->AShowMotion, "Детектор движения", "Детектор движения", QKeySequence("Ctrl+M"), false},
      {FForm->AFlipHorizontal, "Отразить по горизонтали", "Отразить по горизонтали", QKeySequence(), true},
      {FForm->AFlipVertical, "Отразить по вертикали", "Отразить по вертикали", QKeySequence(), true},
      {FForm->ARotate0, "Исходное положение", "Исходное положение", QKeySequence(), true},
      {FForm->ARotate90, "Повернуть на 90 гр.", "Повернуть на 90 гр.", QKeySequence(), true},
      {FForm->ARotate180, "Повернуть на 180 гр.", "Повернуть на 180 гр.", QKeySequence(), true},
      {FForm->ARotate270, "Повернуть на 270 гр.", "Повернуть на 270 гр.", QKeySequence(), true},
      {FForm->ATitlesSettings, "Настройки титров...", "Настройки титров...", QKeySequence(), true},
      {FForm->AHelp, "Помощь...", "Помощь...", QKeySequence("F1"), true},
      {FForm->AGoSite, "Сайт программы...", "Сайт программы...", QKeySequence("Ctrl+Alt+S"), true},
      {FForm->AAbout, "О Программе...", "О Программе...", QKeySequence("Ctrl+Alt+A"), true},
  };
  for (const auto& a : actions) {
    EXPECT_EQ(a.Action->text(), U(a.Caption));
    EXPECT_EQ(a.Action->toolTip(), U(a.Hint));
    // An empty key sequence means that the action must have no shortcut, so a newly added one
    // fails here too.
    EXPECT_EQ(a.Action->shortcut(), a.Shortcut) << a.Caption;
    EXPECT_EQ(a.Action->isEnabled(), a.Enabled) << a.Caption;
  }
  EXPECT_TRUE(FForm->ARotate0->isChecked());
  // The panel needs room for the placeholder picture of 320 x 240 that is shown before a file is
  // opened.
  EXPECT_GE(FForm->pnlScreen->width(), 320);
  EXPECT_GE(FForm->pnlScreen->height(), 240);
}

TEST_F(PlayerWindow, OpensASceneAndShowsItsTimesProgressAndSize) {
  const QString data = StreetScene("14-05-09 (042)", 10);
  FForm->OpenFile(data);
  ASSERT_TRUE(FMessages.empty());
  // Position over count: 1 of 10 is 10%.
  EXPECT_EQ(FForm->lblProgress->text(), U("[1/10] 10%"));
  EXPECT_EQ(FForm->lblStart->text(), U("14.03.2026 10.00.00.000"));
  // Ten frames 100 ms apart put the last at 9 * 100 = 900 ms. The start and end labels write the
  // time with points, the current time label with colons.
  EXPECT_EQ(FForm->lblEnd->text(), U("14.03.2026 10.00.00.900"));
  EXPECT_EQ(FForm->lblTime->text(), U("14.03.2026 10:00:00.000"));
  EXPECT_EQ(FForm->windowTitle(), U("14-05-09 (042).dat"));
  EXPECT_TRUE(FForm->stbrFileSize->text().startsWith(U("Всего: ")));
  EXPECT_EQ(FForm->stbrPictureSize->text(), U("320x240"));
  EXPECT_EQ(FForm->scrlbrProgress->maximum(), 10);
  // These actions were off at the start; opening a scene is what turns them on.
  for (QAction* a : {FForm->APlay, FForm->APlayBack, FForm->AStop, FForm->ARepeat, FForm->AShowMotion,
                     FForm->ASave, FForm->ACopyToClipboard, FForm->AExport, FForm->APrint, FForm->APrintSetup})
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  FForm->Player().SetPosition(5);
  EXPECT_EQ(FForm->lblProgress->text(), U("[5/10] 50%"));
  EXPECT_EQ(FForm->scrlbrProgress->value(), 5);
  // The index file opens the same scene, named after its data file.
  FForm->CloseFile();
  // After closing, the window gets this text and not the title it started with. The progress text
  // likewise loses its percentage.
  EXPECT_EQ(FForm->windowTitle(), U("Проигрыватель видеоархива"));
  EXPECT_EQ(FForm->lblProgress->text(), U("[0/0]"));
  EXPECT_EQ(FForm->lblStart->text(), U("00.00.0000 00:00:00.000"));
  EXPECT_FALSE(FForm->APlay->isEnabled());
  FForm->OpenFile(FDir.filePath("14-05-09 (042).idx"));
  EXPECT_EQ(FForm->windowTitle(), U("14-05-09 (042).dat"));

  // The end time is the last record's, also when its frame is cut short and not counted.
  const QString cut = StreetScene("14-06-00 (000)", 10);
  // Ten bytes less leave the last frame incomplete while its index record is untouched. Nine
  // frames can be shown, and 1 of 9 is rounded to 11%.
  ASSERT_TRUE(QFile::resize(cut, QFileInfo(cut).size() - 10));
  FForm->OpenFile(cut);
  EXPECT_EQ(FForm->lblProgress->text(), U("[1/9] 11%"));
  EXPECT_EQ(FForm->lblEnd->text(), U("14.03.2026 10.00.00.900"));
}

TEST_F(PlayerWindow, RefusesWhatIsNoSceneWithTheRightMessage) {
  const QString data = StreetScene("scene", 3);
  // A good scene under an upper-case extension: it is refused because of its name alone, as
  // extensions are compared by case.
  QFile::copy(data, FDir.filePath("upper.DAT"));
  // An index without its data file. Asked for noData.dat, the window has to report the missing
  // recording and not a bad format.
  QFile::copy(FDir.filePath("scene.idx"), FDir.filePath("noData.idx"));
  struct {
    QString Path;
    const char* Text;
  } cases[] = {
      {FDir.filePath("upper.DAT"), "Файл имеет неверный формат или файл поврежден!"},
      {FDir.filePath("notes.txt"), "Файл имеет неверный формат или файл поврежден!"},
      {QString(), "Файл имеет неверный формат или файл поврежден!"},
      {FDir.filePath("noData.dat"), "Не найдел файл видеозаписи! Воспроизведение невозможно!"},
      {FDir.path() + "/sub.dat/", "Файл имеет неверный формат или файл поврежден!"},
  };
  for (const auto& c : cases) {
    FMessages.clear();
    FForm->OpenFile(c.Path);
    // Exactly one message, so a refusal is not followed by a second complaint from a later step of
    // opening.
    ASSERT_EQ(FMessages.size(), 1u) << c.Path.toStdString();
    EXPECT_EQ(FMessages[0].Text, U(c.Text));
    EXPECT_EQ(FMessages[0].Caption, U("Ошибка"));
    EXPECT_EQ(FMessages[0].Icon, QMessageBox::Critical);
  }
  // A data file that cannot be read as one (a named pipe, which must not hang the open).
  ASSERT_EQ(::mkfifo(FDir.filePath("pipe.dat").toUtf8().constData(), 0600), 0);
  // With an index beside it, the pipe gets past the question about a missing index and reaches the
  // reading of the data file.
  QFile::copy(FDir.filePath("scene.idx"), FDir.filePath("pipe.idx"));
  FMessages.clear();
  FForm->OpenFile(FDir.filePath("pipe.dat"));
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0].Text, U("Невозможно открыть файл!\nВозможно файл поврежден или имеет неверный формат."));
}

TEST_F(PlayerWindow, AMissingIndexIsRebuiltOnlyWhenTheUserAgrees) {
  // Opened first, so that there is a scene on show which a refusal or a cancel has to leave in
  // place.
  FForm->OpenFile(StreetScene("first", 4));
  const QString lost = StreetScene("lost", 5);
  QFile::remove(FDir.filePath("lost.idx"));
  FAnswer = QMessageBox::No;
  // Answered No. The window has to ask before it touches the player, since a player that fails to
  // open a file drops the scene it had.
  FForm->OpenFile(lost);
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0].Icon, QMessageBox::Question);
  EXPECT_EQ(FMessages[0].Text, U("Не найдел индексный файл или файл индексов поврежден!\nВосстановить индексный файл?"));
  // The scene on show stays.
  EXPECT_EQ(FForm->windowTitle(), U("first.dat"));
  EXPECT_TRUE(FForm->Player().SceneOpen());

  FAnswer = QMessageBox::Yes;
  QStringList shownTexts;
  // Cancelled: no index, no scene change, nothing more to say.
  FMessages.clear();
  FForm->PrepareIndexWindow = [&](TfrmIndex& Window) {
    // Presses Cancel at the first progress report, so the rebuild is stopped while it is at work
    // and must leave no partial index behind.
    Window.OnProgressShown = [&](const TIndexRebuildProgress&) { Window.findChild<QPushButton*>("btnCancel")->click(); };
  };
  FForm->OpenFile(lost);
  EXPECT_EQ(FMessages.size(), 1u);  // the question only
  EXPECT_FALSE(QFile::exists(FDir.filePath("lost.idx")));
  EXPECT_EQ(FForm->windowTitle(), U("first.dat"));

  FForm->PrepareIndexWindow = [&](TfrmIndex& Window) {
    // A clock that stands still keeps the rebuild window independent of the time the machine
    // really takes.
    Window.Clock = [] { return SceneTime(0); };
    Window.OnProgressShown = [&](const TIndexRebuildProgress&) {
      // The text is collected at each report, because the window is gone once OpenFile returns.
      shownTexts << Window.findChild<QLabel*>("lblIndex3")->text();
    };
  };
  // The cancelled attempt left no index, so the same question comes up again and is answered Yes.
  FForm->OpenFile(lost);
  EXPECT_EQ(FForm->windowTitle(), U("lost.dat"));
  // A rebuilt index ends each frame: five records span four frames.
  EXPECT_EQ(FForm->Player().NumFrames(), 4);
  EXPECT_EQ(FForm->lblProgress->text(), U("[1/4] 25%"));
  EXPECT_TRUE(shownTexts.contains(U("Обработано 5 кадров")));
}

TEST_F(PlayerWindow, SpeedButtonsKeepTheDirectionAndPlayActionsSetIt) {
  FForm->OpenFile(StreetScene("speed", 6));
  FForm->btnSpeed[3]->click();
  // The button gives the size of the step and the play actions its sign; the player's Step is the
  // product of the two.
  EXPECT_EQ(FForm->Player().Step(), 4.0);
  EXPECT_TRUE(FForm->btnSpeed[3]->isChecked());
  EXPECT_FALSE(FForm->btnSpeed[1]->isChecked());
  // Moves to the end first, because backward playback started at frame 1 would be over after a
  // single frame.
  FForm->Player().SetPosition(6);
  FForm->APlayBack->trigger();
  EXPECT_EQ(FForm->Player().Step(), -4.0);
  ASSERT_TRUE(WaitFor([&] { return !FForm->Player().Playing(); }));
  EXPECT_EQ(FForm->Player().Position(), 1);  // 6, 2, then the first frame
  // 1 of 6 is 16.7 percent, which is rounded to 17 and not cut to 16.
  EXPECT_EQ(FForm->lblProgress->text(), U("[1/6] 17%"));
  FForm->btnSpeed[0]->click();
  // The direction is still backward after playback has ended, so a new speed takes over the minus
  // sign.
  EXPECT_EQ(FForm->Player().Step(), -0.5);
  FForm->ARepeat->trigger();
  EXPECT_TRUE(FForm->Player().RepeatAfterPlay());
  FForm->APlay->trigger();
  EXPECT_EQ(FForm->Player().Step(), 0.5);
  EXPECT_TRUE(FForm->Player().Playing());
  // The list still holds the three pauses of the backward run, so this waits for at least six
  // more. Repeat is on, so playback cannot end before the stop.
  ASSERT_TRUE(WaitFor([&] { return FEnv->Pauses().size() > 8; }));
  FForm->AStop->trigger();
  EXPECT_FALSE(FForm->Player().Playing());
  // View options reach the control.
  FForm->ARotate90->trigger();
  EXPECT_EQ(FForm->Player().RotateAngle(), 90);
  FForm->AFlipHorizontal->trigger();
  EXPECT_TRUE(FForm->Player().FlipHorizontal());
  FForm->AShowMotion->trigger();
  EXPECT_TRUE(FForm->Player().ShowMotion());
}

// The chosen filter decides the format and the extension: 0 writes BMP, 1 writes JPEG. A missing
// extension is added, and one that does not fit is replaced.
TEST_F(PlayerWindow, SavesThePictureInTheFormatOfTheFilter) {
  FForm->OpenFile(StreetScene("save", 2));
  QString preset;
  struct {
    QString Typed;
    int Filter;
    QString Written;
  } cases[] = {
      {FDir.filePath("shot"), 0, FDir.filePath("shot.bmp")},
      {FDir.filePath("picture.bmp"), 1, FDir.filePath("picture.jpg")},
      {FDir.filePath("other.jpg"), 0, FDir.filePath("other.bmp")},
  };
  for (const auto& c : cases) {
    // Takes the place of the file dialog. FileName arrives with the suggested name and leaves with
    // the user's choice; returning true means the dialog was accepted.
    FForm->AskSaveFileName = [&](QString& FileName, int& Filter) {
      preset = FileName;
      FileName = c.Typed;
      Filter = c.Filter;
      return true;
    };
    FForm->ASave->trigger();
    // Read back under the corrected name, so a file left under the typed name would not pass.
    QImage written(c.Written);
    ASSERT_FALSE(written.isNull()) << c.Written.toStdString();
    EXPECT_EQ(written.size(), QSize(320, 240));
  }
  // The suggestion is built from the time of the frame on show, milliseconds in brackets, and does
  // not depend on names typed before.
  EXPECT_EQ(preset, U("14-03-2026-10-00-00(000)"));
  EXPECT_TRUE(FMessages.empty());
  // A folder that does not exist: the failure is told.
  for (int filter : {0, 1}) {
    FMessages.clear();
    FForm->AskSaveFileName = [&](QString& FileName, int& Filter) {
      FileName = FDir.filePath("missing/shot");
      Filter = filter;
      return true;
    };
    FForm->ASave->trigger();
    ASSERT_EQ(FMessages.size(), 1u);
    // The message names the format that failed, so both filters are tried.
    EXPECT_EQ(FMessages[0].Text, filter == 0 ? U("Ошибка сохранения BMP файла!") : U("Ошибка сохранения JPEG файла!"));
  }
}

TEST_F(PlayerWindow, CopiesAndPrintsThePictureWithItsTitles) {
  FForm->OpenFile(StreetScene("print", 2));
  FForm->ACopyToClipboard->trigger();
  const QImage copied = QApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), QSize(320, 240));
  // The titles are part of the picture: top-left is darkened with yellow text.
  EXPECT_EQ(copied.pixelColor(200, 200), FForm->Player().Bitmap().Surface().pixelColor(200, 200));

  const QString pdf = FDir.filePath("print.pdf");
  // Directs the printer to a PDF file, so the test needs no printer and can look at what was
  // printed.
  FForm->AskPrint = [&](QPrinter& Printer) {
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(pdf);
    return true;
  };
  // With repeat on, playback would not end by itself, so finding it stopped after printing shows
  // that printing stopped it.
  FForm->Player().SetRepeatAfterPlay(true);
  FForm->APlay->trigger();
  FForm->APrint->trigger();
  EXPECT_FALSE(FForm->Player().Playing());  // printing stops playback
  EXPECT_TRUE(FMessages.empty());
  // A PDF file begins with these five characters; finding them shows that a document was really
  // started and written.
  EXPECT_EQ(ReadFileBytes(QStringToAnsi(pdf)).substr(0, 5), "%PDF-");
  // A printer that cannot start a document.
  FForm->AskPrint = [&](QPrinter& Printer) {
    Printer.setOutputFormat(QPrinter::PdfFormat);
    // The folder does not exist, so the document cannot be started. This takes the place of a
    // missing printer.
    Printer.setOutputFileName(FDir.filePath("missing/print.pdf"));
    return true;
  };
  FForm->APrint->trigger();
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0].Text, U("Принтер не установлен!"));
}

TEST_F(PlayerWindow, TitlesSettingsAreSavedAndApplied) {
  // Runs before the dialog is shown modally, so the fields hold the current settings and can be
  // filled in here.
  FForm->PrepareTitlesDialog = [](TfrmTitlesSettings& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), U("Настройки титров"));
    EXPECT_TRUE(Dialog.chbxShowTitles->isChecked());
    EXPECT_EQ(Dialog.edtWidth->text(), "400");
    EXPECT_EQ(Dialog.lblTitlesSample->text(), "Courier New, 14");
    Dialog.chbxShowTitles->setChecked(false);
    Dialog.edtX->setText("10");
    // An empty field counts as 0, which gives the top of 0 expected below.
    Dialog.edtY->setText("");
    Dialog.edtWidth->setText("200");
    Dialog.edtHeight->setText("50");
    // Only digits go in.
    QTest::keyClicks(Dialog.edtHeight, "x-");
    Dialog.AskFont = [](QFont& Font) {
      Font.setFamily("DejaVu Sans");
      Font.setPointSize(20);
      return true;
    };
    Dialog.btnSelectFont->click();
    EXPECT_EQ(Dialog.lblTitlesSample->text(), "DejaVu Sans, 20");
    // Clicks OK once the dialog's own event loop runs. A click made right here would come before
    // the dialog waits for an answer.
    QTimer::singleShot(0, Dialog.btnOk, &QPushButton::click);
  };
  FForm->ATitlesSettings->trigger();
  EXPECT_FALSE(FForm->Player().ShowTitles());
  // The dialog asks for position and size, while the rectangle holds its edges: x 10 and width 200
  // give a right edge of 210.
  EXPECT_EQ(FForm->Player().TitlesRect(), (TRect{10, 0, 210, 50}));
  EXPECT_EQ(FForm->Player().TitlesFont().Name(), "DejaVu Sans");
  // A second manager reads the file afresh, which shows that the values were saved and not just
  // applied to the running player.
  TSettingsManager reread(FSettings->FileName());
  reread.Load();
  EXPECT_FALSE(reread.ShowTitles);
  EXPECT_EQ(reread.TitlesRect, (TRect{10, 0, 210, 50}));
  EXPECT_EQ(reread.TitlesFont.Size(), 20);
  // The font choice changed family and size; the titles' colour has to survive it.
  EXPECT_EQ(reread.TitlesFont.Color(), clYellow);
  // Cancel changes nothing.
  FForm->PrepareTitlesDialog = [](TfrmTitlesSettings& Dialog) {
    // Changes a field before cancelling, so that a dialog which applied its fields anyway would be
    // caught.
    Dialog.chbxShowTitles->setChecked(true);
    QTimer::singleShot(0, Dialog.btnCancel, &QPushButton::click);
  };
  FForm->ATitlesSettings->trigger();
  EXPECT_FALSE(FForm->Player().ShowTitles());
}

TEST_F(PlayerWindow, OpensADroppedFileByItsWholePath) {
  // A folder name long enough that no fixed buffer would hold the path.
  QString folder = FDir.path();
  // The letter takes two bytes in UTF-8, so a folder name is 200 bytes, within the usual limit of
  // 255. Three of them with their slashes add up to 603 bytes.
  for (int i = 0; i < 3; ++i) {
    folder += QLatin1Char('/') + QString(100, QChar(u'я'));
    ASSERT_TRUE(QDir().mkpath(folder));
  }
  // StreetScene puts the temporary folder in front, so that part and the slash after it are cut
  // off here.
  const QString name = folder.mid(FDir.path().size() + 1) + "/scene";
  const QString data = StreetScene(name.toUtf8().constData(), 3);
  ASSERT_GT(data.toUtf8().size(), 600);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(data)});
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // Comes first because a window has to accept the drag before the desktop would deliver the drop.
  FForm->dragEnterEvent(&enter);
  EXPECT_TRUE(enter.isAccepted());
  FForm->dropEvent(&drop);
  EXPECT_TRUE(FMessages.empty()) << (FMessages.empty() ? "" : FMessages[0].Text.toStdString());
  EXPECT_EQ(FForm->windowTitle(), U("scene.dat"));
}

TEST_F(PlayerWindow, HelpThatIsMissingIsTold) {
  FForm->AHelp->trigger();
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0].Caption, U("Файл не найден"));
  EXPECT_EQ(FMessages[0].Text, U("Не найден файл справки!"));
  QUrl opened;
  // Catches the address that would otherwise be handed to the desktop, so no help viewer opens
  // during the test.
  FForm->OpenUrl = [&](const QUrl& Url) {
    opened = Url;
    return true;
  };
  QFile help(FDir.filePath("player.chm"));
  // An empty file is enough: the window checks that the file exists and leaves its contents to the
  // viewer.
  ASSERT_TRUE(help.open(QIODevice::WriteOnly));
  help.close();
  FForm->AHelp->trigger();
  EXPECT_EQ(opened, QUrl::fromLocalFile(FDir.filePath("player.chm")));
}

// Beside the test program (in the build folder) unless KX_SCREENSHOT_DIR says where.
QString ShotPath(const char* Name) {
  const QString dir = qEnvironmentVariableIsSet("KX_SCREENSHOT_DIR") ? qEnvironmentVariable("KX_SCREENSHOT_DIR")
                                                                       : QCoreApplication::applicationDirPath();
  return QDir(dir).filePath(QString::fromLatin1(Name));
}

TEST_F(PlayerWindow, ScreenshotsOfPlayingAndOfTheRebuild) {
  FForm->OpenFile(StreetScene("10-15-00 (250)", 8));
  FForm->btnSpeed[2]->click();
  FForm->APlay->trigger();
  ASSERT_TRUE(WaitFor([&] { return !FForm->Player().Playing(); }));
  FForm->Player().SetPosition(5);
  // Lets the layout settle and the labels repaint with their new texts before the picture is
  // taken.
  QApplication::processEvents();
  const QPixmap shot = FForm->grab();
  EXPECT_TRUE(shot.save(ShotPath("player-window.png")));
  for (QLabel* label : FForm->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    // A label narrower than its preferred width would cut its text off. Hidden and empty labels
    // say nothing about that and are skipped.
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
  }

  // Used directly, without the main window and its question, so the test controls when the picture
  // is taken.
  TfrmIndex window;
  window.show();
  QPixmap indexShot;
  window.OnProgressShown = [&](const TIndexRebuildProgress& Progress) {
    // Taken once, at the third record of eight, so the picture shows a rebuild under way and not a
    // finished one.
    if (Progress.Records == 3 && indexShot.isNull()) indexShot = window.grab();
  };
  const QString lost = StreetScene("lost", 8);
  QFile::remove(FDir.filePath("lost.idx"));
  EXPECT_EQ(window.Rebuild(QStringToAnsi(lost)).Records, 8);
  ASSERT_FALSE(indexShot.isNull());
  EXPECT_TRUE(indexShot.save(ShotPath("player-index.png")));
}

TEST(PlayerSettings, DefaultsRoundTripAndTheUsersConfigurationFolder) {
  QTemporaryDir dir;
  // Kept so that the variable can be put back; later tests in the same process read it too.
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
  EXPECT_EQ(TSettingsManager::DefaultFileName(), QStringToAnsi(dir.filePath("kestrix/player.ini")));
  TSettingsManager settings;
  // Restored as soon as the manager has worked out its file name. A null value means the variable
  // was not set, which differs from being set to nothing, so it is removed again.
  if (saved.isNull()) qunsetenv("XDG_CONFIG_HOME"); else qputenv("XDG_CONFIG_HOME", saved);
  // The folder chain exists from the start.
  EXPECT_TRUE(QDir(dir.filePath("kestrix")).exists());
  // Loading without a file is not an error: the fields simply keep their defaults.
  settings.Load();  // no file: the defaults
  EXPECT_TRUE(settings.ShowTitles);
  EXPECT_EQ(settings.TitlesRect, (TRect{0, 0, 400, 300}));
  EXPECT_EQ(settings.TitlesFont.Name(), "Courier New");
  EXPECT_EQ(settings.TitlesFont.Size(), 14);
  EXPECT_EQ(settings.TitlesFont.Color(), clYellow);
  settings.TitlesRect = {5, 6, 7, 8};
  settings.ShowTitles = false;
  ASSERT_TRUE(settings.Save());
  const std::string text = ReadFileBytes(settings.FileName());
  EXPECT_NE(text.find("[Titles]"), std::string::npos);
  EXPECT_NE(text.find("TitlesRect=[5,6,7,8]"), std::string::npos);
  EXPECT_NE(text.find("ShowTitles=0"), std::string::npos);
  // The search ends at the comma after the size, so what follows in the font's line may change
  // without failing this test.
  EXPECT_NE(text.find("TitlesFont=Courier New,14,"), std::string::npos);
  // A value that cannot be read keeps its default; the others still load.
  ASSERT_TRUE(WriteFileBytes(settings.FileName(), "[Titles]\nTitlesRect=[1,2,x,4]\nShowTitles=0\n"));
  TSettingsManager reread(settings.FileName());
  reread.Load();
  // The fallback works number by number: the unreadable third one keeps its default of 400, while
  // 1, 2 and 4 are taken from the file.
  EXPECT_EQ(reread.TitlesRect, (TRect{1, 2, 400, 4}));
  EXPECT_FALSE(reread.ShowTitles);
}

}  // namespace

// Runs a whole export from inside the dialog hook and takes the picture while frames are still
// being exported, which a dialog photographed before or after would not show.
TEST_F(PlayerWindow, ScreenshotOfTheExportDialogAtWork) {
  FForm->OpenFile(StreetScene("10-15-00 (250)", 8));
  FForm->AskExportFileName = [&](QString& Name) {
    Name = FDir.filePath("output.avi");
    return true;
  };
  // Swallows requests to open something on the desktop, so the test starts no other program.
  FForm->OpenUrl = [](const QUrl&) { return true; };
  QPixmap shot;
  FForm->RunExportDialog = [&](TfrmAviExport& Dialog) {
    Dialog.show();
    Dialog.cboxCodec->setCurrentIndex(1);
    // Called directly, so the dialog has taken up the chosen codec before the export starts.
    Dialog.cboxCodecChange();
    // The handler already installed is kept and called first, because assigning a new one replaces
    // it and the display it serves would stop following the export.
    auto windowProgress = FForm->Player().OnProgress;
    FForm->Player().OnProgress = [&, windowProgress](TMJpegPlayer& Sender, int Position, int Count) {
      if (windowProgress) windowProgress(Sender, Position, Count);
      // Position 5 of 8 is in the middle of the export. The picture is taken inside the handler,
      // as the dialog has moved on once the call returns.
      if (Position == 5) shot = Dialog.grab();
    };
    Dialog.btnStartClick();
    for (QLabel* label : Dialog.findChildren<QLabel*>())
      EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
  };
  FForm->AExport->trigger();
  // A null picture means that the export never reported position 5, so this also checks that
  // frames passed through the player.
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(ShotPath("player-export.png")));
}
