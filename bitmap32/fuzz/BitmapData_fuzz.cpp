// Fuzz target of the bitmap's "Data" stream (width, height, then the pixels),
// as a form or a layer file holds it: any input is read or refused with one of
// the system's exceptions, a refusal leaves the bitmap as it was, and what is
// read is written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bitmap32/BM32.h"
#include "platform/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bm32::TBitmap32 bitmap;
  bitmap.SetSize(2, 3);
  bitmap.Clear(0xFFFF0000u);
  platform::TReadOnlyMemoryStream in(data, int64_t(size));
  try {
    bitmap.ReadPixelData(in);
  } catch (const platform::Exception&) {
    if (bitmap.Width() != 2 || bitmap.Height() != 3 ||
        bitmap.GetPixelUnchecked(1, 2) != 0xFFFF0000u)
      std::abort();
    return 0;
  }
  platform::TMemoryStream out;
  bitmap.WritePixelData(out);
  if (out.Size() > int64_t(size) || std::memcmp(out.Memory(), data, size_t(out.Size())) != 0)
    std::abort();
  return 0;
}
