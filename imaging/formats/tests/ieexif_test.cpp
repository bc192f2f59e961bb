// The EXIF block: the whole EXIF group copied, written and read back, the
// thumbnail, blocks that are not what they say, TIFF headers inside raw
// files and the previews of a raw file.
#include "imaging/formats/ieexif.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ExifTestGroup.h"
#include "FormatsTestUtil.h"
#include "imaging/core/iemask.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/imagingio_params.h"

using namespace imaging;
using namespace fmttest;

namespace {

// Packs the given bitmaps into one TIFF, a page for each. The first write sees an empty stream and
// passes false; later ones pass true because pages already exist. Every write starts from position
// 0, and index 1000 is higher than any page count used here. The bitmaps stay the caller's.
std::vector<uint8_t> TiffOf(std::initializer_list<TIEBitmap*> pages) {
  platform::TMemoryStream m;
  Progress pr;
  for (TIEBitmap* b : pages) {
    TIOParamsVals p;
    p.SetImageIndex(1000);
    m.SetPosition(0);
    WriteTiffStream(m, m.Size() > 0, b, p, pr.rec);
    EXPECT_FALSE(pr.aborted);
  }
  return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
}

}  // namespace

TEST(ExifBlock, CopyCarriesTheWholeGroup) {
  TIOParamsVals source, target;
  FillGroup(source);
  CopyExifParams(source, target);
  ExpectSameGroup(source, target);
  // Checked by value too, since two records that both lacked these fields would still compare
  // equal.
  EXPECT_EQ(target.EXIFGPSDestLatitudeRef, "S");
  EXPECT_EQ(target.EXIFGPSDestLongitudeRef, "W");
  // Filled fields alone do not mark a record as having EXIF data: the flag stays false and the
  // thumbnail pointer null.
  EXPECT_FALSE(target.HasEXIFData);
  EXPECT_FALSE(target.EXIFThumbnail);
}

TEST(ExifBlock, TheGroupAndItsThumbnailSurviveTheBlock) {
  TIOParamsVals source;
  FillGroup(source);
  source.HasEXIFData = true;
  source.EXIFThumbnail = MakePicture(40, 30);
  const std::vector<uint8_t> block = SaveExifToBuffer(source, true);
  ASSERT_GT(block.size(), 8u);
  // memcmp with an explicit 8, because a string comparison would stop at the first zero byte and
  // miss the second zero and the byte order mark.
  EXPECT_EQ(std::memcmp(block.data(), "Exif\0\0II", 8), 0);

  TIOParamsVals back;
  ASSERT_TRUE(LoadExifFromBuffer(block.data(), static_cast<int64_t>(block.size()), back));
  EXPECT_TRUE(back.HasEXIFData);
  ExpectSameGroup(source, back);
  // The record's thumbnail is upright; the block stores it turned as the
  // camera was, and reading turns it upright again, so each load and save
  // gives the same thumbnail.
  ASSERT_TRUE(back.EXIFThumbnail);
  EXPECT_EQ(back.EXIFThumbnail->Width(), 40);
  EXPECT_EQ(back.EXIFThumbnail->Height(), 30);
  // The block keeps the thumbnail as JPEG, which loses detail, so pixels are compared with a wide
  // tolerance and only the size exactly.
  EXPECT_LT(MaxDiff(*back.EXIFThumbnail, *source.EXIFThumbnail), 100);
  TIOParamsVals stored;
  // Indexes count from 0: directory 0 holds the fields, directory 1 the thumbnail.
  stored.SetImageIndex(1);
  TIEBitmap storedThumbnail;
  // The six header bytes are skipped because TIFF offsets count from the byte order mark.
  platform::TReadOnlyMemoryStream tiff(block.data() + 6, static_cast<int64_t>(block.size()) - 6);
  Progress pr;
  std::unique_ptr<TIEMask> alpha;
  int pages = 0;
  ReadTiffStream(&storedThumbnail, tiff, pages, &stored, pr.rec, false, alpha, true, true, false);
  EXPECT_EQ(storedThumbnail.Width(), 30);
  EXPECT_EQ(storedThumbnail.Height(), 40);
  // The second round is measured against the first source, not against the copy in between, so
  // loss or a wrong turn that builds up would show.
  const std::vector<uint8_t> again = SaveExifToBuffer(back, true);
  TIOParamsVals twice;
  ASSERT_TRUE(LoadExifFromBuffer(again.data(), static_cast<int64_t>(again.size()), twice));
  ASSERT_TRUE(twice.EXIFThumbnail);
  EXPECT_EQ(twice.EXIFThumbnail->Width(), 40);
  EXPECT_LT(MaxDiff(*twice.EXIFThumbnail, *source.EXIFThumbnail), 100);

  // Without the header the block is the bare TIFF, which the TIFF reader reads.
  const std::vector<uint8_t> bare = SaveExifToBuffer(source, false);
  EXPECT_EQ(bare.size() + 6, block.size());
  EXPECT_EQ(std::memcmp(bare.data(), block.data() + 6, bare.size()), 0);
}

TEST(ExifBlock, ARecordWithoutThumbnailMakesOneDirectory) {
  // A null thumbnail and an empty bitmap must be written alike, with no second directory.
  for (bool emptyThumbnail : {false, true}) {
    SCOPED_TRACE(emptyThumbnail);
    TIOParamsVals p;
    p.HasEXIFData = true;
    p.EXIFMake = "Maker";
    if (emptyThumbnail) p.EXIFThumbnail = std::make_unique<TIEBitmap>();
    const std::vector<uint8_t> block = SaveExifToBuffer(p, true);
    platform::TMemoryStream s = StreamOf(std::vector<uint8_t>(block.begin() + 6, block.end()));
    EXPECT_EQ(GetTiffPageCount(s), 1);
    TIOParamsVals back;
    ASSERT_TRUE(LoadExifFromBuffer(block.data(), static_cast<int64_t>(block.size()), back));
    // Loading supplies an empty bitmap where the block has no thumbnail, so callers test IsEmpty()
    // rather than the pointer.
    ASSERT_TRUE(back.EXIFThumbnail);
    EXPECT_TRUE(back.EXIFThumbnail->IsEmpty());
    EXPECT_EQ(back.EXIFMake, "Maker");
  }
}

TEST(ExifBlock, DataThatAreNoBlockLeaveTheRecordAlone) {
  const std::vector<std::vector<uint8_t>> notBlocks = {
      {},
      {'E', 'x', 'i', 'f'},
      {'E', 'x', 'i', 'f', 0},
      {'E', 'X', 'I', 'F', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0},
      {'E', 'x', 'i', 'f', 1, 0, 'I', 'I', 42, 0, 8, 0, 0, 0},
      {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 200, 0, 0, 0},  // directory past the end
      {'E', 'x', 'i', 'f', 0, 0, 'x', 'x', 42, 0, 8, 0, 0, 0},
  };
  for (const auto& data : notBlocks) {
    SCOPED_TRACE(data.size());
    TIOParamsVals p;
    p.EXIFMake = "Kept";
    // The first case has size 0 and its data() may be null, so the loader has to accept that pair.
    // "Kept", set beforehand, shows that a refused block does not clear the record.
    EXPECT_FALSE(LoadExifFromBuffer(data.data(), static_cast<int64_t>(data.size()), p));
    EXPECT_EQ(p.EXIFMake, "Kept");
    EXPECT_FALSE(p.HasEXIFData);
  }
  // Five bytes are enough for the header test: "Exif" and one zero. Passing it does not make a
  // block, as the same five bytes are refused by the loader above. The last call fails on its
  // length of 4, although the literal has a zero after it.
  EXPECT_TRUE(IsExifHeader("Exif\0", 5));
  EXPECT_FALSE(IsExifHeader("Exif\1", 5));
  EXPECT_FALSE(IsExifHeader("Exif", 4));
}

TEST(ExifBlock, AThumbnailThatCannotBeReadLeavesTheFields) {
  TIOParamsVals source;
  source.HasEXIFData = true;
  source.EXIFModel = "Model";
  source.EXIFThumbnail = MakePicture(40, 30);
  std::vector<uint8_t> block = SaveExifToBuffer(source, true);
  // Spoil the thumbnail's JPEG data: its start-of-image marker.
  bool spoiled = false;
  // The search starts behind the six header bytes and stops at the first match. The third byte,
  // 0xFF, begins the next JPEG marker and makes a chance match less likely.
  for (size_t i = 6; i + 2 < block.size() && !spoiled; ++i)
    if (block[i] == 0xFF && block[i + 1] == 0xD8 && block[i + 2] == 0xFF) {
      // Overwriting in place keeps the block's length and offsets valid, so only the JPEG decoding
      // can fail.
      block[i] = block[i + 1] = 0;
      spoiled = true;
    }
  ASSERT_TRUE(spoiled);
  TIOParamsVals back;
  // A bad thumbnail does not fail the load: it returns true with the fields read and an empty
  // bitmap.
  ASSERT_TRUE(LoadExifFromBuffer(block.data(), static_cast<int64_t>(block.size()), back));
  EXPECT_EQ(back.EXIFModel, "Model");
  EXPECT_TRUE(back.EXIFThumbnail->IsEmpty());
}

TEST(ExifBlock, OrientationOfABlockWithoutReadingIt) {
  // These four values are the plain rotations, without the mirrored ones.
  for (int o : {1, 3, 6, 8}) {
    TIOParamsVals p;
    p.HasEXIFData = true;
    p.SetEXIFOrientation(o);
    const std::vector<uint8_t> block = SaveExifToBuffer(p, true);
    EXPECT_EQ(ExifBlockOrientation(block.data(), static_cast<int64_t>(block.size())), o);
  }
  // Only the header and a byte order mark, with no directory to look in: the answer falls back to
  // 1, upright.
  EXPECT_EQ(ExifBlockOrientation("Exif\0\0MM", 8), 1);
}

TEST(ExifBlock, TiffHeadersInsideRawFiles) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int64_t expected;
  };
  // The header sits behind 40 zero bytes, so the search must go past the start; its directory
  // offset of 8 leads to byte 48, inside the 60.
  std::vector<uint8_t> padded(40, 0);
  const uint8_t mm[] = {'M', 'M', 0, 42, 0, 0, 0, 8};
  padded.insert(padded.end(), mm, mm + 8);
  padded.resize(60, 0);
  // An expected value is the header's offset, or -1 for none. In the second case the big-endian
  // offset 0, 0, 1, 0 is 256, past the 12 bytes present. RO and RS are accepted where 42 normally
  // stands, but 43 is not.
  const std::vector<Case> cases = {
      {"big-endian at the start", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0}, 0},
      {"offset beyond the stream", {'M', 'M', 0, 42, 0, 0, 1, 0, 0, 0, 0, 0}, -1},
      {"after other bytes", padded, 40},
      {"raw variant RO", {'I', 'I', 'R', 'O', 8, 0, 0, 0, 0, 0}, 0},
      {"raw variant RS", {'I', 'I', 'R', 'S', 8, 0, 0, 0, 0, 0}, 0},
      {"another version", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}, -1},
      {"shorter than a header", {'I', 'I', 42, 0, 1, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream s;
    // Three bytes go in front so that offsets must count from the stream's position: the padded
    // header lies at byte 43 and is reported as 40. The position is then back at 3.
    s.WriteBuffer("xyz", 3);
    s.WriteBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    s.SetPosition(3);
    EXPECT_EQ(FindTiffHeader(s), c.expected);
    EXPECT_EQ(s.Position(), 3);
  }
}

TEST(ExifBlock, TheSmallerPreviewOfARawFileIsTheThumbnail) {
  auto small = MakePicture(160, 120), large = MakePicture(320, 240), same = MakePicture(160, 120);
  TIEBitmap black(80, 60, ie24RGB);
  black.Fill(0);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int width;  // 0: no thumbnail
  };
  // Of two previews the strictly narrower one is taken, in either order. Equal widths give none,
  // and a black smaller one is dropped without the larger taking its place. A single preview is
  // used whatever its size, here 320.
  const std::vector<Case> cases = {
      {"small first", TiffOf({small.get(), large.get()}), 160},
      {"small second", TiffOf({large.get(), small.get()}), 160},
      {"equal widths", TiffOf({small.get(), same.get()}), 0},
      {"the smaller is black", TiffOf({&black, large.get()}), 0},
      {"one preview", TiffOf({large.get()}), 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream s;
    s.WriteBuffer("raw!", 4);
    s.WriteBuffer(c.file.data(), static_cast<int64_t>(c.file.size()));
    s.SetPosition(4);
    TIOParamsVals p;
    // True even in the cases that yield no thumbnail; those show up as an empty bitmap, which the
    // last check turns into width 0.
    EXPECT_TRUE(ReadRawExif(s, p));
    EXPECT_EQ(s.Position(), 4);
    EXPECT_TRUE(p.HasEXIFData);
    ASSERT_TRUE(p.EXIFThumbnail);
    EXPECT_EQ(p.EXIFThumbnail->IsEmpty() ? 0 : p.EXIFThumbnail->Width(), c.width);
  }
}

TEST(ExifBlock, TheExifOfATiffReadStraightIntoTheRecord) {
  TIOParamsVals source;
  FillGroup(source);
  source.HasEXIFData = true;
  auto pic = MakePicture(12, 8);
  platform::TMemoryStream tiff;
  Progress pr;
  WriteTiffStream(tiff, false, pic.get(), source, pr.rec);
  ASSERT_FALSE(pr.aborted);
  // The TIFF inside another stream, its offsets counted from its own start.
  platform::TMemoryStream m;
  m.WriteBuffer("..", 2);
  m.WriteBuffer(tiff.Memory(), tiff.Size());
  m.SetPosition(2);
  TIOParamsVals p;
  // The TIFF is read from position 2 without an "Exif" header in front, and the position is
  // restored.
  EXPECT_TRUE(ReadTiffExif(m, p));
  EXPECT_EQ(m.Position(), 2);
  EXPECT_EQ(p.EXIFMake, "Maker");
  EXPECT_EQ(p.EXIFGPSDestLongitudeRef, "W");
  EXPECT_EQ(p.EXIFMakerNote.Entries().size(), 2u);
  // The file's only page is its picture, which is not taken for a thumbnail, so the bitmap exists
  // but is empty.
  EXPECT_TRUE(p.EXIFThumbnail && p.EXIFThumbnail->IsEmpty());
}
