// Row alignment across the places a bitmap keeps its pixels: memory and
// files lay rows out as asked, a framework bitmap always on 32 bits. Every
// copy, move and raw stream follows the alignment the rows really have.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "TestUtil.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/core/tests/RowLayout.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

using rowtest::ExpectTruthfulRows;
using rowtest::kAlignments;
using rowtest::PixelBytesOf;
using rowtest::RowBytes;

enum class Storage { Memory, File, Framework, AttachedFramework };
constexpr Storage kStorages[] = {Storage::Memory, Storage::File, Storage::Framework,
                                 Storage::AttachedFramework};

const char* StorageName(Storage s) {
  switch (s) {
    case Storage::Memory:
      return "memory";
    case Storage::File:
      return "file";
    case Storage::Framework:
      return "framework bitmap";
    default:
      return "caller's framework bitmap";
  }
}

bool IsFramework(Storage s) {
  return s == Storage::Framework || s == Storage::AttachedFramework;
}

// An empty bitmap that keeps its pixels in Storage; Frame holds the caller's
// framework bitmap for the attached kind.
std::unique_ptr<TIEBitmap> EmptyIn(Storage s, platform::TBitmap& frame) {
  auto b = std::make_unique<TIEBitmap>();
  switch (s) {
    case Storage::Memory:
      b->SetLocation(ieMemory);
      break;
    case Storage::File:
      b->SetMemoryThreshold(0);
      b->SetLocation(ieFile);
      break;
    case Storage::Framework:
      b->SetLocation(ieTBitmap);
      break;
    case Storage::AttachedFramework:
      b->AttachTBitmap(&frame, true);
      break;
  }
  return b;
}

// The geometries of crafted pictures (one pixel wide, where
// the alignment is all of a row) and of wider ones in the other depths.
struct Shape {
  int width, height;
  TIEPixelFormat format;
};
constexpr Shape kShapes[] = {{1, 4, ie24RGB}, {13, 3, ie8g}, {21, 2, ie1g}};

void PatternRows(TIEBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* p = b.GetScanline(y);
    for (int i = 0; i < PixelBytesOf(b); ++i) p[i] = static_cast<uint8_t>(i * 29 + y * 71 + 5);
  }
  b.UnmapRows();
}

TEST(RowAlignTest, CopiesAndMovesKeepTheAlignmentEachStorageHas) {
  test::TempFolder tmp;
  for (int align : kAlignments)
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(testing::Message() << "alignment " << align << ", format " << shape.format);
      TIEBitmap source;
      source.SetRowAlignment(align);
      ASSERT_TRUE(source.Allocate(shape.width, shape.height, shape.format));
      ASSERT_EQ(source.RowLen(), RowLength(shape.width, source.BitCount(), align));
      PatternRows(source);
      const std::vector<uint8_t> pixels = RowBytes(source);
      for (Storage s : kStorages) {
        SCOPED_TRACE(StorageName(s));
        platform::TBitmap frame;
        auto copy = EmptyIn(s, frame);
        copy->Assign(&source);
        ExpectTruthfulRows(*copy, IsFramework(s) ? 32 : align);
        EXPECT_EQ(RowBytes(*copy), pixels);
        // And back out of it into memory.
        TIEBitmap back;
        back.SetLocation(ieMemory);
        back.Assign(copy.get());
        EXPECT_EQ(RowBytes(back), pixels);
      }
      // Moved into a framework bitmap and out again: there its rows are the
      // framework's, and the alignment asked for comes back with memory.
      TIEBitmap moved(&source);
      moved.SetLocation(ieTBitmap);
      ExpectTruthfulRows(moved, 32);
      EXPECT_EQ(RowBytes(moved), pixels);
      moved.SetLocation(ieMemory);
      ExpectTruthfulRows(moved, align);
      EXPECT_EQ(RowBytes(moved), pixels);
      // A bitmap that asked for another alignment takes a caller's framework
      // bitmap with the rows it has.
      platform::TBitmap shown;
      source.CopyToTBitmap(&shown);
      TIEBitmap wrapper;
      wrapper.SetRowAlignment(align);
      wrapper.AttachTBitmap(&shown, false);
      ExpectTruthfulRows(wrapper, 32);
      EXPECT_EQ(RowBytes(wrapper), pixels);
      // A new alignment lays the rows of memory and files out anew at once.
      for (Storage s : {Storage::Memory, Storage::File}) {
        SCOPED_TRACE(StorageName(s));
        platform::TBitmap unused;
        auto b = EmptyIn(s, unused);
        b->Assign(&source);
        for (int other : {128, 8}) {
          b->SetRowAlignment(other);
          ExpectTruthfulRows(*b, other);
          EXPECT_EQ(RowBytes(*b), pixels);
        }
      }
    }
}

// The raw stream names the alignment of the rows it holds: read back into
// any storage, every picture keeps its pixels.
TEST(RowAlignTest, RawStreamsRoundTripBetweenEveryStorageAtEveryAlignment) {
  test::TempFolder tmp;
  for (int align : kAlignments)
    for (Storage from : kStorages) {
      SCOPED_TRACE(testing::Message() << "alignment " << align << " from " << StorageName(from));
      platform::TBitmap frame;
      auto source = EmptyIn(from, frame);
      // Asked for before the pixels exist: memory and files take it, a
      // framework bitmap keeps its own.
      source->SetRowAlignment(align);
      ASSERT_TRUE(source->Allocate(1, 4, ie24RGB));
      PatternRows(*source);
      const std::vector<uint8_t> pixels = RowBytes(*source);
      platform::TMemoryStream s;
      source->SaveRawToStream(nullptr, &s);
      ASSERT_EQ(s.Size(), source->RawStreamSize());
      int32_t named = 0;
      std::memcpy(&named, s.Memory() + 71, 4);  // behind the fixed header of no palette
      EXPECT_EQ(named, source->RowAlign());
      // The crafted block: one pixel wide, four rows of 16 bytes.
      if (!IsFramework(from) && align == 128) {
        EXPECT_EQ(s.Size(), 140);
      }
      for (Storage to : kStorages) {
        SCOPED_TRACE(testing::Message() << "into " << StorageName(to));
        platform::TBitmap toFrame;
        auto back = EmptyIn(to, toFrame);
        s.SetPosition(0);
        ASSERT_TRUE(back->LoadRawFromStream(nullptr, 0, &s));
        ExpectTruthfulRows(*back, IsFramework(to) ? 32 : source->RowAlign());
        EXPECT_EQ(RowBytes(*back), pixels);
      }
    }
}

// An alpha channel goes into the stream in the stream's own layout, however
// its rows lie and whatever part of the picture it covers.
TEST(RowAlignTest, AnAlphaChannelOfAnyLayoutIsWrittenAsTheStreamHoldsIt) {
  for (const Shape& alphaShape : {Shape{5, 3, ie8g}, Shape{3, 2, ie8g}}) {
    SCOPED_TRACE(testing::Message() << alphaShape.width << " x " << alphaShape.height);
    TIEBitmap picture(5, 3, ie24RGB);
    PatternRows(picture);
    auto alpha = std::make_unique<TIEBitmap>();
    alpha->SetLocation(ieMemory);
    alpha->SetRowAlignment(128);
    ASSERT_TRUE(alpha->Allocate(alphaShape.width, alphaShape.height, ie8g));
    for (int y = 0; y < alphaShape.height; ++y)
      for (int x = 0; x < alphaShape.width; ++x)
        alpha->GetScanline(y)[x] = static_cast<uint8_t>(10 + x + 16 * y);
    picture.AttachAlphaChannel(alpha.release());
    platform::TMemoryStream s;
    picture.SaveRawToStream(nullptr, &s);
    EXPECT_EQ(s.Size(), picture.RawStreamSize());
    TIEBitmap back;
    s.SetPosition(0);
    ASSERT_TRUE(back.LoadRawFromStream(nullptr, 0, &s));
    ASSERT_TRUE(back.HasAlphaChannel());
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const bool covered = x < alphaShape.width && y < alphaShape.height;
        EXPECT_EQ(back.GetAlphaPixel(x, y), covered ? 10 + x + 16 * y : 255) << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace imaging
