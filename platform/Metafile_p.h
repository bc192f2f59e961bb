// What the two metafile players share: the refusal, the bound of the work a
// drawing does and the price of what it paints, the flood fill and the
// engine of raster operations on the picture being drawn, and the
// enhanced-metafile player's entry points.
#pragma once

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/SysUtils.h"

namespace platform::metafile {

[[noreturn]] void Invalid();

// The largest bitmap a metafile may carry, in pixels.
constexpr int64_t kMaxBitmapPixels = int64_t{1} << 24;
// What a drawing is refused with when a bitmap it holds cannot be read.
constexpr const char* kUnreadableBitmap = "Metafile holds a bitmap that cannot be read";

// The rows of a band in which pixels worked out one by one are laid over
// the picture: few, so that the columns a band spans stay near those its
// pixels cover along a slant.
constexpr int kBandRows = 8;
// What a row of a band costs besides its pixels (its runs found, its share
// of laying the band), counted as pixels.
constexpr int kRowWork = 256;
// What a row of a box the painter fills costs besides its pixels (its
// span laid), counted as pixels.
constexpr int kPaintedRowWork = 32;
// What the painter's filling of a glyph of the older format's text costs
// for each pixel and row of its box, as many times a plain figure's: its
// curves are smoothed along every row they cross, and a glyph as large as
// the picture took about four times a rectangle's time. (The enhanced
// player's glyphs are filled by our own fill, which counts them.)
constexpr int kGlyphFillWork = 4;
// What text costs besides the pixels its glyphs cover, counted as pixels:
// a character drawn (found, measured, placed and drawn, wherever it lies: a
// text may hold many thousands too small to see or off the picture); the
// shape of a glyph worked out from its font, the first time a font draws
// it; a font made, in a face and a size the font engine may have to look
// for and set up anew. A file may name thousands of each.
constexpr int kCharacterWork = 1024;
constexpr int kGlyphWork = 4096;
constexpr int kFontWork = 1 << 16;

// What a band of rows of a figure laid by the painter (a brush other than
// a plain colour, or a raster operation) costs besides its pixels, counted
// as pixels: the picture kept and put back, the painter made ready to fill
// it and handed the band. A figure combined with the picture at a
// thumbnail's size is laid in several such bands, each costing far more
// than its pixels.
constexpr int kLaidBandWork = 8192;
// What a record drawn costs besides what it can cover (the painter made
// ready for it, its figure laid out and cut, its bitmap read), counted as
// pixels: a line of a pixel's dash costs about as much again.
constexpr int kRecordWork = 256;
// The room each byte of a file gives its drawing, counted as pixels: a
// file's records cost what they draw, however small the picture, and a
// chart of thousands of small records drawn as a thumbnail costs them all.
// A point of a figure or a line of dense data (a few bytes) costs each row
// it crosses: gnuplot's charts of 20,000 samples of noise cost up to 1,250
// a byte at their own size (1200 x 900) filled under the curve, 800 drawn
// as a line. Besides, each byte gives a little room for the records' own
// costs.
constexpr int64_t kByteRoom = 2048;
constexpr int64_t kRecordRoom = 32;

// The work a drawing on a picture of Width x Height of a file of Bytes may
// do: a drawing covers its picture a few times over at most, and a file of
// a few records each over the whole picture would otherwise take as many
// times the picture's work; or, when its file holds more, what its records
// hold. Small pictures keep room for the rounding of many small figures.
// The picture's work counts each row's own cost too. So a file of a few
// thousand points each crossing every row of a large picture is bounded by
// the picture, a dense chart by its bytes.
inline int64_t PictureWork(int width, int height) {
  constexpr int64_t kTimesOver = 8, kLeast = int64_t{1} << 20;
  return std::max(kTimesOver * (int64_t{width} + kRowWork) * height, kLeast);
}
inline int64_t WorkLimit(int width, int height, int64_t bytes) {
  return std::max(PictureWork(width, height), kByteRoom * bytes) + kRecordRoom * bytes;
}
// What a drawing's text may cost besides its pixels, however small the
// picture: the characters, glyph shapes and fonts are worked out whatever
// size they are drawn at, so a page of a document drawn as a thumbnail
// costs them as at its own size. A page of some 4,400 characters in 410
// runs of 18 fonts costs about 8 million; this holds two such pages, or
// 16,000 characters, or 9,000 in a hundred fonts. Drawn with the kind of
// text that costs most for its price (texts of one character each, or
// glyphs of many fonts) it takes about a tenth of a second, and well under
// half a second under the address sanitizer.
constexpr int64_t kTextLeast = int64_t{1} << 24;
// What a clip costs for each of the rectangles of the regions it is made
// from, counted as pixels.
constexpr int kClipRectWork = 16;
// What a drawing refuses with once its work passes that limit.
constexpr const char* kTooMuchWork = "Metafile covers its picture too many times over to be drawn";

// The most drawing states a metafile may hold saved at once. Real drawings
// save the state around a figure or a group of them and restore it, a
// handful deep; a state saved is a copy of the whole device context that
// is kept until restored, and the older format's interpreter pays for
// each more one saved with those it already holds (thirty thousand saves
// left unrestored took it seconds).
constexpr int64_t kMostSavedStates = 1024;
constexpr const char* kTooManySavedStates = "Metafile saves too many drawing states to be drawn";
// What saving or restoring a state costs a drawing, counted as pixels: the
// device context copied.
constexpr int kSavedStateWork = kRecordWork;
// The states held saved after a restore of N (negative: that many back;
// positive: the state of that number, counted from 1) while Saved are:
// the number of the one restored less one; -1 when there is no such state.
inline int64_t SavedAfterRestore(int64_t saved, int64_t n) {
  const int64_t keep = n < 0 ? saved + n : n - 1;
  return keep >= 0 && keep < saved ? keep : -1;
}
// The older format's interpreter pays for each state saved or restored
// with the states it holds already, each time it reads the records (to
// find what they cover, and again to draw them): some 2 ns for each state
// held, against some 70 ns for each byte of records read at no depth. That
// cost, counted in states held, may reach so many for
// each byte of the file, and at least the least: a file of a handful of
// states nested around each figure costs a few, and a thousand states held
// beneath a million saves and restores, which took the interpreter a
// minute as a thumbnail, is refused as it is read. Within the room the
// depth adds at most half again to what reading the same records at no
// depth costs. The least holds the deepest nesting allowed, three times
// over.
constexpr int64_t kSavedStateRoomPerByte = 4;
constexpr int64_t kSavedStateLeastRoom = int64_t{1} << 22;
constexpr const char* kTooCostlySavedStates =
    "Metafile saves and restores too many drawing states at depth to be drawn";
// What the interpreter pays to restore a state while Saved are held, that
// many back (see SavedAfterRestore), each let go one at a time: the states
// held as each goes. Nothing for a restore of no state.
inline int64_t RestoreCost(int64_t saved, int64_t n) {
  const int64_t keep = SavedAfterRestore(saved, n);
  if (keep < 0) return 0;
  // The sum of keep + 1 .. saved.
  return (saved + keep + 1) * (saved - keep) / 2;
}

// The largest characters drawn, in pixels: as large as any picture drawn
// (8000 pixels a side), of which only a piece could show. The toolkit's
// font engine gives wrong measures for a font whose characters rise more
// than 16384 pixels above their baseline, and fails outright on some
// larger ones.
constexpr double kLargestFont = 8192;

// What decoding a pixel of a picture file a bitmap holds costs, counted as
// pixels (read from the file, made a picture, taken over by the player);
// and what such pictures may cost however small the picture drawn: the
// decoding of the largest bitmap a record may hold, some 16 million pixels,
// so that a page of a document with photographs of that many pixels in all
// is drawn as a thumbnail.
constexpr int kDecodedWork = 24;
constexpr int64_t kDecodedLeast = kDecodedWork * kMaxBitmapPixels;

// The work one drawing on a picture has done: pixels worked out one by one,
// and what the figures and text the painter fills cost, bounded by the
// limit; besides, what text costs whatever it covers, which may reach the
// picture's work or the least room text has, the larger, and with the rest
// that or the limit, the larger; and the pixels of the picture files its
// bitmaps hold, decoded whatever size they are drawn at, within the
// picture's work or the least room they have, the larger. (The room the
// bytes of a file give its figures is not theirs: a character or a
// picture file's pixel costs far more than a byte of it holds.)
class TWork {
 public:
  // How much work a drawing does between two askings whether to stop it:
  // about a millisecond's.
  static constexpr int64_t kHeedWork = int64_t{1} << 20;

  explicit TWork(int64_t limit = 0) : limit_(limit), textLimit_(limit), decodedLimit_(limit) {}
  TWork(const QImage& image, int64_t bytes)
      : limit_(WorkLimit(image.width(), image.height(), bytes)),
        textLimit_(
            std::max(PictureWork(image.width(), image.height()) + kRecordRoom * bytes, kTextLeast)),
        decodedLimit_(std::max(PictureWork(image.width(), image.height()) + kRecordRoom * bytes,
                               kDecodedLeast)) {}
  // Counts Pixels; false once the drawing's work has passed the limit.
  bool Add(int64_t pixels);
  // Counts a record drawn that can cover Pixels: the record's own cost and
  // those pixels.
  bool AddRecord(int64_t pixels) { return Add(kRecordWork + pixels); }
  // Counts what text costs besides its pixels (characters, glyph shapes,
  // fonts); false once the drawing's work has passed what text may reach.
  bool AddText(int64_t work);
  // Counts the pixels of a picture file decoded; false once those passed
  // what decoding may reach.
  bool AddDecoded(int64_t pixels);
  // Asks Stop whether to stop the drawing each time it has worked
  // kHeedWork more: once it says so, Add answers false and Stopped is
  // true.
  void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }
  bool Stopped() const { return stopped_; }
  // The exception a drawing ends with once its work has been refused: a
  // stop, or too much work.
  [[noreturn]] void Refuse() const;

 private:
  int64_t limit_ = 0, textLimit_ = 0, decodedLimit_ = 0;
  int64_t done_ = 0, text_ = 0, decoded_ = 0;
  std::function<bool()> stop_;
  int64_t asked_ = 0;
  bool stopped_ = false;
};

// What painting Box (in picture pixels) can cost within Visible: each of
// the rows it covers there, with the row's own cost.
int64_t CoverOf(const QRectF& box, const QRect& visible);
// How far, in picture pixels, the painter may paint past a path's line
// with a pen Width pixels wide (0: none) whose joins are mitred up to Miter
// widths, the smoothing of edges included: Side along a straight piece,
// Corner at its corners and ends.
struct TReach {
  double side, corner;
};
inline TReach ReachOf(double width, double miter) {
  return {2 + width / 2, 2 + width / 2 * std::max(miter, 2.0)};
}
// A run of pixels of a row that a figure covers alike (1 to 255), its
// first column counted from the left of the box the figure is filled in.
struct TSpan {
  int x, length;
  uint8_t cover;
};

// What the figures of a drawing work out that does not hang on the picture
// under them, kept by one drawing for the next drawing of the same file at
// the same size: a metafile read with its alpha channel is drawn twice,
// the same figures over two backgrounds. For each figure filled, the box it
// is filled in, the runs of its rows and the work counted as they were
// worked out, in order; for each thin line, what stepping along it costs.
// The next drawing lays the runs and counts the same work at the same
// points where the first flattened the figure's curves, cut its edges and
// summed its rows, so its work, and where it would be refused or stopped,
// stay as they were.
//
// Each is kept under a key made from all it was worked out from, in the
// order the drawing comes to them: one whose key differs is worked out
// again. What is kept is bounded by the memo's room, by default a byte for
// each pixel of the picture, or 16 MB for a smaller picture (a chart's
// 30,000 round markers, some 30 rows each, take 9 MB at 3000 x 2250, 4 MB
// at 1200 x 900); past it, figures are worked out again.
class TFigureMemo {
 public:
  // The room when none is given: bytes for each pixel of the picture, and
  // the least.
  static constexpr int64_t kRoomPerPixel = 1;
  static constexpr int64_t kLeastRoom = int64_t{16} << 20;
  // The most one figure keeps: twice what the largest figure of a chart of
  // dense data at 1200 x 900 takes (the area under 20,000 samples of
  // noise). A larger one is worked out again: a crafted figure of
  // thousands of edges across a picture at the raster limit, refused once
  // its work is spent, would otherwise have its runs written to no end.
  static constexpr size_t kFigureRoom = size_t{2} << 20;

  // Room, when positive, bounds the bytes kept whatever the picture;
  // FigureRoom those of one figure.
  explicit TFigureMemo(int64_t room = 0, size_t figureRoom = kFigureRoom)
      : givenRoom_(room), figureRoom_(figureRoom) {}
  // A drawing on a picture of Size begins: one after a drawing that kept
  // and ended whole at that size takes back what it kept; any other keeps
  // anew.
  void Begin(QSize size);
  // The drawing ended whole: what it kept may be taken back, again and
  // again.
  void End() { whole_ = true; }
  // Nothing more is kept once a figure has hidden the background: the
  // drawing is not needed again (see Hidden).
  bool Keeping() const { return keeping_ && !full_ && !hidden_; }
  bool Taking() const { return !keeping_; }
  // The bytes kept, and the figures and lines taken back since the memo was
  // made: what the tests look at.
  size_t Kept() const { return end_; }
  int64_t Taken() const { return taken_; }

  // The key of a figure or line: its path's points and fill rule, the
  // transform onto the picture, smoothing and the part of the picture that
  // can show.
  static uint64_t KeyOf(const QPainterPath& path, const QTransform& transform, bool smooth,
                        const QRect& visible);

  // Keeping: a figure filled within Box under Key begins; the work it
  // counts, and the rows it lays (From to To, alike; Single when laid one
  // row at a time), follow in order, until it is done.
  void KeepFill(uint64_t key, const QRect& box);
  void KeepWork(int64_t work);
  void KeepRows(int from, int to, bool single, const std::vector<TSpan>& spans);
  void KeepDone();
  // A thin line under Key: the work of stepping along it, and its pieces.
  void KeepLine(uint64_t key, int64_t work, int64_t pieces);
  // The figure just kept laid its colour whole on every pixel of the
  // picture: from it on, the drawing is the same over any background.
  void KeepHidden() { hidden_ = keeping_; }
  // Whether the drawing that kept the memo hid its background so.
  bool Hidden() const { return hidden_; }

  // Taking back: whether the next thing kept is a figure filled under Key,
  // and then its box; what it did is then had from Next in order, until
  // it answers kDone.
  bool TakeFill(uint64_t key, QRect& box);
  enum class TNext { kWork, kRows, kDone };
  TNext Next(int64_t& work, int& from, int& to, bool& single, std::vector<TSpan>& spans);
  // Whether the next thing kept is a thin line under Key, and then its
  // work and pieces.
  bool TakeLine(uint64_t key, int64_t& work, int64_t& pieces);

 private:
  // Whether the next thing kept is of Kind under Key; one that is not is
  // passed over.
  bool Take(uint8_t kind, uint64_t key);
  // Room for N more bytes of the thing being kept, at the end given. Past
  // the room, what was kept of it is dropped and nothing more is kept; past
  // a figure's room, the figure is dropped, its head left to say so.
  uint8_t* Make(size_t n);
  void Start(uint8_t kind, uint64_t key);
  // The thing being kept ends at End.
  void Finish(uint8_t* end);
  uint64_t Get();
  int64_t GetSigned() {
    const uint64_t v = Get();
    return int64_t(v >> 1) ^ -int64_t(v & 1);
  }

  int64_t givenRoom_ = 0, taken_ = 0;
  size_t figureRoom_ = kFigureRoom;
  std::unique_ptr<uint8_t[]> bytes_;
  size_t end_ = 0, room_ = 0, at_ = 0, started_ = 0;
  QSize picture_;
  bool keeping_ = true, whole_ = false, full_ = false, dropped_ = false, hidden_ = false;
  // Of the figure being kept or taken back: its last row and that row's
  // first column.
  int lastRow_ = 0, lastColumn_ = 0;
};

// What a figure is drawn on: the picture and the painter that draws on it,
// whose transform, pen, brush, smoothing, raster operation, background and
// brush origin are the figure's; the clip in the picture's pixels (none:
// the whole picture), which is applied here, the painter given none of its
// own; where its work is counted as it is done (which raises to stop it);
// and the memo of what the figures of a drawing of the same file worked
// out, when there is one.
struct TFigureTarget {
  QImage& image;
  QPainter& painter;
  const QRegion* clip;
  std::function<void(int64_t)> work;
  TFigureMemo* memo = nullptr;
};

// Draws Path (in the painter's logical units) as the painter's drawPath
// would: filled with its brush by our own scanline fill, stroked with its
// pen (a line of a pixel or less by the painter, a wider one filled as its
// outline), the work counted as it is done.
void DrawFigure(const TFigureTarget& target, const QPainterPath& path);
// The raster operations by which the players combine a plain colour with
// the picture themselves, pixel for pixel as the painter combines it: the
// painter hands each stretch of a thin line it has stepped under one to a
// pool of threads and waits for them, which costs far more than the line.
enum class TRasterOp { kXor, kAnd, kOr, kNotSource, kNotDestination };
// The operation the painter's Mode stands for; false for any other mode.
inline bool RasterOpOf(QPainter::CompositionMode mode, TRasterOp& op) {
  switch (mode) {
    case QPainter::RasterOp_SourceXorDestination:
      op = TRasterOp::kXor;
      return true;
    case QPainter::RasterOp_SourceAndDestination:
      op = TRasterOp::kAnd;
      return true;
    case QPainter::RasterOp_SourceOrDestination:
      op = TRasterOp::kOr;
      return true;
    case QPainter::RasterOp_NotSource:
      op = TRasterOp::kNotSource;
      return true;
    case QPainter::RasterOp_NotDestination:
      op = TRasterOp::kNotDestination;
      return true;
    default:
      return false;
  }
}
// A pixel of the picture (32 bits, premultiplied) combined with Colour
// (premultiplied) by Op.
inline QRgb Combined(TRasterOp op, QRgb picture, QRgb colour) {
  switch (op) {
    case TRasterOp::kXor:
      return picture ^ (colour & 0x00FFFFFFu);
    case TRasterOp::kAnd:
      return picture & (colour | 0xFF000000u);
    case TRasterOp::kOr:
      return picture | colour;
    case TRasterOp::kNotSource:
      return ~colour | 0xFF000000u;
    case TRasterOp::kNotDestination:
      return picture ^ 0x00FFFFFFu;
  }
  return picture;
}
// Combines the N pixels at At with Colour by Op: a loop of its own for each
// operation, which the compiler lays out over several pixels at a time.
inline void CombineRun(TRasterOp op, QRgb* at, int n, QRgb colour) {
  switch (op) {
    case TRasterOp::kXor:
      for (int i = 0; i < n; ++i) at[i] ^= colour & 0x00FFFFFFu;
      break;
    case TRasterOp::kAnd:
      for (int i = 0; i < n; ++i) at[i] &= colour | 0xFF000000u;
      break;
    case TRasterOp::kOr:
      for (int i = 0; i < n; ++i) at[i] |= colour;
      break;
    case TRasterOp::kNotSource:
      std::fill(at, at + n, ~colour | 0xFF000000u);
      break;
    case TRasterOp::kNotDestination:
      for (int i = 0; i < n; ++i) at[i] ^= 0x00FFFFFFu;
      break;
  }
}

// Draws Path (in the painter's logical units) with Thin, a pen of a pixel
// or less on the picture, within the target's clip, when the painter combines it with the picture
// by a raster operation: the pixels the painter steps along it, combined here as the painter
// combines them, counted as they are looked at. False, with nothing drawn, for a line of any other
// kind or one whose box is too large to paint aside.
bool RasterLine(const TFigureTarget& target, const QPainterPath& path, const QPen& thin);
// The side of the square in which a hatch repeats on the picture.
constexpr int kHatchTile = 8;
// Paints Brush, a hatch, as the painter lays it at the top left of the
// target's picture (the painter's transform and brush origin; the
// background left clear, the painter lays it apart) into Tile, kHatchTile
// pixels a side, counted; true when the hatch repeats every kHatchTile
// pixels down and across there, as one laid on the picture's own pixels
// does: one the transform stretches is left to the painter. The last hatch
// painted on the thread is kept for the figures that share it.
bool HatchTile(const TFigureTarget& target, const QBrush& brush, QImage& tile);
// Whether the painter, stroking Path (in its logical units) with a pen of
// a pixel or less on the picture, hands stretches of it to its pool
// of threads and waits for them: under any way of combining but the plain
// one, a straight stretch that steps kHandOverSpans pixels or more within
// what it paints along its longer way may be (its pixels each a span),
// which costs a tenth of a millisecond or more each, and waits for a free
// thread of the pool. Such a line RasterLine cannot draw is stroked by
// StrokeInTiles; any other the painter strokes itself.
bool PainterHandsOver(const TFigureTarget& target, const QPainterPath& path);
// Strokes Path (in the painter's logical units, its pen of a pixel or
// less, of Pieces straight pieces) with the painter within each square of
// kStrokeTile pixels of the picture that it passes near, clipped to it (and
// to the target's clip): a stretch then lays fewer spans in one than the
// painter hands over, and the painter steps along the line as it would
// whole, so its pixels are those it lays whole, each combined as many
// times. Each square counts its clip set and the painter made ready for the
// line, its pieces and every step the painter takes along it, within the
// square or not, for each stroke (two for a dashed line over an opaque
// background). False, with nothing drawn, when the line passes near more
// than Most squares: a long line on a large picture costs far less
// combined by RasterLine.
bool StrokeInTiles(const TFigureTarget& target, const QPainterPath& path, int64_t pieces,
                   int most = std::numeric_limits<int>::max());
// The most squares a line is stroked in before RasterLine is asked: as
// many as a thumbnail's picture holds.
constexpr int kFewStrokeTiles = 4;
constexpr int kStrokeTile = 80;
constexpr int kStrokeTileWork = 8192;
constexpr int kStrokeTilePieceWork = 64;
constexpr int kStrokeTileStepWork = 16;
constexpr int kHandOverSpans = 88;
// While set on a thread, DrawFigure has the painter fill and stroke the
// figures itself, within the clip, their pixels the painter's: what the
// tests measure the fill against, on the drawings of real files.
void DrawFiguresByThePainter(bool byThePainter);
// Fills Polygons (each closed, in picture pixels) with Brush by the fill
// rule, smoothed or on whole pixels, as the painter fills them.
void FillFigure(const TFigureTarget& target, const QList<QPolygonF>& polygons, Qt::FillRule rule,
                const QBrush& brush, bool smooth);
// The runs of pixels within Box whose centres Polygons (in picture pixels)
// hold by the fill rule, a row at a time downwards, each row's from the
// left: a region's rectangles, in the order a region keeps them.
std::vector<QRect> RunsOf(const QList<QPolygonF>& polygons, Qt::FillRule rule, const QRect& box,
                          const std::function<void(int64_t)>& work);

// The union of Rects.
QRegion United(const std::vector<QRect>& rects);

// Fills, on Image (which Painter draws on), the area around the pixel at
// At with Brush: with Surface the area of pixels of Colour, else the area
// bounded by pixels of Colour. Clip (none: the whole picture) limits what
// is painted.
// Nothing happens for a point outside the picture. Marks is the player's
// own, kept from fill to fill: a mark for each pixel of the picture, made
// on first use and left clear, so that a fill costs what it finds, not the
// picture. Work, when given, is told the pixels looked at once the area is
// found and those painted before they are.
void FloodFill(QPainter& painter, const QImage& image, const QRegion* clip, QPointF at,
               QColor colour, bool surface, const QBrush& brush, std::vector<uint8_t>& marks,
               const std::function<void(int64_t)>& work = {});

// Narrows the pixels First to Last (excluded) of a row to those whose
// centres X + 0.5 map within [Lo, Hi) through A + B (X + 0.5), give or take
// one at each end, which the pixel's own test settles.
inline void Narrow(double a, double b, double lo, double hi, int& first, int& last) {
  if (b == 0) {
    if (!(a >= lo && a < hi)) last = first;
    return;
  }
  double x0 = (lo - a) / b - 0.5, x1 = (hi - a) / b - 0.5;
  if (b < 0) std::swap(x0, x1);
  // Compared in floating point first: the ends may lie far beyond any pixel.
  if (!(x0 <= last && x1 >= first)) {
    last = first;
    return;
  }
  first = std::max(first, int(std::floor(std::max(x0, double(first)))));
  last = std::min(last, int(std::ceil(std::min(x1, double(last)))) + 1);
}

// The runs of a clip (in the picture's pixels; none: all of Box) along the
// rows of what is drawn, visited downwards. A region keeps its rectangles in
// bands of rows from the top, each band's from the left: the band of a row,
// and in it the rectangles of a run, are found by halving, so that a clip
// of thousands of rectangles costs a figure those it meets.
class TClipRows {
 public:
  TClipRows(const QRegion* clip, const QRect& box) : whole_(box) {
    if (clip) {
      at_ = clip->begin(), end_ = clip->end();
    } else {
      at_ = &whole_, end_ = &whole_ + 1;
    }
    band_ = bandEnd_ = at_;
  }
  // Calls Run(from, to) for each run of row Y the clip lets through within
  // [First, Last) (picture columns), from the left; gives the rectangles
  // looked at.
  template <class Run>
  int Each(int y, int first, int last, Run run) {
    if (band_ == bandEnd_ || band_->top() > y || band_->bottom() < y) Find(y);
    const QRect* r =
        std::partition_point(band_, bandEnd_, [&](const QRect& q) { return q.right() < first; });
    int looked = 0;
    for (; r != bandEnd_ && r->left() < last; ++r, ++looked) {
      const int from = std::max(first, r->left()), to = std::min(last, r->right() + 1);
      if (from < to) run(from, to);
    }
    return looked;
  }

 private:
  void Find(int y) {
    band_ = std::partition_point(at_, end_, [&](const QRect& q) { return q.bottom() < y; });
    at_ = band_;
    if (band_ == end_ || band_->top() > y) {
      bandEnd_ = band_;
      return;
    }
    const int top = band_->top();
    bandEnd_ = std::partition_point(band_, end_, [&](const QRect& q) { return q.top() == top; });
  }

  QRect whole_;
  const QRect* at_;
  const QRect* end_;
  const QRect* band_;
  const QRect* bandEnd_;
};

// What painting one more rectangle of a clip costs the painter, counted as
// pixels: its clip set, and what it paints made ready again.
constexpr int kClipPassWork = kRecordWork;

// Runs Paint, which paints on Image through Painter within Box (in the
// picture's pixels), within Clip (none: the whole picture). The painter is
// given no clip but a rectangle, which it keeps cheaply: within a clip of
// several, Paint runs once for each rectangle that meets Box, or, where
// that costs less, once for each band of Box's rows, what the clip keeps
// out of the band put back after; each time counted with Pass (what one
// more painting costs besides its pixels). Leaves the painter unclipped.
void PaintThrough(QPainter& painter, QImage& image, const QRegion* clip, const QRect& box,
                  int64_t pass, const std::function<void(int64_t)>& work,
                  const std::function<void()>& paint);
// The pixels within Visible that painting Box (picture pixels) can reach:
// a pixel's margin for what the painter smooths along the box's edges.
inline QRect PaintedBox(const QRectF& box, const QRect& visible) {
  return box.adjusted(-1, -1, 1, 1).intersected(QRectF(visible)).toAlignedRect() & visible;
}

// Lays pixels worked out one by one on Image (32 bits a pixel, opaque), a
// few rows of Box at a time within Clip (none: all of Box), telling Work
// what each band costs before it is made. RunOf(y) gives the columns
// [first, last) of row y that the figure covers; Band(top, rows, from, to)
// prepares a band whose runs span the columns [from, to); Row(y, first,
// last, out) writes a run into OUT, the row indexed by picture column, from
// the picture's row as it stands. Only the columns a band's runs span are
// worked out and written, so that a thin or slanted figure costs what it
// covers rather than its box, and that cost is what is counted.
template <class RunOf, class Band, class Row>
void InBands(QImage& image, const QRegion* clip, const std::function<void(int64_t)>& work,
             const QRect& box, RunOf runOf, Band band, Row row) {
  std::vector<QRgb> line(size_t(box.width()));
  QRgb* out = line.data() - box.left();
  TClipRows shows(clip, box);
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  std::pair<int, int> runs[kBandRows];
  for (int top = box.top(); top <= box.bottom(); top += kBandRows) {
    const int rows = std::min(kBandRows, box.bottom() + 1 - top);
    int from = box.right() + 1, to = box.left();
    for (int i = 0; i < rows; ++i) {
      runs[i] = runOf(top + i);
      if (runs[i].first < runs[i].second) {
        from = std::min(from, runs[i].first);
        to = std::max(to, runs[i].second);
      }
    }
    work(int64_t(rows) * (std::max(to - from, 0) + kRowWork));
    if (from >= to) continue;
    band(top, rows, from, to);
    int64_t looked = 0;
    for (int i = 0; i < rows; ++i) {
      const auto [first, last] = runs[i];
      if (first >= last) continue;
      const int y = top + i;
      row(y, first, last, out);
      QRgb* picture = reinterpret_cast<QRgb*>(bits + y * stride);
      // A row's own cost holds one rectangle looked at.
      looked += shows.Each(y, first, last, [&](int a, int b) {
        std::copy(out + a, out + b, picture + a);
      }) - 1;
    }
    if (looked > 0) work(looked);
  }
}

// The mask of a block transfer: which of its pixels are 1, and the one that
// lies on the source rectangle's corner. A mask smaller than the source
// repeats over it; no mask is 1 everywhere.
struct TMask {
  int width = 0, height = 0;
  int64_t x = 0, y = 0;
  std::vector<uint8_t> ones;
  // The mask's bit at Dx, Dy pixels from the source rectangle's corner.
  bool At(int64_t dx, int64_t dy) const {
    if (ones.empty()) return true;
    const int64_t mx = ((x + dx) % width + width) % width;
    const int64_t my = ((y + dy) % height + height) % height;
    return ones[size_t(my * width + mx)] != 0;
  }
};

// Whether a ternary raster operation (bit 4P + 2S + D of it the result for
// those bits of brush, source and picture) reads the brush, the source, the
// picture.
inline bool UsesBrush(uint8_t op) {
  return ((op >> 4) ^ op) & 0x0F;
}
inline bool UsesSource(uint8_t op) {
  return ((op >> 2) ^ op) & 0x33;
}
inline bool UsesPicture(uint8_t op) {
  return ((op >> 1) ^ op) & 0x55;
}

// What a block transfer draws on and with: the picture and the painter that
// draws on it, the clip (none: the whole picture) and the part of the
// picture that can show, the brush as it lies on the picture's pixels
// (hatches over Background), and where its work is counted (which may
// raise to stop it).
struct TTransferTarget {
  QImage& image;
  QPainter& painter;
  const QRegion* clip;
  QRect visible;
  QBrush brush;
  QColor background;
  std::function<void(int64_t)> work;
};
// The source rectangle (in the pixels of Source, none when it is null)
// drawn onto the picture through SourceToPicture, every pixel combined
// with the brush and the picture by a ternary raster operation: the mask's
// 1s taking Fore and its 0s Back, the source's pixels mixed when Smooth.
// Leaves the painter's transform reset. Raises EInvalidGraphic for an
// operation that reads a source when there is none.
void Transfer(const TTransferTarget& target, const QImage& source, const QRectF& sourceRect,
              const QTransform& sourceToPicture, const TMask& mask, uint8_t fore, uint8_t back,
              bool smooth = false);

// An enhanced metafile's frame in hundredths of a millimetre, as its header
// gives it.
struct TEmfFrame {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// True when Bytes begin as an enhanced metafile does.
bool IsEnhanced(const std::vector<uint8_t>& bytes);
// Walks the records of an enhanced metafile: each must lie within the data
// and the last be the end record. Gives the header's frame. Raises
// EInvalidGraphic for one that fails, and for one drawn only in the
// extended records that a player of the plain records cannot show.
TEmfFrame CheckEnhanced(const std::vector<uint8_t>& bytes);
// Plays the records onto Image through Painter, the frame mapped onto the
// whole picture, Progress (when given) asked between records and as the
// work of one is counted (see TMetafileProgress). Raises EInvalidGraphic
// for a record that cannot be drawn, EAbort when Progress stops it.
void PlayEnhanced(const std::vector<uint8_t>& bytes, QImage& image, QPainter& painter,
                  const TMetafileProgress& progress, TFigureMemo* memo = nullptr);
// The work both players have counted on this thread so far (pixels worked
// out one by one, and the price of what the painter fills): what the tests
// of their bounds count.
int64_t PixelsWorked();
// The drawings TMetafile::Draw has begun on this thread: what the tests of
// how often a reader draws a metafile count.
int64_t Drawings();
void CountDrawing();
// Told by each way of drawing that combines what it paints with the picture
// under it (a raster operation other than painting over, a flood fill, a
// block transfer that reads the picture): while a drawing is marked
// (TMarkedDrawing), its alpha no longer says what it painted.
void CombinesWithPicture();
// Marks the drawing made on this thread for its life: one drawn over a
// picture whose alpha is clear, which the alpha of each pixel painted
// says.
class TMarkedDrawing {
 public:
  TMarkedDrawing();
  ~TMarkedDrawing();
  TMarkedDrawing(const TMarkedDrawing&) = delete;
  TMarkedDrawing& operator=(const TMarkedDrawing&) = delete;
  // Whether the drawing has combined with the picture under it.
  static bool Combined();
  // Whether a drawing made on this thread is marked.
  static bool Marked();
};
// The rows InBandsOfRows has run on this thread: what the tests of a
// Cancel heard while a picture is set up count.
int64_t RowsInBands();
// The records the older format's interpreter has reported played on this
// thread after the drawing they belong to was refused (it reports the
// record refused itself): what the tests of a refusal's stopping count.
int64_t RecordsAfterRefusal();

// While set, Hook is called on the thread that reads a metafile of the
// older format each time the interpreter's scan of it asks whether to stop
// (every 64 KB it reads): what the tests of a Cancel heard in the scan, and
// of reads on other threads meanwhile, hold it with. Set and cleared while
// no metafile is read.
void SetScanHook(const std::function<void()>* hook);
void CallScanHook();

// The older format's records, walked before the interpreter reads them
// (Metafile_Records.cpp).

// The key a placeable header begins with.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;

inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Checks the records and bounds what the interpreter's reading of them
// can cost; raises EInvalidGraphic for a metafile that fails, EAbort when
// Stop stops it.
void CheckRecords(std::vector<uint8_t>& bytes, const std::function<bool()>& stop);
// Writes the records the interpreter misreads (older flood fills, stretched
// block transfers without a bitmap) as ones it reads.
void RewriteForInterpreter(std::vector<uint8_t>& bytes);
// Writes the records anew so that each object stays in a place of its own
// while anything holds it; false when they are kept as they are.
bool KeepHeldObjects(std::vector<uint8_t>& bytes, const std::function<bool()>& stop);
// The records with polygon sets written as lines for the interpreter's
// scan, or nothing when there are none to write.
std::vector<uint8_t> LinesForPolygonSets(const std::vector<uint8_t>& bytes);

// The frame of a placeable metafile in the interpreter's units
// (Metafile_Window.cpp).
struct TDeviceFrame {
  float left = 0, top = 0, right = 0, bottom = 0;
};
// Writes the records of a placeable metafile that CheckRecords has walked
// so that the interpreter maps its window onto the header's frame, as a
// program placing it does; gives where the frame lies in the interpreter's
// units (nothing for a frame of no size). Raises EAbort when Stop stops it.
// The records grow by kPlacingRoom bytes at most: room kept for them where
// they are read, so that a file of tens of megabytes is not held twice.
constexpr size_t kPlacingRoom = 64;
TDeviceFrame PlaceWindowOnFrame(std::vector<uint8_t>& bytes, const std::function<bool()>& stop);

// What a line the painter draws costs: each of its straight pieces, and
// each pixel it steps along one within what can show, twice as much
// smoothed (two pixels a step, each mixed with the picture).
constexpr int kLinePieceWork = 64;
constexpr int kLineStepWork = 24;

// The lines' geometry (Metafile_Lines.cpp).
double WidthOf(const QPen& pen, const QTransform& t);
int64_t LineWork(const QList<QPolygonF>& lines, const QRect& visible, bool smooth);
QList<QPolygonF> Flattened(const QPainterPath& path, const QTransform& transform);
double LengthOf(const QList<QPolygonF>& lines);

}  // namespace platform::metafile
