// TIOParamsVals: everything a file format knows about a picture besides its
// pixels: size, depth, resolution, page index and count, the saving choices of
// every format and the metadata (EXIF and GPS, IPTC, markers, XMP, profiles).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_Lists.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/imagingio_registry.h"
#include "platform/Classes_StringList.h"

namespace imaging {

class TIEBitmap;
class TIEICC;
class TImagingIO;

// The plain fields of the record, copied as a whole by TIOParamsVals::Assign.
struct TIOParamsFields {
  // ---- Common fields ----
  std::string FileName;
  int FileType = 0;
  int BitsPerSample = 8;
  int SamplesPerPixel = 3;
  int Width = 0, Height = 0;
  int OriginalWidth = 0, OriginalHeight = 0;
  int DpiX = 0, DpiY = 0;  // write through SetDpiX / SetDpiY
  int ImageIndex = 0;      // write through SetImageIndex
  int ImageCount = 0;      // write through SetImageCount
  bool LoadEXIFThumbnail = false;
  bool EnableAdjustOrientation = false;
  bool NativePixelFormat = false;
  std::vector<TRGB> ColorMap;  // ColorMapCount() entries
  std::string XMPInfo;
  // Set by a reader whose picture loaded only in part (data that ends early
  // or is corrupt inside, a PNG spoilt after its image data, a metafile
  // whose bitmap was so read): the load succeeded, but what is missing was
  // filled by the reader (grey in a JPEG, the background elsewhere).
  bool Damaged = false;
  // With Damaged, what a reader that read the picture's pixels whole left
  // out of what the file holds, in words ("12 of 300 texts ..."); empty
  // when it was the picture's own data that was cut or corrupt.
  std::string LeftOut;
  // Set by a reader that refused a read asking for less than the picture (a
  // thumbnail, a preview, an analysis) because the picture cannot be reduced
  // within such a read's budget: a picture of a kind it reads, too large to
  // show so. It is shown by its information alone.
  bool TooLargeToPreview = false;
  // With TooLargeToPreview, the reader's words for it: the picture's size
  // and what it cannot be decoded smaller than.
  std::string PreviewRefusal;
  // With TooLargeToPreview, set when it is the picture's coding that allows
  // no smaller read within the budget (a JPEG 2000 code stream of too few
  // resolution levels, a sequential arithmetic-coded JPEG): a job that
  // wants the picture whatever it costs reads it whole. A refusal of
  // another kind (a data set too large to walk even for a look) leaves it
  // clear and stands for every read.
  bool CodingCannotReduce = false;
  int AviFrameDelayTime = 0, MediaFrameDelayTime = 0;

  // ---- TIFF ----
  uint8_t TiffCompression = 0;
  uint8_t TiffPhotometric = 2;
  int TiffPlanarConfig = 1;
  int TiffSubIndex = -1;
  int TiffTileIndex = -1;
  int TiffXPos = 0, TiffYPos = 0;
  std::string TiffDocumentName, TiffImageDescription, TiffPageName;
  int TiffPageNumber = -1, TiffPageCount = -1;
  int TiffOrientation = 1;
  TTiffLzwDecompressFunc TiffLzwDecompress = nullptr;
  TTiffLzwCompressFunc TiffLzwCompress = nullptr;
  int TiffJpegQuality = 80;
  uint8_t TiffJpegColorSpace = 2;
  int TiffZipCompression = 1;
  int TiffFillOrder = 1;
  int TiffByteOrder = 1;
  int TiffImageIndex = 0, TiffImageCount = 0;
  bool TiffEnableAdjustOrientation = false;
  // ---- DCX ----
  int DcxImageIndex = 0;
  // ---- GIF ----
  std::string GifVersion = "GIF89a";
  int GifXPos = 0, GifYPos = 0;
  int GifDelayTime = 0;
  bool GifTransparent = false;
  TRGB GifTransparentColor{};
  bool GifInterlaced = false;
  int GifScreenWidth = 0, GifScreenHeight = 0;
  TRGB GifBackground{};
  int GifAspectRatio = 0;
  int GifDisposal = 2;
  TGifLzwDecompressFunc GifLzwDecompress = nullptr;
  TGifLzwCompressFunc GifLzwCompress = nullptr;
  int GifImageIndex = 0, GifImageCount = 0;
  // ---- JPEG ----
  uint8_t JpegColorSpace = 2;
  int JpegQuality = 80;
  int JpegDCTMethod = 0;
  int JpegChromaSubsampling = 1;
  bool JpegOptimalHuffman = false;
  int JpegSmoothing = 0;
  bool JpegProgressive = false;
  int JpegScale = 1;
  int JpegScaleUsed = 1;
  // The decoder warnings of the last read and the code of the last of them.
  int JpegWarningCount = 0, JpegWarningCode = 0;
  bool JpegLoadEXIFThumbnail = false;
  bool JpegEnableAdjustOrientation = false;
  // Bytes that the whole-picture coefficient buffers of the JPEG decodes run
  // at once with a budget may hold together; a decode that would pass it
  // waits for others to end (0: no bound and no wait).
  int64_t JpegCoefficientBudget = 0;
  // ---- JPEG 2000 ----
  int J2000ColorSpace = 1;
  double J2000Rate = 1.0;
  int J2000ScalableBy = 0;
  // ---- PCX ----
  int PcxVersion = 5;
  int PcxCompression = 1;
  // ---- BMP ----
  int BmpVersion = 1;
  int BmpCompression = 0;
  bool BmpUseAlpha = false;
  bool BmpNoFileHeader = false;
  // ---- ICO, CUR ----
  int IcoImageIndex = 0;
  TRGB IcoBackground{255, 255, 255};
  std::array<std::array<int, 2>, 16> IcoSizes{};  // width, height
  std::array<int, 16> IcoBitCounts{};
  int CurImageIndex = 0;
  int CurHotSpotX = 0, CurHotSpotY = 0;
  TRGB CurBackground{255, 255, 255};
  // ---- PNG ----
  bool PngInterlaced = false;
  TRGB PngBackground{};
  int PngFilter = 0;
  int PngCompression = 5;
  // ---- TGA ----
  bool TgaCompressed = true;
  std::string TgaImageName, TgaAuthor, TgaJobName;
  double TgaDate = 0;  // days since 1899-12-30
  TRGB TgaBackground{};
  double TgaAspectRatio = 1.0;
  double TgaGamma = 2.2;
  bool TgaGrayLevel = false;
  int TgaXPos = 0, TgaYPos = 0;
  // ---- AVI, media files ----
  int AviFrameCount = 0;
  int MediaFrameCount = 0;
  // ---- PostScript, PDF ----
  int PsPaperWidth = 595, PsPaperHeight = 842;
  int PsCompression = 1;
  std::string PsTitle = "No Title";
  int PdfPaperWidth = 595, PdfPaperHeight = 842;
  int PdfCompression = 2;
  std::string PdfTitle, PdfAuthor, PdfSubject, PdfKeywords, PdfCreator, PdfProducer;
  // ---- Camera raw ----
  bool RawHalfSize = false;
  double RawGamma = 0.6, RawBright = 1.0, RawRedScale = 1.0, RawBlueScale = 1.0;
  bool RawQuickInterpolate = true;
  bool RawUseAutoWB = false, RawUseCameraWB = false, RawFourColorRGB = false;
  bool RawLoadThumbnail = false;
  bool RawAutoAdjustColors = false;
  std::string RawCamera;
  // ---- PSD ----
  bool PsdLoadLayers = false, PsdReplaceLayers = true;
  // ---- Headerless raw pixels ----
  int RawHeaderSize = 0;
  int RawRowAlign = 8;
  int RawDataFormat = 0;
  bool RawPlanar = false;
  bool RawBGR = false;
  // ---- HD Photo ----
  double HdpImageQuality = 0.9;
  bool HdpLossless = false;

  // ---- EXIF and GPS (absent values as ResetEXIF gives them) ----
  std::vector<int> EXIFTags;
  bool HasEXIFData = false;
  std::u16string EXIFUserComment;
  std::string EXIFUserCommentCode;

  std::string EXIFImageDescription, EXIFMake, EXIFModel;
  int EXIFOrientation = 0;
  double EXIFXResolution = 0, EXIFYResolution = 0;
  int EXIFResolutionUnit = 0;
  std::string EXIFSoftware, EXIFArtist, EXIFDateTime;
  double EXIFWhitePoint[2] = {};
  double EXIFPrimaryChromaticities[6] = {};
  double EXIFYCbCrCoefficients[3] = {};
  int EXIFYCbCrPositioning = -1;
  double EXIFReferenceBlackWhite[6] = {};
  std::string EXIFCopyright;
  int EXIFRating = -1;
  std::u16string EXIFXPTitle, EXIFXPComment, EXIFXPAuthor, EXIFXPKeywords, EXIFXPSubject;

  double EXIFExposureTime = -1, EXIFFNumber = -1;
  int EXIFExposureProgram = -1;
  int EXIFISOSpeedRatings[2] = {0, 0};
  std::string EXIFExifVersion, EXIFFlashpixVersion;
  std::string EXIFDateTimeOriginal, EXIFDateTimeDigitized;
  double EXIFCompressedBitsPerPixel = 0;
  double EXIFShutterSpeedValue = -1, EXIFApertureValue = -1;
  double EXIFBrightnessValue = -1000, EXIFExposureBiasValue = -1000, EXIFMaxApertureValue = -1000;
  double EXIFSubjectDistance = -1;
  int EXIFMeteringMode = -1, EXIFLightSource = -1, EXIFFlash = -1;
  double EXIFFocalLength = -1;
  std::string EXIFSubsecTime, EXIFSubsecTimeOriginal, EXIFSubsecTimeDigitized;
  int EXIFColorSpace = -1;
  int EXIFPixelXDimension = 0, EXIFPixelYDimension = 0;
  std::string EXIFRelatedSoundFile;
  double EXIFFocalPlaneXResolution = -1, EXIFFocalPlaneYResolution = -1;
  int EXIFFocalPlaneResolutionUnit = -1;
  double EXIFExposureIndex = -1;
  int EXIFSensingMethod = -1, EXIFFileSource = -1, EXIFSceneType = -1;
  int EXIFExposureMode = -1, EXIFWhiteBalance = -1;
  double EXIFDigitalZoomRatio = -1;
  int EXIFFocalLengthIn35mmFilm = -1, EXIFSceneCaptureType = -1, EXIFGainControl = -1;
  int EXIFContrast = -1, EXIFSaturation = -1, EXIFSharpness = -1, EXIFSubjectDistanceRange = -1;
  std::string EXIFImageUniqueID;

  std::string EXIFGPSVersionID;
  std::string EXIFGPSLatitudeRef, EXIFGPSLongitudeRef, EXIFGPSStatus, EXIFGPSMeasureMode,
      EXIFGPSSpeedRef, EXIFGPSTrackRef, EXIFGPSImgDirectionRef, EXIFGPSDestLatitudeRef,
      EXIFGPSDestLongitudeRef, EXIFGPSDestBearingRef, EXIFGPSDestDistanceRef;
  double EXIFGPSLatitude[3] = {}, EXIFGPSLongitude[3] = {}, EXIFGPSTimeStamp[3] = {},
         EXIFGPSDestLatitude[3] = {}, EXIFGPSDestLongitude[3] = {};
  std::string EXIFGPSAltitudeRef;
  double EXIFGPSAltitude = 0, EXIFGPSDOP = 0, EXIFGPSSpeed = 0, EXIFGPSTrack = 0,
         EXIFGPSImgDirection = 0, EXIFGPSDestBearing = 0, EXIFGPSDestDistance = 0;
  std::string EXIFGPSSatellites, EXIFGPSMapDatum, EXIFGPSDateStamp;
};

class TIOParamsVals : public platform::TObject, public TIOParamsFields {
 public:
  explicit TIOParamsVals(TImagingIO* owner = nullptr);
  ~TIOParamsVals() override;
  TIOParamsVals(const TIOParamsVals&) = delete;
  TIOParamsVals& operator=(const TIOParamsVals&) = delete;

  TImagingIO* Owner() const { return owner_; }

  void SetDefaults();
  // Forgets the metadata of the previous picture; saving choices stay.
  void ResetInfo();
  void ResetEXIF();
  void Assign(const TIOParamsVals& source);
  // Only the saving choices, so several pictures can share one set.
  void AssignCompressionInfo(const TIOParamsVals& source);

  // ---- Owned lists and objects ----
  TIEIPTCInfoList IPTCInfo;
  TIEMarkerList JpegMarkers;
  TIEDICOMTags DICOMTags;
  platform::TStringList PnmComments;
  platform::TStringList GifComments;
  platform::TStringList PngTextKeys, PngTextValues;
  std::unique_ptr<TIEBitmap> EXIFThumbnail;
  TIETagsHandler EXIFMakerNote;

  int ColorMapCount() const { return static_cast<int>(ColorMap.size()); }
  void SetDpiX(int value);
  void SetDpiY(int value);
  void SetImageIndex(int value);
  void SetImageCount(int value);
  void SetEnableAdjustOrientation(bool value);
  void SetLoadEXIFThumbnail(bool value);
  void SetRawLoadThumbnail(bool value) { RawLoadThumbnail = value; }
  void SetOrientation(int value);
  void FreeColorMap() { ColorMap.clear(); }
  // Created on first use: the input profile and the default profile empty, the
  // output profile with the standard RGB profile loaded.
  TIEICC* GetInputICCProfile();
  TIEICC* GetOutputICCProfile();
  TIEICC* GetDefaultICCProfile();
  bool HasInputICCProfile() const { return inputICC_ != nullptr; }
  bool HasDefaultICCProfile() const { return defaultICC_ != nullptr; }
  TIEImagingAnnot* GetImagingAnnot();
  bool HasImagingAnnot() const { return annot_ != nullptr; }

  // ---- EXIF tag list and setters ----
  void AddEXIFTag(int tag);
  void RemoveEXIFTag(int tag);
  bool HasEXIFTag(int tag) const;

  void SetEXIFExposureTime(double v);
  void SetEXIFFNumber(double v);
  void SetEXIFExposureProgram(int v);
  void SetEXIFCompressedBitsPerPixel(double v);
  void SetEXIFShutterSpeedValue(double v);
  void SetEXIFApertureValue(double v);
  void SetEXIFBrightnessValue(double v);
  void SetEXIFExposureBiasValue(double v);
  void SetEXIFMaxApertureValue(double v);
  void SetEXIFSubjectDistance(double v);
  void SetEXIFMeteringMode(int v);
  void SetEXIFLightSource(int v);
  void SetEXIFFlash(int v);
  void SetEXIFFocalLength(double v);
  void SetEXIFColorSpace(int v);
  void SetEXIFExifImageWidth(int v);
  void SetEXIFExifImageHeight(int v);
  void SetEXIFFocalPlaneXResolution(double v);
  void SetEXIFFocalPlaneYResolution(double v);
  void SetEXIFFocalPlaneResolutionUnit(int v);
  void SetEXIFExposureIndex(double v);
  void SetEXIFSensingMethod(int v);
  void SetEXIFFileSource(int v);
  void SetEXIFSceneType(int v);

  // Indexed access; an index outside the array reads the absent value and
  // writes nothing.
  int GetEXIFISOSpeedRatings(int i) const;
  void SetEXIFISOSpeedRatings(int i, int v);
  double GetEXIFWhitePoint(int i) const;
  void SetEXIFWhitePoint(int i, double v);
  double GetEXIFPrimaryChromaticities(int i) const;
  void SetEXIFPrimaryChromaticities(int i, double v);
  double GetEXIFYCbCrCoefficients(int i) const;
  void SetEXIFYCbCrCoefficients(int i, double v);
  double GetEXIFReferenceBlackWhite(int i) const;
  void SetEXIFReferenceBlackWhite(int i, double v);

  void SetEXIFXResolution(double v);
  void SetEXIFYResolution(double v);
  void SetEXIFOrientation(int v);

 private:
  void SetTagged(int tag, bool present);
  TImagingIO* owner_;
  std::unique_ptr<TIEICC> inputICC_, outputICC_, defaultICC_;
  std::unique_ptr<TIEImagingAnnot> annot_;
};

// The text the open dialog shows for the record's format and variant.
std::string GetParamsDescription(const TIOParamsVals& params);

}  // namespace imaging
