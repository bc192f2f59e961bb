// The picture a metafile is drawn on is filled a band of rows at a time,
// each band about a megabyte whatever the picture's shape, the drawing
// asked before each whether to stop: stopped, it lays no more rows; and a
// picture the caller has filled is drawn on as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <QImage>

#include "platform/Forms.h"
#include "platform/Metafile.h"
#include "platform/Metafile_p.h"
#include "platform/tests/CraftedMetafiles.h"
#include "platform/tests/EmfWriter.h"

using namespace platform;
using platform::metafile::RowsInBands;

namespace {

// An enhanced metafile that draws nothing.
TMetafile Empty() {
  return platform::testing::LoadedMetafile(
      platform::testing::CraftedBytes(platform::testing::TEmfWriter(), 100));
}

}  // namespace

// Asked before each band, a drawing stopped at any asking raises EAbort
// and lays no row after; the bands of a picture of any shape hold at most
// a megabyte of pixels (or a row), so that a picture of 64 million pixels
// is asked at least 256 times as it is filled.
TEST(MetafileBandsTest, TheFillIsAskedBeforeEachBandAndStopsThere) {
  const TMetafile m = Empty();
  constexpr int64_t kBandPixels = int64_t{1} << 18;
  const struct { int width, height; } sizes[] = {{3000, 700}, {1, 3000}, {300000, 3}, {700, 3000}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.width);
    QImage image;
    int asked = 0;
    int64_t rows = RowsInBands();
    m.Draw(size.width, size.height, clWhite, image, [&](int) {
      ++asked;
      return false;
    });
    rows = RowsInBands() - rows;
    EXPECT_EQ(rows, size.height);
    EXPECT_EQ(image.pixel(size.width - 1, size.height - 1), qRgb(255, 255, 255));
    const int64_t pixels = int64_t(size.width) * size.height;
    const int64_t bands =
        size.width >= kBandPixels ? size.height : (pixels + kBandPixels - 1) / kBandPixels;
    EXPECT_GE(asked, bands);
    // Stopped at the first asking, at one in the middle and at the last.
    for (const int at : {1, asked / 2, asked}) {
      SCOPED_TRACE(at);
      int n = 0;
      int64_t after = 0;
      EXPECT_THROW(m.Draw(size.width, size.height, clBlack, image,
                          [&](int) {
                            if (++n == at) after = RowsInBands();
                            return n >= at;
                          }),
                   EAbort);
      EXPECT_EQ(RowsInBands(), after);
    }
  }
}

// A picture the caller has filled is drawn on as it is, not filled again;
// one of another size is refused.
TEST(MetafileBandsTest, APictureFilledByTheCallerIsDrawnOnAsItIs) {
  const TMetafile m = Empty();
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(qRgb(1, 2, 3));
  const int64_t rows = RowsInBands();
  m.Draw(40, 30, clWhite, image, {}, nullptr, true);
  EXPECT_EQ(RowsInBands(), rows);
  EXPECT_EQ(image.pixel(20, 15), qRgb(1, 2, 3));
  EXPECT_THROW(m.Draw(41, 30, clWhite, image, {}, nullptr, true), EInvalidGraphic);
}
