/*
 * Shows a frameless splash window for a fixed time while events keep running in a local loop.
 * Painting, keys and clicks are handled inside that loop, which only the timer ends.
 */
#include "SplashForm.h"

#include "Texts.h"
#include "WorkspaceUi.h"

#include <QEventLoop>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

TfrmSplash::TfrmSplash(int Milliseconds) : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint),
                                           FMilliseconds(Milliseconds) {
  setObjectName(QStringLiteral("frmSplash"));
  setFixedSize(420, 220);
}

void TfrmSplash::ShowAndWait() {
  show();
  QEventLoop loop;
  QTimer::singleShot(FMilliseconds, &loop, &QEventLoop::quit);
  loop.exec();
  close();
}

void TfrmSplash::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, QColor(28, 52, 84));
  gradient.setColorAt(1, QColor(10, 20, 34));
  painter.fillRect(rect(), gradient);
  painter.setPen(QColor(230, 236, 245));
  QFont font = this->font();
  font.setPixelSize(30);
  font.setBold(true);
  painter.setFont(font);
  // Taking 40 off the bottom of the 220-pixel window centres the title at 90; the second text, in
  // a rectangle starting at 60, is centred at 140.
  painter.drawText(rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, Utf8(kAppTitle));
  font.setPixelSize(13);
  font.setBold(false);
  painter.setFont(font);
  painter.setPen(QColor(160, 178, 200));
  painter.drawText(rect().adjusted(0, 60, 0, 0), Qt::AlignCenter,
                   Utf8("Видеонаблюдение для сетевых камер\nверсия ") + QStringLiteral(KX_VERSION));
}

// Hiding does not quit the loop, so ShowAndWait still returns at its full time.
void TfrmSplash::keyPressEvent(QKeyEvent*) { hide(); }
void TfrmSplash::mousePressEvent(QMouseEvent*) { hide(); }
