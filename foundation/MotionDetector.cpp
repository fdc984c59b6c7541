#include "MotionDetector.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CamImage.h"
#include "FilesUtils.h"
#include "IniFile.h"
#include "LogHook.h"
#include "NumberFormat.h"
#include "PerfTimer.h"

namespace {

// Rows summed into 16-bit column sums before they are folded into the cells:
// 257 x 255 is the most a 16-bit sum holds.
constexpr int kRowsPerChunk = 257;
// Most cells in one row of cells.
constexpr int kMaxColumns = 255;
constexpr int kMinGrid = 2;
constexpr int kMaxGrid = 255;
constexpr int kMaxAfterMotionInterval = 600000;
// Brightness weights of red, green and blue, in 256ths.
constexpr int kRedWeight = 77, kGreenWeight = 150, kBlueWeight = 29;

// Defaults of a missing key in the settings file.
constexpr int kFileColumns = 32;
constexpr int kFileRows = 24;
constexpr double kFileGlobalSensitivity = 4;
constexpr double kFileThreshold = 1.5;
constexpr double kFileMinBrightness = 10;
constexpr double kFileMaxBrightness = 80;
constexpr double kFileMaxIntensity = 90;

// Column sums of the rows of one block: Sums[j] = the sum of Rows[k][j] over
// the N rows given (Set), or that sum added to Sums[j]. Column sums let one
// pass over the pixels, row by row, serve every cell of a block row; up to four
// rows are added in registers before the sums are touched.
template <int N, bool Set>
void AccumulateRows(uint16_t* Sums, const uint8_t* const* Rows, size_t Count) {
  // The row pointers go into locals so that they stay in registers.
  const uint8_t* R[N];
  for (int k = 0; k < N; ++k) R[k] = Rows[k];
  size_t j = 0;
#if defined(__SSE2__)
  const __m128i Zero = _mm_setzero_si128();
  auto Add = [&](__m128i& Low, __m128i& High, const uint8_t* Row) {
    const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + j));
    Low = _mm_add_epi16(Low, _mm_unpacklo_epi8(Bytes, Zero));
    High = _mm_add_epi16(High, _mm_unpackhi_epi8(Bytes, Zero));
  };
  for (; j + 16 <= Count; j += 16) {
    auto* LowAt = reinterpret_cast<__m128i*>(Sums + j);
    auto* HighAt = reinterpret_cast<__m128i*>(Sums + j + 8);
    __m128i Low = Set ? Zero : _mm_loadu_si128(LowAt);
    __m128i High = Set ? Zero : _mm_loadu_si128(HighAt);
    [&]<int... K>(std::integer_sequence<int, K...>) { (Add(Low, High, R[K]), ...); }(std::make_integer_sequence<int, N>());
    _mm_storeu_si128(LowAt, Low);
    _mm_storeu_si128(HighAt, High);
  }
#endif
  for (; j < Count; ++j) {
    unsigned Sum = Set ? 0u : Sums[j];
    for (int k = 0; k < N; ++k) Sum += R[k][j];
    Sums[j] = static_cast<uint16_t>(Sum);
  }
}

template <bool Set>
void AccumulateGroup(uint16_t* Sums, const uint8_t* const* Rows, int N, size_t Count) {
  switch (N) {
    case 1: AccumulateRows<1, Set>(Sums, Rows, Count); break;
    case 2: AccumulateRows<2, Set>(Sums, Rows, Count); break;
    case 3: AccumulateRows<3, Set>(Sums, Rows, Count); break;
    case 4: AccumulateRows<4, Set>(Sums, Rows, Count); break;
    case 5: AccumulateRows<5, Set>(Sums, Rows, Count); break;
    case 6: AccumulateRows<6, Set>(Sums, Rows, Count); break;
    case 7: AccumulateRows<7, Set>(Sums, Rows, Count); break;
    default: AccumulateRows<8, Set>(Sums, Rows, Count); break;
  }
}

// Sums[j] = the sum of byte j over stored rows First..End-1 (at most 257 rows,
// the most a 16-bit sum of bytes holds).
void SumRows(uint16_t* Sums, const TCamImage& Picture, int First, int End, size_t Count) {
  constexpr int kGroup = 8;
  const uint8_t* Rows[kGroup];
  for (int r = First; r < End; r += kGroup) {
    const int N = std::min(kGroup, End - r);
    for (int k = 0; k < N; ++k) Rows[k] = Picture.ScanLine(r + k);
    if (r == First) AccumulateGroup<true>(Sums, Rows, N, Count);
    else AccumulateGroup<false>(Sums, Rows, N, Count);
  }
}

// Division by a fixed divisor through one multiplication: exact for dividends
// below 2^32 (the error of the rounded-up reciprocal stays below one), which
// every cell sum is while a cell holds at most 2^32 / 255 pixels; larger cells
// divide plainly. A division per channel and cell would otherwise cost as much
// as reading the cell.
class TDivider {
 public:
  explicit TDivider(uint64_t Divisor)
      : FDivisor(Divisor),
        FFast(Divisor > 1 && Divisor <= 0xFFFFFFFFu / 255),
        FReciprocal(FFast ? ~uint64_t{0} / Divisor + 1 : 0) {}
  uint64_t operator()(uint64_t Dividend) const {
    if (FFast) return static_cast<uint64_t>((static_cast<unsigned __int128>(Dividend) * FReciprocal) >> 64);
    return Dividend / FDivisor;
  }

 private:
  uint64_t FDivisor;
  bool FFast;
  uint64_t FReciprocal;
};

int Brightness(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return (kRedWeight * Red + kGreenWeight * Green + kBlueWeight * Blue) >> 8;
}

bool InPercentRange(double Value) { return Value >= 0 && Value <= 100; }  // false for NaN

// A cell side: the picture's side divided by the cell count, rounded up.
int CellSide(int PictureSide, int Cells) { return (PictureSide + Cells - 1) / Cells; }

}  // namespace

TMotionDetector::TMotionDetector(TMotionDetectorKind Kind, TClock Clock)
    : FKind(Kind),
      FClock(Clock ? std::move(Clock) : TClock(Now)),
      FColumnSums(std::make_unique<uint16_t[]>(static_cast<size_t>(kMaxImageSide) * 3)),
      FCellSums(std::make_unique<uint64_t[]>(static_cast<size_t>(kMaxColumns) * 3)) {
  for (auto& Table : FTables) Table = std::make_unique<TCell[]>(kMaxCells);  // zeroed
  if (FKind == TMotionDetectorKind::Player) {
    FColumns = 128;
    FRows = 96;
  }
}

TMotionDetector::~TMotionDetector() = default;

void TMotionDetector::Reset() {
  FFrameCounter = 0;
  FFirstFrame = true;
}

bool TMotionDetector::Analyze(TCamImage* Picture) {
  PerfStart();
  if (Picture == nullptr) return false;
  const int W = Picture->Width(), H = Picture->Height();
  if (W != FLastWidth || H != FLastHeight) {
    Reset();
    FLastWidth = W;
    FLastHeight = H;
  }
  if (FColumns < kMinGrid || FRows < kMinGrid) return false;
  const int CW = CellSide(W, FColumns), CH = CellSide(H, FRows);
  if (CW <= 0 || CH <= 0) return false;
  const int Difference = static_cast<int>(Round(FGlobalSensitivity * 2.56));
  Picture->SetPen(psSolid, 1, RGB(255, 0, 0));
  Picture->SetBrush(bsClear, 0, 0);

  // Every n-th frame swaps the tables and compares with the other one; the
  // frames between write T0 and compare it with itself.
  TCell* Current = FTables[0].get();
  TCell* Previous = FTables[0].get();
  if (FFrameCounter % std::max(FAnalyzeEveryFrame, 1) == 0) {
    Current = FTables[FToggle ? 1 : 0].get();
    Previous = FTables[FToggle ? 0 : 1].get();
    FToggle = !FToggle;
  }

  // Block rows from stored row 0 upward, blocks from column 0 rightward; the last
  // of each is cut at the picture's edge. One pass over the pixels: the rows of
  // a block row go into column sums, which are then folded into the cells.
  const int BlockColumns = CellSide(W, CW);
  const size_t RowBytes = static_cast<size_t>(W) * 3;
  uint16_t* const Sums = FColumnSums.get();
  uint64_t* const CellSums = FCellSums.get();
  int Cell = 0, Moving = 0;
  uint64_t BrightnessSum = 0;
  for (int Y0 = 0; Y0 < H; Y0 += CH) {
    const int Bh = std::min(CH, H - Y0);
    std::fill_n(CellSums, static_cast<size_t>(BlockColumns) * 3, 0);
    for (int First = Y0; First < Y0 + Bh; First += kRowsPerChunk) {
      const int End = std::min(First + kRowsPerChunk, Y0 + Bh);
      SumRows(Sums, *Picture, First, End, RowBytes);
      for (int Bx = 0; Bx < BlockColumns; ++Bx) {
        const int X0 = Bx * CW, Bw = std::min(CW, W - X0);
        // 32 bits hold it: at most 65535 per column sum, 8192 columns a cell.
        uint32_t Blue = 0, Green = 0, Red = 0, Blue2 = 0, Green2 = 0, Red2 = 0;
        const uint16_t* S = Sums + static_cast<size_t>(X0) * 3;
        const uint16_t* const End = S + static_cast<size_t>(Bw) * 3;
        for (; S + 6 <= End; S += 6) {
          Blue += S[0];
          Green += S[1];
          Red += S[2];
          Blue2 += S[3];
          Green2 += S[4];
          Red2 += S[5];
        }
        if (S < End) {
          Blue += S[0];
          Green += S[1];
          Red += S[2];
        }
        Blue += Blue2;
        Green += Green2;
        Red += Red2;
        CellSums[Bx * 3] += Blue;
        CellSums[Bx * 3 + 1] += Green;
        CellSums[Bx * 3 + 2] += Red;
      }
    }
    // Every cell of the block row has CW x Bh pixels but the last, which may be cut.
    const TDivider FullCell(static_cast<uint64_t>(CW) * static_cast<uint64_t>(Bh));
    const TDivider LastCell(static_cast<uint64_t>(W - (BlockColumns - 1) * CW) * static_cast<uint64_t>(Bh));
    for (int Bx = 0; Bx < BlockColumns; ++Bx, ++Cell) {
      const int X0 = Bx * CW, Bw = std::min(CW, W - X0);
      const TDivider& Mean = Bx + 1 < BlockColumns ? FullCell : LastCell;
      TCell& Record = Current[Cell];
      Record.Blue = static_cast<uint8_t>(Mean(CellSums[Bx * 3]));
      Record.Green = static_cast<uint8_t>(Mean(CellSums[Bx * 3 + 1]));
      Record.Red = static_cast<uint8_t>(Mean(CellSums[Bx * 3 + 2]));
      if (FShowGrid) {
        uint8_t* Corner = Picture->ScanLine(Y0) + X0 * 3;  // the cell's bottom-left pixel
        Corner[0] = Corner[1] = Corner[2] = 255;
      }
      const int Y = Brightness(Record.Red, Record.Green, Record.Blue);
      BrightnessSum += static_cast<uint64_t>(Y);
      if (FFirstFrame) continue;
      const TCell& Old = Previous[Cell];
      if (std::abs(Y - Brightness(Old.Red, Old.Green, Old.Blue)) >= Difference && Record.Masked == 0) {
        ++Moving;
        if (FShowMotionInfo) Picture->Rectangle(X0, H - Y0 - Bh, X0 + Bw - 1, H - Y0 - 1);
      }
    }
  }

  ++FFrameCounter;
  FFirstFrame = false;
  FIntensity = static_cast<double>(Moving) / Cell * 100;
  const double PictureBrightness = static_cast<double>(BrightnessSum / static_cast<uint64_t>(Cell)) / 256 * 100;
  FAnalysisTime = PerfElapsed();

  const TDateTime Time = FClock();
  if (MilliSecondsBetween(Time, FLastMotionTime) < FAfterMotionInterval) return false;
  if (FThreshold <= FIntensity && FIntensity <= FMaxIntensity && FMinBrightness <= PictureBrightness &&
      PictureBrightness <= FMaxBrightness) {
    FLastMotionTime = Time;
    DoMotion(FIntensity);
    return true;
  }
  DoNoMotion(FIntensity);
  return false;
}

void TMotionDetector::DoMotion(double Intensity) {
  if (OnMotion) OnMotion(*this, Intensity);
}

void TMotionDetector::DoNoMotion(double Intensity) {
  if (OnNoMotion) OnNoMotion(*this, Intensity);
}

bool TMotionDetector::LoadMask(const std::string& FileName) {
  if (FColumns < kMinGrid || FRows < kMinGrid || FileName.empty() || !FileExists(FileName)) return false;
  TCamImage Picture;
  if (!Picture.LoadFromBmpFile(FileName)) return false;
  const int W = Picture.Width(), H = Picture.Height();
  const int CW = CellSide(W, FColumns), CH = CellSide(H, FRows);
  if (CW <= 0 || CH <= 0) return false;
  int Cell = 0;
  for (int Y0 = 0; Y0 < H; Y0 += CH) {
    const uint8_t* Row = Picture.ScanLine(Y0);
    for (int X0 = 0; X0 < W; X0 += CW, ++Cell) {
      const uint8_t* Corner = Row + X0 * 3;
      const uint8_t Masked = (Corner[0] | Corner[1] | Corner[2]) == 0 ? 1 : 0;
      FTables[0][Cell].Masked = Masked;
      FTables[1][Cell].Masked = Masked;
    }
  }
  return true;
}

void TMotionDetector::ClearMask() {
  const int Cells = FColumns * FRows;
  for (auto& Table : FTables)
    for (int i = 0; i < Cells; ++i) Table[i].Masked = 0;
}

void TMotionDetector::GridChanged() {
  Reset();
  LoadMask(FMask);
}

void TMotionDetector::SetColumns(int Value) {
  if (Value < kMinGrid || Value > kMaxGrid || Value == FColumns) return;
  FColumns = Value;
  GridChanged();
}

void TMotionDetector::SetRows(int Value) {
  if (Value < kMinGrid || Value > kMaxGrid || Value == FRows) return;
  FRows = Value;
  GridChanged();
}

void TMotionDetector::SetGlobalSensitivity(double Value) {
  if (!Settable() || !InPercentRange(Value) || Value == FGlobalSensitivity) return;
  FGlobalSensitivity = Value;
  Reset();
}

void TMotionDetector::SetThreshold(double Value) {
  if (Settable() && Value > 0.1 && Value <= 100) FThreshold = Value;
}

void TMotionDetector::SetMinBrightness(double Value) {
  if (Settable() && InPercentRange(Value)) FMinBrightness = Value;
}

void TMotionDetector::SetMaxBrightness(double Value) {
  if (Settable() && InPercentRange(Value)) FMaxBrightness = Value;
}

void TMotionDetector::SetMaxIntensity(double Value) {
  if (Settable() && InPercentRange(Value)) FMaxIntensity = Value;
}

void TMotionDetector::SetAfterMotionInterval(int Value) {
  if (Settable() && Value >= 0 && Value <= kMaxAfterMotionInterval) FAfterMotionInterval = Value;
}

void TMotionDetector::SetAnalyzeEveryFrame(int Value) {
  if (Settable()) FAnalyzeEveryFrame = Value;
}

void TMotionDetector::SetShowMotionInfo(bool Value) {
  if (Settable()) FShowMotionInfo = Value;
}

void TMotionDetector::SetShowGrid(bool Value) {
  if (Settable()) FShowGrid = Value;
}

void TMotionDetector::SetShowMask(bool Value) {
  if (Settable()) FShowMask = Value;
}

void TMotionDetector::SetMask(const std::string& FileName) {
  if (!Settable() || FileName == FMask || !FileExists(FileName)) return;
  FMask = FileName;
  LoadMask(FMask);
}

bool TMotionDetector::LoadFromFile(const std::string& FileName) {
  if (!Settable() || !FileExists(FileName)) return false;
  const TIniFile Ini(FileName);
  // A missing floating-point key reads as its default written in the locale's
  // own number format, so that it always converts.
  auto ReadFloat = [&](const char* Key, double Default, double& Value) {
    return TryStrToFloat(Ini.ReadString(kSection, Key, FloatToStrGeneral(Default)), Value);
  };
  double Value = 0;
  SetColumns(Ini.ReadInteger(kSection, "Columns", kFileColumns));
  SetRows(Ini.ReadInteger(kSection, "Rows", kFileRows));
  if (!ReadFloat("GlobalSensitivity", kFileGlobalSensitivity, Value)) return true;
  SetGlobalSensitivity(Value);
  FAnalyzeEveryFrame = Ini.ReadInteger(kSection, "AnalyzeEveryFrame", 1);
  FShowMotionInfo = Ini.ReadBool(kSection, "ShowMotionInfo", true);
  FShowGrid = Ini.ReadBool(kSection, "ShowGrid", false);
  FShowMask = Ini.ReadBool(kSection, "ShowMask", false);
  if (!ReadFloat("Threshold", kFileThreshold, Value)) return true;
  SetThreshold(Value);
  if (!ReadFloat("MinBrightness", kFileMinBrightness, Value)) return true;
  SetMinBrightness(Value);
  if (!ReadFloat("MaxBrightness", kFileMaxBrightness, Value)) return true;
  SetMaxBrightness(Value);
  if (!ReadFloat("MaxIntensity", kFileMaxIntensity, Value)) return true;
  SetMaxIntensity(Value);
  SetAfterMotionInterval(Ini.ReadInteger(kSection, "AfterMotionInterval", 0));
  SetMask(Ini.ReadString(kSection, "Mask", ""));
  return true;
}

bool TMotionDetector::SaveToFile(const std::string& FileName) const {
  if (!Settable()) return false;
  const std::string Folder = ExtractFilePath(FileName);
  if (!Folder.empty() && !DirectoryExists(Folder) && !ForceFolder(Folder)) return false;
  try {
    TIniFile Ini(FileName);
    // One atomic replacement of the file for all the keys.
    Ini.Modify([&](TIniEditor& Editor) {
      auto Write = [&](const char* Key, const std::string& Value) { Editor.WriteString(kSection, Key, Value); };
      Write("Columns", std::to_string(FColumns));
      Write("Rows", std::to_string(FRows));
      Write("GlobalSensitivity", FloatToStrGeneral(FGlobalSensitivity));
      Write("AnalyzeEveryFrame", std::to_string(FAnalyzeEveryFrame));
      Write("ShowMotionInfo", FShowMotionInfo ? "1" : "0");
      Write("ShowGrid", FShowGrid ? "1" : "0");
      Write("ShowMask", FShowMask ? "1" : "0");
      Write("Threshold", FloatToStrGeneral(FThreshold));
      Write("MinBrightness", FloatToStrGeneral(FMinBrightness));
      Write("MaxBrightness", FloatToStrGeneral(FMaxBrightness));
      Write("MaxIntensity", FloatToStrGeneral(FMaxIntensity));
      Write("AfterMotionInterval", std::to_string(FAfterMotionInterval));
      Write("Mask", FMask);
    });
  } catch (const std::exception&) {
    // The settings stay in effect in memory; the caller learns that the file
    // does not hold them, and the log says why.
    LogCaughtException("Motion detector settings");
    return false;
  }
  return true;
}
