// PostScript and PDF through the component: chosen by extension or type,
// listed as written formats, and a stopped save that leaves the old file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
namespace fs = std::filesystem;

namespace {

class PageSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeImageIO();
    // A palette picture: the saves turn it into 24 bits first.
    TIEBitmap& t = *io.TargetBitmap();
    t.Allocate(30, 20, ie8g);
    // The largest value is 29 * 8 + 19 = 251, so no pixel wraps round in its byte.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) t.GetScanline(y)[x] = static_cast<uint8_t>(x * 8 + y);
  }
  static std::string Bytes(const std::string& path) {
    // Binary mode keeps the \r\n of the PostScript header as stored; a file that cannot be opened
    // reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // Declared before io, so the component is destroyed first and the directory after it.
  platform::testing::TempDir temp;
  TImagingIO io;
};

}  // namespace

TEST_F(PageSaveTest, WrittenFormatsChosenByExtensionAndType) {
  for (int type : {ioPS, ioPDF}) {
    const TIEFileFormatInfo* info = GetFileFormatInfo(type);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->Writer, nullptr);
    EXPECT_EQ(info->Reader, nullptr);
  }
  const struct {
    const char* name;
    int type;
    const char* start;
  } cases[] = {{"a.pdf", ioPDF, "%PDF-1.4\n"},
               {"a.ps", ioPS, "%!PS-Adobe-3.0\r\n"},
               {"a.EPS", ioPS, "%!PS-Adobe-3.0\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first save leaves the target bitmap itself in ie24RGB, so only that save starts from the
    // 8-bit picture.
    io.SaveToFile(temp.File(c.name));
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileType, c.type);
    EXPECT_EQ(io.TargetBitmap()->PixelFormat(), ie24RGB);
    // rfind from position 0 can match only at the very start: 0 means the file begins with the
    // text, otherwise the result is npos.
    EXPECT_EQ(Bytes(temp.File(c.name)).rfind(c.start, 0), 0u);
    platform::TMemoryStream s;
    io.SaveToStream(s, c.type);
    ASSERT_FALSE(io.Aborting);
    const std::string start(c.start);
    ASSERT_GE(s.Size(), static_cast<int64_t>(start.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), start.size()), start);
  }
}

TEST_F(PageSaveTest, StoppedSaveLeavesTheOldFileAndNoPart) {
  for (const char* name : {"keep.pdf", "keep.ps"}) {
    SCOPED_TRACE(name);
    { std::ofstream(temp.File(name)) << "old contents"; }
    io.OnProgress = [&](platform::TObject*, int percent) {
      // 0 and 100 are let through, so the stop falls between the first and last steps; the save
      // has to report a percentage in between for this to act.
      if (percent > 0 && percent < 100) io.Aborting = true;
    };
    io.SaveToFile(temp.File(name));
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(Bytes(temp.File(name)), "old contents");
  }
  size_t files = 0;
  // Each regular file adds 1, so a partial file left beside the two kept ones would make the count
  // 3.
  for (auto& e : fs::directory_iterator(temp.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
}
