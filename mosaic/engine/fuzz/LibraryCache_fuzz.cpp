// Fuzz target of the library cache reader. The first byte gives the tile
// count the list would have (1..64), the rest is the cache text. A text that
// matches is taken and writes back to itself; one that does not leaves the
// library's tables untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mosaic/engine/LibraryMgt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  mosaic::TTileLibrary library;
  library.SetTileCount(data[0] % 64 + 1);
  const mosaic::TTileLibrary before = library;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!mosaic::ParseLibraryCache(text, library)) {
    if (library.SortedLum != before.SortedLum || library.SortedTile != before.SortedTile ||
        library.TileMeanR != before.TileMeanR || library.LumIndex != before.LumIndex)
      std::abort();
    return 0;
  }
  const std::string again = mosaic::FormatLibraryCache(library);
  mosaic::TTileLibrary reread;
  reread.SetTileCount(library.TileCount);
  if (!mosaic::ParseLibraryCache(again, reread) || mosaic::FormatLibraryCache(reread) != again)
    std::abort();
  return 0;
}
