// Canvas resize, crop, transparent borders, round corners and fills.
#include "imaging/processing/imagingproc_Canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/core/ieutils_BitRows.h"
#include "imaging/processing/tests/ProcTestUtil.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

using test::FilledBitmap;
using test::NoiseBitmap;

// A component with undo on a bitmap of the test.
struct Proc {
  explicit Proc(TIEBitmap* b) : proc(&owner) { proc.AttachIEBitmap(b); }
  std::string Caption() {
    std::string c;
    if (proc.UndoCount() > 0) proc.GetUndoCaption(0, c);
    return c;
  }
  platform::TObject owner;
  TImagingProc proc;
};

TEST(ImageResize, PlacesThePictureAndFillsTheNewArea) {
  auto b = FilledBitmap(100, 80, ie24RGB, 50);
  Proc p(b.get());
  p.proc.SetBackground(platform::RGB(200, 100, 0));
  p.proc.ImageResize(120, 80, 1, 0, 0);
  ASSERT_EQ(b->Width(), 120);
  EXPECT_EQ(b->GetPixel24(9, 40), (TRGB{0, 100, 200}));
  EXPECT_EQ(b->GetPixel24(10, 40), (TRGB{50, 50, 50}));
  EXPECT_EQ(b->GetPixel24(110, 40), (TRGB{0, 100, 200}));
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(b->GetAlphaPixel(5, 5), 0);
  EXPECT_EQ(b->GetAlphaPixel(60, 5), 255);
  EXPECT_FALSE(b->AlphaChannel()->Full());
  EXPECT_EQ(p.Caption(), "ImageResize 120,80");
  p.proc.ImageResize(120, 80, 0, 0, 255);  // the same size: nothing
  EXPECT_EQ(p.proc.UndoCount(), 1);
}

TEST(Crop, KeepsTheRectangleOrSaysWhyNot) {
  auto src = NoiseBitmap(40, 50);
  src->SetAlphaPixel(12, 22, 9);
  const struct {
    const char* name;
    int x1, y1, x2, y2;
    bool done;
    int w, h, fromX, fromY;
    bool undo;
  } cases[] = {
      {"inside", 10, 20, 19, 29, true, 10, 10, 10, 20, true},
      {"the whole picture", 0, 0, 39, 49, true, 40, 50, 0, 0, false},
      {"reaching beyond the picture", 30, -5, 45, 9, true, 10, 10, 30, 0, true},
      {"empty", 10, 10, 9, 20, false, 40, 50, 0, 0, false},
      {"wholly outside", 50, 0, 60, 10, false, 40, 50, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    b.Assign(src.get());
    Proc p(&b);
    EXPECT_EQ(p.proc.Crop(c.x1, c.y1, c.x2, c.y2), c.done);
    ASSERT_EQ(b.Width(), c.w);
    ASSERT_EQ(b.Height(), c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        ASSERT_EQ(b.GetPixel24(x, y), src->GetPixel24(x + c.fromX, y + c.fromY));
        ASSERT_EQ(b.GetAlphaPixel(x, y), src->GetAlphaPixel(x + c.fromX, y + c.fromY));
      }
    EXPECT_EQ(p.proc.UndoCount(), c.undo ? 1 : 0);
    if (c.undo) {
      EXPECT_EQ(p.Caption(), platform::Format("Crop %d, %d, %d, %d", c.x1, c.y1, c.x2, c.y2));
    }
  }
  auto b = NoiseBitmap(30, 30);
  auto proc = TImagingProc::CreateFromBitmap(b.get());
  EXPECT_TRUE(proc->CropToRect(platform::Rect(0, 0, 10, 10)));
  EXPECT_EQ(b->Width(), 11);
  EXPECT_EQ(b->Height(), 11);
}

TEST(CropTransparentBorders, CutsToTheOpaquePixelsWithoutUndo) {
  auto opaque = NoiseBitmap(20, 20);
  Proc whole(opaque.get());
  EXPECT_TRUE(whole.proc.CropTransparentBorders());
  EXPECT_EQ(opaque->Width(), 20);

  auto b = NoiseBitmap(20, 20);
  b->GetAlphaChannel()->Fill(0);
  b->SetAlphaPixel(4, 7, 1);
  b->SetAlphaPixel(15, 9, 255);
  EXPECT_EQ(GetOpaqueBounds(b.get()), platform::Rect(4, 7, 15, 9));
  Proc p(b.get());
  EXPECT_TRUE(p.proc.CropTransparentBorders());
  EXPECT_EQ(b->Width(), 12);
  EXPECT_EQ(b->Height(), 3);
  EXPECT_EQ(p.proc.UndoCount(), 0);
  EXPECT_TRUE(p.proc.AutoUndo);

  // Transparent all over: the bounds are empty and the picture stays.
  auto clear = NoiseBitmap(8, 6);
  clear->GetAlphaChannel()->Fill(0);
  EXPECT_EQ(GetOpaqueBounds(clear.get()), platform::Rect(8, 6, -1, -1));
  Proc q(clear.get());
  EXPECT_FALSE(q.proc.CropTransparentBorders());
  EXPECT_EQ(clear->Width(), 8);
  EXPECT_EQ(clear->Height(), 6);
}

// The component bound to a framework picture that its owner then resizes:
// each operation takes the picture as it is now, and an alpha channel made
// before follows it (opaque again: its samples were the old picture's).
TEST(CropTransparentBorders, APictureItsOwnerResizedIsReadAtItsNewSize) {
  const struct {
    const char* name;
    int width, height;
  } sizes[] = {{"grown", 400, 300}, {"shrunk", 3, 2}};
  for (bool selectionFirst : {false, true})
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::string(size.name) + (selectionFirst ? ", selection area first" : ""));
      platform::TPicture picture;
      picture.Bitmap().SetPixelFormat(platform::pf24bit);
      picture.Bitmap().SetSize(6, 6);
      TImagingProc proc;
      proc.SetAttachedTImage(&picture);
      TIEBitmap* b = proc.IEBitmap();
      // Transparent but for the middle: the old picture would be cut to 2 x 2.
      b->GetAlphaChannel()->Fill(0);
      b->AlphaChannel()->FillRect(2, 2, 3, 3, 255);
      ASSERT_EQ(GetOpaqueBounds(b), platform::Rect(2, 2, 3, 3));

      picture.Bitmap().SetSize(size.width, size.height);
      if (selectionFirst) {
        int x1, y1, x2, y2;
        TIEMask* mask = nullptr;
        proc.GetSelectionArea(x1, y1, x2, y2, mask);
        EXPECT_EQ(x2, size.width);
        EXPECT_EQ(y2, size.height);
        ASSERT_TRUE(b->HasAlphaChannel());
        EXPECT_EQ(b->AlphaChannel()->Width(), size.width);
        EXPECT_EQ(b->AlphaChannel()->Height(), size.height);
      }
      // Every row of the channel is read at the picture's width, and all of
      // it is opaque: nothing is cut.
      ASSERT_TRUE(proc.CropTransparentBorders());
      EXPECT_EQ(picture.Bitmap().Width(), size.width);
      EXPECT_EQ(picture.Bitmap().Height(), size.height);
    }
}

TEST(RoundImageCorners, StaircasesOfTheArcs) {
  auto b = FilledBitmap(30, 30, ie24RGB, 9);
  RoundImageCorners(b.get(), 10, 10);
  // Transparent columns of each row: from the left edge to Last (and the
  // mirror image at the right).
  auto lastClear = [&](int y) {
    int x = -1;
    while (x + 1 < 30 && b->GetAlphaPixel(x + 1, y) == 0) ++x;
    for (int i = 0; i <= x; ++i) EXPECT_EQ(b->GetAlphaPixel(29 - i, y), 0) << i << "," << y;
    EXPECT_NE(b->GetAlphaPixel(29 - x - 1, y), 0) << y;
    return x;
  };
  const int top[] = {10, 6, 4, 3, 2, 1, 1, 0, 0, 0, -1};
  for (int y = 0; y <= 10; ++y) EXPECT_EQ(lastClear(y), top[y]) << y;
  // The bottom arcs end one pixel beyond the picture: one step smaller.
  const int bottom[] = {-1, -1, -1, -1, 0, 0, 1, 2, 3, 5};  // rows 20..29
  for (int y = 20; y < 30; ++y) EXPECT_EQ(lastClear(y), bottom[y - 20]) << y;
  EXPECT_FALSE(b->AlphaChannel()->Full());
}

TEST(Fill, EachFormatByItsRuleWithProgressPerRow) {
  auto bits = FilledBitmap(13, 2, ie1g, 255);
  auto proc = TImagingProc::CreateFromBitmap(bits.get());
  proc->Fill(TRGB{0, 255, 0});  // pure green: the red byte is 0
  EXPECT_EQ(TestRowBit(bits->GetScanline(1), 12), 0);
  proc->Fill(TRGB{0, 0, 255});
  EXPECT_NE(TestRowBit(bits->GetScanline(1), 12), 0);

  auto grey = FilledBitmap(4, 10, ie8g, 0);
  std::vector<int> seen;
  FillBitmapRect(grey.get(), 1, 0, 3, 100, 0x00FF8040, nullptr,
                 [&](platform::TObject*, int per) { seen.push_back(per); });
  EXPECT_EQ(grey->GetPixel8(0, 0), 0);
  EXPECT_EQ(grey->GetPixel8(1, 9), (0xFF * 21 + 0x80 * 71 + 0x40 * 8) / 100);
  EXPECT_EQ(seen, (std::vector<int>{9, 19, 28, 38, 47, 57, 66, 76, 85, 95}));

  auto cmyk = FilledBitmap(3, 3, ieCMYK, 0);
  FillBitmapRect(cmyk.get(), 0, 0, 3, 3, 0xFFFFFF, nullptr, nullptr);
  EXPECT_EQ(cmyk->GetPixelRGB(2, 2), (TRGB{255, 255, 255}));
}

TEST(SetTransparentToColor, PaintsOnlyFullyTransparentPixels) {
  auto b = FilledBitmap(3, 1, ie24RGB, 10);
  b->SetAlphaPixel(0, 0, 0);
  b->SetAlphaPixel(1, 0, 1);
  SetTransparentToColor(b.get(), TRGB{1, 2, 3});
  EXPECT_EQ(b->GetPixel24(0, 0), (TRGB{1, 2, 3}));
  EXPECT_EQ(b->GetPixel24(1, 0), (TRGB{10, 10, 10}));
  EXPECT_EQ(b->GetAlphaPixel(0, 0), 0);
  auto grey = FilledBitmap(3, 1, ie8g, 10);
  EXPECT_THROW(SetTransparentToColor(grey.get(), TRGB{}), platform::EInvalidOperation);
}

TEST(PaintSoftShadow, DarkensAroundTheRectangleOnly) {
  platform::TBitmap b;
  b.SetPixelFormat(platform::pf24bit);
  b.SetSize(40, 40);
  for (int y = 0; y < 40; ++y) std::fill_n(b.ScanLine(y), 120, uint8_t{200});
  PaintSoftShadow(b, 10, 10, 19, 19);
  EXPECT_EQ(b.ScanLine(15)[3 * 15], 200);                    // inside
  EXPECT_LT(b.ScanLine(15)[3 * 21], 100);                    // in the shadow right of it
  EXPECT_LT(b.ScanLine(21)[3 * 15], 100);                    // and below it
  EXPECT_GT(b.ScanLine(15)[3 * 6], b.ScanLine(15)[3 * 21]);  // lighter to the left
  EXPECT_EQ(b.ScanLine(15)[3 * 30], 200);                    // beyond the margin
  b.SetPixelFormat(platform::pf8bit);
  EXPECT_THROW(PaintSoftShadow(b, 10, 10, 19, 19), platform::EInvalidOperation);
}

}  // namespace
}  // namespace imaging
