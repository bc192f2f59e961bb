// EXIF against exiftool: pictures it writes (every orientation, both
// resolution units, every GPS tag, a maker note, a thumbnail) read here as it
// reads them; what we save read by it as we meant it; and camera photos of
// the test material saved again with every tag the record holds unchanged.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ExifTestGroup.h"
#include "FormatsTestUtil.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_params.h"
#include "platform/SysUtils.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
using namespace fmttest;

namespace {

// ---- exiftool

// exiftool is the oracle CI installs; elsewhere its absence skips the test.
#define QP_REQUIRE_EXIFTOOL() QP_REQUIRE_PROGRAMS("exiftool", "libimage-exiftool-perl")

// The arguments go to the process as a list with no shell between, so names with spaces and values
// such as "(c) someone" need no quoting. The checks are EXPECTs: after a timeout or a bad exit
// code the test is marked failed, yet the caller still gets whatever was printed and must cope
// with empty output.
QByteArray RunExifTool(const QStringList& args) {
  QProcess p;
  p.start("exiftool", args);
  EXPECT_TRUE(p.waitForFinished(60000));
  const QByteArray out = p.readAllStandardOutput();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return out;
}

// exiftool's numbers (-n) for each file, every tag under its group (-a -G1).
std::vector<QJsonObject> ExifToolRead(const std::vector<std::string>& files) {
  // With -j the answer is one JSON array holding an object per file, and callers match objects to
  // files by position. The group in front of each name gives keys such as "IFD0:Make", the form
  // the table in Fields() uses.
  QStringList args{"-a", "-G1", "-n", "-j"};
  for (const std::string& f : files) args << QString::fromStdString(f);
  const QJsonArray all = QJsonDocument::fromJson(RunExifTool(args)).array();
  std::vector<QJsonObject> out;
  for (const QJsonValue& v : all) out.push_back(v.toObject());
  EXPECT_EQ(out.size(), files.size());
  // After a short or unreadable answer the list is filled up with empty objects, so callers can
  // index it by file without leaving its range; the EXPECT above has already recorded the failure.
  out.resize(files.size());
  return out;
}

// ---- The fields of the record, as exiftool names them

using Numbers = std::vector<double>;

// One row of the comparison table. Just one of the two functions is set: N() leaves text null and
// T() leaves numbers null, and ExpectRecordAsExifTool picks the way to compare by testing numbers.
struct Field {
  const char* key;
  // The record's value as exiftool prints it: numbers, or else text.
  std::function<Numbers(const TIOParamsVals&)> numbers;
  // Called only when numbers is null, so a row with neither would throw std::bad_function_call.
  std::function<std::string(const TIOParamsVals&)> text;
};

// The wide fields of the record are UTF-16 while the texts from the JSON are compared as UTF-8, so
// a title such as "Title é" has to be converted before the two can be equal.
std::string Utf8(const std::u16string& s) {
  return QString::fromStdU16String(s).toStdString();
}

// Takes degrees, minutes and seconds, three values, and gives decimal degrees: 51, 30, 0 becomes
// 51 + 30/60 + 0 = 51.5. The result carries no hemisphere; that is compared through the separate
// Ref tags.
double Degrees(const double* dms) {
  return dms[0] + dms[1] / 60 + dms[2] / 3600;
}

Numbers Nonzero(Numbers v) {
  while (!v.empty() && v.back() == 0) v.pop_back();
  // Only zeros at the end go: {200, 0} becomes {200}, {0, 100} stays whole, and all zeros become
  // an empty list.
  return v;
}

// Makes a row compared as numbers, within the tolerance of Near and with equal counts.
Field N(const char* key, std::function<Numbers(const TIOParamsVals&)> f) {
  return Field{key, std::move(f), nullptr};
}
// Makes a row compared as text, exactly apart from what Trimmed takes off the end of the record's
// value.
Field T(const char* key, std::function<std::string(const TIOParamsVals&)> f) {
  return Field{key, nullptr, std::move(f)};
}
// Short forms for fields that need no conversion beyond a cast. The field name is pasted into a
// lambda without captures, so it has to be a member of TIOParamsVals; the cast to double lets
// integer and floating fields share one form.
#define NUM(key, field) N(key, [](const TIOParamsVals& p) { return Numbers{double(p.field)}; })
#define TEXT(key, field) T(key, [](const TIOParamsVals& p) { return p.field; })
// For UTF-16 fields, which TEXT could not return as std::string.
#define WIDE(key, field) T(key, [](const TIOParamsVals& p) { return Utf8(p.field); })

// Every tag the record holds. The resolution is compared in inches: the
// reader turns centimetres into inches and the writer writes inches.
const std::vector<Field>& Fields() {
  // Built on the first call and then shared. The table serves two purposes: ExpectRecordAsExifTool
  // compares its rows, and ExpectTagsKept takes its keys as the tags that must survive a save.
  // Adding a row therefore also turns a tag that was merely reported as lost into one whose loss
  // fails the test.
  static const std::vector<Field> fields = {
      TEXT("IFD0:ImageDescription", EXIFImageDescription),
      TEXT("IFD0:Make", EXIFMake),
      TEXT("IFD0:Model", EXIFModel),
      TEXT("IFD0:Software", EXIFSoftware),
      TEXT("IFD0:ModifyDate", EXIFDateTime),
      TEXT("IFD0:Artist", EXIFArtist),
      TEXT("IFD0:Copyright", EXIFCopyright),
      N("IFD0:WhitePoint",
        [](const TIOParamsVals& p) { return Numbers(p.EXIFWhitePoint, p.EXIFWhitePoint + 2); }),
      N("IFD0:PrimaryChromaticities",
        [](const TIOParamsVals& p) {
          // The two pointers copy the whole array, the second being one past its end. The length
          // matters: the number of values is compared with what exiftool prints before the values
          // are.
          return Numbers(p.EXIFPrimaryChromaticities, p.EXIFPrimaryChromaticities + 6);
        }),
      N("IFD0:YCbCrCoefficients",
        [](const TIOParamsVals& p) {
          return Numbers(p.EXIFYCbCrCoefficients, p.EXIFYCbCrCoefficients + 3);
        }),
      NUM("IFD0:YCbCrPositioning", EXIFYCbCrPositioning),
      N("IFD0:ReferenceBlackWhite",
        [](const TIOParamsVals& p) {
          return Numbers(p.EXIFReferenceBlackWhite, p.EXIFReferenceBlackWhite + 6);
        }),
      NUM("IFD0:Rating", EXIFRating),
      WIDE("IFD0:XPTitle", EXIFXPTitle),
      WIDE("IFD0:XPComment", EXIFXPComment),
      WIDE("IFD0:XPAuthor", EXIFXPAuthor),
      WIDE("IFD0:XPKeywords", EXIFXPKeywords),
      WIDE("IFD0:XPSubject", EXIFXPSubject),
      NUM("ExifIFD:ExposureTime", EXIFExposureTime),
      NUM("ExifIFD:FNumber", EXIFFNumber),
      NUM("ExifIFD:ExposureProgram", EXIFExposureProgram),
      N("ExifIFD:ISO",
        [](const TIOParamsVals& p) {
          // The record has two slots for the speed and exiftool prints only the values stored.
          // With a single ISO of 200 the slots give {200, 0}, which has to shrink to {200} or the
          // counts would differ.
          return Nonzero({double(p.EXIFISOSpeedRatings[0]), double(p.EXIFISOSpeedRatings[1])});
        }),
      TEXT("ExifIFD:ExifVersion", EXIFExifVersion),
      TEXT("ExifIFD:DateTimeOriginal", EXIFDateTimeOriginal),
      TEXT("ExifIFD:CreateDate", EXIFDateTimeDigitized),
      NUM("ExifIFD:CompressedBitsPerPixel", EXIFCompressedBitsPerPixel),
      // exiftool gives these APEX values as seconds and f-numbers.
      N("ExifIFD:ShutterSpeedValue",
        [](const TIOParamsVals& p) { return Numbers{std::pow(2.0, -p.EXIFShutterSpeedValue)}; }),
      N("ExifIFD:ApertureValue",
        [](const TIOParamsVals& p) { return Numbers{std::pow(2.0, p.EXIFApertureValue / 2)}; }),
      NUM("ExifIFD:BrightnessValue", EXIFBrightnessValue),
      NUM("ExifIFD:ExposureCompensation", EXIFExposureBiasValue),
      N("ExifIFD:MaxApertureValue",
        [](const TIOParamsVals& p) { return Numbers{std::pow(2.0, p.EXIFMaxApertureValue / 2)}; }),
      NUM("ExifIFD:SubjectDistance", EXIFSubjectDistance),
      NUM("ExifIFD:MeteringMode", EXIFMeteringMode),
      NUM("ExifIFD:LightSource", EXIFLightSource),
      NUM("ExifIFD:Flash", EXIFFlash),
      NUM("ExifIFD:FocalLength", EXIFFocalLength),
      TEXT("ExifIFD:SubSecTime", EXIFSubsecTime),
      TEXT("ExifIFD:SubSecTimeOriginal", EXIFSubsecTimeOriginal),
      TEXT("ExifIFD:SubSecTimeDigitized", EXIFSubsecTimeDigitized),
      TEXT("ExifIFD:FlashpixVersion", EXIFFlashpixVersion),
      NUM("ExifIFD:ColorSpace", EXIFColorSpace),
      NUM("ExifIFD:ExifImageWidth", EXIFPixelXDimension),
      NUM("ExifIFD:ExifImageHeight", EXIFPixelYDimension),
      TEXT("ExifIFD:RelatedSoundFile", EXIFRelatedSoundFile),
      NUM("ExifIFD:FocalPlaneXResolution", EXIFFocalPlaneXResolution),
      NUM("ExifIFD:FocalPlaneYResolution", EXIFFocalPlaneYResolution),
      NUM("ExifIFD:FocalPlaneResolutionUnit", EXIFFocalPlaneResolutionUnit),
      NUM("ExifIFD:ExposureIndex", EXIFExposureIndex),
      NUM("ExifIFD:SensingMethod", EXIFSensingMethod),
      NUM("ExifIFD:FileSource", EXIFFileSource),
      NUM("ExifIFD:SceneType", EXIFSceneType),
      WIDE("ExifIFD:UserComment", EXIFUserComment),
      NUM("ExifIFD:ExposureMode", EXIFExposureMode),
      NUM("ExifIFD:WhiteBalance", EXIFWhiteBalance),
      NUM("ExifIFD:DigitalZoomRatio", EXIFDigitalZoomRatio),
      NUM("ExifIFD:FocalLengthIn35mmFormat", EXIFFocalLengthIn35mmFilm),
      NUM("ExifIFD:SceneCaptureType", EXIFSceneCaptureType),
      NUM("ExifIFD:GainControl", EXIFGainControl),
      NUM("ExifIFD:Contrast", EXIFContrast),
      NUM("ExifIFD:Saturation", EXIFSaturation),
      NUM("ExifIFD:Sharpness", EXIFSharpness),
      NUM("ExifIFD:SubjectDistanceRange", EXIFSubjectDistanceRange),
      TEXT("ExifIFD:ImageUniqueID", EXIFImageUniqueID),
      T("GPS:GPSVersionID",
        [](const TIOParamsVals& p) {
          std::string v = p.EXIFGPSVersionID;
          std::replace(v.begin(), v.end(), '.', ' ');
          return v;
        }),
      TEXT("GPS:GPSLatitudeRef", EXIFGPSLatitudeRef),
      N("GPS:GPSLatitude",
        [](const TIOParamsVals& p) { return Numbers{Degrees(p.EXIFGPSLatitude)}; }),
      TEXT("GPS:GPSLongitudeRef", EXIFGPSLongitudeRef),
      N("GPS:GPSLongitude",
        [](const TIOParamsVals& p) { return Numbers{Degrees(p.EXIFGPSLongitude)}; }),
      N("GPS:GPSAltitudeRef",
        [](const TIOParamsVals& p) { return Numbers{std::atof(p.EXIFGPSAltitudeRef.c_str())}; }),
      NUM("GPS:GPSAltitude", EXIFGPSAltitude),
      N("GPS:GPSTimeStamp",
        [](const TIOParamsVals& p) { return Numbers(p.EXIFGPSTimeStamp, p.EXIFGPSTimeStamp + 3); }),
      TEXT("GPS:GPSSatellites", EXIFGPSSatellites),
      TEXT("GPS:GPSStatus", EXIFGPSStatus),
      TEXT("GPS:GPSMeasureMode", EXIFGPSMeasureMode),
      NUM("GPS:GPSDOP", EXIFGPSDOP),
      TEXT("GPS:GPSSpeedRef", EXIFGPSSpeedRef),
      NUM("GPS:GPSSpeed", EXIFGPSSpeed),
      TEXT("GPS:GPSTrackRef", EXIFGPSTrackRef),
      NUM("GPS:GPSTrack", EXIFGPSTrack),
      TEXT("GPS:GPSImgDirectionRef", EXIFGPSImgDirectionRef),
      NUM("GPS:GPSImgDirection", EXIFGPSImgDirection),
      TEXT("GPS:GPSMapDatum", EXIFGPSMapDatum),
      TEXT("GPS:GPSDestLatitudeRef", EXIFGPSDestLatitudeRef),
      N("GPS:GPSDestLatitude",
        [](const TIOParamsVals& p) { return Numbers{Degrees(p.EXIFGPSDestLatitude)}; }),
      TEXT("GPS:GPSDestLongitudeRef", EXIFGPSDestLongitudeRef),
      N("GPS:GPSDestLongitude",
        [](const TIOParamsVals& p) { return Numbers{Degrees(p.EXIFGPSDestLongitude)}; }),
      TEXT("GPS:GPSDestBearingRef", EXIFGPSDestBearingRef),
      NUM("GPS:GPSDestBearing", EXIFGPSDestBearing),
      TEXT("GPS:GPSDestDistanceRef", EXIFGPSDestDistanceRef),
      NUM("GPS:GPSDestDistance", EXIFGPSDestDistance),
      TEXT("GPS:GPSDateStamp", EXIFGPSDateStamp),
  };
  return fields;
}

// exiftool's value as numbers: a number, or numbers in text split by
// spaces or colons ("0.3127 0.329", "10:20:30.5").
Numbers TheirNumbers(const QJsonValue& v) {
  // A tag with one value usually arrives as a JSON number and gives a list of one.
  if (v.isDouble()) return {v.toDouble()};
  Numbers out;
  // Empty parts are skipped, so doubled separators add no zeros. "10:20:30.5" gives {10, 20,
  // 30.5}; an empty text gives an empty list, which the caller's comparison of counts then
  // reports.
  for (const QString& part : v.toString().split(QRegularExpression("[ :]"), Qt::SkipEmptyParts))
    out.push_back(part.toDouble());
  return out;
}

std::string TheirText(const QJsonValue& v) {
  // A text that looks like a number can arrive as a JSON number: the sub-second text "34" comes as
  // 34 and is turned back into "34" here. JSON allows no leading zeros in numbers, so a text like
  // "07" arrives as a string and keeps its zero.
  return v.isDouble() ? QString::number(v.toDouble()).toStdString() : v.toString().toStdString();
}

// exiftool drops the spaces and line ends a text ends with; the record
// keeps the text as stored.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  // Only the end is trimmed, and only of spaces, line feeds and carriage returns; leading blanks
  // and tabs still count as differences.
  return s;
}

// The tolerance is relative for large values and absolute below 1: around 2000 it allows 0.002,
// around 0.004 it allows 0.000001. It takes up the rounding of values stored as fractions and
// printed in decimal.
bool Near(double a, double b) {
  return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a));
}

// Each tag exiftool found that the record holds has the record's value;
// the count of tags compared.
int ExpectRecordAsExifTool(const QJsonObject& theirs, const TIOParamsVals& ours) {
  // Tags exiftool did not find are passed over, so an empty object would pass the loop without a
  // single check. The count lets callers demand a minimum, such as 80 for the fully tagged
  // picture.
  int compared = 0;
  for (const Field& f : Fields()) {
    // A field filled in the record but absent from exiftool's answer goes unnoticed here; only the
    // minimum count of the callers guards against tags missing in numbers.
    if (!theirs.contains(f.key)) continue;
    SCOPED_TRACE(f.key);
    ++compared;
    if (f.numbers) {
      const Numbers want = TheirNumbers(theirs[f.key]), got = f.numbers(ours);
      EXPECT_EQ(got.size(), want.size());
      // The difference in count is already reported, and the loop below indexes both lists by the
      // length of one, so it must not run on unequal lists.
      if (got.size() != want.size()) continue;
      for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(Near(got[i], want[i])) << got[i] << " " << want[i];
    } else {
      // Only our side is trimmed, since exiftool's text has already lost its end.
      EXPECT_EQ(Trimmed(f.text(ours)), TheirText(theirs[f.key]));
    }
  }
  // The resolution in inches, and the orientation.
  const double factor = theirs["IFD0:ResolutionUnit"].toInt(2) == 3 ? 2.54 : 1;
  // Unit 3 means centimetres: 118 per centimetre is 118 * 2.54 = 299.72 per inch, which the record
  // should hold. Unit 2, or no unit at all, means inches and a factor of 1. The two axes are taken
  // to come together, so the presence of X decides for both.
  if (theirs.contains("IFD0:XResolution")) {
    EXPECT_TRUE(Near(ours.EXIFXResolution, theirs["IFD0:XResolution"].toDouble() * factor));
    EXPECT_TRUE(Near(ours.EXIFYResolution, theirs["IFD0:YResolution"].toDouble() * factor));
  }
  // A file without the tag counts as orientation 1, upright as stored. This check and the two on
  // resolution are not part of the returned count.
  EXPECT_EQ(ours.EXIFOrientation, theirs["IFD0:Orientation"].toInt(1));
  return compared;
}

// The groups whose tags a saved JPEG must keep: the record's directories,
// and the maker note's group when the record held one.
bool Kept(const QString& key) {
  // The colon ends the group name, so the thumbnail's "IFD1:" tags and exiftool's own groups such
  // as "File:" stay out; those legitimately change when a picture is saved again.
  return key.startsWith("IFD0:") || key.startsWith("ExifIFD:") || key.startsWith("GPS:");
}

// Every tag of Before that the record holds (and every maker-note tag) is
// in After with the same value; the others are returned as lost.
std::set<std::string> ExpectTagsKept(const QJsonObject& before, const QJsonObject& after,
                                     const QString& makerGroup) {
  std::set<std::string> known;
  for (const Field& f : Fields()) known.insert(f.key);
  // These four have no row in Fields() because they are handled apart, but they are held by the
  // record and must not be reported as lost.
  known.insert({"IFD0:Orientation", "IFD0:XResolution", "IFD0:YResolution", "IFD0:ResolutionUnit"});
  std::set<std::string> lost;
  for (auto it = before.begin(); it != before.end(); ++it) {
    const QString key = it.key();
    // With an empty makerGroup no maker-note tag is checked. Otherwise the colon is part of the
    // match, so "Panasonic" does not take in a group whose name merely begins that way.
    const bool maker = !makerGroup.isEmpty() && key.startsWith(makerGroup + ":");
    if (!Kept(key) && !maker) continue;
    if (key == "IFD0:XResolution" || key == "IFD0:YResolution" || key == "IFD0:ResolutionUnit")
      continue;  // compared in inches by ExpectRecordAsExifTool
    if (!known.count(key.toStdString()) && !maker) {
      // value() of a missing key is undefined and differs from any stored value, so this catches
      // both absent and changed tags. They are collected without failing: whether a loss is
      // acceptable is for the caller to judge.
      if (after.value(key) != it.value()) lost.insert(key.toStdString());
      continue;
    }
    // An empty text (a field of zero bytes) is written as no tag.
    if (it.value().isString() && it.value().toString().isEmpty()) continue;
    SCOPED_TRACE(key.toStdString());
    EXPECT_TRUE(after.contains(key));
    // A missing tag has failed already; going on would compare against an undefined value and
    // report the same loss twice.
    if (!after.contains(key)) continue;
    if (it.value().isDouble())
      EXPECT_TRUE(Near(after[key].toDouble(), it.value().toDouble()))
          << after[key].toDouble() << " " << it.value().toDouble();
    else
      EXPECT_EQ(after[key].toString().toStdString(), it.value().toString().toStdString());
  }
  return lost;
}

// ---- Pictures

std::string WriteJpeg(TIEBitmap& picture, const std::string& name) {
  // The picture stays the caller's and must live until this returns. The name is handed back so
  // that a call can be nested where the path is needed, as in files.push_back. Quality 95 keeps
  // the compression loss small, which the colour tolerances of the first test depend on.
  auto io = TImagingIO::CreateForBitmap(&picture);
  io->Params().JpegQuality = 95;
  io->Params().JpegChromaSubsampling = 2;
  io->SaveToFileJpeg(name);
  EXPECT_FALSE(io->Aborting);
  return name;
}

// A picture together with the object that reads and writes it. bitmap has to be declared before
// io: io is created from its address, and members are destroyed in reverse order, so io goes
// first. Keep the object where it was made, for the same reason.
struct Loaded {
  TIEBitmap bitmap;
  std::unique_ptr<TImagingIO> io = TImagingIO::CreateForBitmap(&bitmap);
  TIOParamsVals& params() { return io->Params(); }
};

// The switch for turning must be set before loading, as it acts on the load. Left off by default,
// it keeps the pixels as stored. A failed load is reported but does not stop the test, since an
// EXPECT in a helper cannot end its caller.
void LoadOracle(Loaded& l, const std::string& name, bool upright = false) {
  l.params().SetEnableAdjustOrientation(upright);
  l.io->LoadFromFile(name);
  EXPECT_FALSE(l.io->Aborting) << name;
}

// Only works out where the test pictures should be; each test that uses them checks the result
// with QP_REQUIRE_MATERIAL before opening a file.
std::string GdkPixbufDir() {
  return MaterialDir("gdk-pixbuf-tests", "usr/libexec/installed-tests/gdk-pixbuf");
}

}  // namespace

// exiftool writes, we read: every orientation (turned upright when asked),
// both resolution units, every GPS tag, the main and EXIF tags, a maker note
// (from a camera photo of the material) and a thumbnail. Then we save the
// full one and exiftool finds every tag again.
TEST(ExifOracle, WhatExifToolWritesWeReadAndSaveAgain) {
  QP_REQUIRE_EXIFTOOL();
  const std::string camera = GdkPixbufDir();
  QP_REQUIRE_MATERIAL(camera, "gdk-pixbuf-tests");
  platform::testing::TempDir dir;
  // The sides differ so that a missed quarter turn, orientations 5 to 8, shows up in the width and
  // height alone.
  const int w = 64, h = 48;
  std::vector<std::string> files;
  // All the writing is gathered into one command line that a single exiftool process works
  // through, one command per picture with "-execute" between them. Options do not carry over past
  // "-execute", so each command needs its own "-overwrite_original", without which a backup copy
  // would be left, and "-n".
  QStringList args{"-overwrite_original", "-n"};
  for (int o = 1; o <= 8; ++o) {
    files.push_back(WriteJpeg(*Turned(o, w, h), dir.File("o" + std::to_string(o) + ".jpg")));
    // Odd orientations are given centimetres (3) and even ones inches (2), so both units are
    // covered within the eight files. The trailing options already belong to the next command;
    // those added for orientation 8 serve the fully tagged picture below.
    args << QString("-Orientation=%1").arg(o) << "-XResolution=118"
         << "-YResolution=72" << QString("-ResolutionUnit=%1").arg(o % 2 ? 3 : 2)
         << QString::fromStdString(files.back()) << "-execute"
         << "-overwrite_original"
         << "-n";
  }
  auto picture = MakePicture(96, 72), thumb = MakePicture(32, 24);
  const std::string full = WriteJpeg(*picture, dir.File("full.jpg"));
  const std::string thumbFile = WriteJpeg(*thumb, dir.File("thumb.jpg"));
  // The full picture becomes the ninth entry, after the eight orientations at indexes 0 to 7,
  // which is why its tags are later found as theirs.back().
  files.push_back(full);
  // The maker note, make and model are copied from the camera photo, and "<=" takes the thumbnail
  // from the contents of a file. Everything else is given as a plain value. Shutter and aperture
  // are given as seconds and f-number and stored as APEX: 0.004 s becomes -log2(0.004), about
  // 7.97, and the table in Fields() turns it back with 2^-7.97.
  args << "-TagsFromFile" << QString::fromStdString(camera + "/bug725582-testrotate.jpg")
       << "-MakerNotes"
       << "-Make"
       << "-Model" << QString::fromStdString("-ThumbnailImage<=" + thumbFile)
       << "-ImageDescription=A description"
       << "-Software=Software 1.0"
       << "-ModifyDate=2024:01:02 03:04:05"
       << "-Artist=An artist"
       << "-Copyright=(c) someone"
       << "-WhitePoint=0.3127 0.329"
       << "-YCbCrPositioning=2"
       << "-Rating=3"
       << "-XPTitle=Title é"
       << "-XPComment=Comment"
       << "-XPAuthor=Author"
       << "-XPKeywords=one;two"
       << "-XPSubject=Subject"
       << "-ExposureTime=0.004"
       << "-FNumber=2.8"
       << "-ExposureProgram=2"
       << "-ISO=200"
       << "-DateTimeOriginal=2024:01:02 03:04:06"
       << "-CreateDate=2024:01:02 03:04:07"
       << "-CompressedBitsPerPixel=4"
       << "-ShutterSpeedValue=0.004"
       << "-ApertureValue=2.8"
       << "-BrightnessValue=-0.75"
       << "-ExposureCompensation=-0.7"
       << "-MaxApertureValue=1.7"
       << "-SubjectDistance=3.25"
       << "-MeteringMode=5"
       << "-LightSource=11"
       << "-Flash=16"
       << "-FocalLength=20"
       << "-SubSecTime=12"
       << "-SubSecTimeOriginal=34"
       << "-SubSecTimeDigitized=56"
       << "-ColorSpace=1"
       << "-ExifImageWidth=96"
       << "-ExifImageHeight=72"
       << "-RelatedSoundFile=SOUND.WAV"
       << "-FocalPlaneXResolution=2000"
       << "-FocalPlaneYResolution=1500"
       << "-FocalPlaneResolutionUnit=3"
       << "-ExposureIndex=100"
       << "-SensingMethod=2"
       << "-FileSource=3"
       << "-SceneType=1"
       << "-UserComment=A comment"
       << "-ExposureMode=1"
       << "-WhiteBalance=0"
       << "-DigitalZoomRatio=1.5"
       << "-FocalLengthIn35mmFormat=40"
       << "-SceneCaptureType=2"
       << "-GainControl=1"
       << "-Contrast=2"
       << "-Saturation=0"
       << "-Sharpness=1"
       << "-SubjectDistanceRange=3"
       << "-ImageUniqueID=0123456789abcdef"
       << "-GPSVersionID=2 3 0 0"
       << "-GPSLatitudeRef=N"
       << "-GPSLatitude=51.5"
       << "-GPSLongitudeRef=W"
       << "-GPSLongitude=0.125"
       << "-GPSAltitudeRef=1"
       << "-GPSAltitude=12.5"
       << "-GPSTimeStamp=10:20:30.5"
       << "-GPSSatellites=07"
       << "-GPSStatus=A"
       << "-GPSMeasureMode=3"
       << "-GPSDOP=1.5"
       << "-GPSSpeedRef=K"
       << "-GPSSpeed=12.5"
       << "-GPSTrackRef=T"
       << "-GPSTrack=45.25"
       << "-GPSImgDirectionRef=M"
       << "-GPSImgDirection=90.5"
       << "-GPSMapDatum=WGS-84"
       << "-GPSDestLatitudeRef=S"
       << "-GPSDestLatitude=10.25"
       << "-GPSDestLongitudeRef=E"
       << "-GPSDestLongitude=20.5"
       << "-GPSDestBearingRef=T"
       << "-GPSDestBearing=180.75"
       << "-GPSDestDistanceRef=K"
       << "-GPSDestDistance=3.125"
       << "-GPSDateStamp=2024:01:02" << QString::fromStdString(full);
  // Has to come before any reading: until this run ends the files carry none of the tags.
  RunExifTool(args);
  const std::vector<QJsonObject> theirs = ExifToolRead(files);

  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    // The same file is loaded twice, once as stored to compare the record with exiftool, and once
    // turned to check the pixels.
    Loaded asStored, upright;
    LoadOracle(asStored, files[o - 1]);
    EXPECT_TRUE(asStored.params().HasEXIFData);
    ExpectRecordAsExifTool(theirs[o - 1], asStored.params());
    LoadOracle(upright, files[o - 1], true);
    // These are ASSERTs because the pixel checks below read positions that exist only if the
    // picture has the upright size.
    ASSERT_EQ(upright.bitmap.Width(), w);
    ASSERT_EQ(upright.bitmap.Height(), h);
    // Samples the centre of each quarter: y is 12 and 36, x is 16 and 48 for a picture of 64 by
    // 48. The centres lie away from the borders between colours, where JPEG blurs them.
    for (int y = h / 4; y < h; y += h / 2)
      for (int x = w / 4; x < w; x += w / 2) {
        const TRGB got = upright.bitmap.GetPixelRGB(x, y), want = Quadrant(x, y, w, h);
        // The sum of the channels catches a wrong brightness and the red channel alone a wrong
        // hue, both loosely enough for JPEG loss.
        EXPECT_NEAR(got.r + got.g + got.b, want.r + want.g + want.b, 40) << x << "," << y;
        EXPECT_NEAR(got.r, want.r, 20) << x << "," << y;
      }
  }

  Loaded loaded;
  LoadOracle(loaded, full);
  // A reference into the object being saved below, so the later comparison uses the very record
  // the saved file was written from.
  TIOParamsVals& p = loaded.params();
  EXPECT_GE(ExpectRecordAsExifTool(theirs.back(), p), 80);
  // The length is given because the prefix ends in zero bytes: nine letters and three zeros make
  // 12. Built from the literal alone, the string would stop after the ninth.
  EXPECT_EQ(p.EXIFMakerNote.Device().Prefix, std::string("Panasonic\0\0\0", 12));
  EXPECT_GT(p.EXIFMakerNote.Entries().size(), 60u);
  // Must stop the test when there is no thumbnail, as the next lines dereference it.
  ASSERT_TRUE(p.EXIFThumbnail);
  EXPECT_EQ(p.EXIFThumbnail->Width(), 32);
  // The thumbnail has been through JPEG once while thumb is the picture as drawn, so they can only
  // be close, not equal.
  EXPECT_LT(MaxDiff(*p.EXIFThumbnail, *thumb), 60);

  const std::string saved = dir.File("saved.jpg");
  loaded.io->SaveToFileJpeg(saved);
  ASSERT_FALSE(loaded.io->Aborting);
  const QJsonObject after = ExifToolRead({saved})[0];
  // Compares with the tags as exiftool first wrote them, maker note included, so a value misread
  // and then written back equally wrong still fails.
  const std::set<std::string> lost = ExpectTagsKept(theirs.back(), after, "Panasonic");
  ExpectRecordAsExifTool(after, p);
  EXPECT_GT(after["IFD1:ThumbnailLength"].toInt(), 0);
  // 6 is the TIFF code for JPEG compression, which EXIF uses for compressed thumbnails.
  EXPECT_EQ(after["IFD1:Compression"].toInt(), 6);
  // exiftool adds one tag the record has no field for.
  EXPECT_EQ(lost, std::set<std::string>{"ExifIFD:ComponentsConfiguration"});
}

// The record's whole group written by us, read by exiftool as we meant it.
TEST(ExifOracle, WhatWeWriteExifToolReads) {
  QP_REQUIRE_EXIFTOOL();
  platform::testing::TempDir dir;
  auto picture = MakePicture(48, 32);
  auto io = TImagingIO::CreateForBitmap(picture.get());
  TIOParamsVals& p = io->Params();
  FillGroup(p);
  // Nothing is loaded in this test, so the flag that a load would set is set by hand.
  p.HasEXIFData = true;
  p.EXIFThumbnail = MakePicture(24, 16);
  const char title[] = "An IPTC title";
  // Record 2, dataset 5 is the IPTC object name, read back below as IPTC:ObjectName. The length is
  // passed without the closing zero: 14 bytes in the array, 13 in the title.
  p.IPTCInfo.AddItem(2, 5, title, sizeof title - 1);
  const std::string name = dir.File("ours.jpg");
  io->SaveToFileJpeg(name);
  ASSERT_FALSE(io->Aborting);
  const QJsonObject theirs = ExifToolRead({name})[0];
  // Ties the number of tags to the filled record: if the writer dropped many of them, the
  // comparison alone would pass over the gaps.
  EXPECT_GE(ExpectRecordAsExifTool(theirs, p), 85);
  // "II" marks little-endian order in the TIFF header of the EXIF block.
  EXPECT_EQ(theirs["File:ExifByteOrder"].toString(), "II");
  EXPECT_EQ(theirs["IFD1:ThumbnailLength"].toInt() > 0, true);
  // The IPTC block inside its "Photoshop 3.0" wrapper.
  EXPECT_EQ(theirs["IPTC:ObjectName"].toString(), "An IPTC title");
  // exiftool reports a badly built block as a tag in its answer and can still end with exit code
  // 0, so the check in RunExifTool would not notice it.
  EXPECT_FALSE(theirs.contains("ExifTool:Warning"))
      << theirs["ExifTool:Warning"].toString().toStdString();
}

// Camera photos of the test material: every field as exiftool reads it,
// and saved again (as JPEG, and those with a maker note as TIFF too), every
// tag the record holds and the maker note unchanged.
TEST(ExifOracle, CameraPhotosKeepTheirTags) {
  QP_REQUIRE_EXIFTOOL();
  const std::string camera = GdkPixbufDir();
  QP_REQUIRE_MATERIAL(camera, "gdk-pixbuf-tests");
  platform::testing::TempDir dir;
  struct Photo {
    const char* file;
    const char* makerGroup;  // "" when the note's family is not one the record reads
  };
  const Photo photos[] = {
      {"bug725582-testrotate.jpg", "Panasonic"},
      {"bug143608-comment.jpg", "Panasonic"},
      {"issue70.jpg", ""},
  };
  // These three lists run parallel to photos and share its index. A TIFF name is made for every
  // photo, but only those listed in asTiff are written.
  std::vector<std::string> originals, saved, savedTiff;
  for (const Photo& ph : photos) {
    originals.push_back(camera + "/" + ph.file);
    saved.push_back(dir.File(std::string("saved-") + ph.file));
    savedTiff.push_back(dir.File(std::string("saved-") + ph.file + ".tif"));
  }
  const std::vector<QJsonObject> before = ExifToolRead(originals);
  std::vector<size_t> asTiff;
  for (size_t i = 0; i < originals.size(); ++i) {
    SCOPED_TRACE(originals[i]);
    Loaded l;
    LoadOracle(l, originals[i]);
    EXPECT_TRUE(l.params().HasEXIFData);
    EXPECT_GE(ExpectRecordAsExifTool(before[i], l.params()), 15);
    l.io->SaveToFileJpeg(saved[i]);
    // Ends the whole test, because all saved files are read together afterwards and a missing one
    // would upset the answers for the rest.
    ASSERT_FALSE(l.io->Aborting);
    // A TIFF carries the group, the maker note among it, in its own directories.
    if (*photos[i].makerGroup) {
      // Written by the same object straight after the JPEG, so the first save must leave the
      // record intact for the second.
      l.io->SaveToFileTIFF(savedTiff[i]);
      ASSERT_FALSE(l.io->Aborting);
      asTiff.push_back(i);
    }
  }
  const std::vector<QJsonObject> after = ExifToolRead(saved);
  std::vector<std::set<std::string>> lost;
  for (size_t i = 0; i < originals.size(); ++i) {
    SCOPED_TRACE(originals[i]);
    // For JPEG the tags without a field are only printed below, not failed, since they depend on
    // the camera. The set is kept as the measure for the TIFF of the same photo.
    lost.push_back(ExpectTagsKept(before[i], after[i], photos[i].makerGroup));
    std::string names;
    for (const std::string& k : lost.back()) names += " " + k;
    std::printf("%s: tags the record has no field for:%s\n", photos[i].file, names.c_str());
  }
  std::vector<std::string> tiffs;
  // Only files that were written may be handed to exiftool; a name without a file would make it
  // fail.
  for (size_t i : asTiff) tiffs.push_back(savedTiff[i]);
  const std::vector<QJsonObject> afterTiff = ExifToolRead(tiffs);
  for (size_t k = 0; k < asTiff.size(); ++k) {
    // k counts the TIFFs and i the photos; the two part as soon as a photo without a maker group
    // precedes one that has it. Here asTiff is {0, 1}.
    const size_t i = asTiff[k];
    SCOPED_TRACE(savedTiff[i]);
    EXPECT_FALSE(afterTiff[k].contains("ExifTool:Warning"))
        << afterTiff[k]["ExifTool:Warning"].toString().toStdString();
    // What the JPEG saved again kept, the TIFF keeps too.
    EXPECT_EQ(ExpectTagsKept(before[i], afterTiff[k], photos[i].makerGroup), lost[i]);
  }
}
