#include "JpegCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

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

bool TJpegDecoder::Start() {
  TState& S = *FState;
  if (S.Failed || !S.HeaderRead) return false;
  if (S.Started) return true;
  if (setjmp(S.Error.Jump)) {
    S.Failed = true;
    return false;
  }
  S.Info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&S.Info);
  if (S.Info.output_components != 3 || S.Info.output_width != S.Info.image_width ||
      S.Info.output_height != S.Info.image_height) {
    S.Failed = true;
    return false;
  }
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

// Runs the whole encode with trivially destructible locals only (see above);
// *Out is malloc'ed by the codec and belongs to the caller even on failure.
bool EncodeToBuffer(const uint8_t* TopRow, ptrdiff_t Stride, int Width, int Height, int Quality,
                    unsigned char** Out, unsigned long* OutSize) {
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
  jpeg_mem_dest(&Info, Out, OutSize);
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
  unsigned char* Buffer = nullptr;
  unsigned long Size = 0;
  const bool Ok = EncodeToBuffer(TopRow, Stride, Width, Height, std::clamp(Quality, 0, 100),
                                 &Buffer, &Size);
  std::string Result;
  if (Ok && Buffer != nullptr) Result.assign(reinterpret_cast<const char*>(Buffer), Size);
  std::free(Buffer);
  return Result;
}
