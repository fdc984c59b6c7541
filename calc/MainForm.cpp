/*
 * Builds the calculator's window and keeps its results in step with its inputs. The constructor
 * creates the actions and controls, then the disk rows, and only then runs the first estimate,
 * which writes into widgets and rows that must already exist. A changed combo box calls
 * UpdateValues directly, a changed field goes through edtChange; UpdateValues gathers a
 * TCalcInput, hands it to Calculate and FormatResult and spreads the texts over the outputs.
 * eventFilter sits in front of the two number fields and the banner. The site and help actions
 * both end in OpenOrComplain.
 */
#include "MainForm.h"

#include "Calculator.h"
#include "Texts.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kEvenRowColor(235, 245, 240);
const QColor kAlarmColor(255, 0, 0);
const QSize kDefaultSize(1010, 600);

// Captions hold Cyrillic as UTF-8 bytes, so they must be decoded here; fromLatin1 is kept for
// plain ASCII names and keys.
QString Utf8(const char* Text) { return QString::fromUtf8(Text); }

// Windows-style list: rows only, no tree lines, whole-row selection.
QTreeWidget* CreateList(QWidget* Parent, const QStringList& Columns) {
  auto* list = new QTreeWidget(Parent);
  list->setColumnCount(int(Columns.size()));
  list->setHeaderLabels(Columns);
  list->setRootIsDecorated(false);
  // Lets Qt measure one row and reuse its height, which holds as long as no row gets taller
  // content than the others.
  list->setUniformRowHeights(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->header()->setSectionsMovable(false);
  return list;
}

// Even rows (0, 2, ...) tinted, odd rows white; the text stays dark on both
// whatever the desktop's colour scheme.
void PaintRow(QTreeWidgetItem* Item, int Row) {
  const QBrush back(Row % 2 == 0 ? kEvenRowColor : QColor(Qt::white));
  // An item counts only the columns that already hold data, so PaintRow must come after the texts
  // are set; on a fresh item the loop would paint nothing.
  for (int c = 0; c < Item->columnCount(); ++c) {
    Item->setBackground(c, back);
    Item->setForeground(c, QBrush(Qt::black));
  }
}

// The first column takes the room left over, the others fit their contents,
// so every caption and figure shows whole.
void FitColumns(QTreeWidget* List) {
  QHeaderView* header = List->header();
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(60);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < List->columnCount(); ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
}

// Click focus keeps the outputs out of the Tab order, while their text can still be selected with
// the mouse and copied.
QLineEdit* CreateOutput(QWidget* Parent, const char* Name) {
  auto* edit = new QLineEdit(Parent);
  edit->setObjectName(QString::fromLatin1(Name));
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::ClickFocus);
  return edit;
}

QComboBox* CreateCombo(QWidget* Parent, const char* Name) {
  auto* box = new QComboBox(Parent);
  box->setObjectName(QString::fromLatin1(Name));
  return box;
}

// A row of the form "caption: field" in Grid.
void AddRow(QGridLayout* Grid, const char* Caption, QWidget* Field) {
  // Taken before anything is added, so each call appends below the previous row and the order of
  // the calls is the order on screen.
  const int row = Grid->rowCount();
  auto* label = new QLabel(Utf8(Caption));
  label->setBuddy(Field);
  Grid->addWidget(label, row, 0);
  Grid->addWidget(Field, row, 1);
}

// The banner: the product's name on a gradient as wide as the window.
void StyleBanner(QLabel* Banner) {
  Banner->setText(Utf8(kProductName));
  Banner->setFixedHeight(56);
  Banner->setStyleSheet(QStringLiteral(
      "QLabel { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #103460, stop:1 #2878aa);"
      " color: white; font-size: 16pt; font-weight: bold; padding-left: 16px; }"));
}

}  // namespace

TfrmMain::TfrmMain(QWidget* Parent) : QMainWindow(Parent) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(Utf8(kProductName));
  // Set before any action can fire, because OpenOrComplain calls it without checking that it holds
  // a function.
  OpenUrl = [](const QUrl& Url) { return QDesktopServices::openUrl(Url); };
  // The help pages are installed beside the program ("help/"), or in the
  // share folder of an installed suite.
  const QDir programFolder(QCoreApplication::applicationDirPath());
  // The second folder is taken without a check of its own; AHelpExecute looks for the page itself
  // each time help is asked for.
  FHelpFolder = programFolder.filePath(QStringLiteral("help"));
  if (!QFileInfo(FHelpFolder).isDir()) FHelpFolder = programFolder.filePath(QStringLiteral("../share/kestrix/help"));
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kestrix"),
                     QStringLiteral("calc"));
  FSiteUrl = settings.value(QString::fromLatin1(kSiteUrlKey), QString::fromLatin1(kDefaultSiteUrl)).toString();

  // Qt widgets always paint through a back buffer, so the window, the pages,
  // the input group and the lists are double-buffered as they stand.
  CreateActions();
  CreateControls();
  resize(kDefaultSize);
  // The rows must exist before UpdateValues, which fetches them by index and writes into them.
  FillLV();
  UpdateValues();
}

void TfrmMain::CreateActions() {
  AExit = new QAction(Utf8("&Выход"), this);
  AExit->setShortcut(Qt::Key_F10);
  connect(AExit, &QAction::triggered, this, &TfrmMain::AExitExecute);

  // The help action stays out of the menu; F1 still works.
  AHelp = new QAction(Utf8("&Справка"), this);
  AHelp->setShortcut(Qt::Key_F1);
  connect(AHelp, &QAction::triggered, this, &TfrmMain::AHelpExecute);
  // A shortcut works only while its action is attached to a widget. The other actions get that
  // from the menus; this one is attached to the window itself.
  addAction(AHelp);

  ASite = new QAction(Utf8("Сайт &программы"), this);
  ASite->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  connect(ASite, &QAction::triggered, this, &TfrmMain::ASiteExecute);

  AAbout = new QAction(Utf8("&О программе..."), this);
  AAbout->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  connect(AAbout, &QAction::triggered, this, &TfrmMain::AAboutExecute);

  for (QAction* a : {AExit, AHelp, ASite, AAbout}) a->setShortcutContext(Qt::WindowShortcut);
  AExit->setObjectName(QStringLiteral("AExit"));
  AHelp->setObjectName(QStringLiteral("AHelp"));
  ASite->setObjectName(QStringLiteral("ASite"));
  AAbout->setObjectName(QStringLiteral("AAbout"));

  QMenu* file = menuBar()->addMenu(Utf8("Файл"));
  file->addAction(AExit);
  QMenu* help = menuBar()->addMenu(Utf8("Помощь"));
  help->addAction(ASite);
  help->addAction(AAbout);
}

// Builds the banner, the input group and the two result pages. Signals are connected only after a
// control has its starting value, so nothing here triggers an estimate while the output widgets
// are still null.
void TfrmMain::CreateControls() {
  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 8);

  imgBanner = new QLabel(central);
  imgBanner->setObjectName(QStringLiteral("imgBanner"));
  StyleBanner(imgBanner);
  imgBanner->setCursor(Qt::PointingHandCursor);
  // A label has no clicked signal, so eventFilter picks up the mouse release and opens the site.
  imgBanner->installEventFilter(this);
  outer->addWidget(imgBanner);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(8, 0, 8, 0);
  outer->addLayout(body, 1);

  grbxInputs = new QGroupBox(Utf8(kInputsGroup), central);
  grbxInputs->setObjectName(QStringLiteral("grbxInputs"));
  auto* grid = new QGridLayout(grbxInputs);
  edtCamsNum = new QLineEdit(QStringLiteral("1"), grbxInputs);
  edtCamsNum->setObjectName(QStringLiteral("edtCamsNum"));
  // Four digits allow at most 9999 cameras and three digits at most 999 frames per second, so
  // neither number can overflow an int.
  edtCamsNum->setMaxLength(4);
  edtFPS = new QLineEdit(QString::number(kDefaultFPS), grbxInputs);
  edtFPS->setObjectName(QStringLiteral("edtFPS"));
  edtFPS->setMaxLength(3);
  for (QLineEdit* edit : {edtCamsNum, edtFPS}) {
    edit->installEventFilter(this);
    // The lambda carries the field along, so edtChange can serve both fields and still know which
    // one to refill.
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { edtChange(edit); });
  }
  cmbxCodec = CreateCombo(grbxInputs, "cmbxCodec");
  cmbxCodec->addItem(Utf8(kCodecMJPEG));
  // There is a single format to choose, so the box only informs; UpdateValues does not read it.
  cmbxCodec->setEnabled(false);
  cbbResolution = CreateCombo(grbxInputs, "cbbResolution");
  // Items are added in table order because UpdateValues passes the box's index on as the index of
  // the resolution. Sorting or filtering the items would select the wrong entry; the same goes for
  // quality and network.
  for (const TResolution& r : kResolutions) cbbResolution->addItem(Utf8(r.Text));
  cbbResolution->setCurrentIndex(kDefaultResolution);
  cbbQuality = CreateCombo(grbxInputs, "cbbQuality");
  for (const char* q : kQualities) cbbQuality->addItem(Utf8(q));
  cbbQuality->setCurrentIndex(kDefaultQuality);
  cbbNetwork = CreateCombo(grbxInputs, "cbbNetwork");
  for (const TNetwork& n : kNetworks) cbbNetwork->addItem(Utf8(n.Text));
  cbbNetwork->setCurrentIndex(kDefaultNetwork);
  cbbNetwork->setMaxVisibleItems(17);
  // Adding the first item to an empty box moves its index from -1 to 0 and emits this signal.
  // Connected before the filling, UpdateValues would run with result widgets that do not exist
  // yet.
  for (QComboBox* box : {cmbxCodec, cbbResolution, cbbQuality, cbbNetwork})
    connect(box, &QComboBox::currentIndexChanged, this, &TfrmMain::UpdateValues);
  edtFrameSize = CreateOutput(grbxInputs, "edtFrameSize");

  AddRow(grid, kCamsNumLabel, edtCamsNum);
  AddRow(grid, kFPSLabel, edtFPS);
  AddRow(grid, kCodecLabel, cmbxCodec);
  AddRow(grid, kResolutionLabel, cbbResolution);
  AddRow(grid, kQualityLabel, cbbQuality);
  AddRow(grid, kNetworkLabel, cbbNetwork);
  AddRow(grid, kFrameSizeLabel, edtFrameSize);
  // The empty row after the last field takes the spare height and keeps the fields together at the
  // top.
  grid->setRowStretch(grid->rowCount(), 1);
  grid->setColumnStretch(1, 1);
  body->addWidget(grbxInputs, 0);

  pgcResults = new QTabWidget(central);
  pgcResults->setObjectName(QStringLiteral("pgcResults"));
  pgcResults->addTab(CreateDiskPage(), Utf8(kDiskPage));
  pgcResults->addTab(CreateCPUPage(), Utf8(kCPUPage));
  body->addWidget(pgcResults, 1);

  setCentralWidget(central);
  // Has to wait until both pages are built, since CreateDiskPage and CreateCPUPage set most of
  // these pointers.
  for (QLineEdit* out : {edtFrameSize, edtReqBandwidth, edtEffectiveFPS, edtNetworkUtilization, edtRAM})
    SetAlarm(out, false);
  SetAlarm(mmoHint, false);
}

// The page starts without a parent; addTab in CreateControls hands it to the tab widget, which
// then owns it with everything on it.
QWidget* TfrmMain::CreateDiskPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* caption = new QLabel(Utf8(kDiskListLabel), page);
  caption->setWordWrap(true);
  layout->addWidget(caption);
  QStringList columns;
  for (const char* c : kDiskColumns) columns << Utf8(c);
  lvHDDSpaces = CreateList(page, columns);
  lvHDDSpaces->setObjectName(QStringLiteral("lvHDDSpaces"));
  FitColumns(lvHDDSpaces);
  layout->addWidget(lvHDDSpaces, 1);

  auto* grid = new QGridLayout;
  edtReqBandwidth = CreateOutput(page, "edtReqBandwidth");
  edtEffectiveFPS = CreateOutput(page, "edtEffectiveFPS");
  edtNetworkUtilization = CreateOutput(page, "edtNetworkUtilization");
  AddRow(grid, kBandwidthLabel, edtReqBandwidth);
  AddRow(grid, kEffectiveFPSLabel, edtEffectiveFPS);
  AddRow(grid, kUtilizationLabel, edtNetworkUtilization);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  return page;
}

QWidget* TfrmMain::CreateCPUPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* caption = new QLabel(Utf8(kCPUListLabel), page);
  caption->setWordWrap(true);
  layout->addWidget(caption);
  lvCPU = CreateList(page, {Utf8(kCPUModelColumn), Utf8(kCPUIndexColumn)});
  lvCPU->setObjectName(QStringLiteral("lvCPU"));
  FitColumns(lvCPU);
  layout->addWidget(lvCPU, 1);

  auto* grid = new QGridLayout;
  edtRAM = CreateOutput(page, "edtRAM");
  AddRow(grid, kRAMLabel, edtRAM);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  mmoHint = new QPlainTextEdit(page);
  mmoHint->setObjectName(QStringLiteral("mmoHint"));
  mmoHint->setReadOnly(true);
  mmoHint->setFocusPolicy(Qt::ClickFocus);
  // Room for three lines of the current font plus 12 pixels for the frame and margins: with a line
  // spacing of 16 that is 16 * 3 + 12 = 60.
  mmoHint->setFixedHeight(mmoHint->fontMetrics().lineSpacing() * 3 + 12);
  layout->addWidget(mmoHint);
  return page;
}

// Clearing first makes a second call start over instead of appending another set of rows. The
// figures are placeholders until UpdateValues replaces them.
void TfrmMain::FillLV() {
  lvHDDSpaces->clear();
  for (int row = 0; row < kScenarioCount; ++row) {
    auto* item = new QTreeWidgetItem(lvHDDSpaces);
    item->setText(0, Utf8(kScenarios[std::size_t(row)].Text));
    // Column 0 is the scenario's caption, so the periods fill columns 1 to kPeriodCount.
    for (int c = 1; c <= kPeriodCount; ++c) item->setText(c, QStringLiteral("0"));
    PaintRow(item, row);
  }
}

void TfrmMain::UpdateValues() {
  TCalcInput in;
  in.Quality = cbbQuality->currentIndex();
  in.Network = cbbNetwork->currentIndex();
  in.Resolution = cbbResolution->currentIndex();
  // The fields hold at most 4 and 3 characters, so a number in them is in range.
  for (auto [edit, value] : {std::pair{edtCamsNum, &in.Cameras}, std::pair{edtFPS, &in.FPS}}) {
    // Stays false when the text is not all digits, because toInt is then not called; both kinds of
    // failure end in the same message.
    bool ok = false;
    const QString text = edit->text();
    // toInt alone would also take a sign or surrounding blanks, so "-5" and " 12" are turned down
    // here while "12" goes through. Pasted text is checked here too, as it does not pass
    // eventFilter character by character.
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
      return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    *value = digitsOnly ? text.toInt(&ok) : 0;
    if (!ok) {
      QMessageBox::critical(this, Utf8(kProductName),
                            Utf8("\"%1\" не является целым числом").arg(text));
      // Leaving before Calculate keeps the previous results on screen; the second field is not
      // looked at.
      return;
    }
  }
  const TCalcResult result = Calculate(in);
  // The decimal sign comes from the user's locale; the numbers in result stay unformatted, and the
  // processor list below is filled from them.
  const TCalcTexts texts = FormatResult(result, QLocale().decimalPoint().toStdString());

  // The rows are reused, not rebuilt: the text for period c goes to column c + 1, so Disk[0][0]
  // lands in the first row, second column.
  for (int row = 0; row < kScenarioCount; ++row) {
    QTreeWidgetItem* item = lvHDDSpaces->topLevelItem(row);
    for (int c = 0; c < kPeriodCount; ++c)
      item->setText(c + 1, QString::fromStdString(texts.Disk[std::size_t(row)][std::size_t(c)]));
  }
  edtReqBandwidth->setText(QString::fromStdString(texts.Bandwidth));
  edtEffectiveFPS->setText(QString::fromStdString(texts.EffectiveFPS));
  edtNetworkUtilization->setText(QString::fromStdString(texts.NetworkUtilization));
  SetAlarm(edtNetworkUtilization, texts.UtilizationAlarm);
  edtFrameSize->setText(QString::fromStdString(texts.FrameSize));

  // Unlike the disk table, this list is rebuilt on every estimate, with as many rows as the result
  // has entries.
  lvCPU->clear();
  for (const TCPUEntry& cpu : result.CPUs) {
    auto* item = new QTreeWidgetItem(lvCPU);
    item->setText(0, Utf8(cpu.Model));
    item->setText(1, QString::number(cpu.Index));
    // The constructor has already appended the item, so its row is the count less one: the first
    // item sees a count of 1 and is painted as row 0, tinted.
    PaintRow(item, lvCPU->topLevelItemCount() - 1);
  }
  mmoHint->setPlainText(QString::fromStdString(texts.Hint));
  // An empty hint means no warning, so the memo goes back to its calm colours together with its
  // text.
  SetAlarm(mmoHint, !texts.Hint.empty());
  edtRAM->setText(QString::fromStdString(texts.RAM));
}

void TfrmMain::edtChange(QLineEdit* Edit) {
  // An emptied field reads "1"; setting it comes back here with the new text.
  if (Edit->text().isEmpty()) {
    // Clearing "5" arrives here as "", the field becomes "1", and the nested call runs the
    // estimate. The return keeps the outer call from running it a second time.
    Edit->setText(QStringLiteral("1"));
    return;
  }
  UpdateValues();
}

// Only Base and Text are changed, while the calm colours are read from Window and WindowText. That
// is why false restores the look after an alarm without anything being saved.
void TfrmMain::SetAlarm(QWidget* Output, bool Alarm) {
  QPalette palette = Output->palette();
  palette.setColor(QPalette::Base, Alarm ? kAlarmColor : palette.color(QPalette::Window));
  palette.setColor(QPalette::Text, Alarm ? QColor(Qt::black) : palette.color(QPalette::WindowText));
  Output->setPalette(palette);
}

// Returning true swallows the event before the watched widget sees it; whatever is not handled
// goes on to the base class.
bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == edtCamsNum || Watched == edtFPS) {
    if (Event->type() == QEvent::KeyPress) {
      // Control characters, blanks and digits pass; any other character is refused.
      const QString text = static_cast<QKeyEvent*>(Event)->text();
      // Arrow keys carry no text and pass. Ctrl+C carries code 3 and passes, "7" passes, and "a"
      // with code 97 is swallowed.
      if (!text.isEmpty() && text[0].unicode() > 32 && !(text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')))
        return true;
    } else if (Event->type() == QEvent::ShortcutOverride) {
      // Ctrl+A belongs to the about box, not to the field's select-all.
      const auto* key = static_cast<QKeyEvent*>(Event);
      // A line edit claims this key by accepting the override event. Stopped here, the event stays
      // unclaimed and the key reaches the window's AAbout shortcut.
      if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_A)) return true;
    }
  } else if (Watched == imgBanner && Event->type() == QEvent::MouseButtonRelease) {
    ASiteExecute();
    return true;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void TfrmMain::OpenOrComplain(const QUrl& Url) {
  // False means the desktop could not start a program for the address; the message shows the
  // address so the user can open it by hand.
  if (!OpenUrl(Url))
    QMessageBox::warning(this, Utf8(kProductName), Utf8("Не удалось открыть %1").arg(Url.toDisplayString()));
}

void TfrmMain::AExitExecute() { close(); }

void TfrmMain::AHelpExecute() {
  const QString path = QDir(FHelpFolder).filePath(QStringLiteral("calc.html"));
  // Checked first so that a missing page gets its own message instead of the general one about
  // opening.
  if (!QFileInfo(path).isFile()) {
    QMessageBox::critical(this, Utf8("Файл не найден"), Utf8("Не найден файл справки!"));
    return;
  }
  // fromLocalFile turns a file path into a proper file URL, including drive letters and characters
  // that a URL would read as special.
  OpenOrComplain(QUrl::fromLocalFile(path));
}

void TfrmMain::ASiteExecute() { OpenOrComplain(QUrl(FSiteUrl)); }

void TfrmMain::AAboutExecute() {
  // Both values go into one arg call, which replaces %1 and %2 in a single pass, so a percent mark
  // inside a value is not taken for a place to fill.
  QMessageBox::about(this, Utf8("О программе"),
                     Utf8("<b>%1</b><br>Версия %2<br><br>Расчёт дискового пространства, сети, "
                          "процессора и памяти для системы видеонаблюдения.")
                         .arg(Utf8(kProductName), QStringLiteral(KX_VERSION)));
}
