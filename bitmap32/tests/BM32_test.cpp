/*
 * Checks TBitmap32 from the outside: sizing, notifications, clipping, pixel streams, rotation,
 * assignment and the choice of a resampler by name. A typical test fills a small bitmap with
 * distinct pixel values, attaches a Recorder or a counter, makes the call under test, then
 * compares pixels, settings and the exact order of callbacks. Handlers are attached after the
 * set-up, so that the notifications of the set-up itself stay out of the log. The resampler test
 * replaces the global ResamplerClassList while it runs and puts the saved one back at its end.
 */
#include "bitmap32/BM32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitmap32/BM32_Containers.h"

namespace bm32 {
namespace {

// Records every notification a bitmap sends, in order.
struct Recorder {
  std::vector<std::string> log;
  // The handlers capture this, so the recorder must stay at its address for as long as the bitmap
  // may still notify. Attaching replaces whatever handlers the bitmap had.
  void Attach(TBitmap32& b) {
    b.OnChange = [this](TObject*) { log.push_back("change"); };
    b.OnResize = [this](TObject*) { log.push_back("resize"); };
    b.OnHandleChanged = [this](TObject*) { log.push_back("handle"); };
    b.OnAreaChanged = [this](TObject*, const TRect& r, uint32_t info) {
      log.push_back(
          platform::Format("area %d,%d,%d,%d %08X", r.Left, r.Top, r.Right, r.Bottom, info));
    };
  }
};

// Fills a bitmap from a list of pixels, row by row.
void Fill(TBitmap32& b, int w, int h, std::initializer_list<TColor32> px) {
  // SetSize comes first because it provides the storage the copy writes to. The list must hold no
  // more than w * h pixels; the copy does not check.
  b.SetSize(w, h);
  std::copy(px.begin(), px.end(), b.Bits());
}

std::vector<TColor32> Pixels(const TBitmap32& b) {
  return std::vector<TColor32>(b.Bits(), b.Bits() + b.Width() * b.Height());
}

TEST(Bitmap32, SizeRules) {
  TBitmap32 b;
  EXPECT_TRUE(b.IsEmpty());
  // The negative width becomes 0 while the height of 10 is kept. That still differs from the size
  // of a new bitmap, hence true; asking for 0 x 10 again below returns false.
  EXPECT_TRUE(b.SetSize(-5, 10));
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 10);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Bits(), nullptr);
  EXPECT_FALSE(b.SetSize(0, 10));

  Fill(b, 2, 2, {1, 2, 3, 4});
  Recorder rec;
  rec.Attach(b);
  EXPECT_FALSE(b.SetSize(2, 2));  // same size: pixels kept, nobody told
  EXPECT_TRUE(rec.log.empty());
  EXPECT_EQ(Pixels(b), (std::vector<TColor32>{1, 2, 3, 4}));
}

TEST(Bitmap32, ResizeNotifiesOnceInOrder) {
  TBitmap32 b;
  b.SetSize(4, 4);
  // This rectangle would still fit the new 3 x 2 size, so finding the full area afterwards shows
  // that a resize resets the clipping rather than trimming it.
  b.SetClipRect({1, 1, 2, 2});
  Recorder rec;
  rec.Attach(b);
  b.SetSize(3, 2);
  EXPECT_EQ(rec.log,
            (std::vector<std::string>{"handle", "area 0,0,3,2 80000000", "change", "resize"}));
  EXPECT_EQ(b.ClipRect(), (TRect{0, 0, 3, 2}));
  EXPECT_FALSE(b.Clipping());
}

TEST(Bitmap32, SizesThatCannotBeHeldRaiseAndKeepTheBitmap) {
  TBitmap32 b;
  Fill(b, 2, 1, {0xAA, 0xBB});
  Recorder rec;
  rec.Attach(b);
  // The sizes fail in different ways: 65536 x 65536 is 2^32 pixels, which a 32-bit product would
  // wrap to 0 and take for an empty bitmap, while INT32_MAX squared times 4 bytes exceeds a signed
  // 64-bit count.
  for (auto [w, h] : {std::pair{100000, 100000}, {INT32_MAX, INT32_MAX}, {65536, 65536}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    EXPECT_THROW(b.SetSize(w, h), platform::EOutOfMemory);
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.Height(), 1);
    EXPECT_EQ(Pixels(b), (std::vector<TColor32>{0xAA, 0xBB}));
  }
  EXPECT_TRUE(rec.log.empty());
}

TEST(Bitmap32, TakingPixelsMovesThemAndKeepsTheTakersSettings) {
  TBitmap32 made, b;
  Fill(made, 3, 1, {7, 8, 9});
  made.Canvas();  // a canvas on the old storage must not outlive it
  // Noted before the move, so that the comparison below can tell a handed-over buffer from an
  // equal copy.
  const TColor32* storage = made.Bits();
  b.SetSize(5, 5);
  b.SetDrawMode(dmBlend);
  Recorder rec;
  rec.Attach(b);
  b.TakePixelsFrom(made);
  EXPECT_EQ(b.Bits(), storage);  // not copied
  EXPECT_EQ(Pixels(b), (std::vector<TColor32>{7, 8, 9}));
  EXPECT_EQ(b.ClipRect(), (TRect{0, 0, 3, 1}));
  EXPECT_EQ(b.DrawMode(), dmBlend);
  EXPECT_EQ(rec.log,
            (std::vector<std::string>{"handle", "area 0,0,3,1 80000000", "change", "resize"}));
  EXPECT_TRUE(made.IsEmpty());
  EXPECT_EQ(made.Bits(), nullptr);
  EXPECT_FALSE(made.HasCanvas());
  b.TakePixelsFrom(b);  // from itself: nothing moves
  EXPECT_EQ(Pixels(b), (std::vector<TColor32>{7, 8, 9}));
}

TEST(Bitmap32, UpdatesSuppressNotification) {
  TBitmap32 b;
  b.SetSize(2, 2);
  Recorder rec;
  rec.Attach(b);
  b.BeginUpdate();
  b.SetDrawMode(dmBlend);
  // Notifications inside the update pair are dropped, not postponed: EndUpdate sends nothing, and
  // the owner has to call Changed to report the result.
  b.AreaChanged({0, 0, 1, 1}, AreaInfoRect);
  b.EndUpdate();
  EXPECT_TRUE(rec.log.empty());  // nothing is queued
  b.Changed();
  EXPECT_EQ(rec.log, (std::vector<std::string>{"area 0,0,2,2 80000000", "change"}));
  EXPECT_THROW(b.EndUpdate(), EAssertionFailed);
  EXPECT_EQ(b.UpdateCount(), 0);
  // The unpaired call is repeated only to read the message text. That it throws at all is
  // established by EXPECT_THROW above, since this block would also pass without an exception.
  try {
    b.EndUpdate();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Unpaired TThreadPersistent.EndUpdate");
  }
}

TEST(Bitmap32, SettersNotifyOnlyOnChange) {
  TBitmap32 b;
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  // These four values are what a new bitmap already holds, so none of the calls counts as a
  // change.
  b.SetDrawMode(dmOpaque);
  b.SetCombineMode(cmBlend);
  b.SetWrapMode(wmClamp);
  b.SetMasterAlpha(255);
  EXPECT_EQ(changes, 0);
  b.SetDrawMode(dmBlend);
  b.SetCombineMode(cmMerge);
  b.SetWrapMode(wmMirror);
  b.SetMasterAlpha(7);
  EXPECT_EQ(changes, 4);
  b.SetOuterColor(5);  // a plain field
  EXPECT_EQ(changes, 4);
}

TEST(Bitmap32, MeasuringReportsWithoutOnChange) {
  TBitmap32 b;
  b.SetSize(3, 3);
  Recorder rec;
  rec.Attach(b);
  std::vector<TRect> measured;
  // The measuring handler takes the place of the area handler and is reached even between
  // BeginUpdate and EndUpdate, where a Recorder would hear nothing.
  b.BeginMeasuring([&](TObject*, const TRect& r, uint32_t) { measured.push_back(r); });
  b.BeginUpdate();
  b.Changed();
  b.EndUpdate();
  b.EndMeasuring();
  EXPECT_EQ(measured, (std::vector<TRect>{{0, 0, 3, 3}}));
  EXPECT_TRUE(rec.log.empty());
  b.Changed();  // the saved handler is back
  EXPECT_EQ(rec.log.size(), 2u);
}

TEST(Bitmap32, ClipRect) {
  TBitmap32 b;
  Fill(b, 3, 2, {1, 2, 3, 4, 5, 6});
  b.SetOuterColor(99);
  // Cut to the 3 x 2 bitmap, this becomes 1,0,3,1. The same edges are then expected in 16.16 fixed
  // point (3 is 0x30000) and in 256ths (3 is 768).
  b.SetClipRect({1, -5, 10, 1});
  EXPECT_EQ(b.ClipRect(), (TRect{1, 0, 3, 1}));
  EXPECT_EQ(b.FixedClipRect(), (TFixedValueRect{0x10000, 0, 0x30000, 0x10000}));
  EXPECT_EQ(b.ClipRect256(), (TRect{256, 0, 768, 256}));
  EXPECT_TRUE(b.Clipping());
  EXPECT_EQ(b.GetPixelClipped(1, 0), 2u);
  EXPECT_EQ(b.GetPixelClipped(0, 0), 99u);
  // Bottom and right edges are exclusive: row 1 lies outside a rectangle whose bottom is 1, so the
  // outer colour comes back.
  EXPECT_EQ(b.GetPixelClipped(1, 1), 99u);
  b.SetClipRect({5, 5, 9, 9});
  EXPECT_EQ(b.ClipRect(), TRect{});
  b.ResetClipRect();
  EXPECT_FALSE(b.Clipping());
}

TEST(Bitmap32, DataStreamLayoutAndRoundTrip) {
  TBitmap32 b;
  Fill(b, 3, 2, {0x11223344, 2, 3, 4, 5, 0xFFEEDDCC});
  platform::TMemoryStream s;
  b.WritePixelData(s);
  // Two 32-bit size fields, then 3 * 2 pixels of 4 bytes each.
  ASSERT_EQ(s.Size(), 8 + 24);
  const uint8_t head[] = {3, 0, 0, 0, 2, 0, 0, 0, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(std::memcmp(s.Memory(), head, sizeof head), 0);

  TBitmap32 c;
  Recorder rec;
  rec.Attach(c);
  s.SetPosition(0);
  c.ReadPixelData(s);
  EXPECT_EQ(c.Width(), 3);
  EXPECT_EQ(Pixels(c), Pixels(b));
  // Loading reports twice: first the resize, then the area and change once more for the pixels
  // read into it.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"handle", "area 0,0,3,2 80000000", "change",
                                               "resize", "area 0,0,3,2 80000000", "change"}));
  EXPECT_TRUE(c.Equals(&b));
  EXPECT_FALSE(c.HasPixelData(&b));
  EXPECT_TRUE(c.HasPixelData(nullptr));
}

TEST(Bitmap32, DataStreamEmptyWidth) {
  platform::TMemoryStream s;
  const int32_t size[2] = {0, 7};
  s.WriteBuffer(size, 8);
  s.SetPosition(0);
  TBitmap32 b;
  b.ReadPixelData(s);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 7);
  EXPECT_TRUE(b.IsEmpty());
  // With no pixels to fetch, reading stops right after the two size fields.
  EXPECT_EQ(s.Position(), 8);
}

// Sizes in a stream are held to a stricter rule than those given to SetSize: a negative one is
// refused here, not turned into 0. The truncated case has 20 of the 24 bytes that 3 x 2 pixels
// need. In each case the old pixels must survive and no handler may run.
TEST(Bitmap32, BadDataStreamsRaiseAndKeepTheBitmap) {
  struct Case {
    const char* name;
    int32_t w, h;
    int pixelBytes;
  } cases[] = {
      {"truncated", 3, 2, 20},           {"header only", 2, 2, 0},
      {"oversized", 100000, 100000, 16}, {"overflowing", INT32_MAX, INT32_MAX, 16},
      {"negative width", -1, 4, 16},     {"negative height", 4, INT32_MIN, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream s;
    const int32_t size[2] = {c.w, c.h};
    s.WriteBuffer(size, 8);
    std::vector<uint8_t> px(c.pixelBytes, 0x5A);
    if (!px.empty()) s.WriteBuffer(px.data(), px.size());
    s.SetPosition(0);
    TBitmap32 b;
    Fill(b, 2, 1, {0xAA, 0xBB});
    Recorder rec;
    rec.Attach(b);
    EXPECT_THROW(b.ReadPixelData(s), platform::EReadError);
    EXPECT_EQ(Pixels(b), (std::vector<TColor32>{0xAA, 0xBB}));
    EXPECT_TRUE(rec.log.empty());
  }
  // A stream too short for even the size fields.
  platform::TMemoryStream s;
  s.WriteBuffer("\3\0\0", 3);
  s.SetPosition(0);
  TBitmap32 b;
  EXPECT_THROW(b.ReadPixelData(s), platform::EReadError);
}

TEST(Bitmap32, Rotate90) {
  TBitmap32 b;
  Fill(b, 3, 2, {1, 2, 3, 4, 5, 6});
  TBitmap32 d;
  // A clockwise quarter turn: the first row of the result is the left column of the source read
  // upwards, 4 then 1.
  b.Rotate90(&d);
  EXPECT_EQ(d.Width(), 2);
  EXPECT_EQ(d.Height(), 3);
  // The old top row is the right column, read top to bottom.
  EXPECT_EQ(Pixels(d), (std::vector<TColor32>{4, 1, 5, 2, 6, 3}));
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  b.Rotate90();
  EXPECT_EQ(Pixels(b), Pixels(d));
  // Only a lower bound, as the number of notifications for a turn in place is not fixed here.
  EXPECT_GE(changes, 1);
  b.Rotate90(&b);  // into itself: as with no target
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(Pixels(b), (std::vector<TColor32>{6, 5, 4, 3, 2, 1}));  // 180 degrees now
}

TEST(Bitmap32, AssignCopiesPixelsAndSettings) {
  TBitmap32 a;
  Fill(a, 2, 1, {7, 8});
  a.SetDrawMode(dmBlend);
  a.SetCombineMode(cmMerge);
  a.SetWrapMode(wmRepeat);
  a.SetMasterAlpha(10);
  a.SetOuterColor(0x12345678);
  a.Font().SetSize(20);
  TBitmap32 b;
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  b.Assign(&a);
  EXPECT_EQ(changes, 1);  // one notification for the whole assignment
  EXPECT_EQ(Pixels(b), (std::vector<TColor32>{7, 8}));
  EXPECT_EQ(b.DrawMode(), dmBlend);
  EXPECT_EQ(b.CombineMode(), cmMerge);
  EXPECT_EQ(b.WrapMode(), wmRepeat);
  EXPECT_EQ(b.MasterAlpha(), 10u);
  EXPECT_EQ(b.OuterColor(), 0x12345678u);
  EXPECT_EQ(b.Font().Size(), 20);
  b.Assign(nullptr);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_TRUE(b.Equals(&b));
  TBitmap32 e;
  EXPECT_TRUE(b.Equals(&e));
  EXPECT_FALSE(a.Equals(&e));
  EXPECT_FALSE(a.Equals(nullptr));
}

// A resampler class registered by name, standing in for the real ones.
class TFakeResampler : public TCustomResampler {
 public:
  std::string ClassName() const override { return "TFakeResampler"; }
  float FilterWidth() override { return 1; }
  void ResampleRect(TBitmap32&, const TRect&, const TRect&, TBitmap32&, const TRect&, TDrawMode,
                    const TPixelCombineEvent&) override {}
};

TEST(Bitmap32, ResamplerByClassName) {
  TBitmap32 b;
  EXPECT_EQ(b.ResamplerClassName(), "TNearestResampler");
  TCustomResampler* const nearest = b.Resampler();
  // Kept for the end of the test, because the list put in its place is a local variable.
  TClassList* const registered = ResamplerClassList;
  ResamplerClassList = nullptr;
  b.SetResamplerClassName("TKernelResampler");  // no registry: nothing
  EXPECT_EQ(b.Resampler(), nearest);
  TClassList list;
  TCustomResamplerClass fake("TFakeResampler");
  // The factory both installs the new resampler in the bitmap and returns it.
  fake.CreateFor = [](TBitmap32* bmp) {
    auto* r = new TFakeResampler;
    bmp->SetResampler(r);
    return r;
  };
  list.Add(&fake);
  ResamplerClassList = &list;
  b.SetResamplerClassName("tfakeresampler");  // names are case-sensitive
  EXPECT_EQ(b.Resampler(), nearest);
  b.SetResamplerClassName("TFakeResampler");
  ASSERT_NE(b.Resampler(), nullptr);
  EXPECT_EQ(b.ResamplerClassName(), "TFakeResampler");
  ResamplerClassList = registered;
}

}  // namespace
}  // namespace bm32
