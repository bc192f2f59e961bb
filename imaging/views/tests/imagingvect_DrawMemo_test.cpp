// Memos drawn onto a picture: each character in its own format's colour,
// or all in the object's own colour when the memo keeps one format, inside
// its box, with the record left as it was.
#include <gtest/gtest.h>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/ietextcontrol.h"
#include "imaging/views/imagingvect.h"

namespace imaging {
namespace {

struct Colours {
  int red = 0, blue = 0, black = 0;
  platform::TRect ink{1000, 1000, -1, -1};
};

Colours Count(TIEBitmap& b) {
  Colours c;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB p = b.GetPixel24(x, y);
      const bool red = p.r > 180 && p.g < 80 && p.b<80, blue = p.b> 180 && p.r < 80 && p.g < 80;
      const bool black = p.r < 80 && p.g < 80 && p.b < 80;
      c.red += red;
      c.blue += blue;
      c.black += black;
      if (red || blue || black) {
        c.ink.Left = std::min(c.ink.Left, x);
        c.ink.Top = std::min(c.ink.Top, y);
        c.ink.Right = std::max(c.ink.Right, x);
        c.ink.Bottom = std::max(c.ink.Bottom, y);
      }
    }
  return c;
}

TIETextFormat Format(platform::TColor colour) {
  platform::TFont f;
  f.SetName("DejaVu Sans");
  f.SetHeight(-28);
  f.SetColor(colour);
  platform::TBrush back;
  back.SetStyle(platform::bsClear);
  return tfmt::Make(f, back, 0);
}

// A memo in the given box, pen colour and font height, with neither a box
// fill nor a border.
TIEVRecord Memo(platform::TRect box, platform::TColor pen, int fontHeight,
                const std::string& text) {
  TIEVRecord r;
  r.Kind = vkMemo;
  r.X1 = box.Left;
  r.Y1 = box.Top;
  r.X2 = box.Right;
  r.Y2 = box.Bottom;
  r.PenColor = pen;
  r.BrushStyle = platform::bsClear;
  r.BorderStyle = platform::psClear;
  r.Font = MakeVectFont("DejaVu Sans", fontHeight);
  r.Text = text;
  return r;
}

struct Drawn {
  Colours colours;
  TIEVRecord after;  // the record as the view holds it after drawing
};

// R alone drawn without antialiasing onto a white picture of 200 x 100.
Drawn DrawAlone(const TIEVRecord& r) {
  TImagingVect view;
  view.SetObjAntialias(false);
  TIEBitmap img(200, 100, ie24RGB);
  img.Fill(0xFFFFFF);
  const int h = view.AddObject(r);
  view.DrawObjectsOnBitmap(&img);
  return {Count(img), *view.GetObjectRecord(h)};
}

TEST(VectMemoDrawTest, CharactersTakeTheirFormatsUnlessTheMemoKeepsOne) {
  for (const bool single : {false, true}) {
    TIEVRecord r = Memo({20, 10, 150, 70}, platform::clBlack, -28, "MM");
    r.TextBackStyle = platform::bsClear;
    r.SingleFormat = single;
    r.CharFormats = {Format(platform::RGB(255, 0, 0)), Format(platform::RGB(0, 0, 255))};
    r.CharFormatIndexes = {0, 1};
    const Drawn d = DrawAlone(r);
    const Colours& c = d.colours;
    if (single) {
      EXPECT_EQ(c.red + c.blue, 0);
      EXPECT_GT(c.black, 50);
    } else {
      EXPECT_GT(c.red, 50);
      EXPECT_GT(c.blue, 50);
      EXPECT_EQ(c.black, 0);
    }
    EXPECT_GE(c.ink.Left, 20);
    EXPECT_GE(c.ink.Top, 10);
    EXPECT_LE(c.ink.Right, 150);
    EXPECT_LE(c.ink.Bottom, 70);
    EXPECT_EQ(d.after.Text, "MM");
    EXPECT_EQ(d.after.CharFormatIndexes, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(d.after.CharFormats.size(), 2u);
  }
}

TEST(VectMemoDrawTest, AMemoWithoutFormatsIsDrawnInItsFontAndKeepsNone) {
  TIEVRecord r = Memo({10, 10, 190, 90}, platform::RGB(0, 0, 255), -20, "ab\ncd");
  r.SingleFormat = 0;
  const Drawn d = DrawAlone(r);
  EXPECT_GT(d.colours.blue, 30);
  // Two lines: the ink is taller than one line of 20-pixel letters.
  EXPECT_GT(d.colours.ink.Bottom - d.colours.ink.Top, 25);
  EXPECT_TRUE(d.after.CharFormats.empty());
}

}  // namespace
}  // namespace imaging
