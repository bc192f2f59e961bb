/*
 * Fills, clears and partly copies the record of picture properties, saving choices and metadata
 * that belongs to an imaging component. The constructor runs SetDefaults, which brings the record
 * to its starting state; ResetInfo drops what described the previous picture, and
 * AssignCompressionInfo copies a set of coding choices from another record. Several values are
 * held in duplicate, one per format, so the setters write their copies together, and the
 * resolution setters also reach the owner's attached view. Profiles and the annotation object are
 * built on first request.
 */
#include "imaging/io/imagingio_params.h"

#include <chrono>
#include <cmath>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio.h"
#include "platform/Graphics.h"

namespace imaging {

namespace {

double TodayAsDate() {
  // Whole days since 1899-12-30, the framework's date origin.
  using namespace std::chrono;
  auto today = floor<days>(system_clock::now());
  // 25569 is the day number of 1970-01-01 counted from 1899-12-30, so 2000-01-01, day 10957 of the
  // system clock, becomes 36526. The day changes at midnight UTC, not local midnight.
  return static_cast<double>((today.time_since_epoch().count()) + 25569);
}

// A reader on a worker thread leaves the view alone: the load passes the
// resolution on from the view's own thread when it ends.
TIEAttachedView* ResolutionView(TImagingIO* owner) {
  TIEAttachedView* view = owner ? owner->AttachedImaging() : nullptr;
  // A null owner gives a null view, so the && chain stops before owner is dereferenced.
  return view && view->IsImagingView() && !owner->IsInsideIOThread() ? view : nullptr;
}

}  // namespace

TIOParamsVals::TIOParamsVals(TImagingIO* owner) : owner_(owner) {
  SetDefaults();
}

TIOParamsVals::~TIOParamsVals() = default;

// ---- Setters with copies and effects

void TIOParamsVals::SetDpiX(int value) {
  DpiX = value;
  EXIFXResolution = value;
  if (TIEAttachedView* view = ResolutionView(owner_)) {
    view->LockUpdate();
    view->SetDpi(value, 0);
    view->UnlockUpdateNoUpdate();
  }
}

void TIOParamsVals::SetDpiY(int value) {
  DpiY = value;
  EXIFYResolution = value;
  if (TIEAttachedView* view = ResolutionView(owner_)) {
    view->LockUpdate();
    view->SetDpi(0, value);
    view->UnlockUpdateNoUpdate();
  }
}

// One page number is shared by the common field and five per-format copies; writing one field
// alone would make them disagree.
void TIOParamsVals::SetImageIndex(int value) {
  ImageIndex = TiffImageIndex = GifImageIndex = DcxImageIndex = IcoImageIndex = CurImageIndex =
      value;
}

void TIOParamsVals::SetImageCount(int value) {
  ImageCount = TiffImageCount = GifImageCount = AviFrameCount = MediaFrameCount = value;
}

void TIOParamsVals::SetEnableAdjustOrientation(bool value) {
  EnableAdjustOrientation = TiffEnableAdjustOrientation = JpegEnableAdjustOrientation = value;
}

void TIOParamsVals::SetLoadEXIFThumbnail(bool value) {
  LoadEXIFThumbnail = JpegLoadEXIFThumbnail = value;
}

// The record has no common orientation field: the TIFF and EXIF values are kept equal here
// instead.
void TIOParamsVals::SetOrientation(int value) {
  TiffOrientation = EXIFOrientation = value;
}

TIEICC* TIOParamsVals::GetInputICCProfile() {
  if (!inputICC_) inputICC_ = std::make_unique<TIEICC>();
  return inputICC_.get();
}

TIEICC* TIOParamsVals::GetOutputICCProfile() {
  // The standard profile is loaded only when the object is created, so later calls keep whatever a
  // caller has since put into it.
  if (!outputICC_) {
    outputICC_ = std::make_unique<TIEICC>();
    outputICC_->LoadStandardRGB();
  }
  return outputICC_.get();
}

TIEICC* TIOParamsVals::GetDefaultICCProfile() {
  if (!defaultICC_) defaultICC_ = std::make_unique<TIEICC>();
  return defaultICC_.get();
}

TIEImagingAnnot* TIOParamsVals::GetImagingAnnot() {
  if (!annot_) annot_ = std::make_unique<TIEImagingAnnot>(this);
  return annot_.get();
}

// ---- Defaults, reset, copies

void TIOParamsVals::SetDefaults() {
  FreeColorMap();
  FileName.clear();
  FileType = 0;
  BitsPerSample = 8;
  SamplesPerPixel = 3;
  NativePixelFormat = false;
  // Without an owner, width, height and resolution keep their values; with an owner but no bitmap
  // only the size does.
  if (owner_) {
    if (platform::TBitmap* b = owner_->GetTBitmap()) {
      Width = b->Width();
      Height = b->Height();
    }
    // The setters are used, not plain assignments, so an attached view takes the default
    // resolution too.
    SetDpiX(DefaultDpiX);
    SetDpiY(DefaultDpiY);
  }
  ImageIndex = 0;
  ImageCount = 0;
  LoadEXIFThumbnail = false;
  BmpNoFileHeader = false;
  EnableAdjustOrientation = false;
  // GIF
  GifVersion = "GIF89a";
  GifXPos = GifYPos = 0;
  GifDelayTime = 0;
  GifTransparent = false;
  GifTransparentColor = TRGB{};
  GifInterlaced = false;
  GifScreenWidth = GifScreenHeight = 0;
  GifBackground = TRGB{};
  GifAspectRatio = 0;
  GifDisposal = 2;
  SetImageIndex(0);
  // TIFF
  TiffCompression = 0;
  TiffPhotometric = 2;
  TiffPlanarConfig = 1;
  TiffSubIndex = -1;
  TiffTileIndex = -1;
  TiffXPos = TiffYPos = 0;
  TiffDocumentName.clear();
  TiffImageDescription.clear();
  TiffPageName.clear();
  TiffPageNumber = TiffPageCount = -1;
  TiffOrientation = 1;
  TiffJpegQuality = 80;
  TiffJpegColorSpace = 2;
  TiffZipCompression = 1;
  TiffFillOrder = 1;
  TiffByteOrder = 1;
  TiffEnableAdjustOrientation = false;
  // JPEG
  JpegColorSpace = 2;
  JpegQuality = 80;
  JpegDCTMethod = 0;
  JpegChromaSubsampling = 1;
  JpegOptimalHuffman = false;
  JpegSmoothing = 0;
  JpegProgressive = false;
  JpegScale = 1;
  JpegScaleUsed = 1;
  JpegWarningCount = JpegWarningCode = 0;
  JpegLoadEXIFThumbnail = false;
  JpegEnableAdjustOrientation = false;
  JpegCoefficientBudget = 0;
  J2000ColorSpace = 1;
  J2000Rate = 1.0;
  J2000ScalableBy = 0;
  PcxVersion = 5;
  PcxCompression = 1;
  // BMP
  BmpVersion = 1;
  BmpCompression = 0;
  BmpUseAlpha = false;
  // ICO, CUR
  IcoBackground = TRGB{255, 255, 255};
  IcoSizes = {};
  // Only the first of the 16 slots is filled; the rest stay 0 by 0 with bit count 0.
  IcoSizes[0] = {64, 64};
  IcoBitCounts = {};
  IcoBitCounts[0] = 8;
  CurHotSpotX = CurHotSpotY = 0;
  CurBackground = TRGB{255, 255, 255};
  // PNG
  PngInterlaced = false;
  PngBackground = TRGB{};
  PngFilter = 0;
  PngCompression = 5;
  // TGA
  TgaCompressed = true;
  TgaImageName.clear();
  TgaAuthor.clear();
  TgaJobName.clear();
  TgaBackground = TRGB{};
  TgaAspectRatio = 1.0;
  TgaGamma = 2.2;
  TgaGrayLevel = false;
  TgaXPos = TgaYPos = 0;
  SetImageIndex(0);

  // The codecs are copied from the globals as they stand now. A record built before
  // InitializeImageIO has set those gets null pointers, and later changes of the globals do not
  // reach it until SetDefaults runs again.
  GifLzwDecompress = DefGifLzwDecompress;
  GifLzwCompress = DefGifLzwCompress;
  TiffLzwDecompress = DefTiffLzwDecompress;
  TiffLzwCompress = DefTiffLzwCompress;
  GifComments.Clear();
  PngTextKeys.Clear();
  PngTextValues.Clear();
  DICOMTags.Clear();
  IPTCInfo.Clear();
  PnmComments.Clear();
  JpegMarkers.Clear();
  TgaDate = TodayAsDate();
  AviFrameCount = 0;
  AviFrameDelayTime = 0;
  ResetEXIF();
  PsPaperWidth = 595;
  PsPaperHeight = 842;
  PsCompression = 1;
  PsTitle = "No Title";
  PdfPaperWidth = 595;
  PdfPaperHeight = 842;
  PdfCompression = 2;
  PdfTitle.clear();
  PdfAuthor.clear();
  PdfSubject.clear();
  PdfKeywords.clear();
  PdfCreator.clear();
  PdfProducer.clear();
  // Destroys the objects, so pointers obtained earlier from the getters become invalid; the next
  // GetOutputICCProfile call loads the standard RGB profile afresh.
  annot_.reset();
  inputICC_.reset();
  outputICC_.reset();
  defaultICC_.reset();
  RawHalfSize = false;
  RawGamma = 0.6;
  RawBright = 1.0;
  RawRedScale = RawBlueScale = 1.0;
  RawQuickInterpolate = true;
  RawUseAutoWB = RawUseCameraWB = RawFourColorRGB = false;
  RawLoadThumbnail = false;
  RawAutoAdjustColors = false;
  RawCamera.clear();
  PsdLoadLayers = false;
  PsdReplaceLayers = true;
  RawHeaderSize = 0;
  RawRowAlign = 8;
  RawDataFormat = 0;
  RawPlanar = false;
  RawBGR = false;
  HdpImageQuality = 0.9;
  HdpLossless = false;
  XMPInfo.clear();
}

void TIOParamsVals::ResetInfo() {
  // Readers set these only in special cases, so they have to be cleared between pictures, or a
  // damaged first file would make an intact second one look damaged.
  Damaged = false;
  TooLargeToPreview = false;
  PreviewRefusal.clear();
  CodingCannotReduce = false;
  LeftOut.clear();
  IPTCInfo.Clear();
  annot_.reset();
  JpegMarkers.Clear();
  ResetEXIF();
  GifComments.Clear();
  DICOMTags.Clear();
  PngTextKeys.Clear();
  PngTextValues.Clear();
  TiffDocumentName.clear();
  TiffImageDescription.clear();
  TiffPageName.clear();
  TgaImageName.clear();
  TgaAuthor.clear();
  TgaJobName.clear();
  PnmComments.Clear();
  XMPInfo.clear();
  // Only the input profile goes with the picture; the output and default profiles are kept.
  inputICC_.reset();
}

void TIOParamsVals::AssignCompressionInfo(const TIOParamsVals& s) {
  if (&s == this) return;
  BitsPerSample = s.BitsPerSample;
  SamplesPerPixel = s.SamplesPerPixel;
  TiffCompression = s.TiffCompression;
  TiffPhotometric = s.TiffPhotometric;
  TiffPlanarConfig = s.TiffPlanarConfig;
  // Writes EXIFOrientation as well, from the TIFF value of the source; the source's own EXIF
  // orientation is not consulted.
  SetOrientation(s.TiffOrientation);
  TiffLzwDecompress = s.TiffLzwDecompress;
  TiffLzwCompress = s.TiffLzwCompress;
  // Assigned directly, so the common and the JPEG switches keep their values.
  TiffEnableAdjustOrientation = s.TiffEnableAdjustOrientation;
  TiffJpegQuality = s.TiffJpegQuality;
  TiffJpegColorSpace = s.TiffJpegColorSpace;
  TiffFillOrder = s.TiffFillOrder;
  TiffZipCompression = s.TiffZipCompression;
  GifInterlaced = s.GifInterlaced;
  GifLzwDecompress = s.GifLzwDecompress;
  GifLzwCompress = s.GifLzwCompress;
  JpegColorSpace = s.JpegColorSpace;
  JpegQuality = s.JpegQuality;
  JpegDCTMethod = s.JpegDCTMethod;
  JpegChromaSubsampling = s.JpegChromaSubsampling;
  JpegOptimalHuffman = s.JpegOptimalHuffman;
  JpegSmoothing = s.JpegSmoothing;
  JpegProgressive = s.JpegProgressive;
  J2000ColorSpace = s.J2000ColorSpace;
  J2000Rate = s.J2000Rate;
  J2000ScalableBy = s.J2000ScalableBy;
  PcxVersion = s.PcxVersion;
  PcxCompression = s.PcxCompression;
  BmpVersion = s.BmpVersion;
  BmpCompression = s.BmpCompression;
  BmpUseAlpha = s.BmpUseAlpha;
  PngInterlaced = s.PngInterlaced;
  PngFilter = s.PngFilter;
  PngCompression = s.PngCompression;
  TgaCompressed = s.TgaCompressed;
  TgaGrayLevel = s.TgaGrayLevel;
  PsCompression = s.PsCompression;
  PdfCompression = s.PdfCompression;
}

}  // namespace imaging
