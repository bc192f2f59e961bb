#include "imaging/core/ieutils_VirtualImageList.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include "TestUtil.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/SysUtils.h"

namespace imaging {
namespace {

using List = TIEVirtualImageList;

std::unique_ptr<TIEBitmap> Noise(int w, int h, TIEPixelFormat f, uint32_t seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, f);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int i = 0; i < b->RowLen(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      row[i] = static_cast<uint8_t>(seed >> 24);
    }
  }
  if (f == ie8p)
    for (int i = 0; i < b->GetPaletteLength(); ++i)
      b->SetPaletteEntry(i, {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                             static_cast<uint8_t>(i ^ seed)});
  return b;
}

void ExpectSamePixels(TIEBitmap* a, TIEBitmap* b) {
  ASSERT_EQ(a->GetWidth(), b->GetWidth());
  ASSERT_EQ(a->GetHeight(), b->GetHeight());
  ASSERT_EQ(a->PixelFormat(), b->PixelFormat());
  const size_t n = (static_cast<size_t>(a->GetWidth()) * a->BitCount() + 7) / 8;
  for (int y = 0; y < a->GetHeight(); ++y)
    ASSERT_EQ(std::memcmp(a->GetScanline(y), b->GetScanline(y), n), 0) << "row " << y;
}

TEST(VirtualImageList, RegionSizes) {
  EXPECT_EQ(List::RegionSize(100, 100, 24, ie24RGB, false), 30000);
  EXPECT_EQ(List::RegionSize(100, 100, 8, ie8p, true), 20769);
  EXPECT_EQ(List::RegionSize(3, 2, 1, ie1g, false), 8);
}

TEST(VirtualImageList, PicturesComeBackWholeFromMemoryAndDisk) {
  for (bool disk : {false, true}) {
    SCOPED_TRACE(disk ? "disk" : "memory");
    List list("ILIST", disk);
    list.MaxMapped = 1;  // every picture is written out and read back
    std::vector<std::unique_ptr<TIEBitmap>> pics;
    pics.push_back(Noise(37, 21, ie24RGB, 1));
    pics.push_back(Noise(40, 9, ie8p, 2));
    pics.push_back(Noise(13, 17, ie1g, 3));
    auto withAlpha = Noise(31, 11, ie24RGB, 4);
    auto alpha = Noise(31, 11, ie8g, 5);
    for (int y = 0; y < 11; ++y)
      std::memcpy(withAlpha->AlphaChannel()->GetScanline(y), alpha->GetScanline(y), 31);
    withAlpha->AlphaChannel()->SetFull(false);
    pics.push_back(std::move(withAlpha));
    std::vector<List::PImage> entries;
    for (auto& p : pics) entries.push_back(list.AddImage(p.get()));
    EXPECT_LE(list.MappedCount(), 2);
    for (size_t i = 0; i < pics.size(); ++i) {
      SCOPED_TRACE(i);
      TIEBitmap* b = list.GetBitmap(entries[i]);
      ASSERT_NE(b, nullptr);
      ExpectSamePixels(b, pics[i].get());
      if (pics[i]->PixelFormat() == ie8p) {
        EXPECT_EQ(b->GetPaletteEntry(7), pics[i]->GetPaletteEntry(7));
        EXPECT_EQ(b->GetPaletteEntry(200), pics[i]->GetPaletteEntry(200));
      }
      EXPECT_EQ(b->HasAlphaChannel(), pics[i]->HasAlphaChannel());
      if (b->HasAlphaChannel()) ExpectSamePixels(b->AlphaChannel(), pics[i]->AlphaChannel());
      list.ReleaseBitmap(b, false);
      EXPECT_FALSE(entries[i]->IsCheckedOut);
    }
    // The raw accessors read within each picture's own region.
    EXPECT_EQ(list.GetImagePalette(entries[0]), nullptr);
    EXPECT_NE(list.GetImagePalette(entries[1]), nullptr);
    EXPECT_EQ(list.GetImageAlphaBits(entries[0]), nullptr);
    ASSERT_NE(list.GetImageAlphaBits(entries[3]), nullptr);
    EXPECT_EQ(list.GetImageAlphaBits(entries[3])[0], alpha->GetScanline(10)[0]);
    EXPECT_EQ(list.GetImageBits(entries[0])[0], pics[0]->GetScanline(20)[0]);
  }
}

TEST(VirtualImageList, KeepsOnlyTheMostRecentlyUsedMapped) {
  List list("ILIST", false);
  auto pic = Noise(10, 10, ie24RGB, 9);
  std::vector<List::PImage> e;
  for (int i = 0; i < 12; ++i) e.push_back(list.AddImage(pic.get()));
  EXPECT_EQ(list.MappedCount(), 11);
  EXPECT_EQ(e[0]->Block, nullptr);
  EXPECT_NE(e[1]->Block, nullptr);
  // A file that grows unmaps everything first.
  auto big = Noise(320, 320, ie24RGB, 10);
  list.AddImage(big.get());
  EXPECT_EQ(list.MappedCount(), 1);
}

TEST(VirtualImageList, FreedRegionsAreReusedAndTheFileShrinksWhenEmpty) {
  List list("ICACHE", false);
  auto small = Noise(10, 10, ie24RGB, 1), big = Noise(20, 20, ie24RGB, 2);
  List::PImage a = list.AddImage(small.get());
  List::PImage b = list.AddImage(small.get());
  const int64_t bOffset = b->Offset, end = list.AppendPos();
  list.DeleteImage(b);
  List::PImage c = list.AddImage(small.get());  // the same size fits the hole
  EXPECT_EQ(c->Offset, bOffset);
  EXPECT_EQ(list.AppendPos(), end);
  List::PImage d = list.AddImage(big.get());  // a larger one goes at the end
  EXPECT_EQ(d->Offset, end);
  // A picture larger than the growth step raises the step and the file.
  List fresh("ILIST", false);
  auto large = Noise(320, 320, ie24RGB, 3);  // 307,200 bytes
  fresh.AddImage(large.get());
  EXPECT_EQ(fresh.Step(), 307200);
  EXPECT_EQ(fresh.FileSize(), 262144 + 307200);
  for (List::PImage p : {a, c, d}) list.DeleteImage(p);
  EXPECT_EQ(list.ImageCount(), 0);
  EXPECT_EQ(list.FileSize(), list.Step());
  EXPECT_EQ(list.FreeCount(), 0);
}

TEST(VirtualImageList, CheckOutIsSharedAndWritesBack) {
  List list("ILIST", true);
  auto pic = Noise(16, 8, ie24RGB, 1);
  List::PImage e = list.AddImage(pic.get());
  TIEBitmap* b1 = list.GetBitmap(e);
  TIEBitmap* b2 = list.GetBitmap(e);
  EXPECT_EQ(b1, b2);
  list.ReleaseBitmap(b1, false);
  EXPECT_TRUE(e->IsCheckedOut);
  // A picture given back at another size moves to a new region; the old one
  // is free for the next picture.
  auto other = Noise(24, 12, ie24RGB, 2);
  b2->Assign(other.get());
  const int64_t oldOffset = e->Offset;
  list.ReleaseBitmap(b2, true);
  EXPECT_FALSE(e->IsCheckedOut);
  EXPECT_EQ(list.GetImageWidth(e), 24);
  EXPECT_NE(e->Offset, oldOffset);
  EXPECT_EQ(list.FreeCount(), 1);
  TIEBitmap* b3 = list.GetBitmap(e);
  ExpectSamePixels(b3, other.get());
  list.ReleaseEntryBitmap(e, false);
  EXPECT_FALSE(e->IsCheckedOut);
}

// The rows of a picture held by its checked-out bitmap are handed out where
// they lie in one block bottom row first, as the store's own regions do: in
// one memory block or a framework bitmap. In row blocks, in the temporary
// file (one row mapped at a time) or top-down they have no such start, and
// none is handed out: the last row's address was, and reading on from it
// ran through other memory.
TEST(VirtualImageList, ACheckedOutPictureHandsOutItsRowsWhereTheyLieInOneBlock) {
  test::TempFolder tmp;
  auto pic = Noise(7, 5, ie24RGB, 3);
  auto alpha = Noise(7, 5, ie8g, 4);
  for (int y = 0; y < 5; ++y)
    std::memcpy(pic->AlphaChannel()->GetScanline(y), alpha->GetScanline(y), 7);
  pic->AlphaChannel()->SetFull(false);
  enum class Place { Memory, RowBlocks, File, Framework, TopDown };
  const struct {
    const char* name;
    Place place;
  } cases[] = {{"memory", Place::Memory},
               {"row blocks", Place::RowBlocks},
               {"file", Place::File},
               {"framework bitmap", Place::Framework},
               {"top-down memory", Place::TopDown}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    List list("ILIST", false);
    List::PImage e = list.AddImage(pic.get());
    TIEBitmap* b;
    std::vector<uint8_t> topDown;
    {
      const int64_t kept = IEMaxSingleAllocation;
      if (c.place == Place::RowBlocks) IEMaxSingleAllocation = 0;
      b = list.GetBitmap(e);
      IEMaxSingleAllocation = kept;
    }
    ASSERT_NE(b, nullptr);
    if (c.place == Place::RowBlocks) {
      ASSERT_GT(b->BlockCount(), 0);
      ASSERT_GT(b->AlphaChannel()->BlockCount(), 0);
    }
    if (c.place == Place::File) {
      for (TIEBitmap* m : {b, b->AlphaChannel()}) {
        m->SetMemoryThreshold(0);
        m->SetLocation(ieFile);
      }
      ASSERT_EQ(b->Location(), ieFile);
      ASSERT_EQ(b->AlphaChannel()->Location(), ieFile);
    }
    if (c.place == Place::Framework) {
      b->SetLocation(ieTBitmap);
      ASSERT_EQ(b->Location(), ieTBitmap);
    }
    if (c.place == Place::TopDown) {
      topDown.resize(size_t(b->RowLen()) * 5);
      for (int y = 0; y < 5; ++y)
        std::memcpy(&topDown[size_t(b->RowLen()) * y], b->GetScanline(y), b->RowLen());
      b->AttachMemory(topDown.data(), 7, 5, ie24RGB, false, true);
    }
    ExpectSamePixels(b, pic.get());
    const bool block = c.place == Place::Memory || c.place == Place::Framework;
    const uint8_t* bits = list.GetImageBits(e);
    EXPECT_EQ(bits != nullptr, block);
    if (bits) {
      for (int y = 0; y < 5; ++y)
        EXPECT_EQ(std::memcmp(bits + size_t(b->RowLen()) * (4 - y), pic->GetScanline(y), 21), 0)
            << "row " << y;
    }
    // The alpha channel stays in memory beside a framework bitmap.
    const uint8_t* alphaBits = list.GetImageAlphaBits(e);
    const bool alphaBlock = block || c.place == Place::TopDown;
    EXPECT_EQ(alphaBits != nullptr, alphaBlock);
    if (alphaBits) {
      for (int y = 0; y < 5; ++y)
        EXPECT_EQ(std::memcmp(alphaBits + size_t(b->AlphaChannel()->RowLen()) * (4 - y),
                              alpha->GetScanline(y), 7),
                  0)
            << "alpha row " << y;
    }
    list.ReleaseBitmap(b, false);
  }
}

TEST(VirtualImageList, OpaqueAlphaIsNotHandedOut) {
  List list("ILIST", false);
  auto pic = Noise(8, 8, ie24RGB, 1);
  pic->AlphaChannel()->SetFull(true);
  List::PImage e = list.AddImage(pic.get());
  EXPECT_TRUE(e->HasAlpha);
  EXPECT_EQ(list.GetImageAlphaBits(e), nullptr);
  TIEBitmap* b = list.GetBitmap(e);
  EXPECT_FALSE(b->HasAlphaChannel());
  list.ReleaseBitmap(b, false);
}

// Runs Work in a child whose files cannot grow past Limit bytes, the way
// a disk with that much room left refuses more; gives its exit code.
template <typename Work>
int RunWithFileSpace(rlim_t limit, Work work) {
  const pid_t pid = fork();
  if (pid < 0) return 96;
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(95);
    test::ExitWithCodeOf(work);
  }
  return test::ChildExitCode(pid);
}

// A picture the disk has no room for gives no entry, and the store goes on
// as it was: an entry without storage once reached the callers.
TEST(VirtualImageList, APictureWithoutFileSpaceGivesNoEntry) {
  test::TempFolder tmp;
  const int code = RunWithFileSpace(512 * 1024, [] {
    List list("ILIST", true);
    auto first = Noise(200, 200, ie24RGB, 1);  // 120,000 bytes of the first 256 KB
    auto large = Noise(600, 400, ie24RGB, 2);  // needs the file past 512 KB
    auto small = Noise(100, 100, ie24RGB, 3);  // fits what is left
    List::PImage a = list.AddImage(first.get());
    if (!a) return 1;
    if (list.AddImage(large.get()) != nullptr) return 2;
    if (list.ImageCount() != 1 || list.FileSize() != 262144 || list.AppendPos() != 120000) return 3;
    List::PImage c = list.AddImage(small.get());
    if (!c || list.ImageCount() != 2) return 4;
    for (auto [entry, pic] : {std::pair{a, first.get()}, std::pair{c, small.get()}}) {
      TIEBitmap* b = list.GetBitmap(entry);
      if (!b || b->Width() != pic->Width() ||
          std::memcmp(b->GetScanline(b->Height() - 1), pic->GetScanline(pic->Height() - 1),
                      static_cast<size_t>(pic->RowLen())) != 0)
        return 5;
      list.ReleaseBitmap(b, false);
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace imaging
