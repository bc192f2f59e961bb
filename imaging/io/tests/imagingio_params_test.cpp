/*
 * Checks how the parameter record fills, copies, clears and describes itself. Most tests work on a
 * bare TIOParamsVals; the defaults are read through a TImagingIO, which supplies the 300 dpi that
 * a bare record lacks. Several settings are stored in more than one field, so the tests write
 * through a setter and then read the other copies. EXIF values are checked together with the list
 * of tag numbers that their setters maintain. The description test adds to the shared format
 * registry and has to restart it afterwards.
 */
#include "imaging/io/imagingio_params.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/imagingio.h"

using namespace imaging;

TEST(ParamsRecord, DefaultsOfANewRecord) {
  TImagingIO io;
  TIOParamsVals& p = io.Params();
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_EQ(p.JpegQuality, 80);
  EXPECT_EQ(p.JpegColorSpace, 2);
  EXPECT_EQ(p.TiffPhotometric, 2);
  EXPECT_EQ(p.PngCompression, 5);
  EXPECT_EQ(p.GifVersion, "GIF89a");
  EXPECT_EQ(p.GifDisposal, 2);
  EXPECT_EQ(p.IcoSizes[0][0], 64);
  EXPECT_EQ(p.IcoSizes[0][1], 64);
  EXPECT_EQ(p.IcoSizes[1][0], 0);
  EXPECT_EQ(p.IcoBitCounts[0], 8);
  EXPECT_EQ(p.PsTitle, "No Title");
  EXPECT_EQ(p.PsPaperWidth, 595);
  EXPECT_EQ(p.PdfPaperHeight, 842);
  EXPECT_DOUBLE_EQ(p.RawGamma, 0.6);
  EXPECT_DOUBLE_EQ(p.TgaGamma, 2.2);
  EXPECT_EQ(p.DpiX, 300);
  EXPECT_EQ(p.DpiY, 300);
  EXPECT_GT(p.TgaDate, 40000.0);  // a date after 2009
  TIOParamsVals standalone;
  EXPECT_EQ(standalone.DpiX, 0);  // no component, no default resolution
}

TEST(ParamsRecord, SettersWriteEveryCopy) {
  TIOParamsVals p;
  p.SetImageIndex(3);
  for (int v : {p.ImageIndex, p.TiffImageIndex, p.GifImageIndex, p.DcxImageIndex, p.IcoImageIndex,
                p.CurImageIndex})
    EXPECT_EQ(v, 3);
  p.SetImageCount(4);
  for (int v :
       {p.ImageCount, p.TiffImageCount, p.GifImageCount, p.AviFrameCount, p.MediaFrameCount})
    EXPECT_EQ(v, 4);
  // The double keeps the fraction while the integer DpiX is cut, not rounded: 299.7 gives 299.
  // SetDpiY below goes the other way, from the integer to the EXIF field.
  p.SetEXIFXResolution(299.7);
  EXPECT_EQ(p.DpiX, 299);
  EXPECT_DOUBLE_EQ(p.EXIFXResolution, 299.7);
  p.SetDpiY(72);
  EXPECT_DOUBLE_EQ(p.EXIFYResolution, 72.0);
  p.SetEXIFOrientation(6);
  EXPECT_EQ(p.TiffOrientation, 6);
  p.SetEnableAdjustOrientation(true);
  EXPECT_TRUE(p.TiffEnableAdjustOrientation && p.JpegEnableAdjustOrientation);
}

TEST(ParamsRecord, ResetInfoKeepsChoicesAndDropsMetadata) {
  TIOParamsVals p;
  p.JpegQuality = 55;
  p.TiffCompression = 5;
  p.IPTCInfo.AddItem(2, 120, "x", 1);
  // The length is passed because the data holds zeros: 4 letters, 2 zeros and abc make 9.
  p.JpegMarkers.AddMarker(0xE1, "Exif\0\0abc", 9);
  // 29 counts the 28 characters and the closing zero.
  p.JpegMarkers.AddMarker(0xE1, "http://ns.adobe.com/xap/1.0/", 29);
  p.SetEXIFFNumber(2.8);
  p.GetInputICCProfile()->LoadStandardRGB();
  p.XMPInfo = "<x/>";
  p.GifComments.Add("hello");
  p.ResetInfo();
  EXPECT_EQ(p.JpegQuality, 55);
  EXPECT_EQ(p.TiffCompression, 5);
  EXPECT_EQ(p.IPTCInfo.Count(), 0);
  // Both markers go here, the XMP one included, whereas ResetEXIF takes out only the Exif one.
  EXPECT_EQ(p.JpegMarkers.Count(), 0);
  EXPECT_DOUBLE_EQ(p.EXIFFNumber, -1);
  EXPECT_FALSE(p.HasInputICCProfile());
  EXPECT_TRUE(p.XMPInfo.empty());
  EXPECT_EQ(p.GifComments.Count(), 0);
}

TEST(ParamsRecord, AssignCopiesDeeplyAndThroughSetters) {
  TIOParamsVals a, b;
  a.ColorMap.assign(16, TRGB{1, 2, 3});
  a.JpegQuality = 33;
  a.SetImageIndex(2);
  a.SetEXIFXResolution(150.5);
  // Written without SetImageCount, so a.ImageCount stays 0. Assign passes the image count through
  // the setter, which is why b ends with 0 and not 9.
  a.MediaFrameCount = 9;
  a.GetOutputICCProfile();
  a.EXIFThumbnail = std::make_unique<TIEBitmap>(4, 3, ie24RGB);
  a.JpegMarkers.AddMarker(0xFE, "note", 4);
  // The list takes over the array and holds it in Data, so nothing here frees it; the length 2
  // leaves out the closing zero.
  a.DICOMTags.AddTag(0x10, 0x20, "PN", new uint8_t[3]{'a', 'b', 0}, 2);
  b.Assign(a);
  ASSERT_EQ(b.DICOMTags.Count(), 1);
  EXPECT_NE(b.DICOMTags.Tag(0).Data.get(), a.DICOMTags.Tag(0).Data.get());
  EXPECT_EQ(b.ColorMapCount(), 16);
  // 16 entries of 3 bytes each make the 48 bytes compared.
  EXPECT_EQ(std::memcmp(b.ColorMap.data(), a.ColorMap.data(), 48), 0);
  EXPECT_EQ(b.JpegQuality, 33);
  EXPECT_EQ(b.GifImageIndex, 2);
  EXPECT_EQ(b.DpiX, 150);
  EXPECT_DOUBLE_EQ(b.EXIFXResolution, 150.5);
  EXPECT_EQ(b.MediaFrameCount, 0);
  ASSERT_TRUE(b.EXIFThumbnail);
  EXPECT_NE(b.EXIFThumbnail.get(), a.EXIFThumbnail.get());
  EXPECT_EQ(b.EXIFThumbnail->Width(), 4);
  ASSERT_TRUE(b.GetOutputICCProfile()->IsValid());
  EXPECT_EQ(b.JpegMarkers.Count(), 1);

  TIOParamsVals none;
  b.Assign(none);
  EXPECT_EQ(b.ColorMapCount(), 0);
  EXPECT_FALSE(b.HasInputICCProfile());
  EXPECT_TRUE(b.EXIFThumbnail);  // kept when the source has none
}

TEST(ExifFields, ResetGivesAbsentValuesAndDropsOnlyTheExifMarker) {
  TIOParamsVals p;
  p.SetEXIFBrightnessValue(3);
  p.SetEXIFExifImageWidth(640);
  p.HasEXIFData = true;
  // Both markers have the number 0xE1, so the reset must tell them apart by their first bytes.
  p.JpegMarkers.AddMarker(0xE1, "http://ns.adobe.com/xap/1.0/", 29);
  p.JpegMarkers.AddMarker(0xE1, "Exif\0\0abc", 9);
  p.ResetEXIF();
  // The absent value differs by field: -1000 for brightness, -1 for exposure time, 0 for
  // compressed bits per pixel. A presence check must use the one of its own field.
  EXPECT_DOUBLE_EQ(p.EXIFBrightnessValue, -1000);
  EXPECT_DOUBLE_EQ(p.EXIFExposureTime, -1);
  EXPECT_DOUBLE_EQ(p.EXIFCompressedBitsPerPixel, 0);
  EXPECT_EQ(p.EXIFPixelXDimension, 0);
  EXPECT_DOUBLE_EQ(p.GetEXIFWhitePoint(1), -1);
  EXPECT_DOUBLE_EQ(p.EXIFGPSLatitude[2], 0);
  EXPECT_TRUE(p.EXIFTags.empty());
  EXPECT_FALSE(p.HasEXIFData);
  ASSERT_EQ(p.JpegMarkers.Count(), 1);
  EXPECT_FALSE(IsExifHeader(p.JpegMarkers.MarkerData(0), p.JpegMarkers.MarkerLength(0)));
}

TEST(ExifFields, SettersKeepTheTagListInStep) {
  TIOParamsVals p;
  p.SetEXIFFNumber(2.8);
  EXPECT_TRUE(p.HasEXIFTag(33437));
  p.SetEXIFFNumber(-1);
  EXPECT_FALSE(p.HasEXIFTag(33437));
  p.SetEXIFBrightnessValue(-1);  // absent is -1000, so -1 is a value
  EXPECT_TRUE(p.HasEXIFTag(37379));
  p.SetEXIFCompressedBitsPerPixel(0);
  EXPECT_FALSE(p.HasEXIFTag(37122));
  // 0 is a value for the flash, so the tag stays listed, and the second call must not list it
  // again.
  p.SetEXIFFlash(1);
  p.SetEXIFFlash(0);
  EXPECT_EQ(std::count(p.EXIFTags.begin(), p.EXIFTags.end(), 37385), 1);
  p.SetEXIFISOSpeedRatings(1, 400);
  EXPECT_EQ(p.GetEXIFISOSpeedRatings(1), 400);
  p.SetEXIFReferenceBlackWhite(9, 5);  // out of range: ignored
  EXPECT_DOUBLE_EQ(p.GetEXIFReferenceBlackWhite(9), -1);
}

TEST(ParamsRecord, DescriptionNamesFormatAndVariant) {
  InitializeImageIO();
  auto e = std::make_unique<TIEFileFormatInfo>();
  e->FileType = ioTIFF;
  e->Description = "TIFF Bitmap";
  e->Extensions = "TIF;TIFF";
  e->Internal = true;
  RegisterFileFormat(std::move(e));
  TIOParamsVals p;
  p.FileType = ioTIFF;
  p.TiffCompression = 0;
  EXPECT_EQ(GetParamsDescription(p), "TIFF Bitmap (TIF) Uncompressed");
  p.FileType = ioJPEG;
  p.JpegColorSpace = 3;
  EXPECT_EQ(GetParamsDescription(p), "JPEG Bitmap (JPG) CMYK");
  // Finalizing empties the registry and the new start refills it, so the entry added above does
  // not reach later tests.
  FinalizeImageIO();
  InitializeImageIO();
}
