// The framework's bitmap, canvas and picture classes.
//
// TBitmap keeps its pixels the way a Windows device-independent bitmap does:
// rows padded to 4 bytes and stored bottom-up, so ScanLine(0) (the top row)
// lies at the highest address. 24-bit pixels are B, G, R; 32-bit pixels are
// B, G, R, A (a TColor32 read as a little-endian word). 1-bit rows are most
// significant bit first. The canvas draws with a QPainter over a QImage that
// wraps this memory without copying (mirrored vertically, so drawing lands on
// the right rows); indexed formats are drawn through a 32-bit copy that is
// mapped back to the palette.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Classes.h"

class QColor;
class QFont;
class QImage;
class QPainter;

class QCoreApplication;

namespace platform {

// A framework colour: $00BBGGRR, or a system colour with the top bit set.
using TColor = int32_t;
enum : TColor {
  clBlack = 0x000000,
  clMaroon = 0x000080,
  clGreen = 0x008000,
  clOlive = 0x008080,
  clNavy = 0x800000,
  clPurple = 0x800080,
  clTeal = 0x808000,
  clGray = 0x808080,
  clSilver = 0xC0C0C0,
  clRed = 0x0000FF,
  clLime = 0x00FF00,
  clYellow = 0x00FFFF,
  clBlue = 0xFF0000,
  clFuchsia = 0xFF00FF,
  clAqua = 0xFFFF00,
  clWhite = 0xFFFFFF,
  clNone = 0x1FFFFFFF,
  clDefault = 0x20000000,
  clBtnFace = static_cast<int32_t>(0x8000000F),
  clWindow = static_cast<int32_t>(0x80000005),
  clWindowText = static_cast<int32_t>(0x80000008),
  clHighlight = static_cast<int32_t>(0x8000000D),
  clHighlightText = static_cast<int32_t>(0x8000000E),
};
// Resolves a system colour to $00BBGGRR (fixed values of the classic scheme,
// so pictures drawn with them do not depend on the desktop's theme).
TColor ColorToRGB(TColor c);

// Makes sure an application object exists (text drawing and fonts need one)
// and creates one for the rest of the process when none does: the window
// layer's GuiApplication when that layer is linked in (it sets
// GuiApplicationFactory), else a plain GUI application, which is all that
// pictures and fonts need.
void EnsureGuiApplication();
extern QCoreApplication* (*GuiApplicationFactory)(int& argc, char** argv);
inline uint8_t GetRValue(TColor c) {
  return static_cast<uint8_t>(c);
}
inline uint8_t GetGValue(TColor c) {
  return static_cast<uint8_t>(c >> 8);
}
inline uint8_t GetBValue(TColor c) {
  return static_cast<uint8_t>(c >> 16);
}
inline TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
  return r | (g << 8) | (b << 16);
}
// The colour for Qt's painting: system colours resolved, Alpha 0..255.
QColor ToQColor(TColor c, int alpha = 255);
// Fixes Font's hinting at the light, vertical-only kind the desktop's font
// settings give here. Left to its default, the font library drops hinting
// whenever the application's device pixel ratio is not 1, so that text drawn
// into a picture would change its pixels with the display it was made on.
void KeepHinting(QFont& font);

struct TPoint {
  int X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(int l, int t, int r, int b) {
  return {l, t, r, b};
}
inline TPoint Point(int x, int y) {
  return {x, y};
}

// A palette entry as the platform stores it.
struct TPaletteEntry {
  uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};

enum TPixelFormat {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom
};
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmCopy, pmNot, pmXor, pmNotXor, pmMerge, pmMask };
enum TBrushStyle {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
enum TFillStyle { fsSurface, fsBorder };
using TCopyMode = uint32_t;
enum : TCopyMode {
  cmSrcCopy = 0x00CC0020,
  cmSrcAnd = 0x008800C6,
  cmSrcInvert = 0x00660046,
  cmSrcPaint = 0x00EE0086,
  cmNotSrcCopy = 0x00330008,
  cmBlackness = 0x00000042,
  cmWhiteness = 0x00FF0062
};

class TGraphicsObject : public TObject {
 public:
  TNotifyEvent OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange(this);
  }
};

class TPen : public TGraphicsObject {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor c) {
    color_ = c;
    Changed();
  }
  int Width() const { return width_; }
  void SetWidth(int w) {
    width_ = w < 1 ? 1 : w;
    Changed();
  }
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle s) {
    style_ = s;
    Changed();
  }
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode m) {
    mode_ = m;
    Changed();
  }

 private:
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
};

class TBrush : public TGraphicsObject {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor c) {
    color_ = c;
    style_ = style_ == bsClear ? bsSolid : style_;
    Changed();
  }
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle s) {
    style_ = s;
    Changed();
  }

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

class TFont : public TGraphicsObject {
 public:
  const std::string& Name() const { return name_; }
  void SetName(const std::string& n) {
    name_ = n;
    Changed();
  }
  // Size in points; Height in pixels (negative: character height).
  int Size() const { return size_; }
  void SetSize(int s) {
    size_ = s;
    Changed();
  }
  int Height() const;
  void SetHeight(int h);
  TColor Color() const { return color_; }
  void SetColor(TColor c) {
    color_ = c;
    Changed();
  }
  uint8_t Style() const { return style_; }  // TFontStyle bits
  void SetStyle(uint8_t s) {
    style_ = s;
    Changed();
  }
  void Assign(const TFont& f) {
    name_ = f.name_;
    size_ = f.size_;
    color_ = f.color_;
    style_ = f.style_;
    Changed();
  }

 private:
  std::string name_ = "Sans Serif";
  int size_ = 8;
  TColor color_ = clWindowText;
  uint8_t style_ = 0;
};

class TBitmap;
class TGraphic;

// Drawing surface over a QImage or a widget. Coordinates are pixels, the
// right and bottom edges of rectangles exclusive, as on the platform.
class TCanvas : public TObject {
 public:
  TCanvas();
  ~TCanvas() override;

  TPen& Pen() { return pen_; }
  TBrush& Brush() { return brush_; }
  TFont& Font() { return font_; }
  TCopyMode CopyMode() const { return copyMode_; }
  void SetCopyMode(TCopyMode m) { copyMode_ = m; }
  TPoint PenPos() const { return penPos_; }
  void SetPenPos(TPoint p) { penPos_ = p; }

  TColor Pixel(int x, int y);
  void SetPixel(int x, int y, TColor c);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void RoundRect(int x1, int y1, int x2, int y2, int rx, int ry);
  void Ellipse(int x1, int y1, int x2, int y2);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  void Polygon(const std::vector<TPoint>& points);
  void Polyline(const std::vector<TPoint>& points);
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void TextOut(int x, int y, const std::string& text);
  void TextRect(const TRect& r, int x, int y, const std::string& text);
  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  void Draw(int x, int y, TGraphic& graphic);
  void StretchDraw(const TRect& r, TGraphic& graphic);
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);
  void FloodFill(int x, int y, TColor color, TFillStyle style);

  // Brackets a series of calls so the painter is made once.
  void Lock();
  void Unlock();

  // The surface: a bitmap or an outside QImage/QPainter (control canvases).
  void AttachBitmap(TBitmap* bitmap);
  void AttachPainter(QPainter* painter, int width, int height);
  void Detach();
  TBitmap* Bitmap() const { return bitmap_; }
  // Begins painting when needed; nullptr without a surface. On a bitmap the
  // painter draws on a 32-bit top-down copy that is written back when the
  // canvas is unlocked, by the next drawing call, or when the bitmap's
  // pixels are next read (ScanLine, ToImage, SaveToStream ...).
  QPainter* Painter();
  // Writes pending drawing back into the bitmap and ends painting.
  void Flush();
  // Draws a picture stretched into R with the copy mode (alpha blended for
  // cmSrcCopy).
  void DrawImage(const TRect& r, const QImage& image);

  TNotifyEvent OnChange;

 private:
  friend class TBitmap;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TPen pen_;
  TBrush brush_;
  TFont font_;
  TCopyMode copyMode_ = cmSrcCopy;
  TPoint penPos_;
  TBitmap* bitmap_ = nullptr;
};

// Base of the picture classes (bitmap, icon, JPEG, PNG ...).
class TGraphic : public TObject {
 public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }
  virtual void LoadFromStream(TStream& s) = 0;
  virtual void SaveToStream(TStream& s) = 0;
  virtual void LoadFromFile(const std::string& fileName);
  virtual void SaveToFile(const std::string& fileName);
  // Draws onto a canvas into Rect (stretching).
  virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
  // The picture as a 32-bit top-down QImage (Format_ARGB32).
  virtual QImage ToImage() const = 0;
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool t) { transparent_ = t; }
  // Set by every change; setting it tells the picture's users (OnChange)
  // that its pixels were changed behind its back.
  bool Modified() const { return modified_; }
  void SetModified(bool m) {
    if (m)
      Changed();
    else
      modified_ = false;
  }
  TNotifyEvent OnChange;

 protected:
  void Changed() {
    modified_ = true;
    if (OnChange) OnChange(this);
  }
  bool transparent_ = false;
  bool modified_ = false;
};

namespace detail {
// Bytes all zero; raises std::bad_alloc.
void* AllocatePixelBytes(size_t bytes);
void FreePixelBytes(void* p, size_t bytes) noexcept;
}  // namespace detail

// The allocator of a bitmap's pixels: a picture of several megabytes is
// asked for in large pages, which take a fraction of the time of small
// ones to fault in when the pixels are first written. Its memory comes
// cleared (by the system, page by page as it is first touched), so that
// pixels made without a value are left as they come rather than cleared
// again: a picture made to be written over is not written twice, nor are
// all its pages faulted in at once, out of reach of a Cancel. (So pixels
// are only ever made in fresh memory: the bytes are made at their size and
// never grown again within what they hold.)
template <class T>
struct TPixelAllocator {
  using value_type = T;
  TPixelAllocator() = default;
  template <class U>
  TPixelAllocator(const TPixelAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(detail::AllocatePixelBytes(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { detail::FreePixelBytes(p, n * sizeof(T)); }
  // Made without a value: already zero.
  template <class U>
  void construct(U*) noexcept {
    static_assert(std::is_trivially_default_constructible_v<U>);
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  friend bool operator==(const TPixelAllocator&, const TPixelAllocator&) { return true; }
};
using TPixelBytes = std::vector<uint8_t, TPixelAllocator<uint8_t>>;

class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void SetWidth(int w) { SetSize(w, height_); }
  void SetHeight(int h) { SetSize(width_, h); }
  // Keeps the overlapping pixels; new pixels are zero. Raises EInvalidGraphic
  // for a negative size and EOutOfMemory when the size cannot be held; the
  // bitmap is unchanged then.
  void SetSize(int w, int h);
  TPixelFormat PixelFormat() const { return format_; }
  // Converts the pixels to the new format. pfDevice means 32 bits here and is
  // reported as pf32bit; pf15bit and pf16bit both hold 5-5-5 pixels. Towards
  // an indexed format each pixel takes the nearest palette entry: a smaller
  // indexed format's palette is kept, otherwise the default one is made
  // (1 bit black and white, 4 bits the 16 standard colours, 8 bits a grey
  // ramp). Pixels gain alpha 255 when converted to 32 bits.
  void SetPixelFormat(TPixelFormat pf);
  int BitsPerPixel() const;
  // Bytes per row, padded to 4.
  int RowStride() const;
  // Row Row of the picture (0 = top); rows lie bottom-up in memory.
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;

  // Palette of the indexed formats (1, 4 and 8 bits); other formats have none.
  int PaletteSize() const { return static_cast<int>(palette_.size()); }
  int GetPaletteEntries(int start, int count, TPaletteEntry* out) const;
  int SetPaletteEntries(int start, int count, const TPaletteEntry* in);
  // Pixel alpha is used when drawing (32-bit only).
  bool AlphaUsed() const { return alphaUsed_; }
  void SetAlphaUsed(bool a) { alphaUsed_ = a; }
  bool Monochrome() const { return format_ == pf1bit; }

  TCanvas& Canvas();
  void Assign(const TGraphic* source);  // nullptr empties the bitmap
  // Takes Source's picture (size, format, pixels and palette) without
  // copying its pixels, leaving Source empty: a picture made aside becomes
  // this bitmap's at once, and this bitmap stays the object its holders know.
  void TakeImage(TBitmap& source);
  void FreeImage();
  void Dormant() {}

  void LoadFromStream(TStream& s) override;  // a BMP file
  void SaveToStream(TStream& s) override;    // a BMP file
  void Draw(TCanvas& canvas, const TRect& rect) override;
  QImage ToImage() const override;
  // The pixels as ToImage gives them, written into Height rows of Width
  // 32-bit pixels, Stride pixels apart, that the caller holds: a copy
  // without a picture in between.
  void ReadArgbRows(uint32_t* out, int stride) const;
  void AssignImage(const QImage& image);  // 32-bit copy of any QImage
  // A QImage that shares this bitmap's memory (top-down view of bottom-up
  // rows: row 0 of the result is the bottom picture row). Valid until the
  // next size or format change. Null for pf4bit, which Qt has no format for.
  QImage WrapMemory();

  TColor TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(TColor c) { transparentColor_ = c; }

 private:
  friend class TCanvas;
  // Writes pending canvas drawing back into the pixels.
  void FlushCanvas() const;
  TColor GetPixelColor(int x, int y) const;  // -1 outside the picture
  void SetPixelColor(int x, int y, TColor c);
  struct State;
  void Commit(State&& s);

  int width_ = 0, height_ = 0;
  TPixelFormat format_ = pf32bit;
  TPixelBytes bits_;
  std::vector<TPaletteEntry> palette_;
  bool alphaUsed_ = false;
  TColor transparentColor_ = clDefault;
  std::unique_ptr<TCanvas> canvas_;
};

// Registry of picture classes by extension (the framework's picture class
// list). Readers are tried by extension; TPicture loads through it.
using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;
void RegisterFileFormat(const std::string& extension, const std::string& description,
                        TGraphicFactory factory);
void UnregisterFileFormat(const std::string& extension);
// Extension without the dot, case-insensitive; nullptr factory when none.
TGraphicFactory FindFileFormat(const std::string& extension);
std::vector<std::pair<std::string, std::string>> RegisteredFileFormats();  // (ext, description)

// Pictures read and written through Qt's image readers: the base of the
// icon and JPEG classes. The picture is kept as a 32-bit QImage.
class TQtImageGraphic : public TGraphic {
 public:
  int Width() const override;
  int Height() const override;
  void LoadFromStream(TStream& s) override;  // raises EInvalidGraphic when unreadable
  void SaveToStream(TStream& s) override;
  void Draw(TCanvas& canvas, const TRect& rect) override;
  QImage ToImage() const override;
  void Assign(const TGraphic* source);  // nullptr empties the picture

 protected:
  explicit TQtImageGraphic(const char* format);
  ~TQtImageGraphic() override;
  virtual int WriteQuality() const { return -1; }

 private:
  const char* format_;
  std::unique_ptr<QImage> image_;
};

class TIcon : public TQtImageGraphic {
 public:
  TIcon();
};

class TJPEGImage : public TQtImageGraphic {
 public:
  TJPEGImage();
  int CompressionQuality() const { return quality_; }
  void SetCompressionQuality(int q) { quality_ = q < 1 ? 1 : (q > 100 ? 100 : q); }

 protected:
  int WriteQuality() const override { return quality_; }

 private:
  int quality_ = 90;
};

class TPicture : public TObject {
 public:
  TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> g);
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }
  // Picks the class by the file's extension; raises EInvalidGraphic for an
  // unknown extension ("Unknown picture file extension (.xyz)").
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);
  // The picture as a bitmap; a non-bitmap graphic is drawn into a new one.
  TBitmap& Bitmap();
  // A new graphic, or a change of the graphic's own.
  TNotifyEvent OnChange;

 private:
  void Changed();
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace platform
