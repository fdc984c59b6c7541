/*
 * Connects a camera core to a Qt widget: input events go to the core as steering commands, and the
 * core asks for repaints through the view interface. Painting lets the core draw its overlays into
 * the picture first, then stretches that picture over the area the button panel leaves free. Moves
 * and resizes are passed on to the core, so its bounds follow the widget.
 */
#include "IPCam2.h"

#include "CamControlPanel.h"
#include "CamImage.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

TIPCam2::TIPCam2(QWidget* Parent, std::shared_ptr<const TCameraEnv> Env)
    : QWidget(Parent), FCore(std::make_unique<TIPCamCore>(std::move(Env))) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background, so paintEvent has to cover the area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves arrive only while a button is held, and the panel would not come up on
  // hover.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  FControlPanel = new TCamControlPanel(this);
  FControlPanel->OnButton = [this](int Tag) { FCore->SendPTZCommand(Tag, 0, 0); };
  FControlPanel->OnMouseLeft = [this] { SetControlPanelShowing(false); };
  resize(FCore->Width(), FCore->Height());
  // Attached last, when the panel that the view methods use already exists.
  FCore->SetView(this);
}

TIPCam2::~TIPCam2() {
  // The core may still raise events while it stops; nothing is drawn then.
  FCore->SetView(nullptr);
  FCore.reset();
}

bool TIPCam2::Load(const std::string& FileName, std::string* Error) {
  // The geometry is applied even when loading fails, using whatever bounds the core then holds.
  const bool loaded = FCore->Load(FileName, Error);
  // The file's position and size become the control's.
  setGeometry(FCore->Left(), FCore->Top(), FCore->Width(), FCore->Height());
  update();
  return loaded;
}

// Showing the panel squeezes the picture: at a height of 240 the panel starts at y = 216 and the
// picture keeps 216 rows.
void TIPCam2::SetControlPanelShowing(bool Showing) {
  if (Showing == FControlPanelShowing) return;
  FControlPanelShowing = Showing;
  FControlPanel->setGeometry(0, height() - kControlPanelHeight, width(), kControlPanelHeight);
  FControlPanel->setVisible(Showing);
  update();
}

bool TIPCam2::CursorInside() const { return rect().contains(mapFromGlobal(QCursor::pos())); }

void TIPCam2::PaintNow() {
  // On screen before the next picture is handled.
  if (isVisible()) repaint();
}

// Only queues a paint, and Qt merges several requests into one; PaintNow paints before it returns.
void TIPCam2::Invalidate() { update(); }

void TIPCam2::paintEvent(QPaintEvent*) {
  FCore->DrawOverlays(hasFocus());
  QPainter painter(this);
  // In a control lower than the panel this is negative; the strip then covers the control and
  // StretchDraw draws nothing.
  const int pictureHeight = height() - (FControlPanelShowing ? kControlPanelHeight : 0);
  if (pictureHeight < height())
    painter.fillRect(0, pictureHeight, width(), height() - pictureHeight, Qt::black);
  FCore->ShownPicture().StretchDraw(painter, 0, 0, width(), pictureHeight);
}

void TIPCam2::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FControlPanel->setGeometry(0, height() - kControlPanelHeight, width(), kControlPanelHeight);
  FCore->SetBounds(x(), y(), width(), height());
}

void TIPCam2::moveEvent(QMoveEvent* Event) {
  QWidget::moveEvent(Event);
  FCore->SetBounds(x(), y(), width(), height());
}

void TIPCam2::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  // The overlays depend on the focus, so a change needs a new paint.
  update();
}

void TIPCam2::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  update();
}

void TIPCam2::keyPressEvent(QKeyEvent* Event) {
  const Qt::KeyboardModifiers modifiers = Event->modifiers();
  if (!FCore->PTZKeyDown(Event->key(), modifiers & Qt::ControlModifier, modifiers & Qt::AltModifier,
                         modifiers & Qt::KeypadModifier, Event->isAutoRepeat()))
    QWidget::keyPressEvent(Event);
}

// The panel comes up while the pointer is in the bottom band of a connected
// camera and goes when it moves above the band.
void TIPCam2::mouseMoveEvent(QMouseEvent* Event) {
  if (FCore->IsConnected() && FCore->EnableControlPanel()) {
    const bool inBand = Event->position().y() >= height() - kControlPanelHeight;
    if (inBand && !FControlPanelShowing) {
      SetControlPanelShowing(true);
      // SetControlPanelShowing merely queues a paint; this shows the new layout at once.
      PaintNow();
    } else if (!inBand && FControlPanelShowing) {
      SetControlPanelShowing(false);
      PaintNow();
    }
  }
  QWidget::mouseMoveEvent(Event);
}

void TIPCam2::mousePressEvent(QMouseEvent* Event) {
  // Pressing another button while the left one is held clears the flag, so the later left release
  // is no click.
  FLeftPressed = Event->button() == Qt::LeftButton;
  QWidget::mousePressEvent(Event);
}

// A click: the left button pressed and released over the picture.
void TIPCam2::mouseReleaseEvent(QMouseEvent* Event) {
  const bool click = FLeftPressed && Event->button() == Qt::LeftButton &&
                     rect().contains(Event->position().toPoint());
  FLeftPressed = false;
  if (click) {
    setFocus(Qt::MouseFocusReason);
    const QPoint at = Event->position().toPoint();
    FCore->PTZClick(at.x(), at.y());
  }
  QWidget::mouseReleaseEvent(Event);
}

void TIPCam2::wheelEvent(QWheelEvent* Event) {
  FCore->PTZWheel(Event->angleDelta().y());
  // Accepting keeps the wheel from also scrolling a parent widget.
  Event->accept();
}
