#include "IPCam2.h"

#include "CamImage.h"

#include <QPainter>
#include <QResizeEvent>

TIPCam2::TIPCam2(QWidget* Parent, std::shared_ptr<const TCameraEnv> Env)
    : QWidget(Parent), FCore(std::make_unique<TIPCamCore>(std::move(Env))) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(FCore->Width(), FCore->Height());
  FCore->SetView(this);
}

TIPCam2::~TIPCam2() {
  // The core may still raise events while it stops; nothing is drawn then.
  FCore->SetView(nullptr);
  FCore.reset();
}

bool TIPCam2::Load(const std::string& FileName, std::string* Error) {
  const bool loaded = FCore->Load(FileName, Error);
  // The file's position and size become the control's.
  setGeometry(FCore->Left(), FCore->Top(), FCore->Width(), FCore->Height());
  update();
  return loaded;
}

void TIPCam2::SetControlPanelShowing(bool Showing) {
  if (Showing == FControlPanelShowing) return;
  FControlPanelShowing = Showing;
  update();
}

void TIPCam2::PaintNow() {
  // On screen before the next picture is handled.
  if (isVisible()) repaint();
}

void TIPCam2::Invalidate() { update(); }

void TIPCam2::paintEvent(QPaintEvent*) {
  FCore->DrawOverlays(hasFocus());
  QPainter painter(this);
  const int pictureHeight = height() - (FControlPanelShowing ? kControlPanelHeight : 0);
  if (pictureHeight < height())
    painter.fillRect(0, pictureHeight, width(), height() - pictureHeight, Qt::black);
  FCore->ShownPicture().StretchDraw(painter, 0, 0, width(), pictureHeight);
}

void TIPCam2::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FCore->SetBounds(x(), y(), width(), height());
}

void TIPCam2::moveEvent(QMoveEvent* Event) {
  QWidget::moveEvent(Event);
  FCore->SetBounds(x(), y(), width(), height());
}

void TIPCam2::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  update();
}

void TIPCam2::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  update();
}
