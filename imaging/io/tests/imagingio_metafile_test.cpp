// Metafiles that the test writes, drawn at their own size and at sizes asked
// for, within the raster limit, with the alpha channel of what they paint;
// found by content with or without the placeable header; data the player
// cannot read refused with the picture unchanged; enhanced metafiles, ours
// and real ones compared with their editor's rendering.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/Metafile_p.h"
#include "platform/System.h"
#include "platform/tests/CraftedMetafiles.h"
#include "platform/tests/EmfWriter.h"
#include "platform/tests/MetafileCorpus.h"
#include "platform/tests/Sanitizer.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestMaterial.h"
#include "platform/tests/WmfWriter.h"

using namespace imaging;

namespace {

const TRGB kRed{0, 0, 255}, kWhite{255, 255, 255};

// In a 400 x 300 frame starting at 100, 100: a red rectangle over the top
// left quarter, a white one below the middle, and a rectangle of a colour
// next to black (the key colour of a drawing over a key) at the bottom
// right; nothing else is painted.
std::vector<uint8_t> Picture(bool placeable, int16_t wide = 400, int16_t high = 300) {
  platform::testing::TWmfWriter w;
  w.SetWindowOrg(100, 100);
  w.SetWindowExt(wide, high);
  w.NullPen();
  w.SolidBrush(0x0000FF);
  w.Rectangle(100, 100, 100 + wide / 2, 100 + high / 2);
  w.SolidBrush(0xFFFFFF);
  w.Rectangle(100 + wide * 5 / 8, 100 + high * 2 / 3, 100 + wide * 7 / 8, 100 + high * 5 / 6);
  w.SolidBrush(0x010203);
  w.Rectangle(100 + wide * 7 / 8, 100 + high * 7 / 8, 100 + wide, 100 + high);
  return placeable ? w.Bytes(96, 100, 100, 100 + wide, 100 + high) : w.Bytes();
}

class MetafileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeImageIO();
    io.SetBackground(platform::clWhite);
  }
  void TearDown() override { IEMetafileRasterLimit = 8000; }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = temp.File(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  // The pixel at a fraction of the picture's width and height.
  TRGB At(double fx, double fy) {
    TIEBitmap& b = *io.TargetBitmap();
    return b.GetPixel24(int(fx * b.Width()), int(fy * b.Height()));
  }
  // Reads the metafile at Path, 1500 pixels high, with its alpha into
  // targets of each kind, whole (its picture filled Fills times) and
  // stopped at each of Steps.
  void ReadEachStepHearingAborting(const std::string& path, int fills,
                                   const std::vector<int>& steps);
  int AlphaAt(double fx, double fy) {
    TIEBitmap& b = *io.TargetBitmap();
    return b.GetAlphaChannel()->GetScanline(int(fy * b.Height()))[int(fx * b.Width())];
  }

  platform::testing::TempDir temp;
  TImagingIO io;
};

// How close a drawing lies to a reference picture of the same size: the
// mean difference of a channel, and the share of pixels that differ by more
// than 64 in one.
struct TLikeness {
  double mean = 0, far = 0;
};

TLikeness Likeness(TIEBitmap& got, TIEBitmap& want) {
  double sum = 0;
  int64_t far = 0;
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x) {
      const TRGB a = got.GetPixel24(x, y), b = want.GetPixel24(x, y);
      const int dr = std::abs(a.r - b.r), dg = std::abs(a.g - b.g), db = std::abs(a.b - b.b);
      sum += dr + dg + db;
      far += std::max({dr, dg, db}) > 64;
    }
  const double pixels = double(got.Width()) * got.Height();
  return {sum / (3 * pixels), double(far) / pixels};
}

}  // namespace

TEST_F(MetafileTest, DrawsAtTheSizeAskedForInItsProportions) {
  const std::string path = Write("picture.wmf", Picture(true));
  const struct {
    int w, h, expectW, expectH;
  } cases[] = {{-1, -1, 400, 300}, {200, -1, 200, 150}, {-1, 60, 80, 60}, {50, 40, 50, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    io.ImportMetafile(path, c.w, c.h, false);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.TargetBitmap()->Width(), c.expectW);
    EXPECT_EQ(io.TargetBitmap()->Height(), c.expectH);
    EXPECT_EQ(io.Params().Width, c.expectW);
    EXPECT_EQ(io.Params().OriginalHeight, c.expectH);
    EXPECT_EQ(io.Params().FileType, ioWMF);
    EXPECT_EQ(io.Params().FileName, path);
    EXPECT_FALSE(io.TargetBitmap()->HasAlphaChannel());
    EXPECT_EQ(At(0.25, 0.25), kRed);
    EXPECT_EQ(At(0.75, 0.75), kWhite);
    EXPECT_EQ(At(0.75, 0.25), kWhite);  // the background
  }
}

TEST_F(MetafileTest, RasterLimitKeepsTheProportions) {
  IEMetafileRasterLimit = 80;
  const struct {
    int16_t wide, high;
    int expectW, expectH;
  } cases[] = {{200, 100, 80, 40}, {100, 100, 80, 80}, {100, 200, 40, 80}, {60, 50, 60, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wide << " x " << c.high);
    io.ImportMetafile(Write("big.wmf", Picture(true, c.wide, c.high)), -1, -1, false);
    EXPECT_EQ(io.TargetBitmap()->Width(), c.expectW);
    EXPECT_EQ(io.TargetBitmap()->Height(), c.expectH);
  }
}

TEST_F(MetafileTest, AlphaIsClearWhereNothingIsPainted) {
  io.ImportMetafile(Write("picture.wmf", Picture(true)), 200, -1, true);
  ASSERT_FALSE(io.Aborting);
  ASSERT_TRUE(io.TargetBitmap()->HasAlphaChannel());
  EXPECT_EQ(AlphaAt(0.25, 0.25), 255);  // red
  EXPECT_EQ(AlphaAt(0.75, 0.75), 255);  // painted in the background's colour
  EXPECT_EQ(AlphaAt(0.75, 0.25), 0);    // not painted
  EXPECT_EQ(At(0.75, 0.25), kWhite);    // the background
  EXPECT_EQ(AlphaAt(0.95, 0.95), 255);  // painted in a colour next to black
  EXPECT_FALSE(io.TargetBitmap()->GetAlphaChannel()->Full());
}

// A chart read with its alpha is drawn once, over a clear picture: its
// pixels are those the drawing over the background gives, its alpha opaque
// wherever it painted, also where it painted the key's own colour or
// touched a pixel so faintly with black that over the key nothing changed
// (which two passes took for the background showing), and clear elsewhere.
// One combined by a raster operation is stopped there and drawn twice, over
// the key and over the background: its alpha clear where the key shows,
// unless a plain colour then covers its page, when its first pass is the
// picture.
TEST_F(MetafileTest, AChartIsDrawnOnceItsAlphaWhatItPainted) {
  const platform::TColor key = 0x010203;
  enum TPage {
    kCovered,
    kTriangle,
    kShort,
    kHatched,
    kCombined,
    kCombinedThenCovered,
    kClipped,
    kNone
  };
  const struct {
    const char* name;
    TPage page;
  } cases[] = {
      {"covered", kCovered},          {"covered by a triangle", kTriangle},
      {"a little short", kShort},     {"hatched", kHatched},
      {"by exclusive or", kCombined}, {"by exclusive or, then covered", kCombinedThenCovered},
      {"within a clip", kClipped},    {"not covered", kNone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::TEmfWriter w;
    if (c.page == kClipped) w.IntersectClip(10, 10, 300, 300);
    w.Pen(0, 0, 5);
    if (c.page == kCombined) w.SetRop2(7);
    if (c.page == kCombinedThenCovered) {
      w.SetRop2(7);
      w.Brush(0x00FF00);
      w.Ellipse(5, 5, 15, 15);
      w.SetRop2(13);
    }
    w.Brush(0xE0E0E0, c.page == kHatched ? 2 : 0);
    // The picture is 200 pixels a side, 212 of the writer's units.
    if (c.page == kTriangle)
      w.Polygon16({{-10, -10}, {600, -10}, {-10, 600}});
    else if (c.page != kNone)
      w.Rectangle(-10, -10, 300, c.page == kShort ? 205 : 300);
    w.SetRop2(13);
    w.Brush(0x0000FF);
    w.Ellipse(20, 20, 90, 90);
    w.Brush(key);
    w.Ellipse(100, 100, 180, 160);
    // Its smoothed edge touches pixels too faintly to change the key.
    w.Brush(0);
    w.Ellipse(120, 20, 190, 80);
    const std::vector<uint8_t> bytes = platform::testing::CraftedBytes(w, 200);
    const int64_t before = platform::metafile::Drawings();
    io.ImportMetafile(Write("chart.emf", bytes), -1, -1, true);
    ASSERT_FALSE(io.Aborting);
    const bool twice = c.page == kCombined,
               hidden = c.page == kCovered || c.page == kTriangle || c.page == kCombinedThenCovered;
    EXPECT_EQ(platform::metafile::Drawings() - before, twice                            ? 3
                                                       : c.page == kCombinedThenCovered ? 2
                                                                                        : 1);
    // What the two drawings give, each alone.
    const platform::TMetafile m = platform::testing::LoadedMetafile(bytes);
    QImage over, overKey;
    m.Draw(200, 200, platform::clWhite, over);
    m.Draw(200, 200, key, overKey);
    TIEBitmap& b = *io.TargetBitmap();
    ASSERT_EQ(b.Width(), 200);
    ASSERT_EQ(b.Height(), 200);
    ASSERT_TRUE(b.HasAlphaChannel());
    int differ = 0, wrong = 0, keyed = 0, faint = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        const QRgb want = over.pixel(x, y);
        const TRGB got = b.GetPixel24(x, y);
        differ += got.r != qRed(want) || got.g != qGreen(want) || got.b != qBlue(want);
        const bool showsKey = (overKey.pixel(x, y) & 0xFFFFFF) == 0x030201;
        const bool showsWhite = (want & 0xFFFFFF) == 0xFFFFFF;
        keyed += showsKey && !showsWhite;
        faint += showsKey && qRed(want) < 255 && qRed(want) == qBlue(want);
        const bool painted = twice ? !showsKey : hidden || !showsKey || !showsWhite;
        wrong += b.GetAlphaChannel()->GetScanline(y)[x] != (painted ? 255 : 0);
      }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(wrong, 0);
    // The figure in the key's colour shows as the key in every case, and
    // the black one's edge touches some pixels faintly.
    EXPECT_GT(keyed, 1000);
    if (c.page == kNone) EXPECT_GT(faint, 10);
    // The hatch over its opaque background covers the page too.
    EXPECT_EQ(b.GetAlphaChannel()->Full(), hidden || c.page == kHatched);
  }
}

TEST_F(MetafileTest, ZeroSideLeavesThePictureAsItWas) {
  io.TargetBitmap()->Allocate(7, 5, ie24RGB);
  io.Params().Width = 7;
  const std::string path = Write("picture.wmf", Picture(true));
  int finished = 0;
  io.OnFinishWork = [&](platform::TObject*) { ++finished; };
  io.ImportMetafile(path, 0, -1, true);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(io.TargetBitmap()->Width(), 7);
  EXPECT_EQ(io.Params().Width, 7);
  EXPECT_EQ(io.Params().FileName, path);
}

TEST_F(MetafileTest, FoundByContentWithOrWithoutThePlaceableHeader) {
  for (bool placeable : {true, false}) {
    SCOPED_TRACE(placeable ? "placeable" : "plain");
    const std::vector<uint8_t> bytes = Picture(placeable);
    platform::TReadOnlyMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    // A plain metafile's first bytes could pass for a picture of another
    // format tried earlier; it must still be found as a metafile.
    EXPECT_EQ(FindStreamFormat(stream), ioWMF);
    io.LoadFromStream(stream);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileType, ioWMF);
    EXPECT_TRUE(io.Params().FileName.empty());
    EXPECT_TRUE(io.TargetBitmap()->HasAlphaChannel());
    EXPECT_EQ(At(0.1, 0.1), kRed);
    if (placeable) {
      EXPECT_EQ(io.TargetBitmap()->Width(), 400);
    }

    const std::string path = Write(placeable ? "a.wmf" : "b.wmf", bytes);
    io.ParamsFromFile(path);
    EXPECT_EQ(io.Params().FileType, ioWMF);
    EXPECT_EQ(io.Params().Width, io.TargetBitmap()->Width());
    EXPECT_EQ(io.Params().Height, io.TargetBitmap()->Height());
  }
}

TEST_F(MetafileTest, DataThePlayerCannotReadIsRefused) {
  std::vector<uint8_t> enhanced(100, 0);
  enhanced[0] = 1;
  enhanced[40] = 0x20, enhanced[41] = 'E', enhanced[42] = 'M', enhanced[43] = 'F';
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'e', 't', 'a', 'f',
                                     'i', 'l', 'e', ' ', 'a', 't', ' ', 'a', 'l', 'l'};
  std::vector<uint8_t> cut = Picture(true);
  cut.resize(30);
  io.TargetBitmap()->Allocate(7, 5, ie24RGB);
  for (const auto& [name, bytes] :
       {std::pair{"enhanced.emf", enhanced}, std::pair{"text.wmf", text}, std::pair{"cut.wmf", cut},
        std::pair{"empty.wmf", std::vector<uint8_t>{}}}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(io.ImportMetafile(Write(name, bytes), -1, -1, true), platform::EInvalidGraphic);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.TargetBitmap()->Width(), 7);
  }
  // Loaded by its name, the broken enhanced metafile is refused the same way.
  ASSERT_NE(FindFileFormatByExtension(".emf"), nullptr);
  EXPECT_THROW(io.LoadFromFile(temp.File("enhanced.emf")), platform::EInvalidGraphic);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.TargetBitmap()->Width(), 7);
}

// A metafile that loads but that the player refuses while drawing leaves the
// picture, its alpha and its parameters as they were. Fills of the area of
// one colour, in turn white and red, cover the whole picture each on the
// white background and until the player refuses them; on the alpha pass's
// key colour they fill nothing, so only the picture's own pass fails.
TEST_F(MetafileTest, DrawingThePlayerRefusesLeavesThePictureAsItWas) {
  const auto fills = [this](int count) {
    platform::testing::TEmfWriter w;
    for (int i = 0; i < count; ++i) {
      w.Brush(i % 2 ? 0xFFFFFF : 0x0000FF);
      w.FloodFill(10, 10, i % 2 ? 0x0000FF : 0xFFFFFF, 1);
    }
    return Write("fills.emf", w.Bytes(5000, 5000));
  };
  TIEBitmap& target = *io.TargetBitmap();
  target.Allocate(7, 5, ie24RGB);
  target.GetAlphaChannel()->GetScanline(0)[0] = 9;
  io.Params().Width = 7;
  io.Params().FileType = ioBMP;
  EXPECT_THROW(io.ImportMetafile(fills(10), 400, 400, true), platform::EInvalidGraphic);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(target.Width(), 7);
  EXPECT_EQ(target.PixelFormat(), ie24RGB);
  ASSERT_TRUE(target.HasAlphaChannel());
  EXPECT_EQ(target.GetAlphaChannel()->GetScanline(0)[0], 9);
  EXPECT_EQ(io.Params().Width, 7);
  EXPECT_EQ(io.Params().FileType, ioBMP);
  // Fewer fills are drawn.
  io.ImportMetafile(fills(2), 400, 400, true);
  EXPECT_EQ(target.Width(), 400);
}

// A drawing is stopped once Aborting is raised, as a Cancel raises it
// while the drawing tells its progress: the picture, its alpha channel and
// its parameters stay as they were, nothing is refused, and little of the
// drawing was done after it heard the flag, whichever pass it was in.
TEST_F(MetafileTest, ADrawingStopsOnceAbortingIsRaised) {
  platform::testing::TEmfWriter w;
  w.Brush(0x0000FF);
  for (int i = 0; i < 3000; ++i) {
    const int32_t x = i * 7919 % 380, y = i * 104729 % 380;
    w.Ellipse(x, y, x + 20, y + 20);
  }
  const std::string path = Write("markers.emf", platform::testing::CraftedBytes(w, 400));
  int64_t before = platform::metafile::PixelsWorked();
  io.ImportMetafile(path, -1, -1, true);
  const int64_t whole = platform::metafile::PixelsWorked() - before;
  ASSERT_FALSE(io.Aborting);
  for (const int at : {20, 70}) {
    SCOPED_TRACE(at);
    TIEBitmap& target = *io.TargetBitmap();
    target.Allocate(7, 5, ie24RGB);
    target.GetAlphaChannel()->GetScanline(0)[0] = 9;
    io.Params().Width = 7;
    io.Params().FileName = "before.bmp";
    std::vector<int> told;
    io.OnProgress = [&](platform::TObject*, int percent) {
      told.push_back(percent);
      if (percent >= at) io.Aborting = true;
    };
    before = platform::metafile::PixelsWorked();
    EXPECT_NO_THROW(io.ImportMetafile(path, -1, -1, true));
    const int64_t done = platform::metafile::PixelsWorked() - before;
    io.OnProgress = nullptr;
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(target.Width(), 7);
    ASSERT_TRUE(target.HasAlphaChannel());
    EXPECT_EQ(target.GetAlphaChannel()->GetScanline(0)[0], 9);
    EXPECT_EQ(io.Params().Width, 7);
    EXPECT_EQ(io.Params().FileName, "before.bmp");
    // Both passes report, the alpha pass the first half.
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_GE(told.back(), at);
    EXPECT_LT(done, whole * (at + 10) / 100);
  }
}

// Every step of setting a large drawing up hears Aborting, as a Cancel
// raises it: raised as the picture's fill begins, as the drawing is taken
// into the target (told from 95) and, for a drawing combined by a raster
// operation, drawn twice, as the alpha is taken between the passes (told
// from 45 to 50) and as the second pass begins (50), the read ends without
// another row laid or anything drawn, the picture and its parameters as
// they were. A whole read fills its picture once and takes it into the
// target with its alpha; drawn twice, it fills it once more for the first
// pass and takes the alpha from it once (the second pass does not fill it
// again). So for a target in memory, one held in a framework bitmap of its
// own (as a view's legacy bitmap is) and one held in a framework bitmap of
// the caller's, which still holds the picture once it is read.
TEST_F(MetafileTest, EveryStepOfSettingADrawingUpHearsAborting) {
  platform::testing::TEmfWriter combining;
  combining.SetRop2(7);
  combining.Rectangle(0, 0, 10, 10);
  // Records after it, for its first drawing to be stopped early in the
  // progress.
  for (int i = 0; i < 1000; ++i) combining.MoveTo(i, i);
  const struct {
    const char* what;
    std::string path;
    int fills;
    std::vector<int> steps;
  } files[] = {
      {"drawn once",
       Write("empty.emf", platform::testing::CraftedBytes(platform::testing::TEmfWriter(), 1500)),
       1,
       {0, 97}},
      {"drawn twice",
       Write("combining.emf", platform::testing::CraftedBytes(combining, 1500)),
       3,
       {0, 47, 50, 97}}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    ReadEachStepHearingAborting(file.path, file.fills, file.steps);
  }
}

void MetafileTest::ReadEachStepHearingAborting(const std::string& path, int fills,
                                               const std::vector<int>& steps) {
  TIEBitmap inMemory, inOwnFrame;
  inMemory.SetLocation(ieMemory);
  inOwnFrame.SetLocation(ieTBitmap);
  platform::TBitmap frame;
  TIEBitmap inCallersFrame;
  inCallersFrame.AttachTBitmap(&frame, true);
  const struct {
    const char* what;
    TIEBitmap* target;
  } targets[] = {{"in memory", &inMemory},
                 {"in a framework bitmap of its own", &inOwnFrame},
                 {"in the caller's framework bitmap", &inCallersFrame}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t.what);
    io.SetAttachedBitmap(t.target);
    TIEBitmap& target = *t.target;
    int64_t rows = platform::metafile::RowsInBands();
    io.ImportMetafile(path, -1, -1, true);
    ASSERT_FALSE(io.Aborting);
    ASSERT_EQ(target.Height(), 1500);
    EXPECT_EQ(target.Location() == ieTBitmap, t.target != &inMemory);
    EXPECT_EQ(target.GetPixel24(700, 700), kWhite);
    EXPECT_EQ(platform::metafile::RowsInBands() - rows, (fills + 1) * 1500);
    rows = platform::metafile::RowsInBands();
    io.ImportMetafile(path, -1, -1, false);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(platform::metafile::RowsInBands() - rows, 2 * 1500);
    if (t.target == &inCallersFrame) {
      EXPECT_EQ(target.GetTBitmap(), &frame);
      EXPECT_EQ(frame.Height(), 1500);
    }
    for (const int at : steps) {
      SCOPED_TRACE(at);
      target.Allocate(7, 5, ie24RGB);
      io.Params().Width = 7;
      int raisedAt = -1;
      bool raised = false;
      int64_t work = 0;
      io.OnProgress = [&](platform::TObject*, int percent) {
        if (raised || percent < at) return;
        raisedAt = percent;
        raised = true;
        io.Aborting = true;
        rows = platform::metafile::RowsInBands();
        work = platform::metafile::PixelsWorked();
      };
      EXPECT_NO_THROW(io.ImportMetafile(path, -1, -1, true));
      io.OnProgress = nullptr;
      ASSERT_TRUE(raised);
      EXPECT_EQ(raisedAt, at);
      EXPECT_TRUE(io.Aborting);
      EXPECT_EQ(platform::metafile::RowsInBands(), rows);
      EXPECT_EQ(platform::metafile::PixelsWorked(), work);
      EXPECT_EQ(target.Width(), 7);
      EXPECT_EQ(target.Height(), 5);
      EXPECT_EQ(io.Params().Width, 7);
      if (t.target == &inCallersFrame) {
        EXPECT_EQ(frame.Width(), 7);
      }
    }
  }
  io.SetAttachedBitmap(nullptr);
}

// Files of a few kilobytes whose glyphs or figures each cover the picture, read
// as a source picture is, at the raster limit: refused with the bound's
// refusal once their work passes it, the picture kept. The limit is brought
// down to 2000 x 2000, as the bound follows the picture's size: the
// players' own tests take more such files at the limit's usual 8000 x 8000,
// where each such drawing takes the best part of a second.
TEST_F(MetafileTest, CraftedFilesCoveringThePictureOverAndOverAreRefused) {
  platform::EnsureWidgetApplication();
  IEMetafileRasterLimit = 2000;
  using namespace platform::testing;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"stacked.emf", CraftedBytes(StackedText(3000))},
      {"rectangles.wmf", CoveringWmfRectangles(200)},
  };
  TIEBitmap& target = *io.TargetBitmap();
  target.Allocate(7, 5, ie24RGB);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string refusal;
    try {
      io.LoadFromFile(Write(c.name, c.bytes));
    } catch (const platform::EInvalidGraphic& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, "Metafile covers its picture too many times over to be drawn");
    EXPECT_EQ(target.Width(), 7);
  }
}

// An enhanced metafile loaded by its name: drawn at its frame's size, its
// type found by content too, transparent where it paints nothing.
TEST_F(MetafileTest, EnhancedMetafileLoadsByNameAndByContent) {
  platform::testing::TEmfWriter w;
  w.Pen(0, 0, 5);
  w.Brush(0x0000FF);
  w.Rectangle(0, 0, 100, 100);
  const std::string path = Write("drawing.emf", w.Bytes(5000, 2500));
  const std::string hidden = Write("drawing.bin", w.Bytes(5000, 2500));
  EXPECT_EQ(FindFileFormat(path, true), ioEMF);
  EXPECT_EQ(FindFileFormat(hidden, false), ioEMF);
  io.LoadFromFile(path);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileType, ioEMF);
  EXPECT_EQ(io.TargetBitmap()->Width(), 189);
  EXPECT_EQ(io.TargetBitmap()->Height(), 94);
  EXPECT_EQ(At(0.1, 0.2), kRed);
  EXPECT_EQ(AlphaAt(0.1, 0.2), 255);
  EXPECT_EQ(AlphaAt(0.9, 0.9), 0);
  io.ParamsFromFile(path);
  EXPECT_EQ(io.Params().FileType, ioEMF);
  EXPECT_EQ(io.Params().Width, 189);
}

// Fonts are the application's: in a program that has made none metafile
// text is refused, while a text record of no characters still fills its box.
// Once a test has made the application it lives on in the process, so the
// case runs again in a process of its own.
TEST_F(MetafileTest, WithoutAnApplicationTextIsRefusedAndABoxOfNoTextDrawn) {
  if (!std::getenv("QP_CASE_ALONE")) {
    // The child runs this case alone, whichever shard of the cases this is.
    std::vector<std::string> env{"QP_CASE_ALONE=1"};
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("GTEST_", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = platform::ExeName();
    std::string filter =
        "--gtest_filter=MetafileTest.WithoutAnApplicationTextIsRefusedAndABoxOfNoTextDrawn";
    char* argv[] = {self.data(), filter.data(), nullptr};
    // Its report goes to a file, shown only when it fails, so that the
    // case is counted once.
    const std::string log = temp.File("alone.log");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &files, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream in(log);
    const std::string report{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "alone:\n" << report;
    return;
  }
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  platform::testing::TEmfWriter w;
  w.Font(60, u"DejaVu Sans");
  w.BkColor(0x0000FF);
  w.SmallTextOut(0, 0, 0x2, {0, 0, 100, 100}, u"");
  io.LoadFromFile(Write("box.emf", w.Bytes(5000, 5000)));
  ASSERT_EQ(io.TargetBitmap()->Width(), 189);
  EXPECT_EQ(At(0.25, 0.25), kRed);
  EXPECT_EQ(At(0.75, 0.75), kWhite);
  w.SmallTextOut(0, 0, 0, {0, 0, 100, 100}, u"H");
  EXPECT_THROW(io.LoadFromFile(Write("text.emf", w.Bytes(5000, 5000))), platform::EInvalidGraphic);
}

// Drawings that the vector editor exported both as enhanced metafiles and as
// PNG pictures, loaded through the component at the PNG's size: on average
// a channel lies within 3 of the editor's own rendering and under 1 % of
// the pixels differ by more than 64 in a channel (edges are smoothed a
// little differently).
TEST_F(MetafileTest, RealDrawingsMatchTheirEditorsRendering) {
  platform::EnsureWidgetApplication();
  const std::string dir = platform::testing::MaterialDir("emf-derived", "");
  QP_REQUIRE_MATERIAL(dir, "emf-derived (inkscape)");
  int drawings = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".emf") continue;
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    TImagingIO png;
    png.LoadFromFile(dir + "/" + name + ".png");
    ASSERT_FALSE(png.Aborting);
    TIEBitmap& want = *png.TargetBitmap();
    io.ImportMetafile(entry.path().string(), want.Width(), want.Height(), false);
    ASSERT_FALSE(io.Aborting);
    TIEBitmap& got = *io.TargetBitmap();
    ASSERT_EQ(got.Width(), want.Width());
    ASSERT_EQ(got.Height(), want.Height());
    const TLikeness like = Likeness(got, want);
    EXPECT_LT(like.mean, 3.0);
    EXPECT_LT(like.far, 0.01);
    ++drawings;
  }
  EXPECT_EQ(drawings, 4);
}

// The vector editor's drawings exported as metafiles of the older kind
// (scripts/make-metafiles.sh), each beside the editor's own PNG picture of
// it: the plain drawings made for it, on pages of every unit, and those of
// its examples and of the other drawings made for it that the older kind
// carries whole (no gradients, transparency or filters). Each metafile,
// loaded through the component at the picture's size, fills it as the
// editor draws it: on average a channel lies within 12 of the editor's
// rendering (its thinnest lines and its text are smoothed a little
// differently), within 5 over them all, and under 10 % of the pixels
// differ by more than 64 in a channel. Drawn as its top left corner,
// enlarged, a plain drawing lies 70 or more away.
TEST_F(MetafileTest, EditorsOlderMetafilesMatchItsRendering) {
  platform::EnsureWidgetApplication();
  const std::string dir = platform::testing::MaterialDir("metafiles-inkscape", "");
  QP_REQUIRE_MATERIAL(dir, "metafiles-inkscape (inkscape)");
  std::vector<std::string> names = {"art-nouveau-P3",
                                    "data_uri",
                                    "flowsample",
                                    "flow-go",
                                    "i18n",
                                    "live-path-effects-gears",
                                    "live-path-effects-pathalongpath",
                                    "live-path-effects-curvestitch",
                                    "tiger",
                                    "text-on-path",
                                    "tref",
                                    "drawn-chart",
                                    "drawn-pictures",
                                    "drawn-text"};
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string stem = entry.path().stem().string();
    if (entry.path().extension() == ".png" && stem.rfind("inkscape-drawn-plain-", 0) == 0)
      names.push_back(stem.substr(std::string_view("inkscape-").size()));
  }
  std::sort(names.begin(), names.end());
  double sumOfMeans = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string base = dir + "/inkscape-" + name;
    ASSERT_TRUE(std::filesystem::exists(base + ".wmf"));
    TImagingIO png;
    png.LoadFromFile(base + ".png");
    ASSERT_FALSE(png.Aborting);
    TIEBitmap& want = *png.TargetBitmap();
    io.ImportMetafile(base + ".wmf", want.Width(), want.Height(), false);
    ASSERT_FALSE(io.Aborting);
    TIEBitmap& got = *io.TargetBitmap();
    ASSERT_EQ(got.Width(), want.Width());
    ASSERT_EQ(got.Height(), want.Height());
    const TLikeness like = Likeness(got, want);
    EXPECT_LT(like.mean, 12.0);
    EXPECT_LT(like.far, 0.10);
    sumOfMeans += like.mean;
  }
  // The sixteen plain drawings and the others named.
  ASSERT_EQ(names.size(), 30u);
  EXPECT_LT(sumOfMeans / double(names.size()), 5.0);
}

// The real metafiles that a program made (charts with dotted grids and
// thousands of small records, drawings with text, dashes, gradients and
// pictures, office pages; scripts/make-metafiles.sh), at least Least of
// them, each read as the component reads them: at its own size and at the
// thumbnail widths 32, 100 and 256. None is refused. The drawings, a file
// at a width each, are dealt out in turn to a maker's slices, a case each
// (a dense chart at its own size takes the best part of a second; a count
// of slices prime to that of the sizes gives each slice every size): slices
// of a list read when the case runs, as the material may be made after the
// cases are listed. Under the address sanitizer, several times slower, a
// twelfth of each slice's drawings (the files sorted by name, so the same
// every run).
namespace {

struct TRealMetafiles {
  const char* maker;  // the folder of the test material
  size_t least;
  int slices;
};

const TRealMetafiles kRealMetafiles[] = {
    // gnuplot's charts at three sizes and in the terminal's other settings.
    {"metafiles-gnuplot", 60, 5},
    // Inkscape's examples and drawings made for it, as EMF and WMF.
    {"metafiles-inkscape", 60, 5},
    // LibreOffice's spreadsheet charts, drawn with their data, and Draw's
    // pages, as EMF and WMF.
    {"metafiles-libreoffice", 30, 7},
    // gnuplot's charts of dense data: noise and random walks of 1,000 to
    // 20,000 samples in every plotting style (lines, steps, filled steps,
    // impulses, boxes, points, filled curves, stacked areas), at three sizes.
    {"metafiles-gnuplot-dense", 64, 9},
    // LibreOffice's spreadsheet charts of thousands of rows of noise and of
    // random walks (lines, areas, bars, points), as EMF and WMF.
    {"metafiles-libreoffice-dense", 16, 3},
};

struct TRealSlice {
  const TRealMetafiles* files;
  int slice;
};

std::vector<TRealSlice> RealSlices() {
  std::vector<TRealSlice> slices;
  for (const TRealMetafiles& m : kRealMetafiles)
    for (int i = 0; i < m.slices; ++i) slices.push_back({&m, i});
  return slices;
}

std::string RealSliceName(const TRealSlice& s) {
  std::string name = std::string(s.files->maker).substr(std::string_view("metafiles-").size());
  std::replace(name.begin(), name.end(), '-', '_');
  return name + "_Slice" + std::to_string(s.slice + 1) + "Of" + std::to_string(s.files->slices);
}

void PrintTo(const TRealSlice& s, std::ostream* os) {
  *os << RealSliceName(s);
}

class RealMetafileTest : public MetafileTest, public ::testing::WithParamInterface<TRealSlice> {};

}  // namespace

TEST_P(RealMetafileTest, IsDrawnAtEverySize) {
  const TRealMetafiles& m = *GetParam().files;
  const int slice = GetParam().slice;
  platform::EnsureWidgetApplication();
  const std::string dir = platform::testing::MaterialDir(m.maker, "");
  QP_REQUIRE_MATERIAL(dir, std::string(m.maker) + " (scripts/make-metafiles.sh)");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".emf" || entry.path().extension() == ".wmf")
      files.push_back(entry.path().string());
  ASSERT_GE(files.size(), m.least);
  std::sort(files.begin(), files.end());
  constexpr int kWidths[] = {-1, 32, 100, 256};
  constexpr size_t kSizes = std::size(kWidths);
  int drawn = 0;
  for (size_t d = size_t(slice), nth = 0; d < files.size() * kSizes; d += size_t(m.slices), ++nth) {
    if (platform::testing::kSanitized && nth % 12 != 0) continue;
    const size_t i = d / kSizes, k = d % kSizes;
    const std::string& file = files[i];
    const int width = kWidths[k];
    SCOPED_TRACE(::testing::Message() << file << " at " << width);
    std::string refusal;
    try {
      io.ImportMetafile(file, width, -1, false);
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, "");
    EXPECT_FALSE(io.Aborting);
    if (width > 0) {
      EXPECT_EQ(io.TargetBitmap()->Width(), width);
    }
    ++drawn;
  }
  // Every slice has its share, the sanitizer's sample too.
  EXPECT_GT(drawn, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryMaker, RealMetafileTest, ::testing::ValuesIn(RealSlices()),
                         [](const ::testing::TestParamInfo<TRealSlice>& info) {
                           return RealSliceName(info.param);
                         });

// A block transfer whose raster operation leaves the picture as it is
// draws nothing, and does not make a drawing combine with the picture:
// drawings that end with one, as office programs' do, of either format,
// over the whole picture or of a bitmap it ignores, and a transfer through
// a mask whose 0s leave the picture, are drawn once with their alpha,
// clear where nothing else painted.
TEST_F(MetafileTest, ATransferThatLeavesThePictureDrawsNothing) {
  constexpr uint32_t kKeep = 0x00AA0029;
  const auto figures = [](auto& w) { w.Rectangle(10, 10, 60, 60); };
  platform::testing::TEmfWriter overAll, ofBitmap, masked;
  for (auto* w : {&overAll, &ofBitmap, &masked}) {
    w->Brush(0x0000FF);
    figures(*w);
  }
  overAll.BitBlt(0, 0, 200, 200, kKeep, 0, 0, {});
  ofBitmap.BitBlt(0, 0, 200, 200, kKeep, 2, 2, {0xFF, 0xFF00, 0xFF0000, 0}, 0, 0, 2, 2);
  // The mask's one 1 in the corner takes the source.
  masked.PlgBlt({{100, 100}, {200, 100}, {100, 200}}, 2, 2, {0xFF00, 0xFF00, 0xFF00, 0xFF00}, 2, 2,
                {1, 0, 0, 0});
  platform::testing::TWmfWriter older;
  older.SetWindowExt(200, 200);
  older.SolidBrush(0x0000FF);
  figures(older);
  older.PatBlt(0, 0, 200, 200, kKeep);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"enhanced, over the picture", platform::testing::CraftedBytes(overAll, 200)},
               {"enhanced, of a bitmap", platform::testing::CraftedBytes(ofBitmap, 200)},
               {"enhanced, through a mask", platform::testing::CraftedBytes(masked, 200)},
               {"older format", older.Bytes(96, 0, 0, 200, 200)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool wmf = c.bytes[0] == 0xD7;
    const int64_t before = platform::metafile::Drawings();
    io.ImportMetafile(Write(wmf ? "kept.wmf" : "kept.emf", c.bytes), -1, -1, true);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(platform::metafile::Drawings() - before, 1);
    TIEBitmap& b = *io.TargetBitmap();
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(AlphaAt(0.15, 0.15), 255);  // the rectangle
    EXPECT_EQ(AlphaAt(0.4, 0.4), 0);      // under the transfer alone
    EXPECT_EQ(AlphaAt(0.9, 0.9), 0);
    const platform::TMetafile m = platform::testing::LoadedMetafile(c.bytes);
    QImage over;
    m.Draw(b.Width(), b.Height(), platform::clWhite, over);
    int differ = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const QRgb want = over.pixel(x, y);
        const TRGB got = b.GetPixel24(x, y);
        differ += got.r != qRed(want) || got.g != qGreen(want) || got.b != qBlue(want);
      }
    EXPECT_EQ(differ, 0);
  }
}

// Text of a metafile of the older format read with its alpha is the text
// drawn over the background, its smoothed edges included: in faces of
// letters and of symbols, small and large, upright and slanted, black and
// coloured, over nothing and over a figure of another colour.
TEST_F(MetafileTest, TextReadWithItsAlphaIsTheTextOverTheBackground) {
  platform::EnsureWidgetApplication();
  platform::testing::TWmfWriter w;
  w.SetWindowExt(400, 300);
  w.NullPen();
  w.SolidBrush(0x80C0E0);
  w.Rectangle(200, 150, 400, 300);
  w.Raw(0x0102, {1, 0});  // transparent background
  const char* faces[] = {"DejaVu Serif", "Standard Symbols PS", "Nimbus Roman", "OpenSymbol"};
  int16_t y = 10;
  for (int i = 0; i < 8; ++i, y = int16_t(y + 36)) {
    w.Font(int16_t(-(12 + 4 * i)), faces[i % 4], i % 3 ? 400 : 700, i % 2 == 1);
    w.TextColor(i % 2 ? 0x000000 : 0x2040C0);
    w.TextOut(10, y, "x = a^2 + b, Wave fig. 7");
    w.TextOut(210, y, "Sum p(i) dx = 1");
  }
  const std::string path = Write("text.wmf", w.Bytes(96, 0, 0, 400, 300));
  const platform::TMetafile m = platform::testing::LoadedMetafile(w.Bytes(96, 0, 0, 400, 300));
  for (const int width : {320, -1, 133}) {
    SCOPED_TRACE(width);
    const int64_t before = platform::metafile::Drawings();
    io.ImportMetafile(path, width, -1, true);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(platform::metafile::Drawings() - before, 1);
    TIEBitmap& b = *io.TargetBitmap();
    QImage over;
    m.Draw(b.Width(), b.Height(), platform::clWhite, over);
    int differ = 0, painted = 0, most = 0;
    for (int yy = 0; yy < b.Height(); ++yy) {
      const uint8_t* alpha = b.GetAlphaChannel()->GetScanline(yy);
      for (int x = 0; x < b.Width(); ++x) {
        if (alpha[x] == 0) continue;
        ++painted;
        const QRgb want = over.pixel(x, yy);
        const TRGB got = b.GetPixel24(x, yy);
        const int d = std::abs(got.r - qRed(want)) + std::abs(got.g - qGreen(want)) +
                      std::abs(got.b - qBlue(want));
        differ += d != 0;
        most = std::max(most, d);
      }
    }
    EXPECT_GT(painted, 1000);
    EXPECT_EQ(differ, 0) << "most " << most;
  }
}

// Every real metafile of the material read with its alpha, at 320 pixels
// wide as a preview and at its own size when that is no larger than 1000
// pixels a side, is the drawing over the background wherever it painted:
// text, whose edges the painter smooths, included. A drawing read so is
// drawn once, over a clear picture, unless it combines with the picture
// under it.
TEST_F(MetafileTest, EveryRealMetafileReadWithItsAlphaIsItsDrawingOverTheBackground) {
  platform::EnsureWidgetApplication();
  std::vector<std::string> missing;
  const std::vector<std::string> files = platform::testing::MetafileCorpus(missing);
  QP_REQUIRE_MATERIAL(missing.empty() ? std::string("all") : std::string(),
                      "metafiles (scripts/make-metafiles.sh)");
  int compared = 0, unlike = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (platform::testing::kSanitized && i % 12 != 0) continue;
    const std::string& file = files[i];
    const platform::TMetafile m = [&] {
      platform::TMetafile loaded;
      loaded.LoadFromFile(file);
      return loaded;
    }();
    for (const int width : {320, -1}) {
      if (width < 0 && (m.Width() > 1000 || m.Height() > 1000)) continue;
      SCOPED_TRACE(::testing::Message() << file << " at " << width);
      io.ImportMetafile(file, width, -1, true);
      ASSERT_FALSE(io.Aborting);
      TIEBitmap& b = *io.TargetBitmap();
      ASSERT_TRUE(b.HasAlphaChannel());
      QImage over;
      m.Draw(b.Width(), b.Height(), platform::clWhite, over);
      int differ = 0;
      for (int y = 0; y < b.Height(); ++y) {
        const uint8_t* alpha = b.GetAlphaChannel()->GetScanline(y);
        for (int x = 0; x < b.Width(); ++x) {
          if (alpha[x] == 0) continue;
          const QRgb want = over.pixel(x, y);
          const TRGB got = b.GetPixel24(x, y);
          differ += got.r != qRed(want) || got.g != qGreen(want) || got.b != qBlue(want);
        }
      }
      EXPECT_EQ(differ, 0);
      unlike += differ != 0;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
  EXPECT_EQ(unlike, 0);
}

// Bitmaps held as JPEG and PNG files in an enhanced metafile are read by
// the library's own readers and drawn: two pictures of three colour bands
// side by side, each stretched over half the frame.
namespace {

// A picture of three colour bands, red, green and blue from the left, 60 x
// 30, saved as a file of Format (JPEG at quality 95, or PNG).
std::vector<uint8_t> BandsFile(const char* format) {
  QImage bands(60, 30, QImage::Format_RGB32);
  for (int x = 0; x < 60; ++x)
    for (int y = 0; y < 30; ++y)
      bands.setPixel(x, y, x < 20 ? 0xFF0000 : x < 40 ? 0x00FF00 : 0x0000FF);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(bands.save(&buffer, format, 95));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

TEST_F(MetafileTest, JpegAndPngBitmapsInAnEnhancedMetafileAreDrawn) {
  platform::testing::TEmfWriter w;
  w.StretchPictureFile(0, 0, 100, 100, 60, 30, 4, BandsFile("JPEG"));
  w.StretchPictureFile(100, 0, 100, 100, 60, 30, 5, BandsFile("PNG"));
  io.ImportMetafile(Write("pictures.emf", w.Bytes(5000, 2500)), 200, 100, false);
  ASSERT_FALSE(io.Aborting);
  for (const int half : {0, 100}) {
    SCOPED_TRACE(half);
    const TRGB red = io.TargetBitmap()->GetPixel24(half + 10, 50);
    const TRGB green = io.TargetBitmap()->GetPixel24(half + 50, 50);
    const TRGB blue = io.TargetBitmap()->GetPixel24(half + 90, 50);
    EXPECT_GT(red.r, 220);
    EXPECT_LT(red.g + red.b, 60);
    EXPECT_GT(green.g, 220);
    EXPECT_LT(green.r + green.b, 60);
    EXPECT_GT(blue.b, 220);
    EXPECT_LT(blue.r + blue.g, 60);
  }
}

// A picture that a bitmap holds and that is only partly right is drawn as
// far as it was decoded, at every size and in both passes, and the drawing
// is marked damaged, as such a picture file of its own is: a PNG with a
// stray byte before its end chunk (the chunk's length field five bytes
// long), every row of it decoded, and a JPEG cut short, its first rows
// decoded and the rest grey. The drawings of the whole pictures are not
// marked; a PNG cut inside its image data still refuses the drawing.
TEST_F(MetafileTest, BitmapsReadInPartAreDrawnAndTheDrawingMarkedDamaged) {
  const std::vector<uint8_t> png = BandsFile("PNG"), jpeg = BandsFile("JPEG");
  ASSERT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
  std::vector<uint8_t> strayByte = png;
  strayByte.insert(strayByte.end() - 12, 0);
  // Its last rows' data cut off (the scan holds some 240 bytes).
  const std::vector<uint8_t> cutJpeg(jpeg.begin(), jpeg.end() - 60);
  const std::vector<uint8_t> cutPng(png.begin(), png.end() - 30);
  const struct {
    const char* what;
    uint32_t compression;
    std::vector<uint8_t> file;
    bool damaged, refused;
  } cases[] = {
      {"a PNG with a stray byte before its end chunk", 5, strayByte, true, false},
      {"the PNG whole", 5, png, false, false},
      {"a JPEG cut short", 4, cutJpeg, true, false},
      {"the JPEG whole", 4, jpeg, false, false},
      {"a PNG cut inside its image data", 5, cutPng, false, true},
  };
  for (const auto& c : cases) {
    platform::testing::TEmfWriter w;
    w.StretchPictureFile(0, 0, 200, 100, 60, 30, c.compression, c.file);
    const std::string path = Write("picture.emf", w.Bytes(5000, 2500));
    for (const int width : {-1, 32, 100, 256})
      for (const bool withAlpha : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.what << " at " << width
                                        << (withAlpha ? " with" : " without") << " alpha");
        std::string refusal;
        try {
          io.ImportMetafile(path, width, -1, withAlpha);
        } catch (const std::exception& e) {
          refusal = e.what();
        }
        if (c.refused) {
          EXPECT_EQ(refusal, "Metafile holds a bitmap that cannot be read");
          continue;
        }
        ASSERT_EQ(refusal, "");
        ASSERT_FALSE(io.Aborting);
        EXPECT_EQ(io.Params().Damaged, c.damaged);
        // Red at the top left, blue at the top right: the picture itself.
        const TRGB red = At(0.1, 0.1), blue = At(0.9, 0.1);
        EXPECT_GT(red.r, 200);
        EXPECT_LT(red.g + red.b, 80);
        EXPECT_GT(blue.b, 200);
        EXPECT_LT(blue.r + blue.g, 80);
      }
  }
}
