#pragma once
// The storage, network, processor and memory estimate for a planned
// installation of MJPEG cameras. Window-free and stateless; every function
// here is thread-safe. Texts are UTF-8.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "NumberFormat.h"

// Input limits: the window's fields hold at most 4 and 3 digits.
inline constexpr int kMaxCameras = 9999;
inline constexpr int kMaxFPS = 999;

inline constexpr int kResolutionCount = 10;
inline constexpr int kQualityCount = 3;
inline constexpr int kNetworkCount = 15;
inline constexpr int kScenarioCount = 7;
inline constexpr int kPeriodCount = 4;
// At most this many processors are listed.
inline constexpr int kMaxCPUsListed = 20;

// Defaults of the window and of the command line.
inline constexpr int kDefaultCameras = 1;
inline constexpr int kDefaultFPS = 5;
inline constexpr int kDefaultResolution = 2;  // 640x480
inline constexpr int kDefaultQuality = 1;     // medium
inline constexpr int kDefaultNetwork = 2;     // Fast Ethernet

struct TResolution {
  const char* Text;      // list item
  std::int64_t Pixels;   // pixel count used by the calculation
};
struct TNetwork {
  const char* Text;        // list item
  std::int64_t Capacity;   // Kbit/s, 1 Mbit = 1024 Kbit
};
struct TScenario {
  const char* Text;  // disk list row caption
  double Share;      // share of the time that is recorded
};

// The lists of the window in their order; an input's index selects an entry.
extern const std::array<TResolution, kResolutionCount> kResolutions;
extern const std::array<const char*, kQualityCount> kQualities;  // low, medium, high
extern const std::array<TNetwork, kNetworkCount> kNetworks;
// The rows of the disk table, from the quietest object to constant recording.
extern const std::array<TScenario, kScenarioCount> kScenarios;
// Column captions of the disk list: the object type, then the periods.
extern const std::array<const char*, kPeriodCount + 1> kDiskColumns;
// Seconds of an hour, a day, a week and 28 days divided by 1,000,000: KB/s
// times the factor gives gigabytes of 1,000,000 KB.
extern const std::array<double, kPeriodCount> kPeriodFactors;

// Frame size in KB of one picture at Quality (0..2) and Resolution (0..9).
// REQUIRES: both indexes in range.
int FrameSizeKB(int Resolution, int Quality);

// One processor table entry; Model is a static text.
struct TCPUEntry {
  const char* Model;
  int Index;  // performance index
};

struct TCalcInput {
  int Cameras = kDefaultCameras;      // 0..kMaxCameras
  int Resolution = kDefaultResolution;  // 0..kResolutionCount-1
  int FPS = kDefaultFPS;              // 0..kMaxFPS
  int Quality = kDefaultQuality;      // 0..kQualityCount-1
  int Network = kDefaultNetwork;      // 0..kNetworkCount-1
};

struct TCalcResult {
  int FrameSize = 0;                 // KB
  // [scenario][period], gigabytes, unrounded (the double nearest the exact value).
  std::array<std::array<double, kPeriodCount>, kScenarioCount> Disk{};
  std::vector<TCPUEntry> CPUs;       // the first qualifying table entries, at most 20
  std::int64_t Bandwidth = 0;        // Kbit/s
  double NetworkUtilization = 0;     // %, at most 100
  double EffectiveFPS = 0;           // frames/s per camera the network allows
  double WarningFPS = 0;             // per-camera rate at a load of 500; 0 for no warning
  std::int64_t Load = 0;             // VGA-sized frames per second in all
  std::int64_t RAM = 0;              // MB
};

// The whole estimate. REQUIRES: every input in its range (the window's lists
// and fields, and the command line, guarantee it); all products are 64-bit, so
// the largest inputs do not wrap.
TCalcResult Calculate(const TCalcInput& Input);

// The calculator's number helpers: the suite's rounding and shortest form,
// with the window's decimal separator, which may be more than one UTF-8 byte.
namespace calc {
// Rounding to the nearest whole number, halves to even.
using ::Round;
// Value rounded to 2 decimals, halves to even, on its shortest decimal form:
// the double nearest an exact half such as 0.135 rounds as that half (0.14),
// where Round(Value / 0.01) * 0.01 in doubles would drift either way.
double RoundTo2(double Value);
// Shortest general form: up to 15 significant digits, no trailing zeros, with
// DecimalSeparator (UTF-8); scientific ("1.5E20") when 15 digits before the
// point do not suffice or the value is below 0.0001. Independent of the C
// library's locale.
std::string FloatToStrGeneral(double Value, const std::string& DecimalSeparator);
}  // namespace calc

// Every result as the window shows it, in UTF-8: whole numbers as they are,
// real numbers rounded to 2 decimals in the shortest general form.
struct TCalcTexts {
  std::string FrameSize;
  std::array<std::array<std::string, kPeriodCount>, kScenarioCount> Disk;  // "< 0.01" or the value
  std::string Bandwidth;
  std::string EffectiveFPS;
  std::string NetworkUtilization;
  bool UtilizationAlarm = false;  // utilisation at 100 %: shown on red
  std::string Hint;               // the frame-rate warning, "" for none
  std::string RAM;
};
// The texts of Result, real numbers written with DecimalSeparator.
TCalcTexts FormatResult(const TCalcResult& Result, const std::string& DecimalSeparator);
