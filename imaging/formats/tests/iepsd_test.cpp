/*
 * Exercises PSD reading and writing, first on documents assembled byte by byte in memory, then on
 * a directory of real .psd files. Doc and Resource lay out the input bytes, ReadPsd turns them
 * into a bitmap, and Write goes the other way; both helpers judge failure by the aborted flag of
 * the progress record. The reading tests compare against values worked out by hand from
 * Doc::Sample. The writing tests look at fixed offsets in the output and then pass it back through
 * the reader, so a change in the reader can make them fail too.
 */
#include "imaging/formats/iepsd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FormatsTestUtil.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/tiffilt_p.h"

using namespace imaging;
using namespace fmttest;

namespace {

// PSD numbers are big-endian, so the high byte goes first; the cast keeps the low 16 bits, which
// lets a negative value go out in two's complement.
void Put16(std::vector<uint8_t>& f, int v) {
  f.push_back(uint8_t(v >> 8));
  f.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& f, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(v >> s));
}

// A document of W x H whose channel C, row Y holds the bytes Sample(c, y, i);
// PackBits writes every row as literal runs of at most 128 bytes.
struct Doc {
  // The tests fill these positionally, as in {1, 16, 1, 3, 2, true} for mode, depth, channels,
  // width, height and packing, so the order of the fields must not change.
  int mode, depth, channels, w = 3, h = 2;
  bool packbits = false;
  std::vector<uint8_t> colourTable{}, resources{};
  // The factors keep channels, rows and bytes apart: byte 2 of row 1 is 17 in channel 0, 57 in
  // channel 1 and 97 in channel 2. A mixed-up plane, row or column therefore shows as a wrong
  // number. The index i counts bytes, not pixels, which matters at 1 and 16 bits.
  uint8_t Sample(int c, int y, int i) const { return uint8_t(40 * c + 10 * y + i * 3 + 1); }

  std::vector<uint8_t> Bytes() const {
    // Signature, version 1 and six reserved zero bytes; with the fields up to the mode the header
    // comes to 26 bytes, an offset that later tests count from.
    std::vector<uint8_t> f = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    Put16(f, channels);
    Put32(f, h);
    Put32(f, w);
    Put16(f, depth);
    Put16(f, mode);
    Put32(f, uint32_t(colourTable.size()));
    f.insert(f.end(), colourTable.begin(), colourTable.end());
    Put32(f, uint32_t(resources.size()));
    f.insert(f.end(), resources.begin(), resources.end());
    Put32(f, 0);  // no layers
    Put16(f, packbits ? 1 : 0);
    // Rounds up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    const int rowBytes = (w * depth + 7) / 8;
    std::vector<std::vector<uint8_t>> rows;
    for (int c = 0; c < channels; ++c)
      for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> r;
        // A count byte n announces n + 1 literal bytes, so 3 bytes are led by a 2. One count
        // covers the whole row, which holds only while rowBytes is at most 128.
        if (packbits) r.push_back(uint8_t(rowBytes - 1));
        for (int i = 0; i < rowBytes; ++i) r.push_back(Sample(c, y, i));
        rows.push_back(r);
      }
    // The packed lengths of all rows, channel after channel, come before any row data. Each
    // includes the count byte, so a 3-byte row is entered as 4.
    if (packbits)
      for (const auto& r : rows) Put16(f, int(r.size()));
    for (const auto& r : rows) f.insert(f.end(), r.begin(), r.end());
    return f;
  }
};

// Builds one image resource block. The length field gives the size of the data as passed in; the
// byte that pads odd data to an even length is not counted.
std::vector<uint8_t> Resource(int id, std::vector<uint8_t> data) {
  std::vector<uint8_t> r = {'8', 'B', 'I', 'M'};
  Put16(r, id);
  r.insert(r.end(), {0, 0});  // empty name, padded
  Put32(r, uint32_t(data.size()));
  r.insert(r.end(), data.begin(), data.end());
  if (data.size() % 2) r.push_back(0);
  return r;
}

// True when the reader did not abort. The parameters go both ways: options such as
// NativePixelFormat are read from p, and resolution, thumbnail and text information come back in
// it.
bool ReadPsd(const std::vector<uint8_t>& bytes, TIEBitmap& b, TIOParamsVals& p) {
  platform::TMemoryStream s = StreamOf(bytes);
  Progress pr;
  ReadPsdStream(s, &b, p, pr.rec);
  return !pr.aborted;
}

}  // namespace

// In the expected bytes, 24-bit pixels are kept blue first, hence {97, 57, 17} for the samples 17,
// 57, 97, while 48-bit pixels stay red first. 16-bit samples change from big-endian to low byte
// first: bytes 4 and 5 of row 1 are 23 and 26 and come back as {26, 23}. For Lab the a and b
// values move by 128 from unsigned to signed, so 57 becomes -71, stored as 185.
TEST(Psd, EachColourModeAndDepthIntoItsPixelFormat) {
  // The pixel (2, 1) read back, as the bitmap keeps it.
  struct Case {
    const char* name;
    Doc doc;
    TIEPixelFormat format;
    std::vector<uint8_t> pixel;  // bytes of (2, 1) in the bitmap's own layout
  } cases[] = {
      {"grey", {1, 8, 1}, ie8g, {17}},
      {"grey 16-bit, PackBits", {1, 16, 1, 3, 2, true}, ie16g, {26, 23}},
      {"RGB", {3, 8, 3}, ie24RGB, {97, 57, 17}},
      {"RGB PackBits", {3, 8, 3, 3, 2, true}, ie24RGB, {97, 57, 17}},
      {"RGB 16-bit", {3, 16, 3}, ieRGB48, {26, 23, 66, 63, 106, 103}},
      {"CMYK", {4, 8, 4}, ieCMYK, {17, 57, 97, 137}},
      {"Lab", {9, 8, 3}, ieCIELab, {17, 57 - 128 + 256, 97 - 128 + 256}},
      {"duotone", {8, 8, 1}, ie8g, {17}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    TIOParamsVals p;
    p.NativePixelFormat = true;
    ASSERT_TRUE(ReadPsd(c.doc.Bytes(), b, p));
    ASSERT_EQ(b.PixelFormat(), c.format);
    ASSERT_EQ(b.Width(), 3);
    EXPECT_EQ(p.BitsPerSample, c.doc.depth);
    const int bpp = int(c.pixel.size());
    // Cuts pixel 2 out of scanline 1; the size of the expected value serves as the bytes per
    // pixel, so a case must list a whole pixel.
    std::vector<uint8_t> got(b.GetScanline(1) + 2 * bpp, b.GetScanline(1) + 3 * bpp);
    EXPECT_EQ(got, c.pixel);
    // Without the native format every one of them becomes 24-bit.
    TIEBitmap rgb;
    TIOParamsVals q;
    ASSERT_TRUE(ReadPsd(c.doc.Bytes(), rgb, q));
    EXPECT_EQ(rgb.PixelFormat(), ie24RGB);
  }
}

TEST(Psd, BitmapIndexedAlphaAndResources) {
  Doc bits{0, 1, 1, 10, 2};
  TIEBitmap b;
  TIOParamsVals p;
  ASSERT_TRUE(ReadPsd(bits.Bytes(), b, p));
  ASSERT_EQ(b.PixelFormat(), ie1g);  // stays 1-bit; PSD's 1 is black
  // Sample(0, 1, 0) is 11, and the bitmap holds its complement 244, since a set bit means white in
  // ie1g.
  EXPECT_EQ(b.GetScanline(1)[0], uint8_t(~bits.Sample(0, 1, 0)));

  Doc indexed{2, 8, 1};
  // The colour table is planar: 256 reds, then 256 greens, then 256 blues. Entry 17 therefore has
  // its red at 17 and its blue at 512 + 17. Index 17 is chosen because it is the sample at pixel
  // (2, 1).
  indexed.colourTable.assign(768, 0);
  indexed.colourTable[17] = 200;        // red of entry 17
  indexed.colourTable[512 + 17] = 100;  // blue of entry 17
  // Resource 1047 names the transparent index as a 16-bit number. Pixel (2, 1) has index 17 and
  // must turn transparent, while pixel (0, 0) has index 1 and stays opaque.
  indexed.resources = Resource(1047, {0, 17});
  // Resource 1005 holds the resolution as 16.16 fixed point: 0, 150, 0, 0 is 150 across, and 0,
  // 72, 0, 0 is 72 down. The two differ so that swapped axes would be noticed.
  auto res = Resource(1005, {0, 150, 0, 0, 0, 1, 0, 2, 0, 72, 0, 0, 0, 1, 0, 2});
  indexed.resources.insert(indexed.resources.end(), res.begin(), res.end());
  TIOParamsVals q;
  q.NativePixelFormat = true;
  ASSERT_TRUE(ReadPsd(indexed.Bytes(), b, q));
  ASSERT_EQ(b.PixelFormat(), ie8p);
  EXPECT_EQ(b.GetPaletteEntry(17), (TRGB{100, 0, 200}));
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlphaPixel(2, 1), 0);  // the transparent index
  EXPECT_EQ(b.GetAlphaPixel(0, 0), 255);
  EXPECT_EQ(q.DpiX, 150);
  EXPECT_EQ(q.DpiY, 72);

  // RGB mode needs three channels, so the fourth is taken as alpha; its value at (2, 1) is 120 +
  // 10 + 6 + 1 = 137.
  Doc rgba{3, 8, 4};
  ASSERT_TRUE(ReadPsd(rgba.Bytes(), b, p));
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlphaPixel(2, 1), rgba.Sample(3, 1, 2));
}

TEST(Psd, ThumbnailStandsForThePictureWhenAskedFor) {
  auto small = MakePicture(16, 12);
  platform::TMemoryStream jpeg;
  TIOParamsVals jp;
  Progress jpr;
  WriteJpegStream(jpeg, small.get(), jp, jpr.rec);
  // The thumbnail resource has a 28-byte header ahead of the JPEG data. It stays all zero here, so
  // the width of 16 expected below has to come from the JPEG itself.
  std::vector<uint8_t> thumb(28, 0);
  thumb.resize(28 + jpeg.Size());
  jpeg.SetPosition(0);
  jpeg.Read(thumb.data() + 28, jpeg.Size());
  Doc rgb{3, 8, 3};
  rgb.resources = Resource(1036, thumb);
  // One IPTC dataset: record 2, dataset 5 (the title), four bytes.
  auto iptc = Resource(1028, {0x1C, 2, 5, 0, 4, 'Q', 'u', 'i', 'l'});
  rgb.resources.insert(rgb.resources.end(), iptc.begin(), iptc.end());

  TIEBitmap b;
  TIOParamsVals p;
  ASSERT_TRUE(ReadPsd(rgb.Bytes(), b, p));
  EXPECT_EQ(b.Width(), 3);  // the merged picture, the thumbnail kept aside
  ASSERT_TRUE(p.EXIFThumbnail);
  EXPECT_EQ(p.EXIFThumbnail->Width(), 16);
  EXPECT_EQ(p.IPTCInfo.Count(), 1);

  TIOParamsVals q;
  // With this option the thumbnail takes the place of the merged picture in the bitmap, instead of
  // being handed over in the parameters.
  q.LoadEXIFThumbnail = true;
  ASSERT_TRUE(ReadPsd(rgb.Bytes(), b, q));
  EXPECT_EQ(b.Width(), 16);
  EXPECT_EQ(b.Height(), 12);
}

TEST(Psd, BrokenDocumentsAreRefusedWithoutTouchingThePicture) {
  Doc rgb{3, 8, 3, 3, 2, true};
  const std::vector<uint8_t> good = rgb.Bytes();
  // For this document the row table starts at byte 40 and takes 6 * 2 = 12 bytes, so a cut at 45
  // falls inside it. The six packed rows of 4 bytes end at 76, and leaving off 3 bytes cuts into
  // the last one.
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  std::vector<uint8_t> huge = good;
  huge[14] = 0x7F;  // height of two thousand million rows
  std::vector<uint8_t> zip = good;
  // After the 26-byte header come three empty sections of 4 bytes each, so the compression word is
  // at 38 and its low byte at 39.
  zip[26 + 12 + 1] = 2;  // a compression this reader has no decoder for
  Doc lab16{9, 16, 3};
  lab16.mode = 5;  // no such mode below 10 that has a pixel format
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"no signature", std::vector<uint8_t>(40, 0)},
               {"header only", cut(26)},
               {"row table cut", cut(45)},
               {"rows cut", cut(good.size() - 3)},
               {"size past the data", huge},
               {"zip compression", zip},
               {"unknown mode", lab16.Bytes()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bitmap starts with a size and a marker byte of its own. Both must survive the failed
    // read, so the reader may not resize or fill the target before it knows the document is good.
    TIEBitmap b(2, 2, ie8g);
    b.GetScanline(0)[0] = 9;
    TIOParamsVals p;
    EXPECT_FALSE(ReadPsd(c.bytes, b, p));
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.GetScanline(0)[0], 9);
  }
}

// A count byte of 0 to 127 copies count + 1 bytes, one taken as negative repeats the next byte 1 -
// count times, and 0x80 does nothing. Thus 0xFE is -2 and gives three 5s, and 0x81 asks for 128
// bytes but is cut to the 5 of the row. The result is the number of bytes written; output past it
// keeps its zeros.
TEST(Psd, PackBitsRunsStopAtTheRowEnd) {
  struct Case {
    const char* name;
    std::vector<uint8_t> packed;
    int64_t filled;
    std::vector<uint8_t> out;
  } cases[] = {
      {"literal and repeat", {1, 7, 8, 0xFE, 5}, 5, {7, 8, 5, 5, 5}},
      {"repeat longer than the row", {0x81, 4}, 5, {4, 4, 4, 4, 4}},
      {"literal longer than the data", {10, 1, 2}, 2, {1, 2, 0, 0, 0}},
      {"no-op byte", {0x80, 0, 6}, 1, {6, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(5, 0);
    EXPECT_EQ(UnpackPsdRow(c.packed.data(), int64_t(c.packed.size()), out.data(), 5), c.filled);
    EXPECT_EQ(out, c.out);
  }
}

TEST(Psd, RealDocumentsMatchTheirMergedRender) {
  const std::string dir = MaterialDir("davegnukem-datasrc", "usr/share/games/davegnukem/src");
  QP_REQUIRE_MATERIAL(dir, "davegnukem-datasrc");
  const std::string ref = MaterialDir("psd-derived", "");
  QP_REQUIRE_MATERIAL(ref, "psd-derived (ImageMagick of davegnukem-datasrc)");
  int checked = 0;
  for (const std::string& path : ListFiles(dir, ".psd")) {
    const std::string name = path.substr(path.rfind('/') + 1);
    SCOPED_TRACE(name);
    Pnm want;
    ASSERT_TRUE(ReadPnm(ref + "/" + name + ".pam", want));
    platform::TMemoryStream s = StreamOf(ReadFile(path));
    EXPECT_TRUE(IsPsdStream(s));
    TIEBitmap b;
    TIOParamsVals p;
    Progress pr;
    ReadPsdStream(s, &b, p, pr.rec);
    ASSERT_FALSE(pr.aborted);
    ASSERT_EQ(b.Width(), want.width);
    ASSERT_EQ(b.Height(), want.height);
    int bad = 0;
    for (int y = 0; y < want.height; ++y)
      for (int x = 0; x < want.width; ++x) {
        const TRGB px = b.GetPixel24(x, y);
        // Wrong pixels are added up and checked once per file, so a bad document gives one failure
        // with a count rather than one for each pixel.
        bad += px.r != want.At(x, y, 0) || px.g != want.At(x, y, 1) || px.b != want.At(x, y, 2);
      }
    EXPECT_EQ(bad, 0);
    ++checked;
  }
  // Guards against a pass on an empty or nearly empty file list, where the loop would have
  // compared nothing.
  EXPECT_GT(checked, 10);
}

namespace {

// Returns the bytes of the written document, or an empty vector when the writer aborts; tests of
// refused input rely on that empty result. Without layers only the merged picture is passed.
std::vector<uint8_t> Write(TIEBitmap& b, TIOParamsVals& p,
                           const std::vector<TPsdWriteLayer>& layers = {}) {
  platform::TMemoryStream s;
  Progress pr;
  WritePsdStream(s, p, pr.rec, layers, &b);
  if (pr.aborted) return {};
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// The picture of a format, its rows filled with a pattern that also holds
// runs (so the rows pack both ways).
std::unique_ptr<TIEBitmap> Pattern(int w, int h, TIEPixelFormat f) {
  // Fills raw bytes, not samples, whatever the format: nine bytes of 77 for a repeat run, then
  // steps of 7 for literals. The value 77 also turns up later in a row, for example at byte 11 of
  // row 0, so a test after that value must look at the bytes and not at the position.
  auto b = std::make_unique<TIEBitmap>(w, h, f);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int i = 0; i < b->RowLen(); ++i) row[i] = uint8_t(i < 9 ? 77 : i * 7 + y * 13);
  }
  if (f == ie8p) {
    b->SetPaletteCount(256);
    // Blue rises while green falls, so no two entries are equal and a shifted or reordered palette
    // cannot pass unnoticed.
    for (int i = 0; i < 256; ++i) b->SetPaletteEntry(i, TRGB{uint8_t(i), uint8_t(255 - i), 9});
  }
  return b;
}

// Reads a big-endian 32-bit field, the counterpart of Put32. There is no bounds check, so callers
// first assert that the document is not empty.
uint32_t At32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}

}  // namespace

TEST(PsdWrite, EachPixelFormatComesBackAsItWas) {
  struct Case {
    TIEPixelFormat format;
    int mode, depth, channels;
  } cases[] = {{ie1g, 0, 1, 1},    {ie8p, 2, 8, 1},     {ie8g, 1, 8, 1},   {ie16g, 1, 16, 1},
               {ie24RGB, 3, 8, 3}, {ieRGB48, 3, 16, 3}, {ieCMYK, 4, 8, 4}, {ieCIELab, 9, 8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.format));
    auto b = Pattern(150, 5, c.format);  // rows longer than one literal run
    TIOParamsVals p;
    p.SetDpiX(300);
    p.SetDpiY(150);
    const std::vector<uint8_t> f = Write(*b, p);
    ASSERT_FALSE(f.empty());
    // Offsets 13, 23 and 25 are the low bytes of the 16-bit channel count, depth and mode. The
    // length of the colour data follows at 26: 768 for a palette, otherwise 0.
    EXPECT_EQ(f[13], c.channels);
    EXPECT_EQ(f[23], c.depth);
    EXPECT_EQ(f[25], c.mode);
    EXPECT_EQ(At32(f, 26), c.format == ie8p ? 768u : 0u);
    TIEBitmap back;
    TIOParamsVals q;
    q.NativePixelFormat = true;
    ASSERT_TRUE(ReadPsd(f, back, q));
    ASSERT_EQ(back.PixelFormat(), c.format);
    EXPECT_EQ(q.DpiX, 300);
    EXPECT_EQ(q.DpiY, 150);
    EXPECT_FALSE(back.HasAlphaChannel());  // no transparent index named for ie8p
    // Compares only the bytes that carry pixels, 19 for 150 pixels of 1 bit, and leaves out
    // whatever alignment bytes follow in the scanline.
    const int bytes = (150 * b->BitCount() + 7) / 8;
    for (int y = 0; y < 5; ++y)
      ASSERT_EQ(std::memcmp(back.GetScanline(y), b->GetScanline(y), bytes), 0) << "row " << y;
    if (c.format == ie8p) {
      EXPECT_EQ(back.GetPaletteEntry(200), b->GetPaletteEntry(200));
    }
  }
  // Transparency goes along as a further channel.
  auto grey = Pattern(5, 3, ie8g);
  // Taking the alpha channel for writing is enough to give the picture one; pixels not set here
  // count as opaque, as the 255 read back at (3, 1) shows.
  grey->GetAlphaChannel()->GetScanline(1)[2] = 33;
  TIOParamsVals a;
  TIEBitmap back;
  ASSERT_TRUE(ReadPsd(Write(*grey, a), back, a));
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(back.GetAlphaPixel(2, 1), 33);
  EXPECT_EQ(back.GetAlphaPixel(3, 1), 255);
  // 32-bit RGB goes as its colours; a float picture has no colour mode.
  auto rgba = Pattern(4, 2, ie32RGB);
  TIOParamsVals p;
  const std::vector<uint8_t> f = Write(*rgba, p);
  ASSERT_FALSE(f.empty());
  // Still three channels: the fourth byte of an ie32RGB pixel is not written as transparency,
  // unlike a separate alpha channel.
  EXPECT_EQ(f[13], 3);
  TIEBitmap flt(4, 2, ie32f);
  EXPECT_TRUE(Write(flt, p).empty());
}

TEST(PsdWrite, ResourcesComeBack) {
  auto b = Pattern(20, 6, ie8p);
  // Index 77 is drawn only where the picture is transparent...
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 20; ++x)
      b->GetAlphaChannel()->GetScanline(y)[x] = b->GetScanline(y)[x] == 77 ? 0 : 255;
  TIOParamsVals p;
  p.XMPInfo = "<x:xmpmeta/>";
  const uint8_t title[] = {'Q', 'u', 'i', 'l'};
  p.IPTCInfo.AddItem(2, 5, title, 4);
  p.EXIFThumbnail = MakePicture(16, 12);
  TIEBitmap back;
  TIOParamsVals q;
  q.NativePixelFormat = true;
  ASSERT_TRUE(ReadPsd(Write(*b, p), back, q));
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(back.GetAlphaPixel(3, 2), 0);
  EXPECT_EQ(back.GetAlphaPixel(12, 2), 255);
  EXPECT_EQ(q.XMPInfo, "<x:xmpmeta/>");
  ASSERT_GE(q.IPTCInfo.Count(), 1);
  // The title is looked for in the last item, since the check above allows the list to hold more
  // than the one added here.
  const int last = q.IPTCInfo.Count() - 1;
  EXPECT_EQ(q.IPTCInfo.DatasetNumber(last), 5);
  EXPECT_EQ(q.IPTCInfo.Data(last), std::vector<uint8_t>(title, title + 4));
  ASSERT_TRUE(q.EXIFThumbnail);
  EXPECT_EQ(q.EXIFThumbnail->Width(), 16);
  // ...which an opaque pixel of the same index makes unnameable.
  b->GetAlphaChannel()->GetScanline(5)[0] = 255;
  TIOParamsVals r;
  r.NativePixelFormat = true;
  ASSERT_TRUE(ReadPsd(Write(*b, r), back, r));
  EXPECT_FALSE(back.HasAlphaChannel());
}

// Checks the layer records byte by byte rather than through the reader. A mask entry in the list
// belongs to the layer before it and becomes that layer's channel -2, so three entries make two
// records.
TEST(PsdWrite, LayersWithMaskNameAndShownSize) {
  auto merged = Pattern(8, 6, ie24RGB);
  auto top = Pattern(4, 3, ie24RGB);
  top->GetAlphaChannel()->Fill(200);
  TIEBitmap mask(2, 2, ie8g);
  mask.Fill(0);
  auto small = Pattern(2, 1, ie8g);  // converted to RGB, shown at twice its size
  std::vector<TPsdWriteLayer> layers(3);
  layers[0] = {top.get(), 1, 2};
  layers[0].Name = "seven77";
  layers[0].Transparency = 128;
  layers[1] = {&mask, 3, 4};
  layers[1].IsMask = true;
  layers[2] = {small.get(), -1, 0, 4, 2};
  layers[2].Name = "five5";
  layers[2].Visible = false;
  TIOParamsVals p;
  const std::vector<uint8_t> f = Write(*merged, p, layers);
  ASSERT_FALSE(f.empty());

  // Header 26, colour data 4, the resources, then the layer section.
  size_t at = 26 + 4;
  at += 4 + At32(f, at);
  // At this point the offset is at the section's length field. The 8 bytes skipped next are that
  // length and the length of the layer info inside it, which leads to the 16-bit layer count.
  const size_t sectionEnd = at + 4 + At32(f, at);
  at += 8;
  EXPECT_EQ(f[at + 1], 2);  // the mask is no layer of its own
  at += 2;
  // The rectangle is top, left, bottom, right: a 4 x 3 layer at (1, 2) gives 2, 1, 5, 5, and
  // 0xFFFFFFFF is a left edge of -1. Channel -1 is transparency and -2 the mask. Flag 2 marks a
  // hidden layer. The name with its length byte is padded to a multiple of 4, so "seven77" needs 0
  // more bytes and "five5" needs 2.
  struct Want {
    uint32_t rect[4];
    std::vector<int> ids;
    uint32_t maskLength;
    int flags, padding;
  } wants[] = {{{2, 1, 5, 5}, {-1, 0, 1, 2, -2}, 20, 0, 0},
               {{0, 0xFFFFFFFF, 2, 3}, {0, 1, 2}, 0, 2, 2}};
  for (const Want& w : wants) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(At32(f, at + i * 4), w.rect[i]);
    at += 16;
    ASSERT_EQ(f[at + 1], w.ids.size());
    at += 2;
    for (int id : w.ids) {
      EXPECT_EQ(int16_t(f[at] << 8 | f[at + 1]), id);
      // Each channel entry is a 16-bit id and a 32-bit data length, 6 bytes together.
      at += 6;
    }
    EXPECT_EQ(std::string(f.begin() + at, f.begin() + at + 8), "8BIMnorm");
    EXPECT_EQ(f[at + 10], w.flags);
    // Steps over signature, blend mode, opacity, clipping, flags and a filler byte, which leads to
    // the length of the extra data.
    at += 12;
    const size_t extraEnd = at + 4 + At32(f, at);
    EXPECT_EQ(At32(f, at + 4), w.maskLength);
    at += 8 + w.maskLength;
    at += 4;  // blending ranges
    at += 1 + f[at];
    EXPECT_EQ(extraEnd - at, size_t(w.padding));
    at = extraEnd;
  }
  // The merged picture after the section reads back as it was.
  TIEBitmap back;
  TIOParamsVals q;
  ASSERT_TRUE(ReadPsd(f, back, q));
  EXPECT_EQ(MaxDiff(back, *merged), 0);
  // The records must end before the section does, because the channel data of the layers follows
  // them.
  EXPECT_LT(at, sectionEnd);
  // A mask with no layer before it, and an empty layer, are refused.
  EXPECT_TRUE(Write(*merged, p, {layers[1]}).empty());
  TIEBitmap empty;
  EXPECT_TRUE(Write(*merged, p, {TPsdWriteLayer{&empty}}).empty());
}

// A repeat of n bytes is stored as 1 - n, and n may not exceed 128. So 200 equal bytes split into
// 128 and 72, with the counts -127 and -71.
TEST(PsdWrite, LongRunsSplitAt128) {
  std::vector<uint8_t> row(200, 9), out;
  PackBitsEncodeRow(row.data(), 200, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{uint8_t(-127), 9, uint8_t(-71), 9}));
}

TEST(PsdWrite, RealDocumentsSurviveARoundTrip) {
  const std::string dir = MaterialDir("davegnukem-datasrc", "usr/share/games/davegnukem/src");
  QP_REQUIRE_MATERIAL(dir, "davegnukem-datasrc");
  int checked = 0;
  for (const std::string& path : ListFiles(dir, ".psd")) {
    SCOPED_TRACE(path);
    TIEBitmap b, back;
    TIOParamsVals p, q;
    p.NativePixelFormat = q.NativePixelFormat = true;
    ASSERT_TRUE(ReadPsd(ReadFile(path), b, p));
    // The parameters filled by the first read go straight into the writer, so the resources found
    // in the real file take part in the round trip as well.
    const std::vector<uint8_t> f = Write(b, p);
    ASSERT_TRUE(ReadPsd(f, back, q));
    ASSERT_EQ(back.PixelFormat(), b.PixelFormat());
    EXPECT_EQ(MaxDiff(back, b), 0);
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

TEST(PsdLayers, WrittenLayersComeBackWithTheirMasks) {
  auto merged = Pattern(8, 6, ie24RGB);
  auto top = Pattern(4, 3, ie24RGB);
  top->GetAlphaChannel()->GetScanline(1)[2] = 40;
  auto mask = Pattern(2, 2, ie8g);
  auto low = Pattern(3, 2, ie24RGB);
  std::vector<TPsdWriteLayer> layers(3);
  layers[0] = {top.get(), 1, 2};
  layers[0].Name = "top";
  layers[0].Transparency = 128;
  layers[1] = {mask.get(), 3, 4};
  layers[1].IsMask = true;
  layers[2] = {low.get(), -1, 0};
  layers[2].Name = "low";
  layers[2].Visible = false;
  TIOParamsVals w;
  std::vector<uint8_t> f = Write(*merged, w, layers);
  ASSERT_FALSE(f.empty());
  // The same document with its layer count negative, as some writers store it.
  std::vector<uint8_t> negative = f;
  // Adds up the header, the empty colour data length, the resource length and its data, and the
  // two length fields of the layer section. The count there is 2, and 0xFFFE is -2: the sign must
  // not change how many layers are read.
  const size_t count = 26 + 4 + 4 + At32(f, 30) + 8;
  negative[count] = 0xFF, negative[count + 1] = 0xFE;

  for (const auto* bytes : {&f, &negative}) {
    platform::TMemoryStream s = StreamOf(*bytes);
    TIEBitmap b(1, 1, ie8g);
    TIOParamsVals p;
    p.NativePixelFormat = true;
    Progress pr;
    std::vector<TPsdReadLayer> got;
    // The fifth argument asks for layers in place of the merged picture, so the 1 x 1 bitmap has
    // to stay as it is. The mask comes back as an entry of its own after its layer, which makes
    // three entries from two records.
    ReadPsdStream(s, &b, p, pr.rec, true, &got);
    ASSERT_FALSE(pr.aborted);
    EXPECT_EQ(b.Width(), 1);  // the layers stand for the merged picture
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].Name, "top");
    EXPECT_EQ(got[0].Transparency, 128);
    EXPECT_TRUE(got[0].Visible);
    EXPECT_EQ(got[0].X, 1);
    EXPECT_EQ(got[0].Y, 2);
    EXPECT_EQ(MaxDiff(*got[0].Bitmap, *top), 0);
    ASSERT_TRUE(got[0].Bitmap->HasAlphaChannel());
    EXPECT_EQ(got[0].Bitmap->GetAlphaPixel(2, 1), 40);
    EXPECT_TRUE(got[1].IsMask);
    EXPECT_FALSE(got[1].Visible);
    EXPECT_EQ(got[1].X, 3);
    EXPECT_EQ(got[1].Y, 4);
    ASSERT_EQ(got[1].Bitmap->PixelFormat(), ie8g);
    EXPECT_EQ(got[1].Bitmap->GetScanline(1)[1], mask->GetScanline(1)[1]);
    EXPECT_EQ(got[2].Name, "low");
    EXPECT_FALSE(got[2].Visible);
    EXPECT_EQ(got[2].X, -1);
    EXPECT_EQ(MaxDiff(*got[2].Bitmap, *low), 0);
    // The bottom layer was written without an alpha channel, so none may be made up for it on
    // reading.
    EXPECT_FALSE(got[2].Bitmap->HasAlphaChannel());
  }

  // Several layers without LoadLayers: none, and the merged picture.
  platform::TMemoryStream s = StreamOf(f);
  TIEBitmap b;
  TIOParamsVals p;
  Progress pr;
  std::vector<TPsdReadLayer> got;
  ReadPsdStream(s, &b, p, pr.rec, false, &got);
  ASSERT_FALSE(pr.aborted);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(MaxDiff(b, *merged), 0);
  // One layer and a list: that layer, and the merged picture too.
  f = Write(*merged, w, {layers[2]});
  platform::TMemoryStream one = StreamOf(f);
  // The bitmap, parameters, progress record and list are used again from the read before; the list
  // was empty then, so the one entry now comes from this document.
  ReadPsdStream(one, &b, p, pr.rec, false, &got);
  ASSERT_FALSE(pr.aborted);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Name, "low");
  EXPECT_EQ(MaxDiff(b, *merged), 0);
}

TEST(PsdLayers, RealDocumentsReadTheirLayers) {
  const std::string dir = MaterialDir("davegnukem-datasrc", "usr/share/games/davegnukem/src");
  QP_REQUIRE_MATERIAL(dir, "davegnukem-datasrc");
  int layered = 0;
  for (const std::string& path : ListFiles(dir, ".psd")) {
    SCOPED_TRACE(path);
    platform::TMemoryStream s = StreamOf(ReadFile(path));
    TIEBitmap b;
    TIOParamsVals p;
    Progress pr;
    std::vector<TPsdReadLayer> got;
    ReadPsdStream(s, &b, p, pr.rec, true, &got);
    ASSERT_FALSE(pr.aborted);
    for (const TPsdReadLayer& l : got) {
      EXPECT_FALSE(l.Bitmap->IsEmpty());
      // Layers are expected as 24-bit RGB and masks as 8-bit grey in these documents, even though
      // no native format was asked for.
      EXPECT_EQ(l.Bitmap->PixelFormat(), l.IsMask ? ie8g : ie24RGB);
    }
    // Adds 1 for a document that gave at least one layer. Documents without layers are allowed, so
    // the final check only asks for more than five that have them.
    layered += !got.empty();
  }
  EXPECT_GT(layered, 5);
}
