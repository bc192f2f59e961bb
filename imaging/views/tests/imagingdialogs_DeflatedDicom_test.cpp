// A deflated DICOM data set of millions of empty elements before its
// picture, a file of some 40 KB: the open dialog's look and the thumbnail
// grid do not walk it past their budget, and say so in words. A small one
// beside it shows (its deflated data end in codes whose bytes come out only
// after the last of them is read, which once cut its picture short).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingdialogs.h"
#include "imaging/views/imagingmview.h"
#include "imaging/views/imagingmview_Widget.h"
#include "platform/Forms.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/TempDir.h"

namespace imaging {
namespace {

void Put16(std::vector<uint8_t>& b, unsigned v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// An element of the explicit little-endian syntax with a short length.
void Element(std::vector<uint8_t>& b, unsigned group, unsigned element, const char* vr,
             const std::vector<uint8_t>& value) {
  Put16(b, group);
  Put16(b, element);
  b.insert(b.end(), vr, vr + 2);
  Put16(b, unsigned(value.size()));
  b.insert(b.end(), value.begin(), value.end());
}

std::vector<uint8_t> Word(unsigned v) {
  return {uint8_t(v), uint8_t(v >> 8)};
}

// A 16 x 16 grey picture after Empty elements of no value, all deflated.
std::vector<uint8_t> DeflatedDicom(int64_t empty) {
  std::vector<uint8_t> file(128, 0);
  file.insert(file.end(), {'D', 'I', 'C', 'M'});
  const std::string uid = "1.2.840.10008.1.2.1.99";
  const std::vector<uint8_t> syntax(uid.begin(), uid.end());
  Element(file, 2, 0x10, "UI", syntax);
  std::vector<uint8_t> set(size_t(empty) * 8, 0);
  Element(set, 0x28, 2, "US", Word(1));
  const std::string mono = "MONOCHROME2 ";
  Element(set, 0x28, 4, "CS", std::vector<uint8_t>(mono.begin(), mono.end()));
  Element(set, 0x28, 0x10, "US", Word(16));
  Element(set, 0x28, 0x11, "US", Word(16));
  Element(set, 0x28, 0x100, "US", Word(8));
  Element(set, 0x28, 0x101, "US", Word(8));
  Element(set, 0x28, 0x102, "US", Word(7));
  Element(set, 0x28, 0x103, "US", Word(0));
  Put16(set, 0x7FE0);
  Put16(set, 0x10);
  set.insert(set.end(), {'O', 'B', 0, 0});
  Put32(set, 256);
  set.insert(set.end(), 256, 128);
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, uLong(set.size())));
  z.next_in = set.data();
  z.avail_in = uInt(set.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  file.insert(file.end(), out.begin(), out.begin() + std::ptrdiff_t(z.total_out));
  deflateEnd(&z);
  return file;
}

std::string Write(platform::testing::TempDir& dir, const char* name, int64_t empty) {
  const std::string path = dir.File(name);
  const std::vector<uint8_t> bytes = DeflatedDicom(empty);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

class DeflatedDicomTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::EnsureWidgetApplication();
    FillLocalizedMessages();
    InitializeImageIO();
  }
  platform::testing::TempDir dir_;
};

// The dialog shows the small data set and tells why it shows nothing of the
// one of 4.2 million elements.
TEST_F(DeflatedDicomTest, TheOpenDialogsLookSaysTheDataSetIsTooLargeToPreview) {
  const std::string small = Write(dir_, "small.dcm", 1000);
  const std::string many = Write(dir_, "many.dcm", 4'200'000);
  TOpenImagingDialog d;
  d.MsgLanguage = msEnglish;
  d.PreviewFile(small);
  EXPECT_EQ(d.PreviewView()->GetIEBitmap()->Width(), 16);
  d.PreviewFile(many);
  EXPECT_LE(d.PreviewView()->GetIEBitmap()->Width(), 1);
  EXPECT_NE(d.InfoText(3).toStdString().find("DICOM data set is too large to preview"),
            std::string::npos)
      << d.InfoText(3).toStdString();
}

// The grid's cell of it keeps the wrong-picture mark and says why.
TEST_F(DeflatedDicomTest, TheThumbnailGridsCellSaysTheDataSetIsTooLargeToPreview) {
  const std::string small = Write(dir_, "small.dcm", 1000);
  const std::string many = Write(dir_, "many.dcm", 4'200'000);
  TImagingMView v;
  v.StoreType = ietThumb;
  v.SetGridWidth(-1);
  TImagingMViewWidget w(&v);
  w.resize(400, 200);
  w.show();
  v.InsertImage(0);
  v.SetImageFileName(0, small);
  v.InsertImage(1);
  v.SetImageFileName(1, many);
  ASSERT_TRUE(platform::testing::PumpUntil([&] {
    w.viewport()->update();
    return !v.PendingLoads() && v.IsHeld(0) && v.IsHeld(1);
  }));
  EXPECT_EQ(v.GetImageFailure(0), "");
  EXPECT_NE(v.GetImageFailure(1).find("DICOM data set is too large to preview"), std::string::npos)
      << v.GetImageFailure(1);
}

}  // namespace
}  // namespace imaging
