// The per-format load and save operations of JPEG, BMP, PNG and TIFF, end to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/tests/TestFormat.h"
#include "platform/SysUtils.h"
#include "platform/tests/SaveLinks.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
namespace fs = std::filesystem;

namespace {

class FormatOpsTest : public ::testing::Test {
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
  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  void AddAlpha() {
    TIEBitmap* a = io.TargetBitmap()->GetAlphaChannel();
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) a->GetScanline(y)[x] = static_cast<uint8_t>(x * 10);
    a->SetFull(false);
  }

  platform::testing::TempDir temp;
  fs::path dir{temp.Path()};
  TImagingIO io;
};

}  // namespace

TEST_F(FormatOpsTest, SaveAndLoadByExtensionAndContent) {
  // Lossless formats give every pixel back. JPEG smears the one-pixel
  // checkerboard of the picture, so it is held to the mean of each block of
  // 8 x 8 (the codec's own blocks, whose mean it keeps).
  const struct {
    const char* name;
    int block, tolerance;
  } cases[] = {{"a.jpg", 8, 4}, {"a.bmp", 1, 0}, {"a.png", 1, 0}, {"a.tif", 1, 0}};
  for (const auto& c : cases) {
    const std::string name = c.name;
    SCOPED_TRACE(name);
    io.Params().DpiX = io.Params().DpiY = 200;
    io.SaveToFile(Path(name));
    ASSERT_FALSE(io.Aborting);
    // Loaded again by extension, and by content under a neutral name.
    TImagingIO back;
    back.LoadFromFile(Path(name));
    ASSERT_FALSE(back.Aborting);
    TIEBitmap& got = *back.TargetBitmap();
    ASSERT_EQ(got.Width(), 24);
    ASSERT_EQ(got.Height(), 16);
    int worst = 0;
    for (int by = 0; by < 16; by += c.block)
      for (int bx = 0; bx < 24; bx += c.block) {
        int d[3] = {};
        for (int y = by; y < by + c.block; ++y)
          for (int x = bx; x < bx + c.block; ++x) {
            const TRGB a = io.TargetBitmap()->GetPixelRGB(x, y), b = got.GetPixelRGB(x, y);
            d[0] += a.r - b.r;
            d[1] += a.g - b.g;
            d[2] += a.b - b.b;
          }
        for (int v : d) worst = std::max(worst, std::abs(v) / (c.block * c.block));
      }
    EXPECT_LE(worst, c.tolerance);
    EXPECT_EQ(back.Params().DpiX, 200);
    fs::copy_file(Path(name), Path(std::string("copy-") + name + ".bin"));
    EXPECT_EQ(FindFileFormat(Path(std::string("copy-") + name + ".bin"), false),
              back.Params().FileType);
  }
}

// The lesser names of JPEG, TIFF and TGA files save in those formats: each
// file is one its format's reader takes, and the JPEG and TIFF files begin
// with their signatures.
TEST_F(FormatOpsTest, OtherNamesOfJpegTiffAndTgaSaveInThoseFormats) {
  const struct {
    const char* name;
    int type;
    std::vector<uint8_t> start;
  } cases[] = {{"a.jpe", ioJPEG, {0xFF, 0xD8, 0xFF}},
               {"a.jif", ioJPEG, {0xFF, 0xD8, 0xFF}},
               {"a.fax", ioTIFF, {'I', 'I', 42, 0}},
               {"a.win", ioTGA, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io.SaveToFile(Path(c.name));
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileType, c.type);
    const std::vector<uint8_t> bytes = Bytes(Path(c.name));
    ASSERT_GE(bytes.size(), 18u);
    EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), bytes.begin()));
    TImagingIO back;
    back.LoadFromFileFormat(Path(c.name), c.type);
    ASSERT_FALSE(back.Aborting);
    ASSERT_EQ(back.TargetBitmap()->Width(), 24);
    ASSERT_EQ(back.TargetBitmap()->Height(), 16);
    if (c.type != ioJPEG) {
      EXPECT_EQ(back.TargetBitmap()->GetPixelRGB(5, 3), io.TargetBitmap()->GetPixelRGB(5, 3));
    }
  }
}

TEST_F(FormatOpsTest, AlphaSurvivesPngAndOptionalBmpButNotJpeg) {
  AddAlpha();
  io.SaveToFile(Path("a.png"));
  io.Params().BmpUseAlpha = true;
  io.SaveToFile(Path("a.bmp"));
  io.Params().BmpUseAlpha = false;
  io.SaveToFile(Path("b.bmp"));
  io.SaveToFile(Path("a.jpg"));
  io.SaveToFile(Path("a.tif"));
  struct Case {
    const char* name;
    bool useAlpha, alpha;
  } cases[] = {{"a.png", false, true},
               {"a.tif", false, true},
               {"a.bmp", true, true},
               {"b.bmp", true, false},
               {"a.jpg", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImagingIO back;
    back.Params().BmpUseAlpha = c.useAlpha;
    back.LoadFromFile(Path(c.name));
    ASSERT_FALSE(back.Aborting);
    EXPECT_EQ(back.TargetBitmap()->HasAlphaChannel(), c.alpha);
    if (c.alpha) {
      EXPECT_EQ(back.TargetBitmap()->GetAlphaPixel(7, 3), 70);
    }
  }
}

TEST_F(FormatOpsTest, JpegStreamHeaderIsFoundWhetherAskedOrNot) {
  platform::TMemoryStream s;
  const uint8_t lead[3] = {1, 2, 3};
  s.Write(lead, 3);
  io.StreamHeaders = true;
  io.SaveToStreamJpeg(s);
  ASSERT_FALSE(io.Aborting);
  const int64_t end = s.Size();
  s.Write(lead, 3);  // trailing data after the framed picture
  const uint8_t* m = s.Memory() + 3;
  EXPECT_EQ(std::memcmp(m, "JFIF\0\0\0\0", 8), 0);
  const uint32_t len = m[8] | m[9] << 8 | m[10] << 16 | uint32_t(m[11]) << 24;
  EXPECT_EQ(len, end - 3 - 12);

  TImagingIO back;
  back.StreamHeaders = false;
  s.SetPosition(3);
  back.LoadFromStreamJpeg(s);
  ASSERT_FALSE(back.Aborting);
  EXPECT_EQ(back.TargetBitmap()->Width(), 24);
  EXPECT_EQ(s.Position(), end);
  // Format detection knows the header too.
  s.SetPosition(3);
  EXPECT_EQ(FindStreamFormat(s), ioJPEG);
}

TEST_F(FormatOpsTest, TiffStreamHeaderPagesAndOrientation) {
  platform::TMemoryStream s;
  io.StreamHeaders = true;
  io.SaveToStreamTIFF(s);
  ASSERT_FALSE(io.Aborting);
  const int64_t end = s.Size();
  EXPECT_EQ(std::memcmp(s.Memory(), "TIFF\0\0\0\0", 8), 0);
  s.SetPosition(0);
  EXPECT_EQ(FindStreamFormat(s), ioTIFF);
  TImagingIO back;
  back.StreamHeaders = true;
  s.SetPosition(0);
  EXPECT_EQ(back.LoadFromStreamTIFF(s), 1);
  ASSERT_FALSE(back.Aborting);
  EXPECT_EQ(back.TargetBitmap()->Width(), 24);
  EXPECT_EQ(s.Position(), end);
  // Without the promise of a header, the header is taken for TIFF data.
  back.StreamHeaders = false;
  s.SetPosition(0);
  back.LoadFromStreamTIFF(s);
  EXPECT_TRUE(back.Aborting);

  // A page stored turned: upright when asked, as stored otherwise.
  io.Params().HasEXIFData = true;
  io.Params().TiffOrientation = 6;
  io.SaveToFile(Path("turned.tif"));
  ASSERT_FALSE(io.Aborting);
  for (bool adjust : {false, true}) {
    TImagingIO t;
    t.Params().SetEnableAdjustOrientation(adjust);
    EXPECT_EQ(t.LoadFromFileTIFF(Path("turned.tif")), 1);
    ASSERT_FALSE(t.Aborting);
    EXPECT_EQ(t.TargetBitmap()->Width(), adjust ? 16 : 24);
    EXPECT_EQ(t.Params().EXIFOrientation, adjust ? 1 : 6);
    t.ParamsFromFile(Path("turned.tif"));
    EXPECT_EQ(t.Params().FileType, ioTIFF);
    EXPECT_EQ(t.Params().Width, 24);
  }
}

TEST_F(FormatOpsTest, JpegMetadataIsRefreshedOnSave) {
  io.Params().IPTCInfo.AddItem(2, 120, "caption", 7);
  io.Params().IPTCInfo.SetUserChanged(true);
  io.Params().XMPInfo = "<x:xmpmeta/>";
  io.SaveToFile(Path("m.jpg"));
  ASSERT_FALSE(io.Aborting);
  TImagingIO back;
  back.LoadFromFile(Path("m.jpg"));
  ASSERT_FALSE(back.Aborting);
  TIEMarkerList& markers = back.Params().JpegMarkers;
  const int at = markers.IndexOf(0xED);
  ASSERT_GE(at, 0);
  // Other programs look for IPTC data inside the Photoshop wrapper.
  EXPECT_EQ(std::memcmp(markers.MarkerData(at), "Photoshop 3.0", 14), 0);
  ASSERT_EQ(back.Params().IPTCInfo.Count(), 1);
  EXPECT_EQ(back.Params().XMPInfo, "<x:xmpmeta/>");
}

TEST_F(FormatOpsTest, FailedSaveKeepsTheOldFile) {
  io.SaveToFile(Path("keep.png"));
  const auto before = Bytes(Path("keep.png"));
  ASSERT_FALSE(before.empty());
  // A cancel halfway through the writing, once the new file is partly there.
  bool sawPartFile = false;
  io.OnProgress = [&](platform::TObject*, int percent) {
    if (percent == 0 || percent >= 100) return;
    for (auto& e : fs::directory_iterator(dir))
      sawPartFile |= e.path().filename().string().find(".tmp") != std::string::npos;
    io.Aborting = true;
  };
  for (const char* name : {"keep.png", "keep.jpg", "keep.bmp", "keep.tif"}) {
    SCOPED_TRACE(name);
    if (std::string(name) != "keep.png") fs::copy_file(Path("keep.png"), Path(name));
    sawPartFile = false;
    io.SaveToFile(Path(name));
    EXPECT_TRUE(io.Aborting);
    EXPECT_TRUE(sawPartFile);
    EXPECT_EQ(Bytes(Path(name)), before);
  }
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 4u);  // no temporary file left behind
}

namespace {

// A format of the test's own whose writer fails after writing a part of the file.
void WriteHalfThenFail(platform::TStream& s, TIEBitmap*, TIOParamsVals&, TIEProgressRecord&) {
  s.WriteBuffer("HALF", 4);
  throw platform::EWriteError("disk full");
}

}  // namespace

TEST_F(FormatOpsTest, WriterThatThrowsOrRenameThatFailsKeepsTheOldFile) {
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FileType = 9401;
  info->Extensions = "HLF";
  info->Writer = WriteHalfThenFail;
  RegisterFileFormat(std::move(info));
  { std::ofstream(Path("old.hlf")) << "old contents"; }
  const auto before = Bytes(Path("old.hlf"));
  EXPECT_THROW(io.SaveToFile(Path("old.hlf")), platform::EWriteError);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(Bytes(Path("old.hlf")), before);
  // The name is taken by a folder that cannot be replaced: the rename fails,
  // and the file is refused under its own name with the reason.
  fs::create_directories(Path("taken.png") + "/inside");
  try {
    io.SaveToFile(Path("taken.png"));
    ADD_FAILURE() << "saved";
  } catch (const platform::EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + Path("taken.png") + "\". " + std::strerror(EISDIR));
  }
  EXPECT_TRUE(io.Aborting);
  EXPECT_TRUE(fs::is_directory(Path("taken.png") + "/inside"));
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old.hlf", "taken.png"}));  // no temporary file left
}

TEST_F(FormatOpsTest, ReplacedFileKeepsItsPermissions) {
  for (const char* name : {"p.png", "p.jpg", "p.bmp"}) {
    SCOPED_TRACE(name);
    { std::ofstream(Path(name)) << "old"; }
    fs::permissions(Path(name),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    io.SaveToFile(Path(name));
    ASSERT_FALSE(io.Aborting);
    EXPECT_NE(Bytes(Path(name)).size(), 3u);
    EXPECT_EQ(fs::status(Path(name)).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
}

TEST_F(FormatOpsTest, ParametersOnly) {
  io.SaveToFile(Path("p.jpg"));
  io.SaveToFile(Path("p.png"));
  io.SaveToFile(Path("p.bmp"));
  for (const char* name : {"p.jpg", "p.png", "p.bmp"}) {
    TImagingIO q;
    q.ParamsFromFile(Path(name));
    EXPECT_FALSE(q.Aborting) << name;
    EXPECT_EQ(q.Params().Width, 24) << name;
    EXPECT_EQ(q.Params().Height, 16) << name;
  }
}

namespace {

// The bytes with the creation date that PostScript and PDF documents carry
// blanked out, so that two saves a second apart compare equal. The date has
// a fixed width, so nothing after it moves; a document whose date is not
// found fails, so that the comparison never quietly takes in a date.
std::string WithoutDate(const std::string& ext, std::string bytes) {
  const struct {
    const char *ext, *before;
    size_t width;
  } kDates[] = {{".ps", "%%CreationDate: ", std::strlen("Mon Jan 02 15:04:05 2006")},
                {".pdf", "/CreationDate (D:", std::strlen("20060102150405")}};
  for (const auto& d : kDates) {
    if (ext != d.ext) continue;
    const size_t at = bytes.find(d.before);
    if (at == std::string::npos || at + std::strlen(d.before) + d.width > bytes.size()) {
      ADD_FAILURE() << "no creation date in the " << ext << " document";
      return bytes;
    }
    bytes.replace(at + std::strlen(d.before), d.width, d.width, '#');
  }
  return bytes;
}

}  // namespace

// Each writer's save through each kind of link: the file the links name
// takes the picture as a save to a plain name writes it, and every name, the
// mode and the owner stay. (The dates of the documents that hold one are
// left out of the comparison: a second may pass between the saves.)
TEST_F(FormatOpsTest, ASaveThroughLinksReplacesTheFileTheyName) {
  qpx::Register();
  const char* const kWriters[] = {".jpg",  ".jp2", ".j2k", ".pcx", ".dcx", ".gif",
                                  ".tif",  ".png", ".bmp", ".tga", ".ppm", ".ico",
                                  ".wbmp", ".ps",  ".pdf", ".psd", ".hdp", ".qpx"};
  int n = 0;
  for (const char* ext : kWriters) {
    const std::string plain = Path(std::string("plain") + ext);
    io.SaveToFile(plain);
    ASSERT_FALSE(io.Aborting) << ext;
    for (const platform::testing::TLinkWay& way : platform::testing::kLinkWays) {
      SCOPED_TRACE(std::string(ext) + " through " + way.name);
      const std::string folder = Path(std::to_string(n++));
      platform::testing::TLinkedFile file(folder, way.kind, folder + "/links/picture" + ext);
      io.SaveToFile(file.SavePath());
      ASSERT_FALSE(io.Aborting);
      const std::vector<uint8_t> saved = Bytes(plain);
      EXPECT_EQ(WithoutDate(ext, file.Contents()),
                WithoutDate(ext, std::string(saved.begin(), saved.end())));
      file.ExpectNamesKept();
    }
  }
}
