#pragma once
// The joystick behind the camera's pan/tilt/zoom: the first joystick's axis
// ranges, position and buttons, read once a tick. The layer is an interface so
// that tests feed states; the system's is Linux evdev.
//
// Not thread-safe: read on the user-interface thread.
#include <memory>
#include <vector>

struct TJoystickAxis {
  int Min = 0;
  int Max = 0;
  int Position = 0;
};

struct TJoystickState {
  TJoystickAxis X, Y, Z;  // an axis the device lacks has an empty range
  std::vector<bool> Buttons;  // pressed, in the order of the buttons' codes
};

class TJoystick {
 public:
  virtual ~TJoystick() = default;
  // The first joystick's state now; false when there is none or it cannot be read.
  virtual bool Read(TJoystickState& State) = 0;
};

// The first input device (by device name order) that reports absolute X and
// Y axes and joystick or gamepad buttons. A device that vanishes is dropped
// and one that appears is found at the next Read.
class TEvdevJoystick : public TJoystick {
 public:
  TEvdevJoystick();
  ~TEvdevJoystick() override;
  bool Read(TJoystickState& State) override;

 private:
  struct TDevice;
  bool Open();
  std::unique_ptr<TDevice> FDevice;
};

// The system's joystick layer, shared by every camera of the process.
TJoystick& SystemJoystick();
