/*
 * Lists the scene files found under one folder for a chosen day and lets the user view, sort,
 * delete and open them. ShowFiles drives a listing: it empties the model, has Scan refill it by
 * walking the folder tree, then updates the count, sorts, and enables or disables the actions. The
 * first item of a row carries the path and the raw sort values, so sorting, deleting and opening
 * work from that item and not from the displayed text. The sort rule sits in file-level variables
 * read by the items' own comparison, so it has to be set before the model is sorted. The table and
 * the icon view share one model and one selection, and switching between them keeps the chosen
 * row.
 */
#include "ArchiveForm.h"

#include "ArchiveFormat.h"
#include "Encoding.h"
#include "FilesUtils.h"
#include "FormatSettings.h"
#include "RetentionForecast.h"
#include "SceneFileLock.h"
#include "StringUtils.h"
#include "Texts.h"
#include "Utils.h"
#include "WidgetUtils.h"
#include "WorkspaceUi.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cctype>

namespace {

// What a row's first item carries besides its caption.
constexpr int kPathRole = Qt::UserRole;         // the data file, Windows-1251 bytes
constexpr int kCaptionRole = Qt::UserRole + 1;  // the caption, Windows-1251 bytes
// Time and size are kept raw beside their formatted columns, so that they compare as numbers and
// not as text.
constexpr int kCreatedRole = Qt::UserRole + 2;  // TDateTime
constexpr int kSizeRole = Qt::UserRole + 3;     // bytes

// In the order of the model's columns: name, size, time.
constexpr int kColumnWidths[] = {200, 100, 200};
constexpr int kStatusPanelWidth = 200;

// The sort every archive page shares for the whole run.
int gSortColumn = 0;
// CompareScenes multiplies by this, so the start state, column 0 with -1, lists names from last to
// first.
int gSortDirection = -1;
// ShowSortPicture tests this only for zero; the way the arrow points is worked out from column and
// direction.
int gSortPicture = 0;  // on gSortColumn's header; 0 none

template <typename T>
int Sign(T Value) {
  // Converting a difference straight to int would lose it: two times 6 hours apart differ by 0.25,
  // which truncates to 0, while Sign gives 1. A large 64-bit size difference might not fit an int
  // either.
  return (Value > T(0)) - (Value < T(0));
}

// The list's compare rule, by the shared column and direction.
int CompareScenes(const QStandardItem& A, const QStandardItem& B) {
  int result = 0;
  switch (gSortColumn) {
    case 0:
      result = NaturalCompare(A.data(kCaptionRole).toByteArray().toStdString(),
                              B.data(kCaptionRole).toByteArray().toStdString());
      break;
    // The operands are swapped against the name case, so direction 1 puts the largest first: with
    // A 100 and B 300 bytes the result is Sign(200) = 1, and A goes after B.
    case 1: result = Sign(B.data(kSizeRole).toLongLong() - A.data(kSizeRole).toLongLong()); break;
    default: result = Sign(B.data(kCreatedRole).toDouble() - A.data(kCreatedRole).toDouble()); break;
  }
  return Sign(result) * gSortDirection;
}

// A row's first item; the model sorts by it whatever the sort column.
class TSceneItem : public QStandardItem {
 public:
  using QStandardItem::QStandardItem;
  // Equal scenes compare as 0 and so neither is less than the other, in both directions, as a sort
  // requires.
  bool operator<(const QStandardItem& Other) const override { return CompareScenes(*this, Other) < 0; }
};

// A QStandardItem is editable by default; setting just these two flags takes that away. The item
// is handed back so that the call can stand inside a row's list.
QStandardItem* ReadOnlyItem(QStandardItem* Item) {
  Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return Item;
}

// A strip of film with a picture in it, drawn so the page needs no picture
// files; Side is 16 or 32.
QPixmap FilmPixmap(int Side) {
  QPixmap pixmap(Side, Side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // All coordinates below are on a 16-unit grid; for Side 32 the scale is 2, and the 12-unit wide
  // picture becomes 24 pixels.
  painter.scale(Side / 16.0, Side / 16.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(52, 60, 74));
  painter.drawRoundedRect(QRectF(0.5, 2, 15, 12), 1.5, 1.5);
  painter.setBrush(QColor(235, 238, 242));
  // The holes start at 1.6, 5.2, 8.8 and 12.4; the last ends at 14.2, within the strip's right
  // edge at 15.5.
  for (int i = 0; i < 4; ++i) {
    painter.drawRect(QRectF(1.6 + i * 3.6, 2.9, 1.8, 1.2));
    painter.drawRect(QRectF(1.6 + i * 3.6, 11.9, 1.8, 1.2));
  }
  QLinearGradient sky(0, 5, 0, 11);
  sky.setColorAt(0, QColor(96, 160, 230));
  sky.setColorAt(0.6, QColor(150, 200, 240));
  // This stop almost touches the one before it, which gives a sharp horizon instead of a blend, at
  // y = 5 + 0.6 * 6 = 8.6.
  sky.setColorAt(0.61, QColor(88, 160, 80));
  sky.setColorAt(1, QColor(70, 130, 60));
  painter.setBrush(sky);
  painter.drawRect(QRectF(2, 5, 12, 6));
  return pixmap;
}

// The pictures of the three view buttons, drawn in the toolbar's colours:
// rows under a header (table), four big tiles (large icons), tiles with a
// line beside each (small icons).
QIcon ViewGlyph(TViewStyle Style) {
  QPixmap pixmap(20, 20);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  const QColor ink(40, 60, 90), tile(96, 150, 215);
  painter.setPen(Qt::NoPen);
  if (Style == vsReport) {
    painter.setBrush(ink);
    painter.drawRect(2, 3, 16, 3);
    for (int row = 0; row < 3; ++row) painter.drawRect(2, 8 + row * 3, 16, 1);
    painter.drawRect(8, 6, 1, 9);
  } else if (Style == vsIcon) {
    painter.setBrush(tile);
    for (int i = 0; i < 4; ++i) painter.drawRect(2 + (i % 2) * 9, 2 + (i / 2) * 9, 7, 7);
  } else {
    for (int i = 0; i < 6; ++i) {
      // Two columns by three rows: i = 5 gives x = 11 and y = 13, and its line ends at x = 19,
      // just inside the 20 pixels.
      const int x = 1 + (i % 2) * 10, y = 3 + (i / 2) * 5;
      painter.setBrush(tile);
      painter.drawRect(x, y, 3, 3);
      painter.setBrush(ink);
      painter.drawRect(x + 4, y + 1, 4, 1);
    }
  }
  return QIcon(pixmap);
}

const QIcon& SceneIcon() {
  // Built on the first call and not at program load, because a QPixmap needs the application
  // object to exist.
  static const QIcon icon = [] {
    QIcon result;
    result.addPixmap(FilmPixmap(16));
    result.addPixmap(FilmPixmap(32));
    return result;
  }();
  return icon;
}

// The classic short date format in the form of a Qt date format, so the date
// picker shows the day as the list's time column does.
QString QtDateFormat(const TFormatSettings& Settings) {
  // With the separator '.', "dd/mm/yyyy" becomes "dd.MM.yyyy". Letters other than d, m and y are
  // quoted so that Qt shows them as they stand.
  QString result;
  for (const char c : Settings.ShortDateFormat) {
    // Qt reads a lower-case m as minutes, so months have to be upper case.
    if (c == 'm' || c == 'M') result += QLatin1Char('M');
    else if (c == 'd' || c == 'D' || c == 'y' || c == 'Y') result += QLatin1Char(char(std::tolower(c)));
    else if (c == '/') result += AnsiToQString(std::string(1, Settings.DateSeparator));
    else if (std::isalpha(static_cast<unsigned char>(c))) result += QStringLiteral("'") + QLatin1Char(c) + QLatin1Char('\'');
    else result += AnsiToQString(std::string(1, c));
  }
  return result.isEmpty() ? QStringLiteral("dd.MM.yyyy") : result;
}

}  // namespace

// ---- TArchiveList ----

TArchiveList::TArchiveList(QWidget* Parent) : QStackedWidget(Parent) {
  setObjectName(QStringLiteral("lstvwArchive"));
  FModel = new QStandardItemModel(0, 3, this);
  FModel->setHorizontalHeaderLabels({Utf8(kColumnName), Utf8(kColumnSize), Utf8(kColumnTime)});

  FTable = new QTableView;
  FTable->setObjectName(QStringLiteral("lstvwArchiveReport"));
  FTable->setModel(FModel);
  FTable->setShowGrid(true);
  FTable->setWordWrap(false);
  FTable->setIconSize(QSize(16, 16));
  FTable->verticalHeader()->hide();
  FTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 6);
  QHeaderView* header = FTable->horizontalHeader();
  // A click only reports its section, and ColumnClick does the sorting. The table's own sorting
  // would compare the items of the clicked column, and those of columns 1 and 2 hold plain text.
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The header has sections only once the model is set, so the widths come after setModel.
  for (int c = 0; c < 3; ++c) FTable->setColumnWidth(c, kColumnWidths[c]);

  FIcons = new QListView;
  FIcons->setObjectName(QStringLiteral("lstvwArchiveIcons"));
  FIcons->setModel(FModel);
  // A view accepts only a selection model made for its own model, and setModel gives the view a
  // new one. So this has to follow both setModel calls, and setting a model again would part the
  // two selections.
  FIcons->setSelectionModel(FTable->selectionModel());
  FIcons->setMovement(QListView::Static);
  FIcons->setResizeMode(QListView::Adjust);
  FIcons->setWrapping(true);
  FIcons->setUniformItemSizes(true);

  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(FTable), static_cast<QAbstractItemView*>(FIcons)}) {
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    SetExplorerTheme(view);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
  }
  addWidget(FTable);
  addWidget(FIcons);
  setCurrentWidget(FTable);
}

QItemSelectionModel* TArchiveList::Selection() const { return FTable->selectionModel(); }

QAbstractItemView* TArchiveList::ActiveView() const {
  return FViewStyle == vsReport ? static_cast<QAbstractItemView*>(FTable) : FIcons;
}

void TArchiveList::SetViewStyle(TViewStyle Value) {
  // Set before the rest, because ActiveView below picks the page by it.
  FViewStyle = Value;
  if (Value == vsIcon) {
    FIcons->setViewMode(QListView::IconMode);
    FIcons->setFlow(QListView::LeftToRight);
    FIcons->setIconSize(QSize(32, 32));
    FIcons->setGridSize(QSize(120, 64));
    FIcons->setWordWrap(true);
  } else if (Value != vsReport) {
    // Small icons run in rows, a list in columns.
    FIcons->setViewMode(QListView::ListMode);
    FIcons->setFlow(Value == vsSmallIcon ? QListView::LeftToRight : QListView::TopToBottom);
    FIcons->setIconSize(QSize(16, 16));
    FIcons->setGridSize(QSize(160, FIcons->fontMetrics().height() + 8));
    FIcons->setWordWrap(false);
  }
  // The modes above reset the wrapping.
  FIcons->setWrapping(true);
  setCurrentWidget(ActiveView());
  // The selection is shared, but each view scrolls on its own, so the current row may be out of
  // sight in the view just shown.
  const QModelIndex current = Selection()->currentIndex();
  if (current.isValid()) ActiveView()->scrollTo(current);
}

int TArchiveList::Count() const { return FModel->rowCount(); }

int TArchiveList::SelectedRow() const {
  const QModelIndexList rows = Selection()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TArchiveList::FocusRow(int Row) {
  // A row outside the list gives an invalid index, and the selection stays as it was.
  const QModelIndex index = FModel->index(Row, 0);
  if (!index.isValid()) return;
  // SelectedRow relies on selectedRows, which reports a row only when all its columns are
  // selected; hence the Rows flag.
  Selection()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ActiveView()->scrollTo(index);
}

// ---- TfrmArchive ----

TfrmArchive::TfrmArchive(QWidget* Parent) : QWidget(Parent), Opener(TSceneOpener::System()) {
  setObjectName(QStringLiteral("frmArchive"));
  QFont font = this->font();
  AssignSystemFont(font);
  setFont(font);
  CreationTime = [](std::string_view FileName) { return FileBirthTime(FileName); };

  const auto action = [this](const char* Caption, const char* Name, const QIcon& Icon, const QKeySequence& Shortcut) {
    auto* a = new QAction(Icon, Utf8(Caption), this);
    a->setObjectName(QString::fromLatin1(Name));
    a->setToolTip(Utf8(Caption));
    a->setStatusTip(Utf8(Caption));
    a->setShortcut(Shortcut);
    // The keys work while the page has the focus, not in the rest of the window.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // With this context a key works for the widgets that hold the action and their children, so
    // the page itself must hold it, not just the toolbar.
    addAction(a);
    return a;
  };
  AShowFiles = action(kShowFiles, "AShowFiles", QIcon(), {});
  AShowTable = action(kShowTable, "AShowTable", ViewGlyph(vsReport), QKeySequence(Qt::CTRL | Qt::Key_T));
  AShowSmallIcon = action(kShowSmallIcon, "AShowSmallIcon", ViewGlyph(vsSmallIcon), QKeySequence(Qt::CTRL | Qt::Key_S));
  AShowLargeIcon = action(kShowLargeIcon, "AShowLargeIcon", ViewGlyph(vsIcon), QKeySequence(Qt::CTRL | Qt::Key_L));
  ADeleteFile = action(kDel, "ADeleteFile", style()->standardIcon(QStyle::SP_TrashIcon), QKeySequence(Qt::Key_F8));
  ARefresh = action(kRefreshList, "ARefresh", style()->standardIcon(QStyle::SP_BrowserReload), QKeySequence(Qt::Key_F5));
  AOpen = action(kOpenScene, "AOpen", style()->standardIcon(QStyle::SP_MediaPlay), {});
  ADeleteFile->setEnabled(false);
  AOpen->setEnabled(false);
  // An action group is exclusive by default: checking one view unchecks the other two.
  auto* views = new QActionGroup(this);
  for (QAction* a : {AShowTable, AShowSmallIcon, AShowLargeIcon}) {
    a->setCheckable(true);
    views->addAction(a);
  }
  // Matches the list's initial vsReport. setChecked does not emit triggered, so this marks the
  // button and switches nothing.
  AShowTable->setChecked(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* toolbar = new QToolBar;
  toolbar->setObjectName(QStringLiteral("tlbrArchive"));
  toolbar->setIconSize(QSize(20, 20));
  edtDate = new QDateEdit;
  edtDate->setObjectName(QStringLiteral("edtDate"));
  edtDate->setCalendarPopup(true);
  edtDate->setDisplayFormat(QtDateFormat(*FormatSettings()));
  edtDate->setDate(QDate::currentDate());
  toolbar->addWidget(edtDate);
  auto* showFiles = new QToolButton;
  showFiles->setObjectName(QStringLiteral("btnShowFiles"));
  showFiles->setDefaultAction(AShowFiles);
  showFiles->setToolButtonStyle(Qt::ToolButtonTextOnly);
  toolbar->addWidget(showFiles);
  toolbar->addSeparator();
  toolbar->addActions({AShowTable, AShowLargeIcon, AShowSmallIcon});
  toolbar->addSeparator();
  toolbar->addActions({ADeleteFile, AOpen});
  toolbar->addSeparator();
  toolbar->addAction(ARefresh);
  layout->addWidget(toolbar);

  lstvwArchive = new TArchiveList;
  layout->addWidget(lstvwArchive, 1);

  auto* status = new QWidget;
  status->setObjectName(QStringLiteral("stbrArchive"));
  auto* statusLayout = new QHBoxLayout(status);
  statusLayout->setContentsMargins(2, 1, 2, 1);
  statusLayout->setSpacing(2);
  // Taken by reference, so the loop fills the member array, whose pointers are unset until here.
  for (QLabel*& panel : stbrArchive) {
    panel = new QLabel;
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setMinimumWidth(kStatusPanelWidth);
    statusLayout->addWidget(panel);
  }
  statusLayout->addStretch(1);
  layout->addWidget(status);

  pmArchive = new QMenu(this);
  pmArchive->setObjectName(QStringLiteral("pmArchive"));
  pmArchive->addAction(AOpen);
  pmArchive->addSeparator();
  QMenu* viewMenu = pmArchive->addMenu(Utf8(kViewMenu));
  viewMenu->addActions({AShowTable, AShowLargeIcon, AShowSmallIcon});
  pmArchive->addSeparator();
  pmArchive->addAction(ADeleteFile);

  connect(AShowFiles, &QAction::triggered, this, &TfrmArchive::ShowFiles);
  connect(ARefresh, &QAction::triggered, this, &TfrmArchive::ShowFiles);
  connect(ADeleteFile, &QAction::triggered, this, &TfrmArchive::DeleteScene);
  connect(AOpen, &QAction::triggered, this, &TfrmArchive::OpenScene);
  connect(AShowTable, &QAction::triggered, this, [this] { lstvwArchive->SetViewStyle(vsReport); });
  connect(AShowSmallIcon, &QAction::triggered, this, [this] { lstvwArchive->SetViewStyle(vsSmallIcon); });
  connect(AShowLargeIcon, &QAction::triggered, this, [this] { lstvwArchive->SetViewStyle(vsIcon); });
  connect(lstvwArchive->Table()->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmArchive::ColumnClick);
  // One connection serves the table and the icons, as both use this selection model.
  connect(lstvwArchive->Selection(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(lstvwArchive->Table()),
                                  static_cast<QAbstractItemView*>(lstvwArchive->Icons())}) {
    view->installEventFilter(this);
    connect(view, &QAbstractItemView::doubleClicked, this, [this] { OpenScene(); });
    // The position arrives in the coordinates of the viewport, not of the view with its header and
    // frame, so it is mapped from there.
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& At) { pmArchive->popup(view->viewport()->mapToGlobal(At)); });
  }
  // A page made later in the run starts with the sort arrow that earlier pages have set.
  ShowSortPicture();
  UpdateCount();
}

TDateTime TfrmArchive::Date() const {
  const QDate date = edtDate->date();
  return EncodeDate(date.year(), date.month(), date.day());
}

void TfrmArchive::SetDate(TDateTime Value) {
  int year, month, day;
  DecodeDate(Value, year, month, day);
  edtDate->setDate(QDate(year, month, day));
}

bool TfrmArchive::eventFilter(QObject* Watched, QEvent* Event) {
  // Only a Delete without modifiers is taken, and returning true keeps it from the view. This path
  // does not go through ADeleteFile, so it also runs with nothing selected; DeleteScene copes with
  // that.
  if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete &&
      static_cast<QKeyEvent*>(Event)->modifiers() == Qt::NoModifier) {
    DeleteScene();
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

// ---- Listing ----

void TfrmArchive::Scan(QStandardItemModel& List, const std::string& Folder, TDateTime Date) const {
  // Folder must end with "/", since names are appended to it directly; the recursion below adds
  // the slash itself.
  if (Folder.empty() || !DirectoryExists(Folder)) return;
  QList<QList<QStandardItem*>> rows;
  for (const std::string& name : ListFolder(Folder, TListFilter::Both)) {
    if (name.empty() || name.front() == '.') continue;  // hidden
    const std::string path = Folder + name;
    // Links are neither followed nor listed, as the scene remover walks.
    const auto entry = ReadArchiveEntry(path);
    if (!entry) continue;
    if (entry->Folder) {
      Scan(List, path + "/", Date);
      continue;
    }
    // The day is matched against the last write, while the time column shows the creation: a scene
    // created at 23:50 on the 4th and last written at 00:10 on the 5th is listed under the 5th
    // with a time on the 4th.
    if (ExtractFileExt(name) != kSceneDataExt || !SameDate(FileWriteTime(path), Date)) continue;
    const TDateTime created = CreationTime(path);
    auto* caption = new TSceneItem(SceneIcon(), AnsiToQString(ExtractNameOnly(path)));
    caption->setData(QByteArray::fromStdString(path), kPathRole);
    caption->setData(QByteArray::fromStdString(ExtractNameOnly(path)), kCaptionRole);
    caption->setData(created, kCreatedRole);
    // Stored as 64 bits and read back with toLongLong, so sizes beyond 2 GB keep their value.
    caption->setData(qint64(entry->File.Size), kSizeRole);
    rows.append({ReadOnlyItem(caption), ReadOnlyItem(new QStandardItem(AnsiToQString(FormatSize(entry->File.Size)))),
                 ReadOnlyItem(new QStandardItem(AnsiToQString(FormatDateTime("c", created))))});
  }
  // appendRow hands the items over to the model, which owns them from here on. Subfolders have
  // added their rows already during the loop, so the order is arbitrary until SortList runs.
  for (QList<QStandardItem*>& row : rows) List.appendRow(row);
}

void TfrmArchive::ShowFiles() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Keeps the views from repainting for each folder's batch; it must be switched on again before
  // leaving.
  lstvwArchive->setUpdatesEnabled(false);
  // Removes the rows but keeps the header labels, which clear() would drop as well.
  lstvwArchive->Model()->setRowCount(0);
  if (DirectoryExists(FArchiveFolder)) Scan(*lstvwArchive->Model(), FArchiveFolder, Date());
  lstvwArchive->setUpdatesEnabled(true);
  QApplication::restoreOverrideCursor();
  UpdateCount();
  // Scan appends unsorted rows, so each listing is sorted afresh by the shared rule.
  SortList();
  UpdateActions();
}

std::string TfrmArchive::ScenePath(int Row) const {
  const QStandardItem* item = lstvwArchive->Model()->item(Row, 0);
  // A row outside the list has no item and gives an empty path.
  return item ? item->data(kPathRole).toByteArray().toStdString() : std::string();
}

void TfrmArchive::UpdateCount() {
  stbrArchive[0]->setText(Utf8(kFound1) + QString::number(lstvwArchive->Count()) + Utf8(kFound2));
}

void TfrmArchive::UpdateActions() {
  const bool selected = lstvwArchive->SelectedRow() >= 0;
  AOpen->setEnabled(selected);
  ADeleteFile->setEnabled(selected);
}

// ---- Sorting ----

int TfrmArchive::SortColumn() { return gSortColumn; }
int TfrmArchive::SortDirection() { return gSortDirection; }
int TfrmArchive::SortPicture() { return gSortPicture; }

void TfrmArchive::ResetSort() {
  gSortColumn = 0;
  gSortDirection = -1;
  gSortPicture = 0;
}

// Column 0 whatever the user chose, because only its items are TSceneItem. The order stays
// ascending because CompareScenes applies the direction already; a descending sort would turn it
// round twice.
void TfrmArchive::SortList() { lstvwArchive->Model()->sort(0, Qt::AscendingOrder); }

void TfrmArchive::ColumnClick(int Column) {
  if (Column < 0 || Column > 2) return;
  gSortColumn = Column;
  // Taken from the old direction, so it must stay before the flip. From the start state a click on
  // the size column gives picture 2 and direction 1, largest first; a click on the name column
  // then gives picture 1 and direction -1, although the column is a new one.
  gSortPicture = gSortDirection == -1 ? 2 : 1;
  gSortDirection = gSortDirection == -1 ? 1 : -1;
  ShowSortPicture();
  SortList();
}

// The header's arrow tells which way the list runs: pointing up while the
// values grow down the list (direction 1 makes names grow but sizes and times
// fall). Qt's header draws the descending order as the arrow pointing up.
void TfrmArchive::ShowSortPicture() {
  QHeaderView* header = lstvwArchive->Table()->horizontalHeader();
  header->setSortIndicatorShown(gSortPicture != 0);
  if (gSortPicture == 0) {
    // Section -1 stands for no column, so no header keeps an arrow.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    return;
  }
  // For sizes with direction 1 this is false == true, so not growing; with direction -1 it is
  // false == false, so growing. Names are the other way round.
  const bool growing = (gSortColumn == 0) == (gSortDirection == 1);
  header->setSortIndicator(gSortColumn, growing ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// ---- Delete and open ----

void TfrmArchive::DeleteScene() {
  const int row = lstvwArchive->SelectedRow();
  const std::string path = row >= 0 ? ScenePath(row) : std::string();
  // A file that is already gone brings up no question, and its row stays until the next listing.
  if (row >= 0 && FileExists(path) &&
      ShowMessage(this, Utf8(kDeleteFileQuestion) + AnsiToQString(ExtractFileName(path)) + QLatin1Char('?'),
                  Utf8(kDeleteFileCaption), QMessageBox::Question,
                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
    // Through the scene-file lock: a scene a recorder holds open, or a
    // write-protected one, stays whole.
    if (!DeleteWritableSceneFile(path)) {
      ShowMessage(this, Utf8(kDeleteFileFailed), Utf8(kError), QMessageBox::Critical);
    } else {
      // The row goes only after its file has gone, so a failed delete leaves the list as it was.
      // path is a copy and still serves to name the index once the item is destroyed.
      lstvwArchive->Model()->removeRow(row);
      // The index only once its data file is gone.
      DeleteWritableSceneFile(SceneIndexFileName(path));
      // Moves to the row above: after deleting row 3, row 2 is selected; after row 0, the one that
      // moved up into its place. An emptied list selects nothing.
      if (lstvwArchive->Count() > 0) lstvwArchive->FocusRow(row > 0 ? row - 1 : 0);
    }
  }
  // Reached on every way through, also after a refusal or a failure, so the count and the buttons
  // match the list.
  UpdateCount();
  UpdateActions();
}

void TfrmArchive::OpenScene() {
  const int row = lstvwArchive->SelectedRow();
  if (row < 0) return;
  const std::string path = ScenePath(row);
  if (!FileExists(path)) return;
  // NotOpened is the one result reported to the user; any other passes without a message.
  if (Opener.Open(path) == TSceneOpener::TResult::NotOpened) {
    ShowMessage(this, Utf8(kOpenFailed1) + AnsiToQString(ExtractFileName(path)) + Utf8(kOpenFailed2), Utf8(kError),
                QMessageBox::Critical);
  }
}
