// Plug-in objects: their class list, their data in streams, their drawing,
// and the mouse and keys the view hands them; Esc and F2 over texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Classes.h"
#include "platform/Controls.h"

namespace imaging {
namespace {

// Checks how a view owns, stores, draws and talks to objects whose class comes from outside the
// library. A badge notes each call it hears in this list as the call's name, "@" and its handle,
// so tests compare whole sequences of calls. The fixture starts the library, registers the badge
// class under a name and empties the list, which outlives a single test. Badges enter the view
// inside a record of kind vkCustom; the view keeps its own duplicate, so tests fetch that one back
// before looking at it.
std::vector<std::string> gHeard;
// A plug-in that fills its box with one colour and notes what it hears.
class TBadge : public TIEVPlugObject {
 public:
  // The lowest byte is red and the third is blue, so the starting value is red; Draw takes the
  // bytes apart in that order.
  int32_t Colour = 0x0000FF;
  std::unique_ptr<TIEVPlugObject> Duplicate() const override {
    return std::make_unique<TBadge>(*this);
  }
  // Writes four bytes and LoadFromStream reads four. The two must stay equal, since the data
  // carries on right after them in the stream.
  void SaveToStream(platform::TStream& s) override { s.WriteBuffer(&Colour, 4); }
  void LoadFromStream(platform::TStream& s) override { s.ReadBuffer(&Colour, 4); }
  void Init() override { Note("init"); }
  void MouseDown(TIEMouseButton, uint16_t, int, int) override { Note("down"); }
  void MouseUp(TIEMouseButton, uint16_t, int, int) override { Note("up"); }
  void MouseMove(uint16_t, int, int) override { Note("move"); }
  void MouseEnter() override { Note("enter"); }
  void MouseLeave() override { Note("leave"); }
  void KeyDown(uint16_t key, uint16_t) override { Note("key" + std::to_string(key)); }
  // Both far edges belong to the box. The loops are clipped to the bitmap, so a box partly or
  // wholly outside it writes no pixel beyond its borders.
  void Draw(TIEBitmap* dest, int x1, int y1, int x2, int y2, double, double, bool) override {
    const TRGB c{uint8_t(Colour >> 16), uint8_t(Colour >> 8), uint8_t(Colour)};
    for (int y = std::max(y1, 0); y <= std::min(y2, dest->Height() - 1); ++y)
      for (int x = std::max(x1, 0); x <= std::min(x2, dest->Width() - 1); ++x)
        dest->SetPixel24(x, y, c);
  }

 private:
  // Reads the handle at the moment of the call, so a call made before the view has assigned one is
  // noted with -1.
  void Note(const std::string& what) { gHeard.push_back(what + "@" + std::to_string(Handle())); }
};

class TUnlisted : public TBadge {
 public:
  // Needed again here: the inherited version would make a plain TBadge, and the copy would lose
  // its class.
  std::unique_ptr<TIEVPlugObject> Duplicate() const override {
    return std::make_unique<TUnlisted>(*this);
  }
};

class VectPlugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the registration, which throws while the class list is not started.
    LibraryStaticInit();
    IEVRegisterPlugObjectClass<TBadge>("Badge");
    gHeard.clear();
    view_.SetHost(&host_);
    viewtest::MakePattern(view_, 100, 100);
    view_.SetZoom(100);
    view_.SetViewXY(0, 0);
  }
  void TearDown() override { LibraryStaticFinal(); }

  // A badge over (20, 20)-(50, 40), and a box beside it.
  int AddBadge(TImagingVect& v, int32_t colour = 0x00FF00) {
    TIEVRecord r;
    r.Kind = vkCustom;
    r.X1 = 20;
    r.Y1 = 20;
    r.X2 = 50;
    r.Y2 = 40;
    auto b = std::make_unique<TBadge>();
    b->Colour = colour;
    // The record takes the badge over and b is empty afterwards. The record itself ends with this
    // function, and the view's duplicate lives on.
    r.CustomObject = TIEVPlugObjectRef(std::move(b));
    return v.AddObject(r);
  }
  TBadge* Badge(TImagingVect& v, int h) {
    // Gives null both for a record without a plug-in object and for one of another class.
    return dynamic_cast<TBadge*>(v.GetObjectRecord(h)->CustomObject.get());
  }
  int X(int bx) { return view_.BitmapToScreenX(bx); }
  int Y(int by) { return view_.BitmapToScreenY(by); }

  viewtest::FakeHost host_;
  TImagingVect view_;
};

TEST_F(VectPlugTest, ClassesAreFoundByNameAndNamedByClass) {
  EXPECT_NE(IEVCreatePlugObject("Badge"), nullptr);
  EXPECT_NE(dynamic_cast<TBadge*>(IEVCreatePlugObject("Badge").get()), nullptr);
  EXPECT_EQ(IEVCreatePlugObject("Nobody"), nullptr);
  EXPECT_EQ(IEVPlugObjectClassName(TBadge()), "Badge");
  // The exact class decides: this one derives from a registered class but was not registered
  // itself, so its name is empty.
  EXPECT_EQ(IEVPlugObjectClassName(TUnlisted()), "");
  // The list lives from the unit's start-up to its shut-down.
  VectStaticFinal();
  EXPECT_EQ(IEVPlugObjectClassCount(), 0);
  EXPECT_THROW(IEVRegisterPlugObjectClass<TBadge>("Badge"), platform::Exception);
  VectStaticInit();
  // Starting again gives an empty list; classes registered before the shut-down have to be
  // registered anew.
  EXPECT_EQ(IEVPlugObjectClassCount(), 0);
}

TEST_F(VectPlugTest, AddedObjectsOwnADuplicateThatKnowsItsViewAndHandle) {
  const int h1 = AddBadge(view_, 0x112233);
  const int h2 = view_.AddObject(*view_.GetObjectRecord(h1));
  ASSERT_NE(Badge(view_, h1), Badge(view_, h2));
  EXPECT_EQ(Badge(view_, h2)->Colour, 0x112233);
  EXPECT_EQ(Badge(view_, h2)->Handle(), h2);
  EXPECT_EQ(Badge(view_, h2)->Owner(), &view_);
  // Another kind keeps no plug-in object.
  TIEVRecord box = *view_.GetObjectRecord(h1);
  // The copied record still carries the badge, so it is adding it with another kind that leaves
  // the plug-in object out.
  box.Kind = vkBox;
  EXPECT_FALSE(view_.GetObjectRecord(view_.AddObject(box))->CustomObject);
}

TEST_F(VectPlugTest, StreamsCarryTheObjectsOwnDataThroughItsClassName) {
  AddBadge(view_, 0x445566);
  platform::TMemoryStream s;
  view_.SaveObjectsToStream(s);
  TImagingVect back;
  s.SetPosition(0);
  ASSERT_TRUE(back.LoadObjectsFromStream(s));
  ASSERT_EQ(back.ObjectsCount(), 1);
  TBadge* b = Badge(back, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Colour, 0x445566);
  EXPECT_EQ(b->Owner(), &back);
  EXPECT_EQ(b->Handle(), 0);
  // Init runs while the object has no handle yet, so a plug-in cannot count on knowing its handle
  // there.
  EXPECT_NE(std::find(gHeard.begin(), gHeard.end(), "init@-1"), gHeard.end());

  // Without the class the reader cannot find the data's end: the block is
  // refused and the objects there stay.
  AddBadge(back);
  VectStaticFinal();
  // The list is started again but left empty, so the name "Badge" in the stream finds no class.
  VectStaticInit();
  s.SetPosition(0);
  EXPECT_THROW(back.LoadObjectsFromStream(s), EIEStreamCorrupt);
  EXPECT_EQ(back.ObjectsCount(), 2);
  // An object whose class has no name is written without its plug-in part.
  platform::TMemoryStream t;
  back.SaveObjectsToStream(t);
  TImagingVect plain;
  t.SetPosition(0);
  ASSERT_TRUE(plain.LoadObjectsFromStream(t));
  ASSERT_EQ(plain.ObjectsCount(), 2);
  EXPECT_FALSE(plain.GetObjectRecord(0)->CustomObject);
}

TEST_F(VectPlugTest, TheObjectDrawsItselfInItsBox) {
  AddBadge(view_, 0x0000FF);  // red
  TIEBitmap out(100, 100, ie24RGB);
  out.Fill(0xFFFFFF);
  view_.DrawObjectsOnBitmap(&out);
  // The badge ends at x = 50, so the first point lies inside it and the second on the white beside
  // it. Green tells them apart: 0 in red, 255 in white.
  const TRGB in = out.GetPixel24(30, 30), off = out.GetPixel24(60, 30);
  EXPECT_EQ(in.r, 255);
  EXPECT_EQ(in.g, 0);
  EXPECT_EQ(off.g, 255);
}

TEST_F(VectPlugTest, TheMouseAndKeysReachTheObjectUnderThem) {
  const int h = AddBadge(view_);
  view_.ObjectInteract = oiEditObjects;
  // Hovering: it hears the mouse come, move and go.
  view_.MouseMove(0, X(5), Y(80));
  view_.MouseMove(0, X(30), Y(30));
  view_.MouseMove(0, X(31), Y(30));
  view_.MouseMove(0, X(80), Y(80));
  const std::string at = "@" + std::to_string(h);
  EXPECT_EQ(gHeard,
            (std::vector<std::string>{"enter" + at, "move" + at, "move" + at, "leave" + at}));
  gHeard.clear();
  view_.MouseDown(iembLeft, iessLeft, X(30), Y(30));
  view_.MouseUp(iembLeft, 0, X(30), Y(30));
  EXPECT_EQ(gHeard, (std::vector<std::string>{"down" + at, "up" + at}));
  ASSERT_TRUE(view_.IsSelected(h));
  // The one selected plug-in object hears keys.
  gHeard.clear();
  uint16_t key = 'A';
  view_.KeyDown(key, 0);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"key65" + at}));
  // A press beside it reaches it not.
  gHeard.clear();
  view_.MouseDown(iembLeft, iessLeft, X(80), Y(80));
  view_.MouseUp(iembLeft, 0, X(80), Y(80));
  // The badge was selected by the earlier click, but mouse events go by place: being selected does
  // not bring it a press made elsewhere.
  EXPECT_TRUE(gHeard.empty());
}

TEST_F(VectPlugTest, F2StartsAndEscEndsEditingTheSelectedText) {
  const struct {
    TIEVKind kind;
    uint8_t editable;
    bool edits;
  } cases[] = {{vkText, 1, true}, {vkMemo, 1, true}, {vkText, 0, false}, {vkBox, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    // A fresh view without a host for each row, so no selection or editing carries over.
    TImagingVect v;
    TIEVRecord r;
    r.Kind = c.kind;
    r.Editable = c.editable;
    const int h = v.AddObject(r);
    uint16_t f2 = viewtest::kVkF2, esc = platform::VK_ESCAPE;
    v.KeyDown(f2, 0);
    EXPECT_EQ(v.TextEditObject(), -1);  // nothing selected
    v.AddToSelection(h);
    v.KeyDown(f2, 0);
    // Needs both a kind that holds text and a record marked editable; the last two rows each lack
    // one of these.
    EXPECT_EQ(v.TextEditObject(), c.edits ? h : -1);
    // The window hands Esc to the view only while it ends an editing.
    EXPECT_EQ(v.WantsSpecialKey(esc, 0), c.edits);
    v.KeyDown(esc, 0);
    EXPECT_EQ(v.TextEditObject(), -1);
    EXPECT_FALSE(v.WantsSpecialKey(esc, 0));
    // With no editing going on the arrow key is still wanted, while Return is left to the window.
    EXPECT_TRUE(v.WantsSpecialKey(platform::VK_LEFT, 0));
    EXPECT_FALSE(v.WantsSpecialKey(platform::VK_RETURN, 0));
  }
}

}  // namespace
}  // namespace imaging
