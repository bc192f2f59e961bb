#include "imaging/formats/iepalette.h"

#include <gtest/gtest.h>

#include <set>

#include "FormatsTestUtil.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/pngfilt.h"

using namespace imaging;
using namespace fmttest;

namespace {

// 4,096 colours: red and green in 64 steps each, blue following the row.
std::unique_ptr<TIEBitmap> Gradient() {
  auto b = std::make_unique<TIEBitmap>(64, 64, ie24RGB);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      b->SetPixel24(x, y, TRGB{uint8_t(255 - y * 2), uint8_t(y * 4), uint8_t(x * 4)});
  return b;
}

size_t ColourCount(TIEBitmap& b) {
  std::set<uint32_t> seen;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = b.GetPixelRGB(x, y);
      seen.insert(c.r << 16 | c.g << 8 | c.b);
    }
  return seen.size();
}

}  // namespace

// The palette writers reduce through the quantizer: an 8-bit file of a
// 4,096-colour gradient keeps close to 256 colours, not a fixed palette's few.
TEST(WriterPalette, PaletteFilesKeepTheQuantizersColours) {
  auto pic = Gradient();
  const struct {
    const char* name;
    bool png;
    int bits;
    size_t atLeast;
    int maxDiff;
  } cases[] = {
      {"BMP 8 bits", false, 8, 200, 48},
      {"BMP 4 bits", false, 4, 14, 80},
      {"PNG 8 bits", true, 8, 200, 48},
      {"PNG 4 bits", true, 4, 14, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p;
    p.SamplesPerPixel = 1;
    p.BitsPerSample = c.bits;
    platform::TMemoryStream s;
    Progress pr;
    if (c.png)
      WritePngStream(s, pic.get(), p, pr.rec, nullptr);
    else
      WriteBmpStream(s, pic.get(), p, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    s.SetPosition(0);
    TIEBitmap back;
    TIOParamsVals q;
    Progress rd;
    if (c.png)
      ReadPngStream(s, &back, q, rd.rec, false);
    else
      ReadBmpStream(s, &back, 0, q, rd.rec, false, false);
    ASSERT_FALSE(rd.aborted);
    EXPECT_GE(ColourCount(back), c.atLeast);
    EXPECT_LE(MaxDiff(back, *pic), c.maxDiff);
  }
}

TEST(WriterPalette, EveryIndexNamesAnEntry) {
  // A picture of its own few colours keeps them exactly; grey, 16-bit and
  // 1-bit pictures are read through 24 bits.
  TIEBitmap few(5, 2, ie24RGB);
  for (int x = 0; x < 5; ++x) {
    few.SetPixel24(x, 0, TRGB{uint8_t(x * 50), 7, 9});
    few.SetPixel24(x, 1, TRGB{uint8_t(x * 50), 7, 9});
  }
  TIEWriterPalette exact(few, 16);
  ASSERT_EQ(exact.Colors().size(), 5u);
  for (int x = 0; x < 5; ++x)
    EXPECT_EQ(exact.Colors()[exact.PixelIndex(x, 1)], few.GetPixel24(x, 1));

  for (TIEPixelFormat f : {ie8g, ie16g, ie1g, ieRGB48}) {
    SCOPED_TRACE(int(f));
    auto pic = Gradient();
    pic->SetPixelFormat(f);
    TIEWriterPalette pal(*pic, 16);
    ASSERT_GE(pal.Colors().size(), 1u);
    ASSERT_LE(pal.Colors().size(), 16u);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const int i = pal.PixelIndex(x, y);
        ASSERT_GE(i, 0);
        ASSERT_LT(i, static_cast<int>(pal.Colors().size()));
      }
  }
}
