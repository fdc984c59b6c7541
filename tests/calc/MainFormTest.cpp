/*
 * Drives a real TfrmMain with key events, mouse events and control setters, then reads the outcome
 * back from controls found by object name. Each test gets a fresh form under the C locale, with
 * its settings in a temporary folder and OpenUrl replaced by a recorder, so no browser starts.
 * Steps expected to raise a message box run inside RunAnsweringBoxes, which returns the boxes
 * shown for checking. Expected figures are mostly literals from worked examples; the processor
 * list of the heavy example is also compared with Calculate.
 */
#include "CPUs.h"
#include "Calculator.h"
#include "MainForm.h"
#include "MessageBoxes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <ostream>

// Readable failure messages for Qt strings.
static void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace {

const QColor kRed(255, 0, 0);
const QColor kEvenRow(235, 245, 240);

using kxtest::RunAnsweringBoxes;
using kxtest::TShownBox;

// sendEvent delivers directly and returns when the event is handled, so the target needs no focus
// and the results can be read at once. A line edit inserts the event's Text, not the key code, so
// a printable key must bring both.
void SendKey(QWidget* Target, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier, const QString& Text = {}) {
  QKeyEvent press(QEvent::KeyPress, Key, Modifiers, Text);
  QCoreApplication::sendEvent(Target, &press);
  QKeyEvent release(QEvent::KeyRelease, Key, Modifiers, Text);
  QCoreApplication::sendEvent(Target, &release);
}

// Types Text character by character, as the keyboard would.
void Type(QLineEdit* Edit, const QString& Text) {
  for (QChar c : Text) {
    // Qt's key codes for these characters equal their upper-case character codes: '7' gives Key_0
    // + 7, and 'a' gives the code of 'A', which is Key_A.
    const int key = c.isDigit() ? Qt::Key_0 + (c.unicode() - '0') : c == QLatin1Char(' ') ? int(Qt::Key_Space)
                                                                                           : int(c.toUpper().unicode());
    SendKey(Edit, key, Qt::NoModifier, QString(c));
  }
}

// Selects the whole field and types Text over it.
void Retype(QLineEdit* Edit, const QString& Text) {
  // The first character replaces the selection, so the field is not empty in between. Clearing it
  // first would put a "1" there, and that digit would stay beside the typed ones.
  Edit->selectAll();
  Type(Edit, Text);
}

class MainForm : public ::testing::Test {
 protected:
  // The form is made after the locale and the settings path are in place, so whatever it reads
  // while being built comes from them; setPath has no effect on QSettings objects that already
  // exist. A failed ASSERT here keeps the test body from running without a form.
  void SetUp() override {
    QLocale::setDefault(QLocale::c());
    ASSERT_TRUE(FSettingsDir.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FSettingsDir.path());
    FForm = std::make_unique<TfrmMain>();
    // Returning true reports the address as opened; false would make the form show an error box.
    FForm->OpenUrl = [this](const QUrl& Url) {
      FOpened.push_back(Url);
      return true;
    };
  }
  // The default locale belongs to the whole process, so it must not stay changed for later tests.
  void TearDown() override { QLocale::setDefault(QLocale::system()); }

  template <class T>
  T* Control(const char* Name) {
    // findChild gives null for a wrong name as well as for a wrong type. EXPECT is used because
    // ASSERT cannot be used in a function that returns a value.
    T* control = FForm->findChild<T*>(QString::fromLatin1(Name));
    EXPECT_NE(control, nullptr) << Name;
    return control;
  }
  QString Text(const char* Name) { return Control<QLineEdit>(Name)->text(); }
  // Base is the palette role behind the text of entry fields, where the red alarm is set.
  QColor Back(const char* Name) { return Control<QWidget>(Name)->palette().color(QPalette::Base); }
  // A row that does not exist gives an empty list, so a comparison with it fails instead of
  // crashing.
  QStringList Row(const char* List, int Row) {
    QTreeWidgetItem* item = Control<QTreeWidget>(List)->topLevelItem(Row);
    QStringList cells;
    for (int c = 0; item != nullptr && c < item->columnCount(); ++c) cells << item->text(c);
    return cells;
  }

  // Declared ahead of FForm and so destroyed after it: the settings folder lasts as long as the
  // form.
  QTemporaryDir FSettingsDir;
  std::unique_ptr<TfrmMain> FForm;
  std::vector<QUrl> FOpened;
};

// One camera at 5 fps with 40 KB frames needs 8 x 40 x 5 = 1600 Kbit/s, which is 1.5625% of the
// 102400 of Fast Ethernet and shows as 1.56.
TEST_F(MainForm, StartsWithTheDefaultsAndTheirEstimate) {
  EXPECT_EQ(Text("edtCamsNum"), "1");
  EXPECT_EQ(Text("edtFPS"), "5");
  auto* codec = Control<QComboBox>("cmbxCodec");
  EXPECT_FALSE(codec->isEnabled());
  EXPECT_EQ(codec->count(), 1);
  EXPECT_EQ(codec->currentText(), "MJPEG");
  EXPECT_EQ(Control<QComboBox>("cbbResolution")->currentText(), "640x480 px [VGA]");
  EXPECT_EQ(Control<QComboBox>("cbbResolution")->itemText(1), "352x288 px [CIF]");
  EXPECT_EQ(Control<QComboBox>("cbbResolution")->count(), 10);
  EXPECT_EQ(Control<QComboBox>("cbbQuality")->currentText(), "Среднее");
  EXPECT_EQ(Control<QComboBox>("cbbNetwork")->currentText(), "100 Мбит/с (Fast Ethernet)");
  EXPECT_EQ(Control<QComboBox>("cbbNetwork")->count(), 15);
  // Leaves room for all 15 networks in the open list.
  EXPECT_EQ(Control<QComboBox>("cbbNetwork")->maxVisibleItems(), 17);
  // Four and three digits match the largest values the calculator is tested with, 9999 cameras and
  // 999 fps.
  EXPECT_EQ(Control<QLineEdit>("edtCamsNum")->maxLength(), 4);
  EXPECT_EQ(Control<QLineEdit>("edtFPS")->maxLength(), 3);

  EXPECT_EQ(Text("edtFrameSize"), "40");
  EXPECT_EQ(Text("edtReqBandwidth"), "1600");
  EXPECT_EQ(Text("edtEffectiveFPS"), "5");
  EXPECT_EQ(Text("edtNetworkUtilization"), "1.56");
  EXPECT_NE(Back("edtNetworkUtilization"), kRed);
  EXPECT_EQ(Text("edtRAM"), "523");
  EXPECT_EQ(Control<QPlainTextEdit>("mmoHint")->toPlainText(), "");
  EXPECT_NE(Back("mmoHint"), kRed);

  auto* disk = Control<QTreeWidget>("lvHDDSpaces");
  ASSERT_EQ(disk->topLevelItemCount(), 7);
  EXPECT_EQ(disk->headerItem()->text(0), "Тип объекта (интенсивность движения)");
  EXPECT_EQ(disk->headerItem()->text(4), "Месяц");
  EXPECT_EQ(Row("lvHDDSpaces", 0), QStringList({"Серверная комната (1%)", "0.01", "0.17", "1.21", "4.84"}));
  // 200 KB/s for an hour is 0.72 GB. A day is 24 times that, a week 7 days, and the month 4 weeks:
  // 120.96 x 4 = 483.84.
  EXPECT_EQ(Row("lvHDDSpaces", 6), QStringList({"Постоянная запись (100%)", "0.72", "17.28", "120.96", "483.84"}));

  auto* cpu = Control<QTreeWidget>("lvCPU");
  EXPECT_EQ(cpu->headerItem()->text(0), "Модель и количество процессоров");
  EXPECT_EQ(cpu->headerItem()->text(1), "Индекс производительности");
  ASSERT_EQ(cpu->topLevelItemCount(), 20);
  EXPECT_EQ(Row("lvCPU", 0), QStringList({"Intel Pentium M 1.00GHz", "108"}));
  // The load of 5 is so light that the list starts at the top of the table, and its twentieth row
  // is table entry 19.
  EXPECT_EQ(Row("lvCPU", 19), QStringList({"Intel Pentium 4 1700MHz", "201"}));
}

TEST_F(MainForm, TypingAndChoosingRecomputesTheSecondWorkedExample) {
  auto* cams = Control<QLineEdit>("edtCamsNum");
  // End puts the cursor behind the "1", so the next digit is appended.
  SendKey(cams, Qt::Key_End);
  Type(cams, "6");  // "1" becomes "16"
  EXPECT_EQ(cams->text(), "16");
  Retype(Control<QLineEdit>("edtFPS"), "25");
  EXPECT_EQ(Text("edtFPS"), "25");
  Control<QComboBox>("cbbResolution")->setCurrentIndex(6);
  Control<QComboBox>("cbbQuality")->setCurrentIndex(2);

  EXPECT_EQ(Text("edtFrameSize"), "340");
  EXPECT_EQ(Text("edtReqBandwidth"), "1088000");
  EXPECT_EQ(Text("edtNetworkUtilization"), "100");
  EXPECT_EQ(Back("edtNetworkUtilization"), kRed);
  // The network carries 102400 Kbit/s and one frame from each of 16 cameras takes 8 x 340 x 16 =
  // 43520, hence 2.35 frames a second.
  EXPECT_EQ(Text("edtEffectiveFPS"), "2.35");
  EXPECT_EQ(Text("edtRAM"), "851");
  auto* hint = Control<QPlainTextEdit>("mmoHint");
  EXPECT_EQ(hint->toPlainText(),
            "ВНИМАНИЕ!!! Реальная частота кадров скорее всего не будет превышать: 7.32 кадров/сек");
  EXPECT_EQ(Back("mmoHint"), kRed);
  // 340 KB x 16 x 25 = 136000 KB/s, times 0.0036 for GB an hour.
  EXPECT_EQ(Row("lvHDDSpaces", 6)[1], "489.6");

  // Every listed processor carries more than the load of 1707, in table order.
  const TCalcResult expected = Calculate({16, 6, 25, 2, 2});
  // The braces of the input above fill its members in order of declaration, where the resolution,
  // 6, stands before the frame rate, 25. Swapping the two would describe another installation.
  auto* cpu = Control<QTreeWidget>("lvCPU");
  ASSERT_EQ(cpu->topLevelItemCount(), 20);
  for (int row = 0; row < 20; ++row) {
    EXPECT_EQ(Row("lvCPU", row), QStringList({QString::fromUtf8(expected.CPUs[std::size_t(row)].Model),
                                              QString::number(expected.CPUs[std::size_t(row)].Index)}));
    // Checks the selection rule apart from Calculate: the first index, 9010, divided by 5.25
    // rounds to 1716, which is above 1707.
    EXPECT_GT(calc::Round(Row("lvCPU", row)[1].toInt() / 5.25), 1707);
  }

  // Back to a light load: the alarms go and the colours return to normal.
  Control<QComboBox>("cbbNetwork")->setCurrentIndex(0);
  // At 1 fps the load is 16 x 4.27, about 68 and far below the 500 above which the warning
  // appears.
  Retype(Control<QLineEdit>("edtFPS"), "1");
  EXPECT_EQ(Text("edtNetworkUtilization"), "0.42");  // 43520 of 10485760 Kbit/s
  EXPECT_NE(Back("edtNetworkUtilization"), kRed);
  EXPECT_EQ(Control<QPlainTextEdit>("mmoHint")->toPlainText(), "");
  EXPECT_NE(Back("mmoHint"), kRed);
}

TEST_F(MainForm, FieldsTakeDigitsOnlyAndAnEmptiedFieldReadsOne) {
  auto* cams = Control<QLineEdit>("edtCamsNum");
  SendKey(cams, Qt::Key_End);
  // Only the 2 gets through; the letter, sign and separators are dropped at the keyboard.
  Type(cams, "2a-,.");
  EXPECT_EQ(cams->text(), "12");
  // "12" has room for two more characters, so the 5 is lost.
  Type(cams, "345");  // at most 4 characters
  EXPECT_EQ(cams->text(), "1234");
  // QString::number writes no group separators, and the field must show none either: 1974400.
  EXPECT_EQ(Text("edtReqBandwidth"), QString::number(8 * 40 * 1234 * 5));

  cams->selectAll();
  // Emptying the field puts "1" into it and recomputes with that, so the bandwidth is back at the
  // figure for one camera.
  SendKey(cams, Qt::Key_Backspace);
  EXPECT_EQ(cams->text(), "1");
  EXPECT_EQ(Text("edtReqBandwidth"), "1600");

  // Zero is a valid entry and, unlike an emptied field, is kept. Nothing is sent or stored then.
  Retype(Control<QLineEdit>("edtFPS"), "0");
  EXPECT_EQ(Text("edtReqBandwidth"), "0");
  EXPECT_EQ(Text("edtEffectiveFPS"), "0");
  EXPECT_EQ(Row("lvHDDSpaces", 6), QStringList({"Постоянная запись (100%)", "< 0.01", "< 0.01", "< 0.01", "< 0.01"}));
  // One camera costs memory even at 0 fps: 522 MB against 512 with no camera at all.
  EXPECT_EQ(Text("edtRAM"), "522");
}

// Unlike letters, a blank gets past the key filter, so the text reaches the conversion and fails
// there. The earlier figures must remain on show.
TEST_F(MainForm, ABlankIsAConversionErrorThatKeepsTheResults) {
  auto* fps = Control<QLineEdit>("edtFPS");
  SendKey(fps, Qt::Key_End);
  const auto shown = RunAnsweringBoxes([&] { Type(fps, " "); });
  EXPECT_EQ(fps->text(), "5 ");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Icon, QMessageBox::Critical);
  EXPECT_TRUE(shown[0].Text.contains("5 ")) << shown[0].Text.toStdString();
  EXPECT_EQ(Text("edtReqBandwidth"), "1600");

  // Pasted text that is no number fails the same way.
  const auto pasted = RunAnsweringBoxes([&] { Control<QLineEdit>("edtCamsNum")->setText("1x"); });
  // setText goes around the key filter. The frame rate still holds "5 ", so both fields are bad
  // now, yet a single box is expected, not one for each.
  EXPECT_EQ(pasted.size(), 1u);
  EXPECT_EQ(Text("edtReqBandwidth"), "1600");
}

TEST_F(MainForm, ListRowsAlternateTheirBackground) {
  for (const char* name : {"lvHDDSpaces", "lvCPU"}) {
    auto* list = Control<QTreeWidget>(name);
    // Makes sure there are rows to look at; an empty list would pass the loop below without
    // checking anything.
    ASSERT_GE(list->topLevelItemCount(), 7);
    for (int row = 0; row < list->topLevelItemCount(); ++row)
      for (int c = 0; c < list->columnCount(); ++c)
        EXPECT_EQ(list->topLevelItem(row)->background(c).color(), row % 2 == 0 ? kEvenRow : QColor(Qt::white))
            << name << " row " << row;
  }
}

TEST_F(MainForm, MenusCarryTheActionsAndKeys) {
  const QList<QAction*> menus = FForm->menuBar()->actions();
  // The counts are asserted before the lists are indexed, here and for both menus.
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), "Файл");
  EXPECT_EQ(menus[1]->text(), "Помощь");
  const QList<QAction*> file = menus[0]->menu()->actions();
  ASSERT_EQ(file.size(), 1);
  EXPECT_EQ(file[0]->text(), "&Выход");
  EXPECT_EQ(file[0]->shortcut(), QKeySequence(Qt::Key_F10));
  const QList<QAction*> help = menus[1]->menu()->actions();
  ASSERT_EQ(help.size(), 2);
  EXPECT_EQ(help[0]->text(), "Сайт &программы");
  EXPECT_EQ(help[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_EQ(help[1]->text(), "&О программе...");
  EXPECT_EQ(help[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
  // Help is not in the menu, but F1 reaches it.
  auto* helpAction = FForm->findChild<QAction*>("AHelp");
  ASSERT_NE(helpAction, nullptr);
  EXPECT_EQ(helpAction->text(), "&Справка");
  EXPECT_EQ(helpAction->shortcut(), QKeySequence(Qt::Key_F1));
  // An action outside the menus must belong to the window itself for its shortcut to work.
  EXPECT_TRUE(FForm->actions().contains(helpAction));

  // In the number fields Ctrl+A still reaches the about box: the field does
  // not claim it for select-all, while it keeps claiming Ctrl+C.
  auto* cams = Control<QLineEdit>("edtCamsNum");
  // Qt sends ShortcutOverride to the focused widget before it looks for a shortcut. A widget that
  // accepts the event keeps the key for itself, and the action with that shortcut is not
  // triggered.
  QKeyEvent selectAll(QEvent::ShortcutOverride, Qt::Key_A, Qt::ControlModifier, "\x01");
  // Cleared beforehand, so that an accepted flag afterwards can only have been set during
  // delivery.
  selectAll.ignore();
  QCoreApplication::sendEvent(cams, &selectAll);
  EXPECT_FALSE(selectAll.isAccepted());
  cams->selectAll();
  QKeyEvent copy(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier, "\x03");
  copy.ignore();
  QCoreApplication::sendEvent(cams, &copy);
  EXPECT_TRUE(copy.isAccepted());
}

TEST_F(MainForm, HelpOpensTheHelpFileOrSaysItIsMissing) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The folder is still empty, which gives the missing-file case first.
  FForm->SetHelpFolder(folder.path());
  auto* help = FForm->findChild<QAction*>("AHelp");
  const auto missing = RunAnsweringBoxes([&] { help->trigger(); });
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].Title, "Файл не найден");
  EXPECT_EQ(missing[0].Text, "Не найден файл справки!");
  EXPECT_EQ(missing[0].Icon, QMessageBox::Critical);
  EXPECT_TRUE(FOpened.empty());

  QFile chm(QDir(folder.path()).filePath("calc.html"));
  // An empty file is enough: what counts is that it exists.
  ASSERT_TRUE(chm.open(QIODevice::WriteOnly));
  chm.close();
  EXPECT_TRUE(RunAnsweringBoxes([&] { help->trigger(); }).empty());
  ASSERT_EQ(FOpened.size(), 1u);
  EXPECT_EQ(FOpened[0], QUrl::fromLocalFile(chm.fileName()));
}

TEST_F(MainForm, SiteAndBannerOpenTheSiteOfTheSetting) {
  // The settings folder is new and empty here, so this is the built-in default.
  EXPECT_EQ(FForm->SiteUrl(), "https://www.talvane.example/");
  {
    // The scope ends before the next form is built, and the destructor of QSettings writes out
    // pending changes. Organisation and application name must be those the form reads.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "kestrix", "calc");
    settings.setValue(kSiteUrlKey, "https://maker.example/calc");
  }
  // A second form, built after the setting is stored; it needs its own recorder because SetUp
  // equipped only the first.
  TfrmMain form;
  form.OpenUrl = [this](const QUrl& Url) {
    FOpened.push_back(Url);
    return true;
  };
  form.findChild<QAction*>("ASite")->trigger();
  auto* banner = form.findChild<QLabel*>("imgBanner");
  ASSERT_NE(banner, nullptr);
  const QPointF at(5, 5);
  // A click is a press followed by a release. The last button argument is the state after the
  // event: left held for the press, none for the release.
  QMouseEvent press(QEvent::MouseButtonPress, at, banner->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(banner, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, banner->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(banner, &release);
  // One for the menu action and one for the banner: a banner acting on both press and release
  // would make three.
  ASSERT_EQ(FOpened.size(), 2u);
  EXPECT_EQ(FOpened[0], QUrl("https://maker.example/calc"));
  EXPECT_EQ(FOpened[1], QUrl("https://maker.example/calc"));

  // A site that cannot be opened is said so.
  form.OpenUrl = [](const QUrl&) { return false; };
  const auto failed = RunAnsweringBoxes([&] { form.findChild<QAction*>("ASite")->trigger(); });
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].Text.contains("https://maker.example/calc"));
}

TEST_F(MainForm, AboutBoxNamesTheProgramAndVersion) {
  const auto shown = RunAnsweringBoxes([&] { FForm->findChild<QAction*>("AAbout")->trigger(); });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].Text.contains("Talvane Kestrix Calc"));
  // The version is compared with the build's KX_VERSION, so the test needs no edit when it
  // changes.
  EXPECT_TRUE(shown[0].Text.contains(KX_VERSION));
}

TEST_F(MainForm, ExitClosesTheWindow) {
  FForm->show();
  // A window that was not shown would also count as not visible after the exit action, so this
  // must hold first.
  ASSERT_TRUE(FForm->isVisible());
  FForm->findChild<QAction*>("AExit")->trigger();
  EXPECT_FALSE(FForm->isVisible());
}

TEST_F(MainForm, DefaultSizeShowsEveryCaptionWhole) {
  FForm->show();
  ASSERT_TRUE(kxtest::WaitFor([&] { return FForm->isVisible(); }));
  // Shots of both pages with the defaults, then of both pages of an
  // overloaded installation (red fields, long models, the warning).
  for (int shotNumber = 1; shotNumber <= 4; ++shotNumber) {
    if (shotNumber == 3) {
      Retype(Control<QLineEdit>("edtCamsNum"), "16");
      Retype(Control<QLineEdit>("edtFPS"), "25");
      Control<QComboBox>("cbbResolution")->setCurrentIndex(6);
      Control<QComboBox>("cbbQuality")->setCurrentIndex(2);
    }
    // Shots 1 to 4 show pages 0, 1, 1 and 0, so each page is seen with both sets of figures.
    Control<QTabWidget>("pgcResults")->setCurrentIndex(shotNumber == 1 || shotNumber == 4 ? 0 : 1);
    const QPixmap shot = FForm->grab();
    // A grabbed pixmap is measured in device pixels, so the sizes agree at a device pixel ratio of
    // 1.
    EXPECT_EQ(shot.size(), FForm->size());
    // Beside the test program (in the build folder) unless KX_SCREENSHOT_DIR says where.
    const QString dir = qEnvironmentVariableIsSet("KX_SCREENSHOT_DIR") ? qEnvironmentVariable("KX_SCREENSHOT_DIR")
                                                                         : QCoreApplication::applicationDirPath();
    EXPECT_TRUE(shot.save(QDir(dir).filePath(QString("calc-window-%1.png").arg(shotNumber))));
    for (QLabel* label : FForm->findChildren<QLabel*>()) {
      // Labels on the page that is not shown are passed over here and measured when its turn
      // comes. A wrapped label may be narrower than its text by design.
      if (!label->isVisible() || label->wordWrap() || label->text().isEmpty()) continue;
      EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    }
    for (QComboBox* box : FForm->findChildren<QComboBox*>())
      EXPECT_GE(box->width(), box->sizeHint().width()) << box->objectName().toStdString();
  }
  // Both lists show all their rows and whole column captions without scrolling.
  for (int page = 0; page < 2; ++page) {
    Control<QTabWidget>("pgcResults")->setCurrentIndex(page);
    auto* list = Control<QTreeWidget>(page == 0 ? "lvHDDSpaces" : "lvCPU");
    QTreeWidgetItem* last = list->topLevelItem(list->topLevelItemCount() - 1);
    // visualItemRect is in viewport coordinates and bottom() is the last pixel row inside it, so a
    // row ending at 99 needs a height of 100.
    EXPECT_GE(list->viewport()->height(), list->visualItemRect(last).bottom() + 1) << page;
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << page;
    // A section narrower than its hint would cut the caption. The lists still hold the overloaded
    // installation, whose model names are long.
    for (int c = 0; c < list->columnCount(); ++c)
      EXPECT_GE(list->header()->sectionSize(c), list->header()->sectionSizeHint(c)) << page << " column " << c;
  }
}

}  // namespace
