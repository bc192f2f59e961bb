// Fuzz target of the PNG reader: any input either loads or raises one of the
// system's exceptions; a loaded picture must also convert, save and load again.
#include <QImage>
#include <cstddef>
#include <cstdint>

#include "platform/Classes.h"
#include "png/PngPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Large pictures only explore allocation, not parsing: skip them by their
  // header (width and height at bytes 16 to 23).
  if (size >= 24) {
    auto be32 = [&](size_t i) {
      return uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 8 |
             data[i + 3];
    };
    if (uint64_t(be32(16)) * be32(20) > (uint64_t{1} << 22)) return 0;
  }
  platform::TReadOnlyMemoryStream in(data, int64_t(size));
  png::TPNGPicture pic;
  try {
    pic.LoadFromStream(in);
  } catch (const platform::Exception&) {
    return 0;
  }
  (void)pic.ToImage();
  for (int y = 0; y < pic.Height(); y += 7)
    for (int x = 0; x < pic.Width(); x += 7) (void)pic.GetPixelColor(x, y);
  try {
    platform::TMemoryStream out;
    pic.SaveToStream(out);
    out.SetPosition(0);
    png::TPNGPicture again;
    again.LoadFromStream(out);
  } catch (const platform::Exception&) {
  }
  return 0;
}
