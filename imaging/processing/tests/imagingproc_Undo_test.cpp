/*
 * Exercises TImagingProc through its observable effects: which bitmap it works on, what its
 * processing bracket changes, and what its undo and redo lists hold. FakeView stands in for an
 * attached view; it owns the layer bitmaps, hands out a selection mask and calls back registered
 * listeners when the layer changes or the view dies. Tests either attach such a view or give the
 * processor a bare bitmap, run an operation, then compare pixels, counters and captions. Bracketed
 * work must pass the box and mask from BeginImageProcessing back to EndImageProcessing, which
 * writes the result through the selection.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "imaging/core/iemask.h"

#include "imaging/processing/tests/ProcTestUtil.h"

namespace imaging {
namespace {

using test::FilledBitmap;
using test::NoiseBitmap;
using test::PixelBytes;

// A view double: layers of bitmaps, a selection state kept as a string, and
// the bitmap-change registrations of the attached-view interface.
class FakeView : public platform::TObject, public TIEAttachedView, public TIEProcViewServices {
 public:
  // Each layer gets a different last argument (1, 2, 3 and so on), so that tests can tell the
  // layers' contents apart.
  explicit FakeView(int layers = 1) {
    for (int i = 0; i < layers; ++i) layers_.push_back(NoiseBitmap(8, 6, ie24RGB, i + 1));
  }
  // Passing true tells listeners that the view is going away, so they drop their pointer to it.
  // The loop is walking callbacks_, so a listener must not call RemoveBitmapChangeEvent from
  // inside this call.
  ~FakeView() override {
    for (auto& [reg, cb] : callbacks_) cb(this, true);
  }

  platform::TColor Background() const override { return background; }
  void SetBackground(platform::TColor c) override { background = c; }
  platform::TBitmap* GetTBitmap() override { return nullptr; }
  // The index is not checked, so current must name an existing layer whenever a processor may ask
  // for the bitmap.
  TIEBitmap* GetIEBitmap() override { return layers_[current].get(); }
  void SetDpi(int, int) override {}
  int DpiX() const override { return 300; }
  int DpiY() const override { return 300; }
  void ImageChange() override { ++imageChanges; }
  void Update() override { ++updates; }
  // Handles come from a counter that is raised before use, so the first is 1 and none is null. The
  // second argument is ignored.
  void* RegisterBitmapChangeEvent(TIEBitmapChangeEvent cb, void*) override {
    void* reg = reinterpret_cast<void*>(++nextReg_);
    callbacks_[reg] = std::move(cb);
    return reg;
  }
  void RemoveBitmapChangeEvent(void* reg) override { callbacks_.erase(reg); }

  int LayerCount() override { return static_cast<int>(layers_.size()); }
  int CurrentLayer() override { return current; }
  TIEBitmap* LayerBitmap(int i) override { return layers_[i].get(); }
  TIEMask* SelectionMask() override { return &mask; }
  bool HasSelection() override { return !mask.IsEmpty(); }
  // Selection is the one kind of state kept here. For other kinds it returns false and leaves the
  // stream untouched, which the undo tests use to check that no entry is saved.
  bool SaveUndoState(TIEUndoSource source, platform::TMemoryStream& s) override {
    if (source != ieuSelection) return false;
    s.WriteBuffer(selection.data(), selection.size());
    return true;
  }
  // Takes the whole stream from its start, whatever its current position, and replaces the old
  // string.
  void LoadUndoState(TIEUndoSource, platform::TMemoryStream& s) override {
    selection.assign(reinterpret_cast<const char*>(s.Memory()), s.Size());
  }

  // The index is set before the callbacks run, so a listener that asks for the bitmap while being
  // called already gets the new layer. False means the view lives on.
  void SwitchLayer(int i) {
    current = i;
    for (auto& [reg, cb] : callbacks_) cb(this, false);
  }
  // Destroys the layers from index keep upwards without calling any listener. Switch to a layer
  // below keep first, or the processor is left with a pointer to a destroyed bitmap.
  void RemoveLayers(int keep) { layers_.resize(keep); }
  size_t Registrations() const { return callbacks_.size(); }

  platform::TColor background = platform::clWhite;
  int current = 0, updates = 0, imageChanges = 0;
  std::string selection = "none";
  TIEMask mask;

 private:
  // Held by pointer so that the addresses given out for the remaining layers stay valid when the
  // vector changes.
  std::vector<std::unique_ptr<TIEBitmap>> layers_;
  std::map<void*, TIEBitmapChangeEvent> callbacks_;
  intptr_t nextReg_ = 0;
};

// Passed as owner where a test needs automatic undo; a processor built without an owner starts
// with it off.
platform::TObject gOwner;

TEST(TImagingProc, AutoUndoFollowsTheOwner) {
  TImagingProc owned(&gOwner), free;
  EXPECT_TRUE(owned.AutoUndo);
  EXPECT_FALSE(free.AutoUndo);
  TIEBitmap b(4, 4, ie24RGB);
  EXPECT_FALSE(TImagingProc::CreateFromBitmap(&b)->AutoUndo);
  EXPECT_EQ(owned.UndoLimit(), 1);
}

TEST(TImagingProc, KeepsThePreviewStateAndTheDialogSettings) {
  TImagingProc proc(&gOwner);
  EXPECT_EQ(proc.MsgLanguage, msSystem);
  EXPECT_EQ(proc.PreviewsParams(), prppShowResetButton | prppHardReset);
  proc.SetPreviewsParams(prppDefaultLockPreview | prppResetSelectedTab);
  EXPECT_EQ(proc.PreviewsParams(), prppDefaultLockPreview | prppResetSelectedTab);
  // The font is the component's own: later changes of the given one stay out.
  platform::TFont font;
  font.SetName("Serif");
  font.SetSize(15);
  proc.SetPreviewFont(font);
  font.SetName("Mono");
  EXPECT_EQ(proc.PreviewFont().Name(), "Serif");
  EXPECT_EQ(proc.PreviewFont().Size(), 15);

  TIPDialogParams& d = proc.DialogParams();
  // Run once on the fresh parameters and once after Reset(), so both paths must give the same
  // defaults. It holds a reference to d and therefore reads the values of the moment.
  auto expectDefaults = [&] {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.PageIndex(i), -1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d.UserKernel[i], i == 4 ? 1 : 0);
    EXPECT_EQ(d.Values[10], 0);
    EXPECT_EQ(d.Colors[1].r, 255);
    EXPECT_EQ(d.Colors[2].r, 0);
    EXPECT_EQ(d.Size2[1], 150);
    EXPECT_DOUBLE_EQ(d.Factor, 1.7);
    EXPECT_EQ(d.Triple[0], 10);
    EXPECT_EQ(d.Triple[2], 0);
    EXPECT_EQ(d.Pair4[1], 4);
    EXPECT_DOUBLE_EQ(d.Range[1], 1.0);
    EXPECT_TRUE(d.Option2 && d.Option3 && d.Option5 && !d.Option1 && !d.Option4);
    EXPECT_EQ(d.Stream().Size(), 0);
  };
  expectDefaults();
  // Choosing a page drops what the dialogs kept in the stream; a reset
  // brings every default back.
  d.Stream().WriteBuffer("abc", 3);
  d.SetPageIndex(2, 5);
  EXPECT_EQ(d.PageIndex(2), 5);
  EXPECT_EQ(d.Stream().Size(), 0);
  d.Stream().WriteBuffer("abc", 3);
  // Moves values away from their defaults, along with the page index and stream above, so that the
  // reset has something to undo.
  d.Values[10] = 9;
  d.Factor = 3;
  d.Reset();
  expectDefaults();
}

TEST(TImagingProc, FollowsTheViewsBitmapAndForgetsADestroyedView) {
  auto view = std::make_unique<FakeView>(3);
  TImagingProc proc(&gOwner);
  proc.SetAttachedImaging(view.get());
  EXPECT_EQ(proc.IEBitmap(), view->LayerBitmap(0));
  EXPECT_EQ(view->Registrations(), 1u);
  view->SwitchLayer(2);
  EXPECT_EQ(proc.IEBitmap(), view->LayerBitmap(2));
  proc.SetBackground(platform::clRed);
  EXPECT_EQ(view->background, platform::clRed);
  // The view's destructor calls the listener with true, and the processor must let go of both the
  // view and its layer bitmap.
  view.reset();
  EXPECT_EQ(proc.AttachedImaging(), nullptr);
  // Works on an empty bitmap of its own from now on.
  ASSERT_NE(proc.IEBitmap(), nullptr);
  // Neither call may touch the destroyed view: the resample runs on the processor's own bitmap,
  // and the background colour is now kept by the processor itself.
  proc.Resample(3, 3, rfTriangle);
  proc.SetBackground(platform::clBlue);
  EXPECT_EQ(proc.Background(), platform::clBlue);
}

TEST(TImagingProc, DetachingUnregistersFromTheView) {
  FakeView view;
  {
    // The inner scope ends the processor before the view, so the last check covers unregistering
    // by the destructor, while the one inside covers explicit detaching.
    TImagingProc proc(&gOwner);
    proc.SetAttachedImaging(&view);
    proc.SetAttachedImaging(nullptr);
    EXPECT_EQ(view.Registrations(), 0u);
    proc.SetAttachedImaging(&view);
  }
  EXPECT_EQ(view.Registrations(), 0u);
}

TEST(TImagingProc, UpdateRefreshesTheViewAndFinishReportsAHundred) {
  FakeView view;
  TImagingProc proc(&gOwner);
  proc.SetAttachedImaging(&view);
  std::vector<int> progress;
  int finished = 0;
  proc.OnProgress = [&](platform::TObject*, int p) { progress.push_back(p); };
  proc.DoFinishWork();
  EXPECT_EQ(progress, std::vector<int>{100});
  // With the progress handler gone, the second call shows that the finish event does not depend on
  // it.
  proc.OnProgress = nullptr;
  proc.OnFinishWork = [&](platform::TObject*) { ++finished; };
  proc.DoFinishWork();
  EXPECT_EQ(finished, 1);
  proc.Update();
  EXPECT_EQ(view.updates, 1);
  EXPECT_EQ(view.imageChanges, 1);
}

// A current format that is in the allowed set is kept, and an empty set leaves ie8g alone.
// Otherwise the target comes from the set, and the table fixes which of two candidates wins: from
// ie1g, ie32f is chosen over ie24RGB; from ie24RGB, ie8p over ie8g.
TEST(TImagingProc, ConversionTargets) {
  const struct {
    TIEPixelFormat current;
    TIEPixelFormatSet allowed;
    TIEPixelFormat expected;
  } cases[] = {
      {ie8g, IEFormatBit(ie24RGB), ie24RGB},
      {ie8g, 0, ie8g},
      {ie24RGB, IEFormatBit(ie24RGB) | IEFormatBit(ie8g), ie24RGB},
      {ie1g, IEFormatBit(ie24RGB) | IEFormatBit(ie32f), ie32f},
      {ie24RGB, IEFormatBit(ie8g) | IEFormatBit(ie8p), ie8p},
      {ieNone, IEFormatBit(ie24RGB) | IEFormatBit(ie1g), ie24RGB},
      {ieCMYK, IEFormatBit(ie1g) | IEFormatBit(ie32f), ie32f},
      {ie32RGB, IEFormatBit(ie16g), ie16g},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseConversionTarget(c.current, c.allowed), c.expected) << int(c.current);
}

// Inverts whatever the bracket hands out.
void InvertInBracket(TImagingProc& proc, TIEPixelFormatSet formats) {
  int x1, y1, x2, y2;
  TIEBitmap* box = nullptr;
  TIEMask* mask = nullptr;
  // A fatal assertion returns from this helper only, so the calling test carries on after a
  // failure here. The ranges are half open: x2 and y2 are not processed.
  ASSERT_TRUE(proc.BeginImageProcessing(formats, x1, y1, x2, y2, "Negative", box, mask));
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) {
      TRGB p = box->GetPixel24(x, y);
      box->SetPixel24(x, y, TRGB{uint8_t(255 - p.b), uint8_t(255 - p.g), uint8_t(255 - p.r)});
    }
  proc.EndImageProcessing(box, mask);
}

TEST(TImagingProcBracket, ACircularSelectionLimitsTheChange) {
  FakeView view;
  TIEBitmap* pic = view.GetIEBitmap();
  pic->Allocate(120, 110, ie24RGB);
  pic->Fill(platform::RGB(10, 20, 30));
  pic->GetAlphaChannel();  // opaque: must stay untouched
  view.mask.AllocateBits(120, 110, 1);
  // Selects a disc of radius 50 around (60, 55), so its bounding box runs from column 10 to 110
  // and from row 5 to 105.
  for (int y = 0; y < 110; ++y)
    for (int x = 0; x < 120; ++x)
      if ((x - 60) * (x - 60) + (y - 55) * (y - 55) <= 50 * 50) view.mask.SetPixel(x, y, 1);
  TImagingProc proc(&gOwner);
  proc.SetAttachedImaging(&view);
  InvertInBracket(proc, IEFormatBit(ie24RGB));
  // TRGB lists blue first, so RGB(10, 20, 30) is stored as {30, 20, 10} and inverts to {225, 235,
  // 245}. The point (60, 6) is 49 rows from the centre and still inside.
  EXPECT_EQ(pic->GetPixel24(60, 55), (TRGB{225, 235, 245}));
  EXPECT_EQ(pic->GetPixel24(60, 6), (TRGB{225, 235, 245}));
  // Inside the box but outside the disc: 48 squared twice is 4608, more than 2500. It fails if the
  // whole box is copied back without the mask.
  EXPECT_EQ(pic->GetPixel24(12, 7), (TRGB{30, 20, 10}));  // a corner of the box
  EXPECT_EQ(pic->GetPixel24(0, 0), (TRGB{30, 20, 10}));
  EXPECT_TRUE(pic->AlphaChannel()->Full());
  EXPECT_EQ(proc.UndoCount(), 1);
}

TEST(TImagingProcBracket, AlphaGoesBackThroughTheSelectionAsThePixelsDo) {
  // One row of a half-transparent picture; the selection's box is columns 2
  // to 6 and holds a column (4) that is not selected.
  struct Case {
    const char* name;
    int bits;
    int mask[5];     // columns 2..6
    int cleared[5];  // alpha there after an operation clears the box's alpha
  } cases[] = {
      {"1-bit", 1, {1, 1, 0, 1, 1}, {0, 0, 200, 0, 0}},
      // A feathered edge blends the operation's alpha in by its degree.
      {"8-bit", 8, {255, 128, 0, 64, 255}, {0, 100, 200, 150, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeView view;
    TIEBitmap* pic = view.GetIEBitmap();
    pic->Allocate(9, 1, ie24RGB);
    pic->Fill(platform::RGB(10, 20, 30));
    pic->AlphaChannel()->Fill(200);
    // The full flag is set apart from the values, so it is cleared to match the 200 just filled
    // in.
    pic->AlphaChannel()->SetFull(false);
    view.mask.AllocateBits(9, 1, c.bits);
    for (int x = 0; x < 5; ++x) view.mask.SetPixel(x + 2, 0, c.mask[x]);
    TImagingProc proc(&gOwner);
    proc.SetAttachedImaging(&view);

    // The operation is handed the picture's alpha, not an opaque one.
    int x1, y1, x2, y2;
    TIEBitmap* box = nullptr;
    TIEMask* mask = nullptr;
    ASSERT_TRUE(proc.BeginImageProcessing(ieAnyFormat, x1, y1, x2, y2, "Fill", box, mask));
    ASSERT_TRUE(box->HasAlphaChannel());
    for (int x = x1; x < x2; ++x) EXPECT_EQ(box->GetAlphaPixel(x, 0), 200) << "box column " << x;
    proc.EndImageProcessing(box, mask);

    // An operation on the colours alone leaves every alpha value as it was.
    InvertInBracket(proc, IEFormatBit(ie24RGB));
    for (int x = 0; x < 9; ++x) EXPECT_EQ(pic->GetAlphaPixel(x, 0), 200) << "column " << x;

    ASSERT_TRUE(proc.BeginImageProcessing(ieAnyFormat, x1, y1, x2, y2, "Fill", box, mask));
    box->AlphaChannel()->Fill(0);
    proc.EndImageProcessing(box, mask);
    // The operation's alpha is 0, so what remains is 200 * (255 - mask) / 255: mask 128 gives
    // 99.6, rounded to 100, and mask 64 gives 149.8, rounded to 150. Column 4 with mask 0 keeps
    // 200, as do the columns outside the box.
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(pic->GetAlphaPixel(x, 0), x < 2 || x > 6 ? 200 : c.cleared[x - 2])
          << "column " << x;
    EXPECT_FALSE(pic->AlphaChannel()->Full());
  }
}

TEST(TImagingProcBracket, FormatsAreConvertedOrRefused) {
  auto pic = NoiseBitmap(6, 5, ie8g);
  TImagingProc proc(&gOwner);
  proc.AttachIEBitmap(pic.get());
  proc.AutoConvertFormat = false;
  int x1, y1, x2, y2;
  TIEBitmap* box = nullptr;
  TIEMask* mask = nullptr;
  // ie8g is not allowed and conversion is off, so the bracket does not open. After false there is
  // no EndImageProcessing call.
  EXPECT_FALSE(
      proc.BeginImageProcessing(IEFormatBit(ie24RGB), x1, y1, x2, y2, "ConvertToGray", box, mask));
  EXPECT_EQ(pic->PixelFormat(), ie8g);
  std::string caption;
  proc.GetUndoCaption(0, caption);
  EXPECT_EQ(caption, "ConvertToGray");  // saved before the refusal
  proc.AutoConvertFormat = true;
  // With conversion on, the same request succeeds, and the attached picture itself stays in the
  // new format afterwards.
  InvertInBracket(proc, IEFormatBit(ie24RGB));
  EXPECT_EQ(pic->PixelFormat(), ie24RGB);
}

TEST(TImagingProc, ClearFillsTheWholePictureWithTheBackground) {
  FakeView view;
  view.mask.AllocateBits(8, 6, 1);
  // One selected pixel out of 48: Clear must ignore the selection and fill them all.
  view.mask.SetPixel(1, 1, 1);
  TImagingProc proc(&gOwner);
  proc.SetAttachedImaging(&view);
  proc.SetBackground(platform::RGB(1, 2, 3));
  proc.Clear();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(view.GetIEBitmap()->GetPixel24(x, y), (TRGB{3, 2, 1}));
}

// ---- Undo and redo ----

TEST(TImagingProcUndo, RestoresThePictureByteForByteAfterEachOperation) {
  const std::function<void(TImagingProc&)> operations[] = {
      [](TImagingProc& p) { p.Resample(5, 9, rfLanczos3); },
      [](TImagingProc& p) { p.AddSoftShadow(2, 3, 1, true, platform::clBlack, 80); },
      [](TImagingProc& p) { p.Clear(); },
  };
  for (const auto& op : operations) {
    auto pic = NoiseBitmap(13, 11);
    const auto before = PixelBytes(pic.get());
    TImagingProc proc(&gOwner);
    proc.AttachIEBitmap(pic.get());
    op(proc);
    // Makes sure the operation changed something, since otherwise the comparison after the undo
    // would prove nothing.
    ASSERT_NE(PixelBytes(pic.get()), before);
    // No test code saves here; the entry comes from the automatic undo that the owner switched on.
    ASSERT_EQ(proc.UndoCount(), 1);
    proc.Undo(false);
    // Size is checked as well as bytes because the resample turns 13 x 11 into 5 x 9, and the
    // entry must bring back both.
    EXPECT_EQ(pic->Width(), 13);
    EXPECT_EQ(pic->Height(), 11);
    EXPECT_EQ(PixelBytes(pic.get()), before);
    EXPECT_FALSE(pic->HasAlphaChannel());
  }
}

TEST(TImagingProcUndo, TheLimitDropsTheOldestEntries) {
  auto pic = NoiseBitmap(10, 10);
  TImagingProc proc(&gOwner);
  proc.AttachIEBitmap(pic.get());
  // The default limit is 1, so the second save pushes out the first.
  for (int i = 0; i < 2; ++i) proc.SaveUndoCaptioned("step", ieuImage);
  EXPECT_EQ(proc.UndoCount(), 1);
  proc.SetUndoLimit(3);
  for (int i = 1; i <= 5; ++i) proc.SaveUndoCaptioned("op " + std::to_string(i), ieuImage);
  ASSERT_EQ(proc.UndoCount(), 3);
  std::string caption;
  // Caption index 0 is the newest entry: after five saves with a limit of 3, indexes 0, 1 and 2
  // give "op 5", "op 4" and "op 3".
  for (int i = 0; i < 3; ++i) {
    proc.GetUndoCaption(i, caption);
    EXPECT_EQ(caption, "op " + std::to_string(5 - i));
  }
  proc.GetUndoCaption(3, caption);
  EXPECT_EQ(caption, "op 3");  // left as it was
  // A limit of 0 stops new saves and their event, but the three entries already held stay.
  proc.SetUndoLimit(0);
  int events = 0;
  proc.OnSaveUndo = [&](platform::TObject*, TIEUndoSource) { ++events; };
  proc.SaveUndo(ieuImage);
  EXPECT_EQ(proc.UndoCount(), 3);
  EXPECT_EQ(events, 0);
}

// A 1 x 1 picture never yields an entry. The two calls differ in the event: the captioned save
// stays silent, while SaveUndo still announces the step.
TEST(TImagingProcUndo, TinyPicturesSaveNothing) {
  TIEBitmap pic(1, 1, ie24RGB);
  TImagingProc proc(&gOwner);
  proc.AttachIEBitmap(&pic);
  std::vector<TIEUndoSource> events;
  proc.OnSaveUndo = [&](platform::TObject*, TIEUndoSource s) { events.push_back(s); };
  proc.SaveUndoCaptioned("x", ieuImage);
  EXPECT_TRUE(events.empty());
  proc.SaveUndo(ieuImage);
  EXPECT_EQ(events, std::vector<TIEUndoSource>{ieuImage});
  EXPECT_EQ(proc.UndoCount(), 0);
}

TEST(TImagingProcUndo, UndoWithRedoKeepsTheEntryAndRedoRestoresTheLaterState) {
  auto pic = NoiseBitmap(12, 12);
  const auto original = PixelBytes(pic.get());
  TImagingProc proc(&gOwner);
  proc.AttachIEBitmap(pic.get());
  proc.Resample(6, 6, rfTriangle);
  const auto resampled = PixelBytes(pic.get());
  // True stores the present state for redo before the entry is restored. The undo entry is not
  // used up, and neither is the redo entry by Redo() below.
  proc.Undo(true);
  EXPECT_EQ(PixelBytes(pic.get()), original);
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.RedoCount(), 1);
  proc.Redo();
  EXPECT_EQ(PixelBytes(pic.get()), resampled);
  EXPECT_EQ(proc.RedoCount(), 1);
  // The entry stayed: a second undo restores it again.
  proc.Undo(true);
  EXPECT_EQ(PixelBytes(pic.get()), original);
}

TEST(TImagingProcUndo, SourcesCountFromTheOldestCaptionsFromTheNewest) {
  FakeView view;
  TImagingProc proc(&gOwner);
  proc.SetAttachedImaging(&view);
  proc.SetUndoLimit(5);
  proc.SaveUndoCaptioned("A", ieuImage);
  proc.SaveUndoCaptioned("B", ieuSelection);
  EXPECT_EQ(proc.GetUndoSource(0), ieuImage);
  EXPECT_EQ(proc.GetUndoSource(1), ieuSelection);
  EXPECT_EQ(proc.GetUndoSource(2), ieuUnknown);
  std::string caption;
  proc.GetUndoCaption(0, caption);
  EXPECT_EQ(caption, "B");
  // Index 0 counts from the newest here, as for captions, so "B" goes and "A" remains.
  proc.ClearUndoAt(0);
  EXPECT_EQ(proc.UndoCount(), 1);
  proc.GetUndoCaption(0, caption);
  EXPECT_EQ(caption, "A");
}

TEST(TImagingProcUndo, SelectionStatesGoThroughTheView) {
  FakeView view;
  TImagingProc proc(&gOwner);
  proc.SetAttachedImaging(&view);
  view.selection = "circle";
  proc.SaveUndo(ieuSelection);
  view.selection = "square";
  proc.Undo(true);
  EXPECT_EQ(view.selection, "circle");
  proc.Redo();
  EXPECT_EQ(view.selection, "square");
  // A kind the view does not keep saves no entry, and the step is still
  // announced; so is a step of no kind at all.
  std::vector<TIEUndoSource> events;
  proc.OnSaveUndo = [&](platform::TObject*, TIEUndoSource s) { events.push_back(s); };
  // Undo(true) left its entry in the list, so the list must be emptied for the zero counts below
  // to hold.
  proc.ClearAllUndo();
  for (TIEUndoSource kind : {ieuObject, ieuLayer, ieuObjectsAndLayers, ieuUnknown}) {
    SCOPED_TRACE(kind);
    EXPECT_NO_THROW(proc.SaveUndo(kind));
    EXPECT_EQ(proc.UndoCount(), 0);
  }
  EXPECT_EQ(events,
            (std::vector<TIEUndoSource>{ieuObject, ieuLayer, ieuObjectsAndLayers, ieuUnknown}));
  // With nothing attached no kind of state is kept either.
  TImagingProc lone(&gOwner);
  lone.SaveUndo(ieuSelection);
  EXPECT_EQ(lone.UndoCount(), 0);
}

TEST(TImagingProcUndo, EntriesOfImagesReturnToTheirLayer) {
  FakeView view(3);
  TImagingProc proc(&gOwner);
  proc.SetAttachedImaging(&view);
  // The entry is saved while layer 2 is current and must remember that index, because layer 0 is
  // current when it is undone.
  view.SwitchLayer(2);
  const auto layer2 = PixelBytes(view.LayerBitmap(2));
  proc.SaveUndo(ieuImage);
  view.SwitchLayer(0);
  const auto layer0 = PixelBytes(view.LayerBitmap(0));
  proc.Undo(false);
  EXPECT_EQ(PixelBytes(view.LayerBitmap(0)), layer0);
  EXPECT_EQ(PixelBytes(view.LayerBitmap(2)), layer2);
  // After two layers went, the entry goes into the last one.
  view.RemoveLayers(1);
  // Undo(false) left the entry in place, so it can be restored again. Its layer index 2 no longer
  // exists with one layer left, so the picture lands in layer 0.
  proc.Undo(false);
  EXPECT_EQ(PixelBytes(view.LayerBitmap(0)), layer2);
}

}  // namespace
}  // namespace imaging
