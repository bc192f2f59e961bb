#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Blend.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Classes.h"
#include "platform/SystemIcon.h"
#include "platform/tests/IconTheme.h"
#include "platform/tests/TempDir.h"

namespace imaging {
namespace {

using platform::TRect;

constexpr TRGB kWhite{255, 255, 255};
constexpr TRGB kBlack{0, 0, 0};

void Fill(TIEBitmap* b, TRGB c) {
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) b->SetPixel24(x, y, c);
}

TIEVRecord Shape(TIEVKind kind, int x1, int y1, int x2, int y2) {
  TIEVRecord r;
  r.Kind = kind;
  r.X1 = x1;
  r.Y1 = y1;
  r.X2 = x2;
  r.Y2 = y2;
  r.PenColor = platform::clBlack;
  return r;
}

// A 40 x 40 picture: a white one, or one with a transparent left half.
std::unique_ptr<TIEBitmap> Picture(TRGB c, bool halfTransparent) {
  auto b = std::make_unique<TIEBitmap>(40, 40, ie24RGB);
  Fill(b.get(), c);
  if (halfTransparent) {
    TIEBitmap* a = b->GetAlphaChannel();
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) a->GetScanline(y)[x] = x < 20 ? 0 : 255;
  }
  return b;
}

TEST(ImagingVectTest, ObjectKindsAreDrawnOntoThePicture) {
  TImagingVect view;
  view.SetObjAntialias(false);
  TIEBitmap img(100, 100, ie24RGB);
  Fill(&img, kWhite);

  TIEVRecord box = Shape(vkBox, 10, 10, 30, 30);
  box.BrushStyle = platform::bsSolid;
  box.BrushColor = 0x0000FF;  // red
  view.AddObject(box);
  TIEVRecord line = Shape(vkLine, 40, 50, 90, 50);
  line.EndShape = 2;  // arrowhead with its tip at (90, 50)
  line.BrushStyle = platform::bsSolid;
  line.BrushColor = platform::clBlack;
  view.AddObject(line);
  TIEVRecord ellipse = Shape(vkEllipse, 60, 60, 90, 90);
  ellipse.BrushStyle = platform::bsSolid;
  ellipse.BrushColor = 0xFF0000;  // blue
  view.AddObject(ellipse);
  const int pic = view.AddObject(Shape(vkBitmap, 10, 60, 29, 79));
  auto green = Picture(TRGB{0, 255, 0}, false);
  view.SetObjectBitmap(pic, green.get());
  view.AddObject(Shape(vkBitmap, 60, 5, 79, 24));  // no picture: a crossed frame

  view.DrawObjectsOnBitmap(&img);
  EXPECT_EQ(img.GetPixel24(20, 20), (TRGB{0, 0, 255}));  // box fill
  EXPECT_EQ(img.GetPixel24(10, 20), kBlack);             // box outline
  EXPECT_EQ(img.GetPixel24(31, 20), kWhite);
  EXPECT_EQ(img.GetPixel24(60, 50), kBlack);  // the line
  // The arrowhead: 20 long, 10 wide, filled, its base across x = 70.
  EXPECT_EQ(img.GetPixel24(72, 53), kBlack);
  EXPECT_EQ(img.GetPixel24(72, 57), kWhite);
  EXPECT_EQ(img.GetPixel24(75, 75), (TRGB{255, 0, 0}));  // ellipse fill
  EXPECT_EQ(img.GetPixel24(61, 61), kWhite);             // outside its curve
  EXPECT_EQ(img.GetPixel24(20, 70), (TRGB{0, 255, 0}));  // the picture
  EXPECT_EQ(img.GetPixel24(30, 70), kWhite);
  EXPECT_EQ(img.GetPixel24(70, 15), kBlack);  // crossing of the diagonals
  EXPECT_EQ(img.GetPixel24(65, 15), kWhite);
  EXPECT_EQ(view.ObjectsCount(), 5);
}

// An arc runs counter-clockwise as the screen shows it (y grows downwards)
// from the angle ArcStart to ArcEnd, each taken on the ellipse of its box:
// a quarter turn from one to the other goes the long way round, leaving
// only the quarter between them empty.
TEST(ImagingVectTest, ArcsTurnFromTheirStartToTheirEnd) {
  constexpr double kQuarter = std::numbers::pi / 2;
  // The circle of the box (10, 10)-(50, 50) at 45 degrees past each axis.
  enum Quarter { kLowerRight, kLowerLeft, kUpperLeft, kUpperRight };
  const std::pair<int, int> kOnCircle[] = {{44, 44}, {16, 44}, {16, 16}, {44, 16}};
  const struct {
    double start, end;
    Quarter empty;
  } cases[] = {{0, kQuarter, kLowerRight},
               {kQuarter, 2 * kQuarter, kLowerLeft},
               {3 * kQuarter, 0, kUpperRight}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    TImagingVect view;
    view.SetObjAntialias(false);
    TIEBitmap img(60, 60, ie24RGB);
    Fill(&img, kWhite);
    TIEVRecord arc = Shape(vkArc, 10, 10, 50, 50);
    arc.ArcStart = c.start;
    arc.ArcEnd = c.end;
    view.AddObject(arc);
    view.DrawObjectsOnBitmap(&img);
    auto inked = [&](std::pair<int, int> at) {
      for (int y = at.second - 2; y <= at.second + 2; ++y)
        for (int x = at.first - 2; x <= at.first + 2; ++x)
          if (img.GetPixel24(x, y) != kWhite) return true;
      return false;
    };
    for (int q = kLowerRight; q <= kUpperRight; ++q)
      EXPECT_EQ(inked(kOnCircle[q]), q != c.empty) << "quarter " << q;
  }
}

// A picture of another pixel format takes the objects through a 24-bit
// copy and keeps its format: a 1-bit picture stays 1-bit, with the line.
TEST(ImagingVectTest, ObjectsDrawnOnAOneBitImageLeaveItOneBit) {
  TImagingVect view;
  view.SetObjAntialias(false);
  TIEBitmap* img = view.GetIEBitmap();
  img->Allocate(40, 20, ie1g);
  img->Fill(1);
  view.AddObject(Shape(vkLine, 5, 10, 35, 10));
  view.DrawObjectsOnImage(false);
  img = view.GetIEBitmap();
  ASSERT_EQ(img->PixelFormat(), ie1g);
  EXPECT_EQ(img->GetPixelRGB(20, 10), kBlack);
  EXPECT_EQ(img->GetPixelRGB(20, 5), kWhite);
}

TEST(ImagingVectTest, HighlighterMasksWhatLiesUnder) {
  const struct {
    TRGB under, expected;
  } cases[] = {
      {kWhite, TRGB{0, 255, 255}}, {kBlack, kBlack}, {TRGB{200, 100, 50}, TRGB{0, 100, 50}}};
  for (const auto& c : cases) {
    TImagingVect view;
    TIEBitmap img(20, 20, ie24RGB);
    Fill(&img, c.under);
    TIEVRecord hl = Shape(vkBox, 2, 2, 12, 12);
    hl.Highlighter = 1;
    hl.PenWidth = 5;
    hl.BrushColor = 0x00FFFF;  // yellow
    const int h = view.AddObject(hl);
    view.DrawObjectsOnBitmap(&img);
    EXPECT_EQ(img.GetPixel24(5, 5), c.expected);
    EXPECT_EQ(img.GetPixel24(15, 15), c.under);
    EXPECT_EQ(view.GetObjectRecord(h)->PenWidth, 1);
  }
}

TEST(ImagingVectTest, ObjectsFollowTheZoomOnTheBackBuffer) {
  TImagingVect view;
  viewtest::FakeHost host;
  view.SetHost(&host);
  view.SetObjAntialias(false);
  view.SetBackground(platform::clWhite);
  view.GetIEBitmap()->Allocate(30, 30, ie24RGB);
  Fill(view.GetIEBitmap(), kWhite);
  view.SetZoom(400);
  view.SetViewXY(0, 0);
  view.AddObject(Shape(vkLine, 2, 5, 20, 5));
  view.Update();
  ASSERT_TRUE(view.PrepareBackBuffer());
  TIEBitmap* bb = view.BackBuffer();
  const int x = view.BitmapToScreenX(10), y = view.BitmapToScreenY(5);
  // A pen of 1 at 400 percent is 4 pixels wide.
  int dark = 0;
  for (int dy = -4; dy <= 4; ++dy)
    if (bb->GetPixel24(x, y + dy) == kBlack) ++dark;
  EXPECT_EQ(dark, 4);
  EXPECT_EQ(view.DrawnObjectsCount(), 1);
}

TEST(ImagingVectTest, SelectedObjectsShowTheirGrips) {
  TImagingVect view;
  viewtest::FakeHost host;
  view.SetHost(&host);
  view.SetBackground(platform::clWhite);
  view.GetIEBitmap()->Allocate(100, 100, ie24RGB);
  Fill(view.GetIEBitmap(), kWhite);
  view.SetZoom(100);
  const int box = view.AddObject(Shape(vkBox, 20, 20, 60, 60));
  const int line = view.AddObject(Shape(vkLine, 70, 10, 90, 10));
  view.AddToSelection(box);
  view.AddToSelection(line);
  view.Update();
  ASSERT_TRUE(view.PrepareBackBuffer());
  TIEBitmap* bb = view.BackBuffer();
  auto gripAt = [&](int bx, int by) {
    const TRGB p = bb->GetPixel24(view.BitmapToScreenX(bx) + 2, view.BitmapToScreenY(by) + 2);
    return p.b < 230 && p.g > 240 && p.r > 240;  // the light yellow fill over white
  };
  EXPECT_TRUE(gripAt(40, 20));  // middle of the box's top edge
  EXPECT_TRUE(gripAt(60, 60));
  EXPECT_TRUE(gripAt(90, 10));   // a line's end
  EXPECT_FALSE(gripAt(80, 10));  // but no middle grip on a line
  view.ClearSelection();
  view.Update();
  ASSERT_TRUE(view.PrepareBackBuffer());
  EXPECT_FALSE(gripAt(40, 20));
}

TEST(ImagingVectTest, BeforeDrawHandlerSkipsTheDrawingButKeepsTheBounds) {
  TImagingVect view;
  TIEBitmap img(40, 40, ie24RGB);
  Fill(&img, kWhite);
  const int h = view.AddObject(Shape(vkLine, 5, 5, 30, 5));
  int after = 0;
  view.OnBeforeDrawObject = [](platform::TObject*, int, TIEBitmap*, const TRect&, bool,
                               bool& handled) { handled = true; };
  view.OnAfterDrawObject = [&](platform::TObject*, int, TIEBitmap*, const TRect&, bool, bool&) {
    ++after;
  };
  view.DrawObjectsOnBitmap(&img);
  EXPECT_EQ(img.GetPixel24(15, 5), kWhite);
  EXPECT_EQ(after, 1);
  const TRect b = view.GetObjectRecord(h)->DrawnBounds;
  EXPECT_EQ(b.Left, 5);
  EXPECT_EQ(b.Right, 30);
}

TEST(ImagingVectTest, ShadowsBlendsAndSeeThroughTextsAreComposed) {
  const TRGB gray{100, 100, 100};
  const struct {
    const char* what;
    bool shadow;
    uint8_t blend;
    TRGB inside, below;  // at (30, 30) and at (44, 44), just past the box
  } cases[] = {
      {"plain", false, 0, TRGB{255, 0, 0}, gray},
      {"shadow", true, 0, TRGB{255, 0, 0}, TRGB{0, 0, 0}},
      {"red only", false, ieboRed, TRGB{100, 100, 0}, gray},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TImagingVect view;
    view.SetObjAntialias(false);
    TIEBitmap img(80, 80, ie24RGB);
    Fill(&img, gray);
    TIEVRecord box = Shape(vkBox, 20, 20, 40, 40);
    box.BrushStyle = platform::bsSolid;
    box.BrushColor = 0xFF0000;  // blue
    box.PenColor = 0xFF0000;
    box.BlendOperation = c.blend;
    box.Shadow.Enabled = c.shadow;
    box.Shadow.OffsetX = box.Shadow.OffsetY = 6;
    box.Shadow.Radius = 1;
    view.AddObject(box);
    view.DrawObjectsOnBitmap(&img);
    const TRGB in = img.GetPixel24(30, 30), b = img.GetPixel24(44, 44);
    EXPECT_NEAR(in.b, c.inside.b, 2);
    EXPECT_NEAR(in.g, c.inside.g, 2);
    EXPECT_NEAR(in.r, c.inside.r, 2);
    if (c.shadow) {
      EXPECT_LT(b.r + b.g + b.b, 3 * 60);
    } else {
      EXPECT_EQ(b, c.below);
    }
    EXPECT_EQ(img.GetPixel24(5, 5), gray);
    EXPECT_EQ(view.DrawnObjectsCount(), 1);  // the alpha pass is not counted
  }

  // A text at half transparency lets half of what lies under it through,
  // box and letters alike.
  TImagingVect view;
  TIEBitmap img(80, 40, ie24RGB);
  Fill(&img, kBlack);
  TIEVRecord text = Shape(vkText, 5, 5, 70, 30);
  text.Text = "x";
  text.BrushStyle = platform::bsSolid;
  text.BrushColor = platform::clWhite;
  text.PenStyle = platform::psClear;
  text.Transparency = 128;
  view.AddObject(text);
  view.DrawObjectsOnBitmap(&img);
  const TRGB half = img.GetPixel24(8, 8);
  EXPECT_NEAR(half.r, 128, 3);
  EXPECT_NEAR(half.g, 128, 3);
  EXPECT_EQ(img.GetPixel24(75, 35), kBlack);
}

TEST(ImagingVectTest, PicturesAreSharedByContent) {
  for (bool share : {true, false}) {
    TImagingVect view;
    view.ShareBitmaps = share;
    auto a = Picture(TRGB{1, 2, 3}, false), b = Picture(TRGB{1, 2, 3}, false);
    const int h1 = view.AddObject(Shape(vkBitmap, 0, 0, 9, 9));
    const int h2 = view.AddObject(Shape(vkBitmap, 0, 0, 9, 9));
    view.SetObjectBitmap(h1, a.get());
    view.SetObjectBitmap(h2, b.get());
    const int e1 = view.GetObjectRecord(h1)->BitmapIndex;
    const int e2 = view.GetObjectRecord(h2)->BitmapIndex;
    EXPECT_EQ(e1 == e2, share);
    EXPECT_EQ(view.GetBitmapTableRefs(e1), share ? 2 : 1);
    // Taking the entry it already has keeps the picture alive.
    view.SetObjectBitmapIndex(h1, e1);
    EXPECT_NE(view.GetBitmapTableEntry(view.GetObjectRecord(h1)->BitmapIndex), nullptr);
  }
}

TEST(ImagingVectTest, FontsStylesAndColourOfAnObject) {
  const struct {
    const char* face;
    int size;
    uint8_t style;
    platform::TColor color;
  } cases[] = {{"Serif", 20, platform::fsBold | platform::fsUnderline, platform::clRed},
               {"Sans", 9, platform::fsItalic | platform::fsStrikeOut, 0x123456},
               {"A face name longer than the record holds", 12, 0, platform::clBlack}};
  TImagingVect view;
  const int h = view.AddObject(Shape(vkText, 0, 0, 50, 20));
  for (int hobj : {h, IEV_TEMPLATE})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.face) + " " + std::to_string(hobj));
      platform::TFont font;
      font.SetName(c.face);
      font.SetSize(c.size);
      font.SetStyle(c.style);
      font.SetColor(c.color);
      view.SetObjectFont(hobj, font);
      const TIEVRecord* r = view.GetObjectRecord(hobj);
      ASSERT_TRUE(r->Font);
      EXPECT_EQ(VectFontHeight(*r->Font), font.Height());
      EXPECT_EQ(VectFontFace(*r->Font), std::string(c.face).substr(0, 31));
      EXPECT_EQ(view.GetObjectFontStyles(hobj), c.style);
      EXPECT_EQ(r->PenColor, c.color);
    }
  // A record without a font has no styles; one is made for it when set.
  TIEVRecord bare = Shape(vkText, 0, 0, 5, 5);
  const int b = view.AddObject(bare);
  view.GetObjectRecord(b)->Font.reset();
  EXPECT_EQ(view.GetObjectFontStyles(b), 0);
  platform::TFont bold;
  bold.SetStyle(platform::fsBold);
  view.SetObjectFont(b, bold);
  EXPECT_EQ(view.GetObjectFontStyles(b), platform::fsBold);
}

// The view keeps its own copy of the length given, streams it and drops
// it with the object; the caller's block stays the caller's.
TEST(ImagingVectTest, UserDataKeptByLength) {
  TImagingVect view;
  const int h = view.AddObject(Shape(vkBox, 0, 0, 9, 9));
  std::vector<uint8_t> block{1, 2, 3, 4, 5};
  view.SetObjectUserData(h, block.data());
  EXPECT_EQ(view.GetObjectRecord(h)->UserData, block.data());
  EXPECT_TRUE(view.GetObjectRecord(h)->OwnedUserData.empty());
  view.SetObjectUserDataLen(h, 3);
  block[0] = 99;  // the caller's block changes, the view's copy does not
  EXPECT_EQ(view.GetObjectRecord(h)->OwnedUserData, (std::vector<uint8_t>{1, 2, 3}));
  platform::TMemoryStream s;
  view.SaveObjectsToStream(s);
  TImagingVect other;
  s.SetPosition(0);
  ASSERT_TRUE(other.LoadObjectsFromStream(s));
  EXPECT_EQ(other.GetObjectRecord(0)->OwnedUserData, (std::vector<uint8_t>{1, 2, 3}));
  // Another block drops the copy of the old one; a length of 0 drops it too.
  uint8_t second[2] = {7, 8};
  view.SetObjectUserData(h, second);
  EXPECT_TRUE(view.GetObjectRecord(h)->OwnedUserData.empty());
  view.SetObjectUserDataLen(h, 2);
  EXPECT_EQ(view.GetObjectRecord(h)->OwnedUserData, (std::vector<uint8_t>{7, 8}));
  view.SetObjectUserDataLen(h, 0);
  EXPECT_TRUE(view.GetObjectRecord(h)->OwnedUserData.empty());
  // A length without a block cannot be kept.
  view.SetObjectUserData(h, nullptr);
  EXPECT_THROW(view.SetObjectUserDataLen(h, 4), platform::EInvalidOperation);
}

// The standard icons of each kind, stretched to the size asked over white:
// the desktop's icon theme's where it has one (a theme of the test's own
// holds the error icon alone), the toolkit's own for the others.
TEST(ImagingVectTest, PictureFromASystemIcon) {
  const QColor green(0, 160, 0), blue(0, 0, 220);
  platform::testing::TempDir dir;
  platform::testing::WriteIconTheme(dir.Path(), "Test", "",
                                    {{"scalable/status", 32, "dialog-error", green, true, blue}});
  platform::testing::ScopedToolkitIconTheme theme(dir.Path() + "/icons", "Test");
  TImagingVect view;
  const int h = view.AddObject(Shape(vkBitmap, 0, 0, 31, 15));
  auto picture = [&] { return view.GetBitmapTableEntry(view.GetObjectRecord(h)->BitmapIndex); };
  std::vector<std::vector<uint8_t>> seen;
  for (int icon : {platform::siApplication, platform::siHand, platform::siQuestion,
                   platform::siExclamation, platform::siAsterisk}) {
    SCOPED_TRACE(icon);
    view.SetObjectBitmapFromIcon(h, icon, 32, 32);
    TIEBitmap* pic = picture();
    ASSERT_NE(pic, nullptr);
    ASSERT_EQ(pic->Width(), 32);
    ASSERT_EQ(pic->Height(), 32);
    EXPECT_EQ(pic->PixelFormat(), ie24RGB);
    EXPECT_FALSE(pic->HasAlphaChannel());
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 32; ++y)
      pixels.insert(pixels.end(), pic->GetScanline(y), pic->GetScanline(y) + 32 * 3);
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), uint8_t(255)), long(pixels.size()))
        << "an icon, not a white square";
    for (const auto& other : seen) EXPECT_NE(pixels, other) << "each kind its own icon";
    seen.push_back(pixels);
  }
  // The theme's drawing, stretched.
  view.SetObjectBitmapFromIcon(h, platform::siHand, 40, 20);
  TIEBitmap* pic = picture();
  ASSERT_EQ(pic->Width(), 40);
  ASSERT_EQ(pic->Height(), 20);
  EXPECT_EQ(pic->GetPixel24(20, 4), (TRGB{0, 160, 0}));
  EXPECT_EQ(pic->GetPixel24(20, 15), (TRGB{220, 0, 0}));
  const int before = view.GetObjectRecord(h)->BitmapIndex;
  EXPECT_THROW(view.SetObjectBitmapFromIcon(h, 77, 32, 32), platform::EInvalidGraphic);
  EXPECT_THROW(view.SetObjectBitmapFromIcon(h, platform::siHand, 0, 32), platform::EInvalidGraphic);
  EXPECT_EQ(view.GetObjectRecord(h)->BitmapIndex, before);
}

// Copies land after the target's own objects, in drawing order, each
// picture in a table entry of its own; Assign replaces the objects and
// takes the measure scale.
TEST(ImagingVectTest, ObjectsCopiedToAnotherViewAndAssigned) {
  TImagingVect source;
  auto pic = Picture(TRGB{10, 20, 30}, false);
  const int p1 = source.AddObject(Shape(vkBitmap, 0, 0, 9, 9));
  const int p2 = source.AddObject(Shape(vkBitmap, 10, 0, 19, 9));
  source.SetObjectBitmap(p1, pic.get());
  source.SetObjectBitmap(p2, pic.get());  // shared in the source, with the memo
  TIEVRecord memo = Shape(vkMemo, 0, 20, 30, 40);
  memo.Text = "memo";
  memo.HasBitmap = 1;
  const int m = source.AddObject(memo);
  source.SetObjectBitmap(m, pic.get());
  TIEVRecord line = Shape(vkLine, 50, 50, 5, 5);
  source.AddObject(line);
  source.SetMeasureScale(2.5);
  source.GetIEBitmap()->Allocate(60, 60, ie24RGB);
  source.GetIEBitmap()->Fill(0x0000FF);
  source.Update();

  TImagingVect target;
  target.AddObject(Shape(vkBox, 1, 1, 2, 2));
  source.CopyObjectsTo(target);
  ASSERT_EQ(target.ObjectsCount(), 5);
  const TIEVKind kinds[] = {vkBox, vkBitmap, vkBitmap, vkMemo, vkLine};
  std::set<int> entries;
  for (int i = 0; i < 5; ++i) {
    const TIEVRecord* r = target.GetObjectRecord(target.GetObjectAt(i));
    EXPECT_EQ(r->Kind, kinds[i]) << i;
    if (i >= 1 && i <= 3) {
      entries.insert(r->BitmapIndex);
      EXPECT_EQ(target.GetBitmapTableRefs(r->BitmapIndex), 1) << i;
      EXPECT_EQ(target.GetBitmapTableEntry(r->BitmapIndex)->GetPixel24(3, 3), (TRGB{10, 20, 30}));
    }
  }
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(target.GetObjectRecord(target.GetObjectAt(4))->X1, 50) << "a line keeps its direction";
  EXPECT_EQ(*target.GetObjectRecord(target.GetObjectAt(3))->Text, "memo");
  EXPECT_EQ(target.MeasureScale(), 1.0) << "copying leaves the scale";
  EXPECT_EQ(source.ObjectsCount(), 4);
  EXPECT_EQ(source.GetBitmapTableRefs(source.GetObjectRecord(p1)->BitmapIndex), 3);

  int changes = 0;
  target.OnVectorialChanged = [&](platform::TObject*) { ++changes; };
  target.Assign(&source);
  EXPECT_EQ(target.ObjectsCount(), 4);
  EXPECT_EQ(target.GetObjectRecord(target.GetObjectAt(0))->Kind, vkBitmap);
  EXPECT_EQ(target.MeasureScale(), 2.5);
  EXPECT_EQ(target.GetIEBitmap()->Width(), 60);
  EXPECT_GE(changes, 1);
  // A plain view gives its picture only; no view clears all.
  TImagingView plain;
  viewtest::MakePattern(plain, 30, 20);
  target.Assign(&plain);
  EXPECT_EQ(target.ObjectsCount(), 4);
  EXPECT_EQ(target.GetIEBitmap()->Width(), 30);
  target.Assign(static_cast<TImagingView*>(nullptr));
  EXPECT_EQ(target.ObjectsCount(), 0);
  // Copying a view into itself doubles its objects.
  source.CopyObjectsTo(source);
  EXPECT_EQ(source.ObjectsCount(), 8);
}

TEST(ImagingVectTest, HitTestsFindTheNearestUpperObject) {
  TImagingVect view;
  view.GetIEBitmap()->Allocate(200, 200, ie24RGB);
  TIEVRecord box = Shape(vkBox, 10, 10, 50, 50);
  const int lower = view.AddObject(box);
  const int upper = view.AddObject(box);
  TIEVRecord line = Shape(vkLine, 100, 10, 100, 90);
  const int vline = view.AddObject(line);
  const int pic = view.AddObject(Shape(vkBitmap, 120, 120, 159, 159));
  auto half = Picture(kWhite, true);
  view.SetObjectBitmap(pic, half.get());
  view.AddObject(Shape(vkBitmap, 170, 170, 170, 180));  // no width: never divides by it

  double d = 0;
  EXPECT_EQ(view.FindObjectAt(10, 30, true, d), upper);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(view.FindObjectAt(103, 50, true, d), vline);
  EXPECT_NEAR(d, 3, 1e-9);
  EXPECT_EQ(view.FindObjectAt(150, 140, true, d), pic);
  EXPECT_EQ(d, 0);
  view.FindObjectAt(125, 140, true, d);  // the transparent half
  EXPECT_GT(d, 0);
  view.FindObjectAt(170, 175, true, d);
  EXPECT_EQ(d, 0);
  view.MaxPickDistance = 10;
  EXPECT_EQ(view.FindObjectAt(100, 150, true, d), IEV_ALL);
  view.GetObjectRecord(upper)->Style &= ~ievsSelectable;
  view.MaxPickDistance = -1;
  EXPECT_EQ(view.FindObjectAt(10, 30, true, d), lower);
}

TEST(ImagingVectTest, PolylinesAndBandSelection) {
  TImagingVect view;
  view.GetIEBitmap()->Allocate(100, 100, ie24RGB);
  const int p = view.AddNewObject(vkPolyline, TRect{0, 0, 0, 0});
  for (auto [x, y] : {std::pair{10, 10}, {10, 10}, {30, 10}, {30, 40}})
    view.AddPolylinePoint(p, x, y);
  TIEVRecord* rec = view.GetObjectRecord(p);
  EXPECT_EQ(rec->Points.size(), 3u);
  EXPECT_EQ(rec->X2, 30);
  EXPECT_EQ(rec->Y2, 40);
  // Stretched to twice its width: points follow the rectangle.
  rec->X2 = 50;
  EXPECT_EQ(view.ScaledPolylinePoints(*rec)[1].X, 50);
  const int back = view.AddObject(Shape(vkLine, 80, 60, 60, 50));  // drawn right to left
  view.SelectObjectsInRect(55, 45, 85, 65);
  EXPECT_TRUE(view.IsSelected(back));
  EXPECT_FALSE(view.IsSelected(p));
  EXPECT_EQ(view.GetObjectRecord(back)->X1, 80);
  const TRect ext = view.GetObjectsExtent();
  EXPECT_EQ(ext.Right, 81);
  EXPECT_EQ(ext.Bottom, 61);
  view.RemoveAllObjects();
  EXPECT_EQ(view.ObjectsCount(), 0);
  EXPECT_EQ(view.SelectedObjectsCount(), 0);
  EXPECT_EQ(view.GetObjectsExtent().Right, 0);
}

}  // namespace
}  // namespace imaging
