// The JPEG reader over any bytes, in full and at 1/8. Where the bytes hold,
// at their start or behind junk, a start marker from which the codec itself
// reads a header, a picture read is the one the first such header
// describes, never one inside a segment of it (such as the thumbnail of an
// extension segment). Arithmetic coding has no least size a block takes,
// so a few bytes of it hold a picture of any size, which is read: inputs
// that may hold such a frame are read under a pixel limit of a few
// megapixels, so that fuzzing explores their parsing, not the allocation
// of the pictures they hold.
#include <csetjmp>
#include <cstdio>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "fuzz_common.h"
#include "imaging/formats/jpegfilt.h"

namespace {

struct HeaderError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// The size the codec reads from the header that starts at Data; false when
// it reads none there. Nothing with a destructor lives between the jump and
// its landing.
bool CodecHeaderSize(const uint8_t* data, size_t size, int& width, int& height) {
  jpeg_decompress_struct c{};
  HeaderError e;
  c.err = jpeg_std_error(&e.pub);
  e.pub.error_exit = [](j_common_ptr ci) {
    std::longjmp(reinterpret_cast<HeaderError*>(ci->err)->jump, 1);
  };
  e.pub.emit_message = [](j_common_ptr, int) {};
  jpeg_create_decompress(&c);
  if (setjmp(e.jump)) {
    jpeg_destroy_decompress(&c);
    return false;
  }
  jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
  jpeg_read_header(&c, TRUE);
  width = static_cast<int>(c.image_width);
  height = static_cast<int>(c.image_height);
  jpeg_destroy_decompress(&c);
  return true;
}

// True when the bytes hold the marker of an arithmetic-coded frame.
bool MayHoldArithmeticFrame(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 1 < size; ++i)
    if (data[i] == 0xFF && data[i + 1] >= 0xC9 && data[i + 1] <= 0xCF && data[i + 1] != 0xCC)
      return true;
  return false;
}

constexpr int64_t kArithmeticPixels = int64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader looks for the start in the first 150 bytes.
  int width = 0, height = 0;
  bool codecHeader = false;
  for (size_t i = 0; i < 150 && i + 2 <= size && !codecHeader; ++i)
    codecHeader = data[i] == 0xFF && data[i + 1] == 0xD8 &&
                  CodecHeaderSize(data + i, size - i, width, height);
  fuzzcommon::RunReader(
      data, size,
      [&](auto& s, auto& b, auto& p, auto& progress) {
        imaging::ReadJpegStream(s, nullptr, &b, p, progress, false, false, true, false, true, true,
                                -1, p.NativePixelFormat);
        if (codecHeader && !progress.Aborted() &&
            (p.OriginalWidth != width || p.OriginalHeight != height))
          __builtin_trap();
        // Once more at 1/8, where a progressive file is decoded from its DC scans.
        s.SetPosition(0);
        imaging::TIEBitmap reduced;
        reduced.SetLocation(imaging::ieMemory);
        imaging::TIOParamsVals q;
        q.NativePixelFormat = p.NativePixelFormat;
        q.JpegScale = 4;
        bool aborted = false;
        imaging::TIEProgressRecord reducedProgress;
        reducedProgress.AbortFlag = &aborted;
        imaging::ReadJpegStream(s, nullptr, &reduced, q, reducedProgress, false, false, true, false,
                                true, true, -1, q.NativePixelFormat);
      },
      MayHoldArithmeticFrame(data, size) ? kArithmeticPixels : imaging::kIEDefaultMaxReadPixels);
  return 0;
}
