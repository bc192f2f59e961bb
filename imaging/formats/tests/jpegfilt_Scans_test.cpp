// What the JPEG codec is asked to do, measured against the file: the scans
// of a progressive file (heard one by one, those past the most a real
// encoder writes left unread, the abort flag heard and the progress shown
// between them), arithmetic-coded frames, which have no least size and
// are read whatever their data, and the frames of TIFF JPEG strips
// measured before they are decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FormatsTestUtil.h"
#include "JpegCrafted.h"
#include "imaging/core/iemask.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/tiffilt.h"

using namespace imaging;
using namespace fmttest;
namespace jc = jpegcrafted;

namespace {

struct ScansRead {
  TIEBitmap bitmap;
  TIOParamsVals params;
  bool aborted = false;
};

void ReadScans(const jc::Bytes& file, ScansRead& d) {
  platform::TMemoryStream s = StreamOf(file);
  Progress pr;
  ReadJpegStream(s, nullptr, &d.bitmap, d.params, pr.rec, false, false, false, false, false, false,
                 -1, false);
  d.aborted = pr.aborted;
}

// Whether the TIFF file was refused; its first page in Bitmap.
bool TiffRefused(const jc::Bytes& file, TIEBitmap& b) {
  platform::TMemoryStream s = StreamOf(file);
  TIOParamsVals p;
  Progress pr;
  std::unique_ptr<TIEMask> mask;
  int pages = 0;
  ReadTiffStream(&b, s, pages, &p, pr.rec, false, mask, false, false, false);
  return pr.aborted;
}

// The file ended right before the header of its scan N (counted from 1).
jc::Bytes BeforeScan(const jc::Bytes& f, int n) {
  for (size_t i = 0; i + 1 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == 0xDA && --n == 0) {
      jc::Bytes cut(f.begin(), f.begin() + i);
      cut.insert(cut.end(), {0xFF, 0xD9});
      return cut;
    }
  return f;
}

// True when the bitmap holds the codec's own decode of File.
bool DecodedAsTheCodec(TIEBitmap& b, const jc::Bytes& file) {
  int w = 0, h = 0;
  std::vector<uint8_t> ref;
  if (!ReferenceJpeg(file, w, h, ref) || b.Width() != w || b.Height() != h) return false;
  for (int y = 0; y < h; ++y)
    if (std::memcmp(b.GetScanline(y), &ref[size_t(y) * w * 3], size_t(w) * 3) != 0) return false;
  return true;
}

}  // namespace

// The most scans the codec's own tool takes in a script, in a legal script,
// grey and colour: read whole, not damaged.
TEST(JpegScans, ALegalScriptOfAHundredScansReadsWhole) {
  for (int components : {1, 3}) {
    SCOPED_TRACE(components);
    const jc::Bytes file = jc::CodecFile(200, 152, components, 100);
    ASSERT_EQ(jc::ScanCount(file), 100);
    ScansRead d;
    ReadScans(file, d);
    EXPECT_FALSE(d.aborted);
    EXPECT_FALSE(d.params.Damaged);
    EXPECT_TRUE(DecodedAsTheCodec(d.bitmap, file));
  }
}

namespace {

// The scans of a file that hold its first component (counted from 1), in
// file order.
std::vector<int> ScansOfFirstComponent(const jc::Bytes& f) {
  const int id = jc::FrameOf(f).components[0].id;
  std::vector<int> out;
  int scan = 0;
  for (size_t i = 0; i + 5 < f.size(); ++i) {
    if (f[i] != 0xFF || f[i + 1] != 0xDA) continue;
    ++scan;
    for (int k = 0; k < f[i + 4]; ++k)
      if (i + 5 + 2 * size_t(k) < f.size() && f[i + 5 + 2 * k] == id) out.push_back(scan);
  }
  return out;
}

}  // namespace

// A progressive file followed by scans of its first component of a few
// bytes each (end-of-band runs over all its blocks) and, last, a scan of
// that component that changes every block. A component may be in 100
// scans; the scans from its 101st on are left unread, and the picture the
// scans before made is read, marked damaged.
TEST(JpegScans, ScansPastTheLimitAreLeftUnreadAndThePictureIsKept) {
  const struct {
    int components, scansOfFirst;
  } cases[] = {{1, 100}, {1, 101}, {3, 100}, {3, 101}, {3, 10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.components << " components, the first in " << c.scansOfFirst << " scans");
    const jc::Bytes base = jc::CodecFile(256, 200, c.components, -1);
    const int runs = c.scansOfFirst - int(ScansOfFirstComponent(base).size()) - 1;
    const jc::Bytes file = jc::WithAppendedScans(jc::WithAppendedScans(base, runs), 1, 10);
    const std::vector<int> first = ScansOfFirstComponent(file);
    ASSERT_EQ(int(first.size()), c.scansOfFirst);
    const bool cut = c.scansOfFirst > 100;
    const jc::Bytes heard = cut ? BeforeScan(file, first[100]) : file;
    // The last scan shows in the picture: whether it was read can be seen.
    ScansRead all;
    ReadScans(BeforeScan(file, jc::ScanCount(file)), all);
    ASSERT_FALSE(DecodedAsTheCodec(all.bitmap, file));
    ScansRead d;
    ReadScans(file, d);
    EXPECT_FALSE(d.aborted);
    EXPECT_TRUE(DecodedAsTheCodec(d.bitmap, heard));
    EXPECT_EQ(d.params.Damaged, cut);
  }
}

// A DC coefficient is in one first scan and one refining scan for each bit
// of its point transform, 14 at most: a component in more DC scans (each a
// real bit a block) is cut at the 15th, the picture the scans before made
// read and marked damaged. The last scan shows in the picture, so whether
// it was read can be seen.
TEST(JpegScans, AComponentInMoreDcScansThanAPointTransformAllowsIsCut) {
  const struct { int components, appended; } cases[] = {{1, 12}, {1, 13}, {3, 12}, {3, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.components << " components, " << c.appended << " DC scans appended");
    const jc::Bytes base = jc::CodecFile(256, 200, c.components, -1);
    const jc::Bytes file = jc::WithAppendedDcScans(base, c.appended, true);
    // The codec's progression has two DC scans of each component.
    const bool cut = 2 + c.appended > 14;
    const jc::Bytes heard = cut ? BeforeScan(file, jc::ScanCount(base) + 13) : file;
    ScansRead all;
    ReadScans(BeforeScan(file, jc::ScanCount(file)), all);
    ASSERT_FALSE(DecodedAsTheCodec(all.bitmap, file));
    ScansRead d;
    ReadScans(file, d);
    EXPECT_FALSE(d.aborted);
    EXPECT_TRUE(DecodedAsTheCodec(d.bitmap, heard));
    EXPECT_EQ(d.params.Damaged, cut);
  }
}

// Arithmetic coding ends a scan's data where only zeros would follow, so a
// flat picture of any size is its headers and a few bytes: such frames are
// read whatever their data, as the codec reads them, pages of 600 dpi and
// headers alone of more than 16 megapixels among them. Frames whose scans
// hold no data are read too, within the scans a component may be in.
TEST(JpegScans, ArithmeticCodedFramesAreReadWhateverTheirData) {
  const struct {
    const char* name;
    jc::Bytes file;
    int scansHeard;  // 0: all of them
  } cases[] = {
      {"headers alone, 5000 x 3600 grey", jc::ArithmeticHeadersOnly(5000, 3600, false), 0},
      {"headers alone, progressive, 2048 x 2048", jc::ArithmeticHeadersOnly(2048, 2048, true), 0},
      {"a blank page, 2480 x 3508", jc::PageFile(2480, 3508, false, false, true), 0},
      {"a page with two short lines, progressive", jc::PageFile(2480, 3508, true, true, true), 0},
      {"a picture", jc::CodecFile(640, 480, 3, 0, true), 0},
      {"a progressive picture", jc::CodecFile(640, 480, 3, -1, true), 0},
      {"a legal script of 100 scans", jc::CodecFile(320, 240, 3, 100, true), 0},
      {"no data, a legal script of 99 scans a component",
       jc::ScansWithoutData(256, 256, 3, jc::LegalScript(3, 99), true), 0},
      // Taken in turn, the 15th DC scan of the first component is the 43rd.
      {"no data, 99 DC scans a component",
       jc::ScansWithoutData(256, 256, 3, jc::RepeatedDcScript(3, 99), true), 42},
  };
  EXPECT_LT(cases[0].file.size(), 100u);
  EXPECT_LT(cases[2].file.size(), 200u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScansRead d;
    ReadScans(c.file, d);
    EXPECT_FALSE(d.aborted);
    EXPECT_EQ(d.params.Damaged, c.scansHeard > 0);
    EXPECT_TRUE(DecodedAsTheCodec(
        d.bitmap, c.scansHeard > 0 ? BeforeScan(c.file, c.scansHeard + 1) : c.file));
  }
}

// While the scans of a progressive file are read (before any row comes
// out) the progress moves and the abort flag is heard: a Cancel raised at
// the first percentage ends the read inside its first scans, with nothing
// more of the stream read.
TEST(JpegScans, TheScansShowTheirProgressAndHearTheAbort) {
  for (bool arith : {false, true}) {
    SCOPED_TRACE(arith ? "arithmetic" : "Huffman");
    const jc::Bytes file = jc::CodecFile(1024, 1024, 3, -1, arith);
    ASSERT_GT(file.size(), size_t{2} << 16);
    platform::TMemoryStream s = StreamOf(file);
    std::vector<int> percents;
    Progress pr;
    pr.rec.OnProgress = [&](platform::TObject*, int per) {
      percents.push_back(per);
      *pr.rec.AbortFlag = true;
    };
    TIEBitmap b;
    TIOParamsVals p;
    ReadJpegStream(s, nullptr, &b, p, pr.rec, false, false, false, false, false, false, -1, false);
    EXPECT_TRUE(pr.aborted);
    ASSERT_EQ(percents.size(), 1u);
    EXPECT_LT(percents[0], 50);
    EXPECT_LE(s.Position(), int64_t{1} << 16);
    // Without the Cancel, the scans take half of the percentages and the rows
    // the rest.
    platform::TMemoryStream whole = StreamOf(file);
    Progress all;
    percents.clear();
    all.rec.OnProgress = [&](platform::TObject*, int per) { percents.push_back(per); };
    ReadJpegStream(whole, nullptr, &b, p, all.rec, false, false, false, false, false, false, -1,
                   false);
    EXPECT_FALSE(all.aborted);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_GT(std::count_if(percents.begin(), percents.end(), [](int v) { return v < 50; }), 10);
    EXPECT_GT(std::count_if(percents.begin(), percents.end(), [](int v) { return v >= 50; }), 10);
  }
}

// A JPEG strip's frame is measured from its header before it is decoded:
// never larger than its strip (the last strip may hold a whole strip's
// rows), nor smaller than what shows of it, however many strips share it.
TEST(TiffJpegStrips, AStripsFrameIsMeasuredBeforeItIsDecoded) {
  const jc::Bytes strip = jc::CodecFile(64, 16, 3, 0);
  const jc::Bytes page = jc::CodecFile(64, 64, 3, 0);
  const struct {
    const char* name;
    jc::Bytes file;
    const jc::Bytes* frame;  // null: refused
    int height;
  } cases[] = {
      {"one strip", jc::TiffWithJpegStrips(64, 64, 64, page), &page, 64},
      {"four strips sharing one frame", jc::TiffWithJpegStrips(64, 64, 16, strip), &strip, 64},
      {"a last strip of whole rows", jc::TiffWithJpegStrips(64, 56, 16, strip), &strip, 56},
      {"a frame wider and taller", jc::TiffWithJpegStrips(16, 16, 16, page), nullptr, 0},
      {"a frame taller", jc::TiffWithJpegStrips(64, 16, 16, page), nullptr, 0},
      {"sixteen strips sharing a larger frame", jc::TiffWithJpegStrips(16, 16, 1, strip), nullptr,
       0},
      {"an arithmetic-coded frame of headers alone",
       jc::TiffWithJpegStrips(16, 16, 16, jc::ArithmeticHeadersOnly(20000, 20000, false)), nullptr,
       0},
      {"a frame smaller", jc::TiffWithJpegStrips(64, 32, 32, strip), nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    EXPECT_EQ(TiffRefused(c.file, b), c.frame == nullptr);
    if (c.frame) {
      ASSERT_EQ(b.Height(), c.height);
      // The strips show their frame's rows.
      ScansRead d;
      ReadScans(*c.frame, d);
      for (int y = 0; y < c.height; y += 16)
        EXPECT_EQ(0, std::memcmp(b.GetScanline(y + 3),
                                 d.bitmap.GetScanline((y + 3) % d.bitmap.Height()), 64 * 3))
            << y;
    }
  }
}

// An old-style JPEG page decodes each strip's rows from a stream of the
// whole page's frame: the frame is measured first, refused when larger than
// the page or of several scans (read whole for every strip again).
TEST(TiffJpegStrips, AnOldStylePagesFrameIsMeasuredBeforeItsStripsAreDecoded) {
  const struct {
    const char* name;
    jc::Bytes file;
    bool read;
  } cases[] = {
      {"baseline, one strip", jc::OldStyleTiff(64, 64, 64, jc::CodecFile(64, 64, 3, 0)), true},
      {"baseline, 16 strips", jc::OldStyleTiff(64, 64, 4, jc::CodecFile(64, 64, 3, 0)), true},
      {"progressive", jc::OldStyleTiff(64, 64, 4, jc::CodecFile(64, 64, 3, -1)), false},
      {"a frame larger", jc::OldStyleTiff(64, 64, 4, jc::CodecFile(256, 256, 3, 0)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    EXPECT_EQ(TiffRefused(c.file, b), !c.read);
  }
}
