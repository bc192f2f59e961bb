// Writes the BMP fuzz target's own seeds into the folder given: a small
// picture saved in every pixel format the framework bitmap writes. Real BMP
// files of other programs are added by scripts/fuzz.sh.
#include <cstdio>
#include <string>

#include "platform/Classes.h"
#include "platform/Graphics.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  using namespace platform;
  TBitmap picture;
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(7, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) picture.Canvas().SetPixel(x, y, RGB(x * 36, y * 50, (x ^ y) * 30));
  const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};
  for (TPixelFormat pf : formats) {
    TBitmap b;
    b.Assign(&picture);
    b.SetPixelFormat(pf);
    TFileStream out(std::string(argv[1]) + "/own" + std::to_string(int(pf)) + ".bmp", fmCreate);
    b.SaveToStream(out);
  }
  return 0;
}
