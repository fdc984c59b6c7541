#pragma once
// TIPCam2: one camera as a window control. It owns a TIPCamCore, which keeps
// every setting, connection, counter, event and recording decision, and adds
// what needs a window: painting (the overlays are drawn into the camera's
// picture, which is then stretched onto the control), the focus frame, the
// control's size as the camera's picture size, and the squeeze while the
// pan/tilt/zoom panel shows, and the camera's steering: the panel that the
// mouse brings up at the bottom edge, the keyboard while focused, a click
// into the picture and the wheel.
//
// User-interface thread only, like every widget. Bind the camera's events on
// Core(); their Sender is the core.
#include "IPCamCore.h"

#include <QWidget>

class TCamControlPanel;

#include <memory>
#include <string>

class TIPCam2 : public QWidget, public TCameraView {
 public:
  // The panel below the picture takes this many pixels of the control's height.
  static constexpr int kControlPanelHeight = 24;

  // A camera of 320 x 240 pixels that takes part in the tab order. Env null:
  // the real system.
  explicit TIPCam2(QWidget* Parent = nullptr, std::shared_ptr<const TCameraEnv> Env = nullptr);
  ~TIPCam2() override;

  TIPCamCore& Core() { return *FCore; }
  const TIPCamCore& Core() const { return *FCore; }

  // The core's operations most callers need.
  void Connect() { FCore->Connect(); }
  void Disconnect() { FCore->Disconnect(); }
  bool Load(const std::string& FileName, std::string* Error = nullptr);
  bool Save(const std::string& FileName, std::string* Error = nullptr) {
    return FCore->Save(FileName, Error);
  }

  // Whether the pan/tilt/zoom panel shows (the picture is squeezed above it).
  void SetControlPanelShowing(bool Showing);
  TCamControlPanel& ControlPanel() const { return *FControlPanel; }

  // TCameraView
  void PaintNow() override;
  void Invalidate() override;
  bool Focused() const override { return hasFocus(); }
  bool ControlPanelShowing() const override { return FControlPanelShowing; }
  void HideControlPanel() override { SetControlPanelShowing(false); }
  bool CursorInside() const override;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void moveEvent(QMoveEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

 private:
  std::unique_ptr<TIPCamCore> FCore;
  bool FControlPanelShowing = false;
  TCamControlPanel* FControlPanel = nullptr;  // a child: Qt frees it
  bool FLeftPressed = false;
};
