// Honest JPEG files that the JPEG library's own tools wrote at set-up
// (scripts/fetch-test-material.sh): photographs made progressive and
// arithmetic-coded, their coefficients recoded and recoded by legal scripts
// of 100 scans, line art, blank pages at 600 dpi and a page with two short
// lines, whose arithmetic-coded data comes to a few bytes. Each is read
// whole and at 1/8 and compared pixel for pixel with that library's own
// tool's decode (djpeg): never refused, never marked damaged. Under the
// sanitizer a third of the files are read, whole only those of up to two
// megapixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "FormatsTestUtil.h"
#include "imaging/formats/jpegfilt.h"
#include "platform/tests/Sanitizer.h"

using namespace imaging;
using namespace fmttest;

namespace {

using platform::testing::kSanitized;

constexpr int64_t kSanitizedPixels = int64_t{2} << 20;

// A gzip-packed binary PNM file (P5 grey, P6 colour, 8 bits) read a row at
// a time.
class PackedPnm {
 public:
  explicit PackedPnm(const std::string& path) : f_(gzopen(path.c_str(), "rb")) {
    if (!f_) return;
    int fields[3] = {};
    const int magic0 = gzgetc(f_), magic1 = gzgetc(f_);
    channels_ = magic0 == 'P' && magic1 == '5' ? 1 : magic0 == 'P' && magic1 == '6' ? 3 : 0;
    for (int& v : fields) {
      int c = gzgetc(f_);
      while (c >= 0 && std::isspace(c)) c = gzgetc(f_);
      while (c >= 0 && std::isdigit(c)) {
        v = v * 10 + (c - '0');
        c = gzgetc(f_);
      }
    }
    width_ = fields[0];
    height_ = fields[1];
    if (fields[2] != 255) channels_ = 0;
  }
  ~PackedPnm() {
    if (f_) gzclose(f_);
  }
  PackedPnm(const PackedPnm&) = delete;
  PackedPnm& operator=(const PackedPnm&) = delete;

  bool Ok() const { return f_ && channels_ > 0 && width_ > 0 && height_ > 0; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  int Channels() const { return channels_; }

  // The next row: grey samples, or B, G, R.
  bool Row(std::vector<uint8_t>& row) {
    row.resize(size_t(width_) * channels_);
    if (gzread(f_, row.data(), unsigned(row.size())) != int(row.size())) return false;
    for (size_t x = 0; channels_ == 3 && x < row.size(); x += 3) std::swap(row[x], row[x + 2]);
    return true;
  }

 private:
  gzFile f_ = nullptr;
  int width_ = 0, height_ = 0, channels_ = 0;
};

// Reads File at 1/Denom (grey pictures as grey) and compares it with the
// reference.
void ExpectAsTheReference(const std::vector<uint8_t>& file, int denom, const std::string& ref) {
  platform::TMemoryStream s = StreamOf(file);
  TIEBitmap b;
  TIOParamsVals p;
  p.JpegScale = denom == 8 ? 4 : 1;
  Progress pr;
  ReadJpegStream(s, nullptr, &b, p, pr.rec, false, false, true, false, true, true, -1, true);
  ASSERT_FALSE(pr.aborted);
  EXPECT_FALSE(p.Damaged);
  PackedPnm pnm(ref);
  ASSERT_TRUE(pnm.Ok()) << ref;
  ASSERT_EQ(b.Width(), pnm.Width());
  ASSERT_EQ(b.Height(), pnm.Height());
  ASSERT_EQ(b.PixelFormat(), pnm.Channels() == 1 ? ie8g : ie24RGB);
  std::vector<uint8_t> row;
  for (int y = 0; y < pnm.Height(); ++y) {
    ASSERT_TRUE(pnm.Row(row)) << ref;
    ASSERT_EQ(0, std::memcmp(b.GetScanline(y), row.data(), row.size())) << "row " << y;
  }
}

// The files are found at run time, so each case reads a slice of them: slice
// k of the sorted list holds the files whose index is k modulo kSlices. All
// slices together read every file; prime to the sanitizer's sample of every
// third file, so that each slice holds some of that too.
constexpr int kSlices = 4;

class JpegHonestFiles : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(JpegHonestFiles, EveryFileReadsAsTheLibrarysOwnToolReadsIt) {
  const std::string dir = MaterialDir("jpeg-honest", "");
  QP_REQUIRE_MATERIAL(dir, "jpeg-honest (made by libjpeg-turbo-progs)");
  const std::vector<std::string> paths = ListFiles(dir, ".jpg");
  // The whole set is there, whichever slice this is.
  ASSERT_GE(paths.size(), 22u);
  if (kSanitized) {
    // The sample holds pictures small enough to be read whole there.
    int small = 0;
    for (size_t index = 0; index < paths.size(); index += 3) {
      PackedPnm ref(paths[index] + ".pnm.gz");
      ASSERT_TRUE(ref.Ok()) << paths[index];
      if (int64_t{ref.Width()} * ref.Height() <= kSanitizedPixels) ++small;
    }
    EXPECT_GE(small, 2);
  }
  const int slice = GetParam();
  int files = 0;
  for (size_t index = 0; index < paths.size(); ++index) {
    if (int(index % kSlices) != slice) continue;
    if (kSanitized && index % 3 != 0) continue;
    const std::string& path = paths[index];
    SCOPED_TRACE(path);
    const std::vector<uint8_t> file = ReadFile(path);
    ASSERT_FALSE(file.empty());
    ExpectAsTheReference(file, 8, path + ".8.pnm.gz");
    PackedPnm ref(path + ".pnm.gz");
    ASSERT_TRUE(ref.Ok());
    ++files;
    if (kSanitized && int64_t{ref.Width()} * ref.Height() > kSanitizedPixels) continue;
    ExpectAsTheReference(file, 1, path + ".pnm.gz");
  }
  EXPECT_GE(files, 1);
}

INSTANTIATE_TEST_SUITE_P(Slice, JpegHonestFiles, ::testing::Range(0, kSlices));
