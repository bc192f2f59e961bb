// The per-format load and save operations of JPEG 2000, DICOM, PSD, camera
// raw and HD Photo, end to end through the component.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestFormat.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iehdphoto.h"
#include "imaging/formats/iepsd.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_params.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestMaterial.h"

using namespace imaging;
namespace fs = std::filesystem;

namespace {

class ExtraFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeImageIO();
    TIEBitmap& t = *io.TargetBitmap();
    t.Allocate(24, 16, ie24RGB);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x)
        t.SetPixel24(x, y, TRGB{uint8_t(x * 10), uint8_t(y * 15), uint8_t((x + y) & 1 ? 200 : 30)});
  }
  std::string Path(const std::string& name) { return temp.File(name); }
  // Every pixel of the component's picture against Other's.
  bool SamePixels(TIEBitmap& other) {
    TIEBitmap& t = *io.TargetBitmap();
    if (other.Width() != t.Width() || other.Height() != t.Height()) return false;
    for (int y = 0; y < t.Height(); ++y)
      for (int x = 0; x < t.Width(); ++x)
        if (!(t.GetPixelRGB(x, y) == other.GetPixelRGB(x, y))) return false;
    return true;
  }

  platform::testing::TempDir temp;
  TImagingIO io;
};

}  // namespace

TEST_F(ExtraFormatsTest, Jpeg2000FilesAndCodeStreams) {
  for (const auto& [name, type] : {std::pair{"a.jp2", ioJP2}, std::pair{"a.j2k", ioJ2K}}) {
    SCOPED_TRACE(name);
    io.SaveToFile(Path(name));
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(type, io.Params().FileType);
    TImagingIO back;
    back.LoadFromFile(Path(name));
    ASSERT_FALSE(back.Aborting);
    EXPECT_EQ(type, back.Params().FileType);
    EXPECT_TRUE(SamePixels(*back.TargetBitmap()));
    fs::copy_file(Path(name), Path(std::string(name) + ".bin"));
    EXPECT_EQ(type, FindFileFormat(Path(std::string(name) + ".bin"), false));
    TImagingIO params;
    params.ParamsFromFile(Path(name));
    EXPECT_FALSE(params.Aborting);
    EXPECT_EQ(24, params.Params().Width);
    EXPECT_EQ(16, params.Params().Height);

    platform::TMemoryStream s;
    io.SaveToStream(s, type);
    ASSERT_FALSE(io.Aborting);
    s.SetPosition(0);
    TImagingIO fromStream;
    fromStream.LoadFromStream(s);
    ASSERT_FALSE(fromStream.Aborting);
    EXPECT_EQ(type, fromStream.Params().FileType);
    EXPECT_TRUE(SamePixels(*fromStream.TargetBitmap()));
  }
}

// An honest picture of 6 x 4 tiles opened in full: its progress, which
// counts the tiles the codec decodes and then the rows, never repeats and
// ends at one 100.
TEST_F(ExtraFormatsTest, Jpeg2000TilesShowTheirProgressToTheEnd) {
  const std::string dir = platform::testing::MaterialDir("j2k-honest", "");
  QP_REQUIRE_MATERIAL(dir, "j2k-honest (opj_compress)");
  std::vector<int> seen;
  io.OnProgress = [&](platform::TObject*, int per) { seen.push_back(per); };
  io.LoadFromFile(dir + "/photo-tiles256-rpcl.j2k");
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.TargetBitmap()->Width(), 1536);
  ASSERT_FALSE(seen.empty());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
  EXPECT_EQ(seen.back(), 100);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 100), 1);
}

TEST_F(ExtraFormatsTest, EachSaveWritesItsOwnFormatAlone) {
  // Every format's save, by file and by stream, gives a file that detection
  // finds to be that format, and nothing else written after it.
  for (const auto& [name, type] : {std::pair{"s.tga", ioTGA}, std::pair{"s.jp2", ioJP2},
                                   std::pair{"s.j2k", ioJ2K}, std::pair{"s.png", ioPNG}}) {
    SCOPED_TRACE(name);
    io.SaveToFile(Path(name));
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(type, FindFileFormat(Path(name), false));
    platform::TMemoryStream s;
    io.SaveToStream(s, type);
    ASSERT_FALSE(io.Aborting);
    s.SetPosition(0);
    EXPECT_EQ(type, FindStreamFormat(s));
  }
}

namespace {

// A DICOM file of a 3 x 2 ramp of 8-bit grey: the preamble, the transfer
// syntax (explicit little-endian), the image pixel module and the pixels.
std::vector<uint8_t> SmallDicom() {
  std::vector<uint8_t> f(128, 0);
  f.insert(f.end(), {'D', 'I', 'C', 'M'});
  auto element = [&](uint16_t g, uint16_t e, const char* vr, std::vector<uint8_t> v) {
    f.insert(f.end(), {uint8_t(g), uint8_t(g >> 8), uint8_t(e), uint8_t(e >> 8), uint8_t(vr[0]),
                       uint8_t(vr[1])});
    if (std::string(vr) == "OB")
      f.insert(f.end(), {0, 0, uint8_t(v.size()), 0, 0, 0});
    else
      f.insert(f.end(), {uint8_t(v.size()), 0});
    f.insert(f.end(), v.begin(), v.end());
  };
  const std::string ts = "1.2.840.10008.1.2.1";
  element(2, 0x10, "UI", std::vector<uint8_t>(ts.begin(), ts.end()));
  element(0x28, 0x02, "US", {1, 0});
  element(0x28, 0x04, "CS", {'M', 'O', 'N', 'O', 'C', 'H', 'R', 'O', 'M', 'E', '2', ' '});
  element(0x28, 0x10, "US", {2, 0});
  element(0x28, 0x11, "US", {3, 0});
  element(0x28, 0x100, "US", {8, 0});
  element(0x28, 0x101, "US", {8, 0});
  element(0x7FE0, 0x10, "OB", {0, 10, 20, 30, 40, 50});
  return f;
}

}  // namespace

TEST_F(ExtraFormatsTest, DicomLoadsByNameStreamAndContent) {
  const auto bytes = SmallDicom();
  {
    std::ofstream(Path("a.dcm"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::ofstream(Path("a.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  EXPECT_EQ(ioDICOM, FindFileFormat(Path("a.bin"), false));
  io.LoadFromFile(Path("a.dcm"));
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(ioDICOM, io.Params().FileType);
  TIEBitmap& t = *io.TargetBitmap();
  ASSERT_EQ(3, t.Width());
  ASSERT_EQ(ie8g, t.PixelFormat());
  EXPECT_EQ(0, t.GetScanline(0)[0]);
  EXPECT_EQ(255, t.GetScanline(1)[2]);
  EXPECT_GT(io.Params().DICOMTags.Count(), 5);

  platform::TReadOnlyMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  TImagingIO fromStream;
  fromStream.LoadFromStream(s);
  ASSERT_FALSE(fromStream.Aborting);
  EXPECT_EQ(ioDICOM, fromStream.Params().FileType);
  TImagingIO params;
  params.ParamsFromFile(Path("a.dcm"));
  EXPECT_FALSE(params.Aborting);
  EXPECT_EQ(2, params.Params().Height);
  EXPECT_EQ(1, params.Params().ImageCount);
}

TEST_F(ExtraFormatsTest, CameraRawLoadsAndParamsReadTheRawSize) {
  const std::string dir = platform::testing::MaterialDir("rawtran-doc", "usr/share/doc/rawtran");
  QP_REQUIRE_MATERIAL(dir, "rawtran-doc");
  // A TIFF-built raw file is told from a TIFF by its name.
  fs::copy_file(dir + "/IMG_5952.CR2", Path("photo.cr2"));
  EXPECT_EQ(ioRAW, FindFileFormat(Path("photo.cr2"), true));
  io.Params().RawHalfSize = true;
  io.LoadFromFile(Path("photo.cr2"));
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(ioRAW, io.Params().FileType);
  EXPECT_EQ(ie24RGB, io.TargetBitmap()->PixelFormat());
  EXPECT_EQ((io.Params().Width + 2) / 2, io.TargetBitmap()->Width());

  TImagingIO params;
  params.ParamsFromFile(Path("photo.cr2"));
  EXPECT_FALSE(params.Aborting);
  EXPECT_EQ(io.Params().Width, params.Params().Width);
  EXPECT_EQ(1, params.Params().ImageCount);
}

namespace {

// A 2 x 1 RGB document, raw rows: red then blue.
const std::vector<uint8_t> kTwoPixelPsd = {
    '8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1,   0, 0, 0, 2, 0,
    8,   0,   3,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255};

}  // namespace

TEST_F(ExtraFormatsTest, PsdLoadsByContentAndSavesByExtension) {
  const std::vector<uint8_t>& psd = kTwoPixelPsd;
  for (const char* name : {"doc.bin", "doc.psd"})
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(psd.data()), psd.size());
  EXPECT_EQ(ioPSD, FindFileFormat(Path("doc.bin"), false));
  io.LoadFromFile(Path("doc.psd"));
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(ioPSD, io.Params().FileType);
  EXPECT_EQ((TRGB{0, 0, 255}), io.TargetBitmap()->GetPixel24(0, 0));
  EXPECT_EQ((TRGB{255, 0, 0}), io.TargetBitmap()->GetPixel24(1, 0));

  const TIEFileFormatInfo* info = FindFileFormatByExtension("psd");
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->Writer);
  io.SaveToFile(Path("out.psd"));
  ASSERT_FALSE(io.Aborting);
  TImagingIO back;
  back.LoadFromFile(Path("out.psd"));
  ASSERT_FALSE(back.Aborting);
  EXPECT_EQ((TRGB{0, 0, 255}), back.TargetBitmap()->GetPixel24(0, 0));
  EXPECT_EQ((TRGB{255, 0, 0}), back.TargetBitmap()->GetPixel24(1, 0));

  // A picture this format has no colour mode for is refused, and no file is left.
  io.TargetBitmap()->Allocate(2, 2, ie32f);
  io.SaveToFile(Path("float.psd"));
  EXPECT_TRUE(io.Aborting);
  EXPECT_FALSE(fs::exists(Path("float.psd")));
}

TEST_F(ExtraFormatsTest, PsdLayersAskedForInAnImageViewAreRefusedNotIgnored) {
  std::ofstream(Path("doc.psd"), std::ios::binary)
      .write(reinterpret_cast<const char*>(kTwoPixelPsd.data()), kTwoPixelPsd.size());
  qpx::FakeView view;
  io.SetAttachedImaging(&view);
  view.bitmap.Allocate(5, 5, ie24RGB);
  io.Params().PsdLoadLayers = true;
  EXPECT_THROW(io.LoadFromFile(Path("doc.psd")), EIEPsdLayersNotLoaded);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(view.bitmap.Width(), 5);
  platform::TMemoryStream s;
  s.Write(kTwoPixelPsd.data(), static_cast<int64_t>(kTwoPixelPsd.size()));
  s.SetPosition(0);
  EXPECT_THROW(io.LoadFromStream(s), EIEPsdLayersNotLoaded);
  EXPECT_EQ(view.bitmap.Width(), 5);
  // Nor is a save left to drop the view's layers.
  EXPECT_THROW(io.SaveToFile(Path("out.psd")), EIEPsdLayersNotSaved);
  EXPECT_TRUE(io.Aborting);
  EXPECT_FALSE(fs::exists(Path("out.psd")));
  // The merged picture, as asked for.
  io.Params().PsdLoadLayers = false;
  io.LoadFromFile(Path("doc.psd"));
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(view.bitmap.Width(), 2);
  io.SetAttachedImaging(nullptr);
}

// Without an image view, a document of one layer gives the picture that
// layer's transparency where it lies, and none elsewhere.
TEST_F(ExtraFormatsTest, PsdOfOneLayerGivesThePictureTheLayersAlpha) {
  const std::string ref = platform::testing::MaterialDir("psd-layer-derived", "");
  QP_REQUIRE_MATERIAL(ref, "psd-layer-derived (ImageMagick of libsixel-examples)");
  const std::string png = platform::testing::MaterialDir(
      "libsixel-examples", "usr/share/doc/libsixel-examples/examples/images/pngsuite/basic");
  QP_REQUIRE_MATERIAL(png, "libsixel-examples");
  TImagingIO layer;
  layer.LoadFromFile(png + "/basn6a08.png");
  ASSERT_FALSE(layer.Aborting);

  // Our own document: an opaque 4 x 3 layer at (-2, -1) over a 6 x 5 picture.
  TIEBitmap part(4, 3, ie24RGB), merged(6, 5, ie24RGB);
  TPsdWriteLayer own;
  own.Bitmap = &part;
  own.X = -2;
  own.Y = -1;
  platform::TMemoryStream ours;
  TIOParamsVals p;
  TIEProgressRecord progress;
  WritePsdStream(ours, p, progress, {own}, &merged);
  ours.SetPosition(0);

  struct Case {
    const char* what;
    std::string file;  // or Ours
    int w, h, x, y;
    TIEBitmap* alpha;  // of the layer; null: opaque
  } cases[] = {
      {"written by another program", ref + "/one-layer-alpha.psd", 40, 36, 5, 3,
       layer.TargetBitmap()->GetAlphaChannel()},
      {"an opaque layer partly outside", "", 6, 5, -2, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TImagingIO doc;
    if (c.file.empty()) {
      ours.SetPosition(0);
      doc.LoadFromStreamPSD(ours);
    } else {
      doc.LoadFromFile(c.file);
    }
    ASSERT_FALSE(doc.Aborting);
    TIEBitmap& t = *doc.TargetBitmap();
    ASSERT_EQ(t.Width(), c.w);
    ASSERT_EQ(t.Height(), c.h);
    ASSERT_TRUE(t.HasAlphaChannel());
    const int lw = c.alpha ? c.alpha->Width() : 4, lh = c.alpha ? c.alpha->Height() : 3;
    int bad = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const bool in = x >= c.x && x < c.x + lw && y >= c.y && y < c.y + lh;
        const int want = !in ? 0 : c.alpha ? c.alpha->GetPixel8(x - c.x, y - c.y) : 255;
        bad += t.GetAlphaPixel(x, y) != want;
      }
    EXPECT_EQ(bad, 0);
  }
}

TEST_F(ExtraFormatsTest, HdPhotoLoadsByContentSavesByExtensionAndAHelperFailureIsAFailedLoad) {
  const std::string dir = platform::testing::MaterialDir("hdp-derived", "");
  QP_REQUIRE_MATERIAL(dir, "hdp-derived (JxrEncApp)");
  fs::copy_file(dir + "/video-001-q1.jxr", Path("photo.bin"));
  fs::copy_file(dir + "/video-001-q1.jxr", Path("photo.wdp"));
  EXPECT_EQ(ioHDP, FindFileFormat(Path("photo.bin"), false));
  io.LoadFromFileAuto(Path("photo.bin"));
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(ioHDP, io.Params().FileType);
  EXPECT_EQ(io.TargetBitmap()->Width(), 150);
  EXPECT_EQ(io.TargetBitmap()->Height(), 103);
  io.ParamsFromFile(Path("photo.wdp"));
  EXPECT_EQ(io.Params().Width, 150);
  // The frame count opens the file: one frame, and no file is no count.
  EXPECT_EQ(GetFileFrameCount(Path("photo.wdp")), 1);
  EXPECT_ANY_THROW(GetFileFrameCount(Path("absent.wdp")));
  io.Params().HdpLossless = true;
  io.SaveToFile(Path("again.hdp"));
  ASSERT_FALSE(io.Aborting);
  TImagingIO back;
  back.LoadFromFile(Path("again.hdp"));
  ASSERT_FALSE(back.Aborting);
  EXPECT_TRUE(SamePixels(*back.TargetBitmap()));

  // A helper that is missing or fails is a picture that cannot be read or
  // written, reported as every reader reports it: a scan of a folder that
  // tests the abort flag goes on to the next file.
  {
    std::ofstream f(Path("failing-helper"));
    f << "#!/bin/sh\ncat >/dev/null\nexit 9\n";
  }
  fs::permissions(Path("failing-helper"), fs::perms::owner_all);
  for (const char* helper : {"missing-helper", "failing-helper"}) {
    SCOPED_TRACE(helper);
    HdPhotoHelperProgram = Path(helper);
    io.Aborting = false;
    EXPECT_NO_THROW(io.LoadFromFile(Path("photo.wdp")));
    EXPECT_TRUE(io.Aborting);
    io.Aborting = false;
    EXPECT_NO_THROW(io.LoadFromFileAuto(Path("photo.bin")));
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(GetFileFrameCount(Path("photo.wdp")), 0);
    io.Aborting = false;
    EXPECT_NO_THROW(io.SaveToFile(Path("none.wdp")));
    EXPECT_TRUE(io.Aborting);
    EXPECT_FALSE(fs::exists(Path("none.wdp")));
  }
  HdPhotoHelperProgram.clear();
}
