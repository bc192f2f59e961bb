// Every operation that changes where a bitmap's pixels live, from each
// place to each place at each row alignment: what the bitmap tells of its
// rows (alignment and length) is what they are, every byte of every row is
// the bitmap's to write (the sanitizer build sees a row that runs past its
// block), and the pixels arrive. The places are a memory block, row blocks,
// the temporary file, a framework bitmap of the bitmap's own or of the
// caller's, and the caller's memory; the operations attaching the caller's
// memory or framework bitmap, allocating, moving to another location,
// assigning, and a layer's undo record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/core/tests/RowLayout.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Layer.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/tests/TempDir.h"

namespace imaging {
namespace {

using rowtest::ExpectTruthfulRows;
using rowtest::kAlignments;
using rowtest::PixelBytesOf;

enum class Place { Memory, RowBlocks, File, Framework, CallersFramework, CallersMemory };
constexpr Place kPlaces[] = {Place::Memory,    Place::RowBlocks,        Place::File,
                             Place::Framework, Place::CallersFramework, Place::CallersMemory};

const char* NameOf(Place p) {
  switch (p) {
    case Place::Memory:
      return "memory";
    case Place::RowBlocks:
      return "row blocks";
    case Place::File:
      return "file";
    case Place::Framework:
      return "framework bitmap";
    case Place::CallersFramework:
      return "caller's framework bitmap";
    default:
      return "caller's memory";
  }
}

bool IsFramework(Place p) {
  return p == Place::Framework || p == Place::CallersFramework;
}

// One pixel wide (the alignment is all of a row) and wider in grey.
struct Shape {
  int width, height;
  TIEPixelFormat format;
};
constexpr Shape kShapes[] = {{1, 4, ie24RGB}, {13, 3, ie8g}};

int BitsOf(TIEPixelFormat f) {
  return f == ie24RGB ? 24 : 8;
}

uint8_t PatternByte(int seed, int y, int i) {
  return static_cast<uint8_t>(seed * 37 + y * 71 + i * 29 + 5);
}

std::vector<uint8_t> Pattern(const Shape& s, int seed) {
  std::vector<uint8_t> v;
  const int n = RowLength(s.width, BitsOf(s.format), 8);
  for (int y = 0; y < s.height; ++y)
    for (int i = 0; i < n; ++i) v.push_back(PatternByte(seed, y, i));
  return v;
}

// Writes the pattern into the pixels and zeros into the rest of every row,
// so that a row longer than its storage shows.
void Fill(TIEBitmap& b, int seed) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* p = b.GetScanline(y);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < b.RowLen(); ++i) p[i] = i < PixelBytesOf(b) ? PatternByte(seed, y, i) : 0;
  }
  b.UnmapRows();
}

// Memory that holds no single block, for the length of one allocation.
struct NoSingleBlock {
  NoSingleBlock() : kept(IEMaxSingleAllocation) { IEMaxSingleAllocation = 0; }
  ~NoSingleBlock() { IEMaxSingleAllocation = kept; }
  int64_t kept;
};

// A bitmap in a place, with what the caller keeps for it: its framework
// bitmap or its memory, exactly as long as the rows need.
struct Held {
  std::unique_ptr<platform::TBitmap> frame;
  std::vector<uint8_t> memory;
  std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>();
};

platform::TPixelFormat FrameFormat(TIEPixelFormat f) {
  return f == ie24RGB ? platform::pf24bit : platform::pf8bit;
}

void MakeFrame(Held& h, const Shape& s) {
  h.frame = std::make_unique<platform::TBitmap>();
  h.frame->SetPixelFormat(FrameFormat(s.format));
  h.frame->SetSize(s.width, s.height);
  if (s.format == ie8g) {
    platform::TPaletteEntry grey[256];
    for (int i = 0; i < 256; ++i)
      grey[i] = platform::TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    h.frame->SetPaletteEntries(0, 256, grey);
  }
}

// Puts the bitmap of H, which asked for Align, in Place with pixels of
// Shape filled with the pattern of Seed (or left empty).
void PutIn(Held& h, Place p, int align, const Shape& s, int seed, bool filled = true) {
  TIEBitmap& b = *h.bitmap;
  switch (p) {
    case Place::Memory:
    case Place::RowBlocks:
      b.SetLocation(ieMemory);
      break;
    case Place::File:
      b.SetMemoryThreshold(0);
      b.SetLocation(ieFile);
      break;
    case Place::Framework:
      b.SetLocation(ieTBitmap);
      break;
    default:
      break;
  }
  // Asked for before the rows exist: a framework bitmap keeps it for when
  // the pixels move elsewhere.
  b.SetRowAlignment(align);
  if (!filled && p != Place::CallersFramework && p != Place::CallersMemory) return;
  if (p == Place::CallersFramework) {
    MakeFrame(h, s);
    b.AttachTBitmap(h.frame.get(), false);
  } else if (p == Place::CallersMemory) {
    h.memory.assign(size_t(RowLength(s.width, BitsOf(s.format), align)) * s.height, 0);
    b.AttachMemory(h.memory.data(), s.width, s.height, s.format, false, false);
  } else if (p == Place::RowBlocks) {
    NoSingleBlock limit;
    ASSERT_TRUE(b.Allocate(s.width, s.height, s.format));
    ASSERT_GT(b.BlockCount(), 0);
  } else {
    ASSERT_TRUE(b.Allocate(s.width, s.height, s.format));
  }
  ASSERT_EQ(b.Width(), s.width);
  Fill(b, seed);
}

// The place a bitmap's pixels are in.
Place PlaceOf(TIEBitmap& b, const Held& h) {
  if (b.Location() == ieTBitmap)
    return h.frame && b.GetTBitmap() == h.frame.get() ? Place::CallersFramework : Place::Framework;
  if (b.Location() == ieFile) return Place::File;
  if (!h.memory.empty() && b.GetScanline(b.Height() - 1) == h.memory.data())
    return Place::CallersMemory;
  return b.BlockCount() > 0 ? Place::RowBlocks : Place::Memory;
}

class PixelStorageTest : public ::testing::Test {
 protected:
  platform::testing::TempDir dir_;
  void SetUp() override { ASSERT_TRUE(RowBlocksEnabled); }
};

TEST_F(PixelStorageTest, EveryMoveOfThePixelsKeepsTheirRowsTrue) {
  for (int align : kAlignments)
    for (const Shape& s : kShapes)
      for (Place from : kPlaces) {
        SCOPED_TRACE(testing::Message() << "alignment " << align << ", format "
                                        << static_cast<int>(s.format) << ", from " << NameOf(from));
        const std::vector<uint8_t> first = Pattern(s, 1), second = Pattern(s, 2);
        // The pixels the source holds, from any place into any other:
        // moved, assigned, or through a layer's undo record.
        const int sourceAlign = IsFramework(from) ? 32 : align;
        {
          SCOPED_TRACE("moved");
          for (Place to : {Place::Memory, Place::RowBlocks, Place::File, Place::Framework}) {
            SCOPED_TRACE(NameOf(to));
            Held h;
            PutIn(h, from, align, s, 1);
            TIEBitmap& b = *h.bitmap;
            const TIELocation where = to == Place::File        ? ieFile
                                      : to == Place::Framework ? ieTBitmap
                                                               : ieMemory;
            b.SetMemoryThreshold(to == Place::File ? 0 : int64_t(1) << 40);
            {
              std::unique_ptr<NoSingleBlock> limit;
              if (to == Place::RowBlocks) limit = std::make_unique<NoSingleBlock>();
              b.SetLocation(where);
            }
            // Moving within memory changes nothing; from the caller's
            // framework bitmap the pixels stay in it when it is asked for.
            const bool stays = (where == ieMemory && !IsFramework(from) && from != Place::File) ||
                               (to == Place::Framework && from == Place::CallersFramework);
            EXPECT_EQ(PlaceOf(b, h), stays ? from : to);
            ExpectTruthfulRows(b, where == ieTBitmap ? 32 : align);
            EXPECT_EQ(rowtest::RowBytes(b), first);
            Fill(b, 2);
            EXPECT_EQ(rowtest::RowBytes(b), second);
          }
        }
        for (Place to : kPlaces) {
          SCOPED_TRACE(testing::Message() << "assigned to " << NameOf(to));
          Held src, dst;
          PutIn(src, from, align, s, 1);
          PutIn(dst, to, align, s, 3, false);
          {
            std::unique_ptr<NoSingleBlock> limit;
            if (to == Place::RowBlocks) limit = std::make_unique<NoSingleBlock>();
            dst.bitmap->Assign(src.bitmap.get());
          }
          EXPECT_EQ(PlaceOf(*dst.bitmap, dst), to == Place::CallersMemory ? Place::Memory : to);
          ExpectTruthfulRows(*dst.bitmap, IsFramework(to) ? 32 : sourceAlign);
          EXPECT_EQ(rowtest::RowBytes(*dst.bitmap), first);
          Fill(*dst.bitmap, 2);
          EXPECT_EQ(rowtest::RowBytes(*dst.bitmap), second);
          EXPECT_EQ(rowtest::RowBytes(*src.bitmap), first);
        }
        for (Place to : kPlaces) {
          SCOPED_TRACE(testing::Message() << "through a layer's undo record to " << NameOf(to));
          Held src, dst;
          PutIn(src, from, align, s, 1);
          PutIn(dst, to, align, s, 3, false);
          TIELayer source(nullptr, true, src.bitmap.get());
          TIELayer target(nullptr, true, dst.bitmap.get());
          source.OwnsBitmap = target.OwnsBitmap = false;
          platform::TMemoryStream record;
          source.SaveToStream(record, true);
          record.SetPosition(0);
          {
            std::unique_ptr<NoSingleBlock> limit;
            if (to == Place::RowBlocks) limit = std::make_unique<NoSingleBlock>();
            target.LoadFromStream(record);
          }
          EXPECT_EQ(PlaceOf(*dst.bitmap, dst), to == Place::CallersMemory ? Place::Memory : to);
          ExpectTruthfulRows(*dst.bitmap, IsFramework(to) ? 32 : sourceAlign);
          EXPECT_EQ(rowtest::RowBytes(*dst.bitmap), first);
          Fill(*dst.bitmap, 2);
          EXPECT_EQ(rowtest::RowBytes(*dst.bitmap), second);
        }
        // The caller's rows take the place of the source's, laid out as the
        // bitmap asked: a framework bitmap held until then has rows of its
        // own alignment, which are not the caller's.
        for (bool freeFirst : {false, true}) {
          SCOPED_TRACE(freeFirst ? "caller's memory attached, freed first"
                                 : "caller's memory attached");
          Held h;
          PutIn(h, from, align, s, 1);
          std::vector<uint8_t> rows(size_t(RowLength(s.width, BitsOf(s.format), align)) * s.height);
          const int rowLen = RowLength(s.width, BitsOf(s.format), align);
          for (int y = 0; y < s.height; ++y)
            for (int i = 0; i < RowLength(s.width, BitsOf(s.format), 8); ++i)
              rows[size_t(rowLen) * (s.height - 1 - y) + i] = PatternByte(2, y, i);
          h.bitmap->AttachMemory(rows.data(), s.width, s.height, s.format, freeFirst, false);
          ExpectTruthfulRows(*h.bitmap, align);
          EXPECT_EQ(rowtest::RowBytes(*h.bitmap), second);
          Fill(*h.bitmap, 1);
          EXPECT_EQ(rowtest::RowBytes(*h.bitmap), first);
          h.bitmap->FreeImage(true);
        }
        {
          SCOPED_TRACE("caller's framework bitmap attached");
          Held other, h;
          MakeFrame(other, s);
          PutIn(h, from, align, s, 1);
          h.bitmap->AttachTBitmap(other.frame.get(), false);
          EXPECT_EQ(h.bitmap->GetTBitmap(), other.frame.get());
          ExpectTruthfulRows(*h.bitmap, 32);
          Fill(*h.bitmap, 2);
          EXPECT_EQ(rowtest::RowBytes(*h.bitmap), second);
        }
        {
          SCOPED_TRACE("allocated anew");
          Held h;
          PutIn(h, from, align, s, 1);
          const Shape larger{s.width + 2, s.height + 1, s.format};
          ASSERT_TRUE(h.bitmap->Allocate(larger.width, larger.height, larger.format));
          // The caller's memory is left for the bitmap's own; everything
          // else keeps its place.
          EXPECT_EQ(PlaceOf(*h.bitmap, h), from == Place::CallersMemory || from == Place::RowBlocks
                                               ? Place::Memory
                                               : from);
          ExpectTruthfulRows(*h.bitmap, IsFramework(from) ? 32 : align);
          Fill(*h.bitmap, 2);
          EXPECT_EQ(rowtest::RowBytes(*h.bitmap), Pattern(larger, 2));
        }
      }
}

}  // namespace
}  // namespace imaging
