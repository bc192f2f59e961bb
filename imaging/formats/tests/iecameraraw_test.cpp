#include "imaging/formats/iecameraraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FormatsTestUtil.h"
#include "imaging/core/ieutils_Streams.h"

using namespace imaging;
using namespace fmttest;

namespace {

std::string RawDir() {
  return MaterialDir("rawtran-doc", "usr/share/doc/rawtran");
}

// The CR2 behind some bytes of another file, so the reader must start where
// the stream stands.
platform::TMemoryStream Embedded(const std::vector<uint8_t>& raw, int64_t& at) {
  std::vector<uint8_t> bytes(1000, 0x5A);
  at = static_cast<int64_t>(bytes.size());
  bytes.insert(bytes.end(), raw.begin(), raw.end());
  platform::TMemoryStream s = StreamOf(bytes);
  s.SetPosition(at);
  return s;
}

// The CR2 with the pointer to its EXIF thumbnail's data cleared, so only
// the raw library's own previews remain.
std::vector<uint8_t> WithoutExifThumbnail(std::vector<uint8_t> cr2) {
  const auto u16 = [&](size_t at) { return size_t{cr2[at]} | size_t{cr2[at + 1]} << 8; };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const size_t ifd0 = u32(4), ifd1 = u32(ifd0 + 2 + 12 * u16(ifd0));
  for (size_t i = 0, n = u16(ifd1); i < n; ++i) {
    const size_t entry = ifd1 + 2 + 12 * i;
    if (u16(entry) == 513) std::fill_n(cr2.begin() + entry + 8, 4, 0);
  }
  return cr2;
}

// Per-channel means (red, green, blue) of an ie24RGB picture.
std::array<double, 3> Means(TIEBitmap& b) {
  std::array<double, 3> m{};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = b.GetPixel24(x, y);
      m[0] += c.r, m[1] += c.g, m[2] += c.b;
    }
  for (double& v : m) v /= double(b.Width()) * b.Height();
  return m;
}

}  // namespace

TEST(CameraRaw, WhatIsNoCameraRawIsRefusedAndLeavesThePicture) {
  std::vector<uint8_t> cr2;
  if (!RawDir().empty()) cr2 = ReadFile(RawDir() + "/IMG_5952.CR2");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a few bytes", {'I', 'I', 42, 0}},
      {"a PNG signature", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}},
      {"text", std::vector<uint8_t>(5000, 'x')},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Known camera, sensor data cut off.
  if (!cr2.empty()) all.push_back({"a CR2 cut short", {cr2.begin(), cr2.begin() + 300000}});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream s = StreamOf(c.bytes);
    if (std::string(c.name) != "a CR2 cut short") {
      EXPECT_FALSE(IsCameraRawStream(s));
    }
    TIEBitmap b(3, 2, ie24RGB);
    b.SetPixel24(1, 1, TRGB{1, 2, 3});
    TIOParamsVals p;
    Progress pr;
    ReadCameraRawStream(s, &b, p, pr.rec, false);
    EXPECT_TRUE(pr.aborted);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    EXPECT_EQ(b.GetPixel24(1, 1), (TRGB{1, 2, 3}));
  }
}

// The content test asks the raw library about the bytes it wants and no
// more: a large stream that is no raw file costs a few reads, not a copy.
TEST(CameraRaw, ContentTestReadsAFewBytes) {
  class Counting : public platform::TMemoryStream {
   public:
    int64_t Read(void* buffer, int64_t count) override {
      const int64_t n = platform::TMemoryStream::Read(buffer, count);
      read += n;
      return n;
    }
    int64_t read = 0;
  };
  const struct {
    const char* name;
    std::string head;
  } cases[] = {
      {"zeros", std::string(4, '\0')},
      {"text", "hello world"},
      {"a TIFF header", std::string("II*\0\x08\0\0\0", 8)},
      {"a JPEG start", "\xFF\xD8\xFF\xE0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Counting s;
    std::vector<uint8_t> bytes(8 << 20, 0x20);
    std::copy(c.head.begin(), c.head.end(), bytes.begin() + 100);
    s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(100);
    EXPECT_FALSE(IsCameraRawStream(s));
    EXPECT_EQ(s.Position(), 100);
    EXPECT_LT(s.read, 256 * 1024);
  }
  const std::string dir = RawDir();
  if (dir.empty()) return;
  Counting s;
  const std::vector<uint8_t> cr2 = ReadFile(dir + "/IMG_5952.CR2");
  s.Write(cr2.data(), static_cast<int64_t>(cr2.size()));
  s.SetPosition(0);
  EXPECT_TRUE(IsCameraRawStream(s));
  EXPECT_LT(s.read, int64_t(cr2.size()) / 4);
}

// The raw library's own converter gives linear samples; with gamma 1 our
// development is the same picture times one factor (the white point), so the
// ratio of the two is the same at every pixel that neither side clips.
TEST(CameraRaw, HalfSizeDecodeIsTheLibraryConverterScaled) {
  const std::string dir = RawDir();
  QP_REQUIRE_MATERIAL(dir, "rawtran-doc");
  const std::string ref = MaterialDir("raw-derived", "");
  QP_REQUIRE_MATERIAL(ref, "raw-derived (dcraw_emu of rawtran-doc)");
  Pnm want;
  ASSERT_TRUE(ReadPnm(ref + "/IMG_5952.CR2.ppm", want));

  int64_t at = 0;
  platform::TMemoryStream s = Embedded(ReadFile(dir + "/IMG_5952.CR2"), at);
  ASSERT_TRUE(IsCameraRawStream(s));
  EXPECT_EQ(s.Position(), at);
  TIEBitmap b;
  TIOParamsVals p;
  p.RawHalfSize = true;
  p.RawGamma = 1.0;
  p.NativePixelFormat = true;
  Progress pr;
  ReadCameraRawStream(s, &b, p, pr.rec, false);
  ASSERT_FALSE(pr.aborted);
  EXPECT_EQ(p.RawCamera.rfind("Canon ", 0), 0u) << p.RawCamera;
  EXPECT_EQ(p.RawCamera.back(), ' ');
  EXPECT_EQ(p.BitsPerSample, 16);
  EXPECT_GT(p.DpiX, 0);
  ASSERT_EQ(b.PixelFormat(), ieRGB48);
  ASSERT_EQ(b.Width(), want.width);
  ASSERT_EQ(b.Height(), want.height);
  // Half size: the whole decoded picture, no border trimmed.
  EXPECT_EQ(p.Width, 2 * want.width - 2);
  EXPECT_EQ(p.Height, 2 * want.height - 2);

  double sum = 0;
  int n = 0;
  std::vector<double> ratios;
  for (int y = 0; y < want.height; y += 7)
    for (int x = 0; x < want.width; x += 7) {
      TRGB48 got = b.GetPixel48(x, y);
      const uint16_t g[3] = {got.r, got.g, got.b};
      for (int c = 0; c < 3; ++c) {
        const int w = want.At(x, y, c);
        if (w < 2000 || w > 60000 || g[c] > 60000) continue;
        ratios.push_back(double(g[c]) / w);
        sum += ratios.back();
        ++n;
      }
    }
  ASSERT_GT(n, 1000);
  const double mean = sum / n;
  int off = 0;
  for (double r : ratios) off += std::fabs(r / mean - 1) > 0.01;
  EXPECT_LT(off, n / 100) << "mean ratio " << mean;
}

// The default decode, from memory (whose bytes the library reads where they
// lie, and must leave as they were) and from a file, gives one picture: the
// whole sensor less a border of one pixel.
TEST(CameraRaw, FullDecodeFromMemoryAndFromAFile) {
  const std::string dir = RawDir();
  QP_REQUIRE_MATERIAL(dir, "rawtran-doc");
  const std::vector<uint8_t> cr2 = ReadFile(dir + "/IMG_5952.CR2");
  int64_t at = 0;
  platform::TMemoryStream s = Embedded(cr2, at);
  const std::vector<uint8_t> before(s.Memory(), s.Memory() + s.Size());
  TIEBitmap fromMemory;
  TIOParamsVals p;
  Progress pr;
  ReadCameraRawStream(s, &fromMemory, p, pr.rec, false);
  ASSERT_FALSE(pr.aborted);
  EXPECT_EQ(s.Position(), at);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), s.Memory()));
  ASSERT_EQ(fromMemory.PixelFormat(), ie24RGB);
  EXPECT_EQ(fromMemory.Width(), p.Width);
  EXPECT_EQ(fromMemory.Height(), p.Height);

  TIEWideFileStream f(dir + "/IMG_5952.CR2", platform::fmOpenRead | platform::fmShareDenyWrite);
  TIEBitmap fromFile;
  TIOParamsVals q;
  Progress qr;
  ReadCameraRawStream(f, &fromFile, q, qr.rec, false);
  ASSERT_FALSE(qr.aborted);
  ASSERT_EQ(fromFile.Width(), fromMemory.Width());
  ASSERT_EQ(fromFile.Height(), fromMemory.Height());
  int rowsDiffer = 0;
  for (int y = 0; y < fromFile.Height(); ++y)
    rowsDiffer += std::memcmp(fromFile.GetScanline(y), fromMemory.GetScanline(y),
                              size_t(fromFile.Width()) * 3) != 0;
  EXPECT_EQ(rowsDiffer, 0);
}

TEST(CameraRaw, ParamsOnlyAndThePreview) {
  const std::string dir = RawDir();
  QP_REQUIRE_MATERIAL(dir, "rawtran-doc");
  const std::vector<uint8_t> cr2 = ReadFile(dir + "/IMG_5952.CR2");
  TIOParamsVals full;
  {
    platform::TMemoryStream s = StreamOf(cr2);
    Progress pr;
    ReadCameraRawStream(s, nullptr, full, pr.rec, true);
    ASSERT_FALSE(pr.aborted);
    EXPECT_EQ(full.BitsPerSample, 8);
    EXPECT_GT(full.Width, 3000);
    EXPECT_EQ(full.EXIFMake, "Canon");
  }
  // The camera's preview at its own size, while the record keeps the raw
  // size: the EXIF thumbnail (160 x 120, given by a directory that holds
  // only where its JPEG data lie), else the largest the raw library finds.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool exifThumbnail;
  } cases[] = {
      {"the EXIF thumbnail", cr2, true},
      {"the raw library's preview", WithoutExifThumbnail(cr2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t at = 0;
    platform::TMemoryStream s = Embedded(c.bytes, at);
    TIEBitmap b;
    TIOParamsVals p;
    p.RawLoadThumbnail = true;
    Progress pr;
    ReadCameraRawStream(s, &b, p, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    if (c.exifThumbnail) {
      EXPECT_EQ(b.Width(), 160);
      EXPECT_EQ(b.Height(), 120);
    } else {
      EXPECT_GT(b.Width(), 1000);
      EXPECT_LT(b.Width(), full.Width / 2);
    }
    EXPECT_EQ(p.Width, full.Width);
    EXPECT_EQ(p.Height, full.Height);
  }
}

// Auto-adjusted, the developed picture takes the tones of the camera's own
// rendering, its EXIF thumbnail.
TEST(CameraRaw, AutoAdjustedColoursFollowTheThumbnail) {
  const std::string dir = RawDir();
  QP_REQUIRE_MATERIAL(dir, "rawtran-doc");
  const std::vector<uint8_t> cr2 = ReadFile(dir + "/IMG_5952.CR2");
  std::array<double, 3> plain{}, adjusted{}, thumbnail{};
  for (bool adjust : {false, true}) {
    platform::TMemoryStream s = StreamOf(cr2);
    TIEBitmap b;
    TIOParamsVals p;
    p.RawHalfSize = true;
    p.RawAutoAdjustColors = adjust;
    Progress pr;
    ReadCameraRawStream(s, &b, p, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    ASSERT_TRUE(p.EXIFThumbnail && !p.EXIFThumbnail->IsEmpty());
    (adjust ? adjusted : plain) = Means(b);
    thumbnail = Means(*p.EXIFThumbnail);
  }
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_NEAR(adjusted[c], thumbnail[c], 4);
    EXPECT_GT(std::fabs(plain[c] - thumbnail[c]), 3 * std::fabs(adjusted[c] - thumbnail[c]));
  }
}
