#include "imaging/formats/iedicom.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "CraftedFiles.h"
#include "FormatsTestUtil.h"
#include "imaging/formats/iedicom_p.h"
#include "imaging/formats/iej2000.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

// Writes small DICOM data sets: the file meta group (explicit, little-endian)
// with the transfer syntax, then elements in the syntax's own form.
class Dicom {
 public:
  explicit Dicom(const std::string& syntax, bool preamble = true)
      : big_(syntax == "1.2.840.10008.1.2.2"), implicit_(syntax == "1.2.840.10008.1.2") {
    if (preamble) {
      out_.assign(128, 0);
      out_.insert(out_.end(), {'D', 'I', 'C', 'M'});
    }
    std::string uid = syntax;
    if (uid.size() % 2) uid += '\0';
    Put(2, 0x10, "UI", std::vector<uint8_t>(uid.begin(), uid.end()), true);
  }
  Dicom& US(uint16_t g, uint16_t e, uint16_t v) {
    return Put(g, e, "US",
               {static_cast<uint8_t>(big_ ? v >> 8 : v), static_cast<uint8_t>(big_ ? v : v >> 8)});
  }
  Dicom& Text(uint16_t g, uint16_t e, const char* vr, std::string t) {
    if (t.size() % 2) t += ' ';
    return Put(g, e, vr, std::vector<uint8_t>(t.begin(), t.end()));
  }
  // The image pixel module of a monochrome or colour picture.
  Dicom& Image(int cols, int rows, int samples, int allocated, int stored, const char* photometric,
               int signedPixels = 0) {
    US(0x28, 0x02, static_cast<uint16_t>(samples));
    Text(0x28, 0x04, "CS", photometric);
    US(0x28, 0x10, static_cast<uint16_t>(rows));
    US(0x28, 0x11, static_cast<uint16_t>(cols));
    US(0x28, 0x100, static_cast<uint16_t>(allocated));
    US(0x28, 0x101, static_cast<uint16_t>(stored));
    US(0x28, 0x102, static_cast<uint16_t>(stored - 1));
    return US(0x28, 0x103, static_cast<uint16_t>(signedPixels));
  }
  Dicom& Pixels(const std::vector<uint8_t>& bytes) { return Put(0x7FE0, 0x10, "OW", bytes); }
  // 16-bit samples in the data set's byte order.
  Dicom& Pixels16(const std::vector<int>& v) {
    std::vector<uint8_t> b;
    for (int s : v) {
      b.push_back(static_cast<uint8_t>(big_ ? s >> 8 : s));
      b.push_back(static_cast<uint8_t>(big_ ? s : s >> 8));
    }
    return Pixels(b);
  }
  // Encapsulated pixel data: an offset table (empty unless asked) and one
  // fragment per frame.
  Dicom& Fragments(const std::vector<std::vector<uint8_t>>& frames, bool table) {
    Tag(0x7FE0, 0x10);
    out_.insert(out_.end(), {'O', 'B', 0, 0});
    U32(0xFFFFFFFF);
    std::vector<uint8_t> offsets;
    uint32_t at = 0;
    for (const auto& f : frames) {
      for (int i = 0; i < 4; ++i) offsets.push_back(static_cast<uint8_t>(at >> (8 * i)));
      at += 8 + static_cast<uint32_t>(f.size());
    }
    Item(table ? offsets : std::vector<uint8_t>());
    for (const auto& f : frames) Item(f);
    Tag(0xFFFE, 0xE0DD);
    U32(0);
    return *this;
  }
  std::vector<uint8_t> Bytes() const { return out_; }

 private:
  Dicom& Put(uint16_t g, uint16_t e, const char* vr, const std::vector<uint8_t>& v,
             bool meta = false) {
    const bool be = big_ && !meta, imp = implicit_ && !meta;
    auto u16 = [&](uint16_t x) {
      out_.push_back(static_cast<uint8_t>(be ? x >> 8 : x));
      out_.push_back(static_cast<uint8_t>(be ? x : x >> 8));
    };
    u16(g);
    u16(e);
    const uint32_t n = static_cast<uint32_t>(v.size());
    if (imp) {
      for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(n >> (8 * (be ? 3 - i : i))));
    } else {
      out_.push_back(static_cast<uint8_t>(vr[0]));
      out_.push_back(static_cast<uint8_t>(vr[1]));
      if (std::string(vr) == "OW" || std::string(vr) == "OB") {
        out_.insert(out_.end(), {0, 0});
        for (int i = 0; i < 4; ++i)
          out_.push_back(static_cast<uint8_t>(n >> (8 * (be ? 3 - i : i))));
      } else {
        u16(static_cast<uint16_t>(n));
      }
    }
    out_.insert(out_.end(), v.begin(), v.end());
    return *this;
  }
  void Tag(uint16_t g, uint16_t e) {
    for (uint16_t x : {g, e}) {
      out_.push_back(static_cast<uint8_t>(x));
      out_.push_back(static_cast<uint8_t>(x >> 8));
    }
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Item(const std::vector<uint8_t>& v) {
    Tag(0xFFFE, 0xE000);
    U32(static_cast<uint32_t>(v.size()));
    out_.insert(out_.end(), v.begin(), v.end());
  }
  bool big_, implicit_;
  std::vector<uint8_t> out_;
};

const char* const kExplicit = "1.2.840.10008.1.2.1";

struct DicomDecoded {
  TIEBitmap bitmap;
  TIOParamsVals params;
  bool aborted = false;
};

void DecodeDicom(const std::vector<uint8_t>& file, DicomDecoded& d, int index = 0,
                 bool paramsOnly = false) {
  TMemoryStream s = StreamOf(file);
  Progress pr;
  d.params.SetImageIndex(index);
  ReadDicomStream(s, d.params, &d.bitmap, pr.rec, paramsOnly);
  d.aborted = pr.aborted;
}

// The grey level of a decoded pixel on the 0..255 scale.
int Grey(TIEBitmap& b, int x, int y) {
  switch (b.PixelFormat()) {
    case ie8g:
      return b.GetScanline(y)[x];
    case ie16g:
      return b.GetPixel16(x, y) >> 8;
    case ie1g:
      return (b.GetScanline(y)[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    default:
      return b.GetPixelRGB(x, y).g;
  }
}

}  // namespace

TEST(Dicom, SyntaxesAndPreambleReadTheSameSamples) {
  // A ramp whose values exceed 32,767, so that a signed reading would turn
  // its order around.
  std::vector<int> ramp;
  for (int i = 0; i < 12; ++i) ramp.push_back(30000 + i * 1000);
  const char* syntaxes[] = {"1.2.840.10008.1.2", kExplicit, "1.2.840.10008.1.2.2"};
  for (const char* ts : syntaxes) {
    for (bool preamble : {true, false}) {
      SCOPED_TRACE(testing::Message() << ts << (preamble ? " with preamble" : " without"));
      const auto file =
          Dicom(ts, preamble).Image(4, 3, 1, 16, 16, "MONOCHROME2").Pixels16(ramp).Bytes();
      DicomDecoded d;
      DecodeDicom(file, d);
      ASSERT_FALSE(d.aborted);
      ASSERT_EQ(ie16g, d.bitmap.PixelFormat());
      EXPECT_EQ(4, d.params.Width);
      EXPECT_EQ(16, d.params.BitsPerSample);
      EXPECT_EQ(1, d.params.ImageCount);
      // The stretch maps the lowest sample to 0 and the highest to white.
      EXPECT_EQ(0, d.bitmap.GetPixel16(0, 0));
      EXPECT_EQ(65535, d.bitmap.GetPixel16(3, 2));
      for (int i = 1; i < 12; ++i)
        EXPECT_LT(d.bitmap.GetPixel16((i - 1) % 4, (i - 1) / 4), d.bitmap.GetPixel16(i % 4, i / 4));
      EXPECT_GT(d.params.DICOMTags.Count(), 8);
      TMemoryStream s = StreamOf(file);
      EXPECT_EQ(preamble, IsDicomStream(s));
      EXPECT_EQ(0, s.Position());
    }
  }
}

TEST(Dicom, RescaleWindowMonochrome1AndUniformPictures) {
  // CT numbers through slope 1 and intercept -1024, window 40 / 400: -160 and
  // below are black, 240 and above white; the stretch keeps them so.
  const std::vector<int> hu = {-1000, -160, -159, 0, 40, 100, 200, 240, 1000};
  std::vector<int> stored;
  for (int v : hu) stored.push_back(v + 1024);
  for (const char* photometric : {"MONOCHROME2", "MONOCHROME1"}) {
    SCOPED_TRACE(photometric);
    const auto file = Dicom(kExplicit)
                          .Image(9, 1, 1, 16, 12, photometric)
                          .Text(0x28, 0x1050, "DS", "40")
                          .Text(0x28, 0x1051, "DS", "400")
                          .Text(0x28, 0x1052, "DS", "-1024")
                          .Text(0x28, 0x1053, "DS", "1")
                          .Pixels16(stored)
                          .Bytes();
    DicomDecoded d;
    DecodeDicom(file, d);
    ASSERT_FALSE(d.aborted);
    const bool inverted = std::string(photometric) == "MONOCHROME1";
    auto at = [&](int x) {
      const int v = d.bitmap.GetPixel16(x, 0);
      return inverted ? 65535 - v : v;
    };
    EXPECT_EQ(0, at(0));
    EXPECT_EQ(0, at(1));
    EXPECT_GT(at(2), 0);
    EXPECT_LT(at(6), 65535);
    EXPECT_EQ(65535, at(7));
    EXPECT_EQ(65535, at(8));
    // Centre 40 sits half way.
    EXPECT_NEAR(32767, at(4), 200);
  }
  // A picture of one value loads as it is, without a stretch to divide by zero.
  DicomDecoded flat;
  DecodeDicom(
      Dicom(kExplicit).Image(3, 2, 1, 8, 8, "MONOCHROME2").Pixels({7, 7, 7, 7, 7, 7}).Bytes(),
      flat);
  ASSERT_FALSE(flat.aborted);
  EXPECT_EQ(ie8g, flat.bitmap.PixelFormat());
  EXPECT_EQ(7, flat.bitmap.GetScanline(1)[2]);
}

TEST(Dicom, PackedPalettesAndColourLayouts) {
  {
    SCOPED_TRACE("12 bits packed in 12, odd width");
    // Pixels 0x123, 0x456, 0x789: bytes 23 61 45, then 89 07.
    const auto file = Dicom(kExplicit)
                          .Image(3, 1, 1, 12, 12, "MONOCHROME2")
                          .Pixels({0x23, 0x61, 0x45, 0x89, 0x07, 0x00})
                          .Bytes();
    DicomDecoded d;
    DecodeDicom(file, d);
    ASSERT_FALSE(d.aborted);
    ASSERT_EQ(3, d.bitmap.Width());
    EXPECT_EQ(0, d.bitmap.GetPixel16(0, 0));
    // (0x456 - 0x123) / (0x789 - 0x123) of the range.
    EXPECT_NEAR(65535.0 * (0x456 - 0x123) / (0x789 - 0x123), d.bitmap.GetPixel16(1, 0), 1);
    EXPECT_EQ(65535, d.bitmap.GetPixel16(2, 0));
  }
  {
    SCOPED_TRACE("palette with a table shorter than the index range");
    std::vector<uint8_t> lut;
    for (int i = 0; i < 4; ++i) lut.insert(lut.end(), {0, static_cast<uint8_t>(i * 60)});
    Dicom dcm(kExplicit);
    dcm.Image(4, 1, 1, 8, 8, "PALETTE COLOR");
    for (uint16_t e : {0x1201, 0x1202, 0x1203})
      dcm.Text(0x28, e, "OW", std::string(lut.begin(), lut.end()));
    DicomDecoded d;
    DecodeDicom(dcm.Pixels({0, 3, 200, 255}).Bytes(), d);
    ASSERT_FALSE(d.aborted);
    ASSERT_EQ(ie24RGB, d.bitmap.PixelFormat());
    EXPECT_EQ(0, d.bitmap.GetPixel24(0, 0).r);
    EXPECT_EQ(180 * 256 / 257, d.bitmap.GetPixel24(1, 0).r);
    // Indexes past the table take its last entry.
    EXPECT_EQ(d.bitmap.GetPixel24(1, 0), d.bitmap.GetPixel24(3, 0));
  }
  {
    SCOPED_TRACE("RGB planes and interleaved, YBR_FULL");
    const std::vector<uint8_t> inter = {10, 20, 30, 40, 50, 60};
    const std::vector<uint8_t> planes = {10, 40, 20, 50, 30, 60};
    for (int planar : {0, 1}) {
      DicomDecoded d;
      DecodeDicom(Dicom(kExplicit)
                      .Image(2, 1, 3, 8, 8, "RGB")
                      .US(0x28, 0x06, static_cast<uint16_t>(planar))
                      .Pixels(planar ? planes : inter)
                      .Bytes(),
                  d);
      ASSERT_FALSE(d.aborted);
      EXPECT_EQ(TRGB({30, 20, 10}), d.bitmap.GetPixel24(0, 0));
      EXPECT_EQ(TRGB({60, 50, 40}), d.bitmap.GetPixel24(1, 0));
    }
    DicomDecoded ybr;
    DecodeDicom(
        Dicom(kExplicit).Image(1, 1, 3, 8, 8, "YBR_FULL").Pixels({128, 128, 228, 0}).Bytes(), ybr);
    ASSERT_FALSE(ybr.aborted);
    // Y 128 with Cr 100 above neutral: red up by 140, green down by 71.
    EXPECT_EQ(TRGB({128, 57, 255}), ybr.bitmap.GetPixel24(0, 0));
  }
}

TEST(Dicom, FramesOfEncapsulatedAndPlainData) {
  // Three RLE frames of one row, each a run of its own value.
  auto rleFrame = [](uint8_t v) {
    std::vector<uint8_t> f(64, 0);
    f[0] = 1;
    f[4] = 64;
    f.insert(f.end(), {static_cast<uint8_t>(-3), v, 0x80});
    return f;
  };
  for (bool table : {false, true}) {
    SCOPED_TRACE(table ? "with offset table" : "without offset table");
    const auto file = Dicom("1.2.840.10008.1.2.5")
                          .Image(4, 1, 1, 8, 8, "MONOCHROME2")
                          .Text(0x28, 0x08, "IS", "3")
                          .Text(0x28, 0x1050, "DS", "128")
                          .Text(0x28, 0x1051, "DS", "256")
                          .Fragments({rleFrame(10), rleFrame(20), rleFrame(30)}, table)
                          .Bytes();
    for (int index : {0, 2, 7}) {
      DicomDecoded d;
      DecodeDicom(file, d, index);
      ASSERT_FALSE(d.aborted) << index;
      EXPECT_EQ(3, d.params.ImageCount);
      EXPECT_EQ(std::min(index, 2), d.params.ImageIndex);
      // Uniform frames keep their windowed value: (v - 127.5) / 255 + 0.5.
      const int v = index == 0 ? 10 : 30;
      EXPECT_NEAR((v - 127.5) / 255 * 255 + 127.5, d.bitmap.GetScanline(0)[3], 1) << index;
    }
  }
  // Plain data: the second frame lies after the first.
  std::vector<uint8_t> two = {1, 2, 3, 4, 9, 8, 7, 6};
  DicomDecoded d;
  DecodeDicom(Dicom(kExplicit)
                  .Image(2, 2, 1, 8, 8, "MONOCHROME2")
                  .Text(0x28, 0x08, "IS", "2")
                  .Pixels(two)
                  .Bytes(),
              d, 1);
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(255, d.bitmap.GetScanline(0)[0]);
  EXPECT_EQ(0, d.bitmap.GetScanline(1)[1]);
}

namespace {

// The mapping a monochrome frame goes through, worked out here from the
// samples' values: rescale, the window (centre, width; none when the width
// is 0), a stretch from the lowest result to the highest over 0..Max, and
// MONOCHROME1 turned over.
std::vector<int> Mapped(const std::vector<double>& values, double slope, double intercept,
                        double centre, double width, int max, bool invert) {
  std::vector<double> r;
  for (double v : values) {
    double x = v * slope + intercept;
    if (width > 1) {
      const double c = centre - 0.5, lo = std::trunc(c - (width - 1) / 2),
                   hi = std::trunc(c + (width - 1) / 2);
      x = x <= lo ? 0 : x < hi ? ((x - c) / (width - 1) + 0.5) * max : max;
    }
    r.push_back(x);
  }
  const auto [mn, mx] = std::minmax_element(r.begin(), r.end());
  const double low = *mn, high = *mx;
  std::vector<int> out;
  for (double x : r) {
    int o =
        static_cast<int>(std::clamp(std::trunc((x - low) / (high - low) * max), 0.0, double(max)));
    out.push_back(invert ? max - o : o);
  }
  return out;
}

}  // namespace

TEST(Dicom, DeepSamplesMapAsTheirValuesSay) {
  // Raw 16-bit words: the highest above 32,767, bits set above a 12-bit
  // high bit, and negative values when read signed.
  const std::vector<int> words = {0x0000, 0x0001, 0x7FFF, 0x8000, 0xFFFF, 0xF3E8, 0xC350, 0x0802};
  auto values = [&](int stored, int shift, bool isSigned) {
    std::vector<double> v;
    for (int w : words) {
      int x = (w >> shift) & ((1 << stored) - 1);
      if (isSigned && x >= 1 << (stored - 1)) x -= 1 << stored;
      v.push_back(x);
    }
    return v;
  };
  // RLE of the words: a segment of high bytes, then one of low bytes, each
  // one literal run.
  std::vector<uint8_t> rle(64, 0);
  rle[0] = 2;
  rle[4] = 64;
  rle[8] = static_cast<uint8_t>(64 + 1 + words.size());
  for (int shift : {8, 0}) {
    rle.push_back(static_cast<uint8_t>(words.size() - 1));
    for (int w : words) rle.push_back(static_cast<uint8_t>(w >> shift));
  }
  auto module = [](Dicom&& d, int allocated, int stored, int high, int pixelRepresentation,
                   const char* photometric) {
    d.US(0x28, 0x02, 1).Text(0x28, 0x04, "CS", photometric).US(0x28, 0x10, 2).US(0x28, 0x11, 4);
    d.US(0x28, 0x100, static_cast<uint16_t>(allocated))
        .US(0x28, 0x101, static_cast<uint16_t>(stored));
    d.US(0x28, 0x102, static_cast<uint16_t>(high));
    return std::move(d.US(0x28, 0x103, static_cast<uint16_t>(pixelRepresentation)));
  };
  // Three frames, the second of them the words, the others constant.
  std::vector<int> frames(8, 5);
  frames.insert(frames.end(), words.begin(), words.end());
  frames.insert(frames.end(), 8, 9);
  std::vector<uint8_t> pairs32;
  for (uint32_t v : {0u, 1u, 4000000000u, 4294967295u, 2u, 3u, 123456789u, 2147483648u})
    for (int i = 0; i < 4; ++i) pairs32.push_back(static_cast<uint8_t>(v >> (8 * i)));
  const std::vector<double> values32 = {0, 0, 2e9, 2147483647, 1, 1, 61728394, 1073741824};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int frame;
    std::vector<int> want;
    int format;
  } cases[] = {
      {"16 bits, unsigned",
       module(Dicom(kExplicit), 16, 16, 15, 0, "MONOCHROME2").Pixels16(words).Bytes(), 0,
       Mapped(values(16, 0, false), 1, 0, 0, 0, 65535, false), ie16g},
      {"16 bits, signed",
       module(Dicom(kExplicit), 16, 16, 15, 1, "MONOCHROME2").Pixels16(words).Bytes(), 0,
       Mapped(values(16, 0, true), 1, 0, 0, 0, 65535, false), ie16g},
      {"12 in 16, bits above the high bit set",
       module(Dicom(kExplicit), 16, 12, 11, 0, "MONOCHROME2").Pixels16(words).Bytes(), 0,
       Mapped(values(12, 0, false), 1, 0, 0, 0, 65535, false), ie16g},
      {"12 in 16 at the top, big-endian",
       module(Dicom("1.2.840.10008.1.2.2"), 16, 12, 15, 0, "MONOCHROME2").Pixels16(words).Bytes(),
       0, Mapped(values(12, 4, false), 1, 0, 0, 0, 65535, false), ie16g},
      {"signed 12 in 16, rescaled and windowed",
       module(Dicom(kExplicit), 16, 12, 11, 1, "MONOCHROME2")
           .Text(0x28, 0x1050, "DS", "-300")
           .Text(0x28, 0x1051, "DS", "1500")
           .Text(0x28, 0x1052, "DS", "-100")
           .Text(0x28, 0x1053, "DS", "0.5")
           .Pixels16(words)
           .Bytes(),
       0, Mapped(values(12, 0, true), 0.5, -100, -300, 1500, 65535, false), ie16g},
      {"MONOCHROME1, windowed",
       module(Dicom(kExplicit), 16, 16, 15, 0, "MONOCHROME1")
           .Text(0x28, 0x1050, "DS", "30000")
           .Text(0x28, 0x1051, "DS", "50000")
           .Pixels16(words)
           .Bytes(),
       0, Mapped(values(16, 0, false), 1, 0, 30000, 50000, 65535, true), ie16g},
      {"8 in 16", module(Dicom(kExplicit), 16, 8, 7, 0, "MONOCHROME2").Pixels16(words).Bytes(), 0,
       Mapped(values(8, 0, false), 1, 0, 0, 0, 255, false), ie8g},
      {"signed 8 in 16, MONOCHROME1",
       module(Dicom(kExplicit), 16, 8, 7, 1, "MONOCHROME1").Pixels16(words).Bytes(), 0,
       Mapped(values(8, 0, true), 1, 0, 0, 0, 255, true), ie8g},
      {"second of three frames",
       module(Dicom(kExplicit), 16, 16, 15, 1, "MONOCHROME2")
           .Text(0x28, 0x08, "IS", "3")
           .Pixels16(frames)
           .Bytes(),
       1, Mapped(values(16, 0, true), 1, 0, 0, 0, 65535, false), ie16g},
      {"RLE, signed 16",
       module(Dicom("1.2.840.10008.1.2.5"), 16, 16, 15, 1, "MONOCHROME2")
           .Fragments({rle}, false)
           .Bytes(),
       0, Mapped(values(16, 0, true), 1, 0, 0, 0, 65535, false), ie16g},
      {"32 bits, unsigned, rescaled",
       module(Dicom(kExplicit), 32, 32, 31, 0, "MONOCHROME2")
           .Text(0x28, 0x1053, "DS", "3")
           .Pixels(pairs32)
           .Bytes(),
       0, Mapped(values32, 6, 0, 0, 0, 65535, false), ie16g},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DicomDecoded d;
    DecodeDicom(c.file, d, c.frame);
    ASSERT_FALSE(d.aborted);
    ASSERT_EQ(c.format, d.bitmap.PixelFormat());
    std::vector<int> got;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x)
        got.push_back(c.format == ie16g ? d.bitmap.GetPixel16(x, y) : d.bitmap.GetScanline(y)[x]);
    EXPECT_EQ(c.want, got);
  }
}

// Packed 12-bit frames of an odd sample count: the second frame starts half
// way into a byte, in the middle of a pair.
TEST(Dicom, PackedTwelveBitFramesStartWhereTheyLie) {
  // Frames of three samples: 0x123 0x456 0x789 | 0xABC 0x0DE 0xF01, packed
  // two samples to three bytes.
  const std::vector<int> samples = {0x123, 0x456, 0x789, 0xABC, 0x0DE, 0xF01};
  std::vector<uint8_t> packed;
  for (size_t i = 0; i < samples.size(); i += 2) {
    const int a = samples[i], b = samples[i + 1];
    packed.insert(packed.end(), {static_cast<uint8_t>(a), static_cast<uint8_t>((a >> 8) | (b << 4)),
                                 static_cast<uint8_t>(b >> 4)});
  }
  const auto file = Dicom(kExplicit)
                        .Image(3, 1, 1, 12, 12, "MONOCHROME2")
                        .Text(0x28, 0x08, "IS", "2")
                        .Pixels(packed)
                        .Bytes();
  for (int frame : {0, 1}) {
    SCOPED_TRACE(frame);
    DicomDecoded d;
    DecodeDicom(file, d, frame);
    ASSERT_FALSE(d.aborted);
    const std::vector<double> v(samples.begin() + 3 * frame, samples.begin() + 3 * frame + 3);
    const std::vector<int> want = Mapped(v, 1, 0, 0, 0, 65535, false);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(want[x], d.bitmap.GetPixel16(x, 0)) << x;
  }
}

TEST(Dicom, RefusalsKeepTheTagList) {
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"MPEG-2", Dicom("1.2.840.10008.1.2.4.100")
                     .Image(2, 2, 1, 8, 8, "MONOCHROME2")
                     .Fragments({jpeg}, false)
                     .Bytes()},
      {"JPEG-LS", Dicom("1.2.840.10008.1.2.4.80")
                      .Image(2, 2, 1, 8, 8, "MONOCHROME2")
                      .Fragments({jpeg}, false)
                      .Bytes()},
      {"pixels cut short",
       Dicom(kExplicit).Image(4, 4, 1, 16, 16, "MONOCHROME2").Pixels16({1, 2, 3}).Bytes()},
      {"no pixel data", Dicom(kExplicit).Image(4, 4, 1, 8, 8, "MONOCHROME2").Bytes()},
      {"a broken lossless JPEG", Dicom("1.2.840.10008.1.2.4.70")
                                     .Image(2, 2, 1, 8, 8, "MONOCHROME2")
                                     .Fragments({jpeg}, false)
                                     .Bytes()},
      {"four samples", Dicom(kExplicit).Image(1, 1, 4, 8, 8, "ARGB").Pixels({1, 2, 3, 4}).Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DicomDecoded d;
    DecodeDicom(c.file, d);
    EXPECT_TRUE(d.aborted);
    EXPECT_GE(d.params.DICOMTags.Count(), 5);
  }
}

TEST(Dicom, RleSegmentsStayInsideTheirOutput) {
  const struct {
    std::vector<uint8_t> in;
    std::vector<uint8_t> want;
  } cases[] = {
      {{2, 1, 2, 3}, {1, 2, 3, 0, 0}}, {{0xFE, 9, 0x80, 0, 4}, {9, 9, 9, 4, 0}},
      {{0x81, 7}, {7, 7, 7, 7, 7}},  // a run of 128, cut at the count
      {{5, 1, 2}, {1, 2, 0, 0, 0}},  // a literal longer than the data
      {{0xFF}, {0, 0, 0, 0, 0}},     // a run without its byte
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out(5, 0);
    DecodeDicomRleSegment(c.in.data(), static_cast<int64_t>(c.in.size()), out.data(), 5);
    EXPECT_EQ(c.want, out);
  }
}

TEST(Dicom, RealFilesMatchTheirReferenceDecoders) {
  const std::string dir =
      MaterialDir("python3-pydicom", "usr/lib/python3/dist-packages/pydicom/data/test_files");
  QP_REQUIRE_MATERIAL(dir, "python3-pydicom");
  const std::string ref = MaterialDir("dicom-derived", "");
  QP_REQUIRE_MATERIAL(ref, "dicom-derived (dcmj2pnm and opj_decompress of python3-pydicom)");
  // 12-bit lossy JPEG needs a codec of 12-bit samples, which this system's
  // JPEG library is not built for.
  const std::map<std::string, std::string> refused = {{"JPEG-lossy.dcm", "12-bit JPEG"},
                                                      {"JPGExtended.dcm", "12-bit JPEG"}};
  // dcmtk reads the 32-bit samples of big-endian data as pairs of 16-bit
  // words; the little-endian twins hold the same dose grids.
  const std::map<std::string, std::string> twin = {{"rtdose_expb.dcm", "rtdose.dcm"},
                                                   {"rtdose_expb_1frame.dcm", "rtdose_1frame.dcm"}};
  // Written implicit under an explicit transfer syntax: dcmtk stops at the
  // first element, this reader takes the element form from the data.
  const std::set<std::string> readAnyway = {"SC_rgb_jpeg.dcm"};
  // The JPEG 2000 files' references are the code streams' samples (signed
  // ones moved up by half their range, as the reference decoder writes
  // them); these are what the data sets say of them: rescale and window,
  // the reference's offset, and the bits that the pixel representation makes
  // signed where the code stream says unsigned.
  struct J2k {
    double intercept, centre, width;
    int offsetBits, signBits;
  };
  const std::map<std::string, J2k> j2k = {
      {"693_J2KI.dcm", {-1024, 40, 100, 16, 0}},
      {"J2K_pixelrep_mismatch.dcm", {0, 40, 100, 0, 13}},
      {"JPEG2000.dcm", {0, 0, 0, 16, 0}},
      {"MR_small_jp2klossless.dcm", {0, 600, 1600, 16, 0}},
  };
  int compared = 0;
  for (const std::string& path : ListFiles(dir, ".dcm")) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    SCOPED_TRACE(name);
    DicomDecoded d;
    DecodeDicom(ReadFile(path), d);
    if (readAnyway.count(name)) {
      EXPECT_FALSE(d.aborted);
      EXPECT_EQ(256, d.bitmap.Width());
      continue;
    }
    Pnm want;
    const std::string refName = twin.count(name) ? twin.at(name) : name;
    const bool dcmtk = ReadPnm(ref + "/" + refName + ".pnm", want);
    const bool opj = !dcmtk && ReadPnm(ref + "/" + name + ".j2k.pnm", want);
    if (refused.count(name) || (!dcmtk && !opj)) {
      EXPECT_TRUE(d.aborted);
      continue;
    }
    ASSERT_FALSE(d.aborted);
    ASSERT_EQ(want.width, d.bitmap.Width());
    ASSERT_EQ(want.height, d.bitmap.Height());
    int worst = 0;
    if (want.channels == 3) {
      for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
          const TRGB p = d.bitmap.PixelFormat() == ieRGB48
                             ? TRGB{uint8_t(d.bitmap.GetPixel48(x, y).b >> 8),
                                    uint8_t(d.bitmap.GetPixel48(x, y).g >> 8),
                                    uint8_t(d.bitmap.GetPixel48(x, y).r >> 8)}
                             : d.bitmap.GetPixel24(x, y);
          const int scale = want.maxval > 255 ? 257 : 1;
          worst = std::max({worst, std::abs(p.r - want.At(x, y, 0) / scale),
                            std::abs(p.g - want.At(x, y, 1) / scale),
                            std::abs(p.b - want.At(x, y, 2) / scale)});
        }
    } else {
      // The reference's levels through the reader's last step, the stretch
      // from the lowest to the highest level.
      std::vector<double> level(want.samples.begin(), want.samples.end());
      if (opj) {
        const J2k& k = j2k.at(name);
        for (double& v : level) {
          if (k.offsetBits) v -= std::ldexp(1.0, k.offsetBits - 1);
          if (k.signBits && v >= std::ldexp(1.0, k.signBits - 1)) v -= std::ldexp(1.0, k.signBits);
          v += k.intercept;
          if (k.width > 1) {
            const double c = k.centre - 0.5, lo = std::trunc(c - (k.width - 1) / 2),
                         hi = std::trunc(c + (k.width - 1) / 2);
            v = v <= lo ? 0 : v < hi ? ((v - c) / (k.width - 1) + 0.5) * 255 : 255;
          }
        }
      }
      const auto [mn, mx] = std::minmax_element(level.begin(), level.end());
      const double lo = *mn, span = std::max(1e-9, *mx - *mn);
      for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
          const double w = (level[static_cast<size_t>(y) * want.width + x] - lo) / span * 255;
          worst = std::max(worst, static_cast<int>(std::abs(Grey(d.bitmap, x, y) - w) + 0.5));
        }
    }
    EXPECT_LE(worst, 3);
    ++compared;
  }
  EXPECT_GE(compared, 30);
  // A later frame of a multi-frame file.
  DicomDecoded second;
  DecodeDicom(ReadFile(dir + "/SC_rgb_rle_2frame.dcm"), second, 1);
  Pnm frame2;
  ASSERT_TRUE(ReadPnm(ref + "/SC_rgb_rle_2frame.dcm.frame2.pnm", frame2));
  ASSERT_FALSE(second.aborted);
  EXPECT_EQ(2, second.params.ImageCount);
  const TRGB p = second.bitmap.GetPixel24(40, 40);
  EXPECT_EQ(frame2.At(40, 40, 0), p.r);
  EXPECT_EQ(frame2.At(40, 40, 2), p.b);
}

// JPEG 2000 frames of 9 to 16 bits come from the codec's helper in two
// bytes a sample, not the codec's four, and read as their references do
// (RealFilesMatchTheirReferenceDecoders compares them).
// 8-bit grey and RGB pictures in each byte order dcmtk's converter writes
// (scripts/fetch-test-material.sh): a big-endian data set whose samples are
// in 16-bit words holds each pair of bytes swapped. Each reads as dcmtk's
// decoder reads it, sample for sample; a picture of an odd count of samples
// ends inside a word.
TEST(Dicom, EightBitSamplesReadAsTheirWriterStoredThemInEachByteOrder) {
  const std::string dir = MaterialDir("dicom-byte-orders", "");
  QP_REQUIRE_MATERIAL(dir, "dicom-byte-orders (dump2dcm, dcmconv and dcmj2pnm of dcmtk)");
  for (const char* picture : {"grey", "rgb"})
    for (const char* order : {"te", "ti", "te-tb", "ti-tb"}) {
      const std::string path = dir + "/" + picture + "-" + order + ".dcm";
      SCOPED_TRACE(path);
      Pnm want;
      ASSERT_TRUE(ReadPnm(path + ".pnm", want));
      DicomDecoded d;
      DecodeDicom(ReadFile(path), d);
      ASSERT_FALSE(d.aborted);
      ASSERT_EQ(d.bitmap.Width(), want.width);
      ASSERT_EQ(d.bitmap.Height(), want.height);
      int worst = 0;
      for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
          if (want.channels == 1) {
            worst = std::max(worst, std::abs(Grey(d.bitmap, x, y) - want.At(x, y, 0)));
            continue;
          }
          const TRGB rgb = d.bitmap.GetPixelRGB(x, y);
          const int got[3] = {rgb.r, rgb.g, rgb.b};
          for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - want.At(x, y, k)));
        }
      EXPECT_EQ(worst, 0);
    }
}

TEST(Dicom, DeepJpeg2000FramesComeTwoBytesASample) {
  const std::string dir =
      MaterialDir("python3-pydicom", "usr/lib/python3/dist-packages/pydicom/data/test_files");
  QP_REQUIRE_MATERIAL(dir, "python3-pydicom");
  static std::vector<int> bytesPerSample;
  bytesPerSample.clear();
  Jpeg2000HelperOrdered = [](const TJpeg2000HelperOrder& o) {
    bytesPerSample.push_back(o.bytesPerSample);
  };
  for (const char* name : {"693_J2KI.dcm", "MR_small_jp2klossless.dcm"}) {
    SCOPED_TRACE(name);
    DicomDecoded d;
    DecodeDicom(ReadFile(dir + "/" + name), d);
    EXPECT_FALSE(d.aborted);
    EXPECT_EQ(ie16g, d.bitmap.PixelFormat());
  }
  Jpeg2000HelperOrdered = nullptr;
  EXPECT_EQ(std::vector<int>({2, 2}), bytesPerSample);
}

// Implicit-VR data sets name no representations: the dictionary gives them,
// and the values read as the numbers and texts that dcmtk's dump lists.
TEST(Dicom, ImplicitDataSetsTakeTheDictionarysRepresentations) {
  const std::string dir =
      MaterialDir("python3-pydicom", "usr/lib/python3/dist-packages/pydicom/data/test_files");
  QP_REQUIRE_MATERIAL(dir, "python3-pydicom");
  const std::string dumps = MaterialDir("dicom-dumps", "");
  QP_REQUIRE_MATERIAL(dumps, "dicom-dumps (dcmdump of python3-pydicom)");
  // Representations that depend on the data set stay the file's, and an
  // element the dictionary does not know stays bytes.
  const std::set<std::string> open = {"US", "SS", "OB", "OW", "UN", "??"};
  const std::set<std::string> texts = {"AE", "AS", "CS", "DA", "DS", "DT",
                                       "IS", "LO", "SH", "TM", "UI", "PN"};
  int files = 0, typed = 0, numbers = 0;
  for (const std::string& path : ListFiles(dir, ".dcm")) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    std::ifstream in(dumps + "/" + name + ".dump");
    std::string line;
    bool implicit = false;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
      if (line == "# Used TransferSyntax: Little Endian Implicit") implicit = true;
      if (line.rfind("# Dicom-Data-Set", 0) == 0) lines.clear();
      if (line.size() > 12 && line[0] == '(') lines.push_back(line);
    }
    if (!implicit) continue;
    SCOPED_TRACE(name);
    ++files;
    TMemoryStream s = StreamOf(ReadFile(path));
    TIOParamsVals p;
    Progress pr;
    ReadDicomStream(s, p, nullptr, pr.rec, true);
    const TIEDICOMTags& tags = p.DICOMTags;
    int next = 0;
    for (const std::string& l : lines) {
      // "(gggg,eeee) VR value   # length, multiplicity Name"
      const size_t hash = l.rfind(" #");
      if (l.size() < 15 || l[5] != ',' || l[10] != ')' || hash == std::string::npos) continue;
      const auto group = static_cast<uint16_t>(std::stoi(l.substr(1, 4), nullptr, 16));
      const auto elem = static_cast<uint16_t>(std::stoi(l.substr(6, 4), nullptr, 16));
      const std::string vr = l.substr(12, 2);
      std::string value = l.substr(15, hash - 15);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      if (group == 0x0002 || group == 0x7FE0) continue;
      int i = next;
      while (i < tags.Count() && !(tags.Tag(i).Group == group && tags.Tag(i).Element == elem)) ++i;
      if (i == tags.Count()) continue;  // past where this reader's walk stops
      next = i + 1;
      const TIEDICOMTags::TTag& t = tags.Tag(i);
      const std::string ours(t.VR, 2);
      SCOPED_TRACE(l);
      if (ours == "xs") {
        EXPECT_TRUE(open.count(vr) || (group & 1)) << vr;
        continue;
      }
      if (vr == "UN" || vr == "na") continue;
      EXPECT_EQ(ours, vr);
      ++typed;
      if (!t.Data || t.DataLength <= 0) continue;
      const uint8_t* d = t.Data.get();
      std::string got;
      auto join = [&](const std::string& v) { got += (got.empty() ? "" : "\\") + v; };
      if (ours == "US" || ours == "SS") {
        for (int k = 0; k + 2 <= t.DataLength; k += 2) {
          const uint16_t u = static_cast<uint16_t>(d[k] | d[k + 1] << 8);
          join(std::to_string(ours == "US" ? int(u) : int(static_cast<int16_t>(u))));
        }
      } else if (ours == "UL" || ours == "SL") {
        for (int k = 0; k + 4 <= t.DataLength; k += 4) {
          const uint32_t u = uint32_t(d[k]) | uint32_t(d[k + 1]) << 8 | uint32_t(d[k + 2]) << 16 |
                             uint32_t(d[k + 3]) << 24;
          join(ours == "UL" ? std::to_string(u) : std::to_string(static_cast<int32_t>(u)));
        }
      } else if (ours == "FL" || ours == "FD") {
        const int size = ours == "FL" ? 4 : 8;
        std::istringstream want(value);
        std::string item;
        for (int k = 0; k + size <= t.DataLength; k += size) {
          double v = 0;
          if (size == 4) {
            float f;
            std::memcpy(&f, d + k, 4);
            v = f;
          } else {
            std::memcpy(&v, d + k, 8);
          }
          ASSERT_TRUE(std::getline(want, item, '\\'));
          EXPECT_NEAR(v, std::stod(item), 1e-4 * std::max(1.0, std::fabs(v)));
          ++numbers;
        }
        continue;
      } else if (texts.count(ours) && value.size() >= 2 && value.front() == '[') {
        std::string text(reinterpret_cast<const char*>(d), static_cast<size_t>(t.DataLength));
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
        EXPECT_EQ(text, value.substr(1, value.size() - 2));
        continue;
      } else {
        continue;
      }
      EXPECT_EQ(got, value);
      ++numbers;
    }
  }
  EXPECT_GE(files, 5);
  EXPECT_GT(typed, 200);
  EXPECT_GT(numbers, 20);
}

// A deflated data set is inflated as it is read: the elements ahead of the
// picture within 16 MB each, and the pixel data only as far as the frame
// asked for needs. The elements past the total the elements keep (262,144
// of no value) are left out: the picture reads, marked, and says so.
TEST(Dicom, DeflatedDataSetsAreInflatedAsTheyAreRead) {
  const char* kDeflated = "1.2.840.10008.1.2.1.99";
  const forged::Bytes pixels = crafted::GreyPixels(64, 48);
  const struct {
    const char* name;
    forged::Bytes file;
    bool read;
    bool leftOut = false;
  } cases[] = {
      {"a picture", crafted::Dicom(kDeflated, 64, 48, pixels, false), true},
      {"15 MB of elements before it", crafted::Dicom(kDeflated, 64, 48, pixels, false, 15u << 20),
       true},
      // A value too long to keep is passed over, listed without it.
      {"an element of 17 MB before it", crafted::Dicom(kDeflated, 64, 48, pixels, false, 17u << 20),
       true},
      {"200,000 elements of no value before it",
       crafted::Dicom(kDeflated, 64, 48, pixels, false, 200000 * 8, true), true},
      {"a million elements of no value before it",
       crafted::Dicom(kDeflated, 64, 48, pixels, false, 1000000 * 8, true), true, true},
      {"the pixel data cut short",
       [&] {
         forged::Bytes f = crafted::Dicom(kDeflated, 64, 48, pixels, false);
         f.resize(f.size() - 200);
         return f;
       }(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DicomDecoded d;
    DecodeDicom(c.file, d);
    EXPECT_EQ(d.aborted, !c.read);
    if (!c.read) continue;
    EXPECT_EQ(d.params.Damaged, c.leftOut);
    EXPECT_EQ(d.params.LeftOut.empty(), !c.leftOut);
    for (int i = 0; i < d.params.DICOMTags.Count(); ++i) {
      const TIEDICOMTags::TTag& t = d.params.DICOMTags.Tag(i);
      if (t.Group == 9 && t.Element == 0x1010) {
        EXPECT_EQ(t.Data == nullptr, t.DataLength > (16 << 20));
      }
    }
    ASSERT_EQ(d.bitmap.Width(), 64);
    ASSERT_EQ(d.bitmap.Height(), 48);
    // The explicit data set of the same elements reads the same picture.
    DicomDecoded plain;
    DecodeDicom(crafted::Dicom(kExplicit, 64, 48, pixels, false), plain);
    ASSERT_FALSE(plain.aborted);
    EXPECT_EQ(MaxDiff(d.bitmap, plain.bitmap), 0);
  }
}

// A frame count the data set states is taken as far as its pixel data go:
// plain frames each take their size, encapsulated ones an item at least, so
// a few bytes stating a billion frames give the one they hold, on the road
// that counts a file's frames too. Honest counts stand.
TEST(Dicom, StatedFrameCountsAreMeasuredAgainstThePixelData) {
  const std::vector<uint8_t> one = {10, 20};
  const std::vector<uint8_t> three(2 * 2 * 3, 7);
  const forged::Bytes grey = crafted::GreyJpeg(8, 8, false);
  const std::vector<uint8_t> jpeg(grey.begin(), grey.end());
  // A grey picture of W x H stating Stated frames before its plain pixels.
  auto plain = [](int w, int h, const char* stated, const std::vector<uint8_t>& pixels) {
    return Dicom(kExplicit)
        .Image(w, h, 1, 8, 8, "MONOCHROME2")
        .Text(0x28, 8, "IS", stated)
        .Pixels(pixels)
        .Bytes();
  };
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    int frames;
  } cases[] = {
      {"2 x 1 stating 999,999,999 frames", plain(2, 1, "999999999", one), 1},
      {"2 x 2 stating and holding 3 frames", plain(2, 2, "3", three), 3},
      {"2 x 2 stating 3 frames, holding 2 and some", plain(2, 2, "3", std::vector<uint8_t>(10, 7)),
       2},
      {"deflated, 2 x 1 stating 999,999,999 frames",
       [] {
         const forged::Bytes f =
             crafted::Dicom("1.2.840.10008.1.2.1.99", 2, 1, forged::Bytes().u8(1).u8(2), false, 0,
                            false, "999999999");
         return std::vector<uint8_t>(f.begin(), f.end());
       }(),
       1},
      {"encapsulated, 2 items stating 1,000 frames",
       Dicom("1.2.840.10008.1.2.4.50")
           .Image(8, 8, 1, 8, 8, "MONOCHROME2")
           .Text(0x28, 8, "IS", "1000")
           .Fragments({jpeg, jpeg}, false)
           .Bytes(),
       2},
  };
  platform::testing::TempDir temp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DicomDecoded d;
    DecodeDicom(c.file, d, 0, true);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.params.ImageCount, c.frames);
    DicomDecoded last;
    DecodeDicom(c.file, last, 1 << 30);
    ASSERT_FALSE(last.aborted);
    EXPECT_EQ(last.params.ImageIndex, c.frames - 1);
    const std::string path = temp.File("frames.dcm");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
    EXPECT_EQ(GetDicomFileFrameCount(path), c.frames);
  }
}

// A deflate stream's last codes may be taken in before their bytes come
// out: the bytes of a run that straddles the room given to one step are
// still to come when the source has nothing more to give. Each length of
// zeros (ending in such runs at many places) inflates whole.
TEST(Dicom, TheInflatedDataSetEndsWhereItsDeflatedDataEnd) {
  int cut = 0;
  for (int level : {1, 9})
    for (int n = 4000; n < 4600; ++n) {
      const std::vector<uint8_t> zeros(size_t(n), 0);
      std::vector<uint8_t> packed(compressBound(uLong(n)) + 16);
      z_stream z{};
      deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
      z.next_in = const_cast<uint8_t*>(zeros.data());
      z.avail_in = uInt(n);
      z.next_out = packed.data();
      z.avail_out = uInt(packed.size());
      ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
      packed.resize(z.total_out);
      deflateEnd(&z);
      TMemoryStream source = StreamOf(packed);
      dicom_p::TInflatingStream inflated(source);
      // Asked for as a walk over elements asks, eight bytes at a time.
      bool whole = true;
      for (int at = 8; at <= n && whole; at += 8) whole = inflated.Reach(at);
      cut += !whole || !inflated.Reach(n) || inflated.Size() != n;
    }
  EXPECT_EQ(cut, 0);
}

// A read that shows less than the picture (a thumbnail or a preview, the
// header read of the open dialog or a frame count) walks a data set, deflated
// or plain, only within a budget before its picture: past 2 million elements
// or 256 MB it is refused in words, while a read of the whole picture walks
// on and reads it.
TEST(Dicom, ReducedReadsWalkADataSetWithinABudget) {
  const char* kDeflated = "1.2.840.10008.1.2.1.99";
  const forged::Bytes pixels = crafted::GreyPixels(64, 48);
  const struct {
    const char* name;
    forged::Bytes file;
    bool refused;
    bool deflated;
  } cases[] = {
      {"deflated, 2.2 million elements of no value",
       crafted::Dicom(kDeflated, 64, 48, pixels, false, 2200000 * 8, true), true, true},
      {"deflated, a value of 300 MB", crafted::Dicom(kDeflated, 64, 48, pixels, false, 300u << 20),
       true, true},
      {"plain, 2.2 million elements of no value",
       crafted::Dicom(kExplicit, 64, 48, pixels, false, 2200000 * 8, true), true, false},
      // Past the total the elements keep, within the budget.
      {"plain, a million elements of no value",
       crafted::Dicom(kExplicit, 64, 48, pixels, false, 1000000 * 8, true), false, false},
  };
  enum TRoad { kWhole, kReduced, kHeader };
  for (const auto& c : cases)
    for (TRoad road : {kWhole, kReduced, kHeader}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", road " << road);
      TMemoryStream s = StreamOf(c.file);
      Progress pr;
      DicomDecoded d;
      if (road == kReduced) {
        d.params.Width = 16;
        d.params.Height = 12;
        d.params.JpegScale = 0;
      }
      ReadDicomStream(s, d.params, &d.bitmap, pr.rec, road == kHeader);
      const bool refused = c.refused && road != kWhole;
      EXPECT_EQ(pr.aborted, refused);
      EXPECT_EQ(d.params.TooLargeToPreview, refused);
      // A budget of the walk, not of the coding: no read whole instead.
      EXPECT_FALSE(d.params.CodingCannotReduce);
      if (refused) {
        EXPECT_EQ(d.params.PreviewRefusal.rfind("The DICOM data set is too large to preview", 0),
                  0u)
            << d.params.PreviewRefusal;
      } else {
        EXPECT_EQ(d.params.OriginalWidth, 64);
        if (road != kHeader) EXPECT_GT(d.bitmap.Width(), 0);
        // A plain data set's elements past the total are left out of a
        // reduced read's list, and the picture is not marked for it: the
        // file holds them (a deflated one's whole read leaves them out).
        if (!c.deflated) EXPECT_FALSE(d.params.Damaged);
      }
    }
}

// Deflated data sets that dcmtk writes: a sequence of 40,000 items of
// undefined length (400,000 elements in all) and a private element of 20 MB,
// each before a 64 x 48 picture. Each reads whole, not marked damaged, with
// the elements dcmtk's dump lists (the private value listed, not kept) and
// the picture dcmtk's converter decodes.
TEST(Dicom, LongSequencesAndLargePrivateElementsOfARealWriterRead) {
  const std::string dir = MaterialDir("dicom-large", "");
  QP_REQUIRE_MATERIAL(dir, "dicom-large (dump2dcm, dcmj2pnm and dcmdump of dcmtk)");
  for (const char* name : {"sequence.dcm", "private.dcm"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    DicomDecoded d;
    DecodeDicom(ReadFile(path), d);
    ASSERT_FALSE(d.aborted);
    EXPECT_FALSE(d.params.Damaged);
    int elements = 0;
    std::ifstream(path + ".elements") >> elements;
    // The pixel data are the picture, not listed.
    EXPECT_EQ(d.params.DICOMTags.Count(), elements - 1);
    for (int i = 0; i < d.params.DICOMTags.Count(); ++i) {
      const TIEDICOMTags::TTag& t = d.params.DICOMTags.Tag(i);
      if (t.Group == 9 && t.Element == 0x1010) {
        EXPECT_EQ(t.DataLength, 20 << 20);
        EXPECT_EQ(t.Data, nullptr);
      }
    }
    Pnm want;
    ASSERT_TRUE(ReadPnm(path + ".pnm", want));
    ASSERT_EQ(d.bitmap.Width(), want.width);
    ASSERT_EQ(d.bitmap.Height(), want.height);
    int worst = 0;
    for (int y = 0; y < want.height; ++y)
      for (int x = 0; x < want.width; ++x)
        worst = std::max(worst, std::abs(Grey(d.bitmap, x, y) - want.At(x, y, 0)));
    EXPECT_LE(worst, 1);
  }
}
