// Writes the enhanced-metafile fuzz target's own seeds into the folder given:
// each kind of record the test writer makes, files whose figures or glyphs
// each cover the picture they are drawn on, far more times over than it can
// show, one of thousands of tiny characters, each with its advance, one
// whose bitmaps hold a JPEG and a PNG picture, and one whose figures reach
// far past the picture.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QImage>

#include "platform/tests/CraftedMetafiles.h"
#include "platform/tests/EmfWriter.h"

namespace {

// A small picture of colour bands as a file of Format (JPEG or PNG); empty
// when the toolkit cannot write it.
std::vector<uint8_t> PictureFile(const char* format) {
  QImage bands(24, 16, QImage::Format_RGB32);
  for (int y = 0; y < bands.height(); ++y)
    for (int x = 0; x < bands.width(); ++x) bands.setPixel(x, y, qRgb(x * 10, y * 15, 200 - x * 8));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!bands.save(&buffer, format)) return {};
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  using platform::testing::TEmfWriter;
  TEmfWriter shapes, mapped, path, pictures, palettes, transfers, compactText, layout, files;
  shapes.Pen(0x000080, 4);
  shapes.Brush(0x336699);
  shapes.Rectangle(10, 10, 110, 60);
  shapes.Ellipse(20, 20, 90, 90);
  shapes.Polygon16({{0, 0}, {50, 10}, {20, 40}});
  shapes.MonoBrush(3, 2, {0, 1, 1, 1, 1, 0});
  shapes.Rectangle(120, 10, 190, 60);
  shapes.DashedPen(0x0000FF, 3, {12, 6});
  shapes.MoveTo(0, 100);
  shapes.LineTo(200, 120);
  mapped.SetMapMode(8);
  mapped.SetWindowOrg(-10, -10);
  mapped.SetWindowExt(20, 20);
  mapped.SetViewportExt(200, 200);
  mapped.SaveDc();
  mapped.IntersectClip(0, 0, 8, 8);
  mapped.Brush(0x00FF00, 2, 3);
  mapped.Rectangle(0, 0, 10, 10);
  mapped.RestoreDc();
  path.SetPolyFillMode(2);
  path.BeginPath();
  path.MoveTo(10, 10);
  path.LineTo(190, 40);
  path.LineTo(60, 180);
  path.CloseFigure();
  path.EndPath();
  path.FillPath();
  path.Pen(0, 1);
  path.Brush(0, 1);
  path.Rectangle(5, 5, 195, 195);
  path.Brush(0xFF0000);
  path.FloodFill(100, 100, 0, 0);
  pictures.StretchDib(0, 0, 100, 100, 2, 2, {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF});
  pictures.Font(-20, u"DejaVu Sans");
  pictures.TextColor(0x00FF00);
  pictures.TextOut(20, 120, u"Tile");
  const uint32_t palette = palettes.Palette({0x123456, 0x00FF00, 0x0000FF});
  palettes.SelectPalette(palette);
  palettes.SetPaletteEntries(palette, 1, {0xFF00FF});
  palettes.ResizePalette(palette, 4);
  palettes.StretchDibIndexed(0, 0, 100, 100, 2, 2, {0, 1, 2, 3}, 1, {3, 2, 1, 0});
  palettes.StretchDibIndexed(100, 0, 100, 100, 2, 1, {13, 16}, 2, {});
  palettes.PatternBrush(2, 1, {0, 1}, 1, {1, 2});
  palettes.SelectPalette(TEmfWriter::kDefaultPalette);
  palettes.Rectangle(0, 100, 200, 200);
  transfers.Brush(0xFF0000);
  transfers.MaskBlt(10, 10, 4, 2, 0xF0CC0020u, 4, 2, std::vector<uint32_t>(8, 0x0000FF), 2, 2,
                    {1, 0, 0, 1}, 1, 0);
  transfers.MaskBlt(20, 20, 3, 3, 0x55660046u, 0, 0, {}, 0, 0, {});
  transfers.PlgBlt({{60, 10}, {180, 10}, {20, 110}}, 2, 2, {0x0000FF, 0x00FF00, 0xFF0000, 0}, 2, 2,
                   {1, 0, 0, 1});
  compactText.Font(-20, u"DejaVu Sans");
  compactText.BkColor(0xFF0000);
  compactText.SmallTextOut(10, 20, 0x100, {}, u"Tile");
  compactText.SmallTextOut(10, 60, 0x300, {}, u"Tile");
  compactText.SmallTextOut(10, 100, 0x6, {0, 90, 60, 140}, u"Tile");
  layout.SetLayout(9);
  layout.Brush(0x00FF00);
  layout.Rectangle(10, 10, 60, 60);
  layout.StretchDib(0, 100, 100, 100, 2, 1, {0x0000FF, 0xFF0000});
  layout.Font(-20, u"DejaVu Sans");
  layout.TextOut(10, 150, u"Tile");
  layout.SetLayout(0);
  layout.Ellipse(100, 0, 200, 100);
  const std::vector<uint8_t> jpeg = PictureFile("JPEG"), png = PictureFile("PNG");
  if (jpeg.empty() || png.empty()) {
    std::fprintf(stderr, "%s: the toolkit cannot write JPEG or PNG pictures\n", argv[0]);
    return 1;
  }
  files.StretchPictureFile(0, 0, 100, 100, 24, 16, 4, jpeg);
  files.StretchPictureFile(100, 50, 100, 100, 24, 16, 5, png);
  // Records over far more than the picture, on a frame of the target's
  // largest size, 768 pixels: what each pixel-by-pixel record may cost, and
  // its bound.
  TEmfWriter large;
  constexpr int32_t kFar = 100000;
  large.Brush(0x00FF00);
  large.IntersectClip(0, 0, 5000, 5000);
  large.MaskBlt(0, 0, kFar, kFar, 0xAAF00021u, 0, 0, {}, 0, 0, {});
  large.BitBlt(0, 0, kFar, kFar, 0x00440328u, 1, 1, {0x0000FF}, 0, 0, 1, 1);
  large.ShadedTriangle({{{0, 0}, {kFar, 0}, {0, kFar}}}, {0x0000FF, 0x00FF00, 0xFF0000});
  large.ClipRegion({{0, 0, 300, 300}, {600, 600, 900, 900}}, 2);
  large.OffsetClip(20, 20);
  large.FrameRegion({{10, 10, 500, 500}, {500, 10, 900, 500}}, 1, 8, 8);
  large.FloodFill(50, 50, 0x123456, 0);
  large.SetDiBits(0, 0, 0, 0, 2, 4, 1, 2, 4, {0x0000FF, 0x00FF00, 0xFF0000, 0}, true);
  large.Font(-200, u"DejaVu Sans", true, true);
  large.TextOut(-50000, 300, std::u16string(200, u'W'));
  large.TextOut(20, 600, u"\x002B\x0048", 0x10);
  // Frames far past the target's largest size, at which they are drawn.
  constexpr int32_t kCrafted = int32_t(platform::testing::kCraftedSide * int64_t{2540} / 96);
  const TEmfWriter stacked = platform::testing::StackedText(100);
  const TEmfWriter glyphs = platform::testing::StackedTextRecords(800);
  const TEmfWriter ellipses = platform::testing::CoveringEllipses(400);
  const TEmfWriter tiny = platform::testing::TinyText(2, 4000);
  int n = 0;
  for (const auto& [w, frame] :
       std::vector<std::pair<const TEmfWriter*, int32_t>>{{&shapes, 5000},
                                                          {&mapped, 5000},
                                                          {&path, 5000},
                                                          {&pictures, 5000},
                                                          {&palettes, 5000},
                                                          {&transfers, 5000},
                                                          {&compactText, 5000},
                                                          {&layout, 5000},
                                                          {&files, 5000},
                                                          {&large, 20320},
                                                          {&stacked, kCrafted},
                                                          {&glyphs, kCrafted},
                                                          {&ellipses, kCrafted},
                                                          {&tiny, kCrafted}}) {
    const auto bytes = w->Bytes(frame, frame);
    std::ofstream(std::string(argv[1]) + "/own" + std::to_string(n++) + ".emf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // The shapes on a device said to be a million metres tall (the header's
  // height in millimetres): their smoothed figures reach millions of rows
  // past the picture, which the fuzz campaign found drawn in bands that drew
  // nothing for seconds.
  auto tall = shapes.Bytes(5000, 5000);
  constexpr uint32_t kMillimetres = 0x3F0000C8;
  for (int k = 0; k < 4; ++k) tall[84 + k] = uint8_t(kMillimetres >> (8 * k));
  std::ofstream(std::string(argv[1]) + "/own-tall-device.emf", std::ios::binary)
      .write(reinterpret_cast<const char*>(tall.data()), std::streamsize(tall.size()));
  return 0;
}
