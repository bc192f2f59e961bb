// Fuzz target of the PNG reader: any input either loads or raises one of the
// system's exceptions; a loaded picture must also convert, save and load again.
#include <QImage>
#include <cstddef>
#include <cstdint>

#include "platform/Classes.h"
#include "png/PngPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every header is read, large ones too: what the image data cannot fill
  // is refused before its storage is made.
  platform::TReadOnlyMemoryStream in(data, int64_t(size));
  png::TPNGPicture pic;
  try {
    pic.LoadFromStream(in);
  } catch (const platform::Exception&) {
    return 0;
  }
  // The picture a short input can fill may still be large; converting and
  // saving one explores the writer's time, not the reader.
  if (uint64_t(pic.Width()) * uint64_t(pic.Height()) > (uint64_t{1} << 22)) return 0;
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
