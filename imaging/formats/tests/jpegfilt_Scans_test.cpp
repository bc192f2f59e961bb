// What the JPEG codec is asked to do, measured against the file: the
// entropy-coded data of the scans against the blocks they claim (only the
// data counts, never markers, tables, comments, application data, fill
// bytes, restart markers or what follows the end of the image; a frame
// whose first scan cannot hold it is refused before anything of its size
// is set aside, later scans are measured as they are read, and a file cut
// short reads as far as it goes when what it lacks costs little or is no
// more than what it has), the
// scans of a progressive file (those past the most a real encoder writes
// left unread, the abort flag heard and the progress shown between them),
// arithmetic-coded frames, which have no least size and are read whatever
// their data, and the frames of TIFF JPEG strips measured before they are
// decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FormatsTestUtil.h"
#include "JpegCrafted.h"
#include "imaging/core/iemask.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt_p.h"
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

jc::Bytes Cat(std::initializer_list<jc::Bytes> parts) {
  jc::Bytes b;
  for (const jc::Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

jc::Bytes Seg(int marker, const jc::Bytes& payload) {
  jc::Bytes b;
  jc::Segment(b, marker, payload);
  return b;
}

const jc::Bytes kStart = {0xFF, 0xD8}, kEnd = {0xFF, 0xD9};
const jc::Bytes kScan = Seg(0xDA, {1, 1, 0, 0, 63, 0});

std::vector<int64_t> Counted(const jc::Bytes& file, size_t piece) {
  jpeg_p::TScanDataCount count;
  for (size_t at = 0; at < file.size(); at += piece)
    count.Take(file.data() + at, file.data() + std::min(file.size(), at + piece));
  std::vector<int64_t> bytes;
  for (int n = 1; n <= count.Scans(); ++n) bytes.push_back(count.Bytes(n));
  return bytes;
}

// File with Scans scans of its first component's AC coefficients, none
// holding a byte of data, before its end marker.
jc::Bytes WithEmptyScans(jc::Bytes f, int scans) {
  const int id = jc::FrameOf(f).components[0].id;
  for (int i = 0; i < scans; ++i) {
    const jc::Bytes sos = Seg(0xDA, {1, uint8_t(id), 0x00, 1, 63, 0});
    f.insert(f.end() - 2, sos.begin(), sos.end());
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

// Each scan's count, taken whole and a byte at a time: what the codec takes
// for data and nothing else.
TEST(JpegScanData, OnlyTheEntropyCodedBytesOfEachScanCount) {
  jc::Bytes comment(300, 'c');
  comment.insert(comment.begin() + 100, {0xFF, 0xDA, 0x00, 0x08});
  const struct {
    const char* name;
    jc::Bytes file;
    std::vector<int64_t> bytes;
  } cases[] = {
      {"a scan", Cat({kStart, kScan, {1, 2, 3}, kEnd}), {3}},
      {"a zero stuffed after 0xFF", Cat({kStart, kScan, {1, 0xFF, 0, 2}, kEnd}), {3}},
      {"fill bytes before a marker", Cat({kStart, kScan, {1, 2, 0xFF, 0xFF, 0xFF}, kEnd}), {2}},
      {"restart markers of an interval",
       Cat({kStart, Seg(0xDD, {0, 1}), kScan, {1, 0xFF, 0xD0, 2, 0xFF, 0xD1, 3}, kEnd}),
       {3}},
      {"a restart marker without an interval ends the data",
       Cat({kStart, kScan, {1, 0xFF, 0xD0, 2, 3}, Seg(0xFE, {'x'}), kScan, {4}, kEnd}),
       {1, 1}},
      {"tables, comments and application data",
       Cat({kStart,
            Seg(0xE1, jc::Bytes(5000, 0xFF)),
            kScan,
            {1, 2},
            Seg(0xFE, comment),
            Seg(0xC4, jc::Bytes(20, 1)),
            Seg(0xEF, jc::Bytes(200, 0)),
            kScan,
            {3},
            kEnd}),
       {2, 1}},
      {"stray bytes between segments",
       Cat({kStart,
            kScan,
            {1, 2},
            Seg(0xC4, jc::Bytes(20, 1)),
            {0x11, 0x22, 0x33},
            kScan,
            {5},
            kEnd}),
       {2, 1}},
      {"bytes after the end of the image",
       Cat({kStart, kScan, {1}, kEnd, {2, 3}, kScan, {4, 5}}),
       {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Counted(c.file, c.file.size()), c.bytes);
    EXPECT_EQ(Counted(c.file, 1), c.bytes);
  }
}

// A frame whose data covers too little of its blocks (past those the codec
// may make up freely) is refused before a picture of its size is set aside,
// whatever else its file holds: comments, application data, fill bytes,
// restart markers or bytes after its end, any of which once passed for
// data. The flattest data a Huffman coder writes (two bits a block) reads
// whole.
TEST(JpegScanData, FramesTheirDataCannotHoldAreRefusedBeforeAnythingIsSetAside) {
  // 4096 x 4096 grey: 262,144 blocks, twice those made up freely, at least
  // 64 KB of data.
  const jc::Bytes empty = jc::HuffmanPadded(4096, 4096, 0);
  const auto before = [&](const jc::Bytes& padding) {
    jc::Bytes f = empty;
    f.insert(f.end() - 2, padding.begin(), padding.end());
    return f;
  };
  jc::Bytes restarts = {};
  for (int i = 0; i < 40000; ++i) restarts.insert(restarts.end(), {0xFF, uint8_t(0xD0 + i % 8)});
  jc::Bytes withInterval = before(restarts);
  const jc::Bytes dri = Seg(0xDD, {0, 1});
  withInterval.insert(withInterval.begin() + 2, dri.begin(), dri.end());
  jc::Bytes trailed = empty;
  trailed.resize(trailed.size() + 65536, 0);
  const struct {
    const char* name;
    jc::Bytes file;
  } cases[] = {
      {"no data", empty},
      {"a tenth of the data", jc::HuffmanPadded(4096, 4096, 6554)},
      {"64 KB of comments after the scan", before(Seg(0xFE, jc::Bytes(65000, 'x')))},
      {"64 KB of fill bytes", before(jc::Bytes(65536, 0xFF))},
      {"restart markers of an interval of one MCU", withInterval},
      {"64 KB after the end of the image", trailed},
      {"progressive, no data, 64 KB of comments",
       jc::ScansWithoutData(4096, 4096, 1, jc::LegalScript(1, 10), false, 65536)},
      {"progressive CMYK, no data, 64 KB of comments",
       jc::ScansWithoutData(4096, 4096, 4, jc::LegalScript(4, 10), false, 65536, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScansRead d;
    ReadScans(c.file, d);
    EXPECT_TRUE(d.aborted);
    EXPECT_TRUE(d.bitmap.IsEmpty());
  }
  const jc::Bytes flattest = jc::HuffmanPadded(4096, 4096, 65536);
  ScansRead d;
  ReadScans(flattest, d);
  EXPECT_FALSE(d.aborted);
  EXPECT_FALSE(d.params.Damaged);
  EXPECT_TRUE(DecodedAsTheCodec(d.bitmap, flattest));
}

// A file cut short reads as far as its data goes, marked damaged, while
// what is missing costs little (the blocks of a picture of 8 megapixels) or
// is no more than what it has (counted at the least its blocks take); less
// is refused. A photograph's data is many times that least; a flat page's
// is that least.
TEST(JpegScanData, AFileCutShortReadsAsFarAsItsDataGoesWhenItIsARealPart) {
  const jc::Bytes photo = jc::CodecFile(512, 512, 3, 0);
  const jc::Bytes progressive = jc::CodecFile(512, 512, 3, -1);
  const jc::Bytes small = jc::HuffmanPadded(2048, 2048, 16384);
  const jc::Bytes flat = jc::HuffmanPadded(4096, 4096, 65536);
  const auto cut = [](const jc::Bytes& f, double part) {
    return jc::Bytes(f.begin(), f.begin() + static_cast<long>(f.size() * part));
  };
  const struct {
    const char* name;
    jc::Bytes file;
    bool read;
  } cases[] = {
      {"a photograph, half", cut(photo, 0.5), true},
      {"a photograph, a twentieth", cut(photo, 0.05), true},
      {"progressive, inside its second scan", cut(progressive, 0.2), true},
      {"a small flat page, a fiftieth", cut(small, 0.02), true},
      {"a flat page, three fifths", cut(flat, 0.6), true},
      {"a flat page, a third", cut(flat, 0.33), false},
      {"a flat page, a fiftieth", cut(flat, 0.02), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScansRead d;
    ReadScans(c.file, d);
    EXPECT_EQ(d.aborted, !c.read);
    if (!c.read) {
      EXPECT_TRUE(d.bitmap.IsEmpty());
      continue;
    }
    EXPECT_TRUE(d.params.Damaged);
    EXPECT_TRUE(DecodedAsTheCodec(d.bitmap, c.file));
  }
}

// The scans after the first are measured as the codec reads them: a few
// scans without data in a file of real ones read as the codec reads them,
// marked damaged; many more, which the file's data cannot stand for, are
// refused.
TEST(JpegScanData, LaterScansWithoutDataAreMeasuredAsTheyAreRead) {
  const jc::Bytes flat = jc::CodecFile(1024, 1024, 1, -1, false, true);
  const struct {
    int scans;
    bool read;
  } cases[] = {{0, true}, {1, true}, {60, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scans);
    const jc::Bytes file = WithEmptyScans(flat, c.scans);
    ScansRead d;
    ReadScans(file, d);
    EXPECT_EQ(d.aborted, !c.read);
    if (!c.read) continue;
    EXPECT_EQ(d.params.Damaged, c.scans > 0);
    EXPECT_TRUE(DecodedAsTheCodec(d.bitmap, file));
  }
}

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

// The scans of a file that hold its first component, in file order: each
// one's number (counted from 1) and whether it is a DC scan.
struct TScanOfFirst {
  int scan;
  bool dc;
};

std::vector<TScanOfFirst> ScansOfFirstComponent(const jc::Bytes& f) {
  const int id = jc::FrameOf(f).components[0].id;
  std::vector<TScanOfFirst> out;
  int scan = 0;
  for (size_t i = 0; i + 5 < f.size(); ++i) {
    if (f[i] != 0xFF || f[i + 1] != 0xDA) continue;
    ++scan;
    const size_t n = f[i + 4], ss = i + 5 + 2 * n;
    for (size_t k = 0; k < n && ss < f.size(); ++k)
      if (f[i + 5 + 2 * k] == id) out.push_back({scan, f[ss] == 0});
  }
  return out;
}

}  // namespace

// A progressive file followed by scans of its first component and, last, a
// scan of that component that changes every block: scans of a few bytes
// (end-of-band runs over all its blocks), or first scans of its DC
// coefficient again (a real bit a block). A component may be in 100 scans,
// and in 14 DC scans (a first and a refining one for each of the 13 bits a
// point transform may leave out); the scans from the first past either
// limit on are left unread, and the picture the scans before made is read,
// marked damaged.
TEST(JpegScans, ScansPastTheLimitsAreLeftUnreadAndThePictureIsKept) {
  const struct {
    int components;
    bool dc;
    int scans;  // of the first component: all of them, or its DC scans
  } cases[] = {{1, false, 100}, {1, false, 101},   {3, false, 100},
               {3, false, 101}, {3, false, 10000}, {1, true, 14},
               {1, true, 15},   {3, true, 14},     {3, true, 42}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.components << " components, the first in " << c.scans
                                    << (c.dc ? " DC scans" : " scans"));
    const jc::Bytes base = jc::CodecFile(256, 200, c.components, -1);
    const std::vector<TScanOfFirst> before = ScansOfFirstComponent(base);
    const int dcBefore = int(
        std::count_if(before.begin(), before.end(), [](const TScanOfFirst& s) { return s.dc; }));
    const jc::Bytes file =
        c.dc ? jc::WithAppendedDcScans(base, c.scans - dcBefore, true)
             : jc::WithAppendedScans(jc::WithAppendedScans(base, c.scans - int(before.size()) - 1),
                                     1, 10);
    // The first scan past a limit, counted here from the scans' headers.
    int unreadFrom = 0, all = 0, dc = 0;
    for (const TScanOfFirst& s : ScansOfFirstComponent(file)) {
      ++all;
      dc += s.dc;
      if ((all > 100 || dc > 14) && unreadFrom == 0) unreadFrom = s.scan;
    }
    ASSERT_EQ(c.dc ? dc : all, c.scans);
    const jc::Bytes heard = unreadFrom > 0 ? BeforeScan(file, unreadFrom) : file;
    // The last scan shows in the picture: whether it was read can be seen.
    ScansRead without;
    ReadScans(BeforeScan(file, jc::ScanCount(file)), without);
    ASSERT_FALSE(DecodedAsTheCodec(without.bitmap, file));
    ScansRead d;
    ReadScans(file, d);
    EXPECT_FALSE(d.aborted);
    EXPECT_TRUE(DecodedAsTheCodec(d.bitmap, heard));
    EXPECT_EQ(d.params.Damaged, unreadFrom > 0);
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
