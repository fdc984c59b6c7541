#include "WidgetUtils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QTreeView>

namespace {

const char kAnimationName[] = "kxWindowFade";

// Window opacity is honoured by the X11 platform (under a compositor); the
// Wayland and offscreen platforms ignore it and complain on every step.
bool PlatformFadesWindows() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

void SetExplorerTheme(QAbstractItemView* View) {
  if (View == nullptr) return;
  View->setAttribute(Qt::WA_Hover);
  View->setMouseTracking(true);
  View->setSelectionBehavior(QAbstractItemView::SelectRows);
  if (auto* tree = qobject_cast<QTreeView*>(View)) {
    tree->setAnimated(true);
    tree->setAllColumnsShowFocus(true);
  }
}

void AssignSystemFont(QFont& Font) {
  // The platform theme registers its item-view font under this class name;
  // without one Qt answers with the application's general font.
  Font = QApplication::font("QAbstractItemView");
}

void AnimateWindowIfAvailable(QWidget* Window, int Duration, unsigned Flags) {
  if (Window == nullptr) return;
  for (auto* running : Window->findChildren<QPropertyAnimation*>(kAnimationName, Qt::FindDirectChildrenOnly))
    running->stop();  // deletes itself
  const bool hide = (Flags & AW_HIDE) != 0;
  if ((Flags & AW_BLEND) == 0 || Duration <= 0 || !Window->isWindow() || !PlatformFadesWindows()) {
    Window->setWindowOpacity(1.0);
    Window->setVisible(!hide);
    if (!hide && (Flags & AW_ACTIVATE) != 0) Window->activateWindow();
    return;
  }
  auto* fade = new QPropertyAnimation(Window, "windowOpacity", Window);
  fade->setObjectName(kAnimationName);
  fade->setDuration(Duration);
  fade->setStartValue(hide ? 1.0 : 0.0);
  fade->setEndValue(hide ? 0.0 : 1.0);
  if (hide) {
    QObject::connect(fade, &QPropertyAnimation::finished, Window, [Window] {
      Window->hide();
      Window->setWindowOpacity(1.0);
    });
  } else {
    Window->setWindowOpacity(0.0);
    Window->show();
    if ((Flags & AW_ACTIVATE) != 0) Window->activateWindow();
  }
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}
