// The processing component TImagingProc and the routines it runs: the
// processing bracket, undo and redo, resampling with the kernel filters on
// worker threads, Gaussian blur and the soft shadow, and the small number and
// colour helpers that the other imaging units call as well.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/iedefs.h"
#include "imaging/core/iedefs_Messages.h"
#include "imaging/core/ieutils_Bands.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace platform {
class TForm;
}

namespace imaging {

class TIEBitmap;

// ---- Shared routines ----

int CeilToInt(double x);
int FloorToInt(double x);
uint32_t PackFourBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
TRGB CreateRGB(uint8_t red, uint8_t green, uint8_t blue);
// Packed colours hold blue in bits 0-7, green in 8-15, red in 16-23.
int RGBToGrayLevel(uint32_t packed);
uint32_t SwapRedBlue32(uint32_t value);
TRGB ColorToRGBRecord(platform::TColor color);
uint32_t ColorToBGRA(platform::TColor color, uint8_t alpha);
double MinFloat(double a, double b);
double MaxFloat(double a, double b);
int MinOfInts(int a, int b);
int MaxOfInts(int a, int b);
int ClampToRange(int value, int low, int high);
int ClampByte(int value);
void SwapInt(int& a, int& b);
void SwapByte(uint8_t& a, uint8_t& b);
bool SameRGB(uint32_t a, uint32_t b);
void OrderRect(int& x1, int& y1, int& x2, int& y2);

// The processing unit's place in the library start-up: its tables, and the
// resamplers the pixel container's filtered drawing calls.
void InitProcTables();
void FreeProcTables();
void InstallRenderResamplers();
void RemoveRenderResamplers();
// Entry b: the eight 3-byte pixels of byte b, most significant bit first.
extern uint8_t BitTo24Table[256][24];
// The clipboard format a picture travels under with everything it holds
// (pixel format, palette, alpha); empty outside the library's start-up and
// shut-down.
std::string ProcClipboardFormat();

// ---- Resampling ----

enum TResampleFilter : uint8_t {
  rfNone = 0,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB,
};

using TResampleKernel = double (*)(double x);
struct TResampleKernelRecord {
  TResampleKernel Kernel = nullptr;
  double Support = 0;
};
// Indexed by TResampleFilter; only rfTriangle..rfLinear hold a kernel.
extern const TResampleKernelRecord ResampleKernels[14];

double Sinc(double x);
double KernelTriangle(double x);
double KernelHermite(double x);
double KernelBell(double x);
double KernelBSpline(double x);
double KernelLanczos3(double x);
double KernelMitchell(double x);
double KernelBox(double x);
double KernelLinear(double x);

// Every resampler fills the whole of Dst, whose width and height the caller
// has set; where the result has another pixel format than Dst, Dst gets new
// storage of that format (EOutOfMemory, with Dst as it was, when it cannot).
// Progress is reported on the calling thread only, also while workers run.
// A routine given a source format it has no path for raises
// EInvalidOperation.

// The dispatcher: each filter by its own path; the alpha channel alongside.
// The result is in Src's format with rfNone; ie8g for ie8g sources; ie1g
// with the projections; Src's for ieRGB48 and ie16g with the area filters;
// ie24RGB otherwise.
void ResampleBitmap(TIEBitmap* src, TIEBitmap* dst, TResampleFilter filter,
                    platform::TObject* sender, const TIEProgressEvent& onProgress);
// The same without the alpha channel and without the 1-bit routes.
void ResampleBitmap24(TIEBitmap* src, TIEBitmap* dst, TResampleFilter filter,
                      platform::TObject* sender, const TIEProgressEvent& onProgress);
// ie8g (pictures, alpha channels, masks) into ie8g; the area, fast linear
// and projection filters take the fast linear stretch.
void ResampleGray8(TIEBitmap* src, TIEBitmap* dst, TResampleFilter filter);
// ie1g into grey ie24RGB, or into ie1g with the projections.
void Resample1Bit(TIEBitmap* src, TIEBitmap* dst, TResampleFilter filter);
// Nearest neighbour by truncated index, every format (palette copied).
void ResampleNearestFast(TIEBitmap* src, TIEBitmap* dst, platform::TObject* sender,
                         const TIEProgressEvent& onProgress);
// Linear interpolation in 1/131072 steps where an axis is enlarged, the mean
// of the covered pixels where it is shrunk.
void ResampleFastLinear24(TIEBitmap* src, TIEBitmap* dst, platform::TObject* sender,
                          const TIEProgressEvent& onProgress);
void ResampleFastLinear8(TIEBitmap* src, TIEBitmap* dst, platform::TObject* sender,
                         const TIEProgressEvent& onProgress);
// ie1g into grey ie24RGB: the reduction to grey levels when both axes
// shrink, else linear interpolation on both axes.
void Resample1BitFastLinear(TIEBitmap* src, TIEBitmap* dst, platform::TObject* sender,
                            const TIEProgressEvent& onProgress);
// The share of set bits of each destination pixel's block of the inclusive
// source rectangle, as grey ie24RGB.
void StretchBWToGray(TIEBitmap* src, int x1, int y1, int x2, int y2, TIEBitmap* dst);
// To ie1g: a destination pixel is black (KeepWhite false) when any pixel of
// its block is dark, or white (KeepWhite true) when any is light. The 24-bit
// projection takes ie8g sources as well.
void ResampleProject24(TIEBitmap* src, TIEBitmap* dst, bool keepWhite, platform::TObject* sender,
                       const TIEProgressEvent& onProgress);
void ResampleProject1Bit(TIEBitmap* src, TIEBitmap* dst, bool keepWhite, platform::TObject* sender,
                         const TIEProgressEvent& onProgress);
// The area resampler: Mode 0 bilinear, 1 bicubic; ie24RGB and ie8g, and
// ieRGB48 and ie16g for the 16-bit one; Dst in Src's format.
void ResampleBilinear8(TIEBitmap* src, TIEBitmap* dst, int mode, platform::TObject* sender,
                       const TIEProgressEvent& onProgress);
void ResampleBilinear16(TIEBitmap* src, TIEBitmap* dst, int mode, platform::TObject* sender,
                        const TIEProgressEvent& onProgress);
// The value at T (0..1) between P0 and P1 by cubic convolution over the four
// samples, limited to Lo..Hi.
double CubicWeight(int pm1, int p0, int p1, int p2, double t, double lo, double hi);

// ---- Blur and soft shadow ----

struct TGaussianKernel {
  int R = 1;  // effective half-width, 1..100
  double G[201] = {};
  int32_t W[201] = {};  // 16.16 fixed point, index k + 100
  int32_t Weight(int k) const { return W[k + 100]; }
};
void BuildGaussianKernel(TGaussianKernel& kernel, double radius);
void BlurLine8(const TGaussianKernel& kernel, const uint8_t* src, uint8_t* dst, int count);
void BlurLine24(const TGaussianKernel& kernel, const uint8_t* src, uint8_t* dst, int count);
void GaussianBlurBitmap(TIEBitmap* bitmap, platform::TObject* sender,
                        const TIEProgressEvent& onProgress, double radius);
void BlurGrayRect(TIEBitmap* bitmap, int x1, int y1, int x2, int y2, double radius);
void AddSoftShadowToBitmap(TIEBitmap* bitmap, double radius, int offsetX, int offsetY,
                           int intensity, bool adaptSize, uint32_t color,
                           const TIEProgressEvent& onProgress, platform::TObject* sender);

// Darkens a framework bitmap (24 or 32 bits) around the rectangle X1..X2 x
// Y1..Y2 with a blurred shadow five pixels wide, heavier to the right and
// below.
void PaintSoftShadow(platform::TBitmap& bitmap, int x1, int y1, int x2, int y2);

// The margin the shadow of a rectangle grows by (what AddSoftShadowRect
// returns), known before the shadow is made.
int SoftShadowMargin(double radius, int offsetX, int offsetY);
// The shadow of a rectangle (inclusive) only; returns the margin it grows by.
// A radius of 0 takes the 3x3 box blur with the margin of radius 2.
int AddSoftShadowRect(TIEBitmap* bitmap, double radius, int offsetX, int offsetY, int intensity,
                      uint32_t color, int x1, int y1, int x2, int y2);

// ---- The processing component ----

// Pixel-format sets: bit n stands for the pixel format with code n; the empty
// set accepts every format.
using TIEPixelFormatSet = uint16_t;
constexpr TIEPixelFormatSet IEFormatBit(TIEPixelFormat f) {
  return static_cast<TIEPixelFormatSet>(1u << f);
}
constexpr TIEPixelFormatSet ieAnyFormat = 0;
// The format CheckPixelFormat turns Current into for Allowed; ieNone when
// none of Allowed can be had.
TIEPixelFormat ChooseConversionTarget(TIEPixelFormat current, TIEPixelFormatSet allowed);

enum TIEUndoSource : uint8_t {
  ieuUnknown = 0,
  ieuImage,
  ieuSelection,
  ieuObject,
  ieuLayer,
  ieuFullLayer,
  ieuObjectsAndLayers,
};

class TIEMask;

// What the processing component asks of a full image view besides the
// attached-view interface: its layers and the state its undo steps keep. A
// view offers it by deriving from both; a plain attached view does not.
class TIEProcViewServices {
 public:
  virtual ~TIEProcViewServices() = default;
  virtual int LayerCount() = 0;
  virtual int CurrentLayer() = 0;
  virtual TIEBitmap* LayerBitmap(int index) = 0;
  // The selection mask (owned by the view) and whether a selection exists.
  virtual TIEMask* SelectionMask() { return nullptr; }
  virtual bool HasSelection() { return false; }
  // Writes or reads back the state of that kind (selection, objects,
  // layers); false when the view keeps no such state.
  virtual bool SaveUndoState(TIEUndoSource source, platform::TMemoryStream& stream) = 0;
  virtual void LoadUndoState(TIEUndoSource source, platform::TMemoryStream& stream) = 0;
};

using TIESaveUndoEvent = std::function<void(platform::TObject* sender, TIEUndoSource source)>;

// Options of the processing preview dialogs.
enum TPRPreviewsParam : uint8_t {
  prppDefaultLockPreview = 1 << 0,
  prppShowResetButton = 1 << 1,
  prppHardReset = 1 << 2,
  prppResetSelectedTab = 1 << 3,
};
using TPRPreviewsParams = uint8_t;  // a set of TPRPreviewsParam bits
using TIEPreviewEvent =
    std::function<void(platform::TObject* sender, platform::TForm* previewForm)>;

// The settings of the library's processing dialogs, kept for them; nothing
// of this system reads them. Fields in their stored order.
class TIPDialogParams : public platform::TObject {
 public:
  TIPDialogParams() { Reset(); }
  void Reset();
  int PageIndex(int which) const { return pageIndex_[which]; }
  // Storing a page index empties the stream.
  void SetPageIndex(int which, int value);
  platform::TMemoryStream& Stream() { return stream_; }

  int Values[11];
  int UserKernel[9];      // 3 x 3, row by row
  int UserKernelDivisor;  // 0 counts as 1
  TRGB Colors[4];
  bool Option1;
  int Pair1[2];
  int Size1[2];
  platform::TColor Color;
  int Value1;
  bool Option2;
  int Pair2[2];
  int Size2[2];
  double Factor;
  bool Option3;
  int Triple[3];
  bool Option4;
  int Pair3[2];
  double Range[2];
  int Pair4[2];
  bool Option5;

 private:
  int pageIndex_[4];
  platform::TMemoryStream stream_;
};

class TImagingProc : public platform::TObject {
 public:
  // AutoUndo is on exactly when the component has an owner.
  explicit TImagingProc(platform::TObject* owner = nullptr);
  static std::unique_ptr<TImagingProc> CreateFromBitmap(TIEBitmap* bitmap);
  ~TImagingProc() override;
  TImagingProc(const TImagingProc&) = delete;
  TImagingProc& operator=(const TImagingProc&) = delete;

  // ---- Attachment ----
  TIEAttachedView* AttachedImaging() const { return view_; }
  void SetAttachedImaging(TIEAttachedView* view);
  // A framework picture (a TImage's Picture); its bitmap becomes the storage.
  platform::TPicture* AttachedTImage() const { return picture_; }
  void SetAttachedTImage(platform::TPicture* picture);
  // The caller keeps Bitmap alive while it is attached.
  void AttachIEBitmap(TIEBitmap* bitmap);
  TIEBitmap* IEBitmap() const { return work_; }

  // ---- Settings ----
  bool AutoUndo = false;
  bool AutoConvertFormat = true;
  int UndoLimit() const { return undoLimit_; }
  void SetUndoLimit(int v) { undoLimit_ = v; }
  platform::TColor Background();
  void SetBackground(platform::TColor c);

  TIEProgressEvent OnProgress;
  platform::TNotifyEvent OnFinishWork;
  TIESaveUndoEvent OnSaveUndo;

  // ---- State of the preview dialogs (kept for them, read by nothing here) ----
  TMsgLanguage MsgLanguage = msSystem;
  TPRPreviewsParams PreviewsParams() const { return previewsParams_; }
  void SetPreviewsParams(TPRPreviewsParams v) { previewsParams_ = v; }
  platform::TFont& PreviewFont() { return previewFont_; }
  // The component keeps its own font and takes the settings of Font.
  void SetPreviewFont(const platform::TFont& font) { previewFont_.Assign(font); }
  TIEPreviewEvent OnPreview;
  TIPDialogParams& DialogParams() { return dialogParams_; }

  // ---- Clipboard (imagingproc_Clipboard.cpp) ----
  // The whole picture goes to the clipboard twice: under the library's own
  // format with everything it holds, and as a plain picture for other
  // programs. False, with the clipboard untouched, when there is no picture.
  bool CopyToClipboard();
  // The picture becomes what the clipboard holds: a block of the library's
  // format first, else a plain picture (24 bits). False, with the picture
  // unchanged, when the clipboard holds neither; a damaged block raises
  // EReadError. With AutoUndo the picture before is saved first.
  bool PasteFromClipboard();

  // ---- The bracket ----
  bool PrepareBitmap(TIEPixelFormatSet allowed);
  bool CheckPixelFormat(TIEPixelFormatSet allowed);
  virtual bool GetSelectionArea(int& x1, int& y1, int& x2, int& y2, TIEMask*& mask);
  bool BeginImageProcessing(TIEPixelFormatSet allowed, int& x1, int& y1, int& x2, int& y2,
                            const std::string& undoCaption, TIEBitmap*& procBitmap, TIEMask*& mask);
  void EndImageProcessing(TIEBitmap* procBitmap, TIEMask* mask);
  void Update();
  virtual void DoFinishWork();
  void Clear();

  // ---- Undo and redo ----
  virtual bool CanUndo() const { return !undo_.empty(); }
  virtual bool CanRedo() const { return !redo_.empty(); }
  virtual int UndoCount() const { return static_cast<int>(undo_.size()); }
  virtual int RedoCount() const { return static_cast<int>(redo_.size()); }
  virtual void GetUndoCaption(int index, std::string& caption) const;
  virtual void GetRedoCaption(int index, std::string& caption) const;
  virtual void SaveUndo(TIEUndoSource source);
  virtual void SaveUndoCaptioned(const std::string& caption, TIEUndoSource source);
  virtual void DropLastUndo();
  virtual void ClearAllUndo();
  virtual void Undo(bool saveRedo) { UndoAt(0, saveRedo); }
  virtual void UndoAt(int index, bool saveRedo);
  virtual void SaveRedo(TIEUndoSource source);
  virtual void SaveRedoCaptioned(const std::string& caption, TIEUndoSource source);
  virtual void ClearAllRedo();
  virtual void DropLastRedo();
  virtual void Redo() { RedoAt(0); }
  virtual void RedoAt(int index);
  void ClearUndoAt(int index);
  TIEUndoSource GetUndoSource(int index) const;

  // ---- Operations ----
  void Resample(int newWidth, int newHeight, TResampleFilter filter);
  void ResampleInto(TIEBitmap* target, int newWidth, int newHeight, TResampleFilter filter);
  void AddSoftShadow(double radius, int offsetX, int offsetY, bool adaptSize,
                     platform::TColor shadowColor, int intensity);
  // Colour operations (imagingproc_ColorOps.cpp).
  void ConvertToGray();
  void Contrast(double amount);
  // Each meant for -100..100; the contrast curve turns about level 170.
  void AdjustBrightnessContrastSaturation(int brightness, int contrast, int saturation);
  void Negative();
  // Below 3 colours the picture becomes 1-bit (by the mean level with
  // Threshold, else by ordered dither); 3..1024 quantizes it in place
  // (at most 256 colours); above 1024 nothing changes.
  void ConvertTo(int numColors, bool threshold);
  // As ConvertTo, and Palette (room for NumColors entries, at least 2)
  // receives the colours used; nothing at all for 0 colours.
  void ConvertToPalette(int numColors, TRGB* palette, bool threshold);
  // A 1-bit picture becomes 24-bit; others stay as they are.
  void ConvertTo24Bit();
  // Geometry (imagingproc_Rotate.cpp, imagingproc_Canvas.cpp). Rotate turns
  // counter-clockwise by Angle degrees: without AntiAlias (or for formats
  // other than ie24RGB and ie1g) by nearest neighbour, with it by three
  // shears (AntialiasMode 0) or with bilinear (1) or bicubic (2) sampling.
  // Background -1 takes the Background property.
  void Rotate(double angle, bool antiAlias, int antialiasMode, platform::TColor background);
  // The canvas grows or shrinks to NewWidth x NewHeight; the picture is
  // placed by the alignments (0 left or top, 1 centre, 2 right or bottom) and
  // the new area takes the Background colour and, in the alpha channel
  // (created when Alpha is below 255), the value Alpha.
  void ImageResize(int newWidth, int newHeight, int horizAlign, int vertAlign, int alpha);
  // Keeps the inclusive rectangle (the part of it inside the picture).
  // False, with the picture unchanged, when nothing of it lies inside.
  bool Crop(int x1, int y1, int x2, int y2);
  bool CropToRect(const platform::TRect& rect);
  // Cuts away the fully transparent borders, without an undo step; false
  // for a picture that is transparent all over, which stays as it is.
  bool CropTransparentBorders();
  // Fills the selection (or the picture) with the colour.
  void Fill(TRGB color);

 private:
  TIEProgressRecord ProgressRecord();
  void ReduceColors(int numColors, TRGB* palette, bool threshold);

  struct Entry {
    std::unique_ptr<TIEBitmap> image;
    std::unique_ptr<platform::TMemoryStream> stream;
    TIEUndoSource source = ieuUnknown;
    std::string caption;
  };
  using Stack = std::vector<Entry>;

  void Detach();
  void SetWorkBitmap(TIEBitmap* bitmap, bool owned);
  void TakeViewBitmap();
  void ViewBitmapChanged(bool destroying);
  TIEProcViewServices* ViewServices() const;
  bool PushState(Stack& stack, TIEUndoSource source);
  void RestoreState(const Stack& stack, int index, bool saveRedo);

  TIEAttachedView* view_ = nullptr;
  void* registration_ = nullptr;
  platform::TPicture* picture_ = nullptr;
  platform::TBitmap* tbitmap_ = nullptr;  // the TBitmap the work bitmap stores into
  TIEBitmap* work_ = nullptr;
  bool ownsWork_ = false;
  platform::TColor background_ = 0;
  int undoLimit_ = 1;
  bool aborting_ = false;  // the abort flag of the routines' progress records
  Stack undo_, redo_;
  TPRPreviewsParams previewsParams_ = prppShowResetButton | prppHardReset;
  platform::TFont previewFont_;
  TIPDialogParams dialogParams_;
};

}  // namespace imaging
