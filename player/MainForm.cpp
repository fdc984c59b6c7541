/*
 * Ties the player control to the window around it: actions drive the player, and the player's
 * OnProgress comes back through Progress to update the labels, scroll bar and picture size.
 * Opening a scene resolves the file pair, offers to rebuild a missing index, then lets the player
 * show the first frame before the time labels and actions follow. Dialogs and the opening of links
 * go mostly through function members set in the constructor, so they can be replaced without
 * touching the commands. The actions must exist before the menus and controls that hold them, and
 * the player before the titles settings are applied.
 */
#include "MainForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "ArchiveFormat.h"
#include "AviExportForm.h"
#include "DateUtils.h"
#include "Encoding.h"
#include "FilesUtils.h"
#include "IndexForm.h"
#include "MJpegPlayer.h"
#include "NumberFormat.h"
#include "SettingsManager.h"
#include "Texts.h"
#include "TitlesSettingsForm.h"
#include "Utils.h"
#include "WidgetUtils.h"

namespace {

QString Utf8(const char* Text) { return QString::fromUtf8(Text); }

// The three arrays run in parallel, and their index is also the button's number in CreateControls.
// A change in length must be made in all three, in that loop and in btnSpeed.
constexpr double kSpeeds[6] = {0.5, 1, 2, 4, 8, 16};
constexpr const char* kSpeedCaptions[6] = {"x 0,5", "x 1", "x 2", "x 4", "x 8", "x 16"};
constexpr const char* kSpeedHints[6] = {"0.5", "1", "2", "4", "8", "16"};

// Tool bar pictures drawn in the window's text colour, so they suit any theme.
enum class TGlyph { Repeat, Motion, Copy, Export, Print, Back, Forward };

// Draws on a transparent 32 x 32 pixmap with one pen for the outlines. Later shapes cover earlier
// ones, so the order of calls within a case matters.
QIcon GlyphIcon(TGlyph Glyph, const QColor& Ink) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(Ink, 2.5);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (Glyph) {
    case TGlyph::Repeat: {
      // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
      // Starting at 60 and spanning 300 degrees leaves the upper right open for the arrow head.
      p.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 300 * 16);
      QPainterPath head;
      head.moveTo(26, 3);
      head.lineTo(27, 13);
      head.lineTo(18, 9);
      head.closeSubpath();
      p.fillPath(head, Ink);
      break;
    }
    case TGlyph::Motion:
      p.drawRect(QRectF(4, 4, 24, 24));
      p.setPen(QPen(QColor(220, 0, 0), 2.5));
      p.drawRect(QRectF(11, 11, 10, 10));
      break;
    case TGlyph::Copy:
      p.drawRect(QRectF(5, 4, 15, 18));
      // The nearly opaque fill hides the rear sheet's lines where the front sheet overlaps it; the
      // outline must come after it.
      p.fillRect(QRectF(11, 10, 16, 19), QColor(255, 255, 255, 230));
      p.drawRect(QRectF(11, 10, 16, 19));
      break;
    case TGlyph::Export:
      p.drawRect(QRectF(4, 7, 24, 18));
      // Two rows of small marks along the top and bottom edges turn the plain frame into a strip
      // of film.
      for (int x : {8, 14, 20, 26}) {
        p.fillRect(QRectF(x - 2, 8.5, 2.5, 3), Ink);
        p.fillRect(QRectF(x - 2, 20.5, 2.5, 3), Ink);
      }
      break;
    case TGlyph::Print:
      p.drawRect(QRectF(9, 3, 14, 9));
      p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
      // The sheet is filled before it is outlined, so the printer body's lower edge does not show
      // through it.
      p.fillRect(QRectF(9, 19, 14, 10), Qt::white);
      p.drawRect(QRectF(9, 19, 14, 10));
      break;
    case TGlyph::Back:
    case TGlyph::Forward: {
      QPainterPath arrow;
      // One path serves both arrows by swapping the x values 6 and 26: the tip lies at x = 6 for
      // Back and at x = 26 for Forward.
      const bool back = Glyph == TGlyph::Back;
      arrow.moveTo(back ? 26 : 6, 5);
      arrow.lineTo(back ? 6 : 26, 16);
      arrow.lineTo(back ? 26 : 6, 27);
      arrow.closeSubpath();
      p.fillPath(arrow, back ? QColor(30, 110, 200) : QColor(30, 150, 60));
      break;
    }
  }
  return QIcon(pixmap);
}

QIcon StopIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.fillRect(QRect(8, 8, 16, 16), QColor(200, 40, 40));
  return QIcon(pixmap);
}

}  // namespace

// The function members are filled first, then the window is built from actions to menus to
// controls. FPlayer does not exist until CreateControls has run, so nothing before that may call
// it.
TfrmMainForm::TfrmMainForm(TSettingsManager& Settings, QWidget* Parent)
    : QMainWindow(Parent), FSettings(Settings), FPrinter(std::make_unique<QPrinter>()) {
  setObjectName(QStringLiteral("frmMainForm"));
  setWindowTitle(Utf8(kProductName));
  QFont font = this->font();
  AssignSystemFont(font);
  setFont(font);
  FHelpFolder = QCoreApplication::applicationDirPath();
  FSiteUrl = Utf8(kDefaultSiteUrl);

  ShowMessage = [this](QMessageBox::Icon Icon, const QString& Caption, const QString& Text,
                       QMessageBox::StandardButtons Buttons) {
    QMessageBox box(Icon, Caption, Text, Buttons, this);
    return static_cast<QMessageBox::StandardButton>(box.exec());
  };
  AskOpenFileName = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(), Utf8(kOpenFilter));
  };
  // FileName carries the suggestion in and the choice out. FilterIndex becomes 0 for BMP and 1
  // otherwise; both stay untouched when the dialog is cancelled.
  AskSaveFileName = [this](QString& FileName, int& FilterIndex) {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({Utf8(kSaveFilterBmp), Utf8(kSaveFilterJpeg)});
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = dialog.selectedFiles().first();
    FilterIndex = dialog.selectedNameFilter() == Utf8(kSaveFilterBmp) ? 0 : 1;
    return true;
  };
  AskExportFileName = [this](QString& FileName) {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(Utf8(kExportFilter));
    dialog.setDefaultSuffix(QStringLiteral("avi"));
    dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = dialog.selectedFiles().first();
    return true;
  };
  RunExportDialog = [](TfrmAviExport& Dialog) { Dialog.exec(); };
  AskPrint = [this](QPrinter& Printer) {
    QPrintDialog dialog(&Printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    return dialog.exec() == QDialog::Accepted;
  };
  AskPrintSetup = [this](QPrinter& Printer) {
    QPageSetupDialog dialog(&Printer, this);
    return dialog.exec() == QDialog::Accepted;
  };
  OpenUrl = [](const QUrl& Url) { return QDesktopServices::openUrl(Url); };

  // The menus and the player's context menu store the action pointers, and the two calls after
  // CreateControls use the player and the actions, so this order must stay.
  CreateActions();
  CreateMenus();
  CreateControls();
  ApplyTitlesSettings();
  SetSceneActionsEnabled(false);
  setAcceptDrops(true);

  // The client area is 330 x 404, wider only where the menu bar would not fit in it.
  resize(std::max(330, menuBar()->sizeHint().width()),
         404 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// The player is a child widget, destroyed after this class's own members, while its progress
// handler writes to this form. Playback is therefore ended here, with the form still whole.
TfrmMainForm::~TfrmMainForm() { FPlayer->Stop(); }

// Builds the actions from a table whose rows hold the address of a member pointer; the loop
// creates the action and stores it there. Check states, icons and handlers follow, because they
// use those pointers.
void TfrmMainForm::CreateActions() {
  struct TActionText {
    QAction** Action;
    const char* Name;
    const char* Caption;
    const char* Hint;
    QKeySequence Shortcut;
  };
  const TActionText actions[] = {
      {&AOpen, "AOpen", "Открыть файл", nullptr, QKeySequence(Qt::CTRL | Qt::Key_O)},
      {&ACloseFile, "ACloseFile", "Закрыть", nullptr, QKeySequence(Qt::CTRL | Qt::Key_X)},
      {&ASave, "ASave", "Сохранить изображение", nullptr, QKeySequence(Qt::CTRL | Qt::Key_S)},
      {&AExport, "AExport", "Экспорт в AVI ...", "Сохранить в AVI", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
      {&APrintSetup, "APrintSetup", "Настройка печати", nullptr, QKeySequence()},
      {&APrint, "APrint", "Печать", nullptr, QKeySequence(Qt::CTRL | Qt::Key_P)},
      {&AExit, "AExit", "Выход", nullptr, QKeySequence(Qt::ALT | Qt::Key_X)},
      {&ACopyToClipboard, "ACopyToClipboard", "Копировать", "Копировать в буфер обмена", QKeySequence(Qt::CTRL | Qt::Key_C)},
      {&APlay, "APlay", "Воспроизведение вперед", "Начать воспроизведение", QKeySequence(Qt::CTRL | Qt::Key_F)},
      {&APlayBack, "APlayBack", "Воспроизведение назад", nullptr, QKeySequence(Qt::CTRL | Qt::Key_B)},
      {&AStop, "AStop", "Стоп", "Остановить воспроизведение", QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {&ARepeat, "ARepeat", "Повторять", nullptr, QKeySequence(Qt::CTRL | Qt::Key_R)},
      {&AShowMotion, "AShowMotion", "Детектор движения", nullptr, QKeySequence(Qt::CTRL | Qt::Key_M)},
      {&AFlipHorizontal, "AFlipHorizontal", "Отразить по горизонтали", nullptr, QKeySequence()},
      {&AFlipVertical, "AFlipVertical", "Отразить по вертикали", nullptr, QKeySequence()},
      {&ARotate0, "ARotate0", "Исходное положение", nullptr, QKeySequence()},
      {&ARotate90, "ARotate90", "Повернуть на 90 гр.", nullptr, QKeySequence()},
      {&ARotate180, "ARotate180", "Повернуть на 180 гр.", nullptr, QKeySequence()},
      {&ARotate270, "ARotate270", "Повернуть на 270 гр.", nullptr, QKeySequence()},
      {&ATitlesSettings, "ATitlesSettings", "Настройки титров...", nullptr, QKeySequence()},
      {&AHelp, "AHelp", "Помощь...", nullptr, QKeySequence(Qt::Key_F1)},
      {&AGoSite, "AGoSite", "Сайт программы...", nullptr, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)},
      {&AAbout, "AAbout", "О Программе...", nullptr, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A)},
  };
  for (const TActionText& item : actions) {
    auto* action = new QAction(Utf8(item.Caption), this);
    action->setObjectName(QString::fromLatin1(item.Name));
    // A row without a hint falls back to its caption, and the status bar shows the same text as
    // the tool tip.
    action->setToolTip(Utf8(item.Hint ? item.Hint : item.Caption));
    action->setStatusTip(action->toolTip());
    action->setShortcut(item.Shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    // Being attached to the window itself, the action answers its shortcut independently of the
    // menu or tool bar it is shown in.
    addAction(action);
    *item.Action = action;
  }
  for (QAction* a : {ARepeat, AShowMotion, AFlipHorizontal, AFlipVertical, ARotate0, ARotate90,
                     ARotate180, ARotate270})
    a->setCheckable(true);
  // An action group is exclusive by default, so checking one rotation unchecks the one before it.
  auto* rotations = new QActionGroup(this);
  for (QAction* a : {ARotate0, ARotate90, ARotate180, ARotate270}) rotations->addAction(a);
  // Marks the player's starting angle of 0. No handler is connected yet, so this does not reach
  // for the player, which is created later.
  ARotate0->setChecked(true);

  const QColor ink = palette().color(QPalette::WindowText);
  AOpen->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  ASave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  APlayBack->setIcon(GlyphIcon(TGlyph::Back, ink));
  APlay->setIcon(GlyphIcon(TGlyph::Forward, ink));
  AStop->setIcon(StopIcon());
  ARepeat->setIcon(GlyphIcon(TGlyph::Repeat, ink));
  AShowMotion->setIcon(GlyphIcon(TGlyph::Motion, ink));
  ACopyToClipboard->setIcon(GlyphIcon(TGlyph::Copy, ink));
  AExport->setIcon(GlyphIcon(TGlyph::Export, ink));
  APrint->setIcon(GlyphIcon(TGlyph::Print, ink));

  // The handlers read FPlayer when they run, not when they are connected, which is why they can be
  // set up before the player exists.
  connect(AOpen, &QAction::triggered, this, [this] { AOpenExecute(); });
  connect(ACloseFile, &QAction::triggered, this, [this] { CloseFile(); });
  connect(ASave, &QAction::triggered, this, [this] { ASaveExecute(); });
  connect(AExport, &QAction::triggered, this, [this] { AExportExecute(); });
  connect(APrintSetup, &QAction::triggered, this, [this] { APrintSetupExecute(); });
  connect(APrint, &QAction::triggered, this, [this] { APrintExecute(); });
  connect(AExit, &QAction::triggered, this, [this] { close(); });
  connect(ACopyToClipboard, &QAction::triggered, this, [this] { FPlayer->Bitmap().CopyToClipboard(); });
  // The sign of the step is the direction and its size the speed, so -4 becomes 4. Play does
  // nothing during playback, but SetStep reaches the running thread, so this also turns a backward
  // playback round.
  connect(APlay, &QAction::triggered, this, [this] {
    FPlayer->SetStep(std::fabs(FPlayer->Step()));
    FPlayer->Play();
  });
  // The mirror of APlay: a step of 4 or -4 becomes -4, keeping the chosen speed.
  connect(APlayBack, &QAction::triggered, this, [this] {
    FPlayer->SetStep(-std::fabs(FPlayer->Step()));
    FPlayer->Play();
  });
  connect(AStop, &QAction::triggered, this, [this] { FPlayer->Stop(); });
  // The toggled signal also fires when code changes the check mark, so the player follows the mark
  // however it was set.
  connect(ARepeat, &QAction::toggled, this, [this](bool On) { FPlayer->SetRepeatAfterPlay(On); });
  connect(AShowMotion, &QAction::toggled, this, [this](bool On) { FPlayer->SetShowMotion(On); });
  connect(AFlipHorizontal, &QAction::toggled, this, [this](bool On) {
    // The player just stores the value, and without the update the current picture would stay as
    // painted until something else repaints it.
    FPlayer->SetFlipHorizontal(On);
    FPlayer->update();
  });
  connect(AFlipVertical, &QAction::toggled, this, [this](bool On) {
    FPlayer->SetFlipVertical(On);
    FPlayer->update();
  });
  const std::pair<QAction*, int> angles[] = {{ARotate0, 0}, {ARotate90, 90}, {ARotate180, 180}, {ARotate270, 270}};
  // The angle is copied into each handler by name, since it must outlive this loop and C++17 does
  // not let a lambda capture a structured binding directly.
  for (const auto& [action, angle] : angles)
    connect(action, &QAction::triggered, this, [this, angle = angle] {
      FPlayer->SetRotateAngle(angle);
      FPlayer->update();
    });
  connect(ATitlesSettings, &QAction::triggered, this, [this] { ATitlesSettingsExecute(); });
  connect(AHelp, &QAction::triggered, this, [this] { AHelpExecute(); });
  connect(AGoSite, &QAction::triggered, this, [this] { OpenUrl(QUrl(FSiteUrl)); });
  connect(AAbout, &QAction::triggered, this, [this] { AAboutExecute(); });
}

// Menus and tool bar share the same action objects, so enabling or checking an action changes it
// in both places without further code.
void TfrmMainForm::CreateMenus() {
  QMenu* file = menuBar()->addMenu(Utf8("Файл"));
  file->addActions({AOpen, ACloseFile});
  file->addSeparator();
  file->addActions({ASave, AExport});
  file->addSeparator();
  file->addActions({APrintSetup, APrint});
  file->addSeparator();
  file->addAction(AExit);
  menuBar()->addMenu(Utf8("Правка"))->addAction(ACopyToClipboard);
  menuBar()->addMenu(Utf8("Воспроизведение"))->addActions({APlay, APlayBack, AStop, ARepeat});
  QMenu* view = menuBar()->addMenu(Utf8("Вид"));
  view->addAction(AShowMotion);
  view->addMenu(Utf8("Отразить"))->addActions({AFlipHorizontal, AFlipVertical});
  view->addMenu(Utf8("Повернуть"))->addActions({ARotate0, ARotate90, ARotate180, ARotate270});
  view->addAction(ATitlesSettings);
  menuBar()->addMenu(Utf8("Справка"))->addActions({AHelp, AGoSite, AAbout});

  QToolBar* tools = addToolBar(Utf8("Панель инструментов"));
  tools->setObjectName(QStringLiteral("tlbrMain"));
  tools->setMovable(false);
  tools->setIconSize(QSize(20, 20));
  tools->addAction(AOpen);
  tools->addSeparator();
  tools->addActions({APlayBack, AStop, APlay});
  tools->addSeparator();
  tools->addActions({ARepeat, AShowMotion, ASave, ACopyToClipboard, AExport, APrint});
}

// Builds the player above a control strip of fixed height, so extra window height goes to the
// picture. The child widgets belong to their Qt parents; the members are plain pointers for later
// updates.
void TfrmMainForm::CreateControls() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pnlScreen = new QFrame(central);
  pnlScreen->setObjectName(QStringLiteral("pnlScreen"));
  pnlScreen->setMinimumSize(320, 240);
  auto* screenLayout = new QVBoxLayout(pnlScreen);
  screenLayout->setContentsMargins(5, 5, 5, 5);
  FPlayer = new TMJpegPlayer(pnlScreen);
  FPlayer->setObjectName(QStringLiteral("MJpegPlayer"));
  FPlayer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // With this policy Qt builds the context menu from the widget's own action list, which the next
  // call fills.
  FPlayer->setContextMenuPolicy(Qt::ActionsContextMenu);
  FPlayer->addActions({APlay, APlayBack, AStop, ARepeat, AShowMotion});
  // The path by which frames reach the labels: the player calls it after a frame shown by
  // playback, a change of position, and opening or closing a scene.
  FPlayer->OnProgress = [this](TMJpegPlayer&, int P, int N) { Progress(P, N); };
  FPlayer->OnNewFrame = [](TMJpegPlayer&, const char*, int) {};
  screenLayout->addWidget(FPlayer);
  layout->addWidget(pnlScreen, 1);

  auto* controls = new QWidget(central);
  controls->setObjectName(QStringLiteral("pnlControl"));
  controls->setFixedHeight(85);
  auto* grid = new QGridLayout(controls);
  grid->setContentsMargins(5, 2, 5, 2);
  grid->setVerticalSpacing(2);
  auto label = [&](const char* Name, const char* Hint, const char* Text) {
    auto* l = new QLabel(Utf8(Text), controls);
    l->setObjectName(QString::fromLatin1(Name));
    l->setToolTip(Utf8(Hint));
    return l;
  };
  lblTime = label("lblTime", "Дата и время записи текущего кадра", kZeroTimeOpen);
  lblProgress = label("lblProgress", "Номер текущего кадра / Всего кадров", kStartProgress);
  lblStart = label("lblStart", "Время начала записи", kZeroTimeOpen);
  lblEnd = label("lblEnd", "Время окончания записи", kZeroTimeOpen);
  lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblEnd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  scrlbrProgress = new QScrollBar(Qt::Horizontal, controls);
  scrlbrProgress->setObjectName(QStringLiteral("scrlbrProgress"));
  scrlbrProgress->setToolTip(Utf8("Шкала воспроизведения"));
  // The bar only shows the position: it takes no input, yet is drawn as an
  // active bar, since a disabled one hides its handle.
  scrlbrProgress->setAttribute(Qt::WA_TransparentForMouseEvents);
  scrlbrProgress->setFocusPolicy(Qt::NoFocus);
  // Positions count from 1, and the player reports one frame before a scene is opened, so the bar
  // starts with the single value 1.
  scrlbrProgress->setRange(1, 1);
  scrlbrProgress->setPageStep(1);
  grid->addWidget(lblTime, 0, 0);
  grid->addWidget(lblProgress, 0, 1);
  grid->addWidget(scrlbrProgress, 1, 0, 1, 2);
  grid->addWidget(lblStart, 2, 0);
  grid->addWidget(lblEnd, 2, 1);

  auto* speeds = new QHBoxLayout;
  speeds->setSpacing(2);
  FSpeedGroup = new QButtonGroup(this);
  FSpeedGroup->setExclusive(true);
  for (int i = 0; i < 6; ++i) {
    auto* button = new QToolButton(controls);
    button->setObjectName(QStringLiteral("btnSpeed%1").arg(i));
    button->setText(Utf8(kSpeedCaptions[i]));
    button->setToolTip(Utf8("Скорость воспроизведения ") + Utf8(kSpeedHints[i]));
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The group keeps one speed pressed at a time; the id equals the index into kSpeeds.
    FSpeedGroup->addButton(button, i);
    speeds->addWidget(button);
    btnSpeed[i] = button;
    // The clicked signal comes from the user's press and not from setChecked, so checking the
    // default button below does not call SetSpeed.
    connect(button, &QToolButton::clicked, this, [this, i] { SetSpeed(kSpeeds[i]); });
  }
  // Index 1 is the speed 1, matching the step the player starts with.
  btnSpeed[1]->setChecked(true);
  grid->addLayout(speeds, 3, 0, 1, 2);
  layout->addWidget(controls);
  setCentralWidget(central);

  stbrFileSize = new QLabel(statusBar());
  stbrFileSize->setObjectName(QStringLiteral("stbrFileSize"));
  stbrFileSize->setMinimumWidth(150);
  stbrPictureSize = new QLabel(statusBar());
  stbrPictureSize->setObjectName(QStringLiteral("stbrPictureSize"));
  stbrPictureSize->setMinimumWidth(50);
  statusBar()->addWidget(stbrFileSize);
  statusBar()->addWidget(stbrPictureSize, 1);
}

// Changes the speed and keeps the direction: with a step of -2, the x 8 button gives -8. A running
// playback takes it over at once.
void TfrmMainForm::SetSpeed(double Speed) { FPlayer->SetStep(FPlayer->Step() < 0 ? -Speed : Speed); }

// A disabled action ignores its shortcut too, so these commands cannot be started from the
// keyboard without a scene. Open, mirror, turn and titles settings are left out and stay
// available.
void TfrmMainForm::SetSceneActionsEnabled(bool Enabled) {
  for (QAction* a : {APlay, APlayBack, AStop, ARepeat, AShowMotion, ASave, ACopyToClipboard, AExport,
                     APrint, APrintSetup})
    a->setEnabled(Enabled);
}

// The player just stores these values. Titles are drawn into the picture when a frame is shown, so
// a change appears with the next frame.
void TfrmMainForm::ApplyTitlesSettings() {
  FPlayer->SetShowTitles(FSettings.ShowTitles);
  FPlayer->SetTitlesFont(FSettings.TitlesFont);
  FPlayer->SetTitlesRect(FSettings.TitlesRect);
}

void TfrmMainForm::ShowError(const char* Text) {
  ShowMessage(QMessageBox::Critical, Utf8(kErrorCaption), Utf8(Text), QMessageBox::Ok);
}

// Accepts either file of a pair and works from the common base name. The returns before OpenScene
// leave a scene that is already open as it is, while OpenScene closes it before trying the new
// one.
void TfrmMainForm::OpenFile(const QString& Path) {
  // The player and the index window take Windows-1251 paths, so the Qt path is converted once,
  // before it is taken apart.
  const std::string path = FromFsPath(Path.toStdString());
  const std::string ext = ExtractFileExt(path);
  // Exactly these spellings: the recorder writes no other.
  if (ext != kSceneDataExt && ext != kSceneIndexExt) return ShowError(kWrongFormat);
  // Choosing cam1.idx or cam1.dat gives the same base, cam1 with its folder, and from it both full
  // names.
  const std::string base = ExtractFilePath(path) + ExtractNameOnly(path);
  const std::string dataPath = base + kSceneDataExt;
  const std::string indexPath = base + kSceneIndexExt;

  if (!FileExists(indexPath)) {
    if (ShowMessage(QMessageBox::Question, Utf8(kErrorCaption), Utf8(kNoIndexAsk),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    // Without a data file there is nothing to rebuild from; the check after this block then
    // reports it.
    if (FileExists(dataPath)) {
      TfrmIndex window(this);
      if (PrepareIndexWindow) PrepareIndexWindow(window);
      // Shown without exec, because Rebuild handles the events itself and exec would not return
      // until the window was closed.
      window.show();
      // The user who cancelled knows there is no index.
      if (window.Rebuild(dataPath).Status == TIndexRebuildStatus::Cancelled) return;
    }
  }
  // A failed rebuild, unlike a cancelled one, comes through here. It leaves no index, so OpenScene
  // refuses the pair and the user sees the message for that.
  if (!FileExists(dataPath)) return ShowError(kNoDataFile);
  if (!FPlayer->OpenScene(dataPath)) return ShowError(kCannotOpen);

  TIndexRecord first, last;
  // ReadIndexRecord takes positions from 1 and subtracts one itself. An empty index gives false,
  // and the label then shows the zero time.
  const bool haveFirst = FPlayer->ReadIndexRecord(1, first);
  // The end is the last record's time, also when its frame cannot be shown.
  const std::int64_t records = FPlayer->IndexRecordCount();
  // The count is 64 bits wide and the position an int, so the bound keeps the cast in range. With
  // 5 records position 5 is read; with none the read is skipped.
  const bool haveLast = records > 0 && records <= INT32_MAX && FPlayer->ReadIndexRecord(int(records), last);
  lblStart->setText(haveFirst ? AnsiToQString(FormatDateTime("dd.mm.yyyy hh.nn.ss.zzz", first.DateTime))
                              : Utf8(kZeroTimeClosed));
  lblEnd->setText(haveLast ? AnsiToQString(FormatDateTime("dd.mm.yyyy hh.nn.ss.zzz", last.DateTime))
                           : Utf8(kZeroTimeClosed));
  const QString name = AnsiToQString(ExtractFileName(dataPath));
  setWindowTitle(name);
  QApplication::setApplicationDisplayName(name);
  stbrFileSize->setText(Utf8(kTotalPrefix) + AnsiToQString(FormatSize(GetFileSize(dataPath))));
  // Reached just when the scene has opened, so the earlier returns never enable commands for a
  // scene that failed.
  SetSceneActionsEnabled(true);
}

void TfrmMainForm::CloseFile() {
  // Must come first: closing makes the player report progress, which writes the time, frame
  // counter and picture size. The lines below then replace those texts.
  FPlayer->CloseScene();
  for (QLabel* l : {lblTime, lblStart, lblEnd}) l->setText(Utf8(kZeroTimeClosed));
  lblProgress->setText(Utf8(kClosedProgress));
  setWindowTitle(Utf8(kClosedCaption));
  QApplication::setApplicationDisplayName(Utf8(kClosedCaption));
  stbrFileSize->clear();
  stbrPictureSize->clear();
  SetSceneActionsEnabled(false);
}

// Runs inside the player's own call, between frames during playback, so slow work here would delay
// the picture.
void TfrmMainForm::Progress(int Position, int FramesCount) {
  // The range is set before the value because a scroll bar clamps its value: with an old range of
  // 1 to 10, position 50 would end up as 10.
  scrlbrProgress->setRange(1, std::max(FramesCount, 1));
  scrlbrProgress->setValue(Position);
  // The division is done in double, since integers would give 0 before the last frame: 50 of 200
  // gives 0.25 and then 25. Zero frames skips the division.
  const std::int64_t percent = FramesCount > 0 ? Round(double(Position) / FramesCount * 100) : 0;
  // The player's position is 1 even in an empty scene, so zero frames is shown as [0/0] 0%. The
  // percent sign after the third marker is plain text.
  lblProgress->setText(QStringLiteral("[%1/%2] %3%").arg(FramesCount > 0 ? Position : 0).arg(FramesCount).arg(percent));
  // The player stores a frame's time before reporting it. When the position is set during
  // playback, the report comes before the new frame, so the previous frame's time stays until that
  // frame arrives.
  lblTime->setText(AnsiToQString(FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", FPlayer->LastFrameTime())));
  stbrPictureSize->setText(QStringLiteral("%1x%2").arg(FPlayer->Bitmap().Width()).arg(FPlayer->Bitmap().Height()));
}

void TfrmMainForm::BringToFront() {
  // Raising and activating do not restore a minimised window, so that is done first.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TfrmMainForm::AOpenExecute() {
  // A cancelled dialog returns an empty string, and the current scene stays open.
  const QString path = AskOpenFileName();
  if (!path.isEmpty()) OpenFile(path);
}

// Playback is stopped before the file dialog opens and is not resumed, even when the user cancels
// there.
void TfrmMainForm::AExportExecute() {
  // The export moves the player frame by frame itself.
  FPlayer->Stop();
  QString fileName = Utf8(kExportDefaultName);
  if (!AskExportFileName(fileName)) return;
  TfrmAviExport dialog(*FPlayer, this);
  dialog.OpenFile = [this](const QString& Path) { OpenUrl(QUrl::fromLocalFile(Path)); };
  dialog.SetFileName(FromFsPath(fileName.toStdString()));
  // Blocks until the dialog is finished, so the dialog can be a local that borrows the player.
  RunExportDialog(dialog);
}

// Saves the picture at its own size with its titles; zoom, turn and mirroring belong to painting
// and are not in it. The suggested name is the current frame's time.
void TfrmMainForm::ASaveExecute() {
  QString fileName = AnsiToQString(FormatDateTime("dd-mm-yyyy-hh-nn-ss(zzz)", FPlayer->LastFrameTime()));
  int filter = 0;
  if (!AskSaveFileName(fileName, filter)) return;
  // The extension follows the filter, whatever was typed.
  const QFileInfo chosen(fileName);
  // Drops the last extension: a.b.jpg becomes a.b, and the BMP filter then makes it a.b.bmp. A
  // name without a dot needs -1 to be kept whole, since -2 would leave it empty.
  const QString base = chosen.fileName().section(QLatin1Char('.'), 0, chosen.fileName().contains(QLatin1Char('.')) ? -2 : -1);
  const QString target = QDir(chosen.path()).filePath(base + (filter == 0 ? QStringLiteral(".bmp") : QStringLiteral(".jpg")));
  const std::string path = FromFsPath(target.toStdString());
  if (filter == 0) {
    if (!FPlayer->Bitmap().SaveToBmpFile(path)) ShowError(kBmpSaveError);
  } else if (!FPlayer->Bitmap().SaveToJpegFile(path, 100)) {
    ShowError(kJpegSaveError);
  }
}

void TfrmMainForm::APrintExecute() {
  // The print dialog runs an event loop, in which playback would go on replacing the picture to be
  // printed.
  FPlayer->Stop();
  if (!AskPrint(*FPrinter)) return;
  QPainter painter;
  if (!painter.begin(FPrinter.get())) return ShowError(kNoPrinter);
  // Values below 1 are raised to 1, as the next two lines divide by them.
  const int screenDpi = std::max(logicalDpiX(), 1), screenDpiY = std::max(logicalDpiY(), 1);
  // Whole factors keep the printed size near the size on screen: 600 dpi against 96 gives 6, so a
  // picture 640 wide takes 3840 dots. A coarser printer still gets a factor of 1.
  const int sx = std::max(FPrinter->logicalDpiX() / screenDpi, 1);
  const int sy = std::max(FPrinter->logicalDpiY() / screenDpiY, 1);
  const TCamImage& picture = FPlayer->Bitmap();
  picture.StretchDraw(painter, 0, 0, picture.Width() * sx, picture.Height() * sy);
  // Ending the painter finishes the print job, so a failure can still show up here after the
  // drawing calls.
  if (!painter.end()) ShowError(kNoPrinter);
}

// The same printer object is used by APrintExecute, so the page setup holds for later prints while
// the window exists.
void TfrmMainForm::APrintSetupExecute() { AskPrintSetup(*FPrinter); }

void TfrmMainForm::AHelpExecute() {
  const QString path = QDir(FHelpFolder).filePath(QStringLiteral("player.chm"));
  // Checked first so that a missing help file gives its own message instead of a request to open
  // it.
  if (!QFileInfo::exists(path)) {
    ShowMessage(QMessageBox::Critical, Utf8(kHelpMissingCaption), Utf8(kHelpMissing), QMessageBox::Ok);
    return;
  }
  OpenUrl(QUrl::fromLocalFile(path));
}

void TfrmMainForm::AAboutExecute() {
  QMessageBox::about(this, Utf8("О программе"),
                     Utf8(kProductName) + QStringLiteral(" ") + QStringLiteral(KX_VERSION) +
                         Utf8("\n\nПроигрыватель видеоархива: воспроизведение, сохранение и печать "
                              "записанных сцен."));
}

void TfrmMainForm::ATitlesSettingsExecute() {
  // False means there is nothing to apply, and the player keeps its present titles.
  if (!EditTitlesSettings(FSettings, this, PrepareTitlesDialog)) return;
  ApplyTitlesSettings();
}

void TfrmMainForm::dragEnterEvent(QDragEnterEvent* Event) {
  // Qt delivers a drop just when the entering drag was accepted. Links are let in here, and
  // whether the first is a local file is decided in dropEvent.
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TfrmMainForm::dropEvent(QDropEvent* Event) {
  const QList<QUrl> urls = Event->mimeData()->urls();
  // The first item alone counts: when several files are dropped the rest are ignored, and a web
  // address is not accepted.
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  Event->acceptProposedAction();
  // The whole path, however long.
  OpenFile(urls.first().toLocalFile());
}

void TfrmMainForm::changeEvent(QEvent* Event) {
  QMainWindow::changeEvent(Event);
  // A new application font would otherwise leave the window with the old one. setFont raises a
  // different event, FontChange, so this does not call itself again.
  if (Event->type() == QEvent::ApplicationFontChange) {
    QFont font = this->font();
    AssignSystemFont(font);
    setFont(font);
  }
}
