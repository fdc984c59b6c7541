#pragma once
// The splash window shown while kestrix starts: the product's name on a plain
// picture. A key or a click hides it early; the start goes on only when its
// timer has run out (five seconds). UI thread only.
#include <QWidget>

class TfrmSplash : public QWidget {
 public:
  explicit TfrmSplash(int Milliseconds = 5000);
  // Shows the window and returns when its time has run out.
  void ShowAndWait();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  int FMilliseconds;
};
