#include "CPUs.h"
#include "Calculator.h"
#include "CommaLocale.h"
#include "NumberFormat.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using calc::FloatToStrGeneral;
using calc::RoundTo2;

TCalcInput Input(int Cameras, int FPS, int Resolution, int Quality, int Network) {
  TCalcInput in;
  in.Cameras = Cameras;
  in.FPS = FPS;
  in.Resolution = Resolution;
  in.Quality = Quality;
  in.Network = Network;
  return in;
}

const std::string kHint = "ВНИМАНИЕ!!! Реальная частота кадров скорее всего не будет превышать: ";

// The processors listed: Count table entries from position From, the first of
// index FirstIndex and the one passed over before it of index PassedOverIndex
// (0 when the list starts the table). An entry carries a load L when its index
// divided by 5.25 rounds above L; the indexes are literals, worked out by hand.
void ExpectListed(const TCalcResult& R, std::size_t From, std::size_t Count, int FirstIndex,
                  int PassedOverIndex = 0) {
  ASSERT_EQ(R.CPUs.size(), Count);
  EXPECT_EQ(R.CPUs[0].Index, FirstIndex);
  if (From > 0) {
    EXPECT_EQ(CPUTable()[From - 1].Index, PassedOverIndex);
  }
  for (std::size_t k = 0; k < Count; ++k) {
    EXPECT_STREQ(R.CPUs[k].Model, CPUTable()[From + k].Model) << k;
    EXPECT_EQ(R.CPUs[k].Index, CPUTable()[From + k].Index) << k;
  }
}

}  // namespace

TEST(Calculator, DefaultsGiveTheFirstWorkedExample) {
  const TCalcResult r = Calculate(TCalcInput{});
  const TCalcTexts t = FormatResult(r, ".");
  EXPECT_EQ(r.FrameSize, 40);
  EXPECT_EQ(r.Bandwidth, 1600);
  EXPECT_EQ(t.NetworkUtilization, "1.56");
  EXPECT_FALSE(t.UtilizationAlarm);
  EXPECT_EQ(t.EffectiveFPS, "5");
  EXPECT_EQ(r.Load, 5);
  EXPECT_EQ(r.WarningFPS, 0);
  EXPECT_EQ(t.Hint, "");
  EXPECT_EQ(r.RAM, 523);
  EXPECT_EQ(t.RAM, "523");
  const std::array<std::string, 4> serverRoom{"0.01", "0.17", "1.21", "4.84"};
  const std::array<std::string, 4> always{"0.72", "17.28", "120.96", "483.84"};
  EXPECT_EQ(t.Disk[0], serverRoom);
  EXPECT_EQ(t.Disk[6], always);
  // The rows between: 200 KB/s times the period factor times the share.
  EXPECT_EQ(t.Disk[3][2], "12.1");   // 200 * 0.6048 * 0.1 = 12.096
  EXPECT_EQ(t.Disk[5][3], "290.3");  // 200 * 2.4192 * 0.6 = 290.304
  ExpectListed(r, 0, 20, 108);  // Round(108 / 5.25) = 21 > 5
}

TEST(Calculator, SecondWorkedExampleOverloadsTheNetworkAndWarns) {
  const TCalcResult r = Calculate(Input(16, 25, 6, 2, 2));
  const TCalcTexts t = FormatResult(r, ".");
  EXPECT_EQ(r.FrameSize, 340);
  EXPECT_EQ(r.Bandwidth, 1088000);
  EXPECT_EQ(r.NetworkUtilization, 100);
  EXPECT_EQ(t.NetworkUtilization, "100");
  EXPECT_TRUE(t.UtilizationAlarm);
  EXPECT_EQ(t.EffectiveFPS, "2.35");
  EXPECT_EQ(r.Load, 1707);
  EXPECT_EQ(t.Hint, kHint + "7.32 кадров/сек");
  EXPECT_EQ(r.RAM, 851);
  EXPECT_EQ(t.Disk[6][0], "489.6");  // 136000 KB/s for an hour
  // Round(9010 / 5.25) = 1716 > 1707; Round(8898 / 5.25) = 1695 is not.
  ExpectListed(r, 924, 20, 9010, 8898);
  EXPECT_STREQ(r.CPUs[0].Model, "(Quad CPU) Quad-Core AMD Opteron 8347");
}

TEST(Calculator, DecimalSeparatorIsTheCallersChoice) {
  const TCalcTexts t = FormatResult(Calculate(TCalcInput{}), ",");
  EXPECT_EQ(t.NetworkUtilization, "1,56");
  EXPECT_EQ(t.Disk[6][1], "17,28");
  EXPECT_EQ(t.Disk[0][0], "0,01");
}

TEST(Calculator, TextsIgnoreTheCLibrarysLocale) {
  // The window's application object puts the user's locale in place for the
  // C library; a comma there must not leak into or garble the texts.
  calctest::TScopedCommaNumericLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no C-library locale with a decimal comma";
  for (const char* separator : {".", ","}) {
    SCOPED_TRACE(separator);
    const std::string s = separator;
    const TCalcTexts t = FormatResult(Calculate(Input(16, 25, 6, 2, 2)), s);
    EXPECT_EQ(t.NetworkUtilization, "100");
    EXPECT_EQ(t.EffectiveFPS, "2" + s + "35");
    EXPECT_EQ(t.Hint, kHint + "7" + s + "32 кадров/сек");
    EXPECT_EQ(t.Disk[6][0], "489" + s + "6");
    EXPECT_EQ(t.Disk[6][3], "329011" + s + "2");
    EXPECT_EQ(FloatToStrGeneral(1e-5, s), "1E-5");
    EXPECT_EQ(FloatToStrGeneral(1.0 / 3, s), "0" + s + "333333333333333");
  }
}

TEST(Calculator, NothingToCarryNeedsNoDiskNoNetworkAndBaseMemory) {
  struct {
    int Cameras, FPS;
    std::int64_t RAM;
  } const cases[] = {{0, 5, 512}, {1, 0, 522}, {0, 0, 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Cameras << " cameras at " << c.FPS << " fps");
    const TCalcResult r = Calculate(Input(c.Cameras, c.FPS, 2, 1, 2));
    const TCalcTexts t = FormatResult(r, ".");
    EXPECT_EQ(r.Bandwidth, 0);
    EXPECT_EQ(t.NetworkUtilization, "0");
    EXPECT_EQ(t.EffectiveFPS, std::to_string(c.FPS));
    for (const auto& row : t.Disk)
      for (const std::string& cell : row) EXPECT_EQ(cell, "< 0.01");
    EXPECT_EQ(r.Load, 0);
    EXPECT_EQ(t.Hint, "");
    ExpectListed(r, 0, 20, 108);
    EXPECT_EQ(r.RAM, c.RAM);
  }
}

TEST(Calculator, WarningStartsAboveALoadOf500) {
  // One VGA camera: the load is the frame rate.
  const TCalcResult at = Calculate(Input(1, 500, 2, 1, 0));
  EXPECT_EQ(at.Load, 500);
  EXPECT_EQ(FormatResult(at, ".").Hint, "");
  const TCalcResult above = Calculate(Input(1, 501, 2, 1, 0));
  EXPECT_EQ(above.Load, 501);
  EXPECT_EQ(FormatResult(above, ".").Hint, kHint + "500 кадров/сек");
}

TEST(Calculator, LoadRoundsHalvesToEven) {
  // A SIF frame is a quarter of a VGA frame.
  struct {
    int FPS;
    std::int64_t Load;
  } const cases[] = {{2, 0}, {6, 2}, {10, 2}, {14, 4}, {3, 1}, {5, 1}};
  for (const auto& c : cases) EXPECT_EQ(Calculate(Input(1, c.FPS, 0, 1, 2)).Load, c.Load) << c.FPS << " fps";

  // Exact halves that a product of doubles lands a hair above: an NTSC frame
  // is 1.1 VGA frames and a CIF frame 0.33.
  // The processors listed move with the load: Round(2630 / 5.25) = 501 > 500
  // but Round(2617 / 5.25) = 498; 1127 -> 215 > 214 but 1125 -> 214; 2166 -> 413
  // > 412 but 2154 -> 410.
  struct {
    int Cameras, FPS, Resolution;
    std::int64_t Load;
    std::size_t From;
    int FirstIndex, PassedOverIndex;
  } const halves[] = {{455, 1, 3, 500, 741, 2630, 2617}, {65, 7, 3, 500, 741, 2630, 2617},
                      {5, 91, 3, 500, 741, 2630, 2617},  {130, 5, 1, 214, 493, 1127, 1125},
                      {250, 5, 1, 412, 710, 2166, 2154}};
  for (const auto& c : halves) {
    SCOPED_TRACE(testing::Message() << c.Cameras << " cameras at " << c.FPS << " fps, resolution " << c.Resolution);
    const TCalcResult r = Calculate(Input(c.Cameras, c.FPS, c.Resolution, 1, 0));
    EXPECT_EQ(r.Load, c.Load);
    ExpectListed(r, c.From, 20, c.FirstIndex, c.PassedOverIndex);
  }
  // A load of exactly 500.5 is 500: no warning.
  EXPECT_EQ(FormatResult(Calculate(Input(455, 1, 3, 1, 0)), ".").Hint, "");
}

TEST(Calculator, ProcessorsRunOutAtALoadOf4332) {
  // VGA: 61 x 71 = 4331 and 12 x 361 = 4332 frames per second.
  const TCalcResult lastOnly = Calculate(Input(61, 71, 2, 0, 0));
  EXPECT_EQ(lastOnly.Load, 4331);
  ExpectListed(lastOnly, 954, 1, 22745, 17480);  // 22745 -> 4332 > 4331; 17480 -> 3330
  const TCalcResult none = Calculate(Input(12, 361, 2, 0, 0));
  EXPECT_EQ(none.Load, 4332);
  EXPECT_TRUE(none.CPUs.empty());
  // Fewer than 20 qualify near the top: all of them are listed.
  const TCalcResult few = Calculate(Input(26, 100, 2, 0, 0));
  EXPECT_EQ(few.Load, 2600);
  ExpectListed(few, 952, 3, 15930, 13600);  // 15930 -> 3034 > 2600; 13600 -> 2590
}

TEST(Calculator, ExactHalvesOfAHundredthRoundToEven) {
  // 1600x1200 at low quality is 125 KB a frame.
  const TCalcTexts threeFrames = FormatResult(Calculate(Input(1, 3, 7, 0, 2)), ".");
  EXPECT_EQ(threeFrames.Disk[3][0], "0.14");  // 375 KB/s x 0.0036 x 0.1 = 0.135
  EXPECT_EQ(threeFrames.Disk[2][0], "0.07");  // 375 KB/s x 0.0036 x 0.05 = 0.0675
  const TCalcTexts fiveCameras = FormatResult(Calculate(Input(5, 1, 7, 0, 2)), ".");
  EXPECT_EQ(fiveCameras.Disk[4][0], "0.68");  // 625 KB/s x 0.0036 x 0.3 = 0.675
  EXPECT_EQ(fiveCameras.Disk[3][0], "0.22");  // 0.225
  // Five SIF cameras at low quality over GPRS: 115 of 200 Kbit/s, 0.575 frames/s.
  EXPECT_EQ(FormatResult(Calculate(Input(5, 1, 0, 0, 13)), ".").EffectiveFPS, "0.58");
}

TEST(Calculator, BandwidthExactlyAtCapacityKeepsTheRate) {
  // 8 x 40 KB x 32 frames/s = 10240 Kbit/s, the whole of a 10 Mbit/s network.
  const TCalcResult r = Calculate(Input(1, 32, 2, 1, 3));
  const TCalcTexts t = FormatResult(r, ".");
  EXPECT_EQ(r.Bandwidth, 10240);
  EXPECT_EQ(r.NetworkUtilization, 100);
  EXPECT_EQ(t.NetworkUtilization, "100");
  EXPECT_TRUE(t.UtilizationAlarm);
  EXPECT_EQ(t.EffectiveFPS, "32");
  // One frame more and the network sets the rate.
  EXPECT_EQ(FormatResult(Calculate(Input(1, 33, 2, 1, 3)), ".").EffectiveFPS, "32");
  EXPECT_EQ(Calculate(Input(1, 33, 2, 1, 3)).EffectiveFPS, 32);
}

TEST(Calculator, LargestInputsDoNotWrap) {
  const TCalcResult r = Calculate(Input(kMaxCameras, kMaxFPS, 9, 2, 14));
  const TCalcTexts t = FormatResult(r, ".");
  EXPECT_EQ(r.FrameSize, 1310);
  EXPECT_EQ(r.Bandwidth, 104684730480LL);  // 8 x 1310 x 9999 x 999
  EXPECT_EQ(t.Bandwidth, "104684730480");
  EXPECT_EQ(t.NetworkUtilization, "100");
  EXPECT_EQ(t.EffectiveFPS, "0");
  // 13085591310 KB/s: an hour is 47108128.716 GB, 28 days 31656662497.152 GB.
  EXPECT_EQ(t.Disk[6][0], "47108128.72");
  EXPECT_EQ(t.Disk[6][3], "31656662497.15");
  EXPECT_EQ(t.Disk[0][3], "316566624.97");
  EXPECT_EQ(r.Load, 163844589);  // 999 x 16.4025 x 9999 = 163844588.9025
  EXPECT_TRUE(r.CPUs.empty());
  EXPECT_EQ(t.RAM, "16880588");  // (2499.75 + 12.5 + 409611.4725) / 100 x 4096
}

TEST(Calculator, FrameSizesFollowQualityAndResolution) {
  struct {
    int Resolution, Quality, KB;
  } const cases[] = {{0, 0, 5}, {1, 1, 13}, {2, 2, 80}, {4, 2, 105}, {9, 1, 655}, {9, 2, 1310}, {8, 0, 205}};
  for (const auto& c : cases) EXPECT_EQ(FrameSizeKB(c.Resolution, c.Quality), c.KB);
  EXPECT_STREQ(kResolutions[1].Text, "352x288 px [CIF]");
  EXPECT_EQ(kResolutions[1].Pixels, 352 * 288);
}

TEST(Calculator, RoundingAndShortestForm) {
  struct {
    double In;
    std::int64_t Out;
  } const rounds[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {2.4999, 2}, {522.752, 523}};
  for (const auto& c : rounds) EXPECT_EQ(calc::Round(c.In), c.Out) << c.In;
  struct {
    double In;
    const char* Out;
  } const texts[] = {{100, "100"},       {12.1, "12.1"},        {0.01, "0.01"},      {0.0001, "0.0001"},
                     {0.00001, "1E-5"},  {1e15, "1E15"},        {123456789012345.0, "123456789012345"},
                     {-2.5, "-2.5"},     {1.0 / 3, "0.333333333333333"}};
  for (const auto& c : texts) EXPECT_EQ(FloatToStrGeneral(c.In, "."), c.Out) << c.In;
  EXPECT_EQ(FloatToStrGeneral(RoundTo2(17.2800000001), "."), "17.28");
  EXPECT_EQ(FloatToStrGeneral(RoundTo2(1.234), "."), "1.23");
}

TEST(CPUTable, HoldsItsEntriesInAscendingOrderWithTheKnownRows) {
  const auto& table = CPUTable();
  ASSERT_EQ(table.size(), 955u);
  std::set<std::string> models;
  for (std::size_t i = 0; i < table.size(); ++i) {
    ASSERT_NE(table[i].Model, nullptr);
    EXPECT_FALSE(std::string(table[i].Model).empty()) << i;
    models.insert(table[i].Model);
    if (i > 0) {
      EXPECT_LT(table[i - 1].Index, table[i].Index) << i;
    }
  }
  EXPECT_EQ(models.size(), table.size());
  struct {
    std::size_t Position;
    const char* Model;
    int Index;
  } const known[] = {{0, "Intel Pentium M 1.00GHz", 108},
                     {1, "Intel Pentium 4 Mobile 1.40GHz", 130},
                     {2, "Intel Celeron M 600MHz", 151},
                     {19, "Intel Pentium 4 1700MHz", 201},
                     {300, "AMD Athlon 64 FX-51", 496},
                     {699, "AMD Phenom 9100e Quad-Core", 1954},
                     {899, "(Dual CPU) Quad-Core AMD Opteron 2376", 5759},
                     {951, "(8-Way) Quad-Core AMD Opteron 8354", 13600},
                     {954, "(8-Way) Six-Core AMD Opteron 8435", 22745}};
  for (const auto& k : known) {
    EXPECT_STREQ(table[k.Position].Model, k.Model) << k.Position;
    EXPECT_EQ(table[k.Position].Index, k.Index) << k.Position;
  }
}
