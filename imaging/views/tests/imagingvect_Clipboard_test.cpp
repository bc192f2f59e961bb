// Vector objects through the system clipboard, and the memo editor's text
// shortcuts.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/tests/ManyObjects.h"
#include "platform/Forms.h"

namespace imaging {
namespace {

// Sends selected vector objects through the system clipboard and back, feeds the paste malformed
// bytes, and pins the key codes of the memo editor's shortcuts. Each test starts from a source
// view holding four objects, the last three selected, and pastes into a second view or back into
// the source. The clipboard outlives a single test, so the set-up empties it once the application
// object exists. The library's static set-up and clean-up bracket each test body.
class VectClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureWidgetApplication();
    LibraryStaticInit();
    QGuiApplication::clipboard()->clear();
    // A box, a picture, a text and a polyline; all but the box selected.
    TIEVRecord box;
    box.Kind = vkBox;
    box.X1 = 5;
    box.Y1 = 6;
    box.X2 = 20;
    box.Y2 = 30;
    src_.AddObject(box);
    TIEBitmap pic(3, 2, ie24RGB);
    // The last pixel of the 3 x 2 picture, so finding it after a paste shows that the second row
    // and third column came through.
    pic.SetPixel24(2, 1, TRGB{1, 2, 3});
    TIEVRecord p;
    p.Kind = vkBitmap;
    p.X1 = 40;
    p.Y1 = 40;
    p.X2 = 70;
    p.Y2 = 60;
    src_.SetObjectBitmap(src_.AddObject(p), &pic);
    TIEVRecord t;
    t.Kind = vkText;
    t.Text = "hello";
    t.PenColor = 0x123456;
    src_.AddObject(t);
    TIEVRecord l;
    l.Kind = vkPolyline;
    const int h = src_.AddObject(l);
    src_.AddPolylinePoint(h, 10, 10);
    src_.AddPolylinePoint(h, 30, 12);
    src_.AddPolylinePoint(h, 20, 40);
    // Indexes follow the order of adding: box 0, picture 1, text 2, polyline 3.
    for (int i = 1; i < 4; ++i) src_.AddToSelection(i);
  }
  void TearDown() override { LibraryStaticFinal(); }

  // Replaces the clipboard's content with these bytes alone under the vector format's name. The
  // clipboard takes ownership of the mime data, so it is not deleted here.
  void Post(const QByteArray& bytes) {
    auto* data = new QMimeData();
    data->setData(QString::fromStdString(IEVClipboardFormat()), bytes);
    QGuiApplication::clipboard()->setMimeData(data);
  }

  TImagingVect src_;
};

TEST_F(VectClipboardTest, SelectedObjectsRoundTripWithTheirPictures) {
  EXPECT_EQ(IEVClipboardFormat(), "IMAGING VECT");
  TImagingVect dst;
  EXPECT_FALSE(dst.ClipboardHasObjects());
  // With nothing under the format's name the paste returns false; it throws only when there is
  // data it cannot read.
  EXPECT_FALSE(dst.PasteObjectsFromClipboard());
  src_.CopyObjectsToClipboard();
  ASSERT_TRUE(dst.ClipboardHasObjects());
  ASSERT_TRUE(dst.PasteObjectsFromClipboard());
  ASSERT_EQ(dst.ObjectsCount(), 3);
  EXPECT_EQ(dst.SelectedObjectsCount(), 3);
  const TIEVRecord* p = dst.GetObjectRecord(0);
  EXPECT_EQ(p->Kind, vkBitmap);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((platform::TRect{p->X1, p->Y1, p->X2, p->Y2}), (platform::TRect{40, 40, 70, 60}));
  TIEBitmap* pic = dst.GetBitmapTableEntry(p->BitmapIndex);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->Width(), 3);
  EXPECT_EQ(pic->GetPixel24(2, 1), (TRGB{1, 2, 3}));
  EXPECT_EQ(*dst.GetObjectRecord(1)->Text, "hello");
  EXPECT_EQ(dst.GetObjectRecord(1)->PenColor, 0x123456u);
  // The box was not copied, so source indexes 1, 2 and 3 arrive as 0, 1 and 2.
  EXPECT_EQ(dst.GetObjectRecord(2)->Points, src_.GetObjectRecord(3)->Points);
  // Pasting again adds another copy; the source is untouched.
  ASSERT_TRUE(dst.PasteObjectsFromClipboard());
  EXPECT_EQ(dst.ObjectsCount(), 6);
  // Still three, not six: the second paste moves the selection to the objects it has just added, 3
  // to 5.
  EXPECT_EQ(dst.SelectedObjectsCount(), 3);
  EXPECT_TRUE(dst.IsSelected(5));
  EXPECT_EQ(src_.ObjectsCount(), 4);
}

TEST_F(VectClipboardTest, CutRemovesTheSelectedObjectsAndRenumbersTheRest) {
  src_.CutObjectsToClipboard();
  ASSERT_EQ(src_.ObjectsCount(), 1);
  EXPECT_EQ(src_.GetObjectRecord(0)->Kind, vkBox);
  EXPECT_EQ(src_.SelectedObjectsCount(), 0);
  // The picture went with its object; the template's own is left.
  src_.CompactBitmapTable();
  EXPECT_EQ(src_.BitmapTableSize(), 1);
  EXPECT_EQ(src_.GetObjectRecord(IEV_TEMPLATE)->BitmapIndex, 0);
  ASSERT_TRUE(src_.PasteObjectsFromClipboard());
  EXPECT_EQ(src_.ObjectsCount(), 4);
  // The pasted objects follow the remaining box in their old order, which puts the text at index 2
  // again.
  EXPECT_EQ(*src_.GetObjectRecord(2)->Text, "hello");
}

// More objects than one block may make its reader hold copy and paste
// whole, alike ones too.
TEST_F(VectClipboardTest, ASelectionBeyondTheBoundPastesWhole) {
  viewtest::ObjectBudget budget;
  for (bool alike : {false, true}) {
    SCOPED_TRACE(alike ? "alike" : "in their own places");
    TImagingVect many;
    viewtest::AddBoxes(many, viewtest::kManyBoxes, alike);
    for (int i = 0; i < viewtest::kManyBoxes; ++i) many.AddToSelection(i);
    many.CopyObjectsToClipboard();
    TImagingVect dst;
    ASSERT_TRUE(dst.PasteObjectsFromClipboard());
    EXPECT_EQ(dst.ObjectsCount(), viewtest::kManyBoxes);
  }
}

TEST_F(VectClipboardTest, ForeignDataUnderTheNameIsRefusedAndChangesNothing) {
  TImagingVect dst;
  // One object beforehand, so a refused paste that cleared or added anything would change the
  // count from 1.
  dst.AddObject(*src_.GetObjectRecord(0));
  src_.CopyObjectsToClipboard();
  // A byte array of its own, still valid after Post replaces the clipboard's content.
  const QByteArray good =
      QGuiApplication::clipboard()->mimeData()->data(QString::fromStdString(IEVClipboardFormat()));
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"not a block", QByteArray("some text someone posted")},
      {"cut short", good.left(good.size() - 9)},
      {"packed part damaged", good.left(good.size() - 20) + QByteArray(20, '\x5A')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Post(c.bytes);
    EXPECT_THROW(dst.PasteObjectsFromClipboard(), platform::Exception);
    EXPECT_EQ(dst.ObjectsCount(), 1);
  }
}

TEST_F(VectClipboardTest, TextShortcutsAreCtrlKeysInTheirOrder) {
  const TIEVTextShortcuts& s = IEVTextShortcuts();
  // Listed in the same order as the letters in keys: the fifth entry, Copy, pairs with C.
  const uint16_t got[] = {s.AlignLeft, s.AlignCenter, s.AlignRight, s.Justify,
                          s.Copy,      s.Cut,         s.Paste,      s.FontDialog,
                          s.Bold,      s.Italic,      s.Underline,  s.BackColorDialog};
  const char keys[] = "LERJCXVFBIUG";
  // Twelve letters; the array's thirteenth element is the terminating null. For L, 0x4C, the
  // expected code is 0x404C.
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(got[i], IEShortCut(keys[i], iessCtrl));
    EXPECT_EQ(got[i], 0x4000 | keys[i]);
  }
  EXPECT_NE(IEShortCut('B', iessCtrl | iessShift), s.Bold);
}

}  // namespace
}  // namespace imaging
