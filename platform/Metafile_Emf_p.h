// What the enhanced-metafile player's files share: the record types, a
// record's checked reader, the objects the records make, the device context
// they change and the player, whose records are played by family
// (Metafile_Emf.cpp the device context and the dispatch,
// Metafile_EmfObjects.cpp pens, brushes, fonts and palettes,
// Metafile_EmfShapes.cpp figures, paths, regions and the clip,
// Metafile_EmfBitmaps.cpp bitmaps and block transfers, Metafile_EmfText.cpp
// text).
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QRect>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/Metafile_p.h"

namespace platform::metafile::emf {

// Record types.
enum : uint32_t {
  kHeader = 1,
  kPolyBezier = 2,
  kPolygon = 3,
  kPolyline = 4,
  kPolyBezierTo = 5,
  kPolylineTo = 6,
  kPolyPolyline = 7,
  kPolyPolygon = 8,
  kSetWindowExtEx = 9,
  kSetWindowOrgEx = 10,
  kSetViewportExtEx = 11,
  kSetViewportOrgEx = 12,
  kSetBrushOrgEx = 13,
  kEof = 14,
  kSetPixelV = 15,
  kSetMapMode = 17,
  kSetBkMode = 18,
  kSetPolyFillMode = 19,
  kSetRop2 = 20,
  kSetStretchBltMode = 21,
  kSetTextAlign = 22,
  kSetTextColor = 24,
  kSetBkColor = 25,
  kOffsetClipRgn = 26,
  kMoveToEx = 27,
  kExcludeClipRect = 29,
  kIntersectClipRect = 30,
  kScaleViewportExtEx = 31,
  kScaleWindowExtEx = 32,
  kSaveDc = 33,
  kRestoreDc = 34,
  kSetWorldTransform = 35,
  kModifyWorldTransform = 36,
  kSelectObject = 37,
  kCreatePen = 38,
  kCreateBrushIndirect = 39,
  kDeleteObject = 40,
  kAngleArc = 41,
  kEllipse = 42,
  kRectangle = 43,
  kRoundRect = 44,
  kArc = 45,
  kChord = 46,
  kPie = 47,
  kSelectPalette = 48,
  kCreatePalette = 49,
  kSetPaletteEntries = 50,
  kResizePalette = 51,
  kRealizePalette = 52,
  kExtFloodFill = 53,
  kLineTo = 54,
  kArcTo = 55,
  kPolyDraw = 56,
  kSetArcDirection = 57,
  kSetMiterLimit = 58,
  kBeginPath = 59,
  kEndPath = 60,
  kCloseFigure = 61,
  kFillPath = 62,
  kStrokeAndFillPath = 63,
  kStrokePath = 64,
  kFlattenPath = 65,
  kWidenPath = 66,
  kSelectClipPath = 67,
  kAbortPath = 68,
  kGdiComment = 70,
  kFillRgn = 71,
  kFrameRgn = 72,
  kInvertRgn = 73,
  kPaintRgn = 74,
  kExtSelectClipRgn = 75,
  kBitBlt = 76,
  kStretchBlt = 77,
  kMaskBlt = 78,
  kPlgBlt = 79,
  kSetDiBitsToDevice = 80,
  kStretchDiBits = 81,
  kExtCreateFontIndirectW = 82,
  kExtTextOutA = 83,
  kExtTextOutW = 84,
  kPolyBezier16 = 85,
  kPolygon16 = 86,
  kPolyline16 = 87,
  kPolyBezierTo16 = 88,
  kPolylineTo16 = 89,
  kPolyPolyline16 = 90,
  kPolyPolygon16 = 91,
  kPolyDraw16 = 92,
  kCreateMonoBrush = 93,
  kCreateDibPatternBrushPt = 94,
  kExtCreatePen = 95,
  kPolyTextOutA = 96,
  kPolyTextOutW = 97,
  kSmallTextOut = 108,
  kAlphaBlend = 114,
  kSetLayout = 115,
  kTransparentBlt = 116,
  kGradientFill = 118,
  kLastRecord = 122,
};

constexpr uint32_t kSignature = 0x464D4520u;      // " EMF"
constexpr uint32_t kPlusSignature = 0x2B464D45u;  // "EMF+"

// A record's bytes, read with every offset checked against its size.
class TRecord {
 public:
  TRecord(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  uint32_t Type() const { return U32(0); }
  size_t Size() const { return n_; }
  bool Has(size_t off, size_t len) const { return off <= n_ && len <= n_ - off; }
  const uint8_t* At(size_t off, size_t len) const {
    if (!Has(off, len)) Invalid();
    return p_ + off;
  }
  uint32_t U32(size_t off) const {
    const uint8_t* q = At(off, 4);
    return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
  }
  int32_t I32(size_t off) const { return int32_t(U32(off)); }
  uint16_t U16(size_t off) const {
    const uint8_t* q = At(off, 2);
    return uint16_t(q[0] | q[1] << 8);
  }
  int16_t I16(size_t off) const { return int16_t(U16(off)); }
  uint8_t U8(size_t off) const { return *At(off, 1); }
  float F32(size_t off) const {
    const uint32_t v = U32(off);
    float f;
    std::memcpy(&f, &v, 4);
    return std::isfinite(f) ? f : 0.0f;
  }
  QPointF Point(size_t off) const { return QPointF(I32(off), I32(off + 4)); }
  QPointF Point16(size_t off) const { return QPointF(I16(off), I16(off + 2)); }
  // A rectangle of four 32-bit edges, as given (not ordered).
  QRectF Box(size_t off) const { return QRectF(Point(off), Point(off + 8)); }
  // A count of Size-byte items that must all lie from Off on.
  uint32_t Count(size_t countOff, size_t itemsOff, size_t size) const {
    const uint32_t c = U32(countOff);
    if (!Has(itemsOff, 0) || c > (n_ - itemsOff) / size) Invalid();
    return c;
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

inline QColor ColorRef(uint32_t v) {
  return QColor(int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF));
}

// Objects the records create and select.
struct TPen {
  bool null = false;
  bool cosmetic = false;
  double width = 1;  // logical units for a geometric pen
  QColor color = Qt::black;
  Qt::PenStyle style = Qt::SolidLine;
  QList<qreal> dashes;  // a user style, in logical units
  Qt::PenCapStyle cap = Qt::RoundCap;
  Qt::PenJoinStyle join = Qt::RoundJoin;
};
struct TBrush {
  bool null = false;
  QColor color = Qt::white;
  int hatch = -1;  // a hatch style, or -1 for none
  // A pattern brush's picture, no larger than the picture drawn: patterns
  // lie on its pixels from its corner, so no more of one is ever shown.
  QImage pattern;
  bool mono = false;  // a 1-bit pattern: drawn in the text and background colours
  // A pattern whose colours are palette numbers takes them from the palette
  // selected when the brush is: its pixels hold the number plus 1, 0 where
  // the bitmap gives no number (black). Numbers past the palette are black
  // when they are the bitmap's pixels, and refused when its table gives them.
  QImage paletteNumbers;
  bool numbersInPixels = false;
};
struct TFont {
  int height = 0, weight = 400, escapement = 0;
  bool italic = false, underline = false, strikeOut = false;
  QString face;
};
// A logical palette: what the palette numbers of bitmaps name. Shared by
// its slot and the device contexts it is selected into, as a change of its
// entries changes the colours of the bitmaps drawn through it.
struct TPalette {
  std::vector<QRgb> entries;
  uint64_t changes = 0;  // how often its entries have been set or resized
};
using TPaletteRef = std::shared_ptr<TPalette>;
using TObject = std::variant<std::monostate, TPen, TBrush, TFont, TPaletteRef>;

// The palette a device context holds until another is selected.
TPaletteRef DefaultPalette();

// Stock objects, selected by an index with the high bit set.
std::optional<TObject> StockObject(uint32_t index);

// The device context the records work on.
struct TDc {
  int mapMode = 1;
  QPointF windowOrg, viewportOrg;
  QSizeF windowExt{1, 1}, viewportExt{1, 1};
  QTransform world;
  TPen pen;
  TBrush brush;
  TFont font;
  bool opaque = true;  // the background mode
  QColor bkColor = Qt::white, textColor = Qt::black;
  uint32_t textAlign = 0;
  bool winding = false;
  int rop2 = 13;  // copy the pen
  bool clockwise = false;
  bool halftone = false;  // stretched bitmaps averaged, else their nearest pixels
  double miterLimit = 10;
  QPointF position;             // logical
  std::optional<QRegion> clip;  // the picture's pixels drawn on; none: all of them
  QPointF brushOrg;
  TPaletteRef palette = DefaultPalette();
  uint32_t layout = 0;  // kRightToLeft, kBitmapsAsTheyAre
};

// Layout bits: the device's x axis runs from right to left, mirroring what
// is drawn; bitmaps are not mirrored with it.
enum : uint32_t { kRightToLeft = 0x1, kBitmapsAsTheyAre = 0x8 };

// The header's device size in pixels and millimetres and its frame.
struct THeader {
  QRectF frame;  // hundredths of a millimetre
  double pixelsPerMmX = 96 / 25.4, pixelsPerMmY = 96 / 25.4;
  uint32_t handles = 1;
};

THeader ReadHeader(const TRecord& r);

// Where a record keeps a bitmap: the offsets of the fields that give how
// its colours are told (0 colours, 1 palette numbers in its colour table,
// 2 palette numbers in its pixels), where its header and its bits lie and
// their sizes.
struct TDibAt {
  size_t usage, offBmi, cbBmi, offBits, cbBits;
};

// The bits a pixel of a record's bitmap has, once the bitmap has been read.
int DibDepth(const TRecord& r, const TDibAt& at);

// A record's uncompressed bitmap of 1 bit a pixel as a picture of 1 bit a
// pixel with the bitmap's two colours, its rows read once as they are; a
// null picture when the bitmap is of another kind or has no colours, which
// Dib reads. Raises for one whose sizes the record cannot hold.
QImage OneBitDib(const TRecord& r, const TDibAt& at);

// A packed device-independent bitmap of a record as a picture, or a null
// picture when the record carries none; palette numbers name entries of
// Palette. Raises for one whose sizes the record cannot hold. Scans, when
// not negative, is the height of a band of rows that replaces the header's.
// A bitmap that holds a picture file (JPEG or PNG) in place of its rows is
// read by the reader set for them, Decoded told its pixels before they
// are decoded (it raises to refuse them).
QImage Dib(const TRecord& r, const TDibAt& at, const TPalette& palette,
           const std::function<void(int64_t)>& decoded, int scans = -1);

// How far from the picture, in pixels or logical units, regions and clips
// keep their edges: far enough for any move to bring them back, near enough
// for their whole numbers not to overflow.
constexpr int64_t kReach = int64_t{1} << 28;

// A text of one of the text records.
struct TTextRun {
  QPointF ref;  // logical
  QString text;
  std::vector<double> dx;  // advances in logical units; none: the font's own
  uint32_t options = 0;
  QRectF rect;  // logical: filled or clipping to, as the options say
};

class TPlayer {
 public:
  // Plays the records of a file of Bytes; its work asks Stop now and then
  // whether to stop. Its figures keep what they work out in Memo, or take
  // it back from there (see TFigureMemo), when given.
  TPlayer(QImage& image, QPainter& painter, const THeader& header, int64_t bytes,
          std::function<bool()> stop, TFigureMemo* memo = nullptr);

  void Play(const TRecord& r);

 private:
  // Counts the player's work (pixels it works out itself one by one, and
  // what the painter fills for it can cover) and refuses the drawing once
  // it covers the picture many times over.
  void Work(int64_t pixels);
  // Counts a record drawn that can cover Pixels: its own cost and theirs.
  void RecordWork(int64_t pixels);
  // Counts what text costs besides its pixels and refuses the drawing once
  // that and the rest pass what text may reach.
  void TextWork(int64_t work);
  // Counts what the painter can cost filling Box (in picture pixels) on
  // the part of the picture that can show.
  void Cover(const QRectF& box) { Work(CoverOf(box, Visible())); }
  std::function<void(int64_t)> Worker() {
    return [this](int64_t pixels) { Work(pixels); };
  }
  // The clip, in the picture's pixels; none: the whole picture.
  const QRegion* Clip() const { return dc_.clip ? &*dc_.clip : nullptr; }
  // What figures are drawn on: the picture through the painter, within the
  // clip (or Clip), their work counted.
  TFigureTarget Target(const QRegion* clip = nullptr) {
    return {image_, painter_, clip ? clip : Clip(), Worker(), memo_};
  }
  // Runs Paint, which paints through the painter within Box (picture
  // pixels, cut to what can show), within the clip (or Clip): see
  // PaintThrough.
  void Paint(const QRectF& box, const std::function<void()>& paint, const QRegion* clip = nullptr) {
    PaintThrough(painter_, image_, clip ? clip : Clip(), PaintedBox(box, Visible()), 0, Worker(),
                 paint);
  }

  // ---- The device context (Metafile_Emf.cpp) ----
  bool PlayState(const TRecord& r);
  QTransform Page() const;
  // Device pixels to the picture's, mirrored in a right-to-left layout.
  QTransform Device() const {
    return dc_.layout & kRightToLeft ? toPicture_ * QTransform(-1, 0, 0, 1, image_.width(), 0)
                                     : toPicture_;
  }
  QTransform Full() const { return dc_.world * Page() * Device(); }
  // A right-to-left layout that draws bitmaps unmirrored: they are mirrored
  // once more before they are drawn.
  bool BitmapsUnmirrored() const {
    return (dc_.layout & (kRightToLeft | kBitmapsAsTheyAre)) == (kRightToLeft | kBitmapsAsTheyAre);
  }
  QPointF ToPicture(const QPointF& p) const { return Full().map(p); }
  // The scale of one logical unit in picture pixels (for text sizes).
  double ScaleX() const {
    const QTransform t = Full();
    return std::hypot(t.m11(), t.m12());
  }
  double ScaleY() const {
    const QTransform t = Full();
    return std::hypot(t.m21(), t.m22());
  }

  // ---- Objects (Metafile_EmfObjects.cpp) ----
  bool PlayObject(const TRecord& r);
  void CreatePen(const TRecord& r, bool extended);
  void CreateBrush(const TRecord& r);
  void CreatePatternBrush(const TRecord& r, bool mono);
  void CreateFont(const TRecord& r);
  void Select(uint32_t index);
  TObject* Object(uint32_t index);
  TBrush BrushOf(uint32_t index);
  // The brush with a pattern of palette numbers coloured from the selected
  // palette.
  TBrush Realized(TBrush brush) const;
  // The part of a pattern the picture can show.
  QImage OnPicture(const QImage& pattern) const;
  void CreatePalette(const TRecord& r);
  QPen MakePen() const;
  QBrush MakeBrush(const TBrush& b) const;

  // ---- Figures, paths, regions and the clip (Metafile_EmfShapes.cpp) ----
  bool PlayShape(const TRecord& r);
  // Sets the painter up for a figure in logical units; false when the
  // raster operation draws nothing.
  bool Begin(bool fill);
  // Sets how the painter combines with the picture: smoothed only when it
  // paints over it, a raster operation on whole pixels.
  void SetMode(QPainter::CompositionMode mode);
  void DrawPath(const QPainterPath& logical, bool fill, bool stroke);
  // Draws a path in logical units with the painter's pen and brush, cut to
  // the part near what can show when it reaches far past it.
  void DrawNear(const QPainterPath& path);
  void Figure(const QPainterPath& logical, bool fill, bool stroke);
  void AddToPath(const QPainterPath& logical);
  void Poly(const TRecord& r, bool small, bool close, bool bezier, bool fromCurrent);
  void PolyPoly(const TRecord& r, bool small, bool close);
  void PolyDraw(const TRecord& r, bool small);
  void ArcFigure(const TRecord& r, int kind);
  void AngleArc(const TRecord& r);
  void GradientFill(const TRecord& r);
  std::vector<QRect> Region(const TRecord& r, size_t at, uint32_t size) const;
  // The pixels whose centres a rectangle or a path of the picture holds:
  // what the clip is made of.
  QRegion Pixels(const QRectF& rect) const;
  QRegion Pixels(const QPainterPath& path);
  // The same of a rectangle in the units Transform maps onto the picture.
  QRegion Pixels(const QRectF& rect, const QTransform& transform);
  void ClipWith(const QRegion& pixels, int mode);

  // ---- Bitmaps (Metafile_EmfBitmaps.cpp) ----
  bool PlayBitmap(const TRecord& r);
  QImage Bitmap(const TRecord& r, const TDibAt& at, int scans = -1) {
    return Dib(r, at, *dc_.palette, Decoder(), scans);
  }
  // Counts the pixels of a picture file a bitmap holds, decoded.
  std::function<void(int64_t)> Decoder() {
    return [this](int64_t pixels) {
      if (!work_.AddDecoded(pixels)) work_.Refuse();
    };
  }
  void Blit(const TRecord& r);
  void MaskBlit(const TRecord& r);
  void ParallelogramBlit(const TRecord& r);
  TMask Mask(const TRecord& r, const TDibAt& at, size_t originAt);
  // The part of the picture a record can paint: the clip's bounds on it.
  QRect Visible() const;
  // The source rectangle (in the pixels of Source, none when it is null)
  // drawn onto the picture through SourceToPicture by the engine of raster
  // operations both players share, the mask's 1s taking the raster
  // operation Fore and its 0s Back, the source's pixels mixed when Smooth.
  void Transfer(const QImage& source, const QRectF& sourceRect, const QTransform& sourceToPicture,
                const TMask& mask, uint8_t fore, uint8_t back, bool smooth = false);
  // The source rectangle drawn over the picture: with Alpha through the
  // record's blend function How, else with the pixels of the colour How
  // left out.
  void Blend(const QImage& picture, const QRectF& sourceRect, const QTransform& sourceToPicture,
             bool alpha, uint32_t how);

  // ---- Text (Metafile_EmfText.cpp) ----
  // A font text is drawn in, made from a font object at a height in
  // picture pixels, with its measures and the outlines of the characters
  // and glyph numbers drawn in it so far.
  struct TTextFont {
    QString face;
    double height = 0;
    bool cell = false;  // the height is the cell's, leading included
    int weight = 0;
    bool italic = false, underline = false, strikeOut = false;
    QFont font;
    QFontMetricsF metrics;
    // The installed face the font names, once looked for.
    std::optional<QRawFont> installed;
    std::unordered_map<uint32_t, QPainterPath> outlines;
  };
  bool PlayText(const TRecord& r);
  void Text(const TRecord& r, size_t emrText, bool wide, double scaleX);
  void SmallText(const TRecord& r);
  void DrawText(const TTextRun& run, double scaleX);
  // The font of F with characters (or cells) Height pixels high: of the
  // last few used, else made and counted.
  TTextFont& FontFor(const TFont& f, double height);
  // The outline of character or glyph number Key (glyph numbers above
  // 0xFFFF) in Font, had from the font once and counted then.
  const QPainterPath& OutlineOf(TTextFont& font, uint32_t key, bool glyphNumber);

  QImage& image_;
  QPainter& painter_;
  THeader header_;
  QTransform toPicture_;
  TDc dc_;
  std::vector<TDc> saved_;
  std::vector<TObject> objects_;
  bool inPath_ = false;
  QPainterPath path_;  // in picture pixels
  // Palette entries that resizing has added, which the file's own bytes do
  // not bound.
  int64_t paletteGrowth_ = 0;
  TWork work_;
  TFigureMemo* memo_;
  // The fonts of text, the most recently used first, and the outlines they
  // keep.
  std::vector<std::unique_ptr<TTextFont>> fonts_;
  int outlinesKept_ = 0;
  // The glyphs of a text gathered to be filled, kept from text to text so
  // that its room is made once, not again for each text.
  QPainterPath glyphs_;
  std::vector<uint8_t> floodMarks_;
  // The last 1-bit pattern coloured, with its colours.
  struct TTile {
    qint64 key = 0;
    QRgb back = 0, text = 0;
    QImage tile;
  };
  mutable TTile monoTile_;
  // Whether the last figure drawn was combined by a raster operation.
  bool rasterBefore_ = false;
  // The last pattern of palette numbers coloured, with the palette as it
  // stood.
  struct TRealized {
    qint64 numbers = 0;
    TPaletteRef palette;
    uint64_t changes = 0;
    bool inPixels = false;
    QImage pattern;
  };
  mutable TRealized realized_;
};

// Where the records keep their bitmaps.
constexpr TDibAt kPatternDib{12, 16, 20, 24, 28};

}  // namespace platform::metafile::emf
