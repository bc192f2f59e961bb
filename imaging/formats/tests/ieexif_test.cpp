// The EXIF block: the whole EXIF group copied, written and read back, the
// thumbnail, blocks that are not what they say, TIFF headers inside raw
// files and the previews of a raw file.
#include "imaging/formats/ieexif.h"

#include <gtest/gtest.h>

#include <cstring>

#include "FormatsTestUtil.h"
#include "imaging/core/iemask.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/imagingio_params.h"

using namespace imaging;
using namespace fmttest;

namespace {

// Every field of the EXIF group set to something other than its absent
// value, as the writer can keep it.
void FillGroup(TIOParamsVals& p) {
  p.EXIFImageDescription = "A description";
  p.EXIFMake = "Maker";
  p.EXIFModel = "Model 7";
  p.SetEXIFOrientation(6);
  p.SetEXIFXResolution(180);
  p.SetEXIFYResolution(90);
  p.EXIFResolutionUnit = 2;
  p.EXIFSoftware = "Software 1.0";
  p.EXIFDateTime = "2024:01:02 03:04:05";
  p.EXIFArtist = "An artist";
  p.EXIFWhitePoint[0] = 0.3125;
  p.EXIFWhitePoint[1] = 0.25;
  for (int i = 0; i < 6; ++i) p.EXIFPrimaryChromaticities[i] = 0.125 * (i + 1);
  for (int i = 0; i < 3; ++i) p.EXIFYCbCrCoefficients[i] = 0.25 * (i + 1);
  p.EXIFYCbCrPositioning = 2;
  for (int i = 0; i < 6; ++i) p.EXIFReferenceBlackWhite[i] = 16.0 * (i + 1);
  p.EXIFCopyright = "(c) someone";
  p.EXIFRating = 3;
  p.EXIFXPTitle = u"Title \u00e9";
  p.EXIFXPComment = u"Comment";
  p.EXIFXPAuthor = u"Author";
  p.EXIFXPKeywords = u"one;two";
  p.EXIFXPSubject = u"Subject";

  p.SetEXIFExposureTime(0.004);
  p.SetEXIFFNumber(2.8);
  p.SetEXIFExposureProgram(2);
  p.EXIFISOSpeedRatings[0] = 200;
  p.EXIFISOSpeedRatings[1] = 400;
  p.EXIFExifVersion = "0230";
  p.EXIFDateTimeOriginal = "2024:01:02 03:04:06";
  p.EXIFDateTimeDigitized = "2024:01:02 03:04:07";
  p.SetEXIFCompressedBitsPerPixel(4);
  p.SetEXIFShutterSpeedValue(-1.5);
  p.SetEXIFApertureValue(2.96875);
  p.SetEXIFBrightnessValue(-0.75);
  p.SetEXIFExposureBiasValue(-0.5);
  p.SetEXIFMaxApertureValue(1.5);
  p.SetEXIFSubjectDistance(3.25);
  p.SetEXIFMeteringMode(5);
  p.SetEXIFLightSource(11);
  p.SetEXIFFlash(16);
  p.SetEXIFFocalLength(20);
  p.EXIFSubsecTime = "12";
  p.EXIFSubsecTimeOriginal = "34";
  p.EXIFSubsecTimeDigitized = "56";
  p.EXIFFlashpixVersion = "0100";
  p.SetEXIFColorSpace(1);
  p.SetEXIFExifImageWidth(4000);
  p.SetEXIFExifImageHeight(3000);
  p.EXIFRelatedSoundFile = "SOUND.WAV";
  p.SetEXIFFocalPlaneXResolution(2000);
  p.SetEXIFFocalPlaneYResolution(1500);
  p.SetEXIFFocalPlaneResolutionUnit(3);
  p.SetEXIFExposureIndex(100);
  p.SetEXIFSensingMethod(2);
  p.SetEXIFFileSource(3);
  p.SetEXIFSceneType(1);
  p.EXIFUserComment = u"A comment";
  p.EXIFUserCommentCode = std::string("UNICODE\0", 8);
  p.EXIFExposureMode = 1;
  p.EXIFWhiteBalance = 0;
  p.EXIFDigitalZoomRatio = 1.5;
  p.EXIFFocalLengthIn35mmFilm = 40;
  p.EXIFSceneCaptureType = 2;
  p.EXIFGainControl = 1;
  p.EXIFContrast = 2;
  p.EXIFSaturation = 0;
  p.EXIFSharpness = 1;
  p.EXIFSubjectDistanceRange = 3;
  p.EXIFImageUniqueID = "0123456789abcdef";
  const uint8_t note[] = {2, 0, 1, 0, 3,  0, 1, 0, 0, 0, 7, 0, 0,   0,   2,   0,   2,   0,
                          6, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 'v', 'a', 'l', 'u', 'e', 0};
  platform::TMemoryStream ns;
  ns.WriteBuffer(note, sizeof note);
  ns.SetPosition(0);
  ASSERT_TRUE(p.EXIFMakerNote.ReadFromStream(ns, sizeof note, true));

  p.EXIFGPSVersionID = "2.3.0.0";
  const char* refs[] = {"N", "E", "A", "3", "K", "T", "M", "S", "W", "T", "K"};
  std::string* refFields[] = {
      &p.EXIFGPSLatitudeRef,     &p.EXIFGPSLongitudeRef,    &p.EXIFGPSStatus,
      &p.EXIFGPSMeasureMode,     &p.EXIFGPSSpeedRef,        &p.EXIFGPSTrackRef,
      &p.EXIFGPSImgDirectionRef, &p.EXIFGPSDestLatitudeRef, &p.EXIFGPSDestLongitudeRef,
      &p.EXIFGPSDestBearingRef,  &p.EXIFGPSDestDistanceRef};
  for (int i = 0; i < 11; ++i) *refFields[i] = refs[i];
  double* triples[] = {p.EXIFGPSLatitude, p.EXIFGPSLongitude, p.EXIFGPSTimeStamp,
                       p.EXIFGPSDestLatitude, p.EXIFGPSDestLongitude};
  for (int t = 0; t < 5; ++t)
    for (int i = 0; i < 3; ++i) triples[t][i] = 10 * t + i + 0.5;
  p.EXIFGPSAltitudeRef = "1";
  p.EXIFGPSAltitude = 123.25;
  p.EXIFGPSDOP = 1.5;
  p.EXIFGPSSpeed = 12.5;
  p.EXIFGPSTrack = 45.25;
  p.EXIFGPSImgDirection = 90.5;
  p.EXIFGPSDestBearing = 180.75;
  p.EXIFGPSDestDistance = 3.125;
  p.EXIFGPSSatellites = "07";
  p.EXIFGPSMapDatum = "WGS-84";
  p.EXIFGPSDateStamp = "2024:01:02";
}

std::vector<uint8_t> NoteDirectory(const TIOParamsVals& p) {
  // A stream's size is not a const query; the directory is only read.
  auto& d = const_cast<platform::TMemoryStream&>(p.EXIFMakerNote.Directory());
  return std::vector<uint8_t>(d.Memory(), d.Memory() + d.Size());
}

void ExpectSameGroup(const TIOParamsVals& a, const TIOParamsVals& b) {
  EXPECT_EQ(a.EXIFImageDescription, b.EXIFImageDescription);
  EXPECT_EQ(a.EXIFMake, b.EXIFMake);
  EXPECT_EQ(a.EXIFModel, b.EXIFModel);
  EXPECT_EQ(a.EXIFOrientation, b.EXIFOrientation);
  EXPECT_EQ(a.TiffOrientation, b.TiffOrientation);
  EXPECT_DOUBLE_EQ(a.EXIFXResolution, b.EXIFXResolution);
  EXPECT_DOUBLE_EQ(a.EXIFYResolution, b.EXIFYResolution);
  EXPECT_EQ(a.DpiX, b.DpiX);
  EXPECT_EQ(a.DpiY, b.DpiY);
  EXPECT_EQ(a.EXIFResolutionUnit, b.EXIFResolutionUnit);
  EXPECT_EQ(a.EXIFSoftware, b.EXIFSoftware);
  EXPECT_EQ(a.EXIFDateTime, b.EXIFDateTime);
  EXPECT_EQ(a.EXIFArtist, b.EXIFArtist);
  for (int i = 0; i < 2; ++i) EXPECT_DOUBLE_EQ(a.EXIFWhitePoint[i], b.EXIFWhitePoint[i]);
  for (int i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(a.EXIFPrimaryChromaticities[i], b.EXIFPrimaryChromaticities[i]);
  for (int i = 0; i < 3; ++i)
    EXPECT_DOUBLE_EQ(a.EXIFYCbCrCoefficients[i], b.EXIFYCbCrCoefficients[i]);
  EXPECT_EQ(a.EXIFYCbCrPositioning, b.EXIFYCbCrPositioning);
  for (int i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(a.EXIFReferenceBlackWhite[i], b.EXIFReferenceBlackWhite[i]);
  EXPECT_EQ(a.EXIFCopyright, b.EXIFCopyright);
  EXPECT_EQ(a.EXIFRating, b.EXIFRating);
  EXPECT_EQ(a.EXIFXPTitle, b.EXIFXPTitle);
  EXPECT_EQ(a.EXIFXPComment, b.EXIFXPComment);
  EXPECT_EQ(a.EXIFXPAuthor, b.EXIFXPAuthor);
  EXPECT_EQ(a.EXIFXPKeywords, b.EXIFXPKeywords);
  EXPECT_EQ(a.EXIFXPSubject, b.EXIFXPSubject);

  const double rationals[][2] = {
      {a.EXIFExposureTime, b.EXIFExposureTime},
      {a.EXIFFNumber, b.EXIFFNumber},
      {a.EXIFCompressedBitsPerPixel, b.EXIFCompressedBitsPerPixel},
      {a.EXIFShutterSpeedValue, b.EXIFShutterSpeedValue},
      {a.EXIFApertureValue, b.EXIFApertureValue},
      {a.EXIFBrightnessValue, b.EXIFBrightnessValue},
      {a.EXIFExposureBiasValue, b.EXIFExposureBiasValue},
      {a.EXIFMaxApertureValue, b.EXIFMaxApertureValue},
      {a.EXIFSubjectDistance, b.EXIFSubjectDistance},
      {a.EXIFFocalLength, b.EXIFFocalLength},
      {a.EXIFFocalPlaneXResolution, b.EXIFFocalPlaneXResolution},
      {a.EXIFFocalPlaneYResolution, b.EXIFFocalPlaneYResolution},
      {a.EXIFExposureIndex, b.EXIFExposureIndex},
      {a.EXIFDigitalZoomRatio, b.EXIFDigitalZoomRatio},
  };
  for (const auto& r : rationals) EXPECT_DOUBLE_EQ(r[0], r[1]);
  const int integers[][2] = {
      {a.EXIFExposureProgram, b.EXIFExposureProgram},
      {a.EXIFISOSpeedRatings[0], b.EXIFISOSpeedRatings[0]},
      {a.EXIFISOSpeedRatings[1], b.EXIFISOSpeedRatings[1]},
      {a.EXIFMeteringMode, b.EXIFMeteringMode},
      {a.EXIFLightSource, b.EXIFLightSource},
      {a.EXIFFlash, b.EXIFFlash},
      {a.EXIFColorSpace, b.EXIFColorSpace},
      {a.EXIFPixelXDimension, b.EXIFPixelXDimension},
      {a.EXIFPixelYDimension, b.EXIFPixelYDimension},
      {a.EXIFFocalPlaneResolutionUnit, b.EXIFFocalPlaneResolutionUnit},
      {a.EXIFSensingMethod, b.EXIFSensingMethod},
      {a.EXIFFileSource, b.EXIFFileSource},
      {a.EXIFSceneType, b.EXIFSceneType},
      {a.EXIFExposureMode, b.EXIFExposureMode},
      {a.EXIFWhiteBalance, b.EXIFWhiteBalance},
      {a.EXIFFocalLengthIn35mmFilm, b.EXIFFocalLengthIn35mmFilm},
      {a.EXIFSceneCaptureType, b.EXIFSceneCaptureType},
      {a.EXIFGainControl, b.EXIFGainControl},
      {a.EXIFContrast, b.EXIFContrast},
      {a.EXIFSaturation, b.EXIFSaturation},
      {a.EXIFSharpness, b.EXIFSharpness},
      {a.EXIFSubjectDistanceRange, b.EXIFSubjectDistanceRange},
  };
  for (size_t i = 0; i < std::size(integers); ++i) EXPECT_EQ(integers[i][0], integers[i][1]) << i;
  EXPECT_EQ(a.EXIFExifVersion, b.EXIFExifVersion);
  EXPECT_EQ(a.EXIFFlashpixVersion, b.EXIFFlashpixVersion);
  EXPECT_EQ(a.EXIFDateTimeOriginal, b.EXIFDateTimeOriginal);
  EXPECT_EQ(a.EXIFDateTimeDigitized, b.EXIFDateTimeDigitized);
  EXPECT_EQ(a.EXIFSubsecTime, b.EXIFSubsecTime);
  EXPECT_EQ(a.EXIFSubsecTimeOriginal, b.EXIFSubsecTimeOriginal);
  EXPECT_EQ(a.EXIFSubsecTimeDigitized, b.EXIFSubsecTimeDigitized);
  EXPECT_EQ(a.EXIFRelatedSoundFile, b.EXIFRelatedSoundFile);
  EXPECT_EQ(a.EXIFImageUniqueID, b.EXIFImageUniqueID);
  EXPECT_EQ(a.EXIFUserComment, b.EXIFUserComment);
  EXPECT_EQ(a.EXIFUserCommentCode, b.EXIFUserCommentCode);
  ASSERT_EQ(a.EXIFMakerNote.Entries().size(), b.EXIFMakerNote.Entries().size());
  EXPECT_EQ(NoteDirectory(a), NoteDirectory(b));
  // The setters kept the same tags listed (in any order).
  std::vector<int> ta = a.EXIFTags, tb = b.EXIFTags;
  std::sort(ta.begin(), ta.end());
  std::sort(tb.begin(), tb.end());
  EXPECT_EQ(ta, tb);

  const std::pair<const std::string*, const std::string*> texts[] = {
      {&a.EXIFGPSVersionID, &b.EXIFGPSVersionID},
      {&a.EXIFGPSLatitudeRef, &b.EXIFGPSLatitudeRef},
      {&a.EXIFGPSLongitudeRef, &b.EXIFGPSLongitudeRef},
      {&a.EXIFGPSStatus, &b.EXIFGPSStatus},
      {&a.EXIFGPSMeasureMode, &b.EXIFGPSMeasureMode},
      {&a.EXIFGPSSpeedRef, &b.EXIFGPSSpeedRef},
      {&a.EXIFGPSTrackRef, &b.EXIFGPSTrackRef},
      {&a.EXIFGPSImgDirectionRef, &b.EXIFGPSImgDirectionRef},
      {&a.EXIFGPSDestLatitudeRef, &b.EXIFGPSDestLatitudeRef},
      {&a.EXIFGPSDestLongitudeRef, &b.EXIFGPSDestLongitudeRef},
      {&a.EXIFGPSDestBearingRef, &b.EXIFGPSDestBearingRef},
      {&a.EXIFGPSDestDistanceRef, &b.EXIFGPSDestDistanceRef},
      {&a.EXIFGPSAltitudeRef, &b.EXIFGPSAltitudeRef},
      {&a.EXIFGPSSatellites, &b.EXIFGPSSatellites},
      {&a.EXIFGPSMapDatum, &b.EXIFGPSMapDatum},
      {&a.EXIFGPSDateStamp, &b.EXIFGPSDateStamp},
  };
  for (const auto& [x, y] : texts) EXPECT_EQ(*x, *y);
  const double* triples[][2] = {{a.EXIFGPSLatitude, b.EXIFGPSLatitude},
                                {a.EXIFGPSLongitude, b.EXIFGPSLongitude},
                                {a.EXIFGPSTimeStamp, b.EXIFGPSTimeStamp},
                                {a.EXIFGPSDestLatitude, b.EXIFGPSDestLatitude},
                                {a.EXIFGPSDestLongitude, b.EXIFGPSDestLongitude}};
  for (const auto& t : triples)
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(t[0][i], t[1][i]);
  const double singles[][2] = {{a.EXIFGPSAltitude, b.EXIFGPSAltitude},
                               {a.EXIFGPSDOP, b.EXIFGPSDOP},
                               {a.EXIFGPSSpeed, b.EXIFGPSSpeed},
                               {a.EXIFGPSTrack, b.EXIFGPSTrack},
                               {a.EXIFGPSImgDirection, b.EXIFGPSImgDirection},
                               {a.EXIFGPSDestBearing, b.EXIFGPSDestBearing},
                               {a.EXIFGPSDestDistance, b.EXIFGPSDestDistance}};
  for (const auto& s : singles) EXPECT_DOUBLE_EQ(s[0], s[1]);
}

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
  EXPECT_EQ(target.EXIFGPSDestLatitudeRef, "S");
  EXPECT_EQ(target.EXIFGPSDestLongitudeRef, "W");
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
  EXPECT_EQ(std::memcmp(block.data(), "Exif\0\0II", 8), 0);

  TIOParamsVals back;
  ASSERT_TRUE(LoadExifFromBuffer(block.data(), static_cast<int64_t>(block.size()), back));
  EXPECT_TRUE(back.HasEXIFData);
  ExpectSameGroup(source, back);
  // The thumbnail comes upright: the record says the camera was turned.
  ASSERT_TRUE(back.EXIFThumbnail);
  EXPECT_EQ(back.EXIFThumbnail->Width(), 30);
  EXPECT_EQ(back.EXIFThumbnail->Height(), 40);

  // Without the header the block is the bare TIFF, which the TIFF reader reads.
  const std::vector<uint8_t> bare = SaveExifToBuffer(source, false);
  EXPECT_EQ(bare.size() + 6, block.size());
  EXPECT_EQ(std::memcmp(bare.data(), block.data() + 6, bare.size()), 0);
}

TEST(ExifBlock, ARecordWithoutThumbnailMakesOneDirectory) {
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
    EXPECT_FALSE(LoadExifFromBuffer(data.data(), static_cast<int64_t>(data.size()), p));
    EXPECT_EQ(p.EXIFMake, "Kept");
    EXPECT_FALSE(p.HasEXIFData);
  }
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
  for (size_t i = 6; i + 2 < block.size() && !spoiled; ++i)
    if (block[i] == 0xFF && block[i + 1] == 0xD8 && block[i + 2] == 0xFF) {
      block[i] = block[i + 1] = 0;
      spoiled = true;
    }
  ASSERT_TRUE(spoiled);
  TIOParamsVals back;
  ASSERT_TRUE(LoadExifFromBuffer(block.data(), static_cast<int64_t>(block.size()), back));
  EXPECT_EQ(back.EXIFModel, "Model");
  EXPECT_TRUE(back.EXIFThumbnail->IsEmpty());
}

TEST(ExifBlock, OrientationOfABlockWithoutReadingIt) {
  for (int o : {1, 3, 6, 8}) {
    TIOParamsVals p;
    p.HasEXIFData = true;
    p.SetEXIFOrientation(o);
    const std::vector<uint8_t> block = SaveExifToBuffer(p, true);
    EXPECT_EQ(ExifBlockOrientation(block.data(), static_cast<int64_t>(block.size())), o);
  }
  EXPECT_EQ(ExifBlockOrientation("Exif\0\0MM", 8), 1);
}

TEST(ExifBlock, TiffHeadersInsideRawFiles) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int64_t expected;
  };
  std::vector<uint8_t> padded(40, 0);
  const uint8_t mm[] = {'M', 'M', 0, 42, 0, 0, 0, 8};
  padded.insert(padded.end(), mm, mm + 8);
  padded.resize(60, 0);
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
  EXPECT_TRUE(ReadTiffExif(m, p));
  EXPECT_EQ(m.Position(), 2);
  EXPECT_EQ(p.EXIFMake, "Maker");
  EXPECT_EQ(p.EXIFGPSDestLongitudeRef, "W");
  EXPECT_EQ(p.EXIFMakerNote.Entries().size(), 2u);
  EXPECT_TRUE(p.EXIFThumbnail && p.EXIFThumbnail->IsEmpty());
}
