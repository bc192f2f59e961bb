// Seeds of the raw picture target: blocks of every pixel format at every
// row alignment the block may name, one pixel wide (where the alignment is
// most of a row) and wider, with and without an alpha channel.
#include <cstdio>
#include <string>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Classes.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  using namespace imaging;
  int n = 0;
  for (int f = ie1g; f <= ieLastPixelFormat; ++f)
    for (int align : {8, 16, 32, 64, 128})
      for (int width : {1, 13})
        for (bool alpha : {false, true}) {
          TIEBitmap b;
          b.SetLocation(ieMemory);
          b.SetRowAlignment(align);
          if (!b.Allocate(width, 3, static_cast<TIEPixelFormat>(f))) continue;
          for (int y = 0; y < 3; ++y) {
            uint8_t* row = b.GetScanline(y);
            for (int i = 0; i < b.RowLen(); ++i) row[i] = static_cast<uint8_t>(i * 37 + y * 11);
          }
          if (alpha) b.SetAlphaPixel(width - 1, 2, 40);
          platform::TMemoryStream s;
          b.SaveRawToStream(nullptr, &s);
          const std::string name = std::string(argv[1]) + "/raw" + std::to_string(n++);
          if (FILE* out = std::fopen(name.c_str(), "wb")) {
            std::fwrite(s.Memory(), 1, static_cast<size_t>(s.Size()), out);
            std::fclose(out);
          }
        }
  return 0;
}
