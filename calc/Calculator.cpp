#include "Calculator.h"

#include "CPUs.h"

#include <cmath>

const std::array<TResolution, kResolutionCount> kResolutions{{
    {"320x240 px [SIF]", 76800},
    // 352 x 288 is the CIF size.
    {"352x288 px [CIF]", 101376},
    {"640x480 px [VGA]", 307200},
    {"704x480 px [NTSC]", 337920},
    {"704x570 px [PAL]", 401280},
    {"1280x960 px [1.2 Mpix]", 1228800},
    {"1280x1024 px [1.3 Mpix]", 1310720},
    {"1600x1200 px [1.9 Mpix]", 1920000},
    {"2048x1536 px [3.1 Mpix]", 3145728},
    {"2592x1944 px [5.0 Mpix]", 5038848},
}};

const std::array<const char*, kQualityCount> kQualities{"Низкое", "Среднее", "Высокое"};

const std::array<TNetwork, kNetworkCount> kNetworks{{
    {"10 Гбит/с (10 Gigabit Ethernet)", 10485760},
    {"1 Гбит/с (Gigabit Ethernet)", 1048576},
    {"100 Мбит/с (Fast Ethernet)", 102400},
    {"10 Мбит/с (Ethernet)", 10240},
    {"24 Мбит/с (ADSL2+)", 24576},
    {"12 Мбит/с (ADSL2)", 12288},
    {"8 Мбит/с (ADSL)", 8192},
    {"4 Мбит/с (ADSL)", 4096},
    {"2 Мбит/с (ADSL)", 2048},
    {"1024 Кбит/с (ADSL)", 1024},
    {"512 Кбит/с (ADSL)", 512},
    {"256 Кбит/с (ADSL)", 256},
    {"128 Кбит/с (ADSL)", 128},
    {"115 Кбит/с (макс для GPRS)", 115},
    {"56 Кбит/с (56 k modem)", 56},
}};

const std::array<TScenario, kScenarioCount> kScenarios{{
    {"Серверная комната (1%)", 0.01},
    {"Подъезд дома (2%)", 0.02},
    {"Склад (5%)", 0.05},
    {"Парковка (10%)", 0.1},
    {"Магазин (30%)", 0.3},
    {"Автозаправка (60%)", 0.6},
    {"Постоянная запись (100%)", 1.0},
}};

const std::array<const char*, kPeriodCount + 1> kDiskColumns{
    "Тип объекта (интенсивность движения)", "Час", "День", "Неделя", "Месяц"};

const std::array<double, kPeriodCount> kPeriodFactors{0.0036, 0.0864, 0.6048, 2.4192};

namespace {

// KB per picture, [quality][resolution].
constexpr int kFrameSizes[kQualityCount][kResolutionCount] = {
    {5, 7, 20, 22, 26, 80, 85, 125, 205, 330},
    {10, 13, 40, 44, 52, 160, 170, 250, 410, 655},
    {20, 26, 80, 88, 105, 320, 340, 500, 820, 1310},
};

// The pixel count of 640 x 480: the load counts VGA-sized frames.
constexpr std::int64_t kVGAPixels = 307200;
// A load above this many VGA frames per second draws the frame-rate warning.
constexpr std::int64_t kLoadWarning = 500;
// A processor carries a load below its performance index divided by this.
constexpr double kIndexPerFrame = 5.25;

// Numerator / Denominator to the nearest whole number, halves to even, without
// the error a quotient of doubles brings to exact halves.
// REQUIRES: Numerator >= 0, Denominator > 0.
std::int64_t RoundQuotient(std::int64_t Numerator, std::int64_t Denominator) {
  std::int64_t q = Numerator / Denominator;
  const std::int64_t twiceRest = 2 * (Numerator % Denominator);
  if (twiceRest > Denominator || (twiceRest == Denominator && q % 2 != 0)) ++q;
  return q;
}

}  // namespace

int FrameSizeKB(int Resolution, int Quality) { return kFrameSizes[Quality][Resolution]; }

namespace calc {

double RoundTo2(double Value) { return RoundHalfEvenTo(Value, 2); }

std::string FloatToStrGeneral(double Value, const std::string& DecimalSeparator) {
  std::string text = ::FloatToStrGeneral(Value, '.');
  if (const auto point = text.find('.'); point != std::string::npos) text.replace(point, 1, DecimalSeparator);
  return text;
}

}  // namespace calc

TCalcResult Calculate(const TCalcInput& Input) {
  TCalcResult r;
  const std::int64_t cams = Input.Cameras;
  const std::int64_t fps = Input.FPS;
  const std::int64_t size = FrameSizeKB(Input.Resolution, Input.Quality);
  const std::int64_t capacity = kNetworks[std::size_t(Input.Network)].Capacity;
  const std::int64_t pixels = kResolutions[std::size_t(Input.Resolution)].Pixels;
  r.FrameSize = int(size);

  r.Bandwidth = 8 * size * cams * fps;
  r.NetworkUtilization = double(r.Bandwidth * 100) / double(capacity);
  if (r.NetworkUtilization > 100) r.NetworkUtilization = 100;
  r.EffectiveFPS = r.Bandwidth <= capacity ? double(fps) : double(capacity) / double(8 * size * cams);

  // D x factor x share, as the double nearest the exact decimal (one
  // rounding of a whole-number product, exact below 2^53), so a cell that is
  // a half of a hundredth reads as one when it is rounded for display.
  const std::int64_t dataRate = size * cams * fps;  // KB/s
  for (std::size_t i = 0; i < kScenarioCount; ++i)
    for (std::size_t j = 0; j < kPeriodCount; ++j) {
      const std::int64_t factor = std::llround(kPeriodFactors[j] * 1e4);  // 1/10000
      const std::int64_t percent = std::llround(kScenarios[i].Share * 100);
      r.Disk[i][j] = double(dataRate * factor * percent) / 1e6;
    }

  // Frames per second in all, in VGA-sized frames: F x (P / 307200) x N,
  // rounded on the exact whole-number product (at most about 5E13).
  r.Load = RoundQuotient(fps * pixels * cams, kVGAPixels);
  const double vgaFrames = double(pixels) / double(kVGAPixels);
  if (r.Load > kLoadWarning) r.WarningFPS = double(kLoadWarning) / (vgaFrames * double(cams));

  for (const TCPUEntry& cpu : CPUTable()) {
    if (r.CPUs.size() == kMaxCPUsListed) break;
    if (calc::Round(cpu.Index / kIndexPerFrame) > r.Load) r.CPUs.push_back(cpu);
  }

  r.RAM = calc::Round((0.25 * double(cams) + 12.5 + 0.0025 * double(r.Load)) / 100 * 4096);
  return r;
}

TCalcTexts FormatResult(const TCalcResult& Result, const std::string& DecimalSeparator) {
  const auto rounded = [&](double v) { return calc::FloatToStrGeneral(calc::RoundTo2(v), DecimalSeparator); };
  TCalcTexts t;
  t.FrameSize = std::to_string(Result.FrameSize);
  for (std::size_t i = 0; i < kScenarioCount; ++i)
    for (std::size_t j = 0; j < kPeriodCount; ++j) {
      const double v = calc::RoundTo2(Result.Disk[i][j]);
      t.Disk[i][j] = v < 0.01 ? "< 0.01" : calc::FloatToStrGeneral(v, DecimalSeparator);
    }
  t.Bandwidth = std::to_string(Result.Bandwidth);
  t.EffectiveFPS = rounded(Result.EffectiveFPS);
  t.NetworkUtilization = rounded(Result.NetworkUtilization);
  t.UtilizationAlarm = Result.NetworkUtilization >= 100;
  if (Result.WarningFPS != 0)
    t.Hint = "ВНИМАНИЕ!!! Реальная частота кадров скорее всего не будет превышать: " +
             rounded(Result.WarningFPS) + " кадров/сек";
  t.RAM = std::to_string(Result.RAM);
  return t;
}
