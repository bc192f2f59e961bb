// Writes the library cache fuzz target's seeds into the folder given: the
// caches of small libraries as the analysis writes them, each behind the
// byte that gives its tile count.
#include <cstdio>
#include <string>

#include "mosaic/engine/LibraryMgt.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (int count : {1, 3, 8}) {
    mosaic::TTileLibrary library;
    library.SetTileCount(count);
    for (int t = 1; t <= count; ++t) {
      if (t == 2) {
        library.MarkUnusable(t);
        continue;
      }
      mosaic::TColorGrid grid;
      for (int c = 1; c <= 3; ++c)
        for (int r = 1; r <= 3; ++r) {
          grid.MeanR[c][r] = (t * 40 + c * 9) % 256;
          grid.MeanG[c][r] = (t * 25 + r * 17) % 256;
          grid.MeanB[c][r] = (t * 70 + c * r) % 256;
        }
      grid.Lum = t * 1234 % 25500;
      grid.Valid = true;
      library.StoreSignature(t, grid);
    }
    library.SortAndIndex();
    const std::string text = char(count - 1) + mosaic::FormatLibraryCache(library);
    if (FILE* f =
            std::fopen((std::string(argv[1]) + "/cache" + std::to_string(count)).c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}
