// Fuzz target of the metafile players (metafile_fuzz and, seeded with
// enhanced metafiles, emf_fuzz): any input either loads or raises one
// of the system's exceptions; a loaded metafile draws into a picture of
// exactly the size asked for, or raises.
//
// An enhanced metafile is drawn at its own size, within 384 x 384 pixels:
// the frame is the input's to choose, and at that size a record that worked
// on every pixel of its own rectangle, or of the picture, slowly or more
// times over than the picture can show, would take longer than an input may.
// Other metafiles, played by the system's interpreter, draw at a small size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/Classes.h"
#include "platform/Metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::TReadOnlyMemoryStream in(data, int64_t(size));
  platform::TMetafile metafile;
  try {
    metafile.LoadFromStream(in);
  } catch (const platform::Exception&) {
    return 0;
  }
  if (metafile.Width() < 0 || metafile.Height() < 0) std::abort();
  constexpr int kLargest = 384;
  const int width = metafile.Enhanced() ? std::clamp(metafile.Width(), 1, kLargest) : 48;
  const int height = metafile.Enhanced() ? std::clamp(metafile.Height(), 1, kLargest) : 32;
  try {
    if (metafile.Draw(width, height, platform::clWhite).size() != size_t(width) * height * 3)
      std::abort();
  } catch (const platform::Exception&) {
  }
  return 0;
}
