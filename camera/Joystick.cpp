/*
 * Finds the first usable joystick among the event devices and turns its pending events into one
 * snapshot of axes and buttons. Read opens a device when none is held, drains the event queue so
 * that libevdev's own copy of the device state is current, then fills the result from that copy,
 * not from the events. A read error drops the device, and the following Read scans again.
 */
#include "Joystick.h"

#include <libevdev/libevdev.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Joystick and gamepad buttons: BTN_TRIGGER .. the last gamepad code.
constexpr unsigned kFirstButton = BTN_JOYSTICK;
constexpr unsigned kLastButton = BTN_GAMEPAD + 0x0F;

// Absolute X and Y are not enough, since touchpads and tablets report them too; a button in the
// joystick and gamepad range must be present as well.
bool IsJoystick(const libevdev* Device) {
  if (!libevdev_has_event_code(Device, EV_ABS, ABS_X) || !libevdev_has_event_code(Device, EV_ABS, ABS_Y))
    return false;
  for (unsigned code = kFirstButton; code <= kLastButton; ++code)
    if (libevdev_has_event_code(Device, EV_KEY, code)) return true;
  return false;
}

TJoystickAxis Axis(const libevdev* Device, unsigned Code) {
  TJoystickAxis axis;
  if (const input_absinfo* info = libevdev_get_abs_info(Device, Code)) {
    axis.Min = info->minimum;
    axis.Max = info->maximum;
    axis.Position = info->value;
  }
  return axis;
}

// Event device names in natural order (event2 before event10).
std::vector<std::string> EventDevices() {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir("/dev/input")) {
    while (const dirent* entry = ::readdir(dir))
      if (std::strncmp(entry->d_name, "event", 5) == 0) names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  // readdir promises no order. The names share a prefix, so the shorter one has the smaller
  // number.
  std::sort(names.begin(), names.end(), [](const std::string& A, const std::string& B) {
    return A.size() != B.size() ? A.size() < B.size() : A < B;
  });
  return names;
}

}  // namespace

struct TEvdevJoystick::TDevice {
  int Fd = -1;
  libevdev* Device = nullptr;
  ~TDevice() {
    // libevdev_free leaves the descriptor open, so it is closed separately, after the object that
    // refers to it is gone.
    if (Device) libevdev_free(Device);
    if (Fd != -1) ::close(Fd);
  }
};

TEvdevJoystick::TEvdevJoystick() = default;
TEvdevJoystick::~TEvdevJoystick() = default;

bool TEvdevJoystick::Open() {
  for (const std::string& name : EventDevices()) {
    auto device = std::make_unique<TDevice>();
    // O_NONBLOCK lets the loop in Read end at -EAGAIN instead of waiting for the stick to move.
    device->Fd = ::open(("/dev/input/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (device->Fd == -1) continue;
    if (libevdev_new_from_fd(device->Fd, &device->Device) != 0) continue;
    if (!IsJoystick(device->Device)) continue;
    FDevice = std::move(device);
    return true;
  }
  return false;
}

bool TEvdevJoystick::Read(TJoystickState& State) {
  if (!FDevice && !Open()) return false;
  // Take every pending event, so the values below are the device's state now.
  input_event event;
  unsigned flag = LIBEVDEV_READ_FLAG_NORMAL;
  for (;;) {
    const int status = libevdev_next_event(FDevice->Device, flag, &event);
    // The kernel dropped events. Reading with the SYNC flag yields the differences until -EAGAIN,
    // after which normal reading resumes.
    if (status == LIBEVDEV_READ_STATUS_SYNC) {
      flag = LIBEVDEV_READ_FLAG_SYNC;
      continue;
    }
    if (status == LIBEVDEV_READ_STATUS_SUCCESS) continue;
    if (status == -EAGAIN && flag == LIBEVDEV_READ_FLAG_SYNC) {
      flag = LIBEVDEV_READ_FLAG_NORMAL;
      continue;
    }
    if (status == -EAGAIN) break;
    // The device vanished (or failed): look again at the next read.
    FDevice.reset();
    return false;
  }
  const libevdev* device = FDevice->Device;
  State.X = Axis(device, ABS_X);
  State.Y = Axis(device, ABS_Y);
  // The zoom axis: Z, or else the throttle that many sticks carry instead.
  State.Z = libevdev_has_event_code(device, EV_ABS, ABS_Z)          ? Axis(device, ABS_Z)
            : libevdev_has_event_code(device, EV_ABS, ABS_THROTTLE) ? Axis(device, ABS_THROTTLE)
                                                                    : TJoystickAxis();
  State.Buttons.clear();
  // An index counts the buttons the device has, not codes: with 0x120, 0x121 and 0x123 present,
  // the last one is index 2.
  for (unsigned code = kFirstButton; code <= kLastButton; ++code)
    if (libevdev_has_event_code(device, EV_KEY, code))
      State.Buttons.push_back(libevdev_get_event_value(device, EV_KEY, code) != 0);
  return true;
}

TJoystick& SystemJoystick() {
  static TEvdevJoystick joystick;
  return joystick;
}
