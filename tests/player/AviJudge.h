#pragma once
// ffprobe and ffmpeg, run as separate programs, judge the AVI files the
// export writes: what an outside player sees in them.
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace kxtest {

struct TRunResult {
  int ExitCode = -1;
  QByteArray Out, Err;
};

inline TRunResult RunTool(const QString& Program, const QStringList& Arguments) {
  QProcess p;
  p.start(Program, Arguments);
  TRunResult r;
  if (!p.waitForFinished(60000)) return r;
  r.ExitCode = p.exitCode();
  r.Out = p.readAllStandardOutput();
  r.Err = p.readAllStandardError();
  return r;
}

// "key=value" lines of ffprobe about the file's streams and container.
struct TProbe {
  int Streams = 0;
  std::string Codec, CodecTag, FrameRate, PixFmt;
  int Width = 0, Height = 0, HeaderFrames = -1;
};

inline TProbe Probe(const QString& File) {
  const TRunResult r = RunTool("ffprobe", {"-v", "error", "-show_entries",
                                           "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_frames,"
                                           "pix_fmt:format=nb_streams",
                                           "-of", "default=nw=1", File});
  TProbe p;
  for (const QByteArray& line : r.Out.split('\n')) {
    const int eq = line.indexOf('=');
    if (eq < 0) continue;
    const std::string key = line.left(eq).toStdString(), value = line.mid(eq + 1).trimmed().toStdString();
    if (key == "nb_streams") p.Streams = std::stoi(value);
    if (key == "codec_name") p.Codec = value;
    if (key == "codec_tag_string") p.CodecTag = value;
    if (key == "r_frame_rate") p.FrameRate = value;
    if (key == "pix_fmt") p.PixFmt = value;
    if (key == "width") p.Width = std::stoi(value);
    if (key == "height") p.Height = std::stoi(value);
    if (key == "nb_frames" && value != "N/A") p.HeaderFrames = std::stoi(value);
  }
  return p;
}

// One flag a packet in file order: true for key frames.
inline std::vector<bool> KeyFlags(const QString& File) {
  const TRunResult r = RunTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
                                           "-of", "csv=p=0", File});
  std::vector<bool> keys;
  for (const QByteArray& line : r.Out.split('\n'))
    if (!line.trimmed().isEmpty()) keys.push_back(line.startsWith('K'));
  return keys;
}

// Decodes every frame: their count, and the decoder's complaints (empty when all decode).
inline std::pair<int, QString> DecodeAll(const QString& File) {
  const TRunResult r = RunTool("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                           "stream=nb_read_frames", "-of", "csv=p=0", File});
  bool ok = false;
  const int n = r.Out.trimmed().toInt(&ok);
  return {ok ? n : -1, QString::fromUtf8(r.Err)};
}

// Frame Index (from 0) decoded to RGB; a null image when it cannot be.
inline QImage DecodeFrame(const QString& File, int Index, int Width, int Height) {
  const TRunResult r = RunTool("ffmpeg", {"-v", "error", "-i", File, "-vf", QString("select=eq(n\\,%1)").arg(Index),
                                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  if (r.Out.size() != qsizetype(Width) * Height * 3) return {};
  QImage image(reinterpret_cast<const uchar*>(r.Out.constData()), Width, Height, Width * 3, QImage::Format_RGB888);
  return image.copy();
}

// Mean absolute difference of the channels of two pictures of one size.
inline double MeanAbsDiff(const QImage& A, const QImage& B) {
  const QImage a = A.convertToFormat(QImage::Format_RGB888), b = B.convertToFormat(QImage::Format_RGB888);
  if (a.size() != b.size() || a.isNull()) return 1e9;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar *pa = a.constScanLine(y), *pb = b.constScanLine(y);
    for (int x = 0; x < a.width() * 3; ++x) sum += std::abs(int(pa[x]) - int(pb[x]));
  }
  return sum / (double(a.width()) * a.height() * 3);
}

// A full disk for this process while it lives: files cannot grow past Bytes
// (writes beyond fail with EFBIG instead of ending the process).
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes) : FOldSignal(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit small = FOld;
    small.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldSignal);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FOld{};
  void (*FOldSignal)(int);
};

}  // namespace kxtest
