// Every index the quantizer answers lies inside the palette it built, for
// every strategy and also for colours the picture does not hold.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_contract.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/core/ieboxquant.h"
#include "imaging/processing/iedither.h"
#include "imaging/processing/iequantizer.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

// Gives 0x00RRGGBB, the form RGBToIndex takes. TRGB itself is initialised blue first, so TRGB{0,
// 0, 255} packs to 0xFF0000.
uint32_t Pack(TRGB c) {
  return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// Count distinct colours in scan order: 0x00RRGGBB = i * 0x010203 spread.
void FillDistinct(TIEBitmap& b, int w, int h, int distinct) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The channels wrap at 256, so i and i + 256 give the same colour. A count of 4096 therefore
      // yields 256 different colours, still well above the 64 entries those cases ask for.
      const int i = (y * w + x) % distinct;
      b.SetPixel24(x, y, TRGB{uint8_t(i * 37), uint8_t(i * 11 + 3), uint8_t(i)});
    }
}

void FillGray(TIEBitmap& b) {
  b.Allocate(32, 8, ie24RGB);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) {
      // Each level from 0 to 255 occurs exactly once: x = 31, y = 7 gives 31 * 8 + 7 = 255.
      const uint8_t v = uint8_t(x * 8 + y);
      b.SetPixel24(x, y, TRGB{v, v, v});
    }
}

void Fill8p(TIEBitmap& b) {
  b.Allocate(4, 4, ie8p);
  b.SetPaletteCount(5);
  for (int i = 0; i < 5; ++i)
    b.SetPaletteEntry(i, TRGB{uint8_t(250 - i * 50), uint8_t(i * 40), uint8_t(i * 60)});
  // x + y runs from 0 to 6, so the remainder by 5 uses every one of the five palette entries.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) b.SetPixel8(x, y, uint8_t((x + y) % 5));
}

TEST(QuantizerIndexes, EveryStrategyAnswersInsideItsPalette) {
  struct Case {
    const char* name;
    // The entry count can be lower than n, as with 40 colours under a limit of 50. The 0 of the
    // box case is a placeholder that the loop replaces.
    int method, n, strategy, entries;  // entries the palette holds
    std::function<void(TIEBitmap&)> fill;
  } cases[] = {
      {"exact", -1, 50, 0, 40, [](TIEBitmap& b) { FillDistinct(b, 16, 10, 40); }},
      {"grey ramp", -1, 16, 1, 16, FillGray},
      {"box", 1, 64, 3, 0, [](TIEBitmap& b) { FillDistinct(b, 64, 64, 4096); }},
      {"neural network", 0, 64, 2, 64, [](TIEBitmap& b) { FillDistinct(b, 64, 64, 4096); }},
      {"ie8p palette", -1, 5, 4, 5, Fill8p},
  };
  const int keep = IEQuantizerMethod;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    b.SetLocation(ieMemory);
    c.fill(b);
    // The method is global to the process, so it is set for the case before the quantizer is
    // built.
    IEQuantizerMethod = c.method;
    std::vector<TRGB> pal(256, TRGB{1, 2, 3});
    TIEQuantizer q(&b, pal.data(), c.n);
    EXPECT_EQ(q.Strategy(), c.strategy);
    int entries = c.entries;
    // How many boxes the picture splits into is not known beforehand, so a second box quantizer
    // with the same picture and limit supplies the bound.
    if (c.strategy == 3) entries = TBoxQuantizer(&b, pal.data(), c.n).BoxCount();
    ASSERT_LE(entries, c.n);
    // The picture's colours, and a sweep of colours it does not hold.
    std::vector<uint32_t> colours;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) colours.push_back(Pack(b.GetPixelRGB(x, y)));
    // The step moves all three channels at once and gives 18 colours, from 0 up to 17 * 0x0F0E0D,
    // the last one below 0x1000000.
    for (uint32_t v = 0; v < 0x1000000; v += 0x0F0E0D) colours.push_back(v);
    for (uint32_t col : colours) {
      const int i = q.RGBToIndex(col);
      ASSERT_GE(i, 0) << std::hex << col;
      ASSERT_LT(i, entries) << std::hex << col;
    }
  }
  IEQuantizerMethod = keep;
}

TEST(QuantizerIndexes, TwoHundredColoursSurviveTheExactPalette) {
  TIEBitmap b;
  b.SetLocation(ieMemory);
  FillDistinct(b, 40, 25, 200);
  // The reduction overwrites b, so the comparison needs a copy taken first.
  TIEBitmap original(&b);
  std::vector<TRGB> pal(256);
  QuantizeInPlace(&b, 256, pal.data(), nullptr);
  // With 200 colours under a limit of 256 nothing has to be merged, so the pixels must come back
  // unchanged. Only 40 * 3 bytes are compared, which leaves out row padding.
  for (int y = 0; y < 25; ++y)
    ASSERT_EQ(std::memcmp(b.GetScanline(y), original.GetScanline(y), 40 * 3), 0) << y;
  // A set of 200 proves that the first 200 entries hold no duplicate.
  std::set<uint32_t> distinct;
  for (int i = 0; i < 200; ++i) distinct.insert(Pack(pal[i]));
  EXPECT_EQ(distinct.size(), 200u);
}

TEST(QuantizerIndexes, MissingColourTakesNearestEntry) {
  // A grey ie8p picture whose palette runs from white to black: the nearest
  // entry, not a position on a ramp.
  TIEBitmap b;
  b.SetLocation(ieMemory);
  b.Allocate(2, 1, ie8p);
  b.SetPaletteCount(2);
  b.SetPaletteEntry(0, TRGB{255, 255, 255});
  b.SetPaletteEntry(1, TRGB{0, 0, 0});
  b.SetPixel8(0, 0, 0);
  b.SetPixel8(1, 0, 1);
  std::vector<TRGB> pal(2);
  TIEQuantizer q(&b, pal.data(), 2);
  EXPECT_EQ(q.RGBToIndex(0xFFFFFF), 0);
  // 0x10 lies 16 from black and 239 from white in each channel, so entry 1 wins. A position on a
  // dark-to-light ramp would have given 0 here.
  EXPECT_EQ(q.RGBToIndex(0x101010), 1);
  EXPECT_EQ(q.RGBToIndex(0xE0E0E0), 0);
}

TEST(QuantizerIndexes, Expand1BitFrameworkBitmap) {
  platform::TBitmap src, dst;
  src.SetPixelFormat(platform::pf1bit);
  src.SetSize(10, 2);
  std::memset(src.ScanLine(0), 0, 4);
  // The highest bit is the leftmost pixel: 0x81 sets pixels 0 and 7, and 0x40 in the second byte
  // sets pixel 9. The checks below read these and their cleared neighbours at three bytes a pixel.
  src.ScanLine(0)[0] = 0x81;
  src.ScanLine(0)[1] = 0x40;
  Expand1BitTBitmapTo24(&src, &dst, nullptr);
  ASSERT_EQ(dst.PixelFormat(), platform::pf24bit);
  ASSERT_EQ(dst.Width(), 10);
  const uint8_t* r = dst.ScanLine(0);
  EXPECT_EQ(r[0], 255);
  EXPECT_EQ(r[3], 0);
  EXPECT_EQ(r[7 * 3], 255);
  EXPECT_EQ(r[8 * 3], 0);
  EXPECT_EQ(r[9 * 3 + 2], 255);
  // Into itself it would destroy its source first: left alone.
  Expand1BitTBitmapTo24(&src, &src, nullptr);
  EXPECT_EQ(src.PixelFormat(), platform::pf1bit);
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

TEST(QuantizerIndexes, ProgressOfTheReductionsRisesWithoutRepeats) {
  const std::function<void(TIEBitmap*, TIEProgressRecord*)> runs[] = {
      [](TIEBitmap* b, TIEProgressRecord* p) { QuantizeInPlace(b, 16, nullptr, p); },
      [](TIEBitmap* b, TIEProgressRecord* p) { OrderedDitherTo1Bit(b, p); },
      [](TIEBitmap* b, TIEProgressRecord* p) { ThresholdTo1Bit(b, -1, p); },
  };
  for (const auto& run : runs) {
    TIEBitmap b;
    b.SetLocation(ieMemory);
    // 300 rows are more than the 100 values from 0 to 99, so a report for every row would have to
    // repeat itself and fail the strict comparison below.
    FillDistinct(b, 30, 300, 200);
    std::vector<int> seen;
    bool abort = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &abort;
    // Starting at -1 lets a first report of 0 count as a change.
    progress.Value = -1;
    progress.OnProgress = [&](platform::TObject*, int per) { seen.push_back(per); };
    run(&b, &progress);
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_LT(seen.back(), 100);
  }
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

TEST(QuantizerIndexes, EntropyThresholdWithoutAPositiveScoreSetsEveryBit) {
  // Black and white in equal shares: every split scores exactly 0.
  TIEBitmap b;
  b.SetLocation(ieMemory);
  b.Allocate(8, 2, ie24RGB);
  // Eight pixels fill one byte exactly, so a whole row can be checked as 0xFF or 0x00.
  for (int x = 0; x < 8; ++x) {
    b.SetPixel24(x, 0, TRGB{0, 0, 0});
    b.SetPixel24(x, 1, TRGB{255, 255, 255});
  }
  TIEBitmap bw;
  bw.SetLocation(ieMemory);
  bw.Allocate(8, 2, ie1g);
  // With no split to choose, even the black row comes out set.
  ConvertToBWThreshold(&b, &bw, -2, nullptr);
  EXPECT_EQ(bw.GetScanline(0)[0], 0xFF);
  EXPECT_EQ(bw.GetScanline(1)[0], 0xFF);
  // A fixed threshold keeps only the white row.
  ConvertToBWThreshold(&b, &bw, 128, nullptr);
  EXPECT_EQ(bw.GetScanline(0)[0], 0x00);
  EXPECT_EQ(bw.GetScanline(1)[0], 0xFF);
}

}  // namespace
}  // namespace imaging
