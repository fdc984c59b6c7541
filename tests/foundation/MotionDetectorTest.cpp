#include "MotionDetector.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "CamImage.h"
#include "FormatSettings.h"
#include "IniFile.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace {

// Paints the block of stored rows [Row, Row + H) and columns [Column, Column + W)
// in one grey level (brightness of a grey is its level).
void PaintGrey(TCamImage& Picture, int Column, int Row, int W, int H, int Level) {
  for (int r = Row; r < Row + H; ++r)
    for (int c = Column; c < Column + W; ++c)
      for (int k = 0; k < 3; ++k) Picture.ScanLine(r)[c * 3 + k] = static_cast<uint8_t>(Level);
}

void Grey(TCamImage& Picture, int W, int H, int Level) {
  ASSERT_TRUE(Picture.SetSize(W, H));
  PaintGrey(Picture, 0, 0, W, H, Level);
}

// A detector on a clock the test moves, recording every notification.
struct TRecordingDetector {
  TDateTime Time = 46000.5;
  TMotionDetector Detector{TMotionDetectorKind::Camera, [this] { return Time; }};
  std::vector<std::pair<bool, double>> Events;  // (motion, intensity)

  TRecordingDetector() {
    Detector.OnMotion = [this](TMotionDetector& Sender, double Intensity) {
      EXPECT_EQ(&Sender, &Detector);
      Events.emplace_back(true, Intensity);
    };
    Detector.OnNoMotion = [this](TMotionDetector&, double Intensity) { Events.emplace_back(false, Intensity); };
  }
  void Advance(int MilliSeconds) { Time = IncMilliSecond(Time, MilliSeconds); }
};

class MotionDetector : public ::testing::Test {
 protected:
  TRecordingDetector R;
  TMotionDetector& D = R.Detector;
};

}  // namespace

TEST_F(MotionDetector, NewDetectorsHaveTheirDefaults) {
  EXPECT_EQ(D.Columns(), 64);
  EXPECT_EQ(D.Rows(), 48);
  EXPECT_EQ(D.GlobalSensitivity(), 5);
  EXPECT_EQ(D.Threshold(), 1.5);
  EXPECT_EQ(D.MinBrightness(), 10);
  EXPECT_EQ(D.MaxBrightness(), 80);
  EXPECT_EQ(D.MaxIntensity(), 90);
  EXPECT_EQ(D.AfterMotionInterval(), 0);
  EXPECT_EQ(D.AnalyzeEveryFrame(), 1);
  EXPECT_TRUE(D.ShowMotionInfo());
  EXPECT_FALSE(D.ShowGrid());
  EXPECT_FALSE(D.ShowMask());
  EXPECT_EQ(D.Mask(), "");
  EXPECT_EQ(D.LastMotionTime(), 0);
  EXPECT_FALSE(D.Analyze(nullptr));
}

TEST_F(MotionDetector, SettersKeepTheOldValueOutsideTheRange) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  static const struct { double Value; bool Taken; } Thresholds[] = {
      {0.1, false}, {0.2, true}, {100, true}, {100.01, false}, {0, false}, {-1, false}};
  for (const auto& Case : Thresholds) {
    D.SetThreshold(7);
    D.SetThreshold(Case.Value);
    EXPECT_EQ(D.Threshold(), Case.Taken ? Case.Value : 7) << Case.Value;
  }
  D.SetThreshold(NaN);
  EXPECT_EQ(D.Threshold(), 7);

  static const struct { int Value; bool Taken; } Grid[] = {{1, false}, {2, true}, {255, true}, {256, false}};
  for (const auto& Case : Grid) {
    D.SetColumns(10);
    D.SetRows(10);
    D.SetColumns(Case.Value);
    D.SetRows(Case.Value);
    EXPECT_EQ(D.Columns(), Case.Taken ? Case.Value : 10) << Case.Value;
    EXPECT_EQ(D.Rows(), Case.Taken ? Case.Value : 10) << Case.Value;
  }

  for (double Bad : {-0.5, 100.5, NaN}) {
    D.SetGlobalSensitivity(Bad);
    D.SetMinBrightness(Bad);
    D.SetMaxBrightness(Bad);
    D.SetMaxIntensity(Bad);
  }
  EXPECT_EQ(D.GlobalSensitivity(), 5);
  EXPECT_EQ(D.MinBrightness(), 10);
  EXPECT_EQ(D.MaxBrightness(), 80);
  EXPECT_EQ(D.MaxIntensity(), 90);
  D.SetMinBrightness(0);
  D.SetMaxBrightness(100);
  EXPECT_EQ(D.MinBrightness(), 0);
  EXPECT_EQ(D.MaxBrightness(), 100);

  D.SetAfterMotionInterval(600000);
  D.SetAfterMotionInterval(600001);
  D.SetAfterMotionInterval(-1);
  EXPECT_EQ(D.AfterMotionInterval(), 600000);
  D.SetAnalyzeEveryFrame(-3);  // taken as it is
  EXPECT_EQ(D.AnalyzeEveryFrame(), -3);
}

TEST_F(MotionDetector, FirstFrameIsOnlyAReference) {
  // The tables start at zero: compared with them, every cell would move.
  TCamImage A, B;
  Grey(A, 64, 48, 100);
  Grey(B, 64, 48, 100);
  PaintGrey(B, 8, 8, 8, 8, 200);  // one cell of 48
  D.SetColumns(8);
  D.SetRows(6);
  EXPECT_FALSE(D.Analyze(&A));
  ASSERT_EQ(R.Events.size(), 1u);
  EXPECT_EQ(R.Events[0], std::make_pair(false, 0.0));
  EXPECT_TRUE(D.Analyze(&B));
  D.Reset();
  EXPECT_FALSE(D.Analyze(&A));
  EXPECT_EQ(R.Events.back(), std::make_pair(false, 0.0));
}

TEST_F(MotionDetector, IdenticalFramesGiveNoMotion) {
  TCamImage A;
  Grey(A, 64, 48, 100);
  PaintGrey(A, 10, 10, 5, 5, 200);
  D.Analyze(&A);
  EXPECT_FALSE(D.Analyze(&A));
  EXPECT_EQ(D.Intensity(), 0);
  ASSERT_EQ(R.Events.size(), 2u);
  EXPECT_EQ(R.Events[1], std::make_pair(false, 0.0));
}

TEST_F(MotionDetector, OneMovingCellOf768IsBelowTheDefaultThreshold) {
  // 640 x 480 with 32 x 24 cells: cells of 20 x 20, 768 in all.
  D.SetColumns(32);
  D.SetRows(24);
  D.SetShowMotionInfo(false);
  TCamImage Picture;
  Grey(Picture, 640, 480, 100);
  D.Analyze(&Picture);
  PaintGrey(Picture, 40, 20, 20, 20, 150);  // cell 2 of block row 1
  EXPECT_FALSE(D.Analyze(&Picture));
  EXPECT_NEAR(D.Intensity(), 100.0 / 768, 1e-12);
  EXPECT_FALSE(R.Events.back().first);
  EXPECT_DOUBLE_EQ(R.Events.back().second, 100.0 / 768);

  D.SetThreshold(0.13);
  PaintGrey(Picture, 40, 20, 20, 20, 100);
  EXPECT_TRUE(D.Analyze(&Picture));
  EXPECT_EQ(R.Events.back().first, true);
  EXPECT_EQ(D.LastMotionTime(), R.Time);
}

TEST_F(MotionDetector, CutEdgeCellsAverageOnlyTheirOwnPixels) {
  // 100 x 75 with 32 x 24 cells: cells of 4 x 4, a grid of 25 x 19 = 475 cells;
  // the top block row is 3 rows high.
  D.SetColumns(32);
  D.SetRows(24);
  TCamImage Picture;
  Grey(Picture, 100, 75, 100);
  D.Analyze(&Picture);
  PaintGrey(Picture, 96, 72, 4, 3, 113);  // the top-right cell, 4 x 3 pixels
  D.Analyze(&Picture);
  EXPECT_NEAR(D.Intensity(), 100.0 / 475, 1e-12);

  // 10 x 7 with 3 x 2 cells: cells of 4 x 4 cut to 2 columns and 3 rows at the edges.
  D.SetColumns(3);
  D.SetRows(2);
  Grey(Picture, 10, 7, 100);
  D.Analyze(&Picture);
  PaintGrey(Picture, 8, 4, 2, 3, 113);  // the whole of the cut top-right cell
  D.Analyze(&Picture);
  EXPECT_NEAR(D.Intensity(), 100.0 / 6, 1e-12);
}

TEST_F(MotionDetector, SensitivityFiveCountsThirteenNotTwelve) {
  D.SetColumns(4);
  D.SetRows(4);
  D.SetShowMotionInfo(false);
  static const struct { int Change; double Intensity; } Cases[] = {{12, 0}, {13, 100.0 / 16}, {-13, 100.0 / 16}};
  for (const auto& Case : Cases) {
    TCamImage Picture;
    Grey(Picture, 16, 16, 100);
    D.Reset();
    D.Analyze(&Picture);
    PaintGrey(Picture, 4, 4, 4, 4, 100 + Case.Change);
    D.Analyze(&Picture);
    EXPECT_NEAR(D.Intensity(), Case.Intensity, 1e-12) << Case.Change;
  }
  // Cell means are whole-number divisions: 15 pixels of 113 and one of 112 make
  // a mean of 112, a change of 12; the sixteenth at 113 makes it 13.
  for (int Last : {112, 113}) {
    TCamImage Picture;
    Grey(Picture, 16, 16, 100);
    D.Reset();
    D.Analyze(&Picture);
    PaintGrey(Picture, 4, 4, 4, 4, 113);
    PaintGrey(Picture, 7, 7, 1, 1, Last);
    D.Analyze(&Picture);
    EXPECT_NEAR(D.Intensity(), Last == 113 ? 100.0 / 16 : 0, 1e-12) << Last;
  }
}

TEST_F(MotionDetector, BrightnessBoundsDecide) {
  // A black picture with one bright cell: brightness (255 div 16) / 256 = 5.8%.
  D.SetColumns(4);
  D.SetRows(4);
  D.SetThreshold(5);
  static const struct { double MinBrightness; bool Motion; } Cases[] = {{10, false}, {5, true}};
  for (const auto& Case : Cases) {
    D.SetMinBrightness(Case.MinBrightness);
    TCamImage Picture;
    Grey(Picture, 16, 16, 0);
    D.Reset();
    D.Analyze(&Picture);
    PaintGrey(Picture, 0, 0, 4, 4, 255);
    EXPECT_EQ(D.Analyze(&Picture), Case.Motion) << Case.MinBrightness;
    EXPECT_EQ(R.Events.back().first, Case.Motion);
  }
  // All black: brightness 0 never reports motion with the default MinBrightness.
  D.SetMinBrightness(10);
  TCamImage Black;
  Grey(Black, 16, 16, 0);
  EXPECT_FALSE(D.Analyze(&Black));  // the bright cell went dark: it moved, but brightness is 0
  EXPECT_NEAR(D.Intensity(), 100.0 / 16, 1e-12);
  EXPECT_FALSE(R.Events.back().first);
}

TEST_F(MotionDetector, AfterMotionIntervalSilencesAnalyze) {
  D.SetColumns(2);
  D.SetRows(2);
  D.SetThreshold(10);
  D.SetAfterMotionInterval(5000);
  TCamImage A, B;
  Grey(A, 8, 8, 100);
  Grey(B, 8, 8, 100);
  PaintGrey(B, 0, 0, 4, 4, 150);
  D.Analyze(&A);
  ASSERT_TRUE(D.Analyze(&B));
  const size_t Reported = R.Events.size();
  R.Advance(4999);
  EXPECT_FALSE(D.Analyze(&A));
  EXPECT_EQ(R.Events.size(), Reported);  // neither notification
  EXPECT_NEAR(D.Intensity(), 25, 1e-12);   // the analysis itself still ran
  R.Advance(1);
  EXPECT_TRUE(D.Analyze(&B));
  EXPECT_EQ(R.Events.size(), Reported + 1);
}

TEST_F(MotionDetector, AnalyzeEveryFrameComparesOnlyEveryNthFrame) {
  D.SetColumns(2);
  D.SetRows(2);
  D.SetThreshold(10);
  D.SetAnalyzeEveryFrame(2);
  TCamImage X, Y;
  Grey(X, 8, 8, 100);
  Grey(Y, 8, 8, 100);
  PaintGrey(Y, 0, 0, 4, 4, 150);
  D.Analyze(&X);                 // frame 0: reference
  EXPECT_FALSE(D.Analyze(&Y));   // frame 1: compares the table with itself
  EXPECT_EQ(R.Events.back(), std::make_pair(false, 0.0));
  EXPECT_TRUE(D.Analyze(&X));    // frame 2: compares with what frame 1 left
  EXPECT_FALSE(D.Analyze(&Y));   // frame 3 again
  D.SetAnalyzeEveryFrame(0);     // counts as 1
  EXPECT_FALSE(D.Analyze(&X));   // frame 4 meets the other table, which holds frame 2 (X)
  EXPECT_TRUE(D.Analyze(&Y));
}

TEST_F(MotionDetector, ChangesOfSizeGridOrSensitivityStartAgainFromAReference) {
  D.SetColumns(2);
  D.SetRows(2);
  D.SetThreshold(10);
  TCamImage A, B, Wider;
  Grey(A, 8, 8, 100);
  Grey(B, 8, 8, 100);
  PaintGrey(B, 0, 0, 4, 4, 150);
  Grey(Wider, 10, 8, 100);
  D.Analyze(&A);
  EXPECT_FALSE(D.Analyze(&Wider));
  D.Analyze(&A);
  D.SetGlobalSensitivity(6);
  EXPECT_FALSE(D.Analyze(&B));
  D.Analyze(&A);
  D.SetRows(4);
  EXPECT_FALSE(D.Analyze(&B));
  EXPECT_TRUE(D.Analyze(&A));
}

TEST_F(MotionDetector, MarksMovingCellsAndGridPointsInThePicture) {
  D.SetColumns(2);
  D.SetRows(2);
  D.SetThreshold(10);
  D.SetMinBrightness(0);
  D.SetShowGrid(true);
  TCamImage A, B;
  Grey(A, 8, 8, 0);
  Grey(B, 8, 8, 0);
  PaintGrey(B, 4, 0, 4, 4, 90);  // the bottom-right cell
  D.Analyze(&A);
  ASSERT_TRUE(D.Analyze(&B));
  // Each cell's bottom-left pixel is white.
  for (int Row : {0, 4})
    for (int Column : {0, 4}) EXPECT_EQ(B.ScanLine(Row)[Column * 3 + 1], 255) << Row << "," << Column;
  // The moving cell gets a red frame over columns 4..6 and stored rows 1..3.
  auto IsRed = [&](int Row, int Column) {
    const uint8_t* P = B.ScanLine(Row) + Column * 3;
    return P[2] == 255 && P[1] == 0 && P[0] == 0;
  };
  for (int Row = 0; Row < 8; ++Row) {
    for (int Column = 0; Column < 8; ++Column) {
      const bool Frame = Column >= 4 && Column <= 6 && Row >= 1 && Row <= 3 && !(Column == 5 && Row == 2);
      EXPECT_EQ(IsRed(Row, Column), Frame) << Row << "," << Column;
    }
  }
}

TEST_F(MotionDetector, MaskTakesEachCellsBottomLeftPixel) {
  QTemporaryDir Dir;
  const std::string MaskFile = Dir.filePath("mask.bmp").toStdString();
  TCamImage Mask;
  Grey(Mask, 8, 8, 255);
  Mask.ScanLine(0)[0] = Mask.ScanLine(0)[1] = Mask.ScanLine(0)[2] = 0;  // cell 0: masked
  PaintGrey(Mask, 5, 1, 3, 3, 0);   // cell 1 black except its bottom-left pixel: not masked
  ASSERT_TRUE(Mask.SaveToBmpFile(MaskFile));

  D.SetColumns(2);
  D.SetRows(2);
  D.SetThreshold(10);
  D.SetMask(MaskFile);
  EXPECT_EQ(D.Mask(), MaskFile);
  TCamImage A, B;
  Grey(A, 8, 8, 100);
  Grey(B, 8, 8, 100);
  PaintGrey(B, 0, 0, 8, 4, 150);  // cells 0 and 1 change
  D.Analyze(&A);
  D.Analyze(&B);
  EXPECT_NEAR(D.Intensity(), 25, 1e-12);  // only cell 1 counts

  D.ClearMask();
  D.Analyze(&A);
  EXPECT_NEAR(D.Intensity(), 50, 1e-12);

  EXPECT_FALSE(D.LoadMask(Dir.filePath("none.bmp").toStdString()));
  D.SetMask(Dir.filePath("none.bmp").toStdString());  // a missing file is not taken
  EXPECT_EQ(D.Mask(), MaskFile);
  ASSERT_TRUE(kxtest::WriteFileBytes(Dir.filePath("junk.bmp").toStdString(), "not a picture"));
  EXPECT_FALSE(D.LoadMask(Dir.filePath("junk.bmp").toStdString()));
}

namespace {

TFormatSettings WithSeparator(char Separator) {
  TFormatSettings Settings;
  Settings.DecimalSeparator = Separator;
  return Settings;
}

}  // namespace

// A write that fails is reported, with its reason logged, and the file keeps
// what it held. A folder in the file's place fails for every user, root too.
TEST_F(MotionDetector, AFailedSettingsWriteIsReported) {
  QTemporaryDir Dir;
  const std::string File = Dir.filePath("camera.ini").toStdString();
  ASSERT_TRUE(QDir().mkdir(Dir.filePath("camera.ini")));
  kxtest::TLogCapture Log;
  EXPECT_FALSE(D.SaveToFile(File));
  ASSERT_EQ(Log.Lines().size(), 1u);
  EXPECT_EQ(Log.Lines()[0].rfind("Motion detector settings: ", 0), 0u) << Log.Lines()[0];
  EXPECT_TRUE(QFileInfo(Dir.filePath("camera.ini")).isDir());
}

TEST_F(MotionDetector, SettingsFileRoundTripsInTheLocaleFormat) {
  TScopedFormatSettings Comma(WithSeparator(','));
  QTemporaryDir Dir;
  const std::string File = Dir.filePath("cam/sub/camera.ini").toStdString();
  D.SetColumns(40);
  D.SetRows(30);
  D.SetGlobalSensitivity(7.5);
  D.SetThreshold(2.25);
  D.SetMinBrightness(3);
  D.SetMaxBrightness(95.5);
  D.SetMaxIntensity(60);
  D.SetAfterMotionInterval(1500);
  D.SetAnalyzeEveryFrame(3);
  D.SetShowMotionInfo(false);
  D.SetShowGrid(true);
  D.SetShowMask(true);
  ASSERT_TRUE(D.SaveToFile(File));
  TIniFile Ini(File);
  EXPECT_EQ(Ini.ReadString("MotionDetector", "Threshold", ""), "2,25");
  EXPECT_EQ(Ini.ReadString("MotionDetector", "ShowGrid", ""), "1");

  TMotionDetector Loaded;
  ASSERT_TRUE(Loaded.LoadFromFile(File));
  EXPECT_EQ(Loaded.Columns(), 40);
  EXPECT_EQ(Loaded.Rows(), 30);
  EXPECT_EQ(Loaded.GlobalSensitivity(), 7.5);
  EXPECT_EQ(Loaded.Threshold(), 2.25);
  EXPECT_EQ(Loaded.MinBrightness(), 3);
  EXPECT_EQ(Loaded.MaxBrightness(), 95.5);
  EXPECT_EQ(Loaded.MaxIntensity(), 60);
  EXPECT_EQ(Loaded.AfterMotionInterval(), 1500);
  EXPECT_EQ(Loaded.AnalyzeEveryFrame(), 3);
  EXPECT_FALSE(Loaded.ShowMotionInfo());
  EXPECT_TRUE(Loaded.ShowGrid());
  EXPECT_TRUE(Loaded.ShowMask());

  EXPECT_FALSE(Loaded.LoadFromFile(Dir.filePath("none.ini").toStdString()));
}

TEST_F(MotionDetector, MissingKeysReadTheFileDefaultsInEitherLocale) {
  QTemporaryDir Dir;
  const std::string File = Dir.filePath("empty.ini").toStdString();
  ASSERT_TRUE(kxtest::WriteFileBytes(File, "[Other]\r\nX=1\r\n"));
  for (char Separator : {',', '.'}) {
    TScopedFormatSettings Locale(WithSeparator(Separator));
    TMotionDetector Loaded;
    ASSERT_TRUE(Loaded.LoadFromFile(File));
    EXPECT_EQ(Loaded.Columns(), 32) << Separator;
    EXPECT_EQ(Loaded.Rows(), 24);
    EXPECT_EQ(Loaded.GlobalSensitivity(), 4);
    EXPECT_EQ(Loaded.Threshold(), 1.5) << Separator;
    EXPECT_EQ(Loaded.MinBrightness(), 10);
    EXPECT_EQ(Loaded.MaxBrightness(), 80);
    EXPECT_EQ(Loaded.MaxIntensity(), 90);
    EXPECT_EQ(Loaded.AfterMotionInterval(), 0);
    EXPECT_TRUE(Loaded.ShowMotionInfo());
  }
}

TEST_F(MotionDetector, ReadingStopsAtTheFirstNumberThatDoesNotConvert) {
  TScopedFormatSettings Comma(WithSeparator(','));
  QTemporaryDir Dir;
  const std::string File = Dir.filePath("bad.ini").toStdString();
  // A point where the locale wants a comma: Threshold fails, and the settings
  // after it keep their values; those before it are read.
  ASSERT_TRUE(kxtest::WriteFileBytes(File,
      "[MotionDetector]\r\nColumns=20\r\nGlobalSensitivity=6,5\r\nShowGrid=1\r\nThreshold=2.5\r\n"
      "MinBrightness=1\r\nAfterMotionInterval=700\r\n"));
  TMotionDetector Loaded;
  EXPECT_TRUE(Loaded.LoadFromFile(File));
  EXPECT_EQ(Loaded.Columns(), 20);
  EXPECT_EQ(Loaded.Rows(), 24);
  EXPECT_EQ(Loaded.GlobalSensitivity(), 6.5);
  EXPECT_TRUE(Loaded.ShowGrid());
  EXPECT_EQ(Loaded.Threshold(), 1.5);     // the new detector's value stays
  EXPECT_EQ(Loaded.MinBrightness(), 10);
  EXPECT_EQ(Loaded.AfterMotionInterval(), 0);
}

TEST(MotionDetectorPlayer, IsAFixedGridWithoutSettingsOrFiles) {
  TMotionDetector Player(TMotionDetectorKind::Player);
  EXPECT_EQ(Player.Columns(), 128);
  EXPECT_EQ(Player.Rows(), 96);
  Player.SetThreshold(50);
  Player.SetGlobalSensitivity(50);
  Player.SetShowMotionInfo(false);
  EXPECT_EQ(Player.Threshold(), 1.5);
  EXPECT_EQ(Player.GlobalSensitivity(), 5);
  EXPECT_TRUE(Player.ShowMotionInfo());
  Player.SetColumns(64);
  EXPECT_EQ(Player.Columns(), 64);

  QTemporaryDir Dir;
  const std::string File = Dir.filePath("p.ini").toStdString();
  EXPECT_FALSE(Player.SaveToFile(File));
  ASSERT_TRUE(kxtest::WriteFileBytes(File, "[MotionDetector]\r\nColumns=20\r\n"));
  EXPECT_FALSE(Player.LoadFromFile(File));
  EXPECT_EQ(Player.Columns(), 64);

  // The same analysis: a reference, then one of 4 cells moving.
  TCamImage A, B;
  Grey(A, 8, 8, 100);
  Grey(B, 8, 8, 100);
  PaintGrey(B, 0, 0, 4, 4, 150);
  Player.SetColumns(2);
  Player.SetRows(2);
  Player.Analyze(&A);
  EXPECT_TRUE(Player.Analyze(&B));
  EXPECT_NEAR(Player.Intensity(), 25, 1e-12);
}
