#pragma once
// TMotionDetector decides frame by frame whether a camera picture shows motion.
// It divides each picture into a grid of cells, keeps the mean colour of every
// cell from one analysed frame to the next, counts the cells whose brightness
// changed by at least a set amount, and reports motion when the share of
// changed cells and the picture's overall brightness lie within set bounds.
// Cells can be excluded by a mask picture; moving cells and the grid can be
// marked on the analysed picture itself.
//
// Cells are numbered in walk order from the bottom-left of the picture, row of
// cells by row of cells upward (stored-row order of TCamImage).
//
// Not thread-safe: a detector belongs to one component and is used on its thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DateUtils.h"

class TCamImage;

// Which program a detector serves. The camera's detector has every setting and
// its settings file; the player's starts at 128 x 96 cells and only takes new
// Columns and Rows: its other setters, SetMask and the file operations do nothing.
enum class TMotionDetectorKind { Camera, Player };

class TMotionDetector {
 public:
  using TMotionEvent = std::function<void(TMotionDetector& Sender, double Intensity)>;
  // The clock for AfterMotionInterval; Now() unless replaced (tests).
  using TClock = std::function<TDateTime()>;

  // Largest grid: 255 x 255 cells.
  static constexpr int kMaxCells = 65536;
  // Section of the settings file.
  static constexpr const char* kSection = "MotionDetector";

  // Settings at the defaults of a new detector, tables zero, no mask, the next
  // frame a reference frame.
  explicit TMotionDetector(TMotionDetectorKind Kind = TMotionDetectorKind::Camera, TClock Clock = {});
  virtual ~TMotionDetector();
  TMotionDetector(const TMotionDetector&) = delete;
  TMotionDetector& operator=(const TMotionDetector&) = delete;

  TMotionDetectorKind Kind() const { return FKind; }

  // Analyses one frame: compares each cell's brightness with the last analysed
  // frame, may draw moving cells (red frames; leaves a solid red 1-pixel pen and
  // a hollow brush selected on Picture) and grid points into Picture, may raise
  // OnMotion or OnNoMotion. True when motion was reported. Null gives false.
  // The first frame after a reset, or of a new size, only fills the table.
  // Allocates nothing.
  bool Analyze(TCamImage* Picture);
  // Makes the next analysed frame a reference frame.
  void Reset();

  // Marks cells as masked from a BMP picture: cell k (walked over the mask
  // picture's own size by the current grid) is masked when the pixel at its
  // bottom-left corner is black. False, with the mask unchanged, when the file
  // does not exist or cannot be read as a BMP.
  bool LoadMask(const std::string& FileName);
  // Unmasks every cell of the current grid.
  void ClearMask();

  // Reads the settings from the section "MotionDetector" of an INI file, each
  // through its setter, with the defaults of a file for missing keys. Reading
  // stops at the first floating-point value that does not convert in the
  // locale's number format; the settings after it keep their values. False only
  // when the file does not exist (or for the player's detector).
  bool LoadFromFile(const std::string& FileName);
  // Writes every setting to the section, creating the file's folder when missing.
  // False when the folder cannot be created, when the file cannot be written
  // (the reason goes to the log hook; the file keeps what it held) or for the
  // player's detector.
  bool SaveToFile(const std::string& FileName) const;

  // --- Settings. A value outside its range is ignored and the old one stays.

  // 2..255. A change resets the detector and loads the mask again from Mask().
  int Columns() const { return FColumns; }
  void SetColumns(int Value);
  int Rows() const { return FRows; }
  void SetRows(int Value);
  // Percent 0..100; the brightness difference that counts is Sensitivity x 2.56.
  // A change resets the detector.
  double GlobalSensitivity() const { return FGlobalSensitivity; }
  void SetGlobalSensitivity(double Value);
  // Percent of cells that must move: above 0.1, up to 100.
  double Threshold() const { return FThreshold; }
  void SetThreshold(double Value);
  // Bounds of the picture's brightness in percent, 0..100.
  double MinBrightness() const { return FMinBrightness; }
  void SetMinBrightness(double Value);
  double MaxBrightness() const { return FMaxBrightness; }
  void SetMaxBrightness(double Value);
  // Largest share of moving cells in percent that still counts as motion, 0..100.
  double MaxIntensity() const { return FMaxIntensity; }
  void SetMaxIntensity(double Value);
  // Milliseconds 0..600000 after a motion report in which Analyze reports nothing.
  int AfterMotionInterval() const { return FAfterMotionInterval; }
  void SetAfterMotionInterval(int Value);
  // Only every n-th frame is compared with the frame n before it (any value;
  // below 1 counts as 1).
  int AnalyzeEveryFrame() const { return FAnalyzeEveryFrame; }
  void SetAnalyzeEveryFrame(int Value);
  bool ShowMotionInfo() const { return FShowMotionInfo; }
  void SetShowMotionInfo(bool Value);
  bool ShowGrid() const { return FShowGrid; }
  void SetShowGrid(bool Value);
  // Kept and stored only.
  bool ShowMask() const { return FShowMask; }
  void SetShowMask(bool Value);
  // Path of the mask picture (Windows-1251). SetMask takes only a different file
  // that exists, and loads it.
  const std::string& Mask() const { return FMask; }
  void SetMask(const std::string& FileName);

  // --- Results of the last analysis.

  // Share of moving cells of the last analysed frame, percent.
  double Intensity() const { return FIntensity; }
  // Duration of the last analysis in microseconds.
  int64_t AnalysisTime() const { return FAnalysisTime; }
  // Date-time of the last motion report; 0 before the first.
  TDateTime LastMotionTime() const { return FLastMotionTime; }

  // Raised on the detector's thread from Analyze, through DoMotion/DoNoMotion.
  TMotionEvent OnMotion;
  TMotionEvent OnNoMotion;

 protected:
  virtual void DoMotion(double Intensity);
  virtual void DoNoMotion(double Intensity);

 private:
  struct TCell {
    uint8_t Blue, Green, Red;
    uint8_t Masked;  // 1: the cell never counts as moving
  };
  bool Settable() const { return FKind == TMotionDetectorKind::Camera; }
  void GridChanged();

  TMotionDetectorKind FKind;
  TClock FClock;

  int FColumns = 64;
  int FRows = 48;
  double FGlobalSensitivity = 5;
  double FThreshold = 1.5;
  double FMinBrightness = 10;
  double FMaxBrightness = 80;
  double FMaxIntensity = 90;
  int FAfterMotionInterval = 0;
  int FAnalyzeEveryFrame = 1;
  bool FShowMotionInfo = true;
  bool FShowGrid = false;
  bool FShowMask = false;
  std::string FMask;

  // The two cell tables, and the column sums and per-cell sums of one block
  // row: made once with the detector so that Analyze allocates nothing.
  std::unique_ptr<TCell[]> FTables[2];
  std::unique_ptr<uint16_t[]> FColumnSums;
  std::unique_ptr<uint64_t[]> FCellSums;
  int FLastWidth = 0;
  int FLastHeight = 0;
  int64_t FFrameCounter = 0;
  bool FFirstFrame = true;
  bool FToggle = false;  // false: T0 is the current table
  TDateTime FLastMotionTime = 0;
  double FIntensity = 0;
  int64_t FAnalysisTime = 0;
};
