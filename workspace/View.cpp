/*
 * Loads, saves, edits and runs views, which are pictures with camera containers placed on them. A
 * view file is read into a TViewFile, from which TView builds live child containers and
 * TViewThumbnail only a scaled drawing. TView and TViewItem share the dragging, resizing, snapping
 * and arrow keys of TBaseControl, and a container's changes are passed on through its view's
 * OnChanged. SetActive switches a view and its containers between design mode and running, when
 * each bound container owns a camera widget. Deleting a container is posted to the event loop, so
 * that it does not happen inside the container's own handler.
 */
#include "View.h"

#include "Encoding.h"
#include "CamText.h"
#include "FilesUtils.h"
#include "FontValue.h"
#include "IPCam2.h"
#include "IniFile.h"
#include "Texts.h"
#include "Workspace.h"
#include "WorkspaceUi.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The writer names the first section so; the reader's "General" is the same
// section, since names match without regard to case.
constexpr const char* kGeneralSection = "general";
// Width of the border zones that resize, and side of the handles drawn there.
constexpr int kZone = 5;
constexpr int kHandle = 5;
// Snapping distances: to the parent's edges (less than this), to a sibling's edges (up to this).
constexpr int kParentSnap = 5;
constexpr int kSiblingSnap = 3;

const QColor kBlue(49, 106, 197);
const QColor kGrey(153, 153, 153);
const QColor kRed(255, 0, 0);

// "Tahoma" of size 7 on a screen of 96 dots per inch.
QFont ViewFont() {
  QFont font(QStringLiteral("Tahoma"));
  // 7 points at 96 dots per inch are 7 * 96 / 72 = 9.33 pixels, taken as 9.
  font.setPixelSize(9);
  return font;
}

// A path as a view file holds it: written on Windows it has backslashes.
std::string FilePath(std::string_view Text) {
  std::string path(Text);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A missing key and text that is no number both give Default, while a number out of range is
// clamped. Negative sizes can pass through here; Place later raises them to 0.
int IntValue(const TIniSnapshot& Ini, std::string_view Section, std::string_view Key, int Default) {
  const auto text = Ini.Find(Section, Key);
  int value = Default;
  if (!text || !TryTextToInt(*text, value)) return Default;
  return std::clamp(value, -kMaxViewCoordinate, kMaxViewCoordinate);
}

// Nearest integer, halves to even, within the coordinates of a widget; NaN is 0.
int RoundToInt(double Value) {
  if (std::isnan(Value)) return 0;
  // Clamped before the cast, since converting a double beyond the range of int is undefined; an
  // infinity ends at the limit as well. Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
  // 4.
  return static_cast<int>(std::clamp(std::nearbyint(Value), double(-kMaxViewCoordinate), double(kMaxViewCoordinate)));
}

// GDI's rectangle leaves out the right and bottom edges; a 1-pixel outline inside Rect.
void Outline(QPainter& Painter, const QRect& Rect, const QColor& Colour) {
  Painter.setPen(Colour);
  Painter.setBrush(Qt::NoBrush);
  // Qt draws a 1-pixel outline one pixel wider and higher than the size it is given, so a Rect 100
  // wide is passed as 99 to cover columns 0 to 99.
  Painter.drawRect(Rect.x(), Rect.y(), Rect.width() - 1, Rect.height() - 1);
}

// A box of Text's width + 4 by its height + 2 at TopLeft, the text 2 pixels in
// from the left and 1 from the top.
void TextBox(QPainter& Painter, const QPoint& TopLeft, const QColor& Colour, const QString& Text) {
  const QFontMetrics metrics = Painter.fontMetrics();
  const QRect box(TopLeft, QSize(metrics.horizontalAdvance(Text) + 4, metrics.height() + 2));
  Painter.fillRect(box, Colour);
  Painter.setPen(Qt::white);
  Painter.drawText(box.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Text);
}

// Must use the same sums as TextBox, because PaintCentredBox centres with this size the box that
// TextBox then draws.
QSize TextBoxSize(const QFontMetrics& Metrics, const QString& Text) {
  return {Metrics.horizontalAdvance(Text) + 4, Metrics.height() + 2};
}

}  // namespace

// ---- the view file ----

bool ReadViewFile(const std::string& FileName, TViewFile& View) {
  if (!FileExists(FileName)) return false;
  const auto ini = TIniFile(FileName).Snapshot();
  // Filled apart and moved into View only at the end, so a false return leaves the caller's View
  // untouched.
  TViewFile read;
  const size_t sections = ini->Sections().size();
  // A file of the general section alone is a view without containers, of the default size.
  if (sections > 1) {
    read.HasContents = true;
    read.Width = IntValue(*ini, "General", "width", kDefaultViewWidth);
    read.Height = IntValue(*ini, "General", "height", kDefaultViewHeight);
    read.BitmapPath = FilePath(ini->Find("General", "BitmapPath").value_or(""));
    // The containers are counted, not looked for: sections "1" to the count.
    const size_t count = std::min(sections - 1, size_t(kMaxViewItems));
    // Four sections, the general one and "1" to "3", give three items. If a number is skipped, the
    // item for it is made of defaults, and sections past kMaxViewItems are not read.
    read.Items.resize(count);
    for (size_t n = 1; n <= count; ++n) {
      const std::string section = std::to_string(n);
      TThumbnailItem& item = read.Items[n - 1];
      item.ItemName = FilePath(ini->Find(section, "ItemName").value_or(""));
      item.Left = IntValue(*ini, section, "left", 0);
      item.Top = IntValue(*ini, section, "top", 0);
      item.Width = IntValue(*ini, section, "width", kDefaultViewWidth);
      item.Height = IntValue(*ini, section, "height", kDefaultViewHeight);
    }
  }
  View = std::move(read);
  return true;
}

bool WriteViewFile(const std::string& FileName, const TViewFile& View) {
  const std::string folder = ExtractFilePath(FileName);
  // A bare file name has no folder part, and nothing needs to be created for it.
  if (!folder.empty() && !ForceFolder(folder)) return false;
  try {
    // One replacement of the whole file: a new file is written beside the old
    // one and renamed over it, so a failure leaves the old file whole.
    TIniFile(FileName).Modify([&](TIniEditor& Ini) {
      // Old sections must go first: ReadViewFile counts sections, so one left from a deleted
      // container would come back as an item.
      Ini.Clear();
      Ini.WriteString(kGeneralSection, "width", std::to_string(View.Width));
      Ini.WriteString(kGeneralSection, "height", std::to_string(View.Height));
      Ini.WriteString(kGeneralSection, "BitmapPath", View.BitmapPath);
      for (size_t i = 0; i < View.Items.size(); ++i) {
        // Item 0 goes to section "1" and so on without gaps, which is the numbering ReadViewFile
        // expects.
        const std::string section = std::to_string(i + 1);
        const TThumbnailItem& item = View.Items[i];
        Ini.WriteString(section, "ItemName", item.ItemName);
        Ini.WriteString(section, "left", std::to_string(item.Left));
        Ini.WriteString(section, "top", std::to_string(item.Top));
        Ini.WriteString(section, "width", std::to_string(item.Width));
        Ini.WriteString(section, "height", std::to_string(item.Height));
      }
    });
    return true;
  } catch (const EIniFileException&) {
    return false;
  }
}

// ---- TBaseControl ----

TBaseControl::TBaseControl(QWidget* Parent) : QWidget(Parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);  // the cursor follows the zones
  setFont(ViewFont());
  // The starting point for ReportBounds, so that an event which brings no new geometry reports no
  // change.
  FReportedBounds = geometry();
}

void TBaseControl::SetDesignMode(bool Value) {
  if (Value == FDesignMode) return;
  FDesignMode = Value;
  if (!Value) {
    // A drag under way ends with design mode; otherwise the next mouse move would go on moving or
    // resizing the control.
    FMoving = false;
    FResizing = hzNone;
    unsetCursor();
  }
  update();
}

void TBaseControl::SetAlign(TAlign Value) {
  if (Value == FAlign) return;
  FAlign = Value;
  if (QWidget* parent = parentWidget()) {
    // Removed first so that going from one alignment to another keeps a single filter. The filter
    // lets eventFilter see the parent's resizes; alNone needs none and leaves the bounds as they
    // are.
    parent->removeEventFilter(this);
    if (Value != alNone) parent->installEventFilter(this);
  }
  ApplyAlign();
  update();
}

namespace {

// Bounds as an alignment leaves them: the sides it takes from the parent win
// over whatever was asked for.
QRect AlignedBounds(TAlign Align, const QWidget* Parent, const QRect& Bounds) {
  if (!Parent) return Bounds;
  const int pw = Parent->width(), ph = Parent->height();
  switch (Align) {
    case alNone: break;
    case alClient: return {0, 0, pw, ph};
    case alTop: return {0, 0, pw, Bounds.height()};
    // A control 40 high in a parent of 300 by 200 gets x 0, y 160, width 300 and height 40: only
    // its height is its own.
    case alBottom: return {0, ph - Bounds.height(), pw, Bounds.height()};
    case alLeft: return {0, 0, Bounds.width(), ph};
    case alRight: return {pw - Bounds.width(), 0, Bounds.width(), ph};
  }
  return Bounds;
}

}  // namespace

void TBaseControl::ApplyAlign() {
  if (FAlign != alNone) SetBounds(AlignedBounds(FAlign, parentWidget(), geometry()));
}

// Reports at most one change, and none when the bounds are already the ones asked for.
void TBaseControl::SetBounds(int Left, int Top, int Width, int Height) {
  if (Place(QRect(Left, Top, Width, Height))) DoChanged();
}

// Sets the geometry without calling OnChanged and tells whether it differed, leaving the report to
// the caller. Negative sizes become 0.
bool TBaseControl::Place(const QRect& Bounds) {
  const QRect bounds(Bounds.x(), Bounds.y(), std::max(Bounds.width(), 0), std::max(Bounds.height(), 0));
  if (bounds == geometry()) return false;
  // Known before the move and resize events come, so they report nothing again.
  FReportedBounds = bounds;
  setGeometry(bounds);
  // Read back because Qt may hold the widget to its minimum or maximum size, and the result can
  // then differ from the bounds asked for.
  FReportedBounds = geometry();
  return true;
}

// Catches geometry set from outside, not through Place, such as by a layout or a direct
// setGeometry. A move and resize done together give two events but one report, since the first one
// records the new bounds.
void TBaseControl::ReportBounds() {
  if (geometry() == FReportedBounds) return;
  FReportedBounds = geometry();
  DoChanged();
}

void TBaseControl::moveEvent(QMoveEvent* Event) {
  QWidget::moveEvent(Event);
  ReportBounds();
}

void TBaseControl::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  ReportBounds();
}

bool TBaseControl::eventFilter(QObject* Watched, QEvent* Event) {
  // The parent already has its new size when its resize event is delivered, so ApplyAlign can read
  // it here. The event itself is passed on.
  if (Watched == parentWidget() && Event->type() == QEvent::Resize) ApplyAlign();
  return QWidget::eventFilter(Watched, Event);
}

void TBaseControl::DoChanged() {
  if (OnChanged) OnChanged(*this);
}

// Zones exist only for a focused control in design mode, and one that fills its parent has none.
// In a control 100 wide, x up to 5 is the left zone and x from 95 the right one.
THitZone TBaseControl::HitZone(const QPoint& Point) const {
  if (!FDesignMode || !hasFocus() || FAlign == alClient) return hzNone;
  const int x = Point.x(), y = Point.y(), w = width(), h = height();
  const bool right = w - x <= kZone, left = x <= kZone, bottom = h - y <= kZone, top = y <= kZone;
  if (FAlign == alNone) {
    if (right && bottom) return hzBottomRight;
    if (left && top) return hzTopLeft;
    if (right && top) return hzTopRight;
    if (left && bottom) return hzBottomLeft;
  }
  // A later edge wins over an earlier one.
  THitZone zone = hzNone;
  // An aligned control can be resized only by its free edge, such as the right edge for alLeft;
  // the other sides belong to the parent.
  if (right && (FAlign == alNone || FAlign == alLeft)) zone = hzRight;
  if (left && (FAlign == alNone || FAlign == alRight)) zone = hzLeft;
  if (bottom && (FAlign == alNone || FAlign == alTop)) zone = hzBottom;
  if (top && (FAlign == alNone || FAlign == alBottom)) zone = hzTop;
  return zone;
}

namespace {

Qt::CursorShape ZoneCursor(THitZone Zone) {
  switch (Zone) {
    case hzLeft: case hzRight: return Qt::SizeHorCursor;
    case hzTop: case hzBottom: return Qt::SizeVerCursor;
    case hzTopLeft: case hzBottomRight: return Qt::SizeFDiagCursor;
    case hzTopRight: case hzBottomLeft: return Qt::SizeBDiagCursor;
    case hzNone: break;
  }
  return Qt::ArrowCursor;
}

}  // namespace

void TBaseControl::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QWidget::mousePressEvent(Event);
  const QPoint point = Event->position().toPoint();
  const THitZone zone = HitZone(point);
  if (zone != hzNone) {
    // The drag of a border: the opposite edges stay where they are.
    FResizing = zone;
    // Kept in the parent's coordinates, because the control's own origin shifts while its left or
    // top edge is dragged.
    FResizePress = parentWidget() ? mapToParent(point) : Event->globalPosition().toPoint();
    FResizeStart = geometry();
  } else if (FDesignMode && FAlign == alNone) {
    FMoving = true;
    setCursor(Qt::SizeAllCursor);
    // Kept in the control's own coordinates: MoveTo holds this point of the control under the
    // pointer. Since HitZone needs the focus, a press near the border of an unfocused control
    // starts a move, not a resize.
    FMovePress = point;
    setFocus(Qt::MouseFocusReason);
    raise();
  }
  // Accepted so that a press on a container does not also reach the view below it and start a drag
  // there.
  Event->accept();
}

void TBaseControl::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint point = Event->position().toPoint();
  if (FMoving) {
    MoveTo(point);
  } else if (FResizing != hzNone) {
    ResizeTo(parentWidget() ? mapToParent(point) : Event->globalPosition().toPoint());
  } else if (FDesignMode) {
    const THitZone zone = HitZone(point);
    if (zone == hzNone) unsetCursor();
    else setCursor(ZoneCursor(zone));
  }
  QWidget::mouseMoveEvent(Event);
}

void TBaseControl::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && (FMoving || FResizing != hzNone)) {
    FMoving = false;
    FResizing = hzNone;
    unsetCursor();
    update();
  }
  QWidget::mouseReleaseEvent(Event);
}

void TBaseControl::MoveTo(const QPoint& Pointer) {
  // With the control at x 100, pressed at 10 and the pointer now at 17, the new left is 17 + 100 -
  // 10 = 107.
  int a = Pointer.x() + x() - FMovePress.x();
  int b = Pointer.y() + y() - FMovePress.y();
  const int w = width(), h = height();
  if (const QWidget* parent = parentWidget()) {
    const int pw = parent->width(), ph = parent->height();
    // The parent's edges first, then each sibling in turn, each test on the
    // values as snapped so far.
    if (-4 <= b && b <= 4) b = 0;
    if (ph - kParentSnap < b + h && b + h < ph + kParentSnap) b = ph - h;
    if (-4 <= a && a <= 4) a = 0;
    // In a parent 400 wide, a control 100 wide at 297 ends at 397, between 395 and 405, so it
    // snaps to 300. Both comparisons are strict, so a distance of 5 does not snap.
    if (pw - kParentSnap < a + w && a + w < pw + kParentSnap) a = pw - w;
    const auto near = [](int A, int B) { return std::abs(A - B) <= kSiblingSnap; };
    for (const QObject* child : parent->children()) {
      const auto* sibling = qobject_cast<const QWidget*>(child);
      // Child windows such as menus have screen coordinates, which cannot be compared with
      // positions inside the parent.
      if (!sibling || sibling == this || sibling->isWindow()) continue;
      const QRect s = sibling->geometry();
      // Added up by hand because QRect::right() and bottom() are one less than the position plus
      // the size.
      const int right = s.x() + s.width(), bottom = s.y() + s.height();
      if (near(a, s.x())) a = s.x();
      if (near(b, s.y())) b = s.y();
      if (near(a, right)) a = right;
      if (near(b, bottom)) b = bottom;
      if (near(a + w, s.x())) a = s.x() - w;
      if (near(b + h, s.y())) b = s.y() - h;
      if (near(a + w, right)) a = right - w;
      if (near(b + h, bottom)) b = bottom - h;
    }
  }
  SetBounds(a, b, w, h);
  update();
}

// Works from the geometry at the press, not from the last step, so pulling past the minimum size
// and back brings the edge to the pointer again.
void TBaseControl::ResizeTo(const QPoint& Pointer) {
  const QPoint d = Pointer - FResizePress;
  int left = FResizeStart.x(), top = FResizeStart.y();
  int right = left + FResizeStart.width(), bottom = top + FResizeStart.height();
  const bool l = FResizing == hzLeft || FResizing == hzTopLeft || FResizing == hzBottomLeft;
  const bool r = FResizing == hzRight || FResizing == hzTopRight || FResizing == hzBottomRight;
  const bool t = FResizing == hzTop || FResizing == hzTopLeft || FResizing == hzTopRight;
  const bool b = FResizing == hzBottom || FResizing == hzBottomLeft || FResizing == hzBottomRight;
  // The moving edge stops at the minimum size and the opposite one stays put. Clamping the width
  // afterwards instead would push the control along once the limit is reached.
  if (l) left = std::min(left + d.x(), right - kMinControlWidth);
  if (r) right = std::max(right + d.x(), left + kMinControlWidth);
  if (t) top = std::min(top + d.y(), bottom - kMinControlHeight);
  if (b) bottom = std::max(bottom + d.y(), top + kMinControlHeight);
  SetBounds(left, top, right - left, bottom - top);
  update();
}

void TBaseControl::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Left: case Qt::Key_Up: case Qt::Key_Right: case Qt::Key_Down:
      // Only the focused control itself: arrows a camera inside leaves go on up.
      if (hasFocus()) {
        ArrowKey(Event->key(), Event->modifiers());
        Event->accept();
        return;
      }
      break;
    default:
      break;
  }
  KeyDown(Event);
}

void TBaseControl::KeyDown(QKeyEvent* Event) {
  // Ignored, the key goes on to the parent widget: keys pressed on a container reach its view.
  Event->ignore();
}

// Ctrl moves by one pixel and stops at the parent's edges, while Shift resizes by one pixel and
// limits only shrinking. With neither or both held the bounds stay the same.
void TBaseControl::ArrowKey(int Key, Qt::KeyboardModifiers Modifiers) {
  const bool ctrl = Modifiers & Qt::ControlModifier, shift = Modifiers & Qt::ShiftModifier;
  QRect r = geometry();
  const QWidget* parent = parentWidget();
  // Without a parent there is no right or bottom limit to moving.
  const int pw = parent ? parent->width() : INT_MAX, ph = parent ? parent->height() : INT_MAX;
  if (ctrl && !shift) {
    if (Key == Qt::Key_Left && r.x() > 0) r.moveLeft(r.x() - 1);
    if (Key == Qt::Key_Up && r.y() > 0) r.moveTop(r.y() - 1);
    if (Key == Qt::Key_Right && r.x() + r.width() < pw) r.moveLeft(r.x() + 1);
    if (Key == Qt::Key_Down && r.y() + r.height() < ph) r.moveTop(r.y() + 1);
  } else if (shift && !ctrl) {
    if (Key == Qt::Key_Left && r.width() > kMinControlWidth) r.setWidth(r.width() - 1);
    if (Key == Qt::Key_Up && r.height() > kMinControlHeight) r.setHeight(r.height() - 1);
    if (Key == Qt::Key_Right) r.setWidth(r.width() + 1);
    if (Key == Qt::Key_Down) r.setHeight(r.height() + 1);
  }
  // Every arrow key reports a change, also one that moved nothing. An aligned
  // control (a container filling the view) keeps its alignment.
  Place(AlignedBounds(FAlign, parent, r));
  update();
  // Place reports nothing itself, so this is the single report for the key press.
  DoChanged();
}

void TBaseControl::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  // Raising also moves the control to the end of its parent's child list, which is the order
  // StackedItems returns and SaveToFile writes.
  raise();
  update();
}

void TBaseControl::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  update();
}

void TBaseControl::PaintHandles(QPainter& Painter) const {
  const int w = width(), h = height();
  // For a width of 100 the middle handle runs from 95 / 2 = 47 to 105 / 2 = 52, five pixels like
  // the corner ones.
  const int midX = (w - kHandle) / 2, midXEnd = (w + kHandle) / 2;
  const int midY = (h - kHandle) / 2, midYEnd = (h + kHandle) / 2;
  const QRect handles[] = {
      {0, 0, kHandle, kHandle},          {w - kHandle, 0, kHandle, kHandle},
      {0, h - kHandle, kHandle, kHandle}, {w - kHandle, h - kHandle, kHandle, kHandle},
      {midX, 0, midXEnd - midX, kHandle}, {midX, h - kHandle, midXEnd - midX, kHandle},
      {0, midY, kHandle, midYEnd - midY}, {w - kHandle, midY, kHandle, midYEnd - midY},
  };
  for (const QRect& handle : handles) Painter.fillRect(handle, Qt::black);
}

void TBaseControl::PaintBar(QPainter& Painter, const QColor& Colour, const QString& Left,
                            const QString& Right) const {
  const QFontMetrics metrics = Painter.fontMetrics();
  Painter.fillRect(0, 0, width(), metrics.height() + 2, Colour);
  Painter.setPen(Qt::white);
  Painter.drawText(QRect(2, 1, width() - 2, metrics.height()), Qt::AlignLeft | Qt::AlignTop, Left);
  if (!Right.isEmpty()) {
    Painter.drawText(QRect(0, 1, width() - 4, metrics.height()), Qt::AlignRight | Qt::AlignTop, Right);
  }
}

void TBaseControl::PaintCentredBox(QPainter& Painter, const QColor& Colour, const QString& Text) const {
  const QSize box = TextBoxSize(Painter.fontMetrics(), Text);
  TextBox(Painter, QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), Colour, Text);
}

QString TBaseControl::BoundsText() const {
  return QStringLiteral("x=%1, y=%2 (%3x%4)").arg(x()).arg(y()).arg(width()).arg(height());
}

// ---- TView ----

TView::TView(QWidget* Parent) : TBaseControl(Parent) {
  SetBounds(0, 0, kDefaultViewWidth, kDefaultViewHeight);
}

TView::~TView() {
  // The containers first, while the view they report to is whole.
  const std::vector<TViewItem*> items = FItems;
  for (TViewItem* item : items) delete item;
}

// Adds the file's containers to those the view already has. A file without contents changes only
// the name, and an unreadable one changes nothing. The setters report through OnChanged, so a
// handler set beforehand also runs during loading.
bool TView::LoadFromFile(const std::string& FileName) {
  TViewFile file;
  if (!ReadViewFile(FileName, file)) return false;
  if (file.HasContents) {
    SetBounds(x(), y(), file.Width, file.Height);
    SetBitmapPath(file.BitmapPath);
    for (const TThumbnailItem& read : file.Items) {
      TViewItem* item = AddItem();
      item->SetItemName(read.ItemName);
      item->SetBounds(read.Left, read.Top, read.Width, read.Height);
    }
  }
  SetViewName(ExtractNameOnly(FileName));
  update();
  return true;
}

bool TView::SaveToFile(const std::string& FileName) const {
  TViewFile file;
  file.Width = width();
  file.Height = height();
  file.BitmapPath = FBitmapPath;
  // Written from the bottom container to the top one, so that loading, which adds each new one
  // above the last, restores the stacking. The order of FItems can differ once a container has
  // been raised.
  for (const TViewItem* item : StackedItems()) {
    const QRect r = item->geometry();
    file.Items.push_back({item->ItemName(), r.x(), r.y(), r.width(), r.height()});
  }
  return WriteViewFile(FileName, file);
}

void TView::SetActive(bool Value) {
  FActive = Value;
  SetDesignMode(!Value);
  setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
  update();
  // All are hidden first, then each appears in stacking order once its mode is set and its camera
  // started. This also brings back containers that ToggleMaximized had hidden.
  for (TViewItem* item : FItems) item->hide();
  for (TViewItem* item : StackedItems()) {
    item->SetActive(Value);
    item->show();
  }
}

void TView::SetBitmapPath(const std::string& Value) {
  const std::string path = camtext::Trim(Value);
  if (path == FBitmapPath) return;
  // The path is kept even if the picture cannot be read, so saving the view does not lose it.
  FBitmapPath = path;
  // A picture that cannot be read (missing, damaged, beyond the image limits)
  // leaves the one there was.
  TCamImage picture;
  if (FileExists(path) && picture.LoadFromBmpFile(path)) FBitmap.Swap(picture);
  DoChanged();
  update();
}

void TView::SetViewName(const std::string& Value) {
  if (Value == FViewName) return;
  FViewName = Value;
  DoChanged();
  update();
}

std::vector<TViewItem*> TView::StackedItems() const {
  std::vector<TViewItem*> stacked;
  // Qt keeps child widgets in stacking order, the bottom one first. The cast leaves out children
  // that are not containers.
  for (QObject* child : children()) {
    if (auto* item = dynamic_cast<TViewItem*>(child)) stacked.push_back(item);
  }
  return stacked;
}

TViewItem* TView::AddItem() {
  auto* item = new TViewItem(this);
  FItems.push_back(item);
  item->OnDblClick = [this](TViewItem& Sender) { ToggleMaximized(Sender); };
  item->OnChanged = [this](TBaseControl&) { DoChanged(); };
  item->SetActive(FActive);
  item->show();
  return item;
}

// Queued, so the work runs after the current key or menu handler has returned. Because the view is
// the context object, Qt drops the call if the view is destroyed first.
void TView::PostMessage(unsigned Message) {
  QMetaObject::invokeMethod(
      this,
      [this, Message] {
        if (Message == WM_VIEW_DELETE_ITEM) DeleteFocusedItems();
      },
      Qt::QueuedConnection);
}

void TView::DeleteFocusedItems() {
  const QPointer<TView> self(this);
  // Deleting a container erases it from FItems, which would upset a loop over the list itself.
  const std::vector<TViewItem*> items = FItems;
  for (TViewItem* item : items) {
    QPointer<TViewItem> guard(item);
    if (!item->hasFocus()) continue;
    const auto answer = ShowMessage(this, Utf8(kDeleteItemQuestion), Utf8(kDeleteItemCaption),
                                    QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
    // The box ran the event loop: the view or the container may be gone.
    if (!self) return;
    if (answer != QMessageBox::Yes || !guard) continue;
    // Moves the focus to the view before the deletion, so that Qt does not hand it to a later
    // container, which this loop would then ask about too.
    setFocus(Qt::OtherFocusReason);
    delete item;
    DoChanged();
  }
}

void TView::ItemDestroyed(TViewItem* Item) { std::erase(FItems, Item); }

// Works only in a running view. One double-click fills the view with the container and hides the
// others; the next one shows them and puts the container back.
void TView::ToggleMaximized(TViewItem& Item) {
  if (!FActive) return;
  if (Item.Maximized()) {
    for (TViewItem* other : FItems) {
      if (other != &Item) other->show();
    }
    // Switched off before the old bounds return; an alignment left on would stretch the container
    // again at the view's next resize.
    Item.SetAlign(alNone);
    Item.SetBounds(Item.RestoreBounds());
  } else {
    for (TViewItem* other : FItems) {
      if (other != &Item) other->hide();
    }
    // Must be saved before SetAlign, which overwrites the geometry with that of the whole view.
    Item.SetRestoreBounds(Item.geometry());
    Item.SetAlign(alClient);
  }
}

void TView::KeyDown(QKeyEvent* Event) {
  // Delete pressed on a focused container arrives here too, because TBaseControl::KeyDown ignores
  // it and Qt passes it to the parent.
  if (Event->key() == Qt::Key_Delete) {
    PostMessage(WM_VIEW_DELETE_ITEM);
    Event->accept();
    return;
  }
  TBaseControl::KeyDown(Event);
}

void TView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect all = rect();
  painter.fillRect(all, Qt::white);
  // The picture is stretched to the view's whole area. The path is tested too, since clearing it
  // leaves the last picture in FBitmap.
  if (!FBitmapPath.empty() && FBitmap.Width() > 0) painter.drawImage(all, FBitmap.Surface());
  if (FActive) return;
  const QColor colour = hasFocus() ? kRed : kGrey;
  painter.fillRect(all, QBrush(colour, Qt::FDiagPattern));
  PaintBar(painter, colour, BoundsText(), {});
  PaintCentredBox(painter, colour, FViewName.empty() ? QStringLiteral("View") : AnsiToQString(FViewName));
  if (DesignMode() && hasFocus()) PaintHandles(painter);
}

void TView::mouseDoubleClickEvent(QMouseEvent* Event) {
  Event->accept();
  if (OnDblClick) OnDblClick(*this);
}

void TView::mouseReleaseEvent(QMouseEvent* Event) {
  TBaseControl::mouseReleaseEvent(Event);
  // A release outside the view is no click, but a release that ends a drag inside it is.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick) OnClick(*this);
}

void TView::contextMenuEvent(QContextMenuEvent* Event) {
  if (FPopupMenu) FPopupMenu->exec(Event->globalPos());
}

// ---- TViewItem ----

TViewItem::TViewItem(TView* View) : TBaseControl(View), FView(View) {
  SetBounds(0, 0, kDefaultViewWidth, kDefaultViewHeight);
}

TViewItem::~TViewItem() {
  StopCamera();
  // Takes the container out of the view's list, so that no pointer to it remains there.
  if (FView) FView->ItemDestroyed(this);
}

// The position in FItems, counted from 0 in order of creation. Deleting a container lowers the
// numbers of those after it; raising one does not change them.
int TViewItem::Number() const {
  const auto& items = FView->Items();
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TViewItem::SetActive(bool Value) {
  if (Value == FActive) return;
  FActive = Value;
  SetDesignMode(!Value);
  setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
  if (Value) StartCamera();
  else StopCamera();
  update();
}

void TViewItem::SetItemName(const std::string& Value) {
  if (Value == FItemName) return;
  FItemName = Value;
  // An active container runs the camera it is bound to now.
  if (FActive) {
    StopCamera();
    StartCamera();
  }
  DoChanged();
  update();
}

void TViewItem::StartCamera() {
  // Only a bound file that does not exist counts as missing. An empty name means an unbound
  // container and leaves the flag false.
  FFileMissing = !FItemName.empty() && !FileExists(FItemName);
  if (FItemName.empty() || FFileMissing) return;
  // A file with no section is no camera file (damaged, or beyond what the INI
  // layer reads): the container stays empty rather than run a camera of defaults.
  if (TIniFile(FItemName).Snapshot()->Sections().empty()) return;
  auto* camera = new TIPCam2(this);
  if (!camera->Load(FItemName)) {
    // FCamera is set only after a successful load, so a failed one leaves the container running
    // without a camera.
    delete camera;
    return;
  }
  FCamera = camera;
  FCamera->setObjectName(QStringLiteral("IPCam"));
  // Lets eventFilter see double-clicks on the camera, which covers the whole container and would
  // receive them first.
  FCamera->installEventFilter(this);
  FCamera->setGeometry(rect());
  FCamera->show();
  // Connects last, once the camera has its size and is visible.
  FCamera->Connect();
}

void TViewItem::StopCamera() {
  delete FCamera;
  FCamera = nullptr;
  // Cleared together with the camera; StartCamera works it out afresh for the name bound at that
  // time.
  FFileMissing = false;
}

void TViewItem::resizeEvent(QResizeEvent* Event) {
  TBaseControl::resizeEvent(Event);
  if (FCamera) FCamera->setGeometry(rect());
}

bool TViewItem::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FCamera && FCamera && Event->type() == QEvent::MouseButtonDblClick) {
    if (OnDblClick) OnDblClick(*this);
    // Returning true keeps the double-click from the camera, so it only toggles the container's
    // size.
    return true;
  }
  return TBaseControl::eventFilter(Watched, Event);
}

void TViewItem::mousePressEvent(QMouseEvent* Event) {
  // The menu acts on the container it opened over: that one takes the focus.
  if (Event->button() == Qt::RightButton && DesignMode()) setFocus(Qt::MouseFocusReason);
  TBaseControl::mousePressEvent(Event);
}

QMenu* TViewItem::ContextMenu() {
  // Rebuilt from the disk each time, the old items, sub-menus and records gone first.
  delete FMenu;
  FMenu = new QMenu(this);
  FMenu->setObjectName(QStringLiteral("mnuItem"));
  const auto add = [this](QMenu* Menu, const QString& Caption, const TMenuItemData& Data) {
    QAction* action = Menu->addAction(Caption);
    action->setData(QVariant::fromValue(Data));
    // Data is captured by value, because the object passed to add is a temporary that is gone when
    // the entry is chosen.
    connect(action, &QAction::triggered, this, [this, Data] { MenuChosen(Data); });
  };
  if (!FItemName.empty()) {
    add(FMenu, Utf8(kUnbindItem) + AnsiToQString(ExtractNameOnly(FItemName)), {TMenuItemData::mkUnbind, {}});
    FMenu->addSeparator();
  }
  const std::string cameras = CamerasFolder();
  // Without a cameras folder the menu still offers unbinding, for a bound container, and deleting.
  if (!cameras.empty()) {
    FillTemplateMenu(
        FMenu, cameras, ".cam", [this](const std::string& Path) { MenuChosen({TMenuItemData::mkFile, Path}); },
        false);
  }
  FMenu->addSeparator();
  add(FMenu, Utf8(kDeleteItem), {TMenuItemData::mkDeleteItem, {}});
  return FMenu;
}

void TViewItem::MenuChosen(const TMenuItemData& Data) {
  switch (Data.Kind) {
    case TMenuItemData::mkFile: SetItemName(Data.Path); break;
    case TMenuItemData::mkUnbind: SetItemName(""); break;
    // The view finds the container by its focus, which mousePressEvent gave it on the right click.
    // Posting lets the menu's handler finish before the container that owns the menu is deleted.
    case TMenuItemData::mkDeleteItem: FView->PostMessage(WM_VIEW_DELETE_ITEM); break;
    default: break;
  }
  update();
}

void TViewItem::contextMenuEvent(QContextMenuEvent* Event) {
  if (FActive || !DesignMode()) return;
  ContextMenu()->exec(Event->globalPos());
  update();
}

void TViewItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (FActive) {
    painter.fillRect(rect(), Qt::black);
    // Without a camera the black area stays visible, and an unbound container shows no text on it.
    if (FFileMissing) PaintCentredBox(painter, kBlue, Utf8(kItemFileMissing));
    return;
  }
  const QColor colour = hasFocus() ? kRed : kBlue;
  painter.fillRect(rect(), Qt::white);
  painter.fillRect(rect(), QBrush(colour, Qt::DiagCrossPattern));
  PaintBar(painter, colour, BoundsText(), Utf8(kItemNumber) + QString::number(Number()));
  PaintCentredBox(painter, colour,
                  FItemName.empty() ? Utf8(kItemEmpty) : AnsiToQString(ExtractNameOnly(FItemName)));
  if (DesignMode() && hasFocus()) PaintHandles(painter);
}

// ---- TViewThumbnail ----

TViewThumbnail::TViewThumbnail(QWidget* Parent) : QWidget(Parent) {
  resize(kDefaultViewWidth, kDefaultViewHeight);
  setFocusPolicy(Qt::StrongFocus);
  setFont(ViewFont());
}

bool TViewThumbnail::LoadFromFile(const std::string& FileName) {
  TViewFile file;
  if (!ReadViewFile(FileName, file)) return false;
  FPath = FileName;
  FItems.clear();
  // A file without contents leaves the earlier view size and scale in place; only the items, the
  // path and the name change.
  if (file.HasContents) {
    FViewWidth = file.Width;
    FViewHeight = file.Height;
    if (FAutoSize) {
      // Whole-number division drops the remainder, so a view 1026 wide gets a preview of 256 while
      // the scale stays exactly 4.
      resize(std::max(FViewWidth / 4, 0), std::max(FViewHeight / 4, 0));
      FScaleX = FScaleY = 4.0;
    } else {
      // At a fixed size each axis has its own scale, so the drawing may be distorted: 640 by 480
      // in 160 by 160 gives 4 and 3. A zero size yields infinity or NaN, which RoundToInt turns
      // into usable coordinates.
      FScaleX = double(FViewWidth) / width();
      FScaleY = double(FViewHeight) / height();
    }
    FItems = std::move(file.Items);
  }
  FViewName = ExtractNameOnly(FileName);
  update();
  return true;
}

QRect TViewThumbnail::ItemRect(int Index) const {
  const TThumbnailItem& item = FItems.at(static_cast<size_t>(Index));
  // Position and size are rounded separately. At scale 4, left 10 gives 2.5 and becomes 2, while
  // width 30 gives 7.5 and becomes 8.
  return QRect(RoundToInt(item.Left / FScaleX), RoundToInt(item.Top / FScaleY), RoundToInt(item.Width / FScaleX),
               RoundToInt(item.Height / FScaleY));
}

void TViewThumbnail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor focusColour = hasFocus() ? kRed : kBlue;
  painter.fillRect(rect(), Qt::white);
  painter.fillRect(rect(), QBrush(kBlue, Qt::FDiagPattern));
  Outline(painter, rect(), hasFocus() ? kRed : Qt::black);
  for (int i = 0; i < Count(); ++i) {
    const QRect r = ItemRect(i);
    const TThumbnailItem& item = FItems[static_cast<size_t>(i)];
    painter.fillRect(r, QBrush(kBlue, Qt::DiagCrossPattern));
    // Shows the container's size as stored in the file, not its scaled size in the preview.
    TextBox(painter, r.topLeft(), kBlue, QStringLiteral("%1x%2").arg(item.Width).arg(item.Height));
    Outline(painter, r, focusColour);
  }
}

void TViewThumbnail::mousePressEvent(QMouseEvent* Event) {
  setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(Event);
}

void TViewThumbnail::mouseReleaseEvent(QMouseEvent* Event) {
  QWidget::mouseReleaseEvent(Event);
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick) OnClick(*this);
}

void TViewThumbnail::mouseDoubleClickEvent(QMouseEvent* Event) {
  // Accepted so that the double-click does not go on to the widget holding the preview.
  Event->accept();
  if (OnDblClick) OnDblClick(*this);
}

void TViewThumbnail::contextMenuEvent(QContextMenuEvent* Event) {
  if (FPopupMenu) FPopupMenu->exec(Event->globalPos());
}

void TViewThumbnail::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  // The outlines are red only with the focus, so gaining or losing it needs a repaint.
  update();
}

void TViewThumbnail::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  update();
}
