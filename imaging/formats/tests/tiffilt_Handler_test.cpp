/*
 * Builds small TIFF files in memory, passes them through TIETIFFHandler and decodes the result
 * with the ordinary TIFF reader. WriteTiff makes the input, Rewrite loads it into a handler and
 * writes it out again, and DecodeTiff turns bytes back into a picture and parameters to compare.
 * LayoutOf and TTIFFDirectory look at the raw directory where offsets, tag order or alignment
 * matter. Some tests patch directory bytes by hand first, to give the handler loops and false
 * counts.
 */
#include "imaging/formats/tiffilt_Handler.h"

#include <gtest/gtest.h>

#include "FormatsTestUtil.h"
#include "imaging/core/iemask.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt_Directory.h"
#include "imaging/io/imagingio_registry.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

// Changes the caller's p by plugging in the LZW coder, which the writer reaches through that
// pointer. An aborted write is recorded as a failure, but the bytes are still returned.
std::vector<uint8_t> WriteTiff(TIEBitmap* b, TIOParamsVals& p) {
  TMemoryStream s;
  Progress pr;
  p.TiffLzwCompress = DefTiffLzwCompress;
  WriteTiffStream(s, false, b, p, pr.rec);
  EXPECT_FALSE(pr.aborted);
  return BytesOf(s);
}

// Loads the bytes into a handler and writes them back.
std::vector<uint8_t> Rewrite(const std::vector<uint8_t>& file, TIETIFFHandler& h,
                             int pageIndex = -1) {
  // The handler belongs to the caller, so it stays loaded and can be queried after the write.
  TMemoryStream in = StreamOf(file);
  EXPECT_TRUE(h.LoadFromStream(in));
  TMemoryStream out;
  h.WriteStream(out, pageIndex);
  return BytesOf(out);
}

// Picks the page through p, which also receives what the reader finds. The mask and page count are
// dropped; the answer is only whether reading ran without aborting.
bool DecodeTiff(const std::vector<uint8_t>& file, TIEBitmap& b, TIOParamsVals& p, int page = 0) {
  TMemoryStream s = StreamOf(file);
  Progress pr;
  std::unique_ptr<TIEMask> mask;
  int pages = 0;
  p.SetImageIndex(page);
  p.TiffLzwDecompress = DefTiffLzwDecompress;
  ReadTiffStream(&b, s, pages, &p, pr.rec, false, mask, false, false, false);
  return !pr.aborted;
}

// The offsets of a file's first directory and its entries' value places.
struct Layout {
  uint32_t ifd = 0;
  // Kept in stored order, unsorted, so that tests can check the order itself.
  std::vector<uint16_t> tags;
};

// Bytes 4 to 7 of the header give the directory's offset; there a 2-byte count is followed by
// 12-byte entries that begin with their tag. With the directory at 8, entry 2's tag lies at 8 + 2
// + 24 = 34. The bytes must hold a whole header and directory, since offsets are used as found.
Layout LayoutOf(const std::vector<uint8_t>& f) {
  Layout l;
  const bool le = f[0] == 'I';
  l.ifd = TiffU32(f.data() + 4, le);
  const int n = TiffU16(f.data() + l.ifd, le);
  for (int i = 0; i < n; ++i) l.tags.push_back(TiffU16(f.data() + l.ifd + 2 + i * 12, le));
  return l;
}

}  // namespace

TEST(TiffHandler, FilesWrittenBackKeepTheirTagsAndPictures) {
  auto pic = MakePicture(61, 77, 4);
  TIOParamsVals p;
  p.TiffCompression = 5;
  p.HasEXIFData = true;
  p.EXIFMake = "Maker";
  p.SetEXIFFNumber(4);
  p.EXIFGPSVersionID = "2.2.0.0";
  p.EXIFGPSLatitudeRef = "S";
  const auto file = WriteTiff(pic.get(), p);
  TIETIFFHandler h;
  const auto back = Rewrite(file, h);
  EXPECT_FALSE(h.BigEndian());
  EXPECT_EQ(h.GetPagesCount(), 1);
  TIEBitmap b;
  TIOParamsVals q;
  ASSERT_TRUE(DecodeTiff(back, b, q));
  // LZW is lossless, so not one level of difference is allowed.
  EXPECT_EQ(MaxDiff(*pic, b), 0);
  EXPECT_EQ(q.EXIFMake, "Maker");
  EXPECT_DOUBLE_EQ(q.EXIFFNumber, 4);
  EXPECT_EQ(q.EXIFGPSLatitudeRef, "S");
  EXPECT_EQ(LayoutOf(back).tags, LayoutOf(file).tags);
  // Strips back to back; directories and values at even offsets.
  TMemoryStream s = StreamOf(back);
  TTIFFDirectory dir(s, true, 0);
  int pages = 0;
  ASSERT_TRUE(dir.LoadTiffDirectory(0, LayoutOf(back).ifd, pages));
  // Tags 273 and 279 are StripOffsets and StripByteCounts. A strip of 100 bytes at offset 8 must
  // be followed by one at 108.
  const auto offsets = dir.ReadTiffIntegerArray(273), counts = dir.ReadTiffIntegerArray(279);
  ASSERT_GT(offsets.size(), 0u);
  for (size_t i = 1; i < offsets.size(); ++i) EXPECT_EQ(offsets[i], offsets[i - 1] + counts[i - 1]);
  EXPECT_EQ(LayoutOf(back).ifd % 2, 0u);
  // Tag 34665 holds the EXIF directory's offset, so the sub-directory's alignment is checked as
  // well.
  EXPECT_EQ(dir.GetTiffTagValue(34665, 1) % 2, 0);
}

TEST(TiffHandler, BigEndianFilesOfOtherProgramsKeepTheirOrder) {
  const std::string derived = MaterialDir("tiff-derived", "");
  QP_REQUIRE_MATERIAL(derived, "tiff-derived (made by libtiff-tools)");
  for (const char* name : {"rgb-lzw-2-B.tif", "rgb-tiles-jpeg-B.tif", "bw-g4-L.tif"}) {
    SCOPED_TRACE(name);
    const auto file = ReadFile(derived + "/" + name);
    TIETIFFHandler h;
    const auto back = Rewrite(file, h);
    // The first byte is the order mark, 'I' or 'M', so one check serves files of either order.
    EXPECT_EQ(back[0], file[0]);
    const auto tags = LayoutOf(back).tags;
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    TIEBitmap a, b;
    TIOParamsVals pa, pb;
    ASSERT_TRUE(DecodeTiff(file, a, pa));
    ASSERT_TRUE(DecodeTiff(back, b, pb));
    // Both sides come from the same decoder, so even the lossy JPEG tiles must match exactly if
    // their data were carried over intact.
    EXPECT_EQ(MaxDiff(a, b), 0);
  }
}

TEST(TiffHandler, ChainsAndSubDirectoriesThatLoopAreReadOnce) {
  auto pic = MakePicture(4, 4);
  TIOParamsVals p;
  p.HasEXIFData = true;
  p.EXIFMake = "M";
  auto file = WriteTiff(pic.get(), p);
  const uint32_t ifd = LayoutOf(file).ifd;
  const int n = TiffU16(file.data() + ifd, true);
  // The next-directory word points at the directory itself.
  auto self = file;
  // The next-directory word follows the count and the entries, low byte first. With the directory
  // at 8 and 10 entries it starts at 8 + 2 + 120 = 130.
  for (int k = 0; k < 4; ++k) self[ifd + 2 + n * 12 + k] = static_cast<uint8_t>(ifd >> (8 * k));
  TIETIFFHandler h;
  TMemoryStream s = StreamOf(self);
  ASSERT_TRUE(h.LoadFromStream(s));
  EXPECT_EQ(h.GetPagesCount(), 1);
  // The EXIF directory's pointer leads back to the main directory.
  auto loop = file;
  for (int i = 0; i < n; ++i) {
    // Within an entry the tag is at byte 0, the type at 2, the count at 4 and the value or offset
    // at 8.
    uint8_t* e = loop.data() + ifd + 2 + i * 12;
    if (TiffU16(e, true) == 34665)
      for (int k = 0; k < 4; ++k) e[8 + k] = static_cast<uint8_t>(ifd >> (8 * k));
  }
  // A sub-directory pointer that claims three values is written as the one
  // offset it is.
  auto many = file;
  for (int i = 0; i < n; ++i) {
    uint8_t* e = many.data() + ifd + 2 + i * 12;
    if (TiffU16(e, true) == 34665) e[4] = 3;
  }
  TIETIFFHandler m;
  const auto fixed = Rewrite(many, m);
  TIEBitmap mb;
  TIOParamsVals mq;
  ASSERT_TRUE(DecodeTiff(fixed, mb, mq));
  EXPECT_EQ(mq.EXIFMake, "M");
  TIETIFFHandler again;
  TMemoryStream f = StreamOf(fixed);
  ASSERT_TRUE(again.LoadFromStream(f));
  EXPECT_EQ(again.GetPagesCount(), 1);
  TIETIFFHandler g;
  TMemoryStream t = StreamOf(loop);
  ASSERT_TRUE(g.LoadFromStream(t));
  // Checked before writing, so a loop followed while loading shows up here and not in the output.
  ASSERT_EQ(g.GetPagesCount(), 1);
  TMemoryStream out;
  g.WriteStream(out, -1);
  TIEBitmap b;
  TIOParamsVals q;
  EXPECT_TRUE(DecodeTiff(BytesOf(out), b, q));
}

TEST(TiffHandler, TagsSetFoundAndDeleted) {
  auto pic = MakePicture(3, 2);
  TIOParamsVals p;
  TIETIFFHandler h;
  TMemoryStream in = StreamOf(WriteTiff(pic.get(), p));
  ASSERT_TRUE(h.LoadFromStream(in));
  TIETIFFPage& page = h.Page(0);
  // The value's C++ type selects the overload and the last argument is the TIFF field type: 5
  // rational, 2 ASCII, 3 short.
  ASSERT_TRUE(h.SetTag(page, 282, 72.5, 5));
  const TIETIFFEntry& r = *page[h.FindTagIndex(page, 282)];
  const uint8_t* v = h.GetElementPointer(r, 0);
  ASSERT_NE(v, nullptr);
  // A rational is a numerator followed by a denominator: 72.5 is stored as 725000 / 10000.
  EXPECT_EQ(TiffU32(v, true), 725000u);
  EXPECT_EQ(TiffU32(v + 4, true), 10000u);
  ASSERT_TRUE(h.SetTag(page, 305, std::string(), 2));
  // An empty ASCII value still counts its terminating zero.
  EXPECT_EQ(h.EntryCount(*page[h.FindTagIndex(page, 305)]), 1u);
  ASSERT_TRUE(h.SetTag(page, 274, int64_t(8), 3));
  EXPECT_EQ(h.GetIntegerByTag(page, 274, 0), 8);
  // An integer is not accepted for field type 7, and the call reports that by returning false.
  EXPECT_FALSE(h.SetTag(page, 999, int64_t(1), 7));
  // The file has one page, so page 1 does not exist and the search answers -1.
  EXPECT_EQ(h.FindTag(1, 274), -1);
  // Deletion takes the entry's position in the page, not its tag, hence the lookup first.
  h.DeletePageEntry(0, h.FindTag(0, 274));
  EXPECT_EQ(h.FindTag(0, 274), -1);
  EXPECT_EQ(h.GetIntegerByTag(page, 274, 0), 0);
  TMemoryStream out;
  h.WriteStream(out, -1);
  TIEBitmap b;
  TIOParamsVals q;
  ASSERT_TRUE(DecodeTiff(BytesOf(out), b, q));
  // DpiX is a whole number, so the 72.5 set above comes back as 72.
  EXPECT_EQ(q.DpiX, 72);
  EXPECT_EQ(MaxDiff(*pic, b), 0);
}

TEST(TiffHandler, PagesAndTheEmptyHandler) {
  TMemoryStream s;
  Progress pr;
  // The widths tell the pages apart. The first pass starts the file; the second appends, as index
  // 9 lies beyond the last page.
  for (int w : {2, 3}) {
    auto pic = MakePicture(w, 2);
    TIOParamsVals p;
    p.TiffImageIndex = 9;
    s.SetPosition(0);
    WriteTiffStream(s, w > 2, pic.get(), p, pr.rec);
  }
  ASSERT_FALSE(pr.aborted);
  TIETIFFHandler h;
  const auto all = Rewrite(BytesOf(s), h, 5);  // an index past the pages writes them all
  TMemoryStream a = StreamOf(all);
  EXPECT_EQ(GetTiffPageCount(a), 2);
  TMemoryStream one;
  // An index that exists writes that page alone, here the second one, 3 pixels wide.
  h.WriteStream(one, 1);
  TMemoryStream o = StreamOf(BytesOf(one));
  EXPECT_EQ(GetTiffPageCount(o), 1);
  TIEBitmap b;
  TIOParamsVals q;
  ASSERT_TRUE(DecodeTiff(BytesOf(one), b, q));
  EXPECT_EQ(b.Width(), 3);

  platform::testing::TempDir dir;
  // No such file was created in the fresh directory, so the handler starts empty instead of
  // failing.
  auto empty = TIETIFFHandler::CreateFromFile(dir.File("none.tif"));
  EXPECT_EQ(empty->GetPagesCount(), 0);
  EXPECT_FALSE(empty->BigEndian());
  EXPECT_EQ(empty->Version(), 42);
  TMemoryStream e;
  empty->WriteStream(e, -1);
  // The 8-byte header points at offset 8, where the zero bytes read as a directory of no entries.
  EXPECT_EQ(BytesOf(e), (std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TiffHandler, OldStyleJpegPagesPointTheirStripAtTheScan) {
  auto pic = MakePicture(40, 24);
  TIOParamsVals p;
  p.TiffCompression = 6;
  const auto file = WriteTiff(pic.get(), p);
  TIETIFFHandler h;
  TMemoryStream in = StreamOf(file);
  ASSERT_TRUE(h.LoadFromStream(in));
  // The page locates its JPEG data through tag 513 and has no StripOffsets before it is rewritten.
  EXPECT_EQ(h.FindTag(0, 273), -1);
  ASSERT_GE(h.FindTag(0, 513), 0);
  const size_t entries = h.Page(0).size();
  TMemoryStream out;
  h.WriteStream(out, -1);
  // The strip tag found below exists only in the output; writing must leave the loaded page's
  // entries as they were.
  EXPECT_EQ(h.Page(0).size(), entries);
  const auto back = BytesOf(out);
  TMemoryStream s = StreamOf(back);
  TTIFFDirectory dir(s, true, 0);
  int pages = 0;
  ASSERT_TRUE(dir.LoadTiffDirectory(0, LayoutOf(back).ifd, pages));
  const int64_t strip = dir.GetTiffTagValue(273, 0);
  ASSERT_GT(strip, 0);
  // FF DA is the JPEG start-of-scan marker, so the strip offset must land on the scan and not on
  // the JPEG header.
  EXPECT_EQ(back[strip], 0xFF);
  EXPECT_EQ(back[strip + 1], 0xDA);
  TIEBitmap a, b;
  TIOParamsVals pa, pb;
  ASSERT_TRUE(DecodeTiff(file, a, pa));
  ASSERT_TRUE(DecodeTiff(back, b, pb));
  EXPECT_EQ(MaxDiff(a, b), 0);
}

TEST(TiffHandler, MetadataCopiedIntoAnExistingFile) {
  auto pic = MakePicture(12, 9);
  TIOParamsVals plain;
  plain.TiffCompression = 9;
  const auto file = WriteTiff(pic.get(), plain);
  TIOParamsVals meta;
  meta.EXIFMake = "Camera maker";
  meta.EXIFArtist = "Somebody";
  meta.TiffOrientation = 3;
  meta.EXIFXResolution = meta.EXIFYResolution = 240;
  meta.SetEXIFExposureTime(0.01);
  meta.EXIFGPSVersionID = "2.2.0.0";
  meta.EXIFGPSLongitudeRef = "W";
  // Into the same stream, and from a file into another file.
  TMemoryStream s = StreamOf(file);
  ASSERT_TRUE(CopyEXIFTagsToTiffFile(&s, &s, "", meta, 0, ""));
  platform::testing::TempDir dir;
  {
    TMemoryStream f = StreamOf(file);
    f.SaveToFile(dir.File("in.tif"));
  }
  // With null streams the two file names are used instead.
  ASSERT_TRUE(
      CopyEXIFTagsToTiffFile(nullptr, nullptr, dir.File("in.tif"), meta, 0, dir.File("out.tif")));
  TMemoryStream fromFile;
  fromFile.LoadFromFile(dir.File("out.tif"));
  for (const auto& bytes : {BytesOf(s), BytesOf(fromFile)}) {
    TIEBitmap b;
    TIOParamsVals q;
    ASSERT_TRUE(DecodeTiff(bytes, b, q));
    EXPECT_EQ(MaxDiff(*pic, b), 0);
    EXPECT_EQ(q.EXIFMake, "Camera maker");
    EXPECT_EQ(q.EXIFArtist, "Somebody");
    // The value set as TiffOrientation is read back through the EXIF field.
    EXPECT_EQ(q.EXIFOrientation, 3);
    EXPECT_EQ(q.DpiX, 240);
    // The metadata never set this flag; the reader raises it from the tags it finds.
    EXPECT_TRUE(q.HasEXIFData);
    EXPECT_DOUBLE_EQ(q.EXIFExposureTime, 0.01);
    EXPECT_EQ(q.EXIFGPSLongitudeRef, "W");
  }
  // A big-endian file cannot take the little-endian values: refused, untouched.
  const std::string derived = MaterialDir("tiff-derived", "");
  QP_REQUIRE_MATERIAL(derived, "tiff-derived (made by libtiff-tools)");
  TMemoryStream big = StreamOf(ReadFile(derived + "/rgb-none-B.tif"));
  // Source and target are the same stream, so the bytes are copied before the call to have
  // something to compare with.
  const auto before = BytesOf(big);
  EXPECT_FALSE(CopyEXIFTagsToTiffFile(&big, &big, "", meta, 0, ""));
  EXPECT_EQ(BytesOf(big), before);
}
