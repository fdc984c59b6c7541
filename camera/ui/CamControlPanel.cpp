/*
 * Builds the row of buttons from a table and reports clicks and the mouse's departure through two
 * callbacks. A button's place in the table is at once its tag, its position in the row and the
 * number passed to OnButton.
 */
#include "CamControlPanel.h"

#include "PTZGlyphs.h"

#include <QCursor>
#include <QPalette>
#include <QToolButton>

namespace {

struct TButtonRow {
  const char* Glyph;
  const char* Hint;  // UTF-8
};
// Reordering rows changes the command that a button sends. A missing row would leave null pointers
// for the glyph and hint.
const TButtonRow kButtons[TCamControlPanel::kButtonCount] = {
    {"ZOOMINBTN", "Увеличить (Ctrl +)"},
    {"ZOOMOUTBTN", "Уменьшить (Ctrl -)"},
    {"MOVELEFTBTN", "Поворот влево (Ctrl Стрелка влево)"},
    {"MOVEUPBTN", "Поворот вверх (Ctrl Стрелка вверх)"},
    {"MOVECENTERBTN", "Центр"},
    {"MOVEDOWNBTN", "Поворот вниз (Ctrl Стрелка вниз)"},
    {"MOVERIGHTBTN", "Поворот вправо (Ctrl Стрелка вправо)"},
    {"ENABLEOUTBTN", "Включить выход 1"},
    {"ENABLEOUTBTN", "Включить выход 2"},
    {"DISABLEOUTBTN", "Выключить выход 1"},
    {"DISABLEOUTBTN", "Выключить выход 2"},
    {"PRESET1BTN", "Команда 1"},
    {"PRESET2BTN", "Команда 2"},
    {"PRESET3BTN", "Команда 3"},
    {"PRESET4BTN", "Команда 4"},
};

}  // namespace

TCamControlPanel::TCamControlPanel(QWidget* Parent) : QWidget(Parent) {
  setAutoFillBackground(true);
  QPalette colours = palette();
  // The automatic background fill uses the Window role, so that role takes the button colour.
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setFixedHeight(kHeight);
  for (int i = 0; i < kButtonCount; ++i) {
    auto* button = new QToolButton(this);
    button->setGeometry(kButtonSize * i, 0, kButtonSize, kButtonSize);
    button->setToolTip(QString::fromUtf8(kButtons[i].Hint));
    button->setIcon(QIcon(PTZGlyph(kButtons[i].Glyph, 17, devicePixelRatioF())));
    button->setIconSize(QSize(17, 17));
    // A click here must not take the keyboard focus from the camera, which steers by keys while
    // focused.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(false);
    // The callback is tested at click time, so it may be set after construction.
    connect(button, &QToolButton::clicked, this, [this, i] {
      if (OnButton) OnButton(i);
    });
    FButtons[i] = button;
  }
  hide();
}

void TCamControlPanel::leaveEvent(QEvent* Event) {
  QWidget::leaveEvent(Event);
  if (!rect().contains(mapFromGlobal(QCursor::pos())) && OnMouseLeft) OnMouseLeft();
}
