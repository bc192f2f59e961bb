#include "imaging/io/imagingio_registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "imaging/io/imagingio_color.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
using platform::TReadOnlyMemoryStream;

namespace {

// Two formats added the way a later format is added: their own content tests.
bool TestQoo(platform::TStream& s, int) {
  char b[4] = {};
  return s.Read(b, 4) == 4 && std::memcmp(b, "QOO!", 4) == 0;
}
bool TestZed(platform::TStream& s, int) {
  char b[3] = {};
  return s.Read(b, 3) == 3 && std::memcmp(b, "ZED", 3) == 0;
}
bool TestThrows(platform::TStream& s, int) {
  char b;
  s.Read(&b, 1);
  throw platform::EReadError("boom");
}

std::unique_ptr<TIEFileFormatInfo> Entry(int type, const char* ext, TIETryFunction test) {
  auto e = std::make_unique<TIEFileFormatInfo>();
  e->FileType = type;
  e->Description = "Test format";
  e->Extensions = ext;
  e->ContentTest = test;
  return e;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeImageIO();
    RegisterFileFormat(Entry(101, "QOO;QO2", TestQoo));
    RegisterFileFormat(Entry(102, "ZED", TestZed));
  }
  // Back to what the shared start-up left, for the tests that follow.
  void TearDown() override {
    FinalizeImageIO();
    InitializeImageIO();
  }
};

std::vector<uint8_t> Bytes(const std::string& head, size_t total) {
  std::vector<uint8_t> v(total, 0xEE);
  std::memcpy(v.data(), head.data(), std::min(head.size(), total));
  return v;
}

}  // namespace

TEST_F(RegistryTest, DetectionFollowsTheFixedOrder) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int expected;
  };
  std::string jfif("JFIF\0\0\0\0\0\0\0\x10", 12);
  std::string pcxFile("\x0A\x05\x01\x08", 4);
  const Case cases[] = {
      {"jpeg stream header", Bytes(jfif, 20), ioJPEG},
      {"gif", Bytes("GIF89a", 14), ioGIF},
      {"gif too short", Bytes("GIF89a", 12), ioUnknown},
      {"pcx2 stream header", Bytes(std::string("PCX2\0", 5), 13), ioPCX},
      {"old pcx stream header", Bytes(std::string("PCX\0", 4), 5), ioPCX},
      {"bmp", Bytes("BM", 15), ioBMP},
      {"bmp too short", Bytes("BM", 14), ioUnknown},
      {"pcx file", Bytes(pcxFile, 129), ioPCX},
      {"pcx file too short", Bytes(pcxFile, 128), ioUnknown},
      {"tiff stream header", Bytes(std::string("TIFF\0", 5), 13), ioTIFF},
      {"avi", Bytes(std::string("RIFF\0\0\0\0AVI ", 12), 40), ioAVI},
      {"riff but wave", Bytes(std::string("RIFF\0\0\0\0WAVE", 12), 40), ioUnknown},
      {"registered qoo", Bytes("QOO!", 40), 101},
      {"registered zed", Bytes("ZED", 40), 102},
      // The fixed checks come before every registered test.
      {"gif wins over a later test", Bytes("GIFQOO!", 40), ioGIF},
      {"random bytes", Bytes("\x13\x57\x9B", 64), ioUnknown},
      {"empty", {}, ioUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TReadOnlyMemoryStream s(c.data.data(), static_cast<int64_t>(c.data.size()));
    if (!c.data.empty()) s.SetPosition(0);
    EXPECT_EQ(FindStreamFormat(s), c.expected);
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST_F(RegistryTest, DetectionStartsAtTheStreamPositionAndRestoresIt) {
  std::vector<uint8_t> data = Bytes("xxxxQOO!", 40);
  TReadOnlyMemoryStream s(data.data(), static_cast<int64_t>(data.size()));
  s.SetPosition(4);
  EXPECT_EQ(FindStreamFormat(s), 101);
  EXPECT_EQ(s.Position(), 4);
}

TEST_F(RegistryTest, ThrowingTestGivesNoneAndRestoresPosition) {
  RegisterFileFormat(Entry(103, "THR", TestThrows));
  std::vector<uint8_t> data = Bytes("nothing known", 40);
  TReadOnlyMemoryStream s(data.data(), static_cast<int64_t>(data.size()));
  s.SetPosition(3);
  EXPECT_EQ(FindStreamFormat(s), ioUnknown);
  EXPECT_EQ(s.Position(), 3);
}

TEST_F(RegistryTest, ExtensionLookups) {
  EXPECT_EQ(FindFileFormatByExtension("QO2")->FileType, 101);
  EXPECT_EQ(FindFileFormatByExtension(".qo2")->FileType, 101);
  EXPECT_EQ(FindFileFormatByExtension("zed")->FileType, 102);
  EXPECT_EQ(FindFileFormatByExtension(""), nullptr);
  EXPECT_EQ(FindFileFormatByExtension("QO"), nullptr);
  EXPECT_EQ(FileTypeOfExtension(".ZED"), 102);
  EXPECT_EQ(GetFormatExtension(101, 1), "QO2");
  EXPECT_EQ(GetFormatExtension(101, 2), "");
  EXPECT_EQ(GetFormatExtensionCount(101), 2);
  EXPECT_EQ(GetFormatExtensionCount(999), 0);
  // A second entry of a type id is never the one found.
  RegisterFileFormat(Entry(101, "OTHER", TestZed));
  EXPECT_EQ(GetFileFormatInfo(101)->Extensions, "QOO;QO2");
  UnregisterFileFormat(101);
  EXPECT_EQ(GetFileFormatInfo(101)->Extensions, "OTHER");
}

TEST_F(RegistryTest, FileFormatReconcilesContentAndExtension) {
  platform::testing::TempDir temp;
  const std::filesystem::path dir = temp.Path();
  auto write = [&](const std::string& name, const std::vector<uint8_t>& data) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), data.size());
    return (dir / name).string();
  };
  // A format added later: its extension always wins.
  std::string lying = write("lies.zed", Bytes("QOO!", 40));
  EXPECT_EQ(FindFileFormat(lying, true), 102);
  // An internal format's extension must agree with the content when verifying.
  auto bmp = std::make_unique<TIEFileFormatInfo>();
  bmp->FileType = ioBMP;
  bmp->Extensions = "BMP";
  bmp->Internal = true;
  RegisterFileFormat(std::move(bmp));
  std::string gifAsBmp = write("gif.bmp", Bytes("GIF89a", 40));
  EXPECT_EQ(FindFileFormat(gifAsBmp, true), ioUnknown);
  EXPECT_EQ(FindFileFormat(gifAsBmp, false), ioGIF);
  std::string realBmp = write("real.bmp", Bytes("BM", 40));
  EXPECT_EQ(FindFileFormat(realBmp, true), ioBMP);
  EXPECT_EQ(FindFileFormat((dir / "missing.bmp").string(), false), ioUnknown);
  EXPECT_EQ(FindFileFormat(dir.string(), false), ioUnknown);
}

TEST(RegistryStartup, OnlyBuiltFormatsAreRegistered) {
  InitializeImageIO();
  // Each internal format joins the registry with its reader or writer; a
  // format not built yet has no entry, so nothing claims its extension.
  const std::pair<int, const char*> formats[] = {
      {ioTIFF, "tif"}, {ioGIF, "gif"}, {ioJPEG, "jpg"}, {ioPCX, "pcx"},   {ioBMP, "bmp"},
      {ioICO, "ico"},  {ioCUR, "cur"}, {ioPNG, "png"},  {ioDICOM, "dcm"}, {ioWMF, "wmf"},
      {ioEMF, "emf"},  {ioTGA, "tga"}, {ioPXM, "ppm"},  {ioWBMP, "wbmp"}, {ioJP2, "jp2"},
      {ioJ2K, "j2k"},  {ioPS, "ps"},   {ioPDF, "pdf"},  {ioDCX, "dcx"},   {ioRAW, "cr2"},
      {ioPSD, "psd"},  {ioIEV, "iev"}, {ioLYR, "lyr"},  {ioALL, "all"},   {ioHDP, "wdp"}};
  int registered = 0;
  for (const auto& [type, ext] : formats) {
    SCOPED_TRACE(ext);
    const TIEFileFormatInfo* e = GetFileFormatInfo(type);
    EXPECT_EQ(FindFileFormatByExtension(ext), e);
    if (!e) continue;
    ++registered;
    EXPECT_TRUE(e->Internal);
    EXPECT_TRUE(e->Reader || e->Writer);
  }
  // Headerless raw pixels are reached by their type id alone.
  if (const TIEFileFormatInfo* raw = GetFileFormatInfo(ioBMPRAW)) {
    ++registered;
    EXPECT_TRUE(raw->Extensions.empty());
    EXPECT_TRUE(raw->Reader && !raw->Writer);
  }
  // The formats every build has, and nothing beyond the table.
  for (int type : {ioJPEG, ioBMP, ioPNG}) EXPECT_NE(GetFileFormatInfo(type), nullptr) << type;
  EXPECT_EQ(FileFormatCount(), registered);
  FinalizeImageIO();
  EXPECT_EQ(FileFormatCount(), 0);
  InitializeImageIO();
}

// The registry the program runs with answers the lookups its own table
// implies: the sixth TIFF extension, the camera formats' thirteen, the
// extensions found further down the table, and an icon's type by its name.
TEST(RegistryStartup, RealTableLookups) {
  InitializeImageIO();
  EXPECT_EQ(GetFormatExtension(ioTIFF, 5), "XIF");
  EXPECT_EQ(GetFormatExtension(ioTIFF, 6), "");
  EXPECT_EQ(GetFormatExtensionCount(ioBMPRAW), 0);
  EXPECT_EQ(GetFormatExtensionCount(ioRAW), 13);
  const std::pair<const char*, int> byExtension[] = {
      {"PIX", ioTGA}, {"V2", ioDICOM}, {".JPG", ioJPEG}, {"jif", ioJPEG},
      {"SR2", ioRAW}, {"g3f", ioTIFF}, {"pbm", ioPXM},   {"hdp", ioHDP}};
  for (const auto& [ext, type] : byExtension) {
    SCOPED_TRACE(ext);
    const TIEFileFormatInfo* e = FindFileFormatByExtension(ext);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->FileType, type);
  }
  // The first format of the registry order is TIFF, and its page is the TIFF page.
  ASSERT_NE(FileFormatAt(0), nullptr);
  EXPECT_EQ(FileFormatAt(0)->FileType, ioTIFF);
  EXPECT_EQ(FileFormatAt(0)->DialogPages, 8);

  platform::testing::TempDir temp;
  auto write = [&](const std::string& name, const std::vector<uint8_t>& data) {
    const std::filesystem::path path = std::filesystem::path(temp.Path()) / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), data.size());
    return path.string();
  };
  // A one-image 1 x 1 icon: directory header, its entry, the image header,
  // a two-colour table, one XOR row and one AND row.
  std::vector<uint8_t> icon = {0, 0, 1, 0,  1, 0, 1, 1, 2, 0, 1, 0, 1, 0, 56, 0, 0, 0, 22,
                               0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,  1, 0, 1, 0};
  icon.resize(22 + 40, 0);
  icon.insert(icon.end(), {0, 0, 0, 0, 255, 255, 255, 0, 0x80, 0, 0, 0, 0, 0, 0, 0});
  const struct {
    const char* name;
    std::vector<uint8_t> content;
    bool verify;
    int type;
  } files[] = {
      {"icon.cur", icon, true, ioCUR},
      {"icon.ico", icon, true, ioICO},
      {"icon.cur", icon, false, ioICO},
      {"icon.bmp", icon, true, ioBMP},
      {"png.jpg",
       {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
        0,    0,   1,   0,   0,    0,    1,    8,    2, 0, 0, 0,  0x90, 0x77, 0x53, 0xDE},
       true,
       ioUnknown},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(std::string(f.name) + (f.verify ? " verified" : ""));
    EXPECT_EQ(FindFileFormat(write(f.name, f.content), f.verify), f.type);
  }
  EXPECT_EQ(FindFileFormat(write("png.jpg", files[4].content), false), ioPNG);
}

// The exit frees the CMYK transforms that a conversion made, and releases
// every format plug-in: its format leaves the registry and the list empties.
TEST(RegistryStartup, ExitFreesTransformsAndPlugins) {
  InitializeImageIO();
  TRGB rgb{};
  CMYKToRGB(TCMYK{0, 255, 255, 255}, rgb);
  const bool icc = CMYKTransformsCreated();  // false only where no CMYK profile can be made
  RegisterFileFormat(Entry(120, "PLG", TestQoo));
  auto plugin = std::make_unique<TIEIOPlugin>();
  plugin->FileType = 120;
  plugin->Lock = std::make_unique<std::mutex>();
  IEIOPlugins().push_back(std::move(plugin));
  FinalizeImageIO();
  EXPECT_FALSE(CMYKTransformsCreated());
  EXPECT_TRUE(IEIOPlugins().empty());
  InitializeImageIO();
  EXPECT_EQ(GetFileFormatInfo(120), nullptr);
  EXPECT_TRUE(IEIOPlugins().empty());
  if (icc) {
    CMYKToRGB(TCMYK{0, 255, 255, 255}, rgb);
    EXPECT_TRUE(CMYKTransformsCreated());
  }
}
