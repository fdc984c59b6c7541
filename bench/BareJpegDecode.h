#pragma once
// The baseline of the decoding benchmarks: libjpeg-turbo straight into a plain
// top-down BGR buffer, with no image object around it.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace bench {

struct TBareJpegError {
  jpeg_error_mgr Manager;
  jmp_buf Jump;
};

[[noreturn]] inline void BareJpegErrorExit(j_common_ptr Info) {
  longjmp(reinterpret_cast<TBareJpegError*>(Info->err)->Jump, 1);
}

// Decodes Jpeg into Pixels (resized to fit). False when the codec fails.
inline bool BareJpegDecode(const std::string& Jpeg, std::vector<uint8_t>& Pixels) {
  jpeg_decompress_struct Info;
  TBareJpegError Error;
  Info.err = jpeg_std_error(&Error.Manager);
  Error.Manager.error_exit = BareJpegErrorExit;
  if (setjmp(Error.Jump)) {
    jpeg_destroy_decompress(&Info);
    return false;
  }
  jpeg_create_decompress(&Info);
  jpeg_mem_src(&Info, reinterpret_cast<const unsigned char*>(Jpeg.data()), Jpeg.size());
  jpeg_read_header(&Info, TRUE);
  Info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&Info);
  const size_t Stride = size_t(Info.output_width) * 3;
  Pixels.resize(Stride * Info.output_height);
  while (Info.output_scanline < Info.output_height) {
    JSAMPROW Row = Pixels.data() + Info.output_scanline * Stride;
    jpeg_read_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_decompress(&Info);
  jpeg_destroy_decompress(&Info);
  return true;
}

}  // namespace bench
