// The multi-image component over a stand-in thumbnail view.
#include "imaging/io/iemio.h"

#include <gtest/gtest.h>

#include <map>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Graphics.h"

using namespace imaging;

namespace {

// A thumbnail view of bare images that reports every change of its list.
class FakeMView : public TIEAttachedMView {
 public:
  explicit FakeMView(int images) : images(images) {}
  ~FakeMView() override {
    // Iterates over a copy, because a callback may call RemoveBitmapChangeEvent and erase from
    // regs_ during the loop. The true tells the listener that the view is going away.
    auto regs = regs_;
    for (auto& r : regs) r.second(nullptr, true);
  }
  void* RegisterBitmapChangeEvent(TIEBitmapChangeEvent cb, void*) override {
    // Numbers start at 1, so a registration handle is never null.
    regs_.emplace_back(++next_, std::move(cb));
    return reinterpret_cast<void*>(static_cast<intptr_t>(next_));
  }
  void RemoveBitmapChangeEvent(void* reg) override {
    std::erase_if(regs_,
                  [&](auto& r) { return reinterpret_cast<void*>(intptr_t(r.first)) == reg; });
  }
  int GetImageCount() override { return images; }
  int GetChangeKind() override { return kind; }
  int GetChangeIndex() override { return i; }
  int GetChangeIndex2() override { return j; }
  // The index is clamped to the old count, and the count has already grown when listeners run: 99
  // with 4 images reports position 4 while GetImageCount gives 5.
  void InsertImage(int index) override { Change(1, std::min(index, images++), 0); }
  void SetImage(int index, TIEBitmap* b) override {
    // Packs the size into one number, so a 40 by 20 bitmap is stored as 40020.
    stored[index] = b->Width() * 1000 + b->Height();
  }
  void SetImageDelayTime(int index, int ms) override { delays[index] = ms; }
  int SelectedImage() override { return selected; }
  void SetSelectedImage(int index) override { selected = index; }
  platform::TBitmap* GetTBitmap() override { return selected >= 0 ? &current : nullptr; }
  void Update() override { ++updates; }
  void ImageChange() override { ++imageChanges; }

  // The fields must be set before the callbacks run, since a callback receives only nullptr and
  // false and has to ask the view what changed. The tests use kind 1 for insert, 2 for delete, 3
  // for move and 4 for exchange. The image count is not touched here, so after a delete sent this
  // way it stays one higher than the records.
  void Change(int k, int a, int b) {
    kind = k;
    i = a;
    j = b;
    for (auto& r : regs_) r.second(nullptr, false);
  }
  int Registrations() const { return static_cast<int>(regs_.size()); }

  int images, kind = 0, i = 0, j = 0, selected = -1, updates = 0, imageChanges = 0;
  std::map<int, int> stored, delays;
  platform::TBitmap current;

 private:
  std::vector<std::pair<int, TIEBitmapChangeEvent>> regs_;
  int next_ = 0;
};

}  // namespace

TEST(MultiImageIOTest, RecordsFollowTheViewsImages) {
  FakeMView view(3);
  TImagingMIO mio;
  EXPECT_TRUE(mio.TWainParams().AcquireAllPages);
  mio.SetAttachedMView(&view);
  ASSERT_EQ(mio.ParamsCount(), 3);
  EXPECT_EQ(mio.GetParams(3), nullptr);
  EXPECT_EQ(mio.GetParams(-1), nullptr);
  for (int k = 0; k < 3; ++k) mio.GetParams(k)->JpegQuality = 10 * (k + 1);
  // Kept to show that a move or an exchange carries the record object itself along, not a copy of
  // its values.
  TIOParamsVals* first = mio.GetParams(0);

  view.InsertImage(1);  // takes the choices of the image that was there
  ASSERT_EQ(mio.ParamsCount(), 4);
  EXPECT_EQ(mio.GetParams(1)->JpegQuality, 20);
  EXPECT_EQ(mio.GetParams(2)->JpegQuality, 20);
  view.InsertImage(99);  // appended: those of the last
  EXPECT_EQ(mio.GetParams(4)->JpegQuality, 30);

  // qualities now 10, 20, 20, 30, 30
  view.Change(2, 1, 0);  // delete image 1
  view.Change(2, 9, 0);  // out of range: nothing
  ASSERT_EQ(mio.ParamsCount(), 4);
  // The target 99 is taken as the last place. From 10, 20, 30, 30 this gives 20, 30, 30, 10, and
  // the exchange of 0 and 3 below then gives 10, 30, 30, 20.
  view.Change(3, 0, 99);  // move the first to the end
  EXPECT_EQ(mio.GetParams(3), first);
  view.Change(3, 0, 0);  // to its own place: nothing
  view.Change(4, 0, 3);  // exchange
  EXPECT_EQ(mio.GetParams(0), first);
  std::vector<int> q;
  for (int k = 0; k < 4; ++k) q.push_back(mio.GetParams(k)->JpegQuality);
  EXPECT_EQ(q, (std::vector<int>{10, 30, 30, 20}));
}

TEST(MultiImageIOTest, AViewThatGoesIsForgottenAndTheRecordsStay) {
  auto view = std::make_unique<FakeMView>(2);
  TImagingMIO mio;
  mio.SetAttachedMView(view.get());
  EXPECT_EQ(view->Registrations(), 1);
  // The view's destructor notifies the component, which has to drop its pointer then; the two
  // records outlive the view.
  view.reset();
  EXPECT_EQ(mio.AttachedMView(), nullptr);
  EXPECT_EQ(mio.ParamsCount(), 2);
  // Attaching another and letting it go gives the registration back.
  FakeMView other(2);
  mio.SetAttachedMView(&other);
  mio.SetAttachedMView(nullptr);
  EXPECT_EQ(other.Registrations(), 0);
}

TEST(MultiImageIOTest, AcquiredPicturesAreInsertedOneAfterAnother) {
  FakeMView view(1);
  TImagingMIO mio;
  mio.SetAttachedMView(&view);
  std::vector<int> after;
  mio.OnAfterAcquireBitmap = [&](platform::TObject*, int index) { after.push_back(index); };
  TIEBitmap scanned(40, 20, ie24RGB);
  TIOParamsVals* record = nullptr;
  // With nothing selected, the first picture goes in at 0 and the second at 1, which pushes the
  // view's own image to index 2. The record pointer starts null and ends at the record of the
  // latest picture.
  mio.ReceiveAcquiredBitmap(&scanned, record);
  mio.ReceiveAcquiredBitmap(&scanned, record);
  EXPECT_EQ(after, (std::vector<int>{0, 1}));
  EXPECT_EQ(view.images, 3);
  EXPECT_EQ(record, mio.GetParams(1));
  EXPECT_EQ(view.stored[1], 40020);
  EXPECT_EQ(view.delays[1], 100);

  // A handler may keep a picture out of the view.
  mio.OnAcquireBitmap = [](platform::TObject*, TIEBitmap*, bool& handled) { handled = true; };
  const int images = view.images;
  mio.ReceiveAcquiredBitmap(&scanned, record);
  EXPECT_EQ(view.images, images);
}

namespace {

// Stands in for the user confirming the dialog. Its checks run only if DoPreviews really calls it:
// the width of 6 comes from the view's current bitmap, and the quality set here is what the test
// later looks for in every record.
bool ConfirmWithQuality50(TIEPreviewsRequest& r) {
  EXPECT_DOUBLE_EQ(r.SimplifiedHeightInches, 3.4375);
  EXPECT_EQ(r.Picture->Width(), 6);
  r.Params->JpegQuality = 50;
  return true;
}

}  // namespace

TEST(MultiImageIOTest, PreviewsForAllImagesGiveImage0sChoicesToEveryImage) {
  FakeMView view(3);
  view.current.SetSize(6, 4);
  TImagingMIO mio;
  EXPECT_FALSE(mio.DoPreviews(-1, 4));  // no view
  mio.SetAttachedMView(&view);
  // The hook is a global, so it is cleared again after the call to keep it from reaching other
  // tests.
  IEPreviewsDialog = ConfirmWithQuality50;
  EXPECT_TRUE(mio.DoPreviews(-1, 4));
  IEPreviewsDialog = nullptr;
  // The view began with no selection (-1), where GetTBitmap returns null; asking for all images
  // selects image 0.
  EXPECT_EQ(view.selected, 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(mio.GetParams(k)->JpegQuality, 50);
  EXPECT_GE(view.updates, 1);
  EXPECT_GE(view.imageChanges, 1);
  // Index 1 exists and a view is attached, but the dialog hook is null again, so the call throws,
  // whereas the call without a view merely returned false.
  EXPECT_THROW(mio.DoPreviews(1, 4), platform::EInvalidOperation);
}
