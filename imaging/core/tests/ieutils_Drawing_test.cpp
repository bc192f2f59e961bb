// The drawing and window helpers.
#include "imaging/core/ieutils_Drawing.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/SysUtils.h"

namespace imaging {
namespace {

// Only the 3 * w pixel bytes of each row are filled, not its padding. All three channels get the
// same v, so the tests can read whichever byte of a pixel suits them.
std::unique_ptr<platform::TBitmap> Plain(int w, int h, uint8_t v) {
  auto b = std::make_unique<platform::TBitmap>();
  b->SetPixelFormat(platform::pf24bit);
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y) std::fill_n(b->ScanLine(y), 3 * w, v);
  return b;
}

TEST(Drawing, GeneratedBackgrounds) {
  // With four points the peak sits at index 2, half the count, and the curve falls off evenly to
  // both sides. Indexes 1 and 3 therefore match, while index 0 is one step further out and has no
  // partner.
  const std::vector<double> curve = MakeGaussianCurve(4, 130, 255, 0.5);
  EXPECT_DOUBLE_EQ(curve[2], 255);  // t = 0
  EXPECT_DOUBLE_EQ(curve[1], curve[3]);
  EXPECT_LT(curve[0], curve[1]);
  platform::TBitmap striped;
  MakeStripedBitmap(striped, 7, 9);
  ASSERT_EQ(striped.Width(), 7);
  for (int y = 0; y < 9; ++y) {
    EXPECT_EQ(striped.ScanLine(y)[0], striped.ScanLine(y % 4)[0]) << y;
    // Byte 20 is the last channel of the last pixel (3 * 6 + 2), so this shows one value running
    // through the whole row. The line before shows the rows repeating every four.
    EXPECT_EQ(striped.ScanLine(y)[20], striped.ScanLine(y)[0]);
  }
  EXPECT_EQ(striped.ScanLine(2)[0], 255);
  platform::TBitmap noisy;
  MakeNoisyGradientBitmap(noisy, 300, 5);
  // The picture adds a varying amount to this bell, so exact values cannot be expected. Both ends
  // and the middle of the last row must lie 0 to 10 above the truncated curve.
  const std::vector<double> bell = MakeGaussianCurve(300, 160, 208, 3);
  for (int x : {0, 150, 299}) {
    const int v = noisy.ScanLine(4)[3 * x];
    EXPECT_GE(v, static_cast<int>(bell[x]));
    EXPECT_LE(v, static_cast<int>(bell[x]) + 10);
  }
}

TEST(Drawing, GreyPalettes) {
  platform::TBitmap b;
  b.SetPixelFormat(platform::pf8bit);
  b.SetSize(2, 2);
  SetGrayPalette(b);
  EXPECT_TRUE(IsGrayPalette(b));
  platform::TPaletteEntry red{255, 0, 0, 0};
  // One changed entry is enough to make the palette count as not grey, although the pixels
  // themselves were never set to use it.
  b.SetPaletteEntries(3, 1, &red);
  EXPECT_FALSE(IsGrayPalette(b));
  TIEBitmap dest(2, 2, ie8p);
  CopyPaletteFromTBitmap(b, &dest);
  // TRGB lists blue first, while TPaletteEntry lists red first. The red entry {255, 0, 0} must
  // therefore arrive as {0, 0, 255}; a plain byte copy would turn it blue.
  EXPECT_EQ(dest.GetPaletteEntry(3), (TRGB{0, 0, 255}));
  EXPECT_EQ(dest.GetPaletteEntry(200), (TRGB{200, 200, 200}));
}

TEST(Drawing, ShadowsOfARectangle) {
  // Style 2: each column of the strip right of the rectangle darkened, the
  // one next to it most (about 0.20), the outer one least (about 0.90).
  auto b = Plain(40, 40, 200);
  // The strip covers columns 10 to 19, so its width is 10 and it starts 10 rows down, at row 10.
  // That is why row 15 is read for the shadow and row 5 for the untouched area.
  PaintShadowRight(b->Canvas(), b.get(), 10, 0, 19, 39, 2);
  // The exponent is -1.6, so 200 * 0.2019 gives 40 after truncation. In the outer column it is
  // -0.115, and 200 * 0.891 gives 178.
  EXPECT_EQ(b->ScanLine(15)[3 * 10], static_cast<int>(200 * std::exp(-0.1 - 9.0 / 6)));
  EXPECT_EQ(b->ScanLine(15)[3 * 19], static_cast<int>(200 * std::exp(-0.1 - 0.09 / 6)));
  EXPECT_EQ(b->ScanLine(5)[3 * 10], 200);  // above the strip's first row (Y1 + w)
  // Below the rectangle the same, rows and columns exchanged.
  auto c = Plain(40, 40, 200);
  PaintShadowBottom(c->Canvas(), c.get(), 0, 10, 39, 19, 2);
  EXPECT_EQ(c->ScanLine(10)[3 * 15], static_cast<int>(200 * std::exp(-0.1 - 9.0 / 6)));
  // Column 5 lies before the strip's first column, 0 + 10, and so keeps its 200.
  EXPECT_EQ(c->ScanLine(10)[3 * 5], 200);
  // Style 3: a grey ramp, 255 at the far edge of the first row.
  auto d = Plain(40, 40, 0);
  // The bitmap starts black here, so a 0 read back means the ramp did not reach that pixel.
  PaintShadowRight(d->Canvas(), d.get(), 10, 0, 19, 39, 3);
  EXPECT_EQ(d->ScanLine(0)[3 * 10], 255);  // max(trunc(255 / e), 255)
  EXPECT_EQ(d->ScanLine(39)[3 * 10], 0);   // before the row's first column
  EXPECT_EQ(d->ScanLine(39)[3 * 20], 255);
}

TEST(Drawing, ShadeOutsideRect) {
  auto b = Plain(20, 20, 200);
  ShadeOutsideRect(b->Canvas(), 0, 0, 20, 20, 5, 5, 5, 15);  // no width: nothing
  // The rows are read directly right after this, so drawing still pending in the canvas has to
  // reach the bitmap first.
  b->Canvas().Flush();
  EXPECT_EQ(b->ScanLine(0)[0], 200);
  ShadeOutsideRect(b->Canvas(), 0, 0, 20, 20, 5, 5, 15, 15);
  b->Canvas().Flush();
  EXPECT_LT(b->ScanLine(0)[0], 100);  // the frame
  // Column 17 is level with the inner rectangle but to the right of its edge at 15, so it belongs
  // to the shaded frame.
  EXPECT_LT(b->ScanLine(10)[3 * 17], 100);
  EXPECT_EQ(b->ScanLine(10)[3 * 10], 200);  // the inner rectangle
}

// Widgets need an application object before the first of them is built. QApplication keeps
// references to argc and argv for its whole life, so both are static, and the instance check lets
// several tests call this in whatever order they run.
void EnsureApplication() {
  static int argc = 1;
  static char name[] = "drawing-test";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

TEST(Drawing, WindowsAndText) {
  EnsureApplication();
  QWidget window;
  QObject child(&window);
  EXPECT_EQ(OwnerWindowHandle(&child), 0u);  // no native window yet
  // winId() makes Qt create the native window. The check for 0 has to come before it, because from
  // here on the window has a handle. The child is a plain QObject, so its handle is found through
  // its parent.
  const uintptr_t handle = window.winId();
  EXPECT_EQ(OwnerWindowHandle(&child), handle);
  EXPECT_EQ(OwnerWindowHandle(nullptr), 0u);
  EXPECT_FALSE(IsPrimaryMouseButtonDown());
  auto b = Plain(10, 10, 0);
  // The same two characters, once as UTF-16 and once as UTF-8, have to measure alike; counting the
  // bytes of the second form would give three characters.
  EXPECT_EQ(WideTextWidth(b->Canvas(), u"W\u00e4"), b->Canvas().TextWidth("W\xc3\xa4"));
  EXPECT_GT(WideTextHeight(b->Canvas(), u"W"), 0);
}

// The bars keep the platform's model: range Min..Max, page, and positions
// Min..Max - Page + 1; flat calls draw the bar flat.
TEST(Drawing, ScrollBarsOfAWindow) {
  EnsureApplication();
  QAbstractScrollArea area;
  QScrollBar* h = area.horizontalScrollBar();
  QScrollBar* v = area.verticalScrollBar();
  struct Case {
    const char* name;
    int min, max, page, pos;
    int wantTop, wantPage, wantPos;
  };
  // The last position is max - page + 1: 65535 - 1000 + 1 = 64536, and 99 - 30 + 1 = 70. Positions
  // outside are moved to the nearer end, so 70000 becomes 64536 and -5 becomes 10. A page of 50
  // over the ten values 0 to 9 is cut to 10, which leaves 0 as the sole position.
  const Case cases[] = {
      {"within the range", 0, 65535, 1000, 300, 64536, 1000, 300},
      {"beyond the last position", 0, 65535, 1000, 70000, 64536, 1000, 64536},
      {"before the first", 10, 99, 30, -5, 70, 30, 10},
      {"page larger than the range", 0, 9, 50, 4, 0, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScrollBarParams(&area, SB_HORZ, c.min, c.max, c.page, c.pos, true, true);
    EXPECT_EQ(h->minimum(), c.min);
    EXPECT_EQ(h->maximum(), c.wantTop);
    EXPECT_EQ(h->pageStep(), c.wantPage);
    EXPECT_EQ(h->value(), c.wantPos);
    // The flat look is set through a style sheet, so a sheet that is not empty shows that the last
    // argument took effect. The vertical bar must stay without one, as only SB_HORZ was named.
    EXPECT_FALSE(h->styleSheet().isEmpty());
    EXPECT_TRUE(v->styleSheet().isEmpty());
  }
  // The range alone keeps the page, the position alone keeps both.
  SetScrollBarParams(&area, SB_VERT, 0, 199, 20, 50, true, false);
  // The page of 20 set before is kept, so the top becomes 99 - 20 + 1 = 80, and position 50 still
  // fits.
  SetScrollBarRange(&area, SB_VERT, 0, 99, false, false);
  EXPECT_EQ(v->maximum(), 80);
  EXPECT_EQ(v->pageStep(), 20);
  EXPECT_EQ(v->value(), 50);
  SetScrollBarPosition(&area, SB_VERT, 95, false, false);
  EXPECT_EQ(v->value(), 80);
  EXPECT_EQ(v->maximum(), 80);
  TScrollInfo info;
  // The mask limits the call to the page; the range 0 to 99 stays. A page of 100 covers all of it,
  // so nothing is left to scroll and SIF_DISABLENOSCROLL has the bar disabled. A page of 10
  // enables it again.
  info.fMask = SIF_PAGE | SIF_DISABLENOSCROLL;
  info.nPage = 100;
  EXPECT_EQ(SetScrollInfoFlat(&area, SB_VERT, info, true, false), 0);
  EXPECT_FALSE(v->isEnabled());
  info.nPage = 10;
  SetScrollInfoFlat(&area, SB_VERT, info, true, false);
  EXPECT_TRUE(v->isEnabled());

  // Arrows go on and off together; one alone cannot.
  EXPECT_TRUE(IEEnableScrollBar(&area, SB_BOTH, ESB_DISABLE_BOTH, false));
  EXPECT_FALSE(h->isEnabled());
  EXPECT_FALSE(v->isEnabled());
  // The result tells whether something changed. The horizontal bar is already off, so switching it
  // off again gives false; the next call gives false because it names one arrow only.
  EXPECT_FALSE(IEEnableScrollBar(&area, SB_HORZ, ESB_DISABLE_BOTH, false));
  EXPECT_FALSE(IEEnableScrollBar(&area, SB_HORZ, ESB_DISABLE_LTUP, false));
  EXPECT_FALSE(h->isEnabled());
  EXPECT_TRUE(IEEnableScrollBar(&area, SB_HORZ, ESB_ENABLE_BOTH, false));
  EXPECT_TRUE(h->isEnabled());
  EXPECT_FALSE(v->isEnabled());

  EXPECT_TRUE(IEShowScrollBar(&area, SB_BOTH, true, false));
  EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Naming one bar must leave the policy of the other alone, so the horizontal one stays on from
  // the call before.
  EXPECT_TRUE(IEShowScrollBar(&area, SB_VERT, false, false));
  EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  // A bar that is a window of its own.
  QScrollBar own(Qt::Horizontal);
  // SB_CTL means that the window passed is itself the bar. Range 0 to 9 with a page of 2 ends at
  // position 8, so the 9 asked for is cut to 8.
  SetScrollBarParams(&own, SB_CTL, 0, 9, 2, 9, true, false);
  EXPECT_EQ(own.value(), 8);
  IEShowScrollBar(&own, SB_CTL, false, false);
  EXPECT_TRUE(own.isHidden());

  // Bars a window does not have.
  QWidget plain;
  // A plain QWidget has no bars, the area is not itself a bar as SB_CTL requires, and one scroll
  // info cannot be given to both bars at once. Each case must throw rather than be ignored.
  EXPECT_THROW(SetScrollBarPosition(&plain, SB_HORZ, 1, true, false), platform::EInvalidOperation);
  EXPECT_THROW(IEShowScrollBar(&area, SB_CTL, true, false), platform::EInvalidOperation);
  EXPECT_THROW(SetScrollInfoFlat(&area, SB_BOTH, info, true, false), platform::EInvalidOperation);
}

// A packed DIB: the header, its colour table and rows bottom first (top
// first with a negative height), each padded to 4 bytes.
struct Dib {
  std::vector<uint8_t> block;  // header and colour table
  std::vector<uint8_t> bits;
  // The pointer goes into block, so it holds only while the Dib lives and block is not resized.
  const platform::TBitmapInfoHeader* Header() const {
    return reinterpret_cast<const platform::TBitmapInfoHeader*>(block.data());
  }
};

// Pixel (x, y) of the test pictures, as 0xRRGGBB, for every depth: the
// palettes hold these colours at the indexes the rows hold.
uint32_t DibColour(int bpp, int x, int y) {
  // The index formula, and the palette formula on the next line, must stay in step with MakeDib,
  // which repeats both. At 4 bits, pixel (3, 1) has index 14 and so the colour 0xE0F128: red 14 *
  // 16, green 255 - 14, blue 40.
  const int index = (x * 3 + y * 5) % (bpp == 1 ? 2 : bpp == 4 ? 16 : 256);
  if (bpp <= 8) return uint32_t(index * 16 % 256) << 16 | uint32_t(255 - index) << 8 | 40;
  // Each channel keeps only its upper five bits, since a 16-bit pixel can hold no more.
  if (bpp == 16) return uint32_t((x * 8) & 0xF8) << 16 | uint32_t((y * 24) & 0xF8) << 8 | 0x88;
  // No channel spills into the next as long as x stays below 13 and y below 9; the 11 x 7 pictures
  // reach 200 and 180.
  return uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | uint32_t(x + y);
}

Dib MakeDib(int bpp, int w, int h, bool topDown) {
  Dib d;
  platform::TBitmapInfoHeader hdr;
  hdr.biWidth = w;
  hdr.biHeight = topDown ? -h : h;
  hdr.biBitCount = uint16_t(bpp);
  // Depths up to 8 bits carry a full colour table of 2, 16 or 256 entries right after the 40-byte
  // header; deeper ones have none.
  const int colours = bpp <= 8 ? 1 << bpp : 0;
  d.block.resize(40 + 4 * colours);
  std::memcpy(d.block.data(), &hdr, 40);
  for (int i = 0; i < colours; ++i) {
    uint8_t* e = d.block.data() + 40 + 4 * i;
    // Table entries are stored blue, green, red, and the fourth byte stays 0 from the resize.
    e[0] = 40, e[1] = uint8_t(255 - i), e[2] = uint8_t(i * 16 % 256);
  }
  // The bits of a row are rounded up to whole 32-bit units. Eleven pixels take 4 bytes at 1 bit, 8
  // at 4 bits, and 36 at 24 bits, where 33 hold data.
  const int stride = (w * bpp + 31) / 32 * 4;
  d.bits.assign(size_t(stride) * h, 0);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = d.bits.data() + size_t(stride) * (topDown ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const uint32_t c = DibColour(bpp, x, y);
      if (bpp <= 8) {
        const int index = (x * 3 + y * 5) % (1 << bpp);
        const int perByte = 8 / bpp;
        // The leftmost pixel goes into the highest bits: at 4 bits, x = 0 is shifted by 4 and x =
        // 1 by 0. The OR relies on the rows having been zeroed.
        row[x / perByte] |= uint8_t(index << (8 - bpp * (x % perByte + 1)));
      } else if (bpp == 16) {
        // Five bits each, with red on top, then green, then blue: a blue of 0x88 is stored as 17.
        const unsigned p = (c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31);
        row[x * 2] = uint8_t(p), row[x * 2 + 1] = uint8_t(p >> 8);
      } else {
        uint8_t* px = row + x * (bpp / 8);
        px[0] = uint8_t(c), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c >> 16);
      }
    }
  }
  return d;
}

// Rows hold blue, green, red; the result is packed as 0xRRGGBB so that it compares directly with
// DibColour.
uint32_t Rgb(platform::TBitmap& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + 3 * x;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

TEST(Drawing, DibsDrawThroughTheVideoDrawingService) {
  platform::HDRAWDIB dd = DrawDibOpenProc();
  ASSERT_NE(dd, nullptr);
  auto canvasBitmap = Plain(24, 20, 7);
  EXPECT_EQ(DrawDibRealizeProc(dd, canvasBitmap->Canvas(), false), 0u);
  struct Case {
    int bpp;
    bool topDown;
    int xDst, yDst, zoom, xSrc, ySrc, w, h;
  };
  // The source windows lie within the 11 x 7 picture, some ending exactly at its edge, such as 2 +
  // 9 and 2 + 5. A zoom of 2 turns each source pixel into a 2 x 2 block.
  const Case cases[] = {
      {1, false, 0, 0, 1, 0, 0, 11, 7},  {4, false, 2, 1, 2, 3, 1, 5, 4},
      {8, true, 1, 3, 1, 2, 2, 9, 5},    {16, false, 0, 0, 2, 0, 0, 11, 7},
      {24, false, 3, 2, 1, 1, 2, 10, 5}, {32, true, 4, 0, 3, 4, 1, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpp * 10 + c.topDown);
    const Dib dib = MakeDib(c.bpp, 11, 7, c.topDown);
    auto b = Plain(24, 20, 7);
    ASSERT_TRUE(DrawDibDrawProc(dd, b->Canvas(), c.xDst, c.yDst, c.w * c.zoom, c.h * c.zoom,
                                dib.Header(), dib.bits.data(), c.xSrc, c.ySrc, c.w, c.h, 0));
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 24; ++x) {
        const int dx = x - c.xDst, dy = y - c.yDst;
        const bool inside = dx >= 0 && dy >= 0 && dx < c.w * c.zoom && dy < c.h * c.zoom;
        // Every pixel of the canvas is compared, so drawing outside the destination rectangle
        // fails the test as well.
        uint32_t want = 0x070707;
        if (inside) {
          // Source rows count from the top of the picture for both row orders, so one formula
          // serves both kinds of DIB.
          want = DibColour(c.bpp, c.xSrc + dx / c.zoom, c.ySrc + dy / c.zoom);
          // For example 0x88 becomes 0x8C: its top three bits, 100, fill the three low ones. The
          // mask drops the bits shifted in from the neighbouring channel.
          if (c.bpp == 16)  // five bits widened by their top bits
            want |= (want >> 5) & 0x070707;
        }
        ASSERT_EQ(Rgb(*b, x, y), want) << x << "," << y;
      }
  }
  // What the service does not draw leaves the canvas as it was.
  const Dib good = MakeDib(24, 11, 7, false);
  Dib packed = MakeDib(8, 11, 7, false);
  reinterpret_cast<platform::TBitmapInfoHeader*>(packed.block.data())->biCompression = 1;
  struct Refused {
    const char* name;
    platform::HDRAWDIB handle;
    const Dib* dib;
    int xSrc, w;
    uint32_t flags;
  };
  // Every row departs from a drawable call in one thing. In the third, source columns 1 to 11 are
  // wanted from a picture whose last column is 10.
  const Refused refused[] = {
      {"no handle", nullptr, &good, 0, 11, 0},
      {"compressed rows", dd, &packed, 0, 11, 0},
      {"source beyond the right edge", dd, &good, 1, 11, 0},
      {"a flag of another kind", dd, &good, 0, 11, 0x0010},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    auto b = Plain(24, 20, 7);
    EXPECT_FALSE(DrawDibDrawProc(r.handle, b->Canvas(), 0, 0, 11, 7, r.dib->Header(),
                                 r.dib->bits.data(), r.xSrc, 0, r.w, 7, r.flags));
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 24; ++x) ASSERT_EQ(Rgb(*b, x, y), 0x070707u);
  }
  // A smoothed stretch mixes neighbours where the plain one repeats them.
  auto smooth = Plain(24, 20, 7);
  ASSERT_TRUE(DrawDibDrawProc(dd, smooth->Canvas(), 0, 0, 22, 14, good.Header(), good.bits.data(),
                              0, 0, 11, 7, platform::DDF_HALFTONE | platform::DDF_SAME_HDC));
  int between = 0;
  for (int x = 1; x < 21; ++x) {
    const uint32_t r = Rgb(*smooth, x, 6) >> 16;
    // The source's red is 20 * x, so a stretch that repeats pixels gives multiples of 20 only.
    // Other values can come only from mixing two columns.
    between += r % 20 != 0;
  }
  EXPECT_GT(between, 5);
  EXPECT_TRUE(DrawDibCloseProc(dd));
  EXPECT_FALSE(DrawDibCloseProc(nullptr));
}

}  // namespace
}  // namespace imaging
