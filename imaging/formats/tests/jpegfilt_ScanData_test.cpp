// The entropy-coded data of a JPEG file's scans measured against the blocks
// they claim: only the data counts (never markers, tables, comments,
// application data, fill bytes, restart markers or what follows the end of
// the image), each Huffman-coded block takes at least a bit or two, a frame
// whose first scan cannot hold it is refused before anything of its size
// is set aside, later scans are measured as they are read, and a file cut
// short reads as far as it goes when its data is a real part of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FormatsTestUtil.h"
#include "JpegCrafted.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt_p.h"

using namespace imaging;
using namespace fmttest;
namespace jc = jpegcrafted;

namespace {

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

struct MeasuredRead {
  TIEBitmap bitmap;
  TIOParamsVals params;
  bool aborted = false;
};

void ReadMeasured(const jc::Bytes& file, MeasuredRead& d) {
  platform::TMemoryStream s = StreamOf(file);
  Progress pr;
  ReadJpegStream(s, nullptr, &d.bitmap, d.params, pr.rec, false, false, false, false, false, false,
                 -1, false);
  d.aborted = pr.aborted;
}

// True when the bitmap holds the codec's own decode of File.
bool AsTheCodec(TIEBitmap& b, const jc::Bytes& file) {
  int w = 0, h = 0;
  std::vector<uint8_t> ref;
  if (!ReferenceJpeg(file, w, h, ref) || b.Width() != w || b.Height() != h) return false;
  for (int y = 0; y < h; ++y)
    if (std::memcmp(b.GetScanline(y), &ref[size_t(y) * w * 3], size_t(w) * 3) != 0) return false;
  return true;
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

// A frame whose data covers too little of its blocks is refused before a
// picture of its size is set aside, whatever else its file holds: comments,
// application data, fill bytes, restart markers or bytes after its end, any
// of which once passed for data. The flattest data a Huffman coder writes
// (two bits a block) reads whole.
TEST(JpegScanData, FramesTheirDataCannotHoldAreRefusedBeforeAnythingIsSetAside) {
  // 2048 x 2048 grey: 65,536 blocks, at least 16 KB of data.
  const jc::Bytes empty = jc::HuffmanPadded(2048, 2048, 0);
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
      {"a tenth of the data", jc::HuffmanPadded(2048, 2048, 1600)},
      {"64 KB of comments after the scan", before(Seg(0xFE, jc::Bytes(65000, 'x')))},
      {"64 KB of fill bytes", before(jc::Bytes(65536, 0xFF))},
      {"restart markers of an interval of one MCU", withInterval},
      {"64 KB after the end of the image", trailed},
      {"progressive, no data, 64 KB of comments",
       jc::ScansWithoutData(2048, 2048, 1, jc::LegalScript(1, 10), false, 65536)},
      {"progressive CMYK, no data, 64 KB of comments",
       jc::ScansWithoutData(2048, 2048, 4, jc::LegalScript(4, 10), false, 65536, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeasuredRead d;
    ReadMeasured(c.file, d);
    EXPECT_TRUE(d.aborted);
    EXPECT_TRUE(d.bitmap.IsEmpty());
  }
  const jc::Bytes flattest = jc::HuffmanPadded(2048, 2048, 16384);
  MeasuredRead d;
  ReadMeasured(flattest, d);
  EXPECT_FALSE(d.aborted);
  EXPECT_FALSE(d.params.Damaged);
  EXPECT_TRUE(AsTheCodec(d.bitmap, flattest));
}

// A file cut short reads as far as its data goes, marked damaged, while
// what it has is a real part of what it claims (an eighth of the least its
// blocks take, counted in its data); less is refused. A photograph's data
// is many times that least; a flat page's is that least.
TEST(JpegScanData, AFileCutShortReadsAsFarAsItsDataGoesWhenItIsARealPart) {
  const jc::Bytes photo = jc::CodecFile(512, 512, 3, 0);
  const jc::Bytes progressive = jc::CodecFile(512, 512, 3, -1);
  const jc::Bytes flat = jc::HuffmanPadded(2048, 2048, 16384);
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
      {"a flat page, half", cut(flat, 0.5), true},
      {"a flat page, a fiftieth", cut(flat, 0.02), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeasuredRead d;
    ReadMeasured(c.file, d);
    EXPECT_EQ(d.aborted, !c.read);
    if (!c.read) {
      EXPECT_TRUE(d.bitmap.IsEmpty());
      continue;
    }
    EXPECT_TRUE(d.params.Damaged);
    EXPECT_TRUE(AsTheCodec(d.bitmap, c.file));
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
    MeasuredRead d;
    ReadMeasured(file, d);
    EXPECT_EQ(d.aborted, !c.read);
    if (!c.read) continue;
    EXPECT_EQ(d.params.Damaged, c.scans > 0);
    EXPECT_TRUE(AsTheCodec(d.bitmap, file));
  }
}
