/*
 * Checks the list that PresetImages() returns: four PNG pictures held in memory, in a fixed order.
 * Each is examined twice, first by PngKind, which reads the chunk layout straight from the bytes,
 * then by a TImagingIO that decodes the same buffer.
 */
#include "imaging/io/iepresetimages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"

using namespace imaging;

namespace {

// Colour type of the PNG header and whether a transparency chunk follows.
void PngKind(const TIEPresetImage& e, int& colorType, bool& hasTrns) {
  // 33 bytes are the 8-byte signature and the whole header chunk of 4 + 4 + 13 + 4. A failed
  // ASSERT leaves only this helper, so the caller goes on and compares the -1 it started with.
  ASSERT_GT(e.DataSize, 33);
  ASSERT_EQ(std::memcmp(e.Data, "\x89PNG\r\n\x1a\n", 8), 0);
  colorType = e.Data[25];
  hasTrns = false;
  for (int at = 8; at + 8 <= e.DataSize;) {
    const uint32_t len =
        uint32_t(e.Data[at]) << 24 | e.Data[at + 1] << 16 | e.Data[at + 2] << 8 | e.Data[at + 3];
    if (std::memcmp(e.Data + at + 4, "tRNS", 4) == 0) hasTrns = true;
    // Length, type and checksum take 12 bytes beside the data, so the 13-byte header chunk at 8
    // leads to the next chunk at 33.
    at += 12 + static_cast<int>(len);
  }
}

}  // namespace

TEST(PresetImagesTest, FourPngPicturesOfTheirSizesAndKinds) {
  struct Expect {
    int w, h, colorType;
    bool trns, alpha;
    int l, t, r, b;
  };
  const Expect expected[] = {
      {162, 159, 6, false, true, 18, 29, 140, 119},   // RGBA
      {112, 100, 2, false, false, 13, 1, 95, 98},     // RGB
      {163, 108, 3, true, true, 30, 14, 147, 92},     // palette with transparency
      {150, 150, 3, false, false, 17, 17, 131, 131},  // palette
  };
  const auto& list = PresetImages();
  ASSERT_EQ(list.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TIEPresetImage& e = *list[i];
    const Expect& x = expected[i];
    EXPECT_EQ(e.FileType, ioPNG);
    EXPECT_EQ((std::vector<int>{e.Left, e.Top, e.Right, e.Bottom}),
              (std::vector<int>{x.l, x.t, x.r, x.b}));
    int colorType = -1;
    bool trns = false;
    PngKind(e, colorType, trns);
    EXPECT_EQ(colorType, x.colorType);
    EXPECT_EQ(trns, x.trns);
    TImagingIO io;
    io.LoadFromBuffer(e.Data, e.DataSize, ioPNG);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.TargetBitmap()->Width(), x.w);
    EXPECT_EQ(io.TargetBitmap()->Height(), x.h);
    EXPECT_EQ(io.TargetBitmap()->HasAlphaChannel(), x.alpha);
  }
  // The list is made once and kept.
  EXPECT_EQ(&PresetImages(), &list);
  EXPECT_EQ(PresetImages()[0]->Data, list[0]->Data);
}
