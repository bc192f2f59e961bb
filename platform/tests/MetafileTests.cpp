// The metafile player's drawing: arcs in the direction the format gives,
// bitmaps the right way up, text in the text colour, and the natural size
// of metafiles with and without a frame.
#include <gtest/gtest.h>

#include "platform/Forms.h"
#include "platform/Metafile.h"
#include "platform/tests/WmfWriter.h"

using namespace platform;

namespace {

struct TDrawn {
  std::vector<uint8_t> pixels;
  int width;
  uint32_t At(int x, int y) const {
    const uint8_t* p = pixels.data() + (size_t(y) * width + x) * 3;
    return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;  // red low
  }
};

TDrawn Draw(const std::vector<uint8_t>& bytes, int size) {
  TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
  TMetafile m;
  m.LoadFromStream(in);
  return {m.Draw(size, size, clWhite), size};
}

}  // namespace

TEST(MetafileTest, ShapesBitmapsAndTextLandWhereTheyBelong) {
  EnsureWidgetApplication();
  platform::testing::TWmfWriter w;
  w.SetWindowExt(200, 200);
  w.NullPen();
  w.SolidBrush(0x0000FF);
  // From three o'clock to twelve: the top right quarter.
  w.Pie(0, 0, 100, 100, 100, 50, 50, 0);
  // Red over blue, stored bottom row first.
  w.StretchDib(100, 100, 100, 100, 1, {0x0000FF, 0xFF0000});
  w.TextColor(0x00FF00);
  w.Font(-60, "DejaVu Sans");
  w.TextOut(5, 120, "HH");
  const TDrawn d = Draw(w.Bytes(96, 0, 0, 200, 200), 200);
  EXPECT_EQ(d.At(70, 30), 0x0000FFu);
  EXPECT_EQ(d.At(30, 30), 0xFFFFFFu);
  EXPECT_EQ(d.At(70, 70), 0xFFFFFFu);
  EXPECT_EQ(d.At(150, 120), 0x0000FFu);
  EXPECT_EQ(d.At(150, 180), 0xFF0000u);
  int green = 0;
  for (int y = 100; y < 200; ++y)
    for (int x = 0; x < 100; ++x) green += d.At(x, y) == 0x00FF00u;
  EXPECT_GT(green, 100);
}

TEST(MetafileTest, NaturalSizeFromTheFrameOrWhatIsDrawn) {
  platform::testing::TWmfWriter w;
  w.SetWindowExt(300, 150);
  w.NullPen();
  w.SolidBrush(0x0000FF);
  w.Rectangle(0, 0, 300, 150);
  const std::vector<uint8_t> framed = w.Bytes(1440, 0, 0, 2880, 1440), plain = w.Bytes();
  for (const auto& [bytes, width, height] :
       {std::tuple{framed, 192, 96}, std::tuple{plain, 400, 200}}) {
    TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
    TMetafile m;
    m.LoadFromStream(in);
    // What is drawn reaches half a unit past its edges.
    EXPECT_NEAR(m.Width(), width, 1);
    EXPECT_NEAR(m.Height(), height, 1);
  }
}
