// EXIF and GPS fields of the parameter record: absent values, the list of tags
// present and the setters that keep that list in step; the whole-record copy.
#include <algorithm>
#include <cmath>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

// Resets fields directly, not through the setters, so the tag list is cleared on its own. The
// absent values must stay the ones the setters compare with, such as -1 for the exposure time,
// -1000 for the brightness and 0 for the pixel width; otherwise writing an absent value back would
// list its tag. DpiX and DpiY are not touched here, although the EXIF resolutions go to 0.
void TIOParamsVals::ResetEXIF() {
  EXIFTags.clear();
  HasEXIFData = false;
  EXIFThumbnail.reset();
  EXIFUserComment.clear();
  EXIFUserCommentCode.clear();
  EXIFMakerNote.Clear();

  EXIFImageDescription.clear();
  EXIFMake.clear();
  EXIFModel.clear();
  EXIFOrientation = 0;
  EXIFXResolution = EXIFYResolution = 0;
  EXIFResolutionUnit = 0;
  EXIFSoftware.clear();
  EXIFArtist.clear();
  EXIFDateTime.clear();
  // The same -1 comes back from the indexed getters for an index out of range, so a caller reads
  // both cases as absent.
  std::fill(std::begin(EXIFWhitePoint), std::end(EXIFWhitePoint), -1.0);
  std::fill(std::begin(EXIFPrimaryChromaticities), std::end(EXIFPrimaryChromaticities), -1.0);
  std::fill(std::begin(EXIFYCbCrCoefficients), std::end(EXIFYCbCrCoefficients), -1.0);
  EXIFYCbCrPositioning = -1;
  std::fill(std::begin(EXIFReferenceBlackWhite), std::end(EXIFReferenceBlackWhite), -1.0);
  EXIFCopyright.clear();
  EXIFRating = -1;
  EXIFXPTitle.clear();
  EXIFXPComment.clear();
  EXIFXPAuthor.clear();
  EXIFXPKeywords.clear();
  EXIFXPSubject.clear();

  EXIFExposureTime = EXIFFNumber = -1;
  EXIFExposureProgram = -1;
  // The ISO pair uses 0 as its absent value, in step with its indexed getter.
  EXIFISOSpeedRatings[0] = EXIFISOSpeedRatings[1] = 0;
  EXIFExifVersion.clear();
  EXIFFlashpixVersion.clear();
  EXIFDateTimeOriginal.clear();
  EXIFDateTimeDigitized.clear();
  EXIFCompressedBitsPerPixel = 0;
  EXIFShutterSpeedValue = EXIFApertureValue = -1;
  // Brightness and exposure bias can really be negative (a bias of -1 is one stop under), so -1
  // cannot stand for absent here and -1000 does.
  EXIFBrightnessValue = EXIFExposureBiasValue = EXIFMaxApertureValue = -1000;
  EXIFSubjectDistance = -1;
  EXIFMeteringMode = EXIFLightSource = EXIFFlash = -1;
  EXIFFocalLength = -1;
  EXIFSubsecTime.clear();
  EXIFSubsecTimeOriginal.clear();
  EXIFSubsecTimeDigitized.clear();
  EXIFColorSpace = -1;
  EXIFPixelXDimension = EXIFPixelYDimension = 0;
  EXIFRelatedSoundFile.clear();
  EXIFFocalPlaneXResolution = EXIFFocalPlaneYResolution = -1;
  EXIFFocalPlaneResolutionUnit = -1;
  EXIFExposureIndex = -1;
  EXIFSensingMethod = EXIFFileSource = EXIFSceneType = -1;
  EXIFExposureMode = EXIFWhiteBalance = -1;
  EXIFDigitalZoomRatio = -1;
  EXIFFocalLengthIn35mmFilm = EXIFSceneCaptureType = EXIFGainControl = -1;
  EXIFContrast = EXIFSaturation = EXIFSharpness = EXIFSubjectDistanceRange = -1;
  EXIFImageUniqueID.clear();

  // A GPS text field added to the record has to join this list as well, or its old value outlives
  // the reset.
  for (std::string* s : {&EXIFGPSVersionID, &EXIFGPSLatitudeRef, &EXIFGPSLongitudeRef,
                         &EXIFGPSStatus, &EXIFGPSMeasureMode, &EXIFGPSSpeedRef, &EXIFGPSTrackRef,
                         &EXIFGPSImgDirectionRef, &EXIFGPSDestLatitudeRef, &EXIFGPSDestLongitudeRef,
                         &EXIFGPSDestBearingRef, &EXIFGPSDestDistanceRef, &EXIFGPSAltitudeRef,
                         &EXIFGPSSatellites, &EXIFGPSMapDatum, &EXIFGPSDateStamp})
    s->clear();
  // The arrays decay to pointers here, so the length 3 is written out and each array in the list
  // must hold at least three numbers.
  for (double* a : {EXIFGPSLatitude, EXIFGPSLongitude, EXIFGPSTimeStamp, EXIFGPSDestLatitude,
                    EXIFGPSDestLongitude})
    std::fill(a, a + 3, 0.0);
  // The GPS numbers go back to 0, not -1, so a zero in one of them does not tell a missing value
  // from a reading of zero.
  EXIFGPSAltitude = EXIFGPSDOP = EXIFGPSSpeed = EXIFGPSTrack = EXIFGPSImgDirection =
      EXIFGPSDestBearing = EXIFGPSDestDistance = 0;

  // A stale EXIF block must not be written back by the JPEG writer.
  for (int i = 0; i < JpegMarkers.Count(); ++i)
    if (JpegMarkers.MarkerType(i) == 0xE1 &&
        IsExifHeader(JpegMarkers.MarkerData(i), JpegMarkers.MarkerLength(i))) {
      // The loop ends right after the deletion, so the index is not used again on the changed
      // list. One EXIF block at most is removed.
      JpegMarkers.DeleteMarker(i);
      break;
    }
}

// ---- Tag list

void TIOParamsVals::AddEXIFTag(int tag) {
  // Keeps each tag in the list once. RemoveEXIFTag erases a single match, so a tag entered twice
  // would still count as present after its removal.
  if (!HasEXIFTag(tag)) EXIFTags.push_back(tag);
}

// Erases the first match and keeps the order of the rest; a tag that is not listed is ignored.
void TIOParamsVals::RemoveEXIFTag(int tag) {
  auto it = std::find(EXIFTags.begin(), EXIFTags.end(), tag);
  if (it != EXIFTags.end()) EXIFTags.erase(it);
}

// Answers from the tag list alone. A field assigned directly, without its setter or AddEXIFTag, is
// not seen here.
bool TIOParamsVals::HasEXIFTag(int tag) const {
  return std::find(EXIFTags.begin(), EXIFTags.end(), tag) != EXIFTags.end();
}

// The setters generated below end here: a real value lists the tag, an absent one takes it off.
void TIOParamsVals::SetTagged(int tag, bool present) {
  if (present)
    AddEXIFTag(tag);
  else
    RemoveEXIFTag(tag);
}

// Generates a setter that stores the value and then updates the tag list by comparing it with the
// absent value. For example SetEXIFFNumber(2.8) stores 2.8 and lists tag 33437, and
// SetEXIFFNumber(-1) stores -1 and unlists it. The exact comparison works for doubles because -1,
// 0 and -1000 have exact representations.
#define IE_EXIF_SETTER(Name, Type, Field, Tag, Absent) \
  void TIOParamsVals::Name(Type v) {                   \
    Field = v;                                         \
    SetTagged(Tag, v != (Absent));                     \
  }

// The last argument of each line must equal what ResetEXIF puts in the same field.
IE_EXIF_SETTER(SetEXIFExposureTime, double, EXIFExposureTime, 33434, -1)
IE_EXIF_SETTER(SetEXIFFNumber, double, EXIFFNumber, 33437, -1)
IE_EXIF_SETTER(SetEXIFExposureProgram, int, EXIFExposureProgram, 34850, -1)
IE_EXIF_SETTER(SetEXIFCompressedBitsPerPixel, double, EXIFCompressedBitsPerPixel, 37122, 0)
IE_EXIF_SETTER(SetEXIFShutterSpeedValue, double, EXIFShutterSpeedValue, 37377, -1)
IE_EXIF_SETTER(SetEXIFApertureValue, double, EXIFApertureValue, 37378, -1)
IE_EXIF_SETTER(SetEXIFBrightnessValue, double, EXIFBrightnessValue, 37379, -1000)
IE_EXIF_SETTER(SetEXIFExposureBiasValue, double, EXIFExposureBiasValue, 37380, -1000)
IE_EXIF_SETTER(SetEXIFMaxApertureValue, double, EXIFMaxApertureValue, 37381, -1000)
IE_EXIF_SETTER(SetEXIFSubjectDistance, double, EXIFSubjectDistance, 37382, -1)
IE_EXIF_SETTER(SetEXIFMeteringMode, int, EXIFMeteringMode, 37383, -1)
IE_EXIF_SETTER(SetEXIFLightSource, int, EXIFLightSource, 37384, -1)
IE_EXIF_SETTER(SetEXIFFlash, int, EXIFFlash, 37385, -1)
IE_EXIF_SETTER(SetEXIFFocalLength, double, EXIFFocalLength, 37386, -1)
IE_EXIF_SETTER(SetEXIFColorSpace, int, EXIFColorSpace, 40961, -1)
IE_EXIF_SETTER(SetEXIFExifImageWidth, int, EXIFPixelXDimension, 40962, 0)
IE_EXIF_SETTER(SetEXIFExifImageHeight, int, EXIFPixelYDimension, 40963, 0)
IE_EXIF_SETTER(SetEXIFFocalPlaneXResolution, double, EXIFFocalPlaneXResolution, 41486, -1)
IE_EXIF_SETTER(SetEXIFFocalPlaneYResolution, double, EXIFFocalPlaneYResolution, 41487, -1)
IE_EXIF_SETTER(SetEXIFFocalPlaneResolutionUnit, int, EXIFFocalPlaneResolutionUnit, 41488, -1)
IE_EXIF_SETTER(SetEXIFExposureIndex, double, EXIFExposureIndex, 41493, -1)
IE_EXIF_SETTER(SetEXIFSensingMethod, int, EXIFSensingMethod, 41495, -1)
IE_EXIF_SETTER(SetEXIFFileSource, int, EXIFFileSource, 41728, -1)
IE_EXIF_SETTER(SetEXIFSceneType, int, EXIFSceneType, 41729, -1)

#undef IE_EXIF_SETTER

// ---- Indexed fields

#define IE_EXIF_INDEXED(Name, Type, Field, Absent)                         \
  Type TIOParamsVals::Get##Name(int i) const {                             \
    constexpr int n = sizeof(Field) / sizeof(Field[0]);                    \
    return i >= 0 && i < n ? Field[i] : (Absent);                          \
  }                                                                        \
  void TIOParamsVals::Set##Name(int i, Type v) {                           \
    if (i >= 0 && i < int(sizeof(Field) / sizeof(Field[0]))) Field[i] = v; \
  }

IE_EXIF_INDEXED(EXIFISOSpeedRatings, int, EXIFISOSpeedRatings, 0)
IE_EXIF_INDEXED(EXIFWhitePoint, double, EXIFWhitePoint, -1)
IE_EXIF_INDEXED(EXIFPrimaryChromaticities, double, EXIFPrimaryChromaticities, -1)
IE_EXIF_INDEXED(EXIFYCbCrCoefficients, double, EXIFYCbCrCoefficients, -1)
IE_EXIF_INDEXED(EXIFReferenceBlackWhite, double, EXIFReferenceBlackWhite, -1)

#undef IE_EXIF_INDEXED

// ---- Fields with effects beyond their own value

void TIOParamsVals::SetEXIFXResolution(double v) {
  // The record's DPI is a whole number and the EXIF value is not: 299.99 gives a DPI of 299 while
  // EXIFXResolution keeps 299.99. The exact value is stored last, so it stands whatever SetDpiX
  // does.
  SetDpiX(static_cast<int>(std::trunc(v)));
  EXIFXResolution = v;
}

// Works as the horizontal setter does: 72.5 gives a vertical DPI of 72 and stays 72.5 in the EXIF
// field.
void TIOParamsVals::SetEXIFYResolution(double v) {
  SetDpiY(static_cast<int>(std::trunc(v)));
  EXIFYResolution = v;
}

// Leaves all the work to SetOrientation; unlike the generated setters, it touches neither the
// field nor the tag list itself.
void TIOParamsVals::SetEXIFOrientation(int v) {
  SetOrientation(v);
}

// ---- Whole-record copy

void TIOParamsVals::Assign(const TIOParamsVals& source) {
  // The steps below take two separate records for granted, so copying a record onto itself ends
  // here.
  if (&source == this) return;
  // The media frame count and delay stay those of the receiving record. They are put aside because
  // the field copy that follows overwrites them.
  const int mediaFrameCount = MediaFrameCount, mediaFrameDelay = MediaFrameDelayTime;
  // Copies the whole base part in one assignment, so a plain field added to TIOParamsFields is
  // carried over without a line here. A member declared outside it needs its own step below.
  static_cast<TIOParamsFields&>(*this) = source;
  MediaFrameCount = mediaFrameCount;
  MediaFrameDelayTime = mediaFrameDelay;
  // Through the setters, so an attached view follows and every copy agrees.
  SetDpiX(source.DpiX);
  SetDpiY(source.DpiY);
  // These follow the DPI setters, which take whole numbers, so that the source's fractional
  // resolutions are the ones that remain.
  EXIFXResolution = source.EXIFXResolution;
  EXIFYResolution = source.EXIFYResolution;
  SetImageIndex(source.ImageIndex);
  SetLoadEXIFThumbnail(source.LoadEXIFThumbnail);

  // The contents go into the objects this record already holds, so references to its lists stay
  // valid across the copy.
  IPTCInfo.Assign(&source.IPTCInfo);
  JpegMarkers.Assign(&source.JpegMarkers);
  DICOMTags.Assign(source.DICOMTags);
  PnmComments.Assign(source.PnmComments);
  GifComments.Assign(source.GifComments);
  PngTextKeys.Assign(source.PngTextKeys);
  PngTextValues.Assign(source.PngTextValues);
  EXIFMakerNote.Assign(&source.EXIFMakerNote);

  // Goes through the getter because annot_ may still be null here. A source without annotations
  // clears the ones this record had.
  if (source.annot_)
    GetImagingAnnot()->Assign(source.annot_.get());
  else
    annot_.reset();
  // Makes one profile match the source's: dropped when the source has none, created when only this
  // record lacks it, and otherwise refilled in place.
  auto copyProfile = [](std::unique_ptr<TIEICC>& mine, const std::unique_ptr<TIEICC>& theirs) {
    if (!theirs) {
      mine.reset();
      return;
    }
    if (!mine) mine = std::make_unique<TIEICC>();
    mine->Assign(theirs.get());
  };
  copyProfile(inputICC_, source.inputICC_);
  copyProfile(outputICC_, source.outputICC_);
  copyProfile(defaultICC_, source.defaultICC_);
  if (source.EXIFThumbnail) {
    if (!EXIFThumbnail) EXIFThumbnail = std::make_unique<TIEBitmap>();
    EXIFThumbnail->Assign(source.EXIFThumbnail.get());
  }
}

// ---- Description for the open dialog

std::string GetParamsDescription(const TIOParamsVals& p) {
  std::string text;
  // A type without format information leaves the text empty, and the switch below can still append
  // its details.
  if (const TIEFileFormatInfo* e = GetFileFormatInfo(p.FileType))
    text = e->Description + " (" + GetFormatExtension(p.FileType, 0) + ")";
  // The names are looked up by position, so their order must follow the numeric values of the
  // field. TiffCompression 5 gives " LZW", while 11 or a negative value gives an empty text
  // instead of reading past the list.
  auto pick = [](int v, std::initializer_list<const char*> names) -> std::string {
    return v >= 0 && v < int(names.size()) ? names.begin()[v] : "";
  };
  switch (p.FileType) {
    case ioTIFF:
      text += pick(p.TiffCompression,
                   {" Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D", " Group 4 Fax",
                    " LZW", " Jpeg v.5", " Jpeg", " PackBits RLE", " ZIP", " Deflate"});
      break;
    case ioGIF:
      if (p.GifInterlaced) text += " Interlaced";
      break;
    case ioJPEG:
      // Value 0 has an empty name on purpose of position: it adds nothing and keeps 1 at " Gray
      // level" and 3 at " CMYK".
      text += pick(p.JpegColorSpace, {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"});
      break;
    case ioPCX:
      if (p.PcxCompression == 0) text += " Uncompressed";
      break;
    case ioBMP:
      // The value is a position, not the version number itself: 1 reads " ver.3".
      text += pick(p.BmpVersion, {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"});
      break;
    case ioPNG:
      if (p.PngInterlaced) text += " Interlaced";
      break;
    case ioTGA:
      text += p.TgaCompressed ? " Compressed" : " Uncompressed";
      break;
    case ioJP2:
    case ioJ2K:
      text += pick(p.J2000ColorSpace, {" Gray level", " RGB", " YCbCr"});
      break;
    case ioRAW:
      text += " (" + p.RawCamera + ")";
      break;
    default:
      break;
  }
  return text;
}

}  // namespace imaging
