/*
 * Turns raw 24- or 32-bit pictures into compressed packets through libavcodec, with libswscale
 * first converting each picture to the encoder's pixel format. A fixed table ties each
 * four-character code to an encoder name, a quality scale and that pixel format. Open builds the
 * whole encoder state and installs it only once every step has worked, so after a failed Open both
 * Encode and Flush return false. Encode then sends one picture and drains the packets that are
 * ready. Flush ends the stream, drains the rest and drops the state, so more pictures need another
 * Open.
 */
#include "AviEncoder.h"

#include <algorithm>
#include <cmath>

#include "NumberFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Decides how Open hands over the quality: as a fixed quantiser in global_quality, or as the
// encoder's private crf option.
enum class TScale { QScale, Crf };

struct TKnown {
  TAviCompressor Info;
  TScale Scale;
  AVPixelFormat PixFmt;
};

// What an AVI file can hold and a common player decodes.
const TKnown kKnown[] = {
    {{"MJPG", "Motion JPEG", "mjpeg"}, TScale::QScale, AV_PIX_FMT_YUVJ420P},
    {{"FMP4", "MPEG-4 part 2", "mpeg4"}, TScale::QScale, AV_PIX_FMT_YUV420P},
    {{"XVID", "Xvid MPEG-4", "libxvid"}, TScale::QScale, AV_PIX_FMT_YUV420P},
    {{"H264", "H.264", "libx264"}, TScale::Crf, AV_PIX_FMT_YUV420P},
};

// Only the first four characters count, and their case matters: "H264 - anything" finds H.264,
// while a shorter or empty code finds nothing. The pointer leads into the static table, so it
// stays valid while the program runs.
const TKnown* Known(const std::string& Code) {
  for (const TKnown& k : kKnown)
    if (Code.substr(0, 4) == k.Info.Code) return &k;
  return nullptr;
}

std::string AvError(int Code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(Code, text, sizeof text);
  return text;
}

}  // namespace

// The library reports its encoders' statistics and notes on standard error;
// only errors are worth a line there.
void QuietLibrary() {
  // The initialiser of a local static runs on the first call only, so repeated calls do not set
  // the log level again.
  static const bool once = (av_log_set_level(AV_LOG_ERROR), true);
  (void)once;
}

std::vector<TAviCompressor> InstalledCompressors(int BitCount) {
  QuietLibrary();
  std::vector<TAviCompressor> list;
  if (BitCount != 24 && BitCount != 32) return list;
  for (const TKnown& k : kKnown)
    if (avcodec_find_encoder_by_name(k.Info.Encoder)) list.push_back(k.Info);
  return list;
}

const TAviCompressor* FindCompressor(const std::string& Code, int BitCount) {
  const TKnown* k = Known(Code);
  if (!k || (BitCount != 24 && BitCount != 32) || !avcodec_find_encoder_by_name(k->Info.Encoder)) return nullptr;
  return &k->Info;
}

std::vector<std::pair<std::string, std::vector<std::string>>> CompressorOptions(const std::string& Code) {
  if (Code.substr(0, 4) == "H264")
    return {{"preset", {"medium", "ultrafast", "superfast", "veryfast", "faster", "fast", "slow", "slower", "veryslow"}}};
  return {};
}

int KeyFrameInterval(int FrameTime) {
  // No usable pause gives 0, which Open takes as "no regular key frames". A pause of 40 gives 25,
  // one of 80 gives 12 (12.5, half to even), and 2000 or more also comes down to 0.
  if (FrameTime <= 0) return 0;
  return static_cast<int>(RoundHalfEven(1000.0 / FrameTime));
}

struct TAviEncoder::TState {
  AVCodecContext* Context = nullptr;
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;
  SwsContext* Scaler = nullptr;
  int64_t Pts = 0;
  // The library's free functions accept null, so a state abandoned halfway through Open is
  // released by the same code as a complete one.
  ~TState() {
    sws_freeContext(Scaler);
    av_packet_free(&Packet);
    av_frame_free(&Frame);
    avcodec_free_context(&Context);
  }
};

TAviEncoder::TAviEncoder() = default;
// Defined here and not in the header, because unique_ptr needs the complete TState to delete it.
TAviEncoder::~TAviEncoder() = default;

bool TAviEncoder::Open(const std::string& Code, int Width, int Height, int BitCount, int Quality,
                       int KeyInterval, const std::map<std::string, std::string>& Options) {
  QuietLibrary();
  // The earlier encoder goes first: if this Open fails, none is left, not the old one.
  F.reset();
  FError.clear();
  const TKnown* k = Known(Code);
  const AVCodec* codec = k ? avcodec_find_encoder_by_name(k->Info.Encoder) : nullptr;
  if (!codec || (BitCount != 24 && BitCount != 32)) {
    FError = "no compressor for " + Code;
    return false;
  }
  auto s = std::make_unique<TState>();
  AVCodecContext* c = s->Context = avcodec_alloc_context3(codec);
  if (!c) {
    FError = "out of memory";
    return false;
  }
  c->width = Width;
  c->height = Height;
  c->pix_fmt = k->PixFmt;
  c->time_base = AVRational{1, 25};  // one tick a frame; the AVI header holds the real rate
  c->max_b_frames = 0;               // frames leave in the order they came
  c->thread_count = 1;
  // Key interval 0: the first frame only, as far as the encoder allows (600
  // frames for the JPEG and MPEG-4 part 2 family). Key frames come at the
  // interval only, not at scene changes.
  c->gop_size = KeyInterval > 0 ? KeyInterval : 600;
  // x264 takes the scene-cut switch in its own parameter string; the other encoders get a
  // threshold too high to be reached.
  if (k->Scale == TScale::Crf) av_opt_set(c->priv_data, "x264-params", "scenecut=0", 0);
  else av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
  // Quality 8000 gives q = 0.8: a quantiser of 8 (31 - 23.2 = 7.8, rounded) or a crf of 24.6 (51 -
  // 26.4).
  const double q = std::clamp(Quality, 0, 10000) / 10000.0;
  if (k->Scale == TScale::QScale) {
    // 2 (best) .. 31 (worst), the scale of the JPEG and MPEG-4 part 2 encoders.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * static_cast<int>(std::lround(31 - 29 * q));
  } else {
    // Constant rate factor 51 (worst) .. 18 (visually lossless).
    av_opt_set_double(c->priv_data, "crf", 51 - 33 * q, 0);
  }
  // Set after the defaults, so an option of the same name replaces the one above, and before
  // avcodec_open2, which reads them.
  for (const auto& [name, value] : Options) av_opt_set(c->priv_data, name.c_str(), value.c_str(), 0);
  if (const int r = avcodec_open2(c, codec, nullptr); r < 0) {
    FError = "cannot open " + std::string(k->Info.Encoder) + ": " + AvError(r);
    return false;
  }
  s->Frame = av_frame_alloc();
  s->Packet = av_packet_alloc();
  if (!s->Frame || !s->Packet) {
    FError = "out of memory";
    return false;
  }
  // av_frame_get_buffer works out the planes from these three fields, so they have to be filled in
  // before it.
  s->Frame->format = c->pix_fmt;
  s->Frame->width = Width;
  s->Frame->height = Height;
  if (av_frame_get_buffer(s->Frame, 0) < 0) {
    FError = "out of memory";
    return false;
  }
  // Source and target have the same size, so only the pixel format changes. The fourth byte of a
  // 32-bit pixel is ignored.
  s->Scaler = sws_getContext(Width, Height, BitCount == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24, Width, Height,
                             c->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!s->Scaler) {
    FError = "cannot convert the pictures";
    return false;
  }
  // Full-range colour for the JPEG family, as the encoder expects.
  if (c->pix_fmt == AV_PIX_FMT_YUVJ420P) {
    // The two 1s mark source and target as full range; the last three values are neutral
    // brightness, contrast and saturation, the latter two in 16.16 fixed point, where 1 << 16 is
    // 1.0.
    const int* coefs = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(s->Scaler, coefs, 1, coefs, 1, 0, 1 << 16, 1 << 16);
  }
  F = std::move(s);
  return true;
}

// Takes packets until the encoder asks for more input (EAGAIN) or has ended (EOF), both normal
// ends. After a real error, the packets already added stay in Out.
bool TAviEncoder::Drain(std::vector<TAviPacket>& Out) {
  for (;;) {
    const int r = avcodec_receive_packet(F->Context, F->Packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) {
      FError = "encoding failed: " + AvError(r);
      return false;
    }
    // The bytes are copied out before the unref below, which gives up the packet's buffer.
    Out.push_back({std::string(reinterpret_cast<const char*>(F->Packet->data), F->Packet->size),
                   (F->Packet->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(F->Packet);
  }
}

bool TAviEncoder::Encode(const std::uint8_t* Rows, int Stride, std::vector<TAviPacket>& Out) {
  if (!F) return false;
  // The encoder may still hold a reference to the last picture's buffer; this gives the frame one
  // of its own, so that the conversion below does not overwrite it.
  if (av_frame_make_writable(F->Frame) < 0) {
    FError = "out of memory";
    return false;
  }
  const std::uint8_t* src[4] = {Rows, nullptr, nullptr, nullptr};
  const int srcStride[4] = {Stride, 0, 0, 0};
  sws_scale(F->Scaler, src, srcStride, 0, F->Context->height, F->Frame->data, F->Frame->linesize);
  // Rises by one a picture, matching the time base of one tick a frame.
  F->Frame->pts = F->Pts++;
  F->Frame->quality = F->Context->global_quality;  // what the fixed-quality encoders read
  if (const int r = avcodec_send_frame(F->Context, F->Frame); r < 0) {
    FError = "encoding failed: " + AvError(r);
    return false;
  }
  return Drain(Out);
}

bool TAviEncoder::Flush(std::vector<TAviPacket>& Out) {
  if (!F) return false;
  // A null frame tells the encoder that no more will come, which makes it release what it holds
  // back. EOF here means that it was told already.
  if (const int r = avcodec_send_frame(F->Context, nullptr); r < 0 && r != AVERROR_EOF) {
    FError = "encoding failed: " + AvError(r);
    return false;
  }
  const bool ok = Drain(Out);
  // Dropped even when draining failed; the message in FError outlives it.
  F.reset();
  return ok;
}
