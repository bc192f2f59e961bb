// A photo taken with the camera turned says so in its file; the program reads
// it upright wherever it loads a picture: sources and tiles (whole and
// reduced), masks and textures, and the signatures of the tile analysis.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bitmap32/BM32.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_params.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

constexpr int kUprightWidth = 96, kUprightHeight = 66;

// The upright picture: nine flat blocks of distinct colours, so a turn or a
// mirror moves every one of them.
imaging::TRGB UprightPixel(int x, int y) {
  const int block = (y * 3 / kUprightHeight) * 3 + x * 3 / kUprightWidth;
  return imaging::TRGB{static_cast<uint8_t>(30 + block * 25),
                       static_cast<uint8_t>(220 - block * 20),
                       static_cast<uint8_t>(block % 2 ? 200 : 40)};
}

// Where upright pixel (X, Y) is stored under Orientation, for a stored
// picture of W x H (the upright one's sides swapped for 5 to 8).
void StoredPlace(int orientation, int x, int y, int& sx, int& sy) {
  const int w = kUprightWidth, h = kUprightHeight;
  switch (orientation) {
    case 2:
      sx = w - 1 - x, sy = y;
      break;
    case 3:
      sx = w - 1 - x, sy = h - 1 - y;
      break;
    case 4:
      sx = x, sy = h - 1 - y;
      break;
    case 5:
      sx = y, sy = x;
      break;
    case 6:
      sx = y, sy = w - 1 - x;
      break;
    case 7:
      sx = h - 1 - y, sy = w - 1 - x;
      break;
    case 8:
      sx = h - 1 - y, sy = x;
      break;
    default:
      sx = x, sy = y;
      break;
  }
}

// Writes the picture as a camera turned by Orientation stores it.
void WriteTurned(const std::string& fileName, int orientation) {
  const bool sideways = orientation >= 5;
  imaging::TIEBitmap stored(sideways ? kUprightHeight : kUprightWidth,
                            sideways ? kUprightWidth : kUprightHeight, imaging::ie24RGB);
  for (int y = 0; y < kUprightHeight; ++y)
    for (int x = 0; x < kUprightWidth; ++x) {
      int sx, sy;
      StoredPlace(orientation, x, y, sx, sy);
      stored.SetPixel24(sx, sy, UprightPixel(x, y));
    }
  auto io = imaging::TImagingIO::CreateForBitmap(&stored);
  io->Params().HasEXIFData = true;
  io->Params().SetEXIFOrientation(orientation);
  io->SaveToFile(fileName);
  ASSERT_FALSE(io->Aborting) << fileName;
}

// Every pixel of the picture, as platform::TBitmap rows hold them (B, G, R).
void ExpectUpright(platform::TBitmap& picture, const std::string& what) {
  picture.SetPixelFormat(platform::pf24bit);
  ASSERT_EQ(picture.Width(), kUprightWidth) << what;
  ASSERT_EQ(picture.Height(), kUprightHeight) << what;
  int wrong = 0;
  for (int y = 0; y < kUprightHeight; ++y) {
    const uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < kUprightWidth; ++x) {
      // Lossy formats blur the blocks' edges: only their inner pixels count.
      if (UprightPixel(std::max(x - 4, 0), y) !=
              UprightPixel(std::min(x + 4, kUprightWidth - 1), y) ||
          UprightPixel(x, std::max(y - 4, 0)) !=
              UprightPixel(x, std::min(y + 4, kUprightHeight - 1)))
        continue;
      const imaging::TRGB want = UprightPixel(x, y);
      const uint8_t* p = row + 3 * x;
      wrong += std::abs(p[0] - want.b) > 12 || std::abs(p[1] - want.g) > 12 ||
               std::abs(p[2] - want.r) > 12;
    }
  }
  EXPECT_EQ(wrong, 0) << what;
}

TEST(PictureOrientation, EveryLoaderTurnsThePictureUpright) {
  platform::EnsureGuiApplication();
  platform::testing::TempDir dir;
  for (const char* ext : {"tif", "jpg"}) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      const std::string name =
          dir.File("turned" + std::to_string(orientation) + "." + std::string(ext));
      WriteTurned(name, orientation);
      const std::string what = name;
      platform::TBitmap tile, reduced, texture;
      ASSERT_TRUE(LoadTilePicture(name, tile)) << what;
      ExpectUpright(tile, what + " as a tile");
      ASSERT_TRUE(LoadTilePictureAtLeast(name, reduced, kUprightWidth / 2, kUprightHeight / 2))
          << what;
      reduced.SetPixelFormat(platform::pf24bit);
      EXPECT_EQ(reduced.Width() * kUprightHeight, reduced.Height() * kUprightWidth)
          << what << " reduced";
      LoadPicture(name, texture);
      ExpectUpright(texture, what + " as a texture");
      bm32::TBitmap32 mask;
      LoadPicture32(name, mask);
      EXPECT_EQ(mask.Width(), kUprightWidth) << what << " as a mask";
      EXPECT_EQ(mask.Height(), kUprightHeight) << what << " as a mask";
    }
  }
}

TEST(PictureOrientation, TurnedTilesAreSignedAsTheUprightPicture) {
  platform::EnsureGuiApplication();
  platform::testing::TempDir dir;
  TTileLibrary library;
  library.SetTileCount(8);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    // JPEG tiles go through the reduced read of the analysis.
    const char* ext = orientation % 2 ? ".jpg" : ".tif";
    library.TileNames[orientation] = dir.File("t" + std::to_string(orientation) + ext);
    WriteTurned(library.TileNames[orientation], orientation);
  }
  ASSERT_TRUE(
      AnalyseLibrary(library, dir.File("cache.dat"), 1.25f, AnalysisTileLoader(1.25f), nullptr, 2)
          .Completed);
  for (int tile = 2; tile <= 8; ++tile)
    for (int c = 1; c <= 3; ++c)
      for (int r = 1; r <= 3; ++r) {
        SCOPED_TRACE(std::to_string(tile) + " block " + std::to_string(c) + "," +
                     std::to_string(r));
        EXPECT_NEAR(library.MeanR(tile, c, r), library.MeanR(1, c, r), 6);
        EXPECT_NEAR(library.MeanG(tile, c, r), library.MeanG(1, c, r), 6);
        EXPECT_NEAR(library.MeanB(tile, c, r), library.MeanB(1, c, r), 6);
      }
}

}  // namespace
}  // namespace mosaic
