// The EXIF block and the EXIF readers, through the TIFF reader and writer.
#include "imaging/formats/ieexif.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_Orientation.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt_Directory.h"
#include "imaging/formats/tiffilt_p.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/imagingio_params.h"
#include "platform/SysUtils.h"

namespace imaging {

namespace {

constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
// The old-style JPEG compression choice of the TIFF writer.
constexpr uint8_t kOldJpegChoice = 6;
// A camera raw file's TIFF header lies within this many bytes of its start.
constexpr int64_t kHeaderSearch = 131072;

// Reads directory PageIndex of the TIFF at the stream's position (offsets
// relative to it, alpha ignored) into Params and, unless ParamsOnly, its
// picture (a thumbnail of at most 400 x 400) into Bitmap. The number of
// directories walked, 0 when the stream holds no TIFF.
int ReadExifTiff(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                 bool paramsOnly, bool& aborted) {
  aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  std::unique_ptr<TIEMask> alpha;
  int pages = 0;
  ReadTiffStream(bitmap, stream, pages, &params, progress, paramsOnly, alpha, true, true,
                 !paramsOnly);
  return pages;
}

bool AllZero(TIEBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    const int n = bitmap.RowLen();
    if (std::any_of(row, row + n, [](uint8_t b) { return b != 0; })) return false;
  }
  return true;
}

// Puts the stream back where it was, however the reading ends.
struct TRestorePosition {
  platform::TStream& stream;
  int64_t position;
  ~TRestorePosition() { stream.SetPosition(position); }
};

void EmptyThumbnail(TIOParamsVals& params) {
  if (!params.EXIFThumbnail)
    params.EXIFThumbnail = std::make_unique<TIEBitmap>();
  else
    params.EXIFThumbnail->FreeImage(true);
}

// The orientation that turns an upright picture back into the one a camera
// turned by Orientation stores: each undoes itself but the quarter turns.
int StoredOrientation(int orientation) {
  if (orientation == 6) return 8;
  if (orientation == 8) return 6;
  return orientation >= 2 && orientation <= 7 ? orientation : 1;
}

}  // namespace

// ---- The EXIF group

void CopyExifParams(const TIOParamsVals& s, TIOParamsVals& t) {
  if (&s == &t) return;
  t.EXIFTags = s.EXIFTags;
  // Main directory.
  t.EXIFImageDescription = s.EXIFImageDescription;
  t.EXIFMake = s.EXIFMake;
  t.EXIFModel = s.EXIFModel;
  t.SetEXIFOrientation(s.EXIFOrientation);
  t.SetEXIFXResolution(s.EXIFXResolution);
  t.SetEXIFYResolution(s.EXIFYResolution);
  t.EXIFResolutionUnit = s.EXIFResolutionUnit;
  t.EXIFSoftware = s.EXIFSoftware;
  t.EXIFDateTime = s.EXIFDateTime;
  t.EXIFArtist = s.EXIFArtist;
  std::copy(std::begin(s.EXIFWhitePoint), std::end(s.EXIFWhitePoint), t.EXIFWhitePoint);
  std::copy(std::begin(s.EXIFPrimaryChromaticities), std::end(s.EXIFPrimaryChromaticities),
            t.EXIFPrimaryChromaticities);
  std::copy(std::begin(s.EXIFYCbCrCoefficients), std::end(s.EXIFYCbCrCoefficients),
            t.EXIFYCbCrCoefficients);
  t.EXIFYCbCrPositioning = s.EXIFYCbCrPositioning;
  std::copy(std::begin(s.EXIFReferenceBlackWhite), std::end(s.EXIFReferenceBlackWhite),
            t.EXIFReferenceBlackWhite);
  t.EXIFCopyright = s.EXIFCopyright;
  t.EXIFRating = s.EXIFRating;
  t.EXIFXPTitle = s.EXIFXPTitle;
  t.EXIFXPComment = s.EXIFXPComment;
  t.EXIFXPAuthor = s.EXIFXPAuthor;
  t.EXIFXPKeywords = s.EXIFXPKeywords;
  t.EXIFXPSubject = s.EXIFXPSubject;

  // EXIF directory, from the tables the TIFF reader and writer share.
  for (const TExifRational& f : kExifRationals) {
    if (f.set)
      (t.*f.set)(s.*f.field);
    else
      t.*f.field = s.*f.field;
  }
  for (const TExifInteger& f : kExifIntegers) {
    if (f.set)
      (t.*f.set)(s.*f.field);
    else
      t.*f.field = s.*f.field;
  }
  for (const TExifText& f : kExifTexts) t.*f.field = s.*f.field;
  t.EXIFISOSpeedRatings[0] = s.EXIFISOSpeedRatings[0];
  t.EXIFISOSpeedRatings[1] = s.EXIFISOSpeedRatings[1];
  t.EXIFExifVersion = s.EXIFExifVersion;
  t.EXIFFlashpixVersion = s.EXIFFlashpixVersion;
  t.EXIFUserComment = s.EXIFUserComment;
  t.EXIFUserCommentCode = s.EXIFUserCommentCode;
  t.EXIFMakerNote.Assign(&s.EXIFMakerNote);

  // GPS directory.
  for (auto text :
       {&TIOParamsFields::EXIFGPSVersionID, &TIOParamsFields::EXIFGPSLatitudeRef,
        &TIOParamsFields::EXIFGPSLongitudeRef, &TIOParamsFields::EXIFGPSAltitudeRef,
        &TIOParamsFields::EXIFGPSSatellites, &TIOParamsFields::EXIFGPSStatus,
        &TIOParamsFields::EXIFGPSMeasureMode, &TIOParamsFields::EXIFGPSSpeedRef,
        &TIOParamsFields::EXIFGPSTrackRef, &TIOParamsFields::EXIFGPSImgDirectionRef,
        &TIOParamsFields::EXIFGPSMapDatum, &TIOParamsFields::EXIFGPSDestLatitudeRef,
        &TIOParamsFields::EXIFGPSDestLongitudeRef, &TIOParamsFields::EXIFGPSDestBearingRef,
        &TIOParamsFields::EXIFGPSDestDistanceRef, &TIOParamsFields::EXIFGPSDateStamp})
    t.*text = s.*text;
  for (auto triple : {&TIOParamsFields::EXIFGPSLatitude, &TIOParamsFields::EXIFGPSLongitude,
                      &TIOParamsFields::EXIFGPSTimeStamp, &TIOParamsFields::EXIFGPSDestLatitude,
                      &TIOParamsFields::EXIFGPSDestLongitude})
    std::copy(std::begin(s.*triple), std::end(s.*triple), t.*triple);
  for (auto single : {&TIOParamsFields::EXIFGPSAltitude, &TIOParamsFields::EXIFGPSDOP,
                      &TIOParamsFields::EXIFGPSSpeed, &TIOParamsFields::EXIFGPSTrack,
                      &TIOParamsFields::EXIFGPSImgDirection, &TIOParamsFields::EXIFGPSDestBearing,
                      &TIOParamsFields::EXIFGPSDestDistance})
    t.*single = s.*single;
}

// ---- The block

std::vector<uint8_t> SaveExifToBuffer(TIOParamsVals& params, bool withHeader) {
  platform::TMemoryStream m;
  bool failed = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &failed;
  WriteTiffStream(m, false, nullptr, params, progress);
  if (failed) throw platform::EWriteError("The EXIF data cannot be written");
  if (params.EXIFThumbnail && !params.EXIFThumbnail->IsEmpty()) {
    const int64_t before = m.Size();
    TIOParamsVals thumb;
    thumb.SetImageIndex(1);
    thumb.TiffCompression = kOldJpegChoice;
    m.SetPosition(0);
    // The record's thumbnail is upright, as loading leaves it; the block
    // stores it as the camera did, like the picture its orientation describes,
    // so that a load and a save do not turn it once more each time.
    TIEBitmap* stored = params.EXIFThumbnail.get();
    TIEBitmap turned;
    if (const int back = StoredOrientation(params.EXIFOrientation); back != 1) {
      turned.Assign(stored);
      ApplyEXIFOrientation(&turned, back);
      stored = &turned;
    }
    WriteTiffStream(m, true, stored, thumb, progress);
    // A thumbnail that cannot be written leaves the block without one.
    if (failed) m.SetSize(before);
  }
  std::vector<uint8_t> block;
  block.reserve(static_cast<size_t>(m.Size()) + 6);
  if (withHeader) block.assign(kExifHeader, kExifHeader + 6);
  block.insert(block.end(), m.Memory(), m.Memory() + m.Size());
  return block;
}

bool LoadExifFromBuffer(const void* data, int64_t size, TIOParamsVals& params) {
  if (size < 6 || !IsExifHeader(data, static_cast<int>(std::min<int64_t>(size, 6)))) return false;
  platform::TReadOnlyMemoryStream stream(static_cast<const uint8_t*>(data) + 6, size - 6);
  // No owner: the record's resolution setters would reach an attached view.
  TIOParamsVals temp;
  bool aborted = false;
  if (ReadExifTiff(stream, nullptr, temp, true, aborted) == 0) return false;
  CopyExifParams(temp, params);
  params.HasEXIFData = true;

  EmptyThumbnail(params);
  TIEBitmap& thumbnail = *params.EXIFThumbnail;
  temp.SetImageIndex(1);
  stream.SetPosition(0);
  ReadExifTiff(stream, &thumbnail, temp, false, aborted);
  if (aborted)
    thumbnail.FreeImage(true);
  else
    ApplyEXIFOrientation(&thumbnail, params.EXIFOrientation);
  return true;
}

int64_t ExifBlockMainTag(const void* data, int64_t size, int tag) {
  if (size < 14 || !IsExifHeader(data, 6)) return -1;
  const uint8_t* tiff = static_cast<const uint8_t*>(data) + 6;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return -1;
  platform::TReadOnlyMemoryStream stream(tiff, size - 6);
  TTIFFDirectory d(stream, little, 0);
  int pages = 0;
  if (!d.LoadTiffDirectory(0, TiffU32(tiff + 4, little), pages)) return -1;
  return d.GetTiffTagValue(tag, -1);
}

int ExifBlockOrientation(const void* data, int64_t size) {
  const int64_t orientation = ExifBlockMainTag(data, size, tagOrientation);
  return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
}

// ---- Camera raw and TIFF streams

int64_t FindTiffHeader(platform::TStream& stream) {
  const int64_t start = stream.Position();
  const int64_t total = stream.Size();
  std::vector<uint8_t> buffer(
      static_cast<size_t>(std::clamp<int64_t>(total - start, 0, kHeaderSearch)));
  const int64_t got =
      buffer.empty() ? 0 : stream.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
  stream.SetPosition(start);
  for (int64_t i = 0; i + 8 <= got; ++i) {
    const uint8_t* p = buffer.data() + i;
    const bool little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M')) continue;
    // The raw variants' version words read "RO" and "RS" in "II" order.
    const uint16_t version = TiffU16(p + 2, little);
    const uint32_t offset = TiffU32(p + 4, little);
    if (offset < total && (version == 42 || version == 0x4F52 || version == 0x5352)) return i;
  }
  return -1;
}

bool ReadRawExif(platform::TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  const TRestorePosition restore{stream, start};
  TIOParamsVals temp;
  EmptyThumbnail(params);
  bool aborted = false;
  ReadExifTiff(stream, nullptr, temp, true, aborted);
  CopyExifParams(temp, params);
  params.HasEXIFData = true;

  // The two previews of the file: the smaller one that shows something is the thumbnail.
  TIEBitmap a, b;
  temp.SetImageIndex(0);
  stream.SetPosition(start);
  ReadExifTiff(stream, &a, temp, false, aborted);
  temp.SetImageIndex(1);
  stream.SetPosition(start);
  ReadExifTiff(stream, &b, temp, false, aborted);
  const int wa = a.IsEmpty() ? 0 : a.Width(), wb = b.IsEmpty() ? 0 : b.Width();
  if (wa > 0 && (wa < wb || wb == 0) && !AllZero(a))
    params.EXIFThumbnail->Assign(&a);
  else if (wb > 0 && (wb < wa || wa == 0) && !AllZero(b))
    params.EXIFThumbnail->Assign(&b);
  return true;
}

bool ReadTiffExif(platform::TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  const TRestorePosition restore{stream, start};
  EmptyThumbnail(params);
  bool aborted = false;
  ReadExifTiff(stream, nullptr, params, true, aborted);
  return true;
}

}  // namespace imaging
