// Colour profiles from file to file: a picture read with colour management
// arrives converted and no writer stores its profile again, which would
// have it converted a second time; read without, the profile travels on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/tests/ProfileBytes.h"
#include "platform/tests/TempDir.h"

using namespace imaging;

namespace {

// The standard primaries and white, red in linear light, green and blue
// near the standard curve: its grey 128 is the standard space's red 188,
// green and blue 128, so that a picture converted with its channels
// exchanged shows.
std::vector<uint8_t> RedLinearProfile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* usual = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {linear, usual, usual};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(linear);
  cmsFreeToneCurve(usual);
  return icctest::ProfileBytes(p);
}

constexpr int kStored = 128, kConvertedRed = 188;

// Whether Pixel is the stored grey, or the grey converted once.
void ExpectGrey(TRGB pixel, bool converted, int tolerance) {
  EXPECT_NEAR(pixel.r, converted ? kConvertedRed : kStored, tolerance);
  EXPECT_NEAR(pixel.g, kStored, tolerance);
  EXPECT_NEAR(pixel.b, kStored, tolerance);
}

// Colour management on for as long as this lives.
struct ManagedColoursScope {
  explicit ManagedColoursScope(bool on) : saved(IEColorManagementEnabled) {
    IEColorManagementEnabled = on;
  }
  ~ManagedColoursScope() { IEColorManagementEnabled = saved; }
  bool saved;
};

class ProfileTravelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeImageIO();
    profile = RedLinearProfile();
  }

  // A grey picture of 16 x 16 carrying the profile, as FileName; a TIFF
  // with the given compression and JPEG colour space.
  std::string MakeSource(const std::string& fileName, int tiffCompression, int tiffJpegSpace) {
    TImagingIO io;
    io.TargetBitmap()->Allocate(16, 16, ie24RGB);
    io.TargetBitmap()->Fill(kStored * 0x010101);
    TIOParamsVals& p = io.Params();
    p.TiffCompression = tiffCompression;
    p.TiffJpegColorSpace = tiffJpegSpace;
    if (fileName.ends_with(".jpg")) {
      // A file's profile travels in its APP2 markers.
      std::vector<uint8_t> chunk(14);
      std::memcpy(chunk.data(), "ICC_PROFILE", 12);
      chunk[12] = chunk[13] = 1;
      chunk.insert(chunk.end(), profile.begin(), profile.end());
      p.JpegMarkers.AddMarker(0xE2, chunk.data(), static_cast<int>(chunk.size()));
    } else {
      p.GetInputICCProfile()->LoadFromBuffer(profile.data(), static_cast<int64_t>(profile.size()));
    }
    const std::string path = dir.File(fileName);
    io.SaveToFile(path);
    EXPECT_FALSE(io.Aborting);
    return path;
  }

  // The middle pixel and the profile bytes of the file read with colour
  // management on.
  std::pair<TRGB, std::vector<uint8_t>> ReadManaged(const std::string& path) {
    ManagedColoursScope on(true);
    TImagingIO io;
    io.LoadFromFile(path);
    EXPECT_FALSE(io.Aborting) << path;
    std::vector<uint8_t> raw;
    if (io.Params().HasInputICCProfile()) raw = io.Params().GetInputICCProfile()->Raw();
    return {io.TargetBitmap()->GetPixel24(8, 8), raw};
  }

  platform::testing::TempDir dir;
  std::vector<uint8_t> profile;
};

TEST_F(ProfileTravelTest, ConvertedPicturesAreSavedWithoutTheirProfile) {
  const struct {
    const char* name;
    int compression, jpegSpace;
  } sources[] = {{"source.jpg", 1, 2},
                 {"source.tif", 1, 2},
                 {"source-ycbcr.tif", 7, 2},  // JPEG strips in YCbCr
                 {"source-rgb.tif", 7, 0},    // JPEG strips in RGB
                 {"source.psd", 1, 2}};
  for (const auto& source : sources) {
    const std::string src = MakeSource(source.name, source.compression, source.jpegSpace);
    for (const bool managed : {true, false}) {
      SCOPED_TRACE(std::string(source.name) + (managed ? " managed" : " unmanaged"));
      TImagingIO io;
      {
        ManagedColoursScope scope(managed);
        io.LoadFromFile(src);
      }
      ASSERT_FALSE(io.Aborting);
      ExpectGrey(io.TargetBitmap()->GetPixel24(8, 8), managed, 2);
      EXPECT_EQ(io.Params().GetInputICCProfile()->Applied, managed);
      for (const char* ext : {".tif", ".jpg", ".psd"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.File(std::string("out") + (managed ? "-m" : "-u") + ext);
        io.SaveToFile(out);
        ASSERT_FALSE(io.Aborting);
        // A JPEG is saved with the markers of the JPEG it was read from,
        // and with no profile its writer would take from elsewhere.
        const bool kept = !managed && (std::string(ext) != ".jpg" || src.ends_with(".jpg"));
        const auto [pixel, raw] = ReadManaged(out);
        EXPECT_EQ(raw, kept ? profile : std::vector<uint8_t>{});
        // Shown converted once, whichever way it went.
        ExpectGrey(pixel, kept || managed, 3);
      }
    }
  }
}

TEST(ICCStandardRGB, OpenWithoutBytesOfItsOwnAndCopiedAsSuch) {
  TIEICC srgb;
  ASSERT_TRUE(srgb.LoadStandardRGB());
  EXPECT_TRUE(srgb.IsValid());
  EXPECT_TRUE(srgb.Raw().empty());
  platform::TMemoryStream saved;
  srgb.SaveToStream(saved, false);
  ASSERT_EQ(saved.Size(), 4);
  EXPECT_EQ(std::memcmp(saved.Memory(), "\0\0\0\0", 4), 0);

  // A copied parameter record still converts into it.
  TIOParamsVals a, b;
  a.GetOutputICCProfile();
  b.Assign(a);
  EXPECT_TRUE(b.GetOutputICCProfile()->IsValid());
  EXPECT_TRUE(b.GetOutputICCProfile()->Raw().empty());
}

}  // namespace
