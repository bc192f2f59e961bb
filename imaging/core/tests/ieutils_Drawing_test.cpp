// The drawing and window helpers.
#include "imaging/core/ieutils_Drawing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cmath>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {
namespace {

std::unique_ptr<platform::TBitmap> Plain(int w, int h, uint8_t v) {
  auto b = std::make_unique<platform::TBitmap>();
  b->SetPixelFormat(platform::pf24bit);
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y) std::fill_n(b->ScanLine(y), 3 * w, v);
  return b;
}

TEST(Drawing, GeneratedBackgrounds) {
  const std::vector<double> curve = MakeGaussianCurve(4, 130, 255, 0.5);
  EXPECT_DOUBLE_EQ(curve[2], 255);  // t = 0
  EXPECT_DOUBLE_EQ(curve[1], curve[3]);
  EXPECT_LT(curve[0], curve[1]);
  platform::TBitmap striped;
  MakeStripedBitmap(striped, 7, 9);
  ASSERT_EQ(striped.Width(), 7);
  for (int y = 0; y < 9; ++y) {
    EXPECT_EQ(striped.ScanLine(y)[0], striped.ScanLine(y % 4)[0]) << y;
    EXPECT_EQ(striped.ScanLine(y)[20], striped.ScanLine(y)[0]);
  }
  EXPECT_EQ(striped.ScanLine(2)[0], 255);
  platform::TBitmap noisy;
  MakeNoisyGradientBitmap(noisy, 300, 5);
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
  b.SetPaletteEntries(3, 1, &red);
  EXPECT_FALSE(IsGrayPalette(b));
  TIEBitmap dest(2, 2, ie8p);
  CopyPaletteFromTBitmap(b, &dest);
  EXPECT_EQ(dest.GetPaletteEntry(3), (TRGB{0, 0, 255}));
  EXPECT_EQ(dest.GetPaletteEntry(200), (TRGB{200, 200, 200}));
}

TEST(Drawing, ShadowsOfARectangle) {
  // Style 2: each column of the strip right of the rectangle darkened, the
  // one next to it most (about 0.20), the outer one least (about 0.90).
  auto b = Plain(40, 40, 200);
  PaintShadowRight(b->Canvas(), b.get(), 10, 0, 19, 39, 2);
  EXPECT_EQ(b->ScanLine(15)[3 * 10], static_cast<int>(200 * std::exp(-0.1 - 9.0 / 6)));
  EXPECT_EQ(b->ScanLine(15)[3 * 19], static_cast<int>(200 * std::exp(-0.1 - 0.09 / 6)));
  EXPECT_EQ(b->ScanLine(5)[3 * 10], 200);  // above the strip's first row (Y1 + w)
  // Below the rectangle the same, rows and columns exchanged.
  auto c = Plain(40, 40, 200);
  PaintShadowBottom(c->Canvas(), c.get(), 0, 10, 39, 19, 2);
  EXPECT_EQ(c->ScanLine(10)[3 * 15], static_cast<int>(200 * std::exp(-0.1 - 9.0 / 6)));
  EXPECT_EQ(c->ScanLine(10)[3 * 5], 200);
  // Style 3: a grey ramp, 255 at the far edge of the first row.
  auto d = Plain(40, 40, 0);
  PaintShadowRight(d->Canvas(), d.get(), 10, 0, 19, 39, 3);
  EXPECT_EQ(d->ScanLine(0)[3 * 10], 255);  // max(trunc(255 / e), 255)
  EXPECT_EQ(d->ScanLine(39)[3 * 10], 0);   // before the row's first column
  EXPECT_EQ(d->ScanLine(39)[3 * 20], 255);
}

TEST(Drawing, ShadeOutsideRect) {
  auto b = Plain(20, 20, 200);
  ShadeOutsideRect(b->Canvas(), 0, 0, 20, 20, 5, 5, 5, 15);  // no width: nothing
  b->Canvas().Flush();
  EXPECT_EQ(b->ScanLine(0)[0], 200);
  ShadeOutsideRect(b->Canvas(), 0, 0, 20, 20, 5, 5, 15, 15);
  b->Canvas().Flush();
  EXPECT_LT(b->ScanLine(0)[0], 100);  // the frame
  EXPECT_LT(b->ScanLine(10)[3 * 17], 100);
  EXPECT_EQ(b->ScanLine(10)[3 * 10], 200);  // the inner rectangle
}

TEST(Drawing, WindowsAndText) {
  static int argc = 1;
  static char name[] = "drawing-test";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  QWidget window;
  QObject child(&window);
  EXPECT_EQ(OwnerWindowHandle(&child), 0u);  // no native window yet
  const uintptr_t handle = window.winId();
  EXPECT_EQ(OwnerWindowHandle(&child), handle);
  EXPECT_EQ(OwnerWindowHandle(nullptr), 0u);
  EXPECT_FALSE(IsPrimaryMouseButtonDown());
  auto b = Plain(10, 10, 0);
  EXPECT_EQ(WideTextWidth(b->Canvas(), u"W\u00e4"), b->Canvas().TextWidth("W\xc3\xa4"));
  EXPECT_GT(WideTextHeight(b->Canvas(), u"W"), 0);
}

}  // namespace
}  // namespace imaging
