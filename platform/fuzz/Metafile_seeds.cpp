// Writes the metafile fuzz target's own seeds into the folder given: each
// kind of record the test writer makes, with and without the placeable
// header, files whose figures, glyphs or transfers each cover the picture
// they are drawn on, far more times over than it can show, and files of
// thousands of tiny characters, each with its advance, in two texts (which
// ran past an input's second before characters were priced) or in a text
// each.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/CraftedMetafiles.h"
#include "platform/tests/WmfWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  platform::testing::TWmfWriter w;
  w.SetWindowOrg(10, 10);
  w.SetWindowExt(200, 100);
  w.SolidBrush(0x336699);
  w.Rectangle(10, 10, 110, 60);
  w.Pie(10, 10, 90, 90, 90, 50, 50, 10);
  w.NullPen();
  w.StretchDib(100, 50, 50, 50, 2, {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF});
  w.TextColor(0x00FF00);
  w.Font(-20, "DejaVu Sans");
  w.TextOut(20, 70, "Tile");
  // Raster operations of bitmaps and pattern fills.
  w.SolidBrush(0x00FFF0);
  w.DibStretchBlt(0, 0, 100, 50, 1, {0xFF00CC}, 0x00B8074A);
  w.DibBitBlt(120, 10, 2, {0x0000FF, 0x00FF00, 0xFF0000, 0}, 0x00660046);
  w.PatternBrush(2, {0x0000FF, 0xFF0000});
  w.PatBlt(150, 60, 40, 30, 0x005A0049);
  int n = 0;
  for (const auto& bytes :
       {w.Bytes(), w.Bytes(1440, 10, 10, 210, 110), platform::testing::CoveringWmfRectangles(200),
        platform::testing::CoveringWmfEllipses(400), platform::testing::StackedWmfText(400),
        platform::testing::TinyWmfText(2, 4000), platform::testing::OneCharacterWmfTexts(1500)}) {
    std::ofstream(std::string(argv[1]) + "/own" + std::to_string(n++) + ".wmf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  return 0;
}
