// Fuzz target of the metafile players (metafile_fuzz and, seeded with
// enhanced metafiles, emf_fuzz): any input either loads or raises one
// of the system's exceptions; a loaded metafile draws at a small size into a
// picture of exactly that size, or raises.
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
  try {
    if (metafile.Draw(48, 32, platform::clWhite).size() != size_t(48) * 32 * 3) std::abort();
  } catch (const platform::Exception&) {
  }
  return 0;
}
