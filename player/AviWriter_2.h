#pragma once
// TAviWriter_2 writes pictures as the frames of an AVI file with one video
// stream: scale FrameTime, rate 1000 (1000 / FrameTime frames a second), every
// picture scaled (or centred) to Width x Height at the chosen colour depth.
// Uncompressed frames are written as device-independent bitmap rows (1, 4 and
// 8 bits with a colour table, 24 and 32 bits); a compressor (CompressorCode)
// compresses them either on the fly or, without OnTheFly, from an
// uncompressed temporary file when the video is saved.
//
// One run: BeginVideo -> AppendFrame... -> EndFrames -> SaveVideo. Failures
// throw EAviWriter with the writer's message. UI thread only.
#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AviEncoder.h"
#include "AviFile.h"

class QWidget;
class TCamImage;

class EAviWriter : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Bits per pixel of the depths a file may hold (1, 4, 8, 24, 32); 0 for others.
int PixelFormatBits(TPixelFormat Format);

class TAviWriter_2 {
 public:
  using TProgressEvent = std::function<void(TAviWriter_2& Sender, int FrameCount, bool& Abort)>;

  TAviWriter_2();
  // Completes and closes whatever is open, deletes TempFileName.
  ~TAviWriter_2();
  TAviWriter_2(const TAviWriter_2&) = delete;
  TAviWriter_2& operator=(const TAviWriter_2&) = delete;

  int Width = 0, Height = 0;  // a tenth of the screen at creation
  int FrameTime = 1000;       // ms a frame
  bool Stretch = true;        // false: centred unscaled on black
  std::string filename;       // output file (Windows-1251)
  std::string WavFileName;    // audio is never mixed in; kept empty
  TProgressEvent OnProgress;  // called after each frame written
  bool OnTheFly = true;
  std::string TempFileName;   // the temporary folder + "~AWTemp.avi" at creation

  TPixelFormat PixelFormat() const { return FPixelFormat; }
  // Only the depths of PixelFormatBits; others throw "Pixelformat not supported".
  void SetPixelFormat(TPixelFormat Value);
  const std::string& CompressorCode() const { return FCompressorCode; }
  int Quality() const { return FQuality; }
  void SetQuality(int Value) { FQuality = Value; }
  int FrameCount() const { return FFrameCount; }
  bool Initialised() const { return FInitialised; }
  bool Finalised() const { return FFinalised; }
  bool Aborted() const { return FAborted; }

  // "No Compression", then "CODE Name" for each compressor that takes the
  // current depth.
  void ListCompressors(std::vector<std::string>& List) const;
  // Clears CompressorCode; a non-empty Code (cut to 4 characters) becomes it,
  // or throws "No compressor for CODE available".
  void SelectCompressor(const std::string& Code);
  // Shows the options of the chosen compressor owned by Parent, when it has
  // any; the choices apply to the next run.
  void ConfigureCompressor(QWidget* Parent);
  // The options chosen there, by name (tests set them directly).
  std::map<std::string, std::string>& CompressorSettings() { return FSettings; }

  void BeginVideo();
  // Adds Picture (any size) as the next frame.
  void AppendFrame(const QImage& Picture);
  void AppendFrame(const TCamImage& Picture);
  void EndFrames();
  void SaveVideo();
  // Closes an unfinished run and removes the files it wrote (the output, the
  // temporary file); what a failure leaves behind is not a video.
  void Discard();

 private:
  QImage MakeFrame(const QImage& Picture) const;
  std::string FrameBits(const QImage& Frame) const;
  // The stream format: bitmap header, with the colour table when uncompressed.
  std::string FrameFormat(bool Compressed) const;
  TAviStreamInfo StreamInfo(bool Compressed) const;
  void WritePackets(std::vector<TAviPacket>& Packets);
  void Release();
  void RemoveFile(const std::string& Name, bool Quiet) const;

  TPixelFormat FPixelFormat = TPixelFormat::pf24bit;
  std::string FCompressorCode;
  int FQuality = 5000;
  std::map<std::string, std::string> FSettings;
  int FFrameCount = 0;
  bool FInitialised = false, FFinalised = false, FAborted = false;
  std::string FTarget;  // the file this run writes
  std::unique_ptr<TAviFile> FFile;
  std::unique_ptr<TAviEncoder> FEncoder;  // on the fly with a compressor
  std::vector<TAviPacket> FPackets;
};
