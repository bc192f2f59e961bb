// The TIFF reader: header, the page's directory and its sub-directories, the
// tags into the parameter record, and the strips, tiles or old-style JPEG
// data handed to the pixel decoding.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_Orientation.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/ielimits.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt_Directory.h"
#include "imaging/formats/tiffilt_p.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

namespace {

// Uncompressed strips are read this many bytes at a time, so a picture
// stored as one strip never needs a second picture-sized buffer.
constexpr int64_t kChunkBytes = 1 << 20;
// A thumbnail larger than this either way is no thumbnail.
constexpr int kMaxThumbnail = 400;

// ---- Header

struct TiffHeader {
  bool little = true;
  int64_t firstIFD = 0;
};

// Reads the 8-byte header at the stream's position; false when it is no
// classic TIFF header.
bool ReadHeader(platform::TStream& s, TiffHeader& h) {
  uint8_t b[8];
  if (s.Read(b, 8) != 8) return false;
  if (b[0] == 'I' && b[1] == 'I')
    h.little = true;
  else if (b[0] == 'M' && b[1] == 'M')
    h.little = false;
  else
    return false;
  // Version 43 is the 64-bit layout, whose offsets this reader cannot take.
  if (TiffU16(b + 2, h.little) == 43) return false;
  h.firstIFD = TiffU32(b + 4, h.little);
  return true;
}

// ---- Tags into the page's record

void ReadVars(const TTIFFDirectory& d, const TIOParamsVals* params, TTIFFVars& v) {
  const bool tile = params && params->TiffTileIndex != -1;
  v.ImageWidth = static_cast<int>(
      std::clamp<int64_t>(d.GetTiffTagValue(tile ? tagTileWidth : tagImageWidth, 0), 0, INT32_MAX));
  v.ImageLength = static_cast<int>(std::clamp<int64_t>(
      d.GetTiffTagValue(tile ? tagTileLength : tagImageLength, 0), 0, INT32_MAX));
  v.SamplesPerPixel = static_cast<int>(d.GetTiffTagValue(tagSamplesPerPixel, 1));
  const int64_t rps = d.GetTiffTagValue(tagRowsPerStrip, v.ImageLength);
  v.RowsPerStrip = rps <= 0 || rps > v.ImageLength ? v.ImageLength : static_cast<int>(rps);
  v.TileWidth =
      static_cast<int>(std::clamp<int64_t>(d.GetTiffTagValue(tagTileWidth, -1), -1, INT32_MAX));
  v.TileLength =
      static_cast<int>(std::clamp<int64_t>(d.GetTiffTagValue(tagTileLength, -1), -1, INT32_MAX));
  v.Photometric = static_cast<int>(d.GetTiffTagValue(tagPhotometric, 2));
  v.PlanarConfig = static_cast<int>(d.GetTiffTagValue(tagPlanarConfig, 1));
  v.Orientation = static_cast<int>(d.GetTiffTagValue(tagOrientation, 1));
  v.Compression = static_cast<int>(d.GetTiffTagValue(tagCompression, tcNone));
  v.SampleFormat = static_cast<int>(d.GetTiffTagValue(tagSampleFormat, 1));
  v.StripOffsets = d.ReadTiffIntegerArray(tagStripOffsets);
  v.StripByteCounts = d.ReadTiffIntegerArray(tagStripByteCounts);
  v.TileOffsets = d.ReadTiffIntegerArray(tagTileOffsets);
  v.TileByteCounts = d.ReadTiffIntegerArray(tagTileByteCounts);
  v.Predictor = static_cast<int>(d.GetTiffTagValue(tagPredictor, 1));
  v.JPEGTables = d.ReadTiffTagBytes(tagJPEGTables);
  v.T4Options = static_cast<int>(d.GetTiffTagValue(tagT4Options, 0));
  v.T6Options = static_cast<int>(d.GetTiffTagValue(tagT6Options, 0));
  v.FillOrder = static_cast<int>(d.GetTiffTagValue(tagFillOrder, 1));
  if (v.FillOrder != 1 && v.FillOrder != 2) v.FillOrder = 1;
  v.Software = d.GetTiffString(tagSoftware, true);
  for (int i = 0; i < 2; ++i) {
    v.YCbCrSubsampling[i] = static_cast<int>(d.GetTiffIntegerAt(tagYCbCrSubsampling, i, 0));
    if (v.YCbCrSubsampling[i] == 0) v.YCbCrSubsampling[i] = 2;
  }
  v.JPEGProc = static_cast<int>(d.GetTiffTagValue(tagJPEGProc, 0));
  v.JPEGInterchangeFormat = d.GetTiffTagValue(tagJPEGInterchangeFormat, 0);
  v.JPEGInterchangeFormatLength = d.GetTiffTagValue(tagJPEGInterchangeFormatLength, 0);
  const TTIFFEntry* extra = d.Find(tagExtraSamples);
  const int extras = extra ? static_cast<int>(std::min<uint32_t>(extra->count, 64)) : 0;
  for (int i = 0; i < extras; ++i)
    v.ExtraSamples.push_back(static_cast<int>(d.GetTiffIntegerAt(tagExtraSamples, i, 0)));
  v.LittleEndian = d.LittleEndian();
}

// All reds, then all greens, then all blues; 16-bit values unless every
// one of them fits in 8 bits.
void ReadTiffColorMap(const TTIFFDirectory& d, TTIFFVars& v) {
  v.ColorMap.clear();
  if (v.BitsPerSample < 1 || v.BitsPerSample > 8) return;
  const std::vector<uint32_t> raw = d.ReadTiffIntegerArray(tagColorMap);
  const size_t per = std::min<size_t>(raw.size() / 3, size_t(1) << v.BitsPerSample);
  if (per == 0) return;
  // The planes lie one after the other at a third of the values each.
  const size_t stride = raw.size() / 3;
  const bool wide = *std::max_element(raw.begin(), raw.end()) >= 256;
  auto level = [wide](uint32_t x) { return static_cast<uint8_t>(wide ? (x >> 8) & 255 : x); };
  v.ColorMap.resize(per);
  for (size_t i = 0; i < per; ++i)
    v.ColorMap[i] = TRGB{level(raw[2 * stride + i]), level(raw[stride + i]), level(raw[i])};
}

// ---- Tags into the parameter record

int MapCompression(int c, int t4) {
  switch (c) {
    case tcNone:
      return 0;
    case tcCcittRle:
      return 1;
    case tcFax3:
      return t4 & 1 ? 3 : 2;
    case tcFax4:
      return 4;
    case tcLzw:
      return 5;
    case tcOldJpeg:
      return 6;
    case tcJpeg:
      return 7;
    case tcPackBits:
      return 8;
    case tcDeflate:
      return 9;
    case tcAdobeDeflate:
      return 10;
    default:
      return 11;
  }
}

using DoubleField = double TIOParamsFields::*;
using TextField = std::string TIOParamsFields::*;

void ReadMainTags(const TTIFFDirectory& d, const TTIFFVars& v, TIOParamsVals& p) {
  p.TiffImageDescription = d.GetTiffString(tagImageDescription, true);
  p.EXIFImageDescription = p.TiffImageDescription;
  const std::pair<int, TextField> texts[] = {
      {tagMake, &TIOParamsFields::EXIFMake},
      {tagModel, &TIOParamsFields::EXIFModel},
      {tagDateTime, &TIOParamsFields::EXIFDateTime},
      {tagSoftware, &TIOParamsFields::EXIFSoftware},
      {tagArtist, &TIOParamsFields::EXIFArtist},
      {tagCopyright, &TIOParamsFields::EXIFCopyright},
  };
  for (const auto& [tag, field] : texts) p.*field = d.GetTiffString(tag, true);
  p.EXIFRating = static_cast<int>(d.GetTiffTagValue(tagRating, -1));
  std::u16string* xp[] = {&p.EXIFXPTitle, &p.EXIFXPComment, &p.EXIFXPAuthor, &p.EXIFXPKeywords,
                          &p.EXIFXPSubject};
  for (int i = 0; i < 5; ++i) *xp[i] = d.GetTiffWideString(tagXPTitle + i);
  p.EXIFResolutionUnit = static_cast<int>(d.GetTiffTagValue(tagResolutionUnit, 2));
  for (int i = 0; i < 2; ++i) p.EXIFWhitePoint[i] = d.GetTiffRationalAt(tagWhitePoint, i, -1);
  for (int i = 0; i < 6; ++i)
    p.EXIFPrimaryChromaticities[i] = d.GetTiffRationalAt(tagPrimaryChromaticities, i, -1);
  for (int i = 0; i < 3; ++i)
    p.EXIFYCbCrCoefficients[i] = d.GetTiffRationalAt(tagYCbCrCoefficients, i, -1);
  p.EXIFYCbCrPositioning = static_cast<int>(d.GetTiffTagValue(tagYCbCrPositioning, -1));
  for (int i = 0; i < 6; ++i)
    p.EXIFReferenceBlackWhite[i] = d.GetTiffRationalAt(tagReferenceBlackWhite, i, -1);
  p.SetEXIFOrientation(v.Orientation);
}

void ReadUserComment(const TTIFFDirectory& d, TIOParamsVals& p) {
  const std::string raw = d.GetTiffString(tagUserComment, false);
  if (raw.size() <= 8) {
    p.EXIFUserCommentCode = std::string("UNICODE\0", 8);
    p.EXIFUserComment.clear();
    return;
  }
  p.EXIFUserCommentCode = raw.substr(0, 8);
  p.EXIFUserComment.clear();
  if (p.EXIFUserCommentCode == std::string("UNICODE\0", 8)) {
    const bool little = d.LittleEndian();
    for (size_t i = 8; i < raw.size(); i += 2) {
      const uint8_t a = raw[i], b = i + 1 < raw.size() ? uint8_t(raw[i + 1]) : 0;
      p.EXIFUserComment.push_back(static_cast<char16_t>(little ? a | b << 8 : a << 8 | b));
    }
  } else {
    for (size_t i = 8; i < raw.size(); ++i)
      p.EXIFUserComment.push_back(static_cast<char16_t>(uint8_t(raw[i])));
  }
  while (!p.EXIFUserComment.empty() && p.EXIFUserComment.back() == 0) p.EXIFUserComment.pop_back();
}

void ReadExifTags(const TTIFFDirectory& d, TIOParamsVals& p) {
  for (const TExifRational& f : kExifRationals) {
    const double v = d.GetTiffRational(f.tag, f.absent);
    if (f.set)
      (p.*f.set)(v);
    else
      p.*f.field = v;
  }
  for (const TExifInteger& f : kExifIntegers) {
    const int v = static_cast<int>(d.GetTiffTagValue(f.tag, f.absent));
    if (f.set)
      (p.*f.set)(v);
    else
      p.*f.field = v;
  }
  for (const TExifText& f : kExifTexts) p.*f.field = d.GetTiffString(f.tag, true);
  for (int i = 0; i < 2; ++i)
    p.SetEXIFISOSpeedRatings(i, static_cast<int>(d.GetTiffIntegerAt(34855, i, 0)));
  // Versions are four characters ("0230") kept in the entry itself.
  p.EXIFExifVersion = d.GetTiffString(36864, true);
  p.EXIFFlashpixVersion = d.GetTiffString(40960, true);
  ReadUserComment(d, p);
}

// The note of tag 37500, its offsets counted from where the TIFF starts.
void ReadMakerNote(const TTIFFDirectory& d, TIOParamsVals& p) {
  const TTIFFEntry* e = d.Find(tagMakerNote);
  if (!e || e->count == 0) return;
  const int64_t bytes = int64_t(e->count) * TiffTypeSize(e->type);
  if (bytes <= 4) {
    // Too short to hold a value of its own: no offset in it counts.
    platform::TReadOnlyMemoryStream inline_(e->value, bytes);
    p.EXIFMakerNote.ReadFromStream(inline_, bytes, d.LittleEndian());
    return;
  }
  const int64_t offset = d.ValueWord(*e);
  if (!d.InStream(offset, bytes, 1)) return;
  d.Stream().SetPosition(d.Base() + offset);
  p.EXIFMakerNote.ReadFromStream(d.Stream(), bytes, d.LittleEndian(), d.Base());
}

void ReadGpsTags(const TTIFFDirectory* d, TIOParamsVals& p) {
  auto text = [&](int tag) { return d ? d->GetTiffString(tag, true) : std::string(); };
  auto rational = [&](int tag, int i) { return d ? d->GetTiffRationalAt(tag, i, 0) : 0.0; };
  std::string version;
  if (const TTIFFEntry* e = d ? d->Find(0) : nullptr)
    for (uint32_t i = 0; i < std::min<uint32_t>(e->count, 4); ++i) {
      if (i) version += '.';
      version += std::to_string(e->value[i]);
    }
  p.EXIFGPSVersionID = version;
  const std::pair<int, TextField> refs[] = {
      {1, &TIOParamsFields::EXIFGPSLatitudeRef},
      {3, &TIOParamsFields::EXIFGPSLongitudeRef},
      {9, &TIOParamsFields::EXIFGPSStatus},
      {10, &TIOParamsFields::EXIFGPSMeasureMode},
      {12, &TIOParamsFields::EXIFGPSSpeedRef},
      {14, &TIOParamsFields::EXIFGPSTrackRef},
      {16, &TIOParamsFields::EXIFGPSImgDirectionRef},
      {19, &TIOParamsFields::EXIFGPSDestLatitudeRef},
      {21, &TIOParamsFields::EXIFGPSDestLongitudeRef},
      {23, &TIOParamsFields::EXIFGPSDestBearingRef},
      {25, &TIOParamsFields::EXIFGPSDestDistanceRef},
      {8, &TIOParamsFields::EXIFGPSSatellites},
      {18, &TIOParamsFields::EXIFGPSMapDatum},
      {29, &TIOParamsFields::EXIFGPSDateStamp},
  };
  for (const auto& [tag, field] : refs) p.*field = text(tag);
  const std::pair<int, double*> triples[] = {
      {2, p.EXIFGPSLatitude},      {4, p.EXIFGPSLongitude},      {7, p.EXIFGPSTimeStamp},
      {20, p.EXIFGPSDestLatitude}, {22, p.EXIFGPSDestLongitude},
  };
  for (const auto& [tag, values] : triples)
    for (int i = 0; i < 3; ++i) values[i] = rational(tag, i);
  const std::pair<int, DoubleField> singles[] = {
      {6, &TIOParamsFields::EXIFGPSAltitude},      {11, &TIOParamsFields::EXIFGPSDOP},
      {13, &TIOParamsFields::EXIFGPSSpeed},        {15, &TIOParamsFields::EXIFGPSTrack},
      {17, &TIOParamsFields::EXIFGPSImgDirection}, {24, &TIOParamsFields::EXIFGPSDestBearing},
      {26, &TIOParamsFields::EXIFGPSDestDistance},
  };
  for (const auto& [tag, field] : singles) p.*field = rational(tag, 0);
  p.EXIFGPSAltitudeRef = d && d->Find(5) ? std::to_string(d->GetTiffTagValue(5, 0)) : "";
}

void ReadMetadata(const TTIFFDirectory& d, TIOParamsVals& p) {
  const std::vector<uint8_t> iptc = d.ReadTiffTagBytes(tagIPTC);
  if (iptc.empty())
    p.IPTCInfo.Clear();
  else
    p.IPTCInfo.LoadFromBuffer(iptc.data(), static_cast<int>(iptc.size()));
  p.XMPInfo.clear();
  if (const TTIFFEntry* e = d.Find(tagXMP); e && (e->type == ttByte || e->type == ttUndefined)) {
    const std::vector<uint8_t> xmp = d.ReadTiffTagBytes(tagXMP);
    p.XMPInfo.assign(xmp.begin(), xmp.end());
  }
  if (d.Find(tagImagingAnnotations)) {
    const std::vector<uint8_t> a = d.ReadTiffTagBytes(tagImagingAnnotations);
    p.GetImagingAnnot()->Clear();
    p.GetImagingAnnot()->LoadFromBuffer(a.data(), static_cast<int64_t>(a.size()));
  }
  if (d.Find(tagICCProfile)) {
    const std::vector<uint8_t> icc = d.ReadTiffTagBytes(tagICCProfile);
    p.GetInputICCProfile()->LoadFromBuffer(icc.data(), static_cast<int64_t>(icc.size()));
  }
}

void FillParams(const TTIFFDirectory& d, const TTIFFDirectory* exif, const TTIFFDirectory* gps,
                const TTIFFVars& v, int pageCount, TIOParamsVals& p) {
  p.Width = p.OriginalWidth = v.ImageWidth;
  p.Height = p.OriginalHeight = v.ImageLength;
  p.BitsPerSample = v.BitsPerSample;
  p.SamplesPerPixel = v.SamplesPerPixel;
  p.TiffByteOrder = v.LittleEndian ? 1 : 0;
  p.SetImageCount(pageCount);
  p.TiffCompression = static_cast<uint8_t>(MapCompression(v.Compression, v.T4Options));
  if (v.Photometric >= 0 && v.Photometric <= 6)
    p.TiffPhotometric = static_cast<uint8_t>(v.Photometric);
  else if (v.Photometric == 8)
    p.TiffPhotometric = 7;
  p.TiffPlanarConfig = v.PlanarConfig;
  p.TiffDocumentName = d.GetTiffString(tagDocumentName, true);
  p.TiffPageName = d.GetTiffString(tagPageName, true);
  p.TiffPageNumber = static_cast<int>(d.GetTiffIntegerAt(tagPageNumber, 0, 0));
  p.TiffPageCount = static_cast<int>(d.GetTiffIntegerAt(tagPageNumber, 1, 0));
  p.TiffFillOrder = v.FillOrder;
  ReadMainTags(d, v, p);
  p.HasEXIFData = exif != nullptr;
  if (exif) {
    ReadExifTags(*exif, p);
  } else {
    TTIFFDirectory none(d.Stream(), d.LittleEndian(), d.Base());
    ReadExifTags(none, p);
  }
  p.EXIFMakerNote.Clear();
  if (exif) ReadMakerNote(*exif, p);
  ReadGpsTags(gps, p);
  ReadMetadata(d, p);

  p.FreeColorMap();
  p.ColorMap = v.ColorMap;

  const double factor = d.GetTiffTagValue(tagResolutionUnit, 2) == 3 ? 2.54 : 1.0;
  p.TiffXPos = static_cast<int>(std::trunc(d.GetTiffRational(tagXPosition, 0) * factor));
  p.TiffYPos = static_cast<int>(std::trunc(d.GetTiffRational(tagYPosition, 0) * factor));
  // A page without a usable resolution takes the library's default.
  double rx = d.GetTiffRational(tagXResolution, 0) * factor;
  double ry = d.GetTiffRational(tagYResolution, 0) * factor;
  if (!(rx >= 1) || rx > INT32_MAX) rx = DefaultDpiX;
  if (!(ry >= 1) || ry > INT32_MAX) ry = DefaultDpiY;
  p.SetEXIFXResolution(rx);
  p.SetEXIFYResolution(ry);
}

// ---- Pixel data

class PixelReader {
 public:
  PixelReader(const TTIFFVars& v, platform::TStream& s, int64_t base, TIEBitmap& bmp,
              TIEProgressRecord& progress, int tileIndex)
      : v_(v),
        s_(s),
        base_(base),
        size_(std::max<int64_t>(0, s.Size() - base)),
        progress_(progress),
        tileIndex_(tileIndex),
        decoder_(v, bmp, progress) {}

  bool ReadTiffStrips();
  bool ReadTiffTiles();

 private:
  // Reads the Count bytes at Offset (cut to what the stream holds; no more
  // than Cap when the count is missing). False when none are there.
  bool ReadData(uint32_t offset, int64_t count, int64_t cap, std::vector<uint8_t>& out);
  int64_t MissingCountCap(int rows, int width, bool planar) const;
  bool ReadUncompressedStrip(uint32_t offset, int row, int rows);

  const TTIFFVars& v_;
  platform::TStream& s_;
  int64_t base_, size_;
  TIEProgressRecord& progress_;
  int tileIndex_;
  TTiffPixelDecoder decoder_;
};

bool PixelReader::ReadData(uint32_t offset, int64_t count, int64_t cap, std::vector<uint8_t>& out) {
  out.clear();
  if (offset >= size_) return false;
  if (count <= 0) count = cap;
  count = std::min(count, size_ - offset);
  out.resize(static_cast<size_t>(count));
  s_.SetPosition(base_ + offset);
  const int64_t got = s_.Read(out.data(), count);
  out.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  return !out.empty();
}

// Bytes a block whose count is missing is taken to hold at most: what its
// rows could need compressed, with room for codes that grow the data (fax
// codes reach several times the bits of their pixels).
int64_t PixelReader::MissingCountCap(int rows, int width, bool planar) const {
  const int64_t raw = int64_t(decoder_.DataRows(rows)) * decoder_.RowLength(width, planar);
  return raw * 8 + 65536;
}

// Uncompressed rows are independent: the strip is read and decoded a chunk
// of rows at a time.
bool PixelReader::ReadUncompressedStrip(uint32_t offset, int row, int rows) {
  const int64_t rowLength = decoder_.RowLength(v_.ImageWidth, false);
  const int dataRows = decoder_.DataRows(rows);
  const int unit = v_.Photometric == 6 ? v_.YCbCrSubsampling[1] : 1;
  const int chunk = static_cast<int>(std::clamp<int64_t>(kChunkBytes / rowLength, 1, dataRows));
  std::vector<uint8_t> data;
  for (int r = 0; r < dataRows; r += chunk) {
    const int n = std::min(chunk, dataRows - r);
    const int64_t at = int64_t(offset) + int64_t(r) * rowLength;
    if (at >= size_ || !ReadData(static_cast<uint32_t>(std::min<int64_t>(at, UINT32_MAX)),
                                 int64_t(n) * rowLength, 0, data))
      return false;
    TTiffBlock b;
    b.firstRow = row + r * unit;
    b.rows = std::min(n * unit, rows - r * unit);
    b.width = b.visibleWidth = v_.ImageWidth;
    b.visibleRows = b.rows;
    if (!decoder_.DecodeTiffBlock(b, data.data(), static_cast<int64_t>(data.size()))) return false;
  }
  return true;
}

bool PixelReader::ReadTiffStrips() {
  const int h = v_.ImageLength, w = v_.ImageWidth;
  const int rps = std::max(1, v_.RowsPerStrip);
  const int64_t strips = (int64_t(h) + rps - 1) / rps;
  const bool planar = v_.PlanarConfig == 2 && v_.SamplesPerPixel > 1;
  const int planes = planar ? v_.SamplesPerPixel : 1;
  // Every row needs its strip: a page whose strips are missing is cut short.
  if (int64_t(v_.StripOffsets.size()) < strips * planes) return false;
  IEProgressBegin(progress_, h);
  decoder_.ReportRows = true;
  std::vector<std::vector<uint8_t>> data(planes);
  for (int64_t c = 0; c < strips; ++c) {
    const int row = static_cast<int>(c * rps);
    TTiffBlock b;
    b.firstRow = row;
    b.rows = b.visibleRows = std::min(rps, h - row);
    b.width = b.visibleWidth = w;
    bool ok;
    if (v_.Compression == tcNone && !planar) {
      ok = ReadUncompressedStrip(v_.StripOffsets[c], row, b.rows);
    } else {
      const int64_t cap = MissingCountCap(b.rows, w, planar);
      std::vector<const uint8_t*> ptr(planes);
      std::vector<int64_t> len(planes);
      ok = true;
      for (int g = 0; g < planes && ok; ++g) {
        const size_t k = static_cast<size_t>(g * strips + c);
        const int64_t count = k < v_.StripByteCounts.size() ? v_.StripByteCounts[k] : 0;
        ok = ReadData(v_.StripOffsets[k], count, cap, data[g]);
        ptr[g] = data[g].data();
        len[g] = static_cast<int64_t>(data[g].size());
      }
      if (ok) {
        if (v_.Compression == tcJpeg)
          ok = decoder_.DecodeTiffJpegBlock(b, ptr[0], len[0]) &&
               !IEProgressStep(progress_, row + b.rows);
        else if (planar)
          ok = decoder_.DecodeTiffPlanarBlock(b, ptr, len);
        else
          ok = decoder_.DecodeTiffBlock(b, ptr[0], len[0]);
      }
    }
    if (!ok || progress_.Aborted()) return false;
  }
  return true;
}

bool PixelReader::ReadTiffTiles() {
  const int tw = v_.TileWidth, tl = v_.TileLength;
  if (tw <= 0 || tl <= 0 || !IEReadSizeAllowed(tw, tl)) return false;
  // Tiles whose offsets went into the strip tags.
  const std::vector<uint32_t>& offsets = v_.TileOffsets.empty() ? v_.StripOffsets : v_.TileOffsets;
  const std::vector<uint32_t>& counts =
      v_.TileOffsets.empty() ? v_.StripByteCounts : v_.TileByteCounts;
  const bool single = tileIndex_ >= 0;
  const int64_t across = single ? 1 : (int64_t(v_.ImageWidth) + tw - 1) / tw;
  const int64_t down = single ? 1 : (int64_t(v_.ImageLength) + tl - 1) / tl;
  const bool planar = v_.PlanarConfig == 2 && v_.SamplesPerPixel > 1;
  const int planes = planar ? v_.SamplesPerPixel : 1;
  const int64_t perPlane = single ? (int64_t(offsets.size()) / planes) : across * down;
  const int64_t first = single ? tileIndex_ : 0;
  if (first + (planes - 1) * perPlane >= int64_t(offsets.size()) ||
      (!single && int64_t(offsets.size()) < perPlane * planes))
    return false;
  const int64_t tiles = across * down;
  IEProgressBegin(progress_, static_cast<int>(std::min<int64_t>(tiles, INT32_MAX)));
  const int64_t cap = MissingCountCap(tl, tw, planar);
  std::vector<std::vector<uint8_t>> data(planes);
  std::vector<const uint8_t*> ptr(planes);
  std::vector<int64_t> len(planes);
  for (int64_t i = 0; i < tiles; ++i) {
    for (int g = 0; g < planes; ++g) {
      const size_t k = static_cast<size_t>(g * perPlane + first + i);
      const int64_t count = k < counts.size() ? counts[k] : 0;
      if (!ReadData(offsets[k], count, cap, data[g])) return false;
      ptr[g] = data[g].data();
      len[g] = static_cast<int64_t>(data[g].size());
    }
    TTiffBlock b;
    b.destX = static_cast<int>((i % across) * tw);
    b.firstRow = static_cast<int>((i / across) * tl);
    b.rows = tl;
    b.width = tw;
    b.visibleRows = std::min(tl, v_.ImageLength - b.firstRow);
    b.visibleWidth = std::min(tw, v_.ImageWidth - b.destX);
    bool ok;
    if (v_.Compression == tcJpeg)
      ok = decoder_.DecodeTiffJpegBlock(b, ptr[0], len[0]);
    else if (planar)
      ok = decoder_.DecodeTiffPlanarBlock(b, ptr, len);
    else
      ok = decoder_.DecodeTiffBlock(b, ptr[0], len[0]);
    if (!ok || IEProgressStep(progress_, static_cast<int>(i + 1))) return false;
  }
  return true;
}

// ---- The pixels of a page

// True when the page's data could hold its pixels: the bytes the stream has
// from its start, times the most that the page's compression makes of a byte
// (PackBits 128 for 2, LZW codes of 12 bits for strings of up to 4,096
// bytes, deflate 1,032, a JPEG block in two bits, a fax row in one bit). A
// header asking for more is refused before a picture of that size is set
// aside. A row of tiles is counted whole: their columns past the picture
// are decoded too (their rows below it are not), and an encoder writes a
// tile's padding with it.
bool BackedByData(const TTIFFVars& v, int64_t available) {
  int64_t width = v.ImageWidth, across = 1;
  const int64_t length = v.ImageLength;
  if (v.TileWidth > 0 && v.TileLength > 0) {
    across = (width + v.TileWidth - 1) / v.TileWidth;
    width = across * v.TileWidth;
  }
  int64_t rows = length;
  int64_t rowBytes =
      (width * std::max(1, v.SamplesPerPixel) * std::max(1, v.BitsPerSample) + 7) / 8;
  // Subsampled YCbCr stores a cell of luma samples and two chroma samples
  // for each block of pixels: counted by blocks. Only factors of 1, 2 and 4
  // are decoded as blocks; an old-style JPEG page, which takes its sampling
  // from its own data, may carry any number there.
  const auto blockFactor = [](int f) { return f == 1 || f == 2 || f == 4; };
  const int hs = v.YCbCrSubsampling[0], vs = v.YCbCrSubsampling[1];
  if (v.Photometric == 6 && v.SamplesPerPixel == 3 && blockFactor(hs) && blockFactor(vs) &&
      hs * vs > 1) {
    rowBytes = (width + hs - 1) / hs * (hs * vs + 2);
    rows = (rows + vs - 1) / vs;
  }
  switch (v.Compression) {
    case tcNone:
      return rowBytes * (rows - 1) < available;
    case tcCcittRle:
    case tcFax3:
    case tcFax4:
      return across * length <= available * 8;
    case tcPackBits:
      return rowBytes * rows <= available * 64 + rows;
    case tcLzw:
      return rowBytes * rows / 2731 <= available;
    case tcAdobeDeflate:
    case tcDeflate:
      return rowBytes * rows / 1032 <= available;
    case tcJpeg:
    case tcOldJpeg: {
      // The luma's 8 x 8 blocks alone, each in two bits at the least.
      const int64_t blocks = (width + 7) / 8 * ((length + 7) / 8);
      return blocks / 4 <= available;
    }
    default:
      return true;  // no decoder: refused when the strips are read
  }
}

void ReadPixels(TTIFFVars& v, platform::TStream& s, int64_t base, TIEBitmap* bitmap,
                TIOParamsVals& p, TIEProgressRecord& progress, std::unique_ptr<TIEMask>& alphaMask,
                bool ignoreAlpha, bool exifThumbnail) {
  v.LzwDecoder = p.TiffLzwDecompress ? p.TiffLzwDecompress : DefTiffLzwDecompress;
  if (v.Compression == tcLzw && !v.LzwDecoder) {
    progress.Abort();
    return;
  }
  if (!bitmap || v.ImageWidth <= 0 || v.ImageLength <= 0 ||
      (exifThumbnail && (v.ImageWidth > kMaxThumbnail || v.ImageLength > kMaxThumbnail))) {
    progress.Abort();
    return;
  }
  // Old-style JPEG: the picture is JPEG interchange data the tags point at.
  const bool oldJpeg =
      (v.Compression == tcOldJpeg || (v.Compression == tcJpeg && v.JPEGInterchangeFormat != 0)) &&
      v.JPEGProc < 2;
  const TIEPixelFormat format =
      oldJpeg ? ie24RGB : TTiffPixelDecoder::ChooseFormat(v, p.NativePixelFormat);
  if (format == ieNone || !IEReadSizeAllowed(v.ImageWidth, v.ImageLength) ||
      !BackedByData(v, std::max<int64_t>(0, s.Size() - base)) ||
      !bitmap->Allocate(v.ImageWidth, v.ImageLength, format)) {
    progress.Abort();
    return;
  }
  if (format == ie8p) {
    bitmap->SetPaletteCount(256);
    for (size_t i = 0; i < v.ColorMap.size() && i < 256; ++i)
      bitmap->SetPaletteEntry(static_cast<int>(i), v.ColorMap[i]);
  }
  if (exifThumbnail) bitmap->Fill(0);
  bool associated = false;
  v.IgnoreAlpha = ignoreAlpha || TTiffPixelDecoder::AlphaSample(v, associated) < 0;
  v.AlphaMask = nullptr;
  if (!v.IgnoreAlpha) {
    if (!alphaMask) alphaMask = std::make_unique<TIEMask>();
    alphaMask->AllocateBits(v.ImageWidth, v.ImageLength, 8);
    alphaMask->Fill(255);
    alphaMask->Full = false;
    v.AlphaMask = alphaMask.get();
  }
  bool ok;
  if (oldJpeg) {
    ok = ReadTiffOldJpeg(v, s, base, *bitmap, progress);
  } else {
    PixelReader reader(v, s, base, *bitmap, progress, p.TiffTileIndex);
    if (v.TileWidth > 0 || v.TileLength > 0)
      ok = reader.ReadTiffTiles();
    else
      ok = reader.ReadTiffStrips();
  }
  if (!ok) progress.Abort();
}

// The size of an old-style JPEG page that gives it only inside its JPEG
// data, as most cameras write the EXIF thumbnail's directory.
void OldJpegFrameSize(TTIFFVars& v, platform::TStream& s, int64_t base) {
  const int64_t size = std::max<int64_t>(0, s.Size() - base);
  if (v.JPEGInterchangeFormat <= 0 || v.JPEGInterchangeFormat >= size) return;
  s.SetPosition(base + v.JPEGInterchangeFormat);
  TIOParamsVals jp;
  bool failed = false;
  TIEProgressRecord silent;
  silent.AbortFlag = &failed;
  ReadJpegStream(s, nullptr, nullptr, jp, silent, true, false, false, false, false, false, -1,
                 false);
  if (failed || jp.Width <= 0 || jp.Height <= 0) return;
  v.ImageWidth = jp.Width;
  v.ImageLength = jp.Height;
  if (v.RowsPerStrip <= 0) v.RowsPerStrip = v.ImageLength;
}

// Turns the picture and its alpha samples upright as the orientation tag
// says; the record then says the picture is upright.
void TurnUpright(TIEBitmap& bitmap, TIEMask* mask, int orientation, TIOParamsVals& p) {
  if (orientation < 2 || orientation > 8) return;
  if (mask) bitmap.GetAlphaChannel()->CopyFromMask(mask);
  ApplyEXIFOrientation(&bitmap, orientation);
  if (mask) {
    bitmap.GetAlphaChannel()->CopyToMask(mask);
    mask->Full = false;
    bitmap.RemoveAlphaChannel(false, 0);
  }
  p.SetEXIFOrientation(1);
  p.Width = bitmap.Width();
  p.Height = bitmap.Height();
}

}  // namespace

// ---- Old-style JPEG
// The pages' JPEG data decode as the TIFF readers of the cameras and
// scanners that wrote them draw them: each subsampled chroma sample stands
// for every pixel of its 2 x 1 or 2 x 2 cell, whether the page sites it at
// the cell's centre or at its first pixel (YCbCrPositioning 1 or 2), rather
// than being smoothed across cells.

bool ReadTiffOldJpeg(const TTIFFVars& v, platform::TStream& s, int64_t base, TIEBitmap& bitmap,
                     TIEProgressRecord& progress) {
  const int64_t size = std::max<int64_t>(0, s.Size() - base);
  auto copy = [&](platform::TMemoryStream& m, int64_t offset, int64_t count) {
    if (offset < 0 || offset >= size || count <= 0) return;
    count = std::min(count, size - offset);
    std::vector<uint8_t> buf(static_cast<size_t>(count));
    s.SetPosition(base + offset);
    const int64_t got = s.Read(buf.data(), count);
    if (got > 0) m.Write(buf.data(), got);
  };
  bool failed = false;
  TIEProgressRecord silent;
  silent.AbortFlag = &failed;
  IEProgressBegin(progress, std::max<int>(1, static_cast<int>(v.StripOffsets.size())));
  if (!v.StripByteCounts.empty() && !v.StripOffsets.empty()) {
    const int rps = std::max(1, v.RowsPerStrip);
    auto stripStream = [&](size_t r, platform::TMemoryStream& m) {
      copy(m, v.JPEGInterchangeFormat, v.JPEGInterchangeFormatLength);
      if (r > 0) {
        // Later strips borrow the first marker segment of the first one.
        uint8_t len[2] = {};
        s.SetPosition(base + v.StripOffsets[0] + 2);
        if (s.Read(len, 2) == 2) copy(m, v.StripOffsets[0], (len[0] << 8 | len[1]) + 2);
      }
      copy(m, v.StripOffsets[r], r < v.StripByteCounts.size() ? v.StripByteCounts[r] : 0);
      m.SetPosition(0);
    };
    // Each strip is a stream of the whole page's frame, of which the strip's
    // rows are decoded. The frame is measured before any strip is decoded:
    // no larger than the page (give or take its last MCU), and of one scan,
    // as such pages are (a frame of several scans is read whole before its
    // first row, for every strip again). One picture of the frame serves
    // every strip.
    {
      platform::TMemoryStream m;
      stripStream(0, m);
      TIOParamsVals frame;
      ReadJpegStream(m, nullptr, nullptr, frame, silent, true, false, false, false, false, false,
                     -1, false);
      const auto within = [](int side, int page) { return side <= (page + 15) / 16 * 16; };
      if (failed || frame.JpegProgressive || !within(frame.Width, v.ImageWidth) ||
          !within(frame.Height, v.ImageLength))
        return false;
    }
    TIEBitmap temp;
    temp.SetLocation(ieMemory);
    for (size_t r = 0; r < v.StripOffsets.size() && int64_t(r) * rps < v.ImageLength; ++r) {
      platform::TMemoryStream m;
      stripStream(r, m);
      TIOParamsVals jp;
      failed = false;
      const int rows = ReadJpegStream(m, nullptr, &temp, jp, silent, false, false, false, true,
                                      false, false, rps, false, true);
      // A strip whose codes end early still gives the rows it holds.
      if (failed && rows * 2 <= rps) return false;
      temp.CopyRectTo(&bitmap, 0, 0, 0, static_cast<int>(r) * rps, temp.Width(),
                      std::min(rows, temp.Height()));
      if (IEProgressStep(progress, static_cast<int>(r + 1))) return false;
    }
    return true;
  }
  int64_t at = v.JPEGInterchangeFormat;
  if (at == 0 && !v.StripOffsets.empty()) at = v.StripOffsets[0];
  if (at <= 0 || at >= size) return false;
  s.SetPosition(base + at);
  const int64_t length = GetJpegStreamLength(s);
  if (length <= 0 || length > size - at) return false;
  platform::TMemoryStream m;
  copy(m, at, length);
  m.SetPosition(0);
  // The frame is measured first, as the strips' are: one larger than the
  // page would be decoded whole for the page's corner of it (a few hundred
  // bytes stating 20000 x 20000 took seconds).
  {
    TIOParamsVals frame;
    ReadJpegStream(m, nullptr, nullptr, frame, silent, true, false, false, false, false, false, -1,
                   false);
    const auto within = [](int side, int page) { return side <= (page + 15) / 16 * 16; };
    if (failed || !within(frame.Width, v.ImageWidth) || !within(frame.Height, v.ImageLength))
      return false;
    m.SetPosition(0);
  }
  TIEBitmap temp;
  temp.SetLocation(ieMemory);
  TIOParamsVals jp;
  ReadJpegStream(m, nullptr, &temp, jp, silent, false, false, false, true, false, false, -1, false,
                 true);
  if (failed) return false;
  temp.CopyRectTo(&bitmap, 0, 0, 0, 0, temp.Width(), temp.Height());
  return true;
}

// ---- Reading a page

void ReadTiffStream(TIEBitmap* bitmap, platform::TStream& stream, int& pageCount,
                    TIOParamsVals* params, TIEProgressRecord& progress, bool paramsOnly,
                    std::unique_ptr<TIEMask>& alphaMask, bool relativeOffsets, bool ignoreAlpha,
                    bool exifThumbnail) {
  pageCount = 0;
  try {
    const int64_t start = stream.Position();
    const int64_t base = relativeOffsets ? start : 0;
    TiffHeader h;
    if (!ReadHeader(stream, h)) {
      progress.Abort();
      return;
    }
    TTIFFDirectory main(stream, h.little, base);
    const int wanted = params ? params->TiffImageIndex : -1;
    const bool found = main.LoadTiffDirectory(wanted, h.firstIFD, pageCount);
    // Counting pages asks for none; a page that is not there is no picture.
    if (!params) return;
    if (!found) {
      progress.Abort();
      return;
    }
    TIOParamsVals& p = *params;
    if (p.TiffSubIndex >= 0) {
      const int64_t sub = main.GetTiffIntegerAt(tagSubIFDs, p.TiffSubIndex, 0);
      if (sub != 0 && !main.LoadAt(sub)) {
        progress.Abort();
        return;
      }
    }
    std::unique_ptr<TTIFFDirectory> exif, gps;
    if (const int64_t at = main.GetTiffTagValue(tagExifIFD, 0); at != 0) {
      exif = std::make_unique<TTIFFDirectory>(stream, h.little, base);
      if (!exif->LoadAt(at)) exif.reset();
    }
    if (const int64_t at = main.GetTiffTagValue(tagGPSIFD, 0); at != 0) {
      gps = std::make_unique<TTIFFDirectory>(stream, h.little, base);
      if (!gps->LoadAt(at)) gps.reset();
    }

    TTIFFVars v;
    v.Params = &p;
    ReadVars(main, params, v);
    // Every sample has the same depth; the reader knows no other layout.
    const std::vector<uint32_t> bits = main.ReadTiffIntegerArray(tagBitsPerSample);
    if (main.Find(tagBitsPerSample) && bits.empty()) {
      progress.Abort();
      return;
    }
    v.BitsPerSample = bits.empty() ? 1 : static_cast<int>(std::min<uint32_t>(bits.back(), 64));
    for (uint32_t b : bits)
      if (b != bits.back()) {
        progress.Abort();
        return;
      }
    ReadTiffColorMap(main, v);
    // Bilevel fax pages that call themselves RGB are white-is-zero.
    if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Photometric == 2 &&
        v.Compression >= tcNone && v.Compression <= tcFax4)
      v.Photometric = 0;

    // Some cameras give their EXIF thumbnail's directory nothing but where
    // its JPEG data lie.
    if (exifThumbnail && v.ImageWidth == 0 && v.ImageLength == 0 && v.JPEGInterchangeFormat > 0 &&
        v.StripOffsets.empty() && !main.Find(tagCompression))
      v.Compression = tcOldJpeg;
    if ((v.ImageWidth == 0 || v.ImageLength == 0) && v.Compression == tcOldJpeg)
      OldJpegFrameSize(v, stream, base);
    FillParams(main, exif.get(), gps.get(), v, pageCount, p);
    if (v.ImageWidth == 0 || v.ImageLength == 0) {
      if (!exifThumbnail) progress.Abort();
      return;
    }
    if (!paramsOnly) {
      ReadPixels(v, stream, base, bitmap, p, progress, alphaMask, ignoreAlpha, exifThumbnail);
      if (!progress.Aborted() && p.TiffEnableAdjustOrientation)
        TurnUpright(*bitmap, v.AlphaMask, v.Orientation, p);
    }
    if (p.HasInputICCProfile() && p.GetInputICCProfile()->HasTransform())
      p.GetInputICCProfile()->FreeTransform();
  } catch (...) {
    // The reader reports through the abort flag, never by raising.
    progress.Abort();
  }
}

int GetTiffPageCount(platform::TStream& stream) {
  int count = 0;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  std::unique_ptr<TIEMask> mask;
  ReadTiffStream(nullptr, stream, count, nullptr, progress, false, mask, true, true, false);
  return count;
}

// ---- Content tests

namespace {

// Loads the first directory of the TIFF at the position (offsets counted
// from it); the position is restored.
template <class F>
bool WithFirstDirectory(platform::TStream& s, bool allowBigEndian, F&& test) {
  const int64_t start = s.Position();
  bool result = false;
  try {
    if (s.Size() - start > 8) {
      TiffHeader h;
      uint8_t b8 = 0;
      if (ReadHeader(s, h) && (h.little || allowBigEndian) && s.Read(&b8, 1) == 1) {
        TTIFFDirectory d(s, h.little, start);
        // A big-endian header followed by 0xBA is another format's.
        if (h.little || b8 != 0xBA) {
          int pages = 0;
          if (h.firstIFD < d.StreamSize() && d.LoadTiffDirectory(0, h.firstIFD, pages))
            result = test(d);
        }
      }
    }
  } catch (...) {
    result = false;
  }
  s.SetPosition(start);
  return result;
}

}  // namespace

bool IsTiffStream(platform::TStream& stream) {
  return WithFirstDirectory(stream, true, [](const TTIFFDirectory& d) {
    return d.Find(tagImageWidth) && d.Find(tagImageLength);
  });
}

bool IsTiffCameraRawStream(platform::TStream& stream) {
  return WithFirstDirectory(stream, true, [](const TTIFFDirectory& d) {
    const TTIFFEntry* dng = d.Find(50706);
    if (dng && dng->type == ttByte && dng->count == 4) return true;
    const TTIFFEntry* ph = d.Find(tagPhotometric);
    if (ph && ph->type == ttShort && ph->count == 1) {
      const int64_t p = d.GetTiffTagValue(tagPhotometric, 0);
      if (p == 32803 || p == 34892) return true;
    }
    return d.Find(tagSubIFDs) && d.Find(37398) && d.GetTiffTagValue(tagImageWidth, 0) < 200 &&
           d.GetTiffTagValue(tagImageLength, 0) < 200;
  });
}

bool IsHdPhotoStream(platform::TStream& stream) {
  return WithFirstDirectory(stream, false, [](const TTIFFDirectory& d) {
    for (int tag : {48256, 48257, 48129, 48320, 48321})
      if (!d.Find(tag)) return false;
    return true;
  });
}

}  // namespace imaging
