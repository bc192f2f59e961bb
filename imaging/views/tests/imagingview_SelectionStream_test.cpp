// The selection stream and stack, the selection across layers and image
// sizes, and the undo steps of selections and layers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/SysUtils.h"

namespace imaging {
namespace {

using platform::TPoint;

// Holds what the tests compare of a selection: outline, mask pixels, inclusive box and two flags.
// The defaulted comparison covers all the members, so one EXPECT_EQ on two snapshots catches a
// change in a single mask byte or outline point.
struct Snapshot {
  std::vector<TPoint> polygon;
  std::vector<uint8_t> mask;
  int x1, y1, x2, y2;
  bool selected, full;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(TImagingView& v) {
  return {v.GetSelectionPolygon(),
          viewtest::MaskPixels(v.GetSelectionMask()),
          v.GetSelX1(),
          v.GetSelY1(),
          v.GetSelX2(),
          v.GetSelY2(),
          v.Selected(),
          v.GetSelectionMask().Full};
}

// Selects in bitmap pixels whatever the view's zoom or scrolling, by switching the selection base
// for one call. It leaves the base at the client area rather than at its earlier value. The right
// and bottom edges are exclusive: 10 to 40 gives a box of 10 to 39. With op 1 the rectangle is
// added to the selection.
void BitmapRect(TImagingView& v, int x1, int y1, int x2, int y2, int op = 0) {
  v.SetSelectionBase(iesbBitmap);
  v.SelectRect(x1, y1, x2, y2, op);
  v.SetSelectionBase(iesbClientArea);
}

TEST(SelectionStreamTest, RoundTripGivesTheSameSelection) {
  TImagingView view;
  viewtest::MakePattern(view, 100, 80);
  BitmapRect(view, 10, 10, 40, 30);
  // The second rectangle puts a separator point into the outline, so the round trip covers more
  // than a plain four-point polygon.
  BitmapRect(view, 50, 40, 90, 70, 1);
  const Snapshot before = Take(view);
  platform::TMemoryStream s;
  view.SaveSelectionToStream(s);
  view.Deselect();
  ASSERT_FALSE(view.Selected());
  // Saving leaves the position at the end of the stream, so loading has to start from a rewound
  // one.
  s.SetPosition(0);
  EXPECT_TRUE(view.LoadSelectionFromStream(s, 0));
  EXPECT_EQ(Take(view), before);

  // An empty selection read back deselects.
  view.Deselect();
  platform::TMemoryStream empty;
  view.SaveSelectionToStream(empty);
  // Something must be selected before the load, or the check below would pass even if the load did
  // nothing.
  BitmapRect(view, 1, 1, 5, 5);
  empty.SetPosition(0);
  view.LoadSelectionFromStream(empty, 0);
  EXPECT_FALSE(view.Selected());
}

// Kept at namespace scope so that the lambdas in the table, which capture nothing, can take its
// address for memcpy.
constexpr int32_t kMostNegative = INT32_MIN;

// Spoils a fresh copy of one good stream per case, then loads it into a view that has a selection
// of its own. The load must throw and leave that selection untouched, so nothing may be applied to
// the view before the whole stream has proved readable.
TEST(SelectionStreamTest, DamagedStreamsLeaveTheSelectionAsItWas) {
  TImagingView source;
  viewtest::MakePattern(source, 60, 40);
  BitmapRect(source, 5, 5, 30, 20);
  platform::TMemoryStream good;
  // The offsets hold only for a selection of one rectangle: four points of 8 bytes start at 12 and
  // end at 44. Selecting another shape in the source would shift the fields from there on and make
  // the cases spoil the wrong bytes.
  source.SaveSelectionToStream(good);
  // Field offsets: 0 width, 4 height, 8 count, 12 points (4 x 8), 44 box,
  // 60 present, 61 offsets, 69 bits per pixel, 73 mask box, 89 full, 90 rows.
  const struct {
    const char* what;
    // Numbers are stored low byte first. Setting byte 11 to 0x80 makes the count negative, 0x10 in
    // byte 9 turns 4 points into 4100, and 0x40 in byte 3 turns the width of 60 into 1073741884.
    // Byte 81 starts the third number of the mask box, which becomes 127 in a mask of 60 x 40.
    std::function<void(std::vector<uint8_t>&)> spoil;
  } cases[] = {
      {"cut in the header", [](auto& b) { b.resize(10); }},
      {"cut in the rows", [](auto& b) { b.resize(b.size() - 7); }},
      {"negative point count", [](auto& b) { b[11] = 0x80; }},
      {"point count past the end", [](auto& b) { b[9] = 0x10; }},
      {"huge width", [](auto& b) { b[3] = 0x40; }},
      {"three bits per pixel", [](auto& b) { b[69] = 3; }},
      {"mask box outside the mask", [](auto& b) { b[81] = 0x7F; }},
      // The most negative value has no magnitude to compare with a limit.
      {"most negative point", [](auto& b) { std::memcpy(&b[16], &kMostNegative, 4); }},
      {"most negative layer offset", [](auto& b) { std::memcpy(&b[61], &kMostNegative, 4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes(good.Memory(), good.Memory() + good.Size());
    c.spoil(bytes);
    TImagingView view;
    viewtest::MakePattern(view, 60, 40);
    // Differs from the saved rectangle, so even a partly applied load would show up in the
    // snapshot.
    BitmapRect(view, 40, 25, 55, 35);
    const Snapshot before = Take(view);
    platform::TMemoryStream bad;
    bad.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    bad.SetPosition(0);
    EXPECT_THROW(view.LoadSelectionFromStream(bad, 0), platform::EReadError);
    EXPECT_EQ(Take(view), before);
  }
}

// Saves a selection from a 100-wide picture and loads it after the picture has become 60 wide. The
// saved box 40 to 89 is cut to 40 to 59 by mode 0; mode 1 shifts 70 to 89 left by 30, which gives
// 40 to 59 with all 20 columns kept.
TEST(SelectionStreamTest, ModesFitASelectionToAnotherImageSize) {
  struct Case {
    // The selX2 edge is exclusive, as SelectRect takes it, while x2 below is the inclusive end of
    // the box.
    int mode, selX1, selX2;
    bool selected;
    int x1, x2;  // the box after loading into a 60-wide picture
  };
  const Case cases[] = {
      {0, 40, 90, true, 40, 59},  // cut
      {0, 70, 90, false, 0, 0},   // nothing left
      {1, 70, 90, true, 40, 59},  // moved inside, keeping its width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TImagingView view;
    viewtest::MakePattern(view, 100, 40);
    BitmapRect(view, c.selX1, 10, c.selX2, 20);
    platform::TMemoryStream s;
    view.SaveSelectionToStream(s);
    view.GetIEBitmap()->Allocate(60, 40, ie24RGB);
    view.Update();
    s.SetPosition(0);
    view.LoadSelectionFromStream(s, c.mode);
    EXPECT_EQ(view.Selected(), c.selected);
    // The mask must have the new picture's width even when nothing remains selected.
    EXPECT_EQ(view.GetSelectionMask().Width, 60);
    if (!c.selected) continue;
    EXPECT_EQ(view.GetSelX1(), c.x1);
    EXPECT_EQ(view.GetSelX2(), c.x2);
  }
}

TEST(SelectionStreamTest, SelectionStaysOnTheSamePixelsAcrossLayers) {
  TImagingView view;
  viewtest::MakePattern(view, 100, 100);
  view.AddLayer();
  // Offsets are set before the selection is made, so the later switch of layers is the only thing
  // that converts coordinates.
  view.GetLayer(1)->OffsetX = 30;
  view.GetLayer(1)->OffsetY = 40;
  view.SetCurrentLayer(0);
  BitmapRect(view, 50, 60, 70, 80);
  view.SetCurrentLayer(1);
  ASSERT_TRUE(view.Selected());
  // Layer coordinates are the old ones less the offset: 50 - 30 = 20 and 60 - 40 = 20, with the
  // inclusive ends 69 - 30 = 39 and 79 - 40 = 39.
  EXPECT_EQ(view.GetSelX1(), 20);
  EXPECT_EQ(view.GetSelY1(), 20);
  EXPECT_EQ(view.GetSelX2(), 39);
  EXPECT_EQ(view.GetSelY2(), 39);
  // Carrying the selection over to another layer must not leave an entry on the user's selection
  // stack.
  EXPECT_EQ(view.SelectionStackSize(), 0);
  view.SetCurrentLayer(0);
  EXPECT_EQ(view.GetSelX1(), 50);
  EXPECT_EQ(view.GetSelY2(), 79);
}

TEST(SelectionStreamTest, LayerOffsetsFarAwayLeaveNothingSelected) {
  // Saved from a layer 15 million pixels away: the selection lies wholly off
  // this layer, and reading it must not size a mask to cover the distance.
  TImagingView view;
  viewtest::MakePattern(view, 60, 40);
  BitmapRect(view, 5, 5, 30, 20);
  platform::TMemoryStream s;
  view.SaveSelectionToStream(s);
  const int32_t far = 15'000'000;
  // Overwrites the two layer offsets in place, so the stream keeps its length and stays well
  // formed. Unlike the damaged streams, this one must load without an exception.
  for (int at : {61, 65}) std::memcpy(static_cast<uint8_t*>(s.Memory()) + at, &far, 4);
  s.SetPosition(0);
  view.LoadSelectionFromStream(s, 2);
  EXPECT_FALSE(view.Selected());
}

// The first argument of PopSelection decides whether the entry is removed: false restores the
// selection and keeps the entry, true restores and drops it. An empty stack gives false.
TEST(SelectionStreamTest, StackPushesAndPops) {
  TImagingView view;
  viewtest::MakePattern(view, 50, 50);
  EXPECT_FALSE(view.PopSelection(true, 0));
  BitmapRect(view, 5, 5, 10, 10);
  view.PushSelection();
  BitmapRect(view, 20, 20, 40, 40);
  EXPECT_TRUE(view.PopSelection(false, 0));
  EXPECT_EQ(view.GetSelX1(), 5);
  EXPECT_EQ(view.SelectionStackSize(), 1);
  EXPECT_TRUE(view.PopSelection(true, 0));
  EXPECT_EQ(view.SelectionStackSize(), 0);
}

// Widens the picture with and without a selection. The mask must grow in both cases, keep its
// selected pixels where they were and leave the added columns unselected.
TEST(SelectionStreamTest, MaskFollowsTheImageSize) {
  for (bool selected : {true, false}) {
    SCOPED_TRACE(selected);
    TImagingView view;
    viewtest::MakePattern(view, 100, 100);
    BitmapRect(view, 10, 10, 20, 20);
    if (!selected) view.Deselect();
    view.GetIEBitmap()->Allocate(200, 100, ie24RGB);
    view.Update();
    const TIEMask& mask = view.GetSelectionMask();
    EXPECT_EQ(mask.Width, 200);
    EXPECT_EQ(mask.IsPointInside(15, 15), selected);
    EXPECT_FALSE(mask.IsPointInside(150, 15));
  }
}

// Takes one view through selection, layer and full layer steps in turn. The later parts build on
// the state left by the earlier ones, such as the 3 x 3 bitmap, so their order matters.
TEST(SelectionUndoTest, SelectionAndLayerStepsAreKeptAndRestored) {
  TImagingView view;
  viewtest::MakePattern(view, 60, 40);
  TImagingProc* proc = view.GetProc();
  std::vector<TIEUndoSource> events;
  view.SetOnSaveUndo([&](platform::TObject*, TIEUndoSource s) { events.push_back(s); });

  BitmapRect(view, 5, 5, 25, 15);
  const Snapshot selection = Take(view);
  proc->SaveUndo(ieuSelection);
  view.Deselect();
  proc->Undo(false);
  EXPECT_EQ(Take(view), selection);

  view.AddLayer();
  TIELayer* layer = view.GetLayer(1);
  layer->OffsetX = 7;
  layer->Name = "top";
  proc->SaveUndo(ieuLayer);
  layer->OffsetX = 50;
  layer->Name = "moved";
  // Resizes the current layer, which is layer 1 after AddLayer. The layer step must leave this
  // size alone.
  view.GetIEBitmap()->Allocate(3, 3, ie24RGB);
  proc->Undo(false);
  EXPECT_EQ(view.GetLayer(1)->OffsetX, 7);
  EXPECT_EQ(view.GetLayer(1)->Name, "top");
  // A layer step keeps the settings only; a full one the current pixels too.
  EXPECT_EQ(view.GetLayer(1)->Bitmap->Width(), 3);

  proc->SaveUndo(ieuFullLayer);
  view.GetIEBitmap()->Allocate(5, 4, ie24RGB);
  proc->Undo(false);
  EXPECT_EQ(view.GetLayer(1)->Bitmap->Width(), 3);
  EXPECT_EQ(view.GetIEBitmap()->Width(), 3);
  // A layer removed since is not brought back.
  view.RemoveLayer(1);
  proc->Undo(false);
  EXPECT_EQ(view.GetLayerCount(), 1);
  // One event for each SaveUndo, in order; the calls to Undo add none.
  EXPECT_EQ(events, (std::vector<TIEUndoSource>{ieuSelection, ieuLayer, ieuFullLayer}));

  // What the view cannot keep saves no entry and is announced all the same.
  const int count = proc->UndoCount();
  EXPECT_NO_THROW(proc->SaveUndo(ieuObject));
  EXPECT_EQ(proc->UndoCount(), count);
  EXPECT_EQ(events.back(), ieuObject);
}

// Every row of a layer's pixels, for comparing pictures.
std::vector<uint8_t> LayerPixels(TImagingView& view, int index) {
  TIEBitmap* b = view.GetLayer(index)->Bitmap;
  std::vector<uint8_t> v;
  for (int y = 0; y < b->Height(); ++y) {
    const uint8_t* row = b->GetScanline(y);
    // Takes just the pixel bytes of a row, three for each pixel, so padding at the end of a scan
    // line cannot make equal pictures differ.
    v.insert(v.end(), row, row + b->Width() * 3);
  }
  return v;
}

// The value tells layers apart, while x + y makes pixels within a layer differ, so shifted rows
// would show in a comparison.
void PaintLayer(TImagingView& view, int index, uint8_t value) {
  TIEBitmap* b = view.GetLayer(index)->Bitmap;
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) b->SetPixel24(x, y, TRGB{value, 0, uint8_t(x + y)});
}

// Gives each layer its own settings and pixels, so a record restored to the wrong layer is
// noticed. Layer 2, for instance, has offset 20, transparency 102 and paint value 80.
struct ThreeLayers {
  TImagingView view;
  TImagingProc* proc;
  ThreeLayers() {
    viewtest::MakePattern(view, 40, 30);
    view.AddLayer();
    view.AddLayer();
    for (int i = 0; i < 3; ++i) {
      TIELayer* l = view.GetLayer(i);
      l->Name = "layer " + std::to_string(i);
      l->OffsetX = 10 * i;
      l->Transparency = 100 + i;
      PaintLayer(view, i, uint8_t(40 * i));
    }
    // The current layer at the time of saving is the one whose pixels a full layer step keeps.
    view.SetCurrentLayer(2);
    proc = view.GetProc();
  }
  // Overwrites the settings and pixels with values that no layer started with, so whatever matches
  // the start afterwards came from the undo.
  void Disturb() {
    for (int i = 0; i < view.GetLayerCount(); ++i) {
      TIELayer* l = view.GetLayer(i);
      l->Name = "changed";
      l->OffsetX = -5;
      l->Transparency = 255;
      l->Visible = false;
      PaintLayer(view, i, 250);
    }
  }
};

TEST(LayerUndoTest, EachLayerTakesBackTheRecordOfItsIdentity) {
  for (TIEUndoSource kind : {ieuLayer, ieuFullLayer}) {
    SCOPED_TRACE(kind);
    ThreeLayers t;
    const auto pixels2 = LayerPixels(t.view, 2);
    t.proc->SaveUndo(kind);
    ASSERT_EQ(t.proc->UndoCount(), 1);
    t.Disturb();
    const auto disturbed0 = LayerPixels(t.view, 0);
    // The middle layer goes: the last one is now second and must get its
    // own record, not the one of the layer that stood there.
    t.view.RemoveLayer(1);
    // Makes another layer current than at the save, so pixels restored to whichever layer is
    // current would land in the wrong place.
    t.view.SetCurrentLayer(0);
    t.proc->Undo(false);
    ASSERT_EQ(t.view.GetLayerCount(), 2);
    // Pairs the index now with the index at the save: after the removal, position 1 holds the
    // former layer 2 and must show offset 20 and transparency 102.
    for (auto [index, was] : {std::pair{0, 0}, std::pair{1, 2}}) {
      const TIELayer* l = t.view.GetLayer(index);
      EXPECT_EQ(l->Name, "layer " + std::to_string(was));
      EXPECT_EQ(l->OffsetX, 10 * was);
      EXPECT_EQ(l->Transparency, 100 + was);
      EXPECT_TRUE(l->Visible);
    }
    // Pixels come back only with a full step, and only for the layer that
    // was current when it was saved.
    EXPECT_EQ(LayerPixels(t.view, 0), disturbed0);
    if (kind == ieuFullLayer)
      EXPECT_EQ(LayerPixels(t.view, 1), pixels2);
    else
      EXPECT_NE(LayerPixels(t.view, 1), pixels2);
  }
}

// In contrast to the layer steps, this one also brings back a removed layer and the pixels of all
// three, from a single entry with a single event.
TEST(LayerUndoTest, ObjectsAndLayersStepOfAPlainViewKeepsTheWholeLayerSet) {
  ThreeLayers t;
  std::vector<std::vector<uint8_t>> pixels;
  for (int i = 0; i < 3; ++i) pixels.push_back(LayerPixels(t.view, i));
  int events = 0;
  t.view.SetOnSaveUndo([&](platform::TObject*, TIEUndoSource s) {
    EXPECT_EQ(s, ieuObjectsAndLayers);
    ++events;
  });
  t.proc->SaveUndo(ieuObjectsAndLayers);
  EXPECT_EQ(t.proc->UndoCount(), 1);
  EXPECT_EQ(events, 1);
  t.Disturb();
  t.view.RemoveLayer(1);
  t.proc->Undo(false);
  ASSERT_EQ(t.view.GetLayerCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.view.GetLayer(i)->Name, "layer " + std::to_string(i));
    EXPECT_EQ(t.view.GetLayer(i)->OffsetX, 10 * i);
    EXPECT_EQ(LayerPixels(t.view, i), pixels[i]);
  }
}

TEST(SelectionUndoTest, ASelectionBeyondAShrunkPictureIsMovedInside) {
  TImagingView view;
  viewtest::MakePattern(view, 60, 40);
  BitmapRect(view, 40, 5, 56, 15);
  const TIEMask& mask = view.GetSelectionMask();
  // Copied as plain numbers, since the mask itself changes with the picture and the undo.
  const int width = mask.X2 - mask.X1, height = mask.Y2 - mask.Y1, top = mask.Y1;
  // Guards the setup: the box must reach past column 49, the last one of the narrowed picture, or
  // nothing would need moving.
  ASSERT_GT(mask.X2, 49);
  view.GetProc()->SaveUndo(ieuSelection);
  viewtest::MakePattern(view, 50, 40);
  view.GetProc()->Undo(false);
  ASSERT_TRUE(view.Selected());
  const TIEMask& back = view.GetSelectionMask();
  // The box 40 to 55 moves left by 6 to 34 to 49, keeping its size; the rows still fit and stay
  // where they were.
  EXPECT_EQ(back.X2, 49);
  EXPECT_EQ(back.X2 - back.X1, width);
  EXPECT_EQ(back.Y2 - back.Y1, height);
  EXPECT_EQ(back.Y1, top);
}

}  // namespace
}  // namespace imaging
