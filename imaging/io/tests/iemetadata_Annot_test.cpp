// Imaging annotations: marks built into their block and read back, the
// font heights of text marks, blocks cut short or holding unknown entries,
// and the marks through a TIFF file.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/imagingio_params.h"

using namespace imaging;

namespace {

void SetType(TIEImagingObject& o, int32_t type) {
  std::memcpy(o.Attributes, &type, 4);  // little-endian machines only, as the block is
}

void Put32(std::vector<uint8_t>& out, int32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(uint32_t(v) >> (8 * k)));
}

// A block of one text mark whose "OiAnText" says the given creation scale.
std::vector<uint8_t> TextBlock(int32_t fontHeight, int32_t scale, const std::string& text,
                               bool withZero = true) {
  std::vector<uint8_t> b;
  Put32(b, 0);
  Put32(b, 1);
  Put32(b, 5);
  Put32(b, 164);
  std::vector<uint8_t> attributes(164, 0);
  attributes[0] = 7;
  std::memcpy(attributes.data() + 48, &fontHeight, 4);
  b.insert(b.end(), attributes.begin(), attributes.end());
  Put32(b, 6);
  Put32(b, 12);
  const char name[8] = {'O', 'i', 'A', 'n', 'T', 'e', 'x', 't'};
  b.insert(b.end(), name, name + 8);
  Put32(b, static_cast<int32_t>(16 + text.size() + (withZero ? 1 : 0)));
  for (int32_t v : {0, 1000, scale, static_cast<int32_t>(text.size())}) Put32(b, v);
  b.insert(b.end(), text.begin(), text.end());
  if (withZero) b.push_back(0);
  return b;
}

std::unique_ptr<TIEImagingAnnot> Loaded(const std::vector<uint8_t>& block) {
  auto a = std::make_unique<TIEImagingAnnot>();
  a->LoadFromBuffer(block.data(), static_cast<int64_t>(block.size()));
  return a;
}

}  // namespace

TEST(ImagingAnnot, MarksSurviveTheirBlock) {
  TIEImagingAnnot a;
  EXPECT_TRUE(a.SaveToBuffer().empty());

  TIEImagingObject& line = a.Add();
  SetType(line, 3);
  for (int i = 0; i < 164; ++i) line.Attributes[4 + i % 160] ^= static_cast<uint8_t>(i);
  SetType(line, 3);
  line.Points = {{1, 2}, {-30, 40}, {500, 600}};
  TIEImagingObject& text = a.Add();
  SetType(text, 8);
  text.SetFontHeight(-15);
  text.Text = "abc";
  TIEImagingObject& image = a.Add();
  SetType(image, 1);
  image.Image = std::make_unique<TIEBitmap>(5, 3, ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      image.Image->SetPixel24(x, y, TRGB{uint8_t(x * 40), uint8_t(y * 90), 7});
  TIEImagingObject& other = a.Add();
  SetType(other, 12);

  const std::vector<uint8_t> block = a.SaveToBuffer();
  const auto loaded = Loaded(block);
  TIEImagingAnnot& back = *loaded;
  ASSERT_EQ(back.Count(), 4);
  EXPECT_EQ(std::memcmp(back.Object(0).Attributes, line.Attributes, 164), 0);
  EXPECT_EQ(back.Object(0).Points, line.Points);
  EXPECT_EQ(back.Object(1).Text, "abc");
  EXPECT_EQ(back.Object(1).FontHeight(), -15);
  ASSERT_TRUE(back.Object(2).Image);
  EXPECT_EQ(back.Object(2).Image->Width(), 5);
  EXPECT_EQ(back.Object(2).Image->GetPixelRGB(4, 2).r, image.Image->GetPixelRGB(4, 2).r);
  EXPECT_EQ(back.Object(3).MarkType(), 12);

  // The text's block holds 16 bytes of numbers, the text and its zero.
  const uint8_t name[8] = {'O', 'i', 'A', 'n', 'T', 'e', 'x', 't'};
  auto at = std::search(block.begin(), block.end(), name, name + 8);
  ASSERT_NE(at, block.end());
  EXPECT_EQ(at[8], 20);

  TIEImagingAnnot copy;
  copy.Assign(&back);
  ASSERT_EQ(copy.Count(), 4);
  EXPECT_EQ(copy.Object(0).Points, line.Points);
  ASSERT_TRUE(copy.Object(2).Image);
  EXPECT_NE(copy.Object(2).Image.get(), back.Object(2).Image.get());
}

TEST(ImagingAnnot, FontHeightsComeBackAtTheLibrarysScale) {
  struct Case {
    int32_t height, scale, expected;
  };
  const Case cases[] = {{-15, 7500, -15}, {-40, 7500, -37}, {-40, 750, -397}, {-40, 0, -37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " at " + std::to_string(c.scale));
    auto a = Loaded(TextBlock(c.height, c.scale, "abc"));
    ASSERT_EQ(a->Count(), 1);
    EXPECT_EQ(a->Object(0).FontHeight(), c.expected);
  }
}

TEST(ImagingAnnot, BlocksCutShortOrOdd) {
  // A text without its zero inside the block is not taken.
  auto a = Loaded(TextBlock(-40, 7500, "abc", false));
  ASSERT_EQ(a->Count(), 1);
  EXPECT_EQ(a->Object(0).Text, "");
  EXPECT_EQ(a->Object(0).FontHeight(), -40);

  // A named block whose data run past the end is not taken either.
  std::vector<uint8_t> cut = TextBlock(-40, 7500, "hello");
  cut.resize(cut.size() - 3);
  a = Loaded(cut);
  ASSERT_EQ(a->Count(), 1);
  EXPECT_EQ(a->Object(0).Text, "");

  // An unknown entry type moves on by its two words only.
  std::vector<uint8_t> odd;
  Put32(odd, 0);
  Put32(odd, 1);
  Put32(odd, 7);
  Put32(odd, 99999);
  const std::vector<uint8_t> rest = TextBlock(-15, 7500, "x");
  odd.insert(odd.end(), rest.begin() + 8, rest.end());
  a = Loaded(odd);
  ASSERT_EQ(a->Count(), 1);
  EXPECT_EQ(a->Object(0).Text, "x");

  // A mark of type 0 is dropped; attributes cut short end the reading.
  std::vector<uint8_t> zero = TextBlock(-15, 7500, "x");
  zero[16] = 0;
  EXPECT_EQ(Loaded(zero)->Count(), 0);
  std::vector<uint8_t> shortAttributes = TextBlock(-15, 7500, "x");
  shortAttributes.resize(100);
  EXPECT_EQ(Loaded(shortAttributes)->Count(), 0);
  EXPECT_EQ(Loaded({})->Count(), 0);

  // Points beyond the block's data are not read.
  TIEImagingAnnot lines;
  TIEImagingObject& l = lines.Add();
  SetType(l, 4);
  l.Points = {{1, 1}, {2, 2}};
  std::vector<uint8_t> b = lines.SaveToBuffer();
  const uint8_t name[8] = {'O', 'i', 'A', 'n', 'o', 'D', 'a', 't'};
  auto at = std::search(b.begin(), b.end(), name, name + 8);
  ASSERT_NE(at, b.end());
  at[16] = 200;  // the actual count claims 200 points
  auto read = Loaded(b);
  ASSERT_EQ(read->Count(), 1);
  EXPECT_EQ(read->Object(0).Points.size(), 2u);
}

TEST(ImagingAnnot, MarksTravelThroughATiffFile) {
  TIEBitmap page(8, 6, ie24RGB);
  page.Fill(0);
  TIOParamsVals p;
  TIEImagingObject& o = p.GetImagingAnnot()->Add();
  SetType(o, 3);
  o.Points = {{3, 4}, {5, 6}};
  platform::TMemoryStream s;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  WriteTiffStream(s, false, &page, p, progress);
  ASSERT_FALSE(aborted);
  s.SetPosition(0);
  TIOParamsVals q;
  TIEBitmap read;
  int pages = 0;
  std::unique_ptr<TIEMask> mask;
  ReadTiffStream(&read, s, pages, &q, progress, true, mask, false, true, false);
  ASSERT_TRUE(q.HasImagingAnnot());
  ASSERT_EQ(q.GetImagingAnnot()->Count(), 1);
  EXPECT_EQ(q.GetImagingAnnot()->Object(0).Points, o.Points);
}
