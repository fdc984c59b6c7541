#include "JpegCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports fatal errors through error_exit, whose default calls exit().
// Ours jumps back to the setjmp of the step that called into the codec. Each
// such step keeps only trivially destructible locals between its setjmp and its
// codec calls, so the jump skips no destructor.
namespace {

struct TErrorManager {
  jpeg_error_mgr Base;  // first member: libjpeg hands back a pointer to it
  jmp_buf Jump;
};

[[noreturn]] void ErrorExit(j_common_ptr Info) {
  auto* Manager = reinterpret_cast<TErrorManager*>(Info->err);
  longjmp(Manager->Jump, 1);
}

// Warnings (corrupt data that the codec works around) are not printed.
void OutputMessage(j_common_ptr) {}

void InitErrorManager(TErrorManager& Manager) {
  jpeg_std_error(&Manager.Base);
  Manager.Base.error_exit = ErrorExit;
  Manager.Base.output_message = OutputMessage;
}

// Rows handed to the codec per call; libjpeg-turbo decodes up to this many at once.
constexpr int kRowBatch = 16;

}  // namespace

struct TJpegDecoder::TState {
  jpeg_decompress_struct Info;
  TErrorManager Error;
  bool Created = false;
  bool Failed = false;
  bool HeaderRead = false;
  bool Started = false;
};

TJpegDecoder::TJpegDecoder(const uint8_t* Data, size_t Size) : FState(std::make_unique<TState>()) {
  TState& S = *FState;
  InitErrorManager(S.Error);
  S.Info.err = &S.Error.Base;
  if (Data == nullptr || Size == 0 || Size > 0xFFFFFFFFu) {
    S.Failed = true;  // the memory source cannot take it; refuse before touching the codec
    return;
  }
  if (setjmp(S.Error.Jump)) {
    S.Failed = true;
    return;
  }
  jpeg_create_decompress(&S.Info);
  S.Created = true;
  // Beyond this the codec asks for backing store, which it does not have, and
  // fails before allocating the buffers that do not fit.
  S.Info.mem->max_memory_to_use = kJpegDecoderMemoryLimit;
  jpeg_mem_src(&S.Info, Data, static_cast<unsigned long>(Size));
}

TJpegDecoder::~TJpegDecoder() {
  if (FState->Created) jpeg_destroy_decompress(&FState->Info);
}

bool TJpegDecoder::ReadHeader() {
  TState& S = *FState;
  if (S.Failed || S.HeaderRead) return !S.Failed && S.HeaderRead;
  if (setjmp(S.Error.Jump)) {
    S.Failed = true;
    return false;
  }
  if (jpeg_read_header(&S.Info, TRUE) != JPEG_HEADER_OK) {
    S.Failed = true;
    return false;
  }
  S.HeaderRead = true;
  FWidth = static_cast<int>(S.Info.image_width);
  FHeight = static_cast<int>(S.Info.image_height);
  return true;
}

void TJpegDecoder::SetScaleDenominator(int Denominator) {
  FScaleDenominator = Denominator == 2 || Denominator == 4 || Denominator == 8 ? Denominator : 1;
}

bool TJpegDecoder::Start() {
  TState& S = *FState;
  if (S.Failed || !S.HeaderRead) return false;
  if (S.Started) return true;
  if (setjmp(S.Error.Jump)) {
    S.Failed = true;
    return false;
  }
  S.Info.out_color_space = JCS_EXT_BGR;
  S.Info.scale_num = 1;
  S.Info.scale_denom = static_cast<unsigned>(FScaleDenominator);
  jpeg_start_decompress(&S.Info);
  const auto Scaled = [this](JDIMENSION Side) {
    return (Side + static_cast<JDIMENSION>(FScaleDenominator) - 1) / static_cast<JDIMENSION>(FScaleDenominator);
  };
  if (S.Info.output_components != 3 || S.Info.output_width != Scaled(S.Info.image_width) ||
      S.Info.output_height != Scaled(S.Info.image_height)) {
    S.Failed = true;
    return false;
  }
  FOutputWidth = static_cast<int>(S.Info.output_width);
  FOutputHeight = static_cast<int>(S.Info.output_height);
  S.Started = true;
  return true;
}

bool TJpegDecoder::DecodeBgr(uint8_t* TopRow, ptrdiff_t Stride) {
  TState& S = *FState;
  if (S.Failed || !S.Started) return false;
  if (setjmp(S.Error.Jump)) {
    S.Failed = true;
    return false;
  }
  JSAMPROW Rows[kRowBatch];
  while (S.Info.output_scanline < S.Info.output_height) {
    const JDIMENSION First = S.Info.output_scanline;
    const JDIMENSION Count = std::min<JDIMENSION>(kRowBatch, S.Info.output_height - First);
    for (JDIMENSION i = 0; i < Count; ++i) Rows[i] = TopRow + static_cast<ptrdiff_t>(First + i) * Stride;
    if (jpeg_read_scanlines(&S.Info, Rows, Count) == 0) {
      S.Failed = true;  // a memory source never suspends; stop rather than spin
      return false;
    }
  }
  const bool Clean = S.Error.Base.num_warnings == 0;
  jpeg_finish_decompress(&S.Info);
  S.Started = false;
  S.Failed = true;  // the context is used up
  return Clean;
}

namespace {

// A memory destination whose buffer stays owned by the caller whatever happens:
// the codec's own memory destination frees the buffer it handed out when it
// grows, so after an error part way the caller's pointer would be stale.
struct TGrowingDestination {
  jpeg_destination_mgr Base;  // first member: the codec hands back a pointer to it
  unsigned char* Buffer;      // malloc'ed; the caller frees it, also after a failure
  size_t Capacity;
  size_t Size;                // bytes written, set when the codec finishes
};

constexpr size_t kFirstOutputBytes = 64 * 1024;

TGrowingDestination& DestinationOf(j_compress_ptr Info) {
  return *reinterpret_cast<TGrowingDestination*>(Info->dest);
}

[[noreturn]] void FailOutOfMemory(j_compress_ptr Info) {
  Info->err->msg_code = JERR_OUT_OF_MEMORY;
  Info->err->error_exit(reinterpret_cast<j_common_ptr>(Info));
  std::abort();  // not reached: our error_exit jumps back
}

void InitDestination(j_compress_ptr Info) {
  TGrowingDestination& D = DestinationOf(Info);
  if (D.Buffer == nullptr) {
    D.Buffer = static_cast<unsigned char*>(std::malloc(kFirstOutputBytes));
    if (D.Buffer == nullptr) FailOutOfMemory(Info);
    D.Capacity = kFirstOutputBytes;
  }
  D.Base.next_output_byte = D.Buffer;
  D.Base.free_in_buffer = D.Capacity;
}

// Called when the buffer is full: doubles it, keeping what it holds.
boolean GrowDestination(j_compress_ptr Info) {
  TGrowingDestination& D = DestinationOf(Info);
  auto* Grown = static_cast<unsigned char*>(std::realloc(D.Buffer, D.Capacity * 2));
  if (Grown == nullptr) FailOutOfMemory(Info);  // the old buffer stays with the caller
  D.Buffer = Grown;
  D.Base.next_output_byte = Grown + D.Capacity;
  D.Base.free_in_buffer = D.Capacity;
  D.Capacity *= 2;
  return TRUE;
}

void TermDestination(j_compress_ptr Info) {
  TGrowingDestination& D = DestinationOf(Info);
  D.Size = D.Capacity - D.Base.free_in_buffer;
}

// Runs the whole encode with trivially destructible locals only (see above).
// Out.Buffer belongs to the caller, also on failure.
bool EncodeToBuffer(const uint8_t* TopRow, ptrdiff_t Stride, int Width, int Height, int Quality,
                    TGrowingDestination& Out) {
  jpeg_compress_struct Info;
  TErrorManager Error;
  InitErrorManager(Error);
  Info.err = &Error.Base;
  volatile bool Created = false;  // read after the jump, so kept in memory
  if (setjmp(Error.Jump)) {
    if (Created) jpeg_destroy_compress(&Info);
    return false;
  }
  jpeg_create_compress(&Info);
  Created = true;
  Out.Base.init_destination = InitDestination;
  Out.Base.empty_output_buffer = GrowDestination;
  Out.Base.term_destination = TermDestination;
  Info.dest = &Out.Base;
  Info.image_width = static_cast<JDIMENSION>(Width);
  Info.image_height = static_cast<JDIMENSION>(Height);
  Info.input_components = 3;
  Info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&Info);
  jpeg_set_quality(&Info, Quality, TRUE);
  jpeg_start_compress(&Info, TRUE);
  JSAMPROW Rows[kRowBatch];
  while (Info.next_scanline < Info.image_height) {
    const JDIMENSION First = Info.next_scanline;
    const JDIMENSION Count = std::min<JDIMENSION>(kRowBatch, Info.image_height - First);
    for (JDIMENSION i = 0; i < Count; ++i) {
      // The codec reads input rows only; the cast meets its non-const signature.
      Rows[i] = const_cast<uint8_t*>(TopRow + static_cast<ptrdiff_t>(First + i) * Stride);
    }
    jpeg_write_scanlines(&Info, Rows, Count);
  }
  jpeg_finish_compress(&Info);
  jpeg_destroy_compress(&Info);
  return true;
}

}  // namespace

std::string EncodeJpegBgr(const uint8_t* TopRow, ptrdiff_t Stride, int Width, int Height,
                          int Quality) {
  if (TopRow == nullptr || Width <= 0 || Height <= 0) return {};
  TGrowingDestination Out{};
  const bool Ok = EncodeToBuffer(TopRow, Stride, Width, Height, std::clamp(Quality, 0, 100), Out);
  std::string Result;
  if (Ok && Out.Buffer != nullptr) Result.assign(reinterpret_cast<const char*>(Out.Buffer), Out.Size);
  std::free(Out.Buffer);
  return Result;
}
