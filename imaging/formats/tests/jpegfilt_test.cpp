#include "imaging/formats/jpegfilt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
// clang-format on

#include "FormatsTestUtil.h"
#include "imaging/core/ieutils_Bands.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/io/tests/ProfileBytes.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

std::vector<uint8_t> EncodeJpeg(TIEBitmap& b, TIOParamsVals& p) {
  return Written(
      [&](platform::TMemoryStream& s, TIEProgressRecord& rec) { WriteJpegStream(s, &b, p, rec); });
}

struct JpegDecoded {
  TIEBitmap bitmap;
  TIOParamsVals params;
  bool aborted = false;
  int rows = 0;
};

void DecodeJpeg(const std::vector<uint8_t>& file, JpegDecoded& d, bool native = false,
                int lineLimit = -1, bool paramsOnly = false) {
  TMemoryStream s = StreamOf(file);
  Progress pr;
  d.rows = ReadJpegStream(s, nullptr, &d.bitmap, d.params, pr.rec, paramsOnly, false, true, false,
                          true, true, lineLimit, native);
  d.aborted = pr.aborted;
}

// Segments of a JPEG file in order: (marker, payload).
std::vector<std::pair<int, std::vector<uint8_t>>> Segments(const std::vector<uint8_t>& f) {
  std::vector<std::pair<int, std::vector<uint8_t>>> out;
  size_t i = 2;
  while (i + 4 <= f.size() && f[i] == 0xFF && f[i + 1] != 0xDA) {
    const int len = (f[i + 2] << 8) | f[i + 3];
    out.push_back({f[i + 1], std::vector<uint8_t>(f.begin() + i + 4, f.begin() + i + 2 + len)});
    i += 2 + len;
  }
  return out;
}

// Inserts a segment right after SOI.
std::vector<uint8_t> WithSegment(std::vector<uint8_t> f, int marker,
                                 const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> seg = {0xFF, static_cast<uint8_t>(marker),
                              static_cast<uint8_t>((payload.size() + 2) >> 8),
                              static_cast<uint8_t>(payload.size() + 2)};
  seg.insert(seg.end(), payload.begin(), payload.end());
  f.insert(f.begin() + 2, seg.begin(), seg.end());
  return f;
}

}  // namespace

TEST(JpegFilter, RoundTripKeepsPictureAndChoices) {
  auto pic = MakePicture(67, 45);
  struct Case {
    int colorSpace, sampling;
    bool progressive;
    int components;
  } cases[] = {{2, 0, false, 3}, {2, 1, true, 3},  {2, 2, false, 3}, {0, 1, false, 3},
               {1, 1, false, 1}, {3, 1, false, 4}, {4, 1, true, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "colour space " << c.colorSpace);
    TIOParamsVals p;
    p.JpegColorSpace = static_cast<uint8_t>(c.colorSpace);
    p.JpegChromaSubsampling = c.sampling;
    p.JpegProgressive = c.progressive;
    p.JpegQuality = 95;
    p.DpiX = 150;
    p.DpiY = 75;
    auto file = EncodeJpeg(*pic, p);
    JpegDecoded d;
    DecodeJpeg(file, d);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.rows, 45);
    EXPECT_EQ(d.params.SamplesPerPixel, c.components);
    EXPECT_EQ(d.params.JpegColorSpace, c.colorSpace);
    EXPECT_EQ(d.params.JpegProgressive, c.progressive);
    // Only the JFIF header carries a resolution; RGB and YCCK files get the
    // Adobe marker instead.
    if (c.colorSpace >= 1 && c.colorSpace <= 3) {
      EXPECT_EQ(d.params.DpiX, 150);
      EXPECT_EQ(d.params.DpiY, 75);
    }
    ASSERT_EQ(d.bitmap.PixelFormat(), ie24RGB);
    if (c.colorSpace != 1 && c.colorSpace < 3) {
      EXPECT_LE(MaxDiff(*pic, d.bitmap), 64);
    }
    // Both the JFIF and the Adobe marker for CMYK.
    if (c.colorSpace == 3) {
      auto segs = Segments(file);
      bool jfif = false, adobe = false;
      for (auto& s : segs) {
        jfif |= s.first == 0xE0;
        adobe |= s.first == 0xEE;
      }
      EXPECT_TRUE(jfif && adobe);
    }
  }
}

TEST(JpegFilter, NativeFormatsAndDecodeEqualsTheCodec) {
  auto pic = MakePicture(40, 30);
  TIOParamsVals p;
  p.JpegColorSpace = 1;
  auto grey = EncodeJpeg(*pic, p);
  JpegDecoded d;
  DecodeJpeg(grey, d, true);
  EXPECT_EQ(d.bitmap.PixelFormat(), ie8g);
  p.JpegColorSpace = 3;
  JpegDecoded c;
  DecodeJpeg(EncodeJpeg(*pic, p), c, true);
  EXPECT_EQ(c.bitmap.PixelFormat(), ieCMYK);

  p.JpegColorSpace = 2;
  auto file = EncodeJpeg(*pic, p);
  JpegDecoded y;
  DecodeJpeg(file, y);
  int w, h;
  std::vector<uint8_t> ref;
  ASSERT_TRUE(ReferenceJpeg(file, w, h, ref));
  for (int r = 0; r < h; ++r)
    ASSERT_EQ(0, std::memcmp(y.bitmap.GetScanline(r), ref.data() + r * w * 3, w * 3));
}

TEST(JpegFilter, SignatureWithin150Bytes) {
  auto pic = MakePicture(8, 8);
  TIOParamsVals p;
  auto file = EncodeJpeg(*pic, p);
  for (int lead : {0, 149, 150}) {
    std::vector<uint8_t> f(lead, 0x11);
    f.insert(f.end(), file.begin(), file.end());
    JpegDecoded d;
    DecodeJpeg(f, d);
    EXPECT_EQ(d.aborted, lead >= 150) << lead;
  }
  TMemoryStream s = StreamOf(file);
  s.SetPosition(1);
  EXPECT_EQ(FindJpegSignature(s, false), -1);
  EXPECT_EQ(s.Position(), 1);
}

TEST(JpegFilter, DensityUnitsAndMarkers) {
  auto pic = MakePicture(16, 16);
  TIOParamsVals p;
  auto file = EncodeJpeg(*pic, p);
  // JFIF APP0 is the first segment: units at payload offset 7.
  auto segs = Segments(file);
  ASSERT_EQ(segs[0].first, 0xE0);
  size_t at = 2 + 4 + 7;
  file[at] = 2;
  file[at + 1] = 0;
  file[at + 2] = 118;
  file[at + 3] = 0;
  file[at + 4] = 118;
  // A second APP0 (an extension) and an APP14 are kept; the first APP0 is not.
  std::vector<uint8_t> jfxx = {'J', 'F', 'X', 'X', 0, 0x13};
  auto f2 = file;
  f2.insert(f2.begin() + 2 + 2 + segs[0].second.size() + 2,
            {0xFF, 0xE0, 0, static_cast<uint8_t>(jfxx.size() + 2)});
  f2.insert(f2.begin() + 2 + 2 + segs[0].second.size() + 2 + 4, jfxx.begin(), jfxx.end());
  f2 = WithSegment(f2, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1});
  JpegDecoded d;
  DecodeJpeg(f2, d);
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.params.DpiX, 299);
  int app0 = 0, app14 = 0;
  for (int i = 0; i < d.params.JpegMarkers.Count(); ++i) {
    app0 += d.params.JpegMarkers.MarkerType(i) == 0xE0;
    app14 += d.params.JpegMarkers.MarkerType(i) == 0xEE;
  }
  EXPECT_EQ(app0, 1);
  EXPECT_EQ(app14, 1);
  // Written back: one JFIF of the codec, the kept APP0 after it, no APP14.
  auto again = EncodeJpeg(d.bitmap, d.params);
  int jfif = 0, ext = 0, adobe = 0;
  for (auto& s : Segments(again)) {
    if (s.first == 0xE0 && std::memcmp(s.second.data(), "JFIF\0", 5) == 0) ++jfif;
    if (s.first == 0xE0 && std::memcmp(s.second.data(), "JFXX", 4) == 0) ++ext;
    adobe += s.first == 0xEE;
  }
  EXPECT_EQ(jfif, 1);
  EXPECT_EQ(ext, 1);
  EXPECT_EQ(adobe, 0);
}

TEST(JpegFilter, ScaleLineLimitAndParamsOnly) {
  auto pic = MakePicture(800, 600);
  TIOParamsVals p;
  auto file = EncodeJpeg(*pic, p);
  JpegDecoded d;
  d.params.JpegScale = 0;
  d.params.Width = 100;
  d.params.Height = 75;
  DecodeJpeg(file, d);
  EXPECT_EQ(d.params.JpegScaleUsed, 8);
  EXPECT_EQ(d.bitmap.Width(), 100);
  EXPECT_EQ(d.params.OriginalWidth, 800);

  JpegDecoded l;
  DecodeJpeg(file, l, false, 16);
  EXPECT_EQ(l.rows, 16);
  EXPECT_FALSE(l.aborted);

  JpegDecoded q;
  DecodeJpeg(file, q, false, -1, true);
  EXPECT_EQ(q.rows, 0);
  EXPECT_EQ(q.params.Width, 800);
  EXPECT_EQ(q.params.Height, 600);
}

TEST(JpegFilter, IccChunksJoinInSequenceOrder) {
  // A real profile, cut into three chunks stored 2, 1, 3.
  const std::vector<uint8_t> prof = icctest::ProfileBytes(cmsCreate_sRGBProfile());
  ASSERT_GT(prof.size(), 30u);
  auto pic = MakePicture(8, 8);
  TIOParamsVals p;
  auto file = EncodeJpeg(*pic, p);
  const size_t third = prof.size() / 3;
  auto chunk = [&](int seq) {
    std::vector<uint8_t> c(12);
    std::memcpy(c.data(), "ICC_PROFILE", 12);
    c.push_back(static_cast<uint8_t>(seq));
    c.push_back(3);
    size_t a = (seq - 1) * third, b = seq == 3 ? prof.size() : seq * third;
    c.insert(c.end(), prof.begin() + a, prof.begin() + b);
    return c;
  };
  // WithSegment inserts at the front: insert 3, then 1, then 2 to store 2, 1, 3.
  file = WithSegment(file, 0xE2, chunk(3));
  file = WithSegment(file, 0xE2, chunk(1));
  file = WithSegment(file, 0xE2, chunk(2));
  TIOParamsVals q;
  TMemoryStream s = StreamOf(file);
  ReadJpegICCProfile(s, q);
  EXPECT_EQ(s.Position(), 0);
  ASSERT_TRUE(q.HasInputICCProfile());
  EXPECT_EQ(q.GetInputICCProfile()->Raw(), prof);
}

TEST(JpegFilter, BrokenInputAbortsWithoutThrowing) {
  auto pic = MakePicture(64, 64);
  TIOParamsVals p;
  auto file = EncodeJpeg(*pic, p);
  // A damaged header, and a header claiming a huge picture over a few bytes
  // of data.
  std::vector<std::vector<uint8_t>> broken = {
      std::vector<uint8_t>(file.begin(), file.begin() + 40),
      {0xFF, 0xD8, 0xFF, 0xC0, 0, 3, 1},
  };
  auto huge = file;
  for (size_t i = 2; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;
      break;
    }
  broken.push_back(huge);
  for (auto& f : broken) {
    JpegDecoded d;
    EXPECT_NO_THROW(DecodeJpeg(f, d));
    EXPECT_TRUE(d.aborted);
  }
  TIEBitmap empty;
  TMemoryStream s;
  Progress pr;
  WriteJpegStream(s, &empty, p, pr.rec);
  EXPECT_TRUE(pr.aborted);
  EXPECT_EQ(s.Size(), 0);
}

TEST(JpegFilter, DamagedDataLoadsAndIsMarkedDamaged) {
  auto pic = MakePicture(64, 64);
  TIOParamsVals p;
  const auto file = EncodeJpeg(*pic, p);
  size_t scan = 0;
  for (size_t i = 2; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) scan = i;
  ASSERT_GT(scan, 0u);
  auto corrupt = file;
  // A marker in the middle of the entropy-coded data ends it early.
  corrupt[(scan + file.size()) / 2] = 0xFF;
  corrupt[(scan + file.size()) / 2 + 1] = 0xD9;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool damaged;
  } cases[] = {
      {"intact", file, false},
      {"cut inside the scan",
       std::vector<uint8_t>(file.begin(), file.begin() + (scan + file.size()) / 2), true},
      {"corrupt entropy data", corrupt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JpegDecoded d;
    d.params.Damaged = !c.damaged;  // every read sets it anew
    DecodeJpeg(c.bytes, d);
    EXPECT_FALSE(d.aborted);
    EXPECT_EQ(d.params.Damaged, c.damaged);
    EXPECT_EQ(d.bitmap.Width(), 64);
    EXPECT_EQ(d.bitmap.Height(), 64);
    // The rows decoded before the damage are those of the intact file.
    JpegDecoded whole;
    DecodeJpeg(file, whole);
    for (int y = 0; y < 8; ++y)
      EXPECT_EQ(0, std::memcmp(d.bitmap.GetScanline(y), whole.bitmap.GetScanline(y), 64 * 3));
  }
}

// Files that the codec reads with a warning, as cameras and editors leave
// them: stray bytes before a marker, and a scan that a marker ends early.
// They read as the codec reads them, and the record counts the warning.
TEST(JpegFilter, FilesTheCodecReadsWithAWarningAreRead) {
  auto pic = MakePicture(48, 40);
  TIOParamsVals p;
  const auto file = EncodeJpeg(*pic, p);
  size_t scan = 0;
  for (size_t i = 2; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) scan = i;
  ASSERT_GT(scan, 0u);
  auto extraneous = file;
  extraneous.insert(extraneous.begin() + 2, 18, 0);
  auto hitMarker = std::vector<uint8_t>(file.begin(), file.begin() + (scan + file.size()) / 2);
  hitMarker.insert(hitMarker.end(), {0xFF, 0xD9});
  // Stray bytes between two later segments.
  auto between = file;
  between.insert(between.begin() + static_cast<long>(scan), {0x12, 0x34, 0x56});
  // Six stray bytes after the start, then a comment.
  auto comment = file;
  comment.insert(comment.begin() + 2,
                 {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFE, 0, 4, 'h', 'i'});
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  } cases[] = {
      {"18 extraneous bytes after the start", extraneous, JWRN_EXTRANEOUS_DATA},
      {"6 extraneous bytes before a comment", comment, JWRN_EXTRANEOUS_DATA},
      {"stray bytes before the scan", between, JWRN_EXTRANEOUS_DATA},
      {"premature end of data segment", hitMarker, JWRN_HIT_MARKER},
      // A stream that runs dry is ended with an end marker for the codec.
      {"scan cut short",
       std::vector<uint8_t>(file.begin(), file.begin() + (scan + file.size()) / 2),
       JWRN_HIT_MARKER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s = StreamOf(c.bytes);
    EXPECT_TRUE(IsJpegStream(s));
    JpegDecoded d;
    DecodeJpeg(c.bytes, d);
    ASSERT_FALSE(d.aborted);
    EXPECT_GE(d.params.JpegWarningCount, 1);
    EXPECT_EQ(d.params.JpegWarningCode, c.code);
    int w = 0, h = 0;
    std::vector<uint8_t> bgr;
    ASSERT_TRUE(ReferenceJpeg(c.bytes, w, h, bgr));
    ASSERT_EQ(d.bitmap.Width(), w);
    ASSERT_EQ(d.bitmap.Height(), h);
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(0, std::memcmp(d.bitmap.GetScanline(y), &bgr[size_t(y) * w * 3], size_t(w) * 3))
          << y;
  }
  // A file without warnings has none counted.
  JpegDecoded intact;
  DecodeJpeg(file, intact);
  EXPECT_EQ(intact.params.JpegWarningCount, 0);
}

// A file that opens with an extension segment holding a small JPEG as its
// thumbnail: the thumbnail's start marker lies inside that segment, and
// neither stray bytes after the file's own start marker nor junk before it
// make it the picture. The picture is the one the file's own markers
// describe, as the codec reads it, in full and from the DC scans of a
// progressive file, read here and through the component by name and by
// content.
TEST(JpegFilter, AThumbnailInsideAnExtensionSegmentIsNotThePicture) {
  InitializeImageIO();
  platform::testing::TempDir dir;
  auto pic = MakePicture(64, 48);
  auto small = MakePicture(8, 8, 7);
  TIOParamsVals tp;
  const auto thumbnail = EncodeJpeg(*small, tp);
  std::vector<uint8_t> extension = {'J', 'F', 'X', 'X', 0, 0x10};
  extension.insert(extension.end(), thumbnail.begin(), thumbnail.end());
  for (bool progressive : {false, true})
    for (int junk : {0, 5})
      for (int stray : {0, 18}) {
        SCOPED_TRACE(testing::Message() << (progressive ? "progressive" : "baseline") << ", "
                                        << junk << " bytes of junk, " << stray << " stray bytes");
        TIOParamsVals p;
        p.JpegProgressive = progressive;
        const auto codecs = WithSegment(EncodeJpeg(*pic, p), 0xE0, extension);
        auto file = codecs;
        file.insert(file.begin() + 2, stray, 0x5A);
        file.insert(file.begin(), junk, 0x11);
        TMemoryStream s = StreamOf(file);
        EXPECT_EQ(FindJpegSignature(s, true), junk);
        int w = 0, h = 0;
        std::vector<uint8_t> bgr;
        ASSERT_TRUE(ReferenceJpeg(codecs, w, h, bgr));
        ASSERT_EQ(w, 64);
        JpegDecoded d;
        DecodeJpeg(file, d);
        ASSERT_FALSE(d.aborted);
        ASSERT_EQ(d.bitmap.Width(), 64);
        ASSERT_EQ(d.bitmap.Height(), 48);
        EXPECT_EQ(d.params.JpegProgressive, progressive);
        EXPECT_EQ(d.params.JpegWarningCount > 0, stray > 0);
        for (int y = 0; y < h; ++y)
          ASSERT_EQ(0, std::memcmp(d.bitmap.GetScanline(y), &bgr[size_t(y) * w * 3], size_t(w) * 3))
              << y;
        JpegDecoded eighth;
        eighth.params.JpegScale = 4;
        DecodeJpeg(file, eighth);
        ASSERT_FALSE(eighth.aborted);
        EXPECT_EQ(eighth.bitmap.Width(), 8);
        EXPECT_EQ(eighth.bitmap.Height(), 6);
        // A file of another name is told by its content.
        for (const char* name : {"photo.jpg", "photo.bin"}) {
          SCOPED_TRACE(name);
          const std::string path = dir.Path() + "/" + name;
          WriteFile(path, file);
          TIEBitmap loaded;
          auto io = TImagingIO::CreateForBitmap(&loaded);
          if (std::string(name) == "photo.jpg")
            io->LoadFromFile(path);
          else
            io->LoadFromFileAuto(path);
          ASSERT_FALSE(io->Aborting);
          EXPECT_EQ(io->Params().FileType, ioJPEG);
          EXPECT_EQ(loaded.Width(), 64);
          EXPECT_EQ(loaded.Height(), 48);
          EXPECT_EQ(0,
                    std::memcmp(loaded.GetScanline(47), &bgr[size_t(47) * w * 3], size_t(w) * 3));
        }
      }
}

namespace {

// The frame header's height and width set to H and W.
std::vector<uint8_t> WithSize(std::vector<uint8_t> f, int w, int h) {
  for (size_t i = 2; i + 9 < f.size(); ++i)
    if (f[i] == 0xFF && (f[i + 1] == 0xC0 || f[i + 1] == 0xC2)) {
      f[i + 5] = uint8_t(h >> 8), f[i + 6] = uint8_t(h);
      f[i + 7] = uint8_t(w >> 8), f[i + 8] = uint8_t(w);
      break;
    }
  return f;
}

// A picture of one level in every sample, written by the codec itself
// (our writer makes Huffman-coded files only).
std::vector<uint8_t> CodecEncode(int w, int h, int components, J_COLOR_SPACE space, bool arith) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, space);
  c.arith_code = arith ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(w) * components, 128);
  JSAMPROW r = row.data();
  while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, &r, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> f(out, out + size);
  std::free(out);
  return f;
}

std::vector<uint8_t> ArithmeticGrey(int w, int h) {
  return CodecEncode(w, h, 1, JCS_GRAYSCALE, true);
}

// A memory stream that cannot tell its length, as a pipe cannot.
struct UnsizedStream : TMemoryStream {
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    if (origin == platform::soEnd) throw platform::EStreamError("no end to seek to");
    return TMemoryStream::Seek(offset, origin);
  }
  int64_t Size() override { throw platform::EStreamError("no length to tell"); }
};

}  // namespace

TEST(JpegFilter, AHeaderLargerThanItsDataCanHoldIsRefusedBeforeAllocating) {
  // Small files whose frame header is set to a picture far more MCUs than
  // their bytes could code, past those the codec may make up freely (a
  // picture of 8 megapixels): refused, nothing allocated.
  const struct {
    const char* name;
    int colorSpace, w, h;
  } forged[] = {{"grey", 1, 4096, 4096}, {"colour, 4:2:0", 2, 4096, 4096}};
  for (const auto& c : forged) {
    SCOPED_TRACE(c.name);
    auto pic = MakePicture(16, 16);
    TIOParamsVals p;
    p.JpegColorSpace = static_cast<uint8_t>(c.colorSpace);
    p.JpegChromaSubsampling = 1;
    const auto file = WithSize(EncodeJpeg(*pic, p), c.w, c.h);
    ASSERT_LT(file.size(), 1000u);
    JpegDecoded d;
    DecodeJpeg(file, d);
    EXPECT_TRUE(d.aborted);
    EXPECT_EQ(d.bitmap.Width(), 0);
    // The same when the length of the stream is not known: its data is
    // counted, not its length.
    UnsizedStream s;
    s.Write(file.data(), static_cast<int64_t>(file.size()));
    s.SetPosition(0);
    Progress pr;
    TIEBitmap b;
    TIOParamsVals q;
    ReadJpegStream(s, nullptr, &b, q, pr.rec, false, false, false, false, false, false, -1, false);
    EXPECT_TRUE(pr.aborted);
    EXPECT_EQ(b.Width(), 0);
  }

  // The flattest pictures a Huffman coder makes, and an arithmetic-coded one
  // of a few hundred bytes, are real files and read whole.
  const auto flat = [](bool progressive) {
    TIEBitmap grey(2048, 2048, ie24RGB);
    for (int y = 0; y < 2048; ++y) std::memset(grey.GetScanline(y), 128, grey.RowLen());
    TIOParamsVals p;
    p.JpegColorSpace = 1;
    p.JpegQuality = 1;
    p.JpegOptimalHuffman = true;
    p.JpegProgressive = progressive;
    return EncodeJpeg(grey, p);
  };
  for (const auto& file : {flat(false), flat(true), ArithmeticGrey(4096, 4096)}) {
    SCOPED_TRACE(file.size());
    JpegDecoded d;
    DecodeJpeg(file, d);
    EXPECT_FALSE(d.aborted);
    EXPECT_EQ(d.bitmap.Height(), d.params.OriginalHeight);
    EXPECT_GE(d.bitmap.Width(), 2048);
  }
}

// Two components: a layout no bitmap row holds, refused whole (the codec
// writes them into the row unconverted).
TEST(JpegFilter, ComponentLayoutsWithoutAPixelFormatAreRefused) {
  const auto file = CodecEncode(16, 8, 2, JCS_UNKNOWN, false);
  for (bool native : {false, true}) {
    JpegDecoded d;
    DecodeJpeg(file, d, native);
    EXPECT_TRUE(d.aborted);
  }
}

TEST(JpegFilter, ShortWriteSetsAbort) {
  struct Full : TMemoryStream {
    int64_t Write(const void* b, int64_t n) override {
      return Size() + n > 100 ? 0 : TMemoryStream::Write(b, n);
    }
  };
  // A small picture goes through the codec's destination, a large one is
  // written in bands.
  for (int height : {300, 1600}) {
    SCOPED_TRACE(height);
    Full s;
    auto pic = MakePicture(700, height);
    TIOParamsVals p;
    Progress pr;
    EXPECT_NO_THROW(WriteJpegStream(s, pic.get(), p, pr.rec));
    EXPECT_TRUE(pr.aborted);
  }
}

// Every picture of the material decodes as libjpeg itself decodes it (the
// "truncated" one lacks scans but ends properly, and decodes too).
TEST(JpegFilter, MaterialDecodesLikeTheCodec) {
  const std::string dir = MaterialDir("golang-1.19-src", "usr/share/go-1.19/src/image/testdata");
  QP_REQUIRE_MATERIAL(dir, "golang-1.19-src");
  int n = 0;
  for (const auto& path : ListFiles(dir, ".jpeg")) {
    SCOPED_TRACE(path);
    auto file = ReadFile(path);
    JpegDecoded d;
    DecodeJpeg(file, d);
    ASSERT_FALSE(d.aborted);
    int w, h;
    std::vector<uint8_t> ref;
    ASSERT_TRUE(ReferenceJpeg(file, w, h, ref));
    ASSERT_EQ(d.bitmap.Width(), w);
    ASSERT_EQ(d.bitmap.Height(), h);
    if (d.params.SamplesPerPixel == 4) {
      // CMYK: compare in the native format, sample for sample.
      JpegDecoded c;
      DecodeJpeg(file, c, true);
      for (int r = 0; r < h; ++r)
        ASSERT_EQ(0, std::memcmp(c.bitmap.GetScanline(r), ref.data() + r * w * 4, w * 4));
    } else {
      for (int r = 0; r < h; ++r)
        ASSERT_EQ(0, std::memcmp(d.bitmap.GetScanline(r), ref.data() + r * w * 3, w * 3));
    }
    ++n;
  }
  EXPECT_GT(n, 20);
  // Cut off inside a scan, the same files load marked damaged.
  auto cut = ReadFile(dir + "/video-001.progressive.jpeg");
  cut.resize(cut.size() * 2 / 3);
  JpegDecoded d;
  DecodeJpeg(cut, d);
  EXPECT_FALSE(d.aborted);
  EXPECT_TRUE(d.params.Damaged);
}

namespace {

// The codec's own single pass over the whole picture, with the record's
// choices and a restart marker every Interval MCUs.
std::vector<uint8_t> CodecWithRestarts(TIEBitmap& b, const TIOParamsVals& p, int interval) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = b.Width();
  c.image_height = b.Height();
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, p.JpegColorSpace == 1   ? JCS_GRAYSCALE
                          : p.JpegColorSpace == 2 ? JCS_YCbCr
                                                  : JCS_RGB);
  c.density_unit = 1;
  c.X_density = c.Y_density = 300;
  jpeg_set_quality(&c, p.JpegQuality, TRUE);
  if (p.JpegColorSpace == 2) {
    c.comp_info[0].h_samp_factor = p.JpegChromaSubsampling == 2 ? 1 : 2;
    c.comp_info[0].v_samp_factor = p.JpegChromaSubsampling == 1 ? 2 : 1;
  }
  c.restart_interval = static_cast<unsigned>(interval);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < b.Height(); ++y) {
    JSAMPROW row = b.GetScanline(y);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> file(out, out + size);
  std::free(out);
  return file;
}

}  // namespace

// A large picture is encoded in bands on every core and joined with
// restart markers: the file is byte for byte the codec's own single pass
// with that restart interval, for each chroma layout, grey and RGB, with
// one thread or several.
TEST(JpegFilter, LargePicturesInBandsAreTheCodecsOwnFile) {
  auto pic = MakePicture(1000, 1530, 3);
  struct Case {
    int space, chroma;
    int mcuWidth, mcuHeight;
  } cases[] = {{2, 1, 16, 16}, {2, 0, 16, 8}, {2, 2, 8, 8}, {1, 1, 8, 8}, {0, 1, 8, 8}};
  const int keep = BandWorkerLimit;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "colour space " << c.space << " chroma " << c.chroma);
    TIOParamsVals p;
    p.JpegColorSpace = c.space;
    p.JpegChromaSubsampling = c.chroma;
    p.JpegQuality = 85;
    p.DpiX = p.DpiY = 300;
    // About 2 MB of whole MCU rows a band.
    const int mcuRows = (2 << 20) / (1000 * 3 * c.mcuHeight);
    const int interval = (1000 + c.mcuWidth - 1) / c.mcuWidth * mcuRows;
    const std::vector<uint8_t> want = CodecWithRestarts(*pic, p, interval);
    for (int threads : {1, 3}) {
      BandWorkerLimit = threads;
      EXPECT_EQ(EncodeJpeg(*pic, p), want) << threads << " threads";
    }
  }
  BandWorkerLimit = keep;
}
