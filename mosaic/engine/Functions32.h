// Helpers shared by the whole program: cropping and resizing pictures,
// the pair sort behind every ordering of the engine, cell numbering, the
// colour codes of project files and the figures of the memory panel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Graphics.h"

namespace bm32 {
class TBitmap32;
}
namespace imaging {
class TImagingProc;
class TImagingView;
}  // namespace imaging

namespace mosaic {

// Pictures through the image library: a view without owner loads the file,
// the format chosen by the file's extension, turned upright when its file
// says the camera was turned. Raises the library's error when the file cannot
// be read.
void LoadPicture(const std::string& fileName, platform::TBitmap& bitmap);
void LoadPicture32(const std::string& fileName, bm32::TBitmap32& bitmap);
// LoadPicture32 keeping the picture's transparency in the alpha of Bitmap
// (255 where the file has none). A bitmap file goes through the framework's
// own reader: the fourth byte of its 32-bit pixels is the alpha as it stands,
// a file whose alpha is zero all over included.
void LoadPictureWithAlpha32(const std::string& fileName, bm32::TBitmap32& bitmap);
// The view's picture becomes a 24-bit copy of Bitmap.
void CopyToImageView(bm32::TBitmap32& bitmap, imaging::TImagingView& view);
// CopyToImageView, and where Bitmap is not opaque all over its alpha becomes
// the alpha channel of the view's picture, so that the view draws it over
// its ground.
void CopyToImageViewWithAlpha(bm32::TBitmap32& bitmap, imaging::TImagingView& view);
// Bitmap becomes an opaque copy of the view's picture.
void CopyFromImageView(bm32::TBitmap32& bitmap, imaging::TImagingView& view);
// Bitmap becomes the view's alpha channel as a grey picture.
void CopyAlphaFromImageView(bm32::TBitmap32& bitmap, imaging::TImagingView& view);
// The view's processing component, which keeps nothing to undo: the program
// never undoes its work on a view, and an undo step would first copy the
// whole picture into a temporary file. Every processing of a view goes
// through it.
imaging::TImagingProc* ProcOf(imaging::TImagingView& view);

// The centred rectangle of a Width x Height picture whose width / height is
// Aspect. A non-positive aspect or an empty picture gives the whole picture.
platform::TRect AspectCropRect(int width, int height, float aspect);
void CropToAspect32(bm32::TBitmap32& bitmap, float aspect);
void CropToAspect(platform::TBitmap& bitmap, float aspect);

// Resizes through a Lanczos kernel when HighQuality, else by StretchBitmap32.
// The bitmap keeps its settings; the kernel stays installed after a
// high-quality resize.
void ResizeBitmap32(bm32::TBitmap32& bitmap, int width, int height, bool highQuality);
// Dest := the centred crop of Source to the aspect of Width x Height,
// resized to Width x Height in one pass, as CropToAspect32 and
// ResizeBitmap32 would make it without their copies. Source takes the
// Lanczos resampler when HighQuality.
void FitBitmap32(bm32::TBitmap32& source, bm32::TBitmap32& dest, int width, int height,
                 bool highQuality);
// Draws Bitmap resized to the size of Rect, pixel for pixel as
// ResizeBitmap32 resizes it, into Rect of Canvas (pixels and alpha replacing
// the canvas's) where Clip lies: a large resize drawn where it goes, or a
// band of it at a time, without a copy of its whole size.
void ResizeInto32(bm32::TBitmap32& bitmap, bm32::TBitmap32& canvas, const platform::TRect& rect,
                  const platform::TRect& clip, bool highQuality);
// The same over the whole of Rect, a band of about ReduceBandPixels pixels
// of Canvas at a time: after each band Progress gets the rows of Rect done
// and answers false to stop, which leaves the rest of Rect as it was and
// returns false.
bool ResizeInto32(bm32::TBitmap32& bitmap, bm32::TBitmap32& canvas, const platform::TRect& rect,
                  bool highQuality, const std::function<bool(int rowsDone)>& progress);
// Dest := Source averaged over squares of K x K pixels (the last row and
// column of squares over what is left), alpha included, each colour weighed
// by its alpha (a square where nothing shows is transparent black): a large
// picture made small at once, each pixel read once.
void BoxReduce32(const bm32::TBitmap32& source, int k, bm32::TBitmap32& dest);
// The same a band of rows at a time: after each band of about
// ReduceBandPixels pixels of Source (and after the last) Progress gets the
// rows of Dest done and answers false to stop, which leaves Dest empty and
// returns false.
bool BoxReduce32(const bm32::TBitmap32& source, int k, bm32::TBitmap32& dest,
                 const std::function<bool(int rowsDone)>& progress);
// The same over Rect of Source (cut to the picture): a part of a large
// picture made small without a copy of that part.
bool BoxReduce32(const bm32::TBitmap32& source, const platform::TRect& rect, int k,
                 bm32::TBitmap32& dest, const std::function<bool(int rowsDone)>& progress);
// Dest := the Rect part of Source (inside it; pixels and alpha as they are),
// a band of about ReduceBandPixels pixels at a time: after each whole band
// Progress, when given, gets the rows done and answers false to stop, which
// leaves Dest empty and returns false; a copy smaller than a band runs
// straight through. A Dest of another size lets its pixels go before it
// takes the new size, whose memory is taken as the rows are written.
bool CopyRect32(bm32::TBitmap32& dest, const bm32::TBitmap32& source, const platform::TRect& rect,
                const std::function<bool(int rowsDone)>& progress = {});
// 4 megapixels, about 16 MB read between two calls of Progress; tests lower
// it to call it after every row.
extern int64_t ReduceBandPixels;
// The smallest side K of such squares that leaves a Width x Height picture
// at most Pixels pixels (about); 1 when it has no more.
int ReductionFor(int width, int height, int64_t pixels);
// Some pixel of Bitmap is not wholly opaque.
bool HasTransparency(const bm32::TBitmap32& bitmap);
// Each colour weighed by its alpha, so that a blur or a resize mixes in
// nothing of the colours a picture keeps under its transparent pixels.
void WeighColoursByAlpha(bm32::TBitmap32& bitmap);
// The weighed colours back, each pixel's alpha times Share / 255 (a pixel of
// alpha 0 becomes transparent black): a blend then gives what shows of the
// picture, at that share.
void UnweighColours(bm32::TBitmap32& bitmap, int share);
// ResizeBitmap32 with the colours weighed by their alpha: along the edge of
// a transparent part nothing of the colours kept under it comes through. An
// opaque picture resizes as by ResizeBitmap32.
void ResizeWeighed32(bm32::TBitmap32& bitmap, int width, int height, bool highQuality);
// Dest := Picture drawn over an opaque Ground as its alpha says: what a
// 24-bit copy of it may show. The colours kept under transparent pixels never
// come through. Dest may be Picture.
void ComposeOverColor32(const bm32::TBitmap32& picture, uint32_t ground, bm32::TBitmap32& dest);
// Resizes through the bitmap's own resampler (nearest neighbour when it has none).
void StretchBitmap32(bm32::TBitmap32& bitmap, int width, int height);
// The same a band of rows of the new size at a time, Progress as for
// ResizeInto32; stopped, the bitmap stays as it was.
bool StretchBitmap32(bm32::TBitmap32& bitmap, int width, int height,
                     const std::function<bool(int rowsDone)>& progress);
void ResizeBitmap(platform::TBitmap& bitmap, int width, int height, bool highQuality);

// Sorts Keys[1..Count] ascending and moves Values[i] with Keys[i]; index 0
// is not touched. Both arrays must hold Count + 1 entries.
void ShellSortPairs(std::vector<int>& keys, std::vector<int>& values, int count);

// 0-based column and row of a 1-based, column-major cell number.
void CellToColRow(int& column, int& row, int cell, int rows);

inline bool IntToBool(uint8_t b) {
  return b == 1;
}
inline uint8_t BoolToInt(bool b) {
  return b ? 1 : 0;
}

// Sets a busy flag for the life of the guard, however the work ends.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagGuard() { flag_ = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& flag_;
};

// The path without the extension of its file name.
std::string StripExtension(const std::string& path);

// Colours in project files: the decimal number 1RRRGGGBBB.
int ColorToCode(platform::TColor color);
// Raises EConvertError for text that is not such a number; a component
// above 255 is taken as 255.
platform::TColor CodeToColor(int code);
// System colours resolve to their RGB value first.
uint32_t OpaqueColor32(platform::TColor color);

// The process's working set in bytes, 0 when unknown.
uint64_t GetWorkingSetSize();
struct TMemoryFigures {
  int AvailableMB = 0;
  int WorkingSetMB = 0;
};
// Available physical memory and the working set, in rounded megabytes.
TMemoryFigures UpdateMemoryStatus();
// The folder of a shell folder id; empty when there is none.
void GetSpecialFolder(int csidl, std::string& path);

}  // namespace mosaic
