// Writes the "Data" stream fuzz target's seeds into the folder given: the
// streams of a few small bitmaps, an empty one among them.
#include <cstdio>
#include <string>

#include "bitmap32/BM32.h"
#include "platform/Classes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const int sizes[][2] = {{0, 0}, {1, 1}, {3, 2}, {16, 4}};
  for (const auto& s : sizes) {
    bm32::TBitmap32 b;
    b.SetSize(s[0], s[1]);
    for (int y = 0; y < s[1]; ++y)
      for (int x = 0; x < s[0]; ++x)
        b.SetPixelUnchecked(x, y, bm32::MakeColor32(x * 15, y * 60, 99, 200));
    platform::TFileStream out(
        std::string(argv[1]) + "/data" + std::to_string(s[0]) + "x" + std::to_string(s[1]),
        platform::fmCreate);
    b.WritePixelData(out);
  }
  return 0;
}
