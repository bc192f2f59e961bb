// The JPEG reader's EXIF steps: the block read from its APP1 marker, the
// resolution it gives a file without its own, the picture turned upright
// when asked (also when read reduced), and the EXIF thumbnail loaded instead
// of the picture.
#include <gtest/gtest.h>

#include "ExifTestGroup.h"
#include "FormatsTestUtil.h"
#include "imaging/formats/ieexif.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/imagingio_params.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

// A JPEG of Picture whose APP1 marker carries the EXIF group of Exif.
std::vector<uint8_t> JpegWithExif(TIEBitmap& picture, TIOParamsVals& exif) {
  TIOParamsVals p;
  p.JpegQuality = 95;
  p.JpegChromaSubsampling = 2;
  p.DpiX = p.DpiY = 72;
  if (exif.HasEXIFData) {
    const std::vector<uint8_t> block = SaveExifToBuffer(exif, true);
    p.JpegMarkers.AddMarker(0xE1, block.data(), static_cast<int>(block.size()));
  }
  TMemoryStream s;
  Progress pr;
  WriteJpegStream(s, &picture, p, pr.rec);
  EXPECT_FALSE(pr.aborted);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// The JFIF marker's density fields: unit, then X and Y.
void SetJfifDensity(std::vector<uint8_t>& f, int unit, int x, int y) {
  ASSERT_EQ(std::string(f.begin() + 6, f.begin() + 10), "JFIF");
  f[13] = static_cast<uint8_t>(unit);
  f[14] = static_cast<uint8_t>(x >> 8);
  f[15] = static_cast<uint8_t>(x);
  f[16] = static_cast<uint8_t>(y >> 8);
  f[17] = static_cast<uint8_t>(y);
}

struct ExifRead {
  TIEBitmap bitmap;
  TIOParamsVals params;
  bool aborted = false;
  int rows = 0;
};

void ReadJpeg(const std::vector<uint8_t>& file, ExifRead& r, bool adjust, bool thumbnail = false) {
  TMemoryStream s = StreamOf(file);
  Progress pr;
  r.params.JpegEnableAdjustOrientation = adjust;
  r.params.JpegLoadEXIFThumbnail = thumbnail;
  r.rows = ReadJpegStream(s, nullptr, &r.bitmap, r.params, pr.rec, false, false, true, false, true,
                          true, -1, false);
  r.aborted = pr.aborted;
}

}  // namespace

TEST(JpegExif, EveryOrientationIsTurnedUprightWhenAsked) {
  const int w = 64, h = 48;
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    auto stored = Turned(o, w, h);
    TIOParamsVals exif;
    exif.HasEXIFData = true;
    exif.SetEXIFOrientation(o);
    const std::vector<uint8_t> file = JpegWithExif(*stored, exif);

    ExifRead upright;
    ReadJpeg(file, upright, true);
    ASSERT_FALSE(upright.aborted);
    ASSERT_EQ(upright.bitmap.Width(), w);
    ASSERT_EQ(upright.bitmap.Height(), h);
    EXPECT_EQ(upright.params.Width, w);
    EXPECT_EQ(upright.params.Height, h);
    EXPECT_EQ(upright.params.EXIFOrientation, 1);  // the picture is upright now
    EXPECT_TRUE(upright.params.HasEXIFData);
    for (int y = 4; y < h; y += h / 2)
      for (int x = 4; x < w; x += w / 2) {
        const TRGB got = upright.bitmap.GetPixelRGB(x + 8, y + 8),
                   want = Quadrant(x + 8, y + 8, w, h);
        EXPECT_NEAR(got.r, want.r, 16) << x << "," << y;
        EXPECT_NEAR(got.g, want.g, 16) << x << "," << y;
        EXPECT_NEAR(got.b, want.b, 16) << x << "," << y;
      }

    ExifRead asStored;
    ReadJpeg(file, asStored, false);
    EXPECT_EQ(asStored.bitmap.Width(), stored->Width());
    EXPECT_EQ(asStored.params.EXIFOrientation, o);
  }
}

TEST(JpegExif, AReducedReadAsksItsSizeOfTheUprightPicture) {
  struct Case {
    int storedW, storedH, orientation, wantW, wantH, gotW, gotH;
  };
  const Case cases[] = {
      // Turned: the stored sides are exchanged before the scale is chosen.
      {800, 320, 6, 80, 200, 80, 200},
      {800, 200, 8, 200, 50, 200, 800},  // 1/4 of the stored sides would be 50 wide
      {800, 320, 1, 200, 80, 200, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    TIEBitmap stored(c.storedW, c.storedH, ie24RGB);
    stored.Fill(0x808080);
    TIOParamsVals exif;
    exif.HasEXIFData = true;
    exif.SetEXIFOrientation(c.orientation);
    const std::vector<uint8_t> file = JpegWithExif(stored, exif);
    ExifRead r;
    r.params.JpegScale = 0;
    r.params.Width = c.wantW;
    r.params.Height = c.wantH;
    ReadJpeg(file, r, true);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.bitmap.Width(), c.gotW);
    EXPECT_EQ(r.bitmap.Height(), c.gotH);
  }
}

TEST(JpegExif, ResolutionFromExifOnlyWhereTheFileHasNone) {
  struct Case {
    const char* name;
    int jfifUnit, jfifX;
    double exifRes;  // 0: the block has no resolution tags
    int exifUnit;
    int dpi;
  };
  const Case cases[] = {
      {"JFIF aspect only, EXIF 300 per inch", 0, 1, 300, 2, 300},
      {"JFIF aspect only, EXIF 100 per centimetre", 0, 1, 100, 3, 254},
      {"the JFIF one in inches before EXIF's", 1, 72, 300, 2, 72},
      {"the JFIF one in centimetres before EXIF's", 2, 118, 300, 2, 299},
      {"JFIF in inches, EXIF without", 1, 72, 0, 2, 72},
      {"JFIF in centimetres, EXIF without", 2, 118, 0, 2, 299},
      {"neither: the default", 0, 1, 0, 2, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap pic(16, 16, ie24RGB);
    pic.Fill(0);
    // A block with the resolution unit the camera wrote, made by hand from
    // the record's block (which always says inches).
    TIOParamsVals exif;
    exif.HasEXIFData = true;
    exif.SetEXIFXResolution(c.exifRes);
    exif.SetEXIFYResolution(c.exifRes);
    std::vector<uint8_t> file = JpegWithExif(pic, exif);
    if (c.exifUnit == 3) {
      // ResolutionUnit (296 = 0x128), SHORT 1 in the block's little-endian directory.
      const uint8_t entry[] = {0x28, 0x01, 3, 0, 1, 0, 0, 0, 2, 0};
      auto at = std::search(file.begin(), file.end(), entry, entry + sizeof entry);
      ASSERT_NE(at, file.end());
      at[8] = 3;
    }
    SetJfifDensity(file, c.jfifUnit, c.jfifX, c.jfifX);
    ExifRead r;
    ReadJpeg(file, r, false);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.params.DpiX, c.dpi);
    EXPECT_EQ(r.params.DpiY, c.dpi);
  }
  // Neither JFIF resolution nor EXIF: the reader leaves 1.
  TIEBitmap pic(16, 16, ie24RGB);
  pic.Fill(0);
  TIOParamsVals none;
  std::vector<uint8_t> file = JpegWithExif(pic, none);
  SetJfifDensity(file, 0, 1, 1);
  ExifRead r;
  ReadJpeg(file, r, false);
  EXPECT_EQ(r.params.DpiX, 1);
  EXPECT_FALSE(r.params.HasEXIFData);
}

TEST(JpegExif, TheThumbnailIsLoadedInsteadOfThePictureWhenAsked) {
  auto picture = MakePicture(200, 150);
  TIOParamsVals exif;
  exif.HasEXIFData = true;
  exif.EXIFThumbnail = MakePicture(40, 30);
  const std::vector<uint8_t> with = JpegWithExif(*picture, exif);
  ExifRead r;
  ReadJpeg(with, r, false, true);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.rows, 0);
  EXPECT_EQ(r.bitmap.Width(), 40);
  EXPECT_EQ(r.bitmap.Height(), 30);
  EXPECT_LT(MaxDiff(r.bitmap, *exif.EXIFThumbnail), 100);  // chroma halved at sharp edges
  EXPECT_EQ(r.params.Width, 200);                          // the record describes the picture
  EXPECT_EQ(r.params.Height, 150);

  exif.EXIFThumbnail.reset();
  const std::vector<uint8_t> without = JpegWithExif(*picture, exif);
  ExifRead whole;
  ReadJpeg(without, whole, false, true);
  ASSERT_FALSE(whole.aborted);
  EXPECT_EQ(whole.rows, 150);
  EXPECT_EQ(whole.bitmap.Width(), 200);
}
