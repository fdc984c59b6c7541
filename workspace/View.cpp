#include "View.h"

// First landing: the interface compiles; the bodies follow.

bool ReadViewFile(const std::string&, TViewFile&) { return false; }
bool WriteViewFile(const std::string&, const TViewFile&) { return false; }

TBaseControl::TBaseControl(QWidget* Parent) : QWidget(Parent) {}
void TBaseControl::SetDesignMode(bool Value) { FDesignMode = Value; }
void TBaseControl::SetAlign(TAlign Value) { FAlign = Value; }
void TBaseControl::SetBounds(int Left, int Top, int Width, int Height) { setGeometry(Left, Top, Width, Height); }
THitZone TBaseControl::HitZone(const QPoint&) const { return hzNone; }
void TBaseControl::DoChanged() {
  if (OnChanged) OnChanged(*this);
}
void TBaseControl::KeyDown(QKeyEvent*) {}
void TBaseControl::PaintHandles(QPainter&) const {}
void TBaseControl::PaintBar(QPainter&, const QColor&, const QString&, const QString&) const {}
void TBaseControl::PaintCentredBox(QPainter&, const QColor&, const QString&) const {}
QString TBaseControl::BoundsText() const { return {}; }
void TBaseControl::mousePressEvent(QMouseEvent* Event) { QWidget::mousePressEvent(Event); }
void TBaseControl::mouseMoveEvent(QMouseEvent* Event) { QWidget::mouseMoveEvent(Event); }
void TBaseControl::mouseReleaseEvent(QMouseEvent* Event) { QWidget::mouseReleaseEvent(Event); }
void TBaseControl::keyPressEvent(QKeyEvent* Event) { QWidget::keyPressEvent(Event); }
void TBaseControl::focusInEvent(QFocusEvent* Event) { QWidget::focusInEvent(Event); }
void TBaseControl::focusOutEvent(QFocusEvent* Event) { QWidget::focusOutEvent(Event); }
void TBaseControl::moveEvent(QMoveEvent* Event) { QWidget::moveEvent(Event); }
void TBaseControl::resizeEvent(QResizeEvent* Event) { QWidget::resizeEvent(Event); }
bool TBaseControl::eventFilter(QObject* Watched, QEvent* Event) { return QWidget::eventFilter(Watched, Event); }
void TBaseControl::ApplyAlign() {}
void TBaseControl::ReportBounds() {}
void TBaseControl::MoveTo(const QPoint&) {}
void TBaseControl::ResizeTo(const QPoint&) {}
void TBaseControl::ArrowKey(int, Qt::KeyboardModifiers) {}

TView::TView(QWidget* Parent) : TBaseControl(Parent) { resize(kDefaultViewWidth, kDefaultViewHeight); }
TView::~TView() = default;
bool TView::LoadFromFile(const std::string&) { return false; }
bool TView::SaveToFile(const std::string&) const { return false; }
void TView::SetActive(bool Value) { FActive = Value; }
void TView::SetBitmapPath(const std::string& Value) { FBitmapPath = Value; }
void TView::SetViewName(const std::string& Value) { FViewName = Value; }
std::vector<TViewItem*> TView::StackedItems() const { return FItems; }
TViewItem* TView::AddItem() { return nullptr; }
void TView::PostMessage(unsigned) {}
void TView::KeyDown(QKeyEvent*) {}
void TView::paintEvent(QPaintEvent*) {}
void TView::mouseDoubleClickEvent(QMouseEvent*) {}
void TView::mouseReleaseEvent(QMouseEvent* Event) { TBaseControl::mouseReleaseEvent(Event); }
void TView::contextMenuEvent(QContextMenuEvent*) {}
void TView::DeleteFocusedItems() {}
void TView::ToggleMaximized(TViewItem&) {}
void TView::ItemDestroyed(TViewItem*) {}

TViewItem::TViewItem(TView* View) : TBaseControl(View), FView(View) {}
TViewItem::~TViewItem() = default;
void TViewItem::SetActive(bool Value) { FActive = Value; }
void TViewItem::SetItemName(const std::string& Value) { FItemName = Value; }
int TViewItem::Number() const { return 0; }
QMenu* TViewItem::ContextMenu() { return nullptr; }
void TViewItem::paintEvent(QPaintEvent*) {}
void TViewItem::resizeEvent(QResizeEvent* Event) { TBaseControl::resizeEvent(Event); }
void TViewItem::mousePressEvent(QMouseEvent* Event) { TBaseControl::mousePressEvent(Event); }
void TViewItem::contextMenuEvent(QContextMenuEvent*) {}
bool TViewItem::eventFilter(QObject* Watched, QEvent* Event) { return TBaseControl::eventFilter(Watched, Event); }
void TViewItem::StartCamera() {}
void TViewItem::StopCamera() {}
void TViewItem::FillCameraMenu(QMenu*, const std::string&) {}
void TViewItem::MenuChosen(const TMenuItemData&) {}

TViewThumbnail::TViewThumbnail(QWidget* Parent) : QWidget(Parent) { resize(kDefaultViewWidth, kDefaultViewHeight); }
bool TViewThumbnail::LoadFromFile(const std::string&) { return false; }
QRect TViewThumbnail::ItemRect(int) const { return {}; }
void TViewThumbnail::paintEvent(QPaintEvent*) {}
void TViewThumbnail::mousePressEvent(QMouseEvent* Event) { QWidget::mousePressEvent(Event); }
void TViewThumbnail::mouseReleaseEvent(QMouseEvent* Event) { QWidget::mouseReleaseEvent(Event); }
void TViewThumbnail::mouseDoubleClickEvent(QMouseEvent*) {}
void TViewThumbnail::contextMenuEvent(QContextMenuEvent*) {}
void TViewThumbnail::focusInEvent(QFocusEvent* Event) { QWidget::focusInEvent(Event); }
void TViewThumbnail::focusOutEvent(QFocusEvent* Event) { QWidget::focusOutEvent(Event); }
