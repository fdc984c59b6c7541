#pragma once
// TCamControlPanel: the pan/tilt/zoom button panel docked at a camera's bottom
// edge: 24 pixels high, fifteen 21 x 21 buttons side by side, each with its
// hint and glyph, each sending its command number (the button's tag) through
// OnButton. Created hidden. User-interface thread only.
#include <QWidget>

#include <functional>

class QAbstractButton;

class TCamControlPanel : public QWidget {
 public:
  static constexpr int kHeight = 24;
  static constexpr int kButtonCount = 15;
  static constexpr int kButtonSize = 21;

  explicit TCamControlPanel(QWidget* Parent);

  QAbstractButton* Button(int Tag) const { return FButtons[Tag]; }
  // A button was clicked: its tag (0..14), which is its command number.
  std::function<void(int Tag)> OnButton;
  // The mouse left the panel to a point outside it.
  std::function<void()> OnMouseLeft;

 protected:
  void leaveEvent(QEvent* Event) override;

 private:
  QAbstractButton* FButtons[kButtonCount] = {};
};
