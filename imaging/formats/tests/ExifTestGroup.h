// A parameter record with every field of its EXIF group set, and the
// comparison of two records' groups, for the EXIF tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_params.h"

namespace fmttest {

using imaging::TIOParamsVals;

// Every field of the EXIF group set to something other than its absent
// value, as the writer can keep it.
inline void FillGroup(TIOParamsVals& p) {
  p.EXIFImageDescription = "A description";
  p.EXIFMake = "Maker";
  p.EXIFModel = "Model 7";
  // Many numbers go through setters while the text and array members are assigned directly. Keep
  // each setter call as it is: ExpectSameGroup also compares EXIFTags, TiffOrientation, DpiX and
  // DpiY, which are not named here, so a plain assignment could leave them out of step.
  p.SetEXIFOrientation(6);
  // The two resolutions differ, so code that exchanges X and Y fails the comparison.
  p.SetEXIFXResolution(180);
  p.SetEXIFYResolution(90);
  p.EXIFResolutionUnit = 2;
  p.EXIFSoftware = "Software 1.0";
  p.EXIFDateTime = "2024:01:02 03:04:05";
  p.EXIFArtist = "An artist";
  // Both are fractions over a power of two, 5/16 and 1/4, so a double holds them exactly and a
  // stored ratio of small integers divides back to the same value.
  p.EXIFWhitePoint[0] = 0.3125;
  p.EXIFWhitePoint[1] = 0.25;
  // Each element gets its own value, here 0.125 up to 0.75, so that elements written in the wrong
  // order or repeated from the first one show up.
  for (int i = 0; i < 6; ++i) p.EXIFPrimaryChromaticities[i] = 0.125 * (i + 1);
  for (int i = 0; i < 3; ++i) p.EXIFYCbCrCoefficients[i] = 0.25 * (i + 1);
  p.EXIFYCbCrPositioning = 2;
  for (int i = 0; i < 6; ++i) p.EXIFReferenceBlackWhite[i] = 16.0 * (i + 1);
  p.EXIFCopyright = "(c) someone";
  p.EXIFRating = 3;
  // The last letter lies outside ASCII, so a conversion that narrows the UTF-16 text to ASCII
  // changes the title.
  p.EXIFXPTitle = u"Title \u00e9";
  p.EXIFXPComment = u"Comment";
  p.EXIFXPAuthor = u"Author";
  p.EXIFXPKeywords = u"one;two";
  p.EXIFXPSubject = u"Subject";

  // As ratios these are 1/250 and 14/5, which binary cannot hold exactly. The comparison therefore
  // has to allow for rounding in the last places.
  p.SetEXIFExposureTime(0.004);
  p.SetEXIFFNumber(2.8);
  p.SetEXIFExposureProgram(2);
  p.EXIFISOSpeedRatings[0] = 200;
  p.EXIFISOSpeedRatings[1] = 400;
  p.EXIFExifVersion = "0230";
  p.EXIFDateTimeOriginal = "2024:01:02 03:04:06";
  p.EXIFDateTimeDigitized = "2024:01:02 03:04:07";
  p.SetEXIFCompressedBitsPerPixel(4);
  // EXIF stores shutter speed, brightness and exposure bias as signed rationals. The negative
  // values here would be spoiled if one of them were written or read as unsigned.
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
  // ExpectSameGroup has no member of this name to compare; it looks at EXIFPixelXDimension and
  // EXIFPixelYDimension. Width and height differ so that a swap is noticed.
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
  // The explicit length keeps the closing NUL, since EXIF character codes take eight bytes. Built
  // from the literal alone, the string would stop after the seven letters.
  p.EXIFUserCommentCode = std::string("UNICODE\0", 8);
  p.EXIFExposureMode = 1;
  // Zero is a real setting here, as it is for the saturation below. Code that takes zero to mean a
  // missing tag would drop it.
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
  // The note is taken from a stream, so the bytes are first copied into one in memory. The array
  // holds bytes, so sizeof gives the exact length for both calls.
  platform::TMemoryStream ns;
  ns.WriteBuffer(note, sizeof note);
  // Writing leaves the position behind the last byte, so it must go back to the start before the
  // note is read.
  ns.SetPosition(0);
  // A fatal assertion returns from this function alone, which is why the function has to return
  // void. If it fails, the GPS members below stay unset and the calling test runs on unless it
  // checks for the failure.
  ASSERT_TRUE(p.EXIFMakerNote.ReadFromStream(ns, sizeof note, true));

  // The text form stands for the four version bytes that EXIF stores in the GPS directory.
  p.EXIFGPSVersionID = "2.3.0.0";
  // The letters and the member pointers below are matched by position: refs[3], "3", goes to
  // EXIFGPSMeasureMode and refs[10], "K", to EXIFGPSDestDistanceRef. A new entry needs the same
  // place in both lists and a higher bound in the loop.
  const char* refs[] = {"N", "E", "A", "3", "K", "T", "M", "S", "W", "T", "K"};
  std::string* refFields[] = {
      &p.EXIFGPSLatitudeRef,     &p.EXIFGPSLongitudeRef,    &p.EXIFGPSStatus,
      &p.EXIFGPSMeasureMode,     &p.EXIFGPSSpeedRef,        &p.EXIFGPSTrackRef,
      &p.EXIFGPSImgDirectionRef, &p.EXIFGPSDestLatitudeRef, &p.EXIFGPSDestLongitudeRef,
      &p.EXIFGPSDestBearingRef,  &p.EXIFGPSDestDistanceRef};
  for (int i = 0; i < 11; ++i) *refFields[i] = refs[i];
  double* triples[] = {p.EXIFGPSLatitude, p.EXIFGPSLongitude, p.EXIFGPSTimeStamp,
                       p.EXIFGPSDestLatitude, p.EXIFGPSDestLongitude};
  // Row t holds 10t + 0.5, 10t + 1.5 and 10t + 2.5, so the fifth row is 40.5, 41.5, 42.5 and no
  // number occurs twice. The third row, the time stamp, is overwritten just below and must stay
  // ahead of those assignments.
  for (int t = 0; t < 5; ++t)
    for (int i = 0; i < 3; ++i) triples[t][i] = 10 * t + i + 0.5;
  // Whole hours and minutes, as a clock gives them.
  p.EXIFGPSTimeStamp[0] = 10;
  p.EXIFGPSTimeStamp[1] = 20;
  // Seconds may carry a fraction, so this one keeps its half while the hours and minutes are
  // whole.
  p.EXIFGPSTimeStamp[2] = 30.5;
  // EXIF puts the sign of the altitude in this reference, where 1 means below sea level, so the
  // altitude itself stays positive.
  p.EXIFGPSAltitudeRef = "1";
  p.EXIFGPSAltitude = 123.25;
  p.EXIFGPSDOP = 1.5;
  p.EXIFGPSSpeed = 12.5;
  p.EXIFGPSTrack = 45.25;
  p.EXIFGPSImgDirection = 90.5;
  p.EXIFGPSDestBearing = 180.75;
  p.EXIFGPSDestDistance = 3.125;
  // As text the leading zero counts; a detour through a number would turn it into "7".
  p.EXIFGPSSatellites = "07";
  p.EXIFGPSMapDatum = "WGS-84";
  p.EXIFGPSDateStamp = "2024:01:02";
}

// Copies the directory's bytes into a vector, so that two records can be compared by content and a
// failure can print the bytes. An empty directory gives an empty vector.
inline std::vector<uint8_t> NoteDirectory(const TIOParamsVals& p) {
  // A stream's size is not a const query; the directory is only read.
  auto& d = const_cast<platform::TMemoryStream&>(p.EXIFMakerNote.Directory());
  return std::vector<uint8_t>(d.Memory(), d.Memory() + d.Size());
}

// Nearly all checks are EXPECT, so one run reports every difference up to the maker note, where an
// ASSERT can end the function early. Failures carry line numbers of this header, so a caller that
// compares several records may want a SCOPED_TRACE to tell them apart.
inline void ExpectSameGroup(const TIOParamsVals& a, const TIOParamsVals& b) {
  EXPECT_EQ(a.EXIFImageDescription, b.EXIFImageDescription);
  EXPECT_EQ(a.EXIFMake, b.EXIFMake);
  EXPECT_EQ(a.EXIFModel, b.EXIFModel);
  EXPECT_EQ(a.EXIFOrientation, b.EXIFOrientation);
  // FillGroup does not assign this member by name, nor DpiX and DpiY below. Comparing them shows
  // whether both records agree in these values beside the EXIF ones.
  EXPECT_EQ(a.TiffOrientation, b.TiffOrientation);
  // EXPECT_DOUBLE_EQ accepts a difference of up to four units in the last place. That covers the
  // rounding of a value divided back from two integers, but not a ratio stored too coarsely.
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

  // The table holds copies of the values in pairs, one from each record. A failure in the loop
  // prints r[0] and r[1] with their values, not the member's name.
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
  // Braces refuse narrowing, so a member of a type wider than int would not compile here instead
  // of being cut short unnoticed.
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
  // The row number, counted from zero, is printed on failure: 3 means EXIFMeteringMode and 14
  // EXIFWhiteBalance. Moving rows changes what a reported number stands for.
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
  // String equality counts embedded and trailing NULs, so all eight bytes of the code are
  // compared.
  EXPECT_EQ(a.EXIFUserCommentCode, b.EXIFUserCommentCode);
  // A different number of entries ends the comparison here, and the tag list and the GPS members
  // are then not checked. With equal counts the raw directory bytes are compared next.
  ASSERT_EQ(a.EXIFMakerNote.Entries().size(), b.EXIFMakerNote.Entries().size());
  EXPECT_EQ(NoteDirectory(a), NoteDirectory(b));
  // The setters kept the same tags listed (in any order).
  std::vector<int> ta = a.EXIFTags, tb = b.EXIFTags;
  // Sorting copies leaves the records untouched. Repeats are kept, so a tag listed twice in one
  // record and once in the other still fails.
  std::sort(ta.begin(), ta.end());
  std::sort(tb.begin(), tb.end());
  EXPECT_EQ(ta, tb);

  // Pointers avoid copying the texts and stay valid because both records outlive the call.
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
  // The pointers must be followed: the addresses of two separate records differ even when their
  // texts are equal.
  for (const auto& [x, y] : texts) EXPECT_EQ(*x, *y);
  // The arrays decay to pointers and lose their length, so the loop's bound of 3 has to match the
  // members listed here.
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

// Four flat quadrants, so a turn or a mirror is plain in a lossy copy.
inline imaging::TRGB Quadrant(int x, int y, int w, int h) {
  // The order is top left, top right, bottom left, bottom right, as the index below counts them.
  const imaging::TRGB colours[] = {{0, 0, 230}, {0, 230, 0}, {230, 0, 0}, {230, 230, 230}};
  // Doubling before the integer division gives 0 for the first half and 1 for the second; x / w
  // alone would be 0 throughout. In a 10 x 10 picture, x = 7 and y = 2 give 0 * 2 + 1, the top
  // right colour. x and y must lie inside the picture, and with an odd size the first half gets
  // the extra column or row.
  return colours[(y * 2 / h) * 2 + x * 2 / w];
}

// The picture a camera turned by EXIF Orientation stores for the upright
// W x H quadrants (its sides exchanged for 5 to 8).
inline std::unique_ptr<imaging::TIEBitmap> Turned(int orientation, int w, int h) {
  const bool sideways = orientation >= 5;
  auto s =
      std::make_unique<imaging::TIEBitmap>(sideways ? h : w, sideways ? w : h, imaging::ie24RGB);
  // The loops run over the upright picture and look up where each pixel is stored, so each of the
  // eight orientations fills every stored pixel exactly once.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Both tables are indexed by orientation, with entry 0 as a filler equal to entry 1. For
      // orientation 6 and a 4 x 2 picture, the upright corner (0, 0) is stored at (0, 3) and (3,
      // 0) at (0, 0), in a bitmap 2 wide and 4 high.
      const int sx[] = {x, x, w - 1 - x, w - 1 - x, x, y, y, h - 1 - y, h - 1 - y};
      const int sy[] = {y, y, y, h - 1 - y, h - 1 - y, x, w - 1 - x, w - 1 - x, x};
      const int o = orientation >= 1 && orientation <= 8 ? orientation : 1;
      s->SetPixel24(sx[o], sy[o], Quadrant(x, y, w, h));
    }
  return s;
}

}  // namespace fmttest
