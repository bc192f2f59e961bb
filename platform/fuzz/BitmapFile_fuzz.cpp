// Fuzz target of the framework bitmap's BMP reader: any input either loads or
// raises one of the system's exceptions; a loaded picture converts to every
// pixel format, saves and loads again with the same size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/Classes.h"
#include "platform/Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Large pictures only explore allocation, not parsing: skip them by their
  // header (the info header's size at 14, then width and height).
  if (size >= 26) {
    auto le = [&](size_t i, int bytes) {
      uint32_t v = 0;
      for (int k = bytes - 1; k >= 0; --k) v = v << 8 | data[i + size_t(k)];
      return v;
    };
    const bool core = le(14, 4) == 12;
    const int64_t w = core ? int64_t{le(18, 2)} : int64_t{int32_t(le(18, 4))};
    const int64_t h = core ? int64_t{le(20, 2)} : int64_t{int32_t(le(22, 4))};
    if (std::llabs(w) * std::llabs(h) > (int64_t{1} << 22)) return 0;
  }
  platform::TReadOnlyMemoryStream in(data, int64_t(size));
  platform::TBitmap bitmap;
  try {
    bitmap.LoadFromStream(in);
  } catch (const platform::Exception&) {
    return 0;
  }
  const int w = bitmap.Width(), h = bitmap.Height();
  for (platform::TPixelFormat pf : {platform::pf8bit, platform::pf1bit, platform::pf24bit}) {
    platform::TBitmap copy;
    copy.Assign(&bitmap);
    copy.SetPixelFormat(pf);
    platform::TMemoryStream out;
    copy.SaveToStream(out);
    out.SetPosition(0);
    platform::TBitmap again;
    again.LoadFromStream(out);
    if (again.Width() != w || again.Height() != h) std::abort();
  }
  return 0;
}
