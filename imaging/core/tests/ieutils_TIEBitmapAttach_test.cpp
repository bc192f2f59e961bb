// Memory and framework bitmaps attached over a bitmap that holds pixels
// already: what becomes of its alpha channel.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace imaging {
// Named apart: the test files of this program are compiled a few to a unit.
namespace attach_test {
namespace {

using test::TempFolder;

// Where the picture lies before the attach.
enum class Storage { OneBlock, RowBlocks, File, OwnTBitmap, AttachedTBitmap, AttachedMemory };
// What replaces it: caller's memory, another framework bitmap, or the same
// framework bitmap once its owner resized it (attached again, or only asked
// for its size).
enum class Road { Memory, OtherTBitmap, SameTBitmap, OwnerResizedOnly };

const char* Name(Storage s) {
  static const char* names[] = {"one block",   "row blocks",       "file",
                                "own TBitmap", "attached TBitmap", "attached memory"};
  return names[static_cast<int>(s)];
}
const char* Name(Road r) {
  static const char* names[] = {"AttachMemory", "AttachTBitmap, another",
                                "AttachTBitmap, the same resized", "owner resized, getters only"};
  return names[static_cast<int>(r)];
}

constexpr int kWidth = 6, kHeight = 5;

void SetSize24(platform::TBitmap& frame, int width, int height) {
  frame.SetPixelFormat(platform::pf24bit);
  frame.SetSize(width, height);
}

// A 24-bit picture of 6 x 5 in the given storage, with what keeps the
// storage alive.
struct Held {
  explicit Held(Storage storage) {
    switch (storage) {
      case Storage::OneBlock:
      case Storage::OwnTBitmap:
        if (storage == Storage::OwnTBitmap) bitmap.SetLocation(ieTBitmap);
        EXPECT_TRUE(bitmap.Allocate(kWidth, kHeight, ie24RGB));
        break;
      case Storage::RowBlocks: {
        const int64_t keep = IEMaxSingleAllocation;
        IEMaxSingleAllocation = 0;  // no single block: the rows go to blocks
        EXPECT_TRUE(bitmap.Allocate(kWidth, kHeight, ie24RGB));
        IEMaxSingleAllocation = keep;
        break;
      }
      case Storage::File:
        bitmap.SetMemoryThreshold(0);
        EXPECT_TRUE(bitmap.Allocate(kWidth, kHeight, ie24RGB));
        EXPECT_EQ(bitmap.Location(), ieFile);
        break;
      case Storage::AttachedTBitmap:
        SetSize24(frame, kWidth, kHeight);
        bitmap.AttachTBitmap(&frame, true);
        break;
      case Storage::AttachedMemory:
        rows.assign(RowLength(kWidth, 24, 32) * kHeight, 0);
        bitmap.AttachMemory(rows.data(), kWidth, kHeight, ie24RGB, true, false);
        break;
    }
  }
  TempFolder tmp;
  platform::TBitmap frame;
  std::vector<uint8_t> rows;
  TIEBitmap bitmap;
};

// A channel whose every sample tells its place.
void MarkAlpha(TIEBitmap& b) {
  TIEBitmap* a = b.GetAlphaChannel();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) a->GetScanline(y)[x] = static_cast<uint8_t>(x + 10 * y);
  a->SetFull(false);
}

struct Size {
  const char* name;
  int width, height;
};

// Attaches a picture of Size over one of 6 x 5 by Road and checks the
// channel that is left.
void CheckAttach(Storage storage, Road road, bool withAlpha, bool freeFirst, const Size& size) {
  SCOPED_TRACE(std::string(Name(storage)) + ", " + Name(road) +
               (withAlpha ? ", with alpha" : ", no alpha") + (freeFirst ? ", FreeFirst, " : ", ") +
               size.name);
  Held held(storage);
  TIEBitmap& b = held.bitmap;
  if (withAlpha) MarkAlpha(b);
  const int w = size.width, h = size.height;
  std::vector<uint8_t> memory(RowLength(w, 24, 32) * h, 0);
  platform::TBitmap other;
  switch (road) {
    case Road::Memory:
      b.AttachMemory(memory.data(), w, h, ie24RGB, freeFirst, false);
      break;
    case Road::OtherTBitmap:
      SetSize24(other, w, h);
      b.AttachTBitmap(&other, freeFirst);
      break;
    case Road::SameTBitmap:
      held.frame.SetSize(w, h);
      b.AttachTBitmap(&held.frame, freeFirst);
      break;
    case Road::OwnerResizedOnly:
      held.frame.SetSize(w, h);
      break;
  }
  ASSERT_EQ(b.Width(), w);
  ASSERT_EQ(b.Height(), h);
  // FreeFirst frees the channel with the rest; without it the channel
  // stays, at the picture's size.
  if (!withAlpha || freeFirst) {
    EXPECT_FALSE(b.HasAlphaChannel());
    return;
  }
  ASSERT_TRUE(b.HasAlphaChannel());
  TIEBitmap* a = b.AlphaChannel();
  ASSERT_EQ(a->Width(), w);
  ASSERT_EQ(a->Height(), h);
  const bool kept = w == kWidth && h == kHeight;
  // Every sample of every row is read, as a routine walking the picture
  // reads them (the sanitizer build sees a read past the channel's rows).
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = a->GetScanline(y);
    for (int x = 0; x < w; ++x) wrong += row[x] != (kept ? static_cast<uint8_t>(x + 10 * y) : 255);
  }
  EXPECT_EQ(wrong, 0) << (kept ? "a channel that fits keeps its samples"
                               : "a channel made anew is opaque");
  EXPECT_EQ(a->Full(), !kept);
}

TEST(TIEBitmapAttachTest, AnAlphaChannelFollowsThePictureOnEveryAttach) {
  const Size sizes[] = {{"grown", 13, 7},
                        {"shrunk", 3, 2},
                        {"taller only", kWidth, kHeight + 3},
                        {"same size", kWidth, kHeight}};
  for (Storage storage : {Storage::OneBlock, Storage::RowBlocks, Storage::File, Storage::OwnTBitmap,
                          Storage::AttachedTBitmap, Storage::AttachedMemory})
    for (Road road : {Road::Memory, Road::OtherTBitmap, Road::SameTBitmap, Road::OwnerResizedOnly})
      for (bool withAlpha : {false, true})
        for (bool freeFirst : {false, true})
          for (const Size& size : sizes) {
            // Only a bitmap attached to a framework bitmap has one its owner
            // resizes, and asking for the size attaches nothing to free.
            const bool sameFrame = road == Road::SameTBitmap || road == Road::OwnerResizedOnly;
            if (sameFrame && storage != Storage::AttachedTBitmap) continue;
            if (road == Road::OwnerResizedOnly && freeFirst) continue;
            CheckAttach(storage, road, withAlpha, freeFirst, size);
          }
}

// No storage for any new block while it lives: every allocation fails.
struct NoMemory {
  NoMemory() : kept(IEMaxSingleAllocation) {
    IEMaxSingleAllocation = 0;
    RowBlocksEnabled = FileFallbackEnabled = false;
  }
  ~NoMemory() {
    IEMaxSingleAllocation = kept;
    RowBlocksEnabled = FileFallbackEnabled = true;
  }
  const int64_t kept;
};

// The owner makes the framework bitmap taller, and memory for the channel's
// new rows cannot be had: the getter that finds the new size raises, and
// the channel a caller holds stays, as it was; once memory is there, the
// next look fits that same channel to the picture.
TEST(TIEBitmapAttachTest, AChannelThatCannotBeFittedStaysTheChannelCallersHold) {
  Held held(Storage::AttachedTBitmap);
  TIEBitmap& b = held.bitmap;
  MarkAlpha(b);
  TIEBitmap* const a = b.AlphaChannel();
  held.frame.SetSize(kWidth, kHeight + 3);
  {
    const NoMemory none;
    EXPECT_THROW(b.Height(), platform::EOutOfMemory);
    ASSERT_TRUE(b.HasAlphaChannel());
    ASSERT_EQ(b.AlphaChannel(), a);
    ASSERT_EQ(a->Width(), kWidth);
    ASSERT_EQ(a->Height(), kHeight);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        wrong += a->GetScanline(y)[x] != static_cast<uint8_t>(x + 10 * y);
    EXPECT_EQ(wrong, 0);
    EXPECT_THROW(b.Width(), platform::EOutOfMemory);
  }
  EXPECT_EQ(b.Height(), kHeight + 3);
  ASSERT_EQ(b.AlphaChannel(), a);
  EXPECT_EQ(a->Height(), kHeight + 3);
  EXPECT_TRUE(a->Full());
}

}  // namespace
}  // namespace attach_test
}  // namespace imaging
