// Pan, tilt and zoom: command numbers, the turns that mirroring, inversion
// and rotation make, and the inputs that end in a command.
#include "IPCamCore.h"

#include "CamText.h"
#include "CommandThread.h"
#include "Joystick.h"
#include "NumberFormat.h"
#include "StringUtils.h"

#include <Qt>

#include <cstdlib>
#include <optional>
#include <utility>

namespace {

enum : int {
  kZoomIn = 0, kZoomOut = 1, kLeft = 2, kUp = 3, kCenter = 4, kDown = 5, kRight = 6,
  kMoveXY = 21, kPTZNumbers = 32
};

// The command text and the stop text of each number; a stop of
// kPTZCommandCount means none.
struct TPTZRow {
  TPTZCommand Command;
  TPTZCommand Stop;
};
constexpr TPTZRow kRows[kPTZNumbers] = {
    {pcZoomIn, pcZoomInStop},     {pcZoomOut, pcZoomOutStop},     {pcMoveLeft, pcMoveLeftStop},
    {pcMoveUp, pcMoveUpStop},     {pcMoveCenter, kPTZCommandCount}, {pcMoveDown, pcMoveDownStop},
    {pcMoveRight, pcMoveRightStop}, {pcEnableOut1, kPTZCommandCount}, {pcEnableOut2, kPTZCommandCount},
    {pcDisableOut1, kPTZCommandCount}, {pcDisableOut2, kPTZCommandCount}, {pcPreset1, kPTZCommandCount},
    {pcPreset2, kPTZCommandCount}, {pcPreset3, kPTZCommandCount}, {pcPreset4, kPTZCommandCount},
    {pcPreset5, kPTZCommandCount}, {pcPreset6, kPTZCommandCount}, {pcPreset7, kPTZCommandCount},
    {pcPreset8, kPTZCommandCount}, {pcPreset9, kPTZCommandCount}, {pcPreset10, kPTZCommandCount},
    {pcMoveXY, kPTZCommandCount}, {pcFocusNear, kPTZCommandCount}, {pcFocusFar, kPTZCommandCount},
    {pcIrisMore, kPTZCommandCount}, {pcIrisLess, kPTZCommandCount}, {pcAutoFocus, kPTZCommandCount},
    {pcAutoIris, kPTZCommandCount}, {pcModeDay, kPTZCommandCount}, {pcModeNight, kPTZCommandCount},
    {pcModeAuto, kPTZCommandCount}, {pcRestart, kPTZCommandCount},
};

int SwapPair(int Number, int A, int B) { return Number == A ? B : Number == B ? A : Number; }

// The direction the camera must take for a direction in the turned picture.
int TurnDirection(int Number, int Angle) {
  switch (Angle) {
    case 90:
      switch (Number) {
        case kUp: return kLeft;
        case kDown: return kRight;
        case kLeft: return kDown;
        case kRight: return kUp;
      }
      break;
    case 180:
      return SwapPair(SwapPair(Number, kUp, kDown), kLeft, kRight);
    case 270:
      switch (Number) {
        case kUp: return kRight;
        case kDown: return kLeft;
        case kLeft: return kUp;
        case kRight: return kDown;
      }
      break;
  }
  return Number;
}

int RoundInt(double Value) { return static_cast<int>(Round(Value)); }

// An offset of an axis from its centre: the position scaled to Span units and
// moved by half the span. Nothing for an empty range or span.
std::optional<int> AxisOffset(const TJoystickAxis& Axis, int Span) {
  if (Axis.Max == Axis.Min || Span <= 0) return std::nullopt;
  const double range = double(Axis.Max) - double(Axis.Min);
  return RoundInt((double(Axis.Position) - Axis.Min) / (range / Span) - Span / 2.0);
}

}  // namespace

void TIPCamCore::SendPTZCommand(int Number, int X, int Y) {
  if (!FIsConnected) return;
  const int w = FWidth, h = FHeight;
  const int ow = FOriginalImageWidth, oh = FOriginalImageHeight;
  if (FReflectHorizontal != FInvertPTZ) {
    X = w - X;
    Number = SwapPair(Number, kLeft, kRight);
  }
  if (FReflectVertical != FInvertPTZ) {
    Y = h - Y;
    Number = SwapPair(Number, kUp, kDown);
  }
  Number = TurnDirection(Number, FRotateAngle);

  std::string text;
  if (Number >= 0 && Number < kPTZNumbers) text = FCommands[kRows[Number].Command];
  if (Number == kMoveXY) {
    // Control coordinates to picture coordinates; a control without size has none.
    int px = 0, py = 0;
    if (w > 0 && h > 0) {
      switch (FRotateAngle) {
        case 90:
          px = RoundInt(double(ow) / h * Y);
          py = RoundInt(double(oh) / w * (w - X));
          break;
        case 180:
          px = RoundInt(double(ow) / w * (w - X));
          py = RoundInt(double(oh) / h * (h - Y));
          break;
        case 270:
          px = RoundInt(double(ow) / h * (h - Y));
          py = RoundInt(double(oh) / w * X);
          break;
        default:
          px = RoundInt(double(X) * ow / w);
          py = RoundInt(double(Y) * oh / h);
          break;
      }
    }
    text = StringReplaceAll(StringReplaceAll(text, "{X}", std::to_string(px)), "{Y}", std::to_string(py));
  }
  const std::string prefix =
      "http://" + FUserName + ":" + FPassword + "@" + FHost + ":" + std::to_string(FPort);
  FCommandSender->EnqueueCommand(prefix + text);
  if (Number >= 0 && Number < kPTZNumbers && kRows[Number].Stop != kPTZCommandCount) {
    const std::string& stop = FCommands[kRows[Number].Stop];
    if (!stop.empty()) FCommandSender->EnqueueCommand(prefix + stop);
  }
}

bool TIPCamCore::PTZKeyDown(int Key, bool Ctrl, bool Alt, bool Keypad, bool Repeat) {
  const bool ctrlOnly = Ctrl && !Alt;
  const bool ctrlAlt = Ctrl && Alt;
  // A held key repeats far faster than the sender sends (each command takes
  // at least 300 ms): queued, the repeats kept the camera moving long after
  // the key was let go. A repeat is sent only once the queue is empty.
  auto send = [this, Repeat](bool When, int Number) {
    if (When && !(Repeat && FCommandSender->Pending() > 0)) SendPTZCommand(Number, 0, 0);
    return true;
  };
  switch (Key) {
    case Qt::Key_Space:
      ToggleFreeze();
      if (FView) FView->Invalidate();
      return true;
    case Qt::Key_Home: return send(ctrlOnly, kCenter);
    case Qt::Key_Left: return send(ctrlOnly, kLeft);
    case Qt::Key_Up: return send(ctrlOnly, kUp);
    case Qt::Key_Right: return send(ctrlOnly, kRight);
    case Qt::Key_Down: return send(ctrlOnly, kDown);
    case Qt::Key_F1: return send(ctrlAlt, 7);
    case Qt::Key_F2: return send(ctrlAlt, 8);
    case Qt::Key_F3: return send(ctrlAlt, 9);
    case Qt::Key_F4: return send(ctrlAlt, 10);
    case Qt::Key_A: return send(true, 30);
    case Qt::Key_D: return send(true, 28);
    case Qt::Key_N: return send(true, 29);
    case Qt::Key_R: return send(true, 31);
    case Qt::Key_F: return send(!Alt || Ctrl, !Ctrl ? 22 : Alt ? 26 : 23);
    case Qt::Key_I: return send(!Alt || Ctrl, !Ctrl ? 24 : Alt ? 27 : 25);
    default: break;
  }
  // The numeric pad's plus and minus zoom; the digits of the main keys recall presets.
  if (Keypad && (Key == Qt::Key_Plus || Key == Qt::Key_Minus)) return send(ctrlOnly, Key == Qt::Key_Plus ? kZoomIn : kZoomOut);
  if (!Keypad && Key >= Qt::Key_0 && Key <= Qt::Key_9) return send(ctrlOnly, Key == Qt::Key_0 ? 20 : 10 + (Key - Qt::Key_0));
  return false;
}

void TIPCamCore::PTZClick(int X, int Y) {
  const std::string moveXY = camtext::Trim(FCommands[pcMoveXY]);
  if (!moveXY.empty() && moveXY != "/") {
    SendPTZCommand(kMoveXY, X, Y);
    return;
  }
  const int dx = X - FWidth / 2, dy = Y - FHeight / 2;
  int number;
  if (std::abs(dx) <= 25 && std::abs(dy) <= 25)
    number = kCenter;
  else if (std::int64_t(std::abs(dx)) * FHeight < std::int64_t(std::abs(dy)) * FWidth)
    number = dy < 0 ? kUp : kDown;
  else
    number = dx < 0 ? kLeft : kRight;
  SendPTZCommand(number, X, Y);
}

void TIPCamCore::PTZWheel(int Delta) {
  if (Delta > 0)
    SendPTZCommand(kZoomOut, 0, 0);
  else if (Delta < 0)
    SendPTZCommand(kZoomIn, 0, 0);
}

void TIPCamCore::JoystickStep(const TJoystickState& State) {
  // An axis with an empty range counts as at rest.
  const int jx = AxisOffset(State.X, FWidth).value_or(0);
  const int jy = AxisOffset(State.Y, FHeight).value_or(0);
  const int jz = AxisOffset(State.Z, 200).value_or(0);
  if (std::abs(jx) > std::abs(jy)) {
    if (jx > 20) SendPTZCommand(kRight, 0, 0);
    else if (jx < -20) SendPTZCommand(kLeft, 0, 0);
  } else {
    if (jy > 20) SendPTZCommand(kDown, 0, 0);
    else if (jy < -20) SendPTZCommand(kUp, 0, 0);
  }
  if (jz < -20) SendPTZCommand(kZoomIn, 0, 0);
  else if (jz > 20) SendPTZCommand(kZoomOut, 0, 0);
  // The lowest pressed of the first four buttons recalls its preset.
  for (std::size_t b = 0; b < State.Buttons.size() && b < 4; ++b)
    if (State.Buttons[b]) {
      SendPTZCommand(11 + int(b), 0, 0);
      break;
    }
}
