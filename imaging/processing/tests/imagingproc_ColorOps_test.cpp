// The colour and conversion operations of the processing component: the
// bracket around the pixel routines (undo captions, finish, formats).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "platform/Classes.h"

namespace imaging {
namespace {

// Fills whole rows, padding included, with one byte. What the byte means depends on the format:
// the level of each channel for ie24RGB, a palette index for ie8p, eight pixels at once for ie1g.
std::unique_ptr<TIEBitmap> Picture(int w, int h, TIEPixelFormat f, uint8_t fill) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  EXPECT_TRUE(b->Allocate(w, h, f));
  for (int y = 0; y < h; ++y) std::memset(b->GetScanline(y), fill, b->RowLen());
  return b;
}

// Counts the finish events of a component working on the caller's picture. The handler captures
// this, so a Counted has to stay where it was built: after a move the handler would still count
// into the old object.
struct Counted {
  std::unique_ptr<TImagingProc> proc;
  int finished = 0;
  explicit Counted(TIEBitmap* b) : proc(TImagingProc::CreateFromBitmap(b)) {
    proc->OnFinishWork = [this](platform::TObject*) { ++finished; };
  }
};

TEST(TImagingProcColor, UndoCaptionsOfTheColourOperations) {
  struct Case {
    std::function<void(TImagingProc&)> run;
    std::string caption;
  } cases[] = {
      {[](TImagingProc& p) { p.ConvertToGray(); }, "ConvertToGray"},
      {[](TImagingProc& p) { p.Contrast(12.5); }, "Contrast 12.50"},
      {[](TImagingProc& p) { p.AdjustBrightnessContrastSaturation(1, -2, 3); },
       "AdjustBrightnessContrastSaturation 1, -2, 3"},
      {[](TImagingProc& p) { p.Negative(); }, "Negative"},
      {[](TImagingProc& p) { p.ConvertTo(16, false); }, "ConvertTo 16"},
      {[](TImagingProc& p) {
         TRGB pal[4];
         p.ConvertToPalette(4, pal, false);
       },
       "ConvertToPalette"},
  };
  for (const Case& c : cases) {
    // A new picture and component for each case, so that the single undo step, its caption at
    // index 0 and the single finish event can only come from this operation.
    auto pic = Picture(6, 4, ie24RGB, 77);
    platform::TObject owner;
    TImagingProc proc(&owner);
    proc.AttachIEBitmap(pic.get());
    int finished = 0;
    proc.OnFinishWork = [&](platform::TObject*) { ++finished; };
    c.run(proc);
    // Stops here when the step is absent, since the caption at index 0 is read next.
    ASSERT_EQ(proc.UndoCount(), 1) << c.caption;
    std::string caption;
    proc.GetUndoCaption(0, caption);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(finished, 1) << c.caption;
  }
}

TEST(TImagingProcColor, OperationsChangeThePicture) {
  auto pic = Picture(5, 3, ie24RGB, 0);
  pic->SetPixel24(1, 1, TRGB{10, 200, 30});
  Counted c(pic.get());
  // An amount of 0 stretches by a factor of 1, so the pixel stays, yet the call still counts as
  // one finished operation.
  c.proc->Contrast(0);
  EXPECT_EQ(pic->GetPixel24(1, 1), (TRGB{10, 200, 30}));
  c.proc->ConvertToGray();
  // TRGB lists blue first, so red is 30 and blue 10: (630 + 14200 + 80) / 100 = 149 after
  // truncation.
  const uint8_t g = (30 * 21 + 200 * 71 + 10 * 8) / 100;
  EXPECT_EQ(pic->GetPixel24(1, 1), (TRGB{g, g, g}));
  c.proc->Negative();
  EXPECT_EQ(pic->GetPixel24(0, 0), (TRGB{255, 255, 255}));
  // Contrast -100 shrinks every distance from level 170 to nothing, so the pixel ends at 170
  // whatever the earlier steps left there.
  c.proc->AdjustBrightnessContrastSaturation(0, -100, 0);
  EXPECT_EQ(pic->GetPixel24(1, 1), (TRGB{170, 170, 170}));
  EXPECT_EQ(c.finished, 4);
  // Negative takes every format; an ie8p picture changes only its palette.
  auto p8 = Picture(2, 2, ie8p, 1);
  // The fill made every pixel index 1, so entry 1 is the colour shown. Negative turns it from 0,
  // 100, 255 into 255, 155, 0 while the indices stay.
  p8->SetPaletteCount(2);
  p8->SetPaletteEntry(1, TRGB{0, 100, 255});
  Counted c8(p8.get());
  c8.proc->Negative();
  EXPECT_EQ(p8->GetPaletteEntry(1), (TRGB{255, 155, 0}));
  EXPECT_EQ(p8->GetPixel8(1, 1), 1);
}

TEST(TImagingProcColor, ConvertTo) {
  // Below three colours: 1 bit; all white gives every bit set, dithered or not.
  for (bool threshold : {false, true}) {
    auto pic = Picture(12, 3, ie24RGB, 255);
    Counted c(pic.get());
    c.proc->ConvertTo(2, threshold);
    ASSERT_EQ(pic->PixelFormat(), ie1g);
    // Twelve pixels take one byte and the upper half of the next; the mask leaves out the four
    // unused bits.
    EXPECT_EQ(pic->GetScanline(2)[0], 0xFF);
    EXPECT_EQ(pic->GetScanline(2)[1] & 0xF0, 0xF0);
  }
  auto pic = Picture(8, 8, ie24RGB, 0);
  // 64 different reds, 0 to 252 in steps of 4, so the reduction to 8 colours below has real work
  // to do.
  for (int i = 0; i < 64; ++i) pic->SetPixel24(i % 8, i / 8, TRGB{uint8_t(i * 4), 0, 0});
  Counted c(pic.get());
  c.proc->ConvertTo(2000, false);  // above 1024: unchanged, but finished
  EXPECT_EQ(pic->GetPixel24(7, 7), (TRGB{252, 0, 0}));
  EXPECT_EQ(c.finished, 1);
  c.proc->ConvertTo(8, false);
  std::vector<uint32_t> seen;
  for (int i = 0; i < 64; ++i) {
    const TRGB p = pic->GetPixel24(i % 8, i / 8);
    // Packs the three channels into one number, so that different colours can be counted by plain
    // comparison.
    const uint32_t v = p.b | p.g << 8 | p.r << 16;
    if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
  }
  EXPECT_LE(seen.size(), 8u);
  EXPECT_EQ(pic->PixelFormat(), ie24RGB);
}

TEST(TImagingProcColor, ConvertToPalette) {
  auto pic = Picture(4, 4, ie24RGB, 0);
  const TRGB cols[3] = {{1, 2, 3}, {200, 0, 0}, {0, 0, 90}};
  for (int i = 0; i < 16; ++i) pic->SetPixel24(i % 4, i / 4, cols[i % 3]);
  Counted c(pic.get());
  TRGB pal[8] = {};
  c.proc->ConvertToPalette(0, pal, false);  // nothing at all
  EXPECT_EQ(c.finished, 0);
  c.proc->ConvertToPalette(8, pal, false);
  // With room for more colours than the picture has, the palette receives the exact ones, here in
  // the order in which they first appear row by row.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pal[i], cols[i]);
  EXPECT_EQ(pic->GetPixel24(1, 0), cols[1]);
  c.proc->ConvertToPalette(2, pal, true);
  // The palette still held 1, 2, 3 in entry 0 from the call before, so black here shows that the
  // two-colour path writes the palette too.
  EXPECT_EQ(pal[0], (TRGB{0, 0, 0}));
  EXPECT_EQ(pal[1], (TRGB{255, 255, 255}));
  EXPECT_EQ(pic->PixelFormat(), ie1g);
}

TEST(TImagingProcColor, ConvertTo24Bit) {
  auto rgb = Picture(3, 3, ie24RGB, 9);
  Counted c(rgb.get());
  c.proc->ConvertTo24Bit();
  // A picture that is already 24-bit needs no work, and no finish event is raised.
  EXPECT_EQ(c.finished, 0);
  EXPECT_EQ(rgb->GetPixel24(2, 2), (TRGB{9, 9, 9}));

  auto bw = Picture(11, 2, ie1g, 0);
  // The highest bit of a byte is its leftmost pixel: 0x80 sets pixel 0, and 0x20 in the second
  // byte sets pixel 8 + 2.
  bw->GetScanline(1)[0] = 0x80;
  bw->GetScanline(1)[1] = 0x20;  // pixel 10
  Counted c1(bw.get());
  c1.proc->ConvertTo24Bit();
  ASSERT_EQ(bw->PixelFormat(), ie24RGB);
  EXPECT_EQ(c1.finished, 1);
  EXPECT_EQ(bw->GetPixel24(0, 1), (TRGB{255, 255, 255}));
  EXPECT_EQ(bw->GetPixel24(1, 1), (TRGB{0, 0, 0}));
  EXPECT_EQ(bw->GetPixel24(10, 1), (TRGB{255, 255, 255}));
  EXPECT_EQ(bw->GetPixel24(10, 0), (TRGB{0, 0, 0}));
}

}  // namespace
}  // namespace imaging
