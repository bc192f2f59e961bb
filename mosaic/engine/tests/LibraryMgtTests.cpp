#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "bitmap32/BM32.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/AtomicFile.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

struct TRGB {
  int r, g, b;
};

// A 24-bit picture whose pixel (x, y) has the colour Paint gives it.
void MakePicture(platform::TBitmap& bmp, int w, int h,
                 const std::function<TRGB(int x, int y)>& paint) {
  bmp.SetPixelFormat(platform::pf24bit);
  bmp.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      TRGB c = paint(x, y);
      row[3 * x] = static_cast<uint8_t>(c.b);
      row[3 * x + 1] = static_cast<uint8_t>(c.g);
      row[3 * x + 2] = static_cast<uint8_t>(c.r);
    }
  }
}

TEST(LibraryMgt, SignaturesOfPicturesOfKnownColours) {
  // 27 pixels give blocks of 8 sampled at 0, 2, 4, 6; 30 give blocks of 9.
  struct Case {
    const char* what;
    int w, h;
    std::function<TRGB(int, int)> paint;
    int meanR, meanG, meanB;  // of every block
    int lum;
  } cases[] = {
      {"flat", 30, 30,
       [](int, int) {
         return TRGB{200, 100, 50};
       },
       200, 100, 50, 10000},
      {"flat 32-bit size", 100, 60,
       [](int, int) {
         return TRGB{0, 255, 7};
       },
       0, 255, 7, 25500},
      // Green 1 on every fourth column: samples 1, 0, 1, 0 give 0.5, which
      // rounds to the even 0 while the luminance keeps the 50.
      {"half", 27, 27,
       [](int x, int) {
         return TRGB{0, x % 4 == 0 ? 1 : 0, 0};
       },
       0, 0, 0, 50},
      {"one and a half", 27, 27,
       [](int x, int) {
         return TRGB{0, x % 4 == 0 ? 3 : 0, 0};
       },
       0, 2, 0, 150},
      // The unmeasured right columns and bottom rows do not count.
      {"margin", 30, 30,
       [](int x, int y) {
         return x >= 27 || y >= 27 ? TRGB{255, 255, 255} : TRGB{10, 20, 30};
       },
       10, 20, 30, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TBitmap bmp;
    MakePicture(bmp, c.w, c.h, c.paint);
    TColorGrid g = MeasureColorGrid(bmp);
    ASSERT_TRUE(g.Valid);
    for (int col = 1; col <= 3; ++col) {
      for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(g.MeanR[col][row], c.meanR);
        EXPECT_EQ(g.MeanG[col][row], c.meanG);
        EXPECT_EQ(g.MeanB[col][row], c.meanB);
      }
    }
    EXPECT_EQ(g.Lum, c.lum);
    EXPECT_EQ(g.SignatureMeanG, c.meanG);
  }
}

TEST(LibraryMgt, BlocksRunLeftToRightAndTopToBottom) {
  platform::TBitmap bmp;
  // Blocks of 9: block (c, r) covers x in [9 (c - 1), 9 c).
  MakePicture(bmp, 30, 30, [](int x, int y) {
    int c = std::min(x / 9, 2) + 1, r = std::min(y / 9, 2) + 1;
    return TRGB{c * 10, r * 10, c * r};
  });
  TColorGrid g = MeasureColorGrid(bmp);
  for (int c = 1; c <= 3; ++c) {
    for (int r = 1; r <= 3; ++r) {
      EXPECT_EQ(g.MeanR[c][r], c * 10);
      EXPECT_EQ(g.MeanG[c][r], r * 10);
      EXPECT_EQ(g.MeanB[c][r], c * r);
    }
  }
  EXPECT_EQ(g.SignatureMeanR, 20);
  EXPECT_EQ(g.SignatureMeanB, 4);  // 36 / 9
  EXPECT_EQ(g.Lum, 2000);

  // The same through a Bitmap32 region offset into a larger picture.
  bm32::TBitmap32 b32;
  b32.SetSize(40, 40);
  b32.Clear(bm32::MakeColor32(255, 255, 255));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const uint8_t* p = bmp.ScanLine(y) + 3 * x;
      b32.SetPixelUnchecked(x + 5, y + 7, bm32::MakeColor32(p[2], p[1], p[0]));
    }
  TColorGrid g32 = MeasureColorGrid32(b32, 5, 7, 30, 30);
  EXPECT_EQ(g32.MeanB[3][3], 9);
  EXPECT_EQ(g32.Lum, g.Lum);
}

TEST(LibraryMgt, TinyPicturesGiveNoSignature) {
  platform::TBitmap bmp;
  MakePicture(bmp, 4, 40, [](int, int) { return TRGB{1, 2, 3}; });
  EXPECT_FALSE(MeasureColorGrid(bmp).Valid);
}

TEST(LibraryMgt, LuminanceIndexOfAHandMadeSet) {
  // Positions 1..4 at luminance 10, 10, 50 and 255.
  std::vector<int> lum = {0, 1000, 1000, 5000, 25500};
  auto index = BuildLumIndex(lum, 4);
  // Band 10 starts at 1, which also marks an empty band, so its second tile
  // takes the band; empty bands take the rounded middle of their neighbours.
  for (int b : {0, 1}) EXPECT_EQ(index[b], 1) << b;
  for (int b = 2; b <= 49; ++b) EXPECT_EQ(index[b], 2) << b;
  EXPECT_EQ(index[50], 3);
  for (int b = 51; b <= 255; ++b) EXPECT_EQ(index[b], 4) << b;

  auto single = BuildLumIndex({0, 12345}, 1);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(single[b], 1) << b;
}

TEST(LibraryMgt, ListLinesAreTiles) {
  platform::testing::TempDir dir;
  platform::WriteFileAtomic(dir.File("a.lst"), "/p/one.jpg\r\n\r\n/p/three.jpg\r\n");
  auto names = ReadLibraryList(dir.File("a.lst"));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "/p/one.jpg");
  EXPECT_EQ(names[1], "");
  EXPECT_EQ(names[2], "/p/three.jpg");
  EXPECT_EQ(LibraryCacheName(dir.File("a.lst")), dir.File("a.dat"));
  EXPECT_THROW(ReadLibraryList(dir.File("missing.lst")), ELibraryError);
}

// A library of pictures painted in memory: name "r,g,b" is a flat picture,
// "bad" cannot be read.
class LibraryAnalysis : public testing::Test {
 protected:
  TTileLibrary MakeLibrary(const std::vector<std::string>& names) {
    TTileLibrary lib;
    lib.SetTileCount(static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) lib.TileNames[i + 1] = names[i];
    return lib;
  }
  static bool Load(const std::string& name, platform::TBitmap& bmp) {
    int r, g, b;
    if (std::sscanf(name.c_str(), "%d,%d,%d", &r, &g, &b) != 3) return false;
    MakePicture(bmp, 60, 40, [&](int, int) { return TRGB{r, g, b}; });
    return true;
  }
  std::string Cache() const { return dir_.File("lib.dat"); }
  platform::testing::TempDir dir_;
};

TEST_F(LibraryAnalysis, CacheIsWrittenExactlyAndReadBackByteForByte) {
  TTileLibrary lib = MakeLibrary({"10,200,30", "1,2,3"});
  TAnalysisResult res = AnalyseLibrary(lib, Cache(), 1.0f, Load, nullptr);
  ASSERT_TRUE(res.Completed);
  EXPECT_FALSE(res.FromCache);
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(Cache(), text));

  std::string expected = "  200    2\r\n20000    1\r\n";
  for (int b = 0; b < 256; ++b) {
    // Band 2 is the first tile's band: position 1 marks it empty, so it is
    // filled like one, with round((1 + 2) / 2) = 2.
    int v = b < 2 ? 1 : 2;
    char line[16];
    std::snprintf(line, sizeof line, "%5d\r\n", v);
    expected += line;
  }
  for (int i = 0; i < 9; ++i) expected += "   10  200   30\r\n";
  for (int i = 0; i < 9; ++i) expected += "    1    2    3\r\n";
  EXPECT_EQ(text, expected);

  TTileLibrary back = MakeLibrary({"x", "y"});
  ASSERT_TRUE(ReadWriteLibraryCache(back, Cache(), 0));
  EXPECT_EQ(FormatLibraryCache(back), text);
  EXPECT_EQ(back.SortedTile, lib.SortedTile);
  EXPECT_EQ(back.LumIndex, lib.LumIndex);
  EXPECT_EQ(back.MeanG(1, 2, 3), 200);

  // The second analysis takes the cache, even with other pictures behind it.
  TTileLibrary again = MakeLibrary({"0,0,0", "0,0,0"});
  res = AnalyseLibrary(again, Cache(), 1.0f, Load, nullptr);
  EXPECT_TRUE(res.FromCache);
  EXPECT_EQ(again.MeanG(1, 1, 1), 200);
}

TEST_F(LibraryAnalysis, MismatchedCacheIsRebuilt) {
  TTileLibrary three = MakeLibrary({"1,1,1", "2,2,2", "3,3,3"});
  ASSERT_TRUE(AnalyseLibrary(three, Cache(), 1.0f, Load, nullptr).Completed);
  std::string good;
  ASSERT_TRUE(platform::ReadWholeFile(Cache(), good));

  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"too few lines", good.substr(0, good.size() - 17)},
      {"not a number", "  1x0    1" + good.substr(10)},
      {"tile out of range", "  100    9" + good.substr(10)},
      {"short field", "100    1" + good.substr(10)},
      {"a mean above 255", good.substr(0, good.size() - 17) + "    3  300    3\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::WriteFileAtomic(Cache(), c.text);
    TTileLibrary lib = MakeLibrary({"1,1,1", "2,2,2", "3,3,3"});
    TTileLibrary untouched = lib;
    EXPECT_FALSE(ParseLibraryCache(c.text, lib));
    EXPECT_EQ(lib.SortedLum, untouched.SortedLum);
    TAnalysisResult res = AnalyseLibrary(lib, Cache(), 1.0f, Load, nullptr);
    EXPECT_TRUE(res.Completed);
    EXPECT_FALSE(res.FromCache);
    std::string rewritten;
    ASSERT_TRUE(platform::ReadWholeFile(Cache(), rewritten));
    EXPECT_EQ(rewritten, good);
  }
  // A cache of another tile count does not fit this list.
  TTileLibrary two = MakeLibrary({"1,1,1", "2,2,2"});
  EXPECT_FALSE(ParseLibraryCache(good, two));
}

TEST_F(LibraryAnalysis, CancelLeavesThePreviousTablesWhole) {
  TTileLibrary lib = MakeLibrary({"5,5,5", "6,6,6", "7,7,7"});
  TTileLibrary before = lib;
  TAnalysisResult res = AnalyseLibrary(lib, Cache(), 1.0f, Load, [](int tile) { return tile < 2; });
  EXPECT_FALSE(res.Completed);
  EXPECT_FALSE(platform::FileExists(Cache()));
  EXPECT_EQ(lib.SortedLum, before.SortedLum);
  EXPECT_EQ(lib.TileMeanR, before.TileMeanR);
  EXPECT_EQ(lib.LumIndex, before.LumIndex);
}

TEST_F(LibraryAnalysis, UnreadablePicturesAreSkippedAndMarked) {
  TTileLibrary lib = MakeLibrary({"100,100,100", "bad", "", "50,50,50"});
  TAnalysisResult res = AnalyseLibrary(lib, Cache(), 1.0f, Load, nullptr);
  ASSERT_TRUE(res.Completed);
  EXPECT_EQ(res.Unreadable, (std::vector<int>{2, 3}));
  EXPECT_EQ(lib.TileUsable[2], 0);
  EXPECT_EQ(lib.TileUsable[4], 1);
  EXPECT_EQ(lib.SortedLum[1], UnusableLum);
  EXPECT_EQ(lib.SortedLum[3], 5000);
  EXPECT_EQ(lib.SortedTile[3], 4);
  EXPECT_EQ(LibraryTileColors(lib).size(), 2u);

  // The mark survives the cache.
  TTileLibrary back = MakeLibrary({"a", "b", "c", "d"});
  ASSERT_TRUE(ReadWriteLibraryCache(back, Cache(), 0));
  EXPECT_EQ(back.TileUsable, lib.TileUsable);
}

TEST(LibraryMgt, SourcePiecesBecomeALibrary) {
  // 3 x 2 pieces of 20 pixels, green rising with the piece number.
  bm32::TBitmap32 source;
  source.SetSize(65, 45);
  for (int p = 0; p < 3; ++p)
    for (int q = 0; q < 2; ++q)
      source.FillRectClipped(p * 20, q * 20, p * 20 + 20, q * 20 + 20,
                             bm32::MakeColor32(0, static_cast<uint8_t>(200 - 30 * (p * 2 + q)), 0));
  TTileLibrary pieces = BuildPieceLibrary(source, 20, 3, 2, nullptr, bm32::clBlack32);
  ASSERT_EQ(pieces.TileCount, 6);
  // Piece 1 (column 1, row 1) is the brightest, so it sorts last.
  EXPECT_EQ(pieces.SortedTile[6], 1);
  EXPECT_EQ(pieces.SortedTile[1], 6);
  EXPECT_EQ(pieces.MeanG(2, 3, 3), 170);
  EXPECT_EQ(pieces.SortedLum[1], 5000);
  // More pieces than the source holds are not measured outside it.
  EXPECT_EQ(BuildPieceLibrary(source, 20, 9, 9, nullptr, bm32::clBlack32).TileCount, 6);
  EXPECT_EQ(BuildPieceLibrary(
                source, 20, 3, 2, [](int) { return false; }, bm32::clBlack32)
                .TileCount,
            0);
  // A piece cut where the source is transparent is measured as it is
  // placed: over the ground colour, not as the colours kept there.
  source.FillRectClipped(0, 0, 20, 20, bm32::MakeColor32(0, 255, 0, 0));
  pieces = BuildPieceLibrary(source, 20, 3, 2, nullptr, bm32::MakeColor32(240, 0, 0));
  EXPECT_EQ(pieces.MeanR(1, 2, 2), 240);
  EXPECT_EQ(pieces.MeanG(1, 2, 2), 0);
}

TEST(LibraryMgt, PlotPutsGreyInTheMiddle) {
  bm32::TBitmap32 plot;
  PlotColors(plot, 100, {bm32::MakeColor32(128, 128, 128)});
  EXPECT_EQ(plot.Width(), 100);
  EXPECT_EQ(plot.GetPixelUnchecked(3, 3), bm32::MakeColor32(240, 240, 240));
  // Cb = Cr = 0: the dot covers (49, 49) to (50, 50).
  EXPECT_EQ(plot.GetPixelUnchecked(49, 49), bm32::MakeColor32(128, 128, 128));
  EXPECT_EQ(plot.GetPixelUnchecked(50, 50), bm32::MakeColor32(128, 128, 128));
  // A plot of a look of its own: its ground, outline and grid lines.
  const TPlotLook dark{bm32::MakeColor32(48, 50, 54), bm32::MakeColor32(20, 20, 20),
                       bm32::MakeColor32(34, 35, 37)};
  PlotColors(plot, 100, {bm32::MakeColor32(128, 128, 128)}, dark);
  EXPECT_EQ(plot.GetPixelUnchecked(3, 3), dark.Ground);
  EXPECT_EQ(plot.GetPixelUnchecked(0, 3), dark.Frame);
  EXPECT_EQ(plot.GetPixelUnchecked(25, 3), dark.Lines);
  EXPECT_EQ(plot.GetPixelUnchecked(49, 49), bm32::MakeColor32(128, 128, 128));
  float y, cb, cr;
  RGBToYCbCr(bm32::MakeColor32(255, 255, 255), y, cb, cr);
  EXPECT_NEAR(y, 1.0f, 1e-5);
  EXPECT_NEAR(cb, 0.0f, 1e-5);
}

}  // namespace
}  // namespace mosaic
