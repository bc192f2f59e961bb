#include "imaging/formats/iecameraraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FormatsTestUtil.h"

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
  int64_t at = 0;
  platform::TMemoryStream s = Embedded(cr2, at);
  TIEBitmap b;
  TIOParamsVals p;
  p.RawLoadThumbnail = true;
  Progress pr;
  ReadCameraRawStream(s, &b, p, pr.rec, false);
  ASSERT_FALSE(pr.aborted);
  // The camera's preview at its own size (this file's EXIF directories give
  // none, so the largest the raw library finds); the record keeps the raw size.
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_GT(b.Width(), 1000);
  EXPECT_LT(b.Width(), full.Width / 2);
  EXPECT_EQ(p.Width, full.Width);
  EXPECT_EQ(p.Height, full.Height);
}
