// What a build reads of a library of large photographs, as Start runs it:
// each picture once, reduced by the codec to the least size the build asks
// for, in the circle build as in the rectangular one. A picture read
// whole for each segment or cell would take seconds per build.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mosaic/app/MainProgram.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/AtomicFile.h"

namespace mosaic {
namespace {

class BuildReadsTest : public FormBuildTest {
 protected:
  // A photo-like JPEG of W x H in shades about Colour.
  std::string Photo(const std::string& name, QColor colour, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        image.setPixelColor(x, y,
                            QColor((colour.red() + x * 40 / w) % 256,
                                   (colour.green() + y * 40 / h) % 256, colour.blue()));
    return Picture(home_.Path() + "/photos/", name, image);
  }
};

struct TRead {
  int tile, minWidth, minHeight, width, height;
};

TEST_F(BuildReadsTest, EachPictureIsReadOnceAndReducedInEveryLayout) {
  constexpr int Side = 1600;
  TForm1 form;
  form.show();
  Prepare(form);
  const std::vector<std::string> photos = {Photo("red.jpg", QColor(200, 30, 30), Side, Side),
                                           Photo("grey.jpg", QColor(120, 120, 120), Side, Side),
                                           Photo("blue.jpg", QColor(30, 30, 200), Side, Side)};
  platform::WriteFileAtomic(form.LibrariesFolder + "Flat.lst",
                            photos[0] + "\r\n" + photos[1] + "\r\n" + photos[2] + "\r\n");
  form.BuildStartupLists();
  ASSERT_TRUE(form.LibraryChange(1));
  ASSERT_EQ(Library.TileCount, 3);

  std::mutex lock;
  std::vector<TRead> reads;
  form.OnTileRead = [&](int tile, int minWidth, int minHeight, int width, int height) {
    const std::lock_guard<std::mutex> hold(lock);
    reads.push_back({tile, minWidth, minHeight, width, height});
  };
  for (const char* kind : {"Radio1", "Radio2"}) {
    SCOPED_TRACE(kind);
    Find<QRadioButton>(form, kind)->setChecked(true);
    reads.clear();
    Find<QPushButton>(form, "StartBtn")->click();
    ASSERT_TRUE(form.ResultShown);
    // Many cells or segments, and every picture read once at most.
    EXPECT_GT(std::string(kind) == "Radio1" ? Grid.CellCount() : form.SegmentsPlaced, 20);
    ASSERT_FALSE(reads.empty());
    std::map<int, int> timesRead;
    for (const TRead& r : reads) {
      SCOPED_TRACE("tile " + std::to_string(r.tile));
      EXPECT_EQ(++timesRead[r.tile], 1);
      // The codec's largest reduction that keeps the least size asked.
      ASSERT_GT(r.minWidth, 0);
      ASSERT_GT(r.minHeight, 0);
      int scale = 1;
      while (scale < 8 && Side / (2 * scale) >= std::max(r.minWidth, r.minHeight)) scale *= 2;
      EXPECT_EQ(r.width, Side / scale) << "asked " << r.minWidth << " x " << r.minHeight;
      EXPECT_EQ(r.height, Side / scale);
      EXPECT_LT(r.width, Side);
    }
  }
  form.OnTileRead = nullptr;
}

}  // namespace
}  // namespace mosaic
