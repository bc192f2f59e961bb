/*
 * Pins how a TIEBitmap behaves while its pixels lie in a platform::TBitmap, either one the caller
 * attached or one the bitmap holds itself. Pixels get there by Allocate after
 * SetLocation(ieTBitmap), by moving an existing picture with GetTBitmap or SetLocation, or by
 * Assign and AssignImage. The checks read the same storage from both sides, so geometry, row
 * addresses and palette have to agree. Formats the framework bitmap does not take are either
 * narrowed, as 16-bit grey to 8, or refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace imaging {
namespace {

TEST(TIEBitmapTBitmapTest, AttachedBitmapGivesItsGeometryAndRows) {
  platform::TBitmap bmp;
  bmp.SetPixelFormat(platform::pf32bit);
  bmp.SetSize(6, 4);
  TIEBitmap b;
  b.AttachTBitmap(&bmp, true);
  EXPECT_EQ(b.Location(), ieTBitmap);
  EXPECT_TRUE(b.ExternalBitmap());
  EXPECT_EQ(b.PixelFormat(), ie32RGB);
  EXPECT_EQ(b.BitCount(), 32);
  EXPECT_EQ(b.ChannelCount(), 4);
  EXPECT_EQ(b.Width(), 6);
  // Equal addresses show that the rows are the framework's own memory and not a copy, so a write
  // through one side is seen by the other.
  EXPECT_EQ(b.GetScanline(2), bmp.ScanLine(2));

  // The caller changes the TBitmap behind our back: the getters follow.
  bmp.SetSize(9, 5);
  // Row pointers taken before the resize are not used again; the rows are asked for anew.
  EXPECT_EQ(b.Width(), 9);
  EXPECT_EQ(b.Height(), 5);
  EXPECT_EQ(b.GetScanline(4), bmp.ScanLine(4));
  b.FreeImage(true);
  EXPECT_EQ(bmp.Width(), 9) << "an attached bitmap is not freed";
}

TEST(TIEBitmapTBitmapTest, AllocationInATBitmapByFormat) {
  // ie8g and ie8p share pf8bit, so the framework format alone cannot tell them apart; ie16g is
  // accepted but held as ie8g.
  struct Case {
    TIEPixelFormat asked, got;
    platform::TPixelFormat pf;
  } cases[] = {
      {ie1g, ie1g, platform::pf1bit},        {ie8g, ie8g, platform::pf8bit},
      {ie16g, ie8g, platform::pf8bit},       {ie24RGB, ie24RGB, platform::pf24bit},
      {ie32RGB, ie32RGB, platform::pf32bit}, {ie8p, ie8p, platform::pf8bit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.asked));
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    ASSERT_TRUE(b.Allocate(5, 3, c.asked));
    ASSERT_NE(b.GetTBitmap(), nullptr);
    EXPECT_EQ(b.GetTBitmap()->PixelFormat(), c.pf);
    if (c.asked == ie8p) {
      b.SetPaletteEntry(1, TRGB{10, 20, 30});  // a colour table that is not grey
      EXPECT_EQ(b.GetTBitmap()->PaletteSize(), 256);
    }
    EXPECT_EQ(b.PixelFormat(), c.got);
    EXPECT_EQ(b.RowLen(), b.GetTBitmap()->RowStride());
  }
  // For these four Allocate returns false and leaves the bitmap empty instead of picking a near
  // format.
  for (TIEPixelFormat f : {ie32f, ieCMYK, ieRGB48, ieCIELab}) {
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    EXPECT_FALSE(b.Allocate(5, 3, f));
    EXPECT_TRUE(b.IsEmpty());
  }
}

TEST(TIEBitmapTBitmapTest, MovingToATBitmapKeepsPixelsAndPalette) {
  TIEBitmap b(7, 5, ie8p);
  // Samples run from 0 to 6 + 4 * 7 = 34 without repeating, so a swapped or shifted row shows.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) b.SetPixel8(x, y, static_cast<uint8_t>(x + y * 7));
  for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, TRGB{uint8_t(i), 0, uint8_t(255 - i)});
  platform::TBitmap* t = b.GetTBitmap();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(b.Location(), ieTBitmap);
  EXPECT_EQ(b.PixelFormat(), ie8p);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(t->ScanLine(y)[x], x + y * 7);
  EXPECT_EQ(b.GetPaletteEntry(3), (TRGB{3, 0, 252}));
  // t is not read after this, since the move takes the picture out of the framework bitmap.
  b.SetLocation(ieMemory);
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.GetPixel8(6, 4), 34);
  EXPECT_EQ(b.GetPaletteEntry(3), (TRGB{3, 0, 252}));
}

// A 16-bit grey picture whose samples all differ in both bytes.
std::unique_ptr<TIEBitmap> Grey16() {
  auto grey = std::make_unique<TIEBitmap>(3, 2, ie16g);
  // The factors 1 to 6 give 0x1234 to 0x6D38, which stays within 16 bits.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      grey->SetPixel16(x, y, static_cast<uint16_t>(0x1234 * (x + 3 * y + 1)));
  return grey;
}

TEST(TIEBitmapTBitmapTest, SixteenBitGreyArrivesAsItsHighBytes) {
  // Assign, AssignImage and a move of the picture itself.
  for (int way : {0, 1, 2}) {
    SCOPED_TRACE(way);
    // grey stays untouched as the reference, because a move narrows the picture in place and its
    // 16-bit samples are then gone.
    auto grey = Grey16(), moved = Grey16();
    TIEBitmap assigned;
    assigned.SetLocation(ieTBitmap);
    TIEBitmap* held = &assigned;
    if (way == 0) {
      assigned.Assign(grey.get());
    } else if (way == 1) {
      assigned.AssignImage(grey.get());
    } else {
      moved->SetLocation(ieTBitmap);
      held = moved.get();
    }
    ASSERT_EQ(held->Location(), ieTBitmap);
    EXPECT_EQ(held->PixelFormat(), ie8g);
    ASSERT_EQ(held->Width(), 3);
    ASSERT_EQ(held->Height(), 2);
    // 0x1234 has to arrive as 0x12 and 0x6D38 as 0x6D; taking the low bytes would give 0x34 and
    // 0x38.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(held->GetPixel8(x, y), grey->GetPixel16(x, y) >> 8);
  }
}

TEST(TIEBitmapTBitmapTest, FormatsATBitmapCannotHoldAreRefusedAndThePictureStays) {
  for (bool image : {false, true}) {
    SCOPED_TRACE(image ? "AssignImage" : "Assign");
    for (TIEPixelFormat f : {ie32f, ieCMYK, ieRGB48, ieCIELab}) {
      SCOPED_TRACE(static_cast<int>(f));
      TIEBitmap held;
      held.SetLocation(ieTBitmap);
      ASSERT_TRUE(held.Allocate(2, 2, ie24RGB));
      held.SetPixel24(1, 1, TRGB{1, 2, 3});
      // The source differs in size and format, so a target that was freed or resized before the
      // refusal would show it.
      TIEBitmap source(4, 3, f);
      EXPECT_THROW(image ? held.AssignImage(&source) : held.Assign(&source), platform::Exception);
      EXPECT_EQ(held.PixelFormat(), ie24RGB);
      EXPECT_EQ(held.Width(), 2);
      EXPECT_EQ(held.GetPixel24(1, 1), (TRGB{1, 2, 3}));
    }
  }
}

TEST(TIEBitmapTBitmapTest, AssigningAnEmptyBitmapLeavesAFrameworkBitmapAlone) {
  TIEBitmap empty;
  platform::TBitmap bmp;
  bmp.SetPixelFormat(platform::pf24bit);
  bmp.SetSize(5, 4);
  // Byte 14 is the last byte of the five 3-byte pixels, in the last row.
  bmp.ScanLine(3)[14] = 77;
  TIEBitmap attached;
  attached.AttachTBitmap(&bmp, true);
  attached.Assign(&empty);
  EXPECT_EQ(bmp.Width(), 5);
  EXPECT_EQ(bmp.Height(), 4);
  EXPECT_EQ(bmp.ScanLine(3)[14], 77);
  EXPECT_EQ(attached.Width(), 5);
  EXPECT_EQ(attached.GetScanline(3), bmp.ScanLine(3));

  TIEBitmap own;
  own.SetLocation(ieTBitmap);
  ASSERT_TRUE(own.Allocate(3, 2, ie24RGB));
  // The same rule holds for a framework bitmap that was allocated here and not attached.
  own.Assign(&empty);
  EXPECT_EQ(own.Width(), 3);
  EXPECT_EQ(own.GetTBitmap()->Width(), 3);
  // Elsewhere an empty source empties the bitmap.
  TIEBitmap memory(3, 2, ie24RGB);
  memory.Assign(&empty);
  EXPECT_TRUE(memory.IsEmpty());

  // A picture to copy still replaces the framework bitmap's, and the copy
  // keeps the source's 1-bit conversion; its rows stay the framework's.
  TIEBitmap grey;
  // At 8-bit alignment a row of 7 grey samples takes 7 bytes. The framework's rows are aligned to
  // 32 bits, so this setting must not reach the target.
  grey.SetRowAlignment(8);
  ASSERT_TRUE(grey.Allocate(7, 3, ie8g));
  grey.GetScanline(2)[6] = 55;
  grey.BWConversion = 0;
  attached.Assign(&grey);
  EXPECT_EQ(bmp.Width(), 7);
  EXPECT_EQ(bmp.PixelFormat(), platform::pf8bit);
  EXPECT_EQ(bmp.ScanLine(2)[6], 55);
  EXPECT_EQ(attached.RowAlign(), 32);
  EXPECT_EQ(attached.RowLen(), bmp.RowStride());
  // A new bitmap starts with 1, so the 0 has to come from the source.
  EXPECT_EQ(attached.BWConversion, 0);
}

}  // namespace
}  // namespace imaging
