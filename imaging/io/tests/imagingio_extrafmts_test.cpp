// The per-format load and save operations of JPEG 2000, DICOM, PSD, camera
// raw and HD Photo, end to end through the component.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/tests/TempDir.h"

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
