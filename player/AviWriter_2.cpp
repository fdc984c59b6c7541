/*
 * Turns pictures of any size into stored bitmap rows and writes them to an AVI file, directly or
 * through a compressor. AppendFrame sends each picture through MakeFrame, which fits it to the
 * frame size, and FrameBits, which packs it bottom row first; the rows then go to FFile as they
 * are or through FEncoder as packets. With OnTheFly off the rows land in a temporary file, which
 * SaveVideo reads back by its index and writes again as the output. FInitialised, FFinalised and
 * FAborted decide which calls are accepted, and a failed run stays on disk until Discard.
 */
#include "AviWriter_2.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "CamImage.h"
#include "Encoding.h"
#include "FilesUtils.h"

namespace {

// The error codes of the file's failures, as the messages show them.
constexpr unsigned kErrFileOpen = 0x80044077;
constexpr unsigned kErrFileWrite = 0x80044074;
constexpr unsigned kErrInternal = 0x800440C7;

std::string Hex8(unsigned Value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", Value);
  return text;
}

// The file's system error, when there is one, in brackets after a message.
std::string Reason(const std::string& Detail) { return Detail.empty() ? "" : " (" + Detail + ")"; }

// The error_code overload turns a failed query into false instead of an exception, which matters
// because the destructor calls this outside its try block.
bool Exists(const std::string& AnsiName) {
  std::error_code ec;
  return std::filesystem::exists(ToFsPath(AnsiName), ec);
}

// Removing a missing file sets no error, so that counts as success; the second look at the disk
// catches a name that is still there.
bool Delete(const std::string& AnsiName) {
  std::error_code ec;
  std::filesystem::remove(ToFsPath(AnsiName), ec);
  return !ec && !Exists(AnsiName);
}

// The colour tables of the palette depths: black and white; the 16 standard
// colours; a 6 x 6 x 6 colour cube with 40 greys.
std::vector<QRgb> Palette(int Bits) {
  // Depths without a table (24 and 32 bits) get an empty one, so FrameFormat writes a colour count
  // of 0 and appends nothing.
  std::vector<QRgb> table;
  if (Bits == 1) {
    table = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
  } else if (Bits == 4) {
    table = {qRgb(0, 0, 0),     qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
             qRgb(0, 0, 128),   qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
             qRgb(128, 128, 128), qRgb(255, 0, 0), qRgb(0, 255, 0),   qRgb(255, 255, 0),
             qRgb(0, 0, 255),   qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
  } else if (Bits == 8) {
    // A cube colour has index 36r + 6g + b, with levels 0, 51, ... 255 per channel, which fills
    // entries 0 to 215.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) table.push_back(qRgb(r * 51, g * 51, b * 51));
    // The greys fill entries 216 to 255 and bring the table to 256. They run from 0 through 6 (275
    // / 40) up to 249 (9965 / 40), so pure white comes only from the cube.
    for (int i = 0; i < 40; ++i) {
      const int v = (i * 255 + 20) / 40;
      table.push_back(qRgb(v, v, v));
    }
  }
  return table;
}

// Compares squared RGB distances; the start value lies above the largest possible one, 3 * 255 *
// 255 = 195075. On a tie the lower index wins, so black at 8 bits is entry 0 and not the grey at
// 216. With two colours, grey 128 goes to white (48387 against 49152) and grey 127 to black.
int NearestIndex(const std::vector<QRgb>& Table, int R, int G, int B) {
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < static_cast<int>(Table.size()); ++i) {
    const int dr = qRed(Table[i]) - R, dg = qGreen(Table[i]) - G, db = qBlue(Table[i]) - B;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return best;
}

// Rows are padded to whole 32-bit units: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8
// units, so 32 bytes of which 30 hold pixels.
int RowBytes(int Width, int Bits) { return ((Width * Bits + 31) / 32) * 4; }

}  // namespace

int PixelFormatBits(TPixelFormat Format) {
  switch (Format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    default: return 0;
  }
}

TAviWriter_2::TAviWriter_2() {
  // Without a screen both sizes stay 0, and BeginVideo refuses to start until the caller sets
  // them.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    Width = screen->size().width() / 10;
    Height = screen->size().height() / 10;
  }
  TempFileName = QStringToAnsi(QDir::toNativeSeparators(QDir::tempPath()));
  if (TempFileName.empty() || TempFileName.back() != '/') TempFileName += '/';
  TempFileName += "~AWTemp.avi";
}

// An exception leaving a destructor would end the program, so failures while closing are
// swallowed. The temporary file is deleted after Release because it may be the file still open.
TAviWriter_2::~TAviWriter_2() {
  try {
    Release();
  } catch (...) {
  }
  if (Exists(TempFileName)) Delete(TempFileName);
}

// The check comes before the assignment, so a refused depth leaves the old one in force. A
// compressor chosen earlier is not checked again; set the depth first, then call SelectCompressor.
void TAviWriter_2::SetPixelFormat(TPixelFormat Value) {
  if (!PixelFormatBits(Value)) throw EAviWriter("Pixelformat not supported");
  FPixelFormat = Value;
}

void TAviWriter_2::ListCompressors(std::vector<std::string>& List) const {
  List.clear();
  List.push_back("No Compression");
  for (const TAviCompressor& c : InstalledCompressors(PixelFormatBits(FPixelFormat)))
    List.push_back(std::string(c.Code) + " " + c.Name);
}

// The old choice is cleared before the lookup, so after a throw the writer is set to no
// compression. An empty Code is the way to ask for that.
void TAviWriter_2::SelectCompressor(const std::string& Code) {
  FCompressorCode.clear();
  const std::string code = Code.substr(0, 4);
  if (code.empty()) return;
  if (!FindCompressor(code, PixelFormatBits(FPixelFormat)))
    throw EAviWriter("No compressor for " + code + " available");
  FCompressorCode = code;
}

void TAviWriter_2::ConfigureCompressor(QWidget* Parent) {
  const auto options = CompressorOptions(FCompressorCode);
  if (options.empty()) return;
  QDialog dialog(Parent);
  dialog.setWindowTitle(QString::fromLatin1(FCompressorCode.c_str()));
  auto* form = new QFormLayout(&dialog);
  std::vector<QComboBox*> boxes;
  for (const auto& [name, values] : options) {
    auto* box = new QComboBox(&dialog);
    box->setObjectName(QString::fromStdString(name));
    for (const std::string& v : values) box->addItem(QString::fromStdString(v));
    const auto chosen = FSettings.find(name);
    // A stored value that is no longer offered matches no item, and the box then stays on its
    // first entry.
    if (chosen != FSettings.end()) box->setCurrentText(QString::fromStdString(chosen->second));
    form->addRow(QString::fromStdString(name) + ":", box);
    boxes.push_back(box);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return;
  // Boxes were added in the order of options, so the indices pair up. FSettings is keyed by the
  // option name alone: a value also applies to another compressor that has an option of that name.
  for (std::size_t i = 0; i < boxes.size(); ++i) FSettings[options[i].first] = boxes[i]->currentText().toStdString();
}

std::string TAviWriter_2::FrameFormat(bool Compressed) const {
  const int bits = PixelFormatBits(FPixelFormat);
  const auto rowBytes = static_cast<std::uint32_t>(RowBytes(Width, bits));
  if (Compressed)
    return BitmapInfoHeader(Width, Height, bits, MakeFourCC(FCompressorCode), rowBytes * Height, 0);
  const std::vector<QRgb> palette = Palette(bits);
  std::string format =
      BitmapInfoHeader(Width, Height, bits, 0, rowBytes * Height, static_cast<int>(palette.size()));
  // Table entries are stored as blue, green, red and a zero byte, not in QRgb's order. At 4 bits
  // the 16 entries add 64 bytes to the 40-byte header.
  for (QRgb c : palette) {
    const char quad[4] = {static_cast<char>(qBlue(c)), static_cast<char>(qGreen(c)), static_cast<char>(qRed(c)), 0};
    format.append(quad, 4);
  }
  return format;
}

TAviStreamInfo TAviWriter_2::StreamInfo(bool Compressed) const {
  TAviStreamInfo info;
  info.Width = Width;
  info.Height = Height;
  info.FrameTime = FrameTime;
  // The handler follows the chosen compressor even for the uncompressed temporary file; Compressed
  // alone decides the chunk type and the format.
  info.Handler = FCompressorCode.empty() ? 0 : MakeFourCC(FCompressorCode);
  info.Quality = FQuality;
  info.Compressed = Compressed;
  info.Format = FrameFormat(Compressed);
  return info;
}

void TAviWriter_2::BeginVideo() {
  FFile.reset();
  FEncoder.reset();
  FPackets.clear();
  FAborted = false;
  FFinalised = false;
  if (!PixelFormatBits(FPixelFormat)) {
    FAborted = true;
    throw EAviWriter("For adding frames on the fly the pixelformat must be <> pfDevice");
  }
  // The size is checked before anything is deleted, so a bad size leaves an existing output file
  // untouched.
  if (Width < 1 || Height < 1 || !FitsImageLimits(Width, Height))
    throw EAviWriter("Failed to create AVI video stream");
  FTarget = OnTheFly ? filename : TempFileName;
  if (Exists(FTarget) && !Delete(FTarget))
    throw EAviWriter("Could not delete " + FTarget +
                     " file might be in use. Try to close the folder if it's open in Explorer");
  const TAviStreamInfo info = StreamInfo(!FCompressorCode.empty() && OnTheFly);
  // The file stays local until Create succeeds, so after a failure here FFile is empty and
  // AppendFrame refuses to run.
  auto file = std::make_unique<TAviFile>();
  if (!file->Create(ToFsPath(FTarget), info))
    throw EAviWriter("Failed to create AVI video file. Err: $" + Hex8(kErrFileOpen) + Reason(file->Error()));
  FFile = std::move(file);
  FFrameCount = 0;
  FInitialised = true;
}

QImage TAviWriter_2::MakeFrame(const QImage& Picture) const {
  if (Picture.size() == QSize(Width, Height)) return Picture.convertToFormat(QImage::Format_RGB888);
  QImage frame(Width, Height, QImage::Format_RGB888);
  frame.fill(Qt::black);
  QPainter painter(&frame);
  if (Stretch) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(0, 0, Width, Height), Picture);
  } else {
    // A larger picture gets a negative offset and is cropped evenly: 800 pixels in a 640 wide
    // frame start at -80 and lose 80 on each side.
    painter.drawImage(QPoint((Width - Picture.width()) / 2, (Height - Picture.height()) / 2), Picture);
  }
  return frame;
}

// The frame as stored rows of the chosen depth, bottom row first.
std::string TAviWriter_2::FrameBits(const QImage& Frame) const {
  const int bits = PixelFormatBits(FPixelFormat);
  const int rowBytes = RowBytes(Width, bits);
  // The zero fill is needed: it supplies the row padding and the fourth byte at 32 bits, and the 4
  // and 1 bit cases below only OR their bits in.
  std::string data(static_cast<std::size_t>(rowBytes) * Height, '\0');
  const std::vector<QRgb> palette = Palette(bits);
  std::map<QRgb, int> nearest;  // pictures hold few colours again and again
  const QImage bgr = bits == 24 ? Frame.convertToFormat(QImage::Format_BGR888) : QImage();
  for (int y = 0; y < Height; ++y) {
    const uchar* in = Frame.constScanLine(y);
    auto* out = reinterpret_cast<std::uint8_t*>(&data[static_cast<std::size_t>(Height - 1 - y) * rowBytes]);
    if (bits == 24) {
      std::memcpy(out, bgr.constScanLine(y), static_cast<std::size_t>(Width) * 3);
      continue;
    }
    for (int x = 0; x < Width; ++x) {
      const int r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
      if (bits == 24 || bits == 32) {
        std::uint8_t* p = out + x * (bits / 8);
        p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(r);
        continue;
      }
      const QRgb key = qRgb(r, g, b);
      auto it = nearest.find(key);
      // The palette search runs once per distinct colour of the frame; repeats are answered from
      // the map.
      if (it == nearest.end()) it = nearest.emplace(key, NearestIndex(palette, r, g, b)).first;
      const int index = it->second;
      if (bits == 8) {
        out[x] = static_cast<std::uint8_t>(index);
      } else if (bits == 4) {
        // The left pixel takes the high half of the byte: index 5 then index 3 gives 0x50, then
        // 0x53.
        out[x / 2] |= static_cast<std::uint8_t>(x % 2 ? index : index << 4);
      } else {
        // The leftmost pixel is the top bit: x = 10 goes to byte 1, shifted by 7 - 2 = 5.
        out[x / 8] |= static_cast<std::uint8_t>(index << (7 - x % 8));
      }
    }
  }
  return data;
}

void TAviWriter_2::WritePackets(std::vector<TAviPacket>& Packets) {
  for (const TAviPacket& p : Packets)
    if (!FFile->WriteFrame(p.Data.data(), p.Data.size(), p.Key))
      throw EAviWriter("Failed to add Frame. Err: " + Hex8(kErrFileWrite) + Reason(FFile->Error()));
  Packets.clear();
}

void TAviWriter_2::AppendFrame(const TCamImage& Picture) {
  const QImage& surface = Picture.Surface();
  AppendFrame(surface);
}

void TAviWriter_2::AppendFrame(const QImage& Picture) {
  // After an abort further pictures are dropped without an error, so a caller's loop may run on to
  // its end.
  if (FAborted) return;
  // Both are tested because a BeginVideo that fails during an unfinished run leaves FInitialised
  // set while FFile is already gone.
  if (!FInitialised || !FFile) throw EAviWriter("Video must be initialized.");
  const std::string bits = FrameBits(MakeFrame(Picture));
  const int bpp = PixelFormatBits(FPixelFormat);
  // The encoder and the final stream description are set up with the first frame, from the
  // settings of that moment. Size and depth must then stay fixed, since later frames are packed
  // with the current values but the header is not rewritten for them.
  if (FFrameCount == 0) {
    if (!FCompressorCode.empty() && OnTheFly) {
      FEncoder = std::make_unique<TAviEncoder>();
      if (!FEncoder->Open(FCompressorCode, Width, Height, bpp, FQuality, KeyFrameInterval(FrameTime), FSettings))
        throw EAviWriter("Failed to create compressed stream" + Reason(FEncoder->Error()));
    }
    const TAviStreamInfo info = StreamInfo(FEncoder != nullptr);
    if (!FFile->SetInfo(info)) throw EAviWriter("Failed to set AVI stream format" + Reason(FFile->Error()));
  }
  try {
    if (FEncoder) {
      const int rowBytes = RowBytes(Width, bpp);
      // The rows are stored bottom up, so the picture's top row is the last one in the buffer and
      // the encoder walks back with a negative stride. With 480 rows of 1920 bytes it starts at
      // byte 919680.
      const auto* top = reinterpret_cast<const std::uint8_t*>(bits.data()) + std::size_t(Height - 1) * rowBytes;
      if (!FEncoder->Encode(top, -rowBytes, FPackets))
        throw EAviWriter("Failed to add Frame. Err: " + Hex8(kErrInternal) + Reason(FEncoder->Error()));
      WritePackets(FPackets);
    } else if (!FFile->WriteFrame(bits.data(), bits.size(), true)) {
      throw EAviWriter("Failed to add Frame. Err: " + Hex8(kErrFileWrite) + Reason(FFile->Error()));
    }
  } catch (const EAviWriter&) {
    // EAviWriter is itself a std::exception; without this handler the next one would wrap its
    // finished message in a second one.
    throw;
  } catch (const std::exception& e) {
    throw EAviWriter("Failed to add Frame. Err: " + Hex8(kErrInternal) + Reason(e.what()));
  }
  ++FFrameCount;
  if (OnProgress) {
    bool abort = false;
    OnProgress(*this, FFrameCount, abort);
    // The frame just added stays in the file; the abort takes effect from the next AppendFrame.
    if (abort) FAborted = true;
  }
}

// Only switches the state; packets the encoder still holds are fetched by SaveVideo.
void TAviWriter_2::EndFrames() {
  FInitialised = false;
  FFinalised = true;
}

void TAviWriter_2::SaveVideo() {
  // An aborted run is closed with the frames it has, and an output written on the fly is kept.
  // Without EndFrames the call still throws, aborted or not, but only after the file is closed.
  if (FAborted || !FFinalised) {
    Release();
    if (!FFinalised) throw EAviWriter("Video must be finalized");
    return;
  }
  if (!FFile) throw EAviWriter("Video must be initialized.");
  const auto failed = [](const std::string& Detail) {
    return EAviWriter("Unable to write output file. Error " + Hex8(kErrFileWrite) + Reason(Detail));
  };
  if (FEncoder) {
    // Packets held back by the encoder must be written before the file is closed, or the last
    // frames would be missing.
    if (!FEncoder->Flush(FPackets)) throw failed(FEncoder->Error());
    FEncoder.reset();
    WritePackets(FPackets);
  }
  if (!FFile->Close()) throw failed(FFile->Error());
  if (!OnTheFly) {
    // The temporary file's frames, compressed (or copied) into the output.
    const std::vector<TAviFile::TEntry> entries = FFile->Entries();
    // Entries returns a reference into this object, which is why the list was copied before the
    // object goes away.
    FFile.reset();
    if (Exists(filename) && !Delete(filename))
      throw EAviWriter("File " + ExtractFileName(filename) +
                       " could not be deleted. It could be in use by another application.");
    std::ifstream temp(ToFsPath(TempFileName), std::ios::binary);
    if (!temp) throw failed("cannot read " + TempFileName);
    const TAviStreamInfo info = StreamInfo(!FCompressorCode.empty());
    // From here on Discard removes the new output; before this it would remove only the temporary
    // file.
    FTarget = filename;
    FFile = std::make_unique<TAviFile>();
    if (!FFile->Create(ToFsPath(filename), info)) throw failed(FFile->Error());
    const int bpp = PixelFormatBits(FPixelFormat);
    const int rowBytes = RowBytes(Width, bpp);
    TAviEncoder encoder;
    if (info.Compressed &&
        !encoder.Open(FCompressorCode, Width, Height, bpp, FQuality, KeyFrameInterval(FrameTime), FSettings))
      throw failed(encoder.Error());
    std::string bits;
    std::vector<TAviPacket> packets;
    for (const TAviFile::TEntry& e : entries) {
      bits.resize(e.Size);
      if (!temp.seekg(e.Offset) || !temp.read(bits.data(), static_cast<std::streamsize>(e.Size)))
        throw failed("cannot read " + TempFileName);
      if (!info.Compressed) {
        packets.push_back({bits, true});
      } else if (e.Size != static_cast<std::uint32_t>(rowBytes) * static_cast<std::uint32_t>(Height) ||
                 !encoder.Encode(reinterpret_cast<const std::uint8_t*>(bits.data()) + std::size_t(Height - 1) * rowBytes,
                                 -rowBytes, packets)) {
        throw failed(encoder.Error());
      }
      for (const TAviPacket& p : packets)
        if (!FFile->WriteFrame(p.Data.data(), p.Data.size(), p.Key)) throw failed(FFile->Error());
      packets.clear();
    }
    if (info.Compressed) {
      if (!encoder.Flush(packets)) throw failed(encoder.Error());
      for (const TAviPacket& p : packets)
        if (!FFile->WriteFrame(p.Data.data(), p.Data.size(), p.Key)) throw failed(FFile->Error());
    }
    // The destructor would close the file without completing it, so the index and final headers
    // depend on this call.
    if (!FFile->Close()) throw failed(FFile->Error());
  }
  FFile.reset();
  // The stream reading the temporary file went out of scope with the block above, so no handle of
  // this method holds the file open.
  if (Exists(TempFileName)) Delete(TempFileName);
  // A second SaveVideo without a new run now throws. When a step above fails this is not reached,
  // and the files remain for Discard to remove.
  FFinalised = false;
}

// Packets still in the encoder are dropped, not flushed; the file is completed only for the frames
// already written.
void TAviWriter_2::Release() {
  FEncoder.reset();
  FPackets.clear();
  if (FFile && FFile->IsOpen()) FFile->Close();  // complete the header for the frames written
  FFile.reset();
}

// Meant for a run to be thrown away: FTarget keeps its name after SaveVideo, so calling this then
// deletes the finished output. Both names are tried because a failure in SaveVideo's second pass
// can leave the output and the temporary file behind.
void TAviWriter_2::Discard() {
  FEncoder.reset();
  FPackets.clear();
  FFile.reset();  // closed without completing: it is removed
  if (!FTarget.empty() && Exists(FTarget)) Delete(FTarget);
  if (Exists(TempFileName)) Delete(TempFileName);
  FInitialised = false;
  FFinalised = false;
}
