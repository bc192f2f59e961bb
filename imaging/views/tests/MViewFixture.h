// The thumbnail grid's tests: a fixture that makes pictures in a folder of
// its own and pumps the events, and pages of a DCX file.
#pragma once

#include "imaging/views/imagingmview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingmview_Widget.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"
#include "platform/tests/IconTheme.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/WmfWriter.h"

// Of a named namespace: the grid's test files share one fixture class, as
// the test framework asks of the cases of one suite.
namespace imaging::mviewtest {

inline TRGB ColourOf(int i) {
  return TRGB{static_cast<uint8_t>(20 + i * 11), static_cast<uint8_t>(200 - i * 7),
              static_cast<uint8_t>(i * 29)};
}

// Bmp := W x H pixels all in Colour.
inline void MakeFlat(TIEBitmap& bmp, int w, int h, TRGB colour) {
  bmp.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixel24(x, y, colour);
}

class MViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::EnsureWidgetApplication(); }
  void SetUp() override { InitializeImageIO(); }

  // A BMP of W x H in the colour of I.
  std::string Picture(int i, int w = 40, int h = 30, const std::string& name = {}) {
    TIEBitmap bmp;
    MakeFlat(bmp, w, h, ColourOf(i));
    const std::string path = dir.File(name.empty() ? "p" + std::to_string(i) + ".bmp" : name);
    TImagingIO::CreateForBitmap(&bmp)->SaveToFile(path);
    return path;
  }
  std::string Broken(const std::string& name) {
    const std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary) << "BM this is no picture at all";
    return path;
  }
  // Runs the event loop until Done or a minute.
  static bool Pump(const std::function<bool()>& done) { return platform::testing::PumpUntil(done); }
  // The colour of the middle of image I as held by the store (no load).
  static TRGB HeldColour(TImagingMView& v, int i) {
    EXPECT_TRUE(v.IsHeld(i)) << "image " << i;
    if (!v.IsHeld(i)) return {};
    TIEBitmap* b = v.GetBitmap(i);
    const TRGB c = b->GetPixel24(b->Width() / 2, b->Height() / 2);
    v.ReleaseBitmap(b, false);
    return c;
  }

  platform::testing::TempDir dir;
};

// Pages of a DCX file in the colours of First, First + 1, ...
inline void WritePages(const std::string& path, int first, int pages) {
  platform::TMemoryStream out;
  for (int page = 0; page < pages; ++page) {
    TIEBitmap bmp;
    MakeFlat(bmp, 40, 30, ColourOf(first + page));
    TIOParamsVals p;
    p.DcxImageIndex = page;  // each page goes after the last
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    WriteDcxStream(out, &bmp, p, progress);
    ASSERT_FALSE(aborted);
  }
  out.SaveToFile(path);
}

}  // namespace imaging::mviewtest
