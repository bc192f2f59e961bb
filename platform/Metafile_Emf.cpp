// The enhanced-metafile player: the records are played one by one onto a Qt
// painter, keeping the device context they change (mapping, world
// transform, selected pen, brush and font, clip, path bracket, saved
// states), with the header's frame mapped onto the whole picture.
//
// A library that turns the records into SVG for Qt's SVG renderer was tried
// first and dropped: on drawings exported by a vector editor it lost dash
// patterns and pen widths and filled open figures, while playing the
// records ourselves matches the editor's own rendering of the drawing (see
// the tests against its PNG export).
//
// Records that only tune a display (palettes, colour management, mapper
// flags, comments) change nothing here. The few drawing
// records this player cannot draw (masked and parallelogram block
// transfers, the compact text record) make the drawing fail rather than
// leave a part of the picture out.
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/Classes.h"
#include "platform/Metafile_p.h"

namespace platform::metafile {

namespace {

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

QColor ColorRef(uint32_t v) {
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
  int hatch = -1;     // a hatch style, or -1 for none
  QImage pattern;     // a pattern brush's picture
  bool mono = false;  // a 1-bit pattern: drawn in the text and background colours
};
struct TFont {
  int height = 0, weight = 400, escapement = 0;
  bool italic = false, underline = false, strikeOut = false;
  QString face;
};
struct TPalette {};
using TObject = std::variant<std::monostate, TPen, TBrush, TFont, TPalette>;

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
  QPointF position;                  // logical
  std::optional<QPainterPath> clip;  // in the picture's pixels; none: all of it
  QPointF brushOrg;
};

// Stock objects, selected by an index with the high bit set.
std::optional<TObject> StockObject(uint32_t index) {
  TBrush brush;
  TPen pen;
  switch (index & 0x7FFFFFFF) {
    case 0:
      brush.color = Qt::white;
      return brush;
    case 1:
      brush.color = QColor(192, 192, 192);
      return brush;
    case 2:
      brush.color = QColor(128, 128, 128);
      return brush;
    case 3:
      brush.color = QColor(64, 64, 64);
      return brush;
    case 4:
      brush.color = Qt::black;
      return brush;
    case 5:
      brush.null = true;
      return brush;
    case 6:
      pen.color = Qt::white;
      pen.cosmetic = true;
      return pen;
    case 7:
      pen.cosmetic = true;
      return pen;
    case 8:
      pen.null = true;
      return pen;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17: {
      TFont font;
      font.height = 16;
      return font;
    }
    case 15:
      return TPalette{};
    case 18:  // the brush and pen of the colour set on the device: white and black
      return brush;
    case 19:
      pen.cosmetic = true;
      return pen;
    default:
      return std::nullopt;
  }
}

// The header's device size in pixels and millimetres and its frame.
struct THeader {
  QRectF frame;  // hundredths of a millimetre
  double pixelsPerMmX = 96 / 25.4, pixelsPerMmY = 96 / 25.4;
  uint32_t handles = 1;
};

THeader ReadHeader(const TRecord& r) {
  THeader h;
  h.frame = QRectF(QPointF(r.I32(24), r.I32(28)), QPointF(r.I32(32), r.I32(36)));
  h.handles = r.U16(56);
  const double devX = r.I32(72), devY = r.I32(76), mmX = r.I32(80), mmY = r.I32(84);
  if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0) {
    h.pixelsPerMmX = devX / mmX;
    h.pixelsPerMmY = devY / mmY;
  }
  return h;
}

// A packed device-independent bitmap of a record as a picture, or a null
// picture when the record carries none. Raises for one whose sizes the
// record cannot hold.
QImage Dib(const TRecord& r, size_t offBmiAt, size_t cbBmiAt, size_t offBitsAt, size_t cbBitsAt,
           int scans = -1) {
  const uint32_t offBmi = r.U32(offBmiAt), cbBmi = r.U32(cbBmiAt);
  const uint32_t offBits = r.U32(offBitsAt), cbBits = r.U32(cbBitsAt);
  if (cbBmi == 0) return {};
  const uint8_t* bmi = r.At(offBmi, cbBmi);
  const uint8_t* bits = r.At(offBits, cbBits);
  if (cbBmi < 12) Invalid();
  // Sizes are checked before the bitmap is made: the rows the header states
  // must be present.
  const TRecord info(bmi, cbBmi);
  int64_t w = 0, h = 0;
  int depth = 0;
  uint32_t compression = 0;
  const uint32_t headerSize = info.U32(0);
  if (headerSize == 12) {
    w = info.U16(4), h = info.I16(6), depth = info.U16(10);
  } else {
    if (headerSize < 40) Invalid();
    w = info.I32(4), h = info.I32(8), depth = info.U16(14), compression = info.U32(16);
  }
  if (scans >= 0) {
    // A band of rows: the header's height becomes the band's.
    if (scans == 0) return {};
    h = h < 0 ? -int64_t(scans) : int64_t(scans);
  }
  const int64_t rows = h < 0 ? -h : h;
  if (w <= 0 || rows == 0 || w > 65535 || rows > 65535 || w * rows > kMaxBitmapPixels) Invalid();
  if (compression == 0 || compression == 3) {
    if (depth == 0 || depth > 32) Invalid();
    if ((w * depth + 31) / 32 * 4 * rows > int64_t(cbBits)) Invalid();
  }
  // As a bitmap file for the framework bitmap's reader, the header's height
  // set to the band's.
  std::vector<uint8_t> file(14 + size_t(cbBmi) + cbBits);
  const uint32_t total = uint32_t(file.size()), pixelsAt = 14 + cbBmi;
  file[0] = 'B', file[1] = 'M';
  for (int i = 0; i < 4; ++i) {
    file[2 + i] = uint8_t(total >> (8 * i));
    file[10 + i] = uint8_t(pixelsAt >> (8 * i));
  }
  std::memcpy(file.data() + 14, bmi, cbBmi);
  std::memcpy(file.data() + pixelsAt, bits, cbBits);
  if (scans >= 0 && headerSize >= 40) {
    const uint32_t band = uint32_t(int32_t(h));
    for (int i = 0; i < 4; ++i) file[14 + 8 + i] = uint8_t(band >> (8 * i));
  }
  TReadOnlyMemoryStream in(file.data(), int64_t(file.size()));
  TBitmap bitmap;
  try {
    bitmap.LoadFromStream(in);
  } catch (const EReadError&) {
    Invalid();
  }
  return bitmap.ToImage().convertToFormat(QImage::Format_ARGB32);
}

class TPlayer {
 public:
  TPlayer(QImage& image, QPainter& painter, const THeader& header)
      : image_(image), painter_(painter), header_(header) {
    objects_.resize(std::max<uint32_t>(header.handles, 1));
    // Reference pixels to the picture: the frame (hundredths of a
    // millimetre, so pixels through the device's resolution) fills it.
    const QRectF& f = header.frame;
    const double x0 = f.left() / 100 * header.pixelsPerMmX;
    const double y0 = f.top() / 100 * header.pixelsPerMmY;
    const double fw = f.width() / 100 * header.pixelsPerMmX;
    const double fh = f.height() / 100 * header.pixelsPerMmY;
    const double sx = image.width() / fw, sy = image.height() / fh;
    toPicture_ = QTransform(sx, 0, 0, sy, -x0 * sx, -y0 * sy);
    painter_.setRenderHint(QPainter::Antialiasing, true);
  }

  void Play(const TRecord& r);

 private:
  // ---- Mapping ----
  QTransform Page() const;
  QTransform Full() const { return dc_.world * Page() * toPicture_; }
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

  // ---- Drawing ----
  QPen MakePen() const;
  QBrush MakeBrush(const TBrush& b) const;
  // Sets the painter up for a figure in logical units; false when the
  // raster operation draws nothing.
  bool Begin(bool fill);
  void ApplyClip();
  void DrawPath(const QPainterPath& logical, bool fill, bool stroke);
  void Figure(const QPainterPath& logical, bool fill, bool stroke);
  void AddToPath(const QPainterPath& logical);
  void Poly(const TRecord& r, bool small, bool close, bool bezier, bool fromCurrent);
  void PolyPoly(const TRecord& r, bool small, bool close);
  void PolyDraw(const TRecord& r, bool small);
  void ArcFigure(const TRecord& r, int kind);
  void AngleArc(const TRecord& r);
  void Text(const TRecord& r, size_t emrText, bool wide, double scaleX);
  void Blit(const TRecord& r);
  void GradientFill(const TRecord& r);
  QPainterPath Region(const TRecord& r, size_t at, uint32_t size) const;
  void ClipWith(const QPainterPath& picture, int mode);
  void CreatePen(const TRecord& r, bool extended);
  void CreateBrush(const TRecord& r);
  void CreatePatternBrush(const TRecord& r, bool mono);
  void CreateFont(const TRecord& r);
  void Select(uint32_t index);
  TObject* Object(uint32_t index);
  const TBrush& BrushOf(uint32_t index);

  QImage& image_;
  QPainter& painter_;
  THeader header_;
  QTransform toPicture_;
  TDc dc_;
  std::vector<TDc> saved_;
  std::vector<TObject> objects_;
  bool inPath_ = false;
  QPainterPath path_;  // in picture pixels
  TBrush stockBrush_;
};

QTransform TPlayer::Page() const {
  double sx = 1, sy = 1;
  const double mmX = header_.pixelsPerMmX, mmY = header_.pixelsPerMmY;
  switch (dc_.mapMode) {
    case 2:  // tenths of a millimetre, y up
      sx = mmX / 10, sy = -mmY / 10;
      break;
    case 3:  // hundredths of a millimetre
      sx = mmX / 100, sy = -mmY / 100;
      break;
    case 4:  // hundredths of an inch
      sx = mmX * 0.254, sy = -mmY * 0.254;
      break;
    case 5:  // thousandths of an inch
      sx = mmX * 0.0254, sy = -mmY * 0.0254;
      break;
    case 6:  // twips
      sx = mmX * 25.4 / 1440, sy = -mmY * 25.4 / 1440;
      break;
    case 7:
    case 8:
      if (dc_.windowExt.width() != 0 && dc_.windowExt.height() != 0) {
        sx = dc_.viewportExt.width() / dc_.windowExt.width();
        sy = dc_.viewportExt.height() / dc_.windowExt.height();
      }
      if (dc_.mapMode == 7) {
        const double m = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(m, sx), sy = std::copysign(m, sy);
      }
      break;
    default:  // device pixels
      break;
  }
  // The window's origin goes to the viewport's.
  return QTransform(sx, 0, 0, sy, dc_.viewportOrg.x() - dc_.windowOrg.x() * sx,
                    dc_.viewportOrg.y() - dc_.windowOrg.y() * sy);
}

QPen TPlayer::MakePen() const {
  const TPen& p = dc_.pen;
  if (p.null) return QPen(Qt::NoPen);
  QPen pen(p.color);
  pen.setCapStyle(p.cap);
  pen.setJoinStyle(p.join);
  pen.setMiterLimit(std::max(1.0, dc_.miterLimit));
  if (p.cosmetic || p.width <= 0) {
    pen.setCosmetic(true);
    pen.setWidthF(1);
  } else {
    pen.setWidthF(p.width);
  }
  if (!p.dashes.isEmpty()) {
    // Qt counts the dashes in pen widths.
    QList<qreal> d;
    const double unit = pen.widthF() > 0 ? pen.widthF() : 1;
    for (qreal v : p.dashes) d << std::max(v / unit, 0.01);
    if (d.size() % 2) d << d.back();
    pen.setDashPattern(d);
  } else {
    pen.setStyle(p.style);
  }
  return pen;
}

QBrush TPlayer::MakeBrush(const TBrush& b) const {
  if (b.null) return QBrush(Qt::NoBrush);
  if (!b.pattern.isNull()) {
    if (!b.mono) return QBrush(b.pattern);
    // A 1-bit pattern takes the text colour for its 0 bits and the
    // background colour for its 1 bits.
    QImage tile = b.pattern.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < tile.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(tile.scanLine(y));
      for (int x = 0; x < tile.width(); ++x)
        row[x] = qGray(row[x]) >= 128 ? dc_.bkColor.rgb() : dc_.textColor.rgb();
    }
    return QBrush(tile);
  }
  if (b.hatch >= 0) {
    static const Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                              Qt::FDiagPattern, Qt::BDiagPattern,
                                              Qt::CrossPattern, Qt::DiagCrossPattern};
    return QBrush(b.color, kHatches[std::min(b.hatch, 5)]);
  }
  return QBrush(b.color);
}

bool TPlayer::Begin(bool fill) {
  QPainter& p = painter_;
  p.setTransform(Full());
  QPen pen = MakePen();
  QBrush brush = fill ? MakeBrush(dc_.brush) : QBrush(Qt::NoBrush);
  if (!dc_.brush.pattern.isNull() && fill) {
    // Patterns lie on the device's pixels, not on the logical units.
    brush.setTransform(Full().inverted());
  }
  p.setBackground(dc_.bkColor);
  p.setBackgroundMode(dc_.opaque ? Qt::OpaqueMode : Qt::TransparentMode);
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  switch (dc_.rop2) {
    case 1:  // black
      pen.setColor(Qt::black);
      if (brush.style() != Qt::NoBrush) brush = QBrush(Qt::black);
      break;
    case 16:  // white
      pen.setColor(Qt::white);
      if (brush.style() != Qt::NoBrush) brush = QBrush(Qt::white);
      break;
    case 11:  // nothing
      return false;
    case 6:  // invert the destination
      mode = QPainter::RasterOp_NotDestination;
      break;
    case 7:  // exclusive or
      mode = QPainter::RasterOp_SourceXorDestination;
      break;
    case 9:  // and
      mode = QPainter::RasterOp_SourceAndDestination;
      break;
    case 15:  // or
      mode = QPainter::RasterOp_SourceOrDestination;
      break;
    case 4:  // the inverse of the pen
      mode = QPainter::RasterOp_NotSource;
      break;
    default:
      break;
  }
  p.setCompositionMode(mode);
  p.setPen(pen);
  p.setBrush(brush);
  return true;
}

void TPlayer::ApplyClip() {
  painter_.resetTransform();
  if (dc_.clip)
    painter_.setClipPath(*dc_.clip);
  else
    painter_.setClipping(false);
}

void TPlayer::DrawPath(const QPainterPath& logical, bool fill, bool stroke) {
  if (!Begin(fill)) return;
  if (!stroke) painter_.setPen(Qt::NoPen);
  QPainterPath path = logical;
  path.setFillRule(dc_.winding ? Qt::WindingFill : Qt::OddEvenFill);
  painter_.drawPath(path);
}

void TPlayer::Figure(const QPainterPath& logical, bool fill, bool stroke) {
  if (inPath_) {
    AddToPath(logical);
    return;
  }
  DrawPath(logical, fill, stroke);
}

void TPlayer::AddToPath(const QPainterPath& logical) {
  path_.addPath(Full().map(logical));
}

void TPlayer::Poly(const TRecord& r, bool small, bool close, bool bezier, bool fromCurrent) {
  const size_t at = 28, size = small ? 4 : 8;
  const uint32_t n = r.Count(24, at, size);
  std::vector<QPointF> pts(n);
  for (uint32_t i = 0; i < n; ++i)
    pts[i] = small ? r.Point16(at + size_t(i) * 4) : r.Point(at + size_t(i) * 8);
  QPainterPath path;
  size_t i = 0;
  if (fromCurrent) {
    path.moveTo(dc_.position);
  } else {
    if (n == 0) return;
    path.moveTo(pts[0]);
    i = 1;
  }
  if (bezier) {
    for (; i + 2 < n; i += 3) path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
  } else {
    for (; i < n; ++i) path.lineTo(pts[i]);
  }
  if (inPath_ && fromCurrent) {
    // Continues the figure under way, from the current position.
    const QPainterPath mapped = Full().map(path);
    for (int e = 1; e < mapped.elementCount(); ++e) {
      const auto el = mapped.elementAt(e);
      if (el.type == QPainterPath::CurveToElement && e + 2 < mapped.elementCount()) {
        const auto c2 = mapped.elementAt(e + 1), end = mapped.elementAt(e + 2);
        path_.cubicTo(QPointF(el.x, el.y), QPointF(c2.x, c2.y), QPointF(end.x, end.y));
        e += 2;
      } else {
        path_.lineTo(el.x, el.y);
      }
    }
    if (n > 0) dc_.position = pts[n - 1];
    return;
  }
  if (n > 0 && fromCurrent) dc_.position = pts[n - 1];
  if (close) path.closeSubpath();
  Figure(path, close, true);
}

void TPlayer::PolyPoly(const TRecord& r, bool small, bool close) {
  const uint32_t polys = r.Count(24, 32, 4);
  const size_t countsAt = 32, pointsAt = countsAt + size_t(polys) * 4, size = small ? 4 : 8;
  const uint32_t total = r.U32(28);
  if (!r.Has(pointsAt, 0) || total > (r.Size() - pointsAt) / size) Invalid();
  QPainterPath path;
  uint64_t used = 0;
  for (uint32_t k = 0; k < polys; ++k) {
    const uint32_t c = r.U32(countsAt + size_t(k) * 4);
    if (c > total - used) Invalid();
    for (uint32_t i = 0; i < c; ++i) {
      const size_t off = pointsAt + size_t(used + i) * size;
      const QPointF p = small ? r.Point16(off) : r.Point(off);
      if (i == 0)
        path.moveTo(p);
      else
        path.lineTo(p);
    }
    if (close && c > 0) path.closeSubpath();
    used += c;
  }
  Figure(path, close, true);
}

void TPlayer::PolyDraw(const TRecord& r, bool small) {
  const size_t size = small ? 4 : 8;
  const uint32_t n = r.Count(24, 28, size + 1);
  const size_t typesAt = 28 + size_t(n) * size;
  QPainterPath path;
  path.moveTo(dc_.position);
  for (uint32_t i = 0; i < n; ++i) {
    const QPointF p = small ? r.Point16(28 + size_t(i) * 4) : r.Point(28 + size_t(i) * 8);
    const uint8_t type = r.U8(typesAt + i);
    switch (type & ~1u) {
      case 6:
        path.moveTo(p);
        break;
      case 2:
        path.lineTo(p);
        break;
      case 4:
        if (i + 2 >= n) Invalid();
        path.cubicTo(p, small ? r.Point16(28 + size_t(i + 1) * 4) : r.Point(28 + size_t(i + 1) * 8),
                     small ? r.Point16(28 + size_t(i + 2) * 4) : r.Point(28 + size_t(i + 2) * 8));
        i += 2;
        break;
      default:
        Invalid();
    }
    if (type & 1) path.closeSubpath();
    dc_.position = path.currentPosition();
  }
  Figure(path, false, true);
}

// Arc (0), chord (1), pie (2) and arc-to (3): the ends are given as points on
// the rays from the box's centre.
void TPlayer::ArcFigure(const TRecord& r, int kind) {
  const QRectF box = r.Box(8).normalized();
  const QPointF start = r.Point(24), end = r.Point(32);
  if (box.width() <= 0 || box.height() <= 0) return;
  const QPointF c = box.center();
  auto angle = [&](const QPointF& p) {
    return std::atan2(-(p.y() - c.y()) / box.height(), (p.x() - c.x()) / box.width()) * 180 / M_PI;
  };
  const double a0 = angle(start);
  double span = angle(end) - a0;
  if (dc_.clockwise) {
    while (span >= 0) span -= 360;
  } else {
    while (span <= 0) span += 360;
  }
  QPainterPath path;
  if (kind == 2) {
    path.moveTo(c);
    path.arcTo(box, a0, span);
    path.closeSubpath();
  } else if (kind == 3) {
    path.moveTo(dc_.position);
    path.arcTo(box, a0, span);
    dc_.position = path.currentPosition();
  } else {
    path.arcMoveTo(box, a0);
    path.arcTo(box, a0, span);
    if (kind == 1) path.closeSubpath();
  }
  if (kind == 3 && inPath_) {
    path_.connectPath(Full().map(path));
    return;
  }
  Figure(path, kind == 1 || kind == 2, true);
}

void TPlayer::AngleArc(const TRecord& r) {
  const QPointF c = r.Point(8);
  const double radius = r.U32(16), start = r.F32(20), sweep = r.F32(24);
  const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
  QPainterPath path;
  path.moveTo(dc_.position);
  path.arcTo(box, start, sweep);
  dc_.position = path.currentPosition();
  if (inPath_) {
    path_.connectPath(Full().map(path));
    return;
  }
  DrawPath(path, false, true);
}

QPainterPath TPlayer::Region(const TRecord& r, size_t at, uint32_t size) const {
  const TRecord data(r.At(at, size), size);
  if (size < 32) Invalid();
  const uint32_t headerSize = data.U32(0), count = data.U32(8);
  if (headerSize < 32 || headerSize > size || count > (size - headerSize) / 16) Invalid();
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  for (uint32_t i = 0; i < count; ++i) {
    const QRectF rect = data.Box(headerSize + size_t(i) * 16).normalized();
    if (!rect.isEmpty()) path.addRect(rect);
  }
  return path;
}

// Combines the clip (in picture pixels) with Picture: 1 and, 2 or, 3 xor,
// 4 difference, 5 copy.
void TPlayer::ClipWith(const QPainterPath& picture, int mode) {
  QPainterPath whole;
  whole.addRect(QRectF(0, 0, image_.width(), image_.height()));
  const QPainterPath current = dc_.clip ? *dc_.clip : whole;
  switch (mode) {
    case 1:
      dc_.clip = current.intersected(picture);
      break;
    case 2:
      dc_.clip = current.united(picture);
      break;
    case 3:
      dc_.clip = current.united(picture).subtracted(current.intersected(picture));
      break;
    case 4:
      dc_.clip = current.subtracted(picture);
      break;
    case 5:
      dc_.clip = picture;
      break;
    default:
      Invalid();
  }
  ApplyClip();
}

TObject* TPlayer::Object(uint32_t index) {
  if (index == 0 || index >= objects_.size()) Invalid();
  return &objects_[index];
}

void TPlayer::CreatePen(const TRecord& r, bool extended) {
  TPen pen;
  uint32_t style;
  if (extended) {
    style = r.U32(28);
    pen.width = r.U32(32);
    const uint32_t brushStyle = r.U32(36);
    pen.color = ColorRef(r.U32(40));
    pen.null = brushStyle == 1;
    pen.cosmetic = (style & 0x000F0000) == 0;
    if ((style & 0xF) == 7) {  // user style: dash and gap lengths
      const uint32_t n = r.Count(48, 52, 4);
      for (uint32_t i = 0; i < n; ++i) pen.dashes << r.U32(52 + size_t(i) * 4);
    }
  } else {
    style = r.U32(12);
    pen.width = r.I32(16);
    pen.color = ColorRef(r.U32(24));
    // Width 0 is the device's thinnest line.
    pen.cosmetic = pen.width <= 0;
  }
  switch (style & 0xF) {
    case 1:
      pen.style = Qt::DashLine;
      break;
    case 2:
      pen.style = Qt::DotLine;
      break;
    case 3:
      pen.style = Qt::DashDotLine;
      break;
    case 4:
      pen.style = Qt::DashDotDotLine;
      break;
    case 5:
      pen.null = true;
      break;
    default:
      break;
  }
  switch (style & 0xF00) {
    case 0x100:
      pen.cap = Qt::SquareCap;
      break;
    case 0x200:
      pen.cap = Qt::FlatCap;
      break;
    default:
      break;
  }
  switch (style & 0xF000) {
    case 0x1000:
      pen.join = Qt::BevelJoin;
      break;
    case 0x2000:
      pen.join = Qt::MiterJoin;
      break;
    default:
      break;
  }
  *Object(r.U32(8)) = pen;
}

void TPlayer::CreateBrush(const TRecord& r) {
  TBrush brush;
  const uint32_t style = r.U32(12);
  brush.color = ColorRef(r.U32(16));
  if (style == 1) brush.null = true;
  if (style == 2) brush.hatch = int(std::min<uint32_t>(r.U32(20), 5));
  *Object(r.U32(8)) = brush;
}

void TPlayer::CreatePatternBrush(const TRecord& r, bool mono) {
  TBrush brush;
  brush.pattern = Dib(r, 16, 20, 24, 28);
  brush.mono = mono;
  if (brush.pattern.isNull()) brush.null = true;
  *Object(r.U32(8)) = brush;
}

void TPlayer::CreateFont(const TRecord& r) {
  TFont font;
  font.height = r.I32(12);
  font.escapement = r.I32(20);
  font.weight = r.I32(28);
  font.italic = r.U8(32) != 0;
  font.underline = r.U8(33) != 0;
  font.strikeOut = r.U8(34) != 0;
  const uint8_t* face = r.At(40, 64);
  for (int i = 0; i < 32; ++i) {
    const char16_t ch = char16_t(face[2 * i] | face[2 * i + 1] << 8);
    if (!ch) break;
    font.face += QChar(ch);
  }
  *Object(r.U32(8)) = font;
}

void TPlayer::Select(uint32_t index) {
  std::optional<TObject> stock;
  const TObject* object;
  if (index & 0x80000000u) {
    stock = StockObject(index);
    if (!stock) Invalid();
    object = &*stock;
  } else {
    object = Object(index);
  }
  if (auto* pen = std::get_if<TPen>(object))
    dc_.pen = *pen;
  else if (auto* brush = std::get_if<TBrush>(object))
    dc_.brush = *brush;
  else if (auto* font = std::get_if<TFont>(object))
    dc_.font = *font;
  // Selecting an empty slot fails on the platform and changes nothing.
}

const TBrush& TPlayer::BrushOf(uint32_t index) {
  if (index & 0x80000000u) {
    const std::optional<TObject> stock = StockObject(index);
    if (!stock || !std::holds_alternative<TBrush>(*stock)) Invalid();
    stockBrush_ = std::get<TBrush>(*stock);
    return stockBrush_;
  }
  const auto* brush = std::get_if<TBrush>(Object(index));
  if (!brush) Invalid();
  return *brush;
}

// One text record's text (EMRTEXT at Emr): the reference point, the
// characters and their advances, in the selected font and the text colour.
void TPlayer::Text(const TRecord& r, size_t emr, bool wide, double scaleX) {
  const QPointF ref = r.Point(emr);
  const uint32_t chars = r.U32(emr + 8), offString = r.U32(emr + 12);
  const uint32_t options = r.U32(emr + 16);
  const QRectF rect = r.Box(emr + 20).normalized();
  const uint32_t offDx = r.U32(emr + 36);
  if (options & 0x10) Invalid();  // glyph indexes: no font here knows them
  QString text;
  const uint8_t* s = r.At(offString, size_t(chars) * (wide ? 2 : 1));
  for (uint32_t i = 0; i < chars; ++i)
    text += wide ? QChar(char16_t(s[2 * i] | s[2 * i + 1] << 8)) : QChar(char16_t(s[i]));
  std::vector<double> dx;
  if (offDx != 0 && chars > 0) {
    const uint8_t* d = r.At(offDx, size_t(chars) * 4);
    for (uint32_t i = 0; i < chars; ++i) {
      int32_t v;
      std::memcpy(&v, d + 4 * i, 4);
      dx.push_back(v);
    }
  }
  if (options & 0x2) {  // the rectangle filled with the background colour
    painter_.setTransform(Full());
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.fillRect(rect, dc_.bkColor);
  }
  if (text.isEmpty()) return;
  // Fonts are the application's; without one there is nothing to draw text
  // with, and the picture would silently lack it.
  if (!QGuiApplication::instance())
    throw EInvalidGraphic("Metafile text can only be drawn by a running application");
  const TFont& f = dc_.font;
  const double sy = ScaleY(), sx = ScaleX() * (scaleX > 0 ? scaleX : 1);
  QFont font(f.face);
  // A negative height is the characters' own height, a positive one the
  // cell's, which includes the leading above them.
  // Characters above this many pixels are larger than any picture drawn
  // (8000 pixels a side): only a piece of one could show.
  constexpr double kLargest = 65536;
  const double height = std::min(std::abs(double(f.height ? f.height : 12)) * sy, kLargest);
  font.setPixelSize(std::max(1, int(std::lround(height))));
  if (f.height > 0) {
    QFontMetricsF m(font);
    if (m.height() > 0)
      font.setPixelSize(
          std::max(1, int(std::lround(std::min(height * height / m.height(), kLargest)))));
  }
  font.setWeight(QFont::Weight(std::clamp(f.weight ? f.weight / 100 * 100 : 400, 100, 900)));
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeOut);
  const QFontMetricsF metrics(font);
  const bool useCurrent = dc_.textAlign & 1;
  QPointF origin = ToPicture(useCurrent ? dc_.position : ref);
  // Advances along the baseline, in picture pixels.
  std::vector<double> advance;
  double width = 0;
  for (int i = 0; i < text.size(); ++i) {
    const double a = i < int(dx.size()) ? dx[size_t(i)] * sx : metrics.horizontalAdvance(text[i]);
    advance.push_back(a);
    width += a;
  }
  const uint32_t horizontal = dc_.textAlign & 6, vertical = dc_.textAlign & 24;
  double x = horizontal == 6 ? -width / 2 : horizontal == 2 ? -width : 0;
  const double y = vertical == 24 ? 0 : vertical == 8 ? -metrics.descent() : metrics.ascent();
  QPainterPath glyphs;
  double at = x;
  for (int i = 0; i < text.size(); ++i) {
    glyphs.addText(at, y, font, QString(text[i]));
    at += advance[size_t(i)];
  }
  QTransform place;
  place.translate(origin.x(), origin.y());
  place.rotate(-f.escapement / 10.0);
  if (useCurrent) dc_.position = Full().inverted().map(place.map(QPointF(at, 0)));
  if (inPath_) {
    path_.addPath(place.map(glyphs));
    return;
  }
  painter_.save();
  if (options & 0x4) {  // clipped to the rectangle
    painter_.setTransform(Full());
    painter_.setClipRect(rect, Qt::IntersectClip);
  }
  painter_.setTransform(place);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (dc_.opaque && !(options & 0x2))
    painter_.fillRect(QRectF(x, y - metrics.ascent(), width, metrics.height()), dc_.bkColor);
  painter_.fillPath(glyphs, dc_.textColor);
  painter_.restore();
}

void TPlayer::Blit(const TRecord& r) {
  const uint32_t type = r.Type();
  QRectF dest, source;
  uint32_t rop = 0xCC0020;
  QImage picture;
  switch (type) {
    case kBitBlt:
    case kStretchBlt:
    case kAlphaBlend:
    case kTransparentBlt: {
      dest = QRectF(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
      rop = r.U32(40);
      picture = Dib(r, 84, 88, 92, 96);
      const QPointF s = r.Point(44);
      const bool stretched = type != kBitBlt;
      source = QRectF(s.x(), s.y(), stretched ? r.I32(100) : dest.width(),
                      stretched ? r.I32(104) : dest.height());
      if (!picture.isNull()) {
        // The source's own transform, for the pixels the source rectangle is in.
        const QTransform t(r.F32(52), r.F32(56), r.F32(60), r.F32(64), r.F32(68), r.F32(72));
        if (!t.isIdentity() && t.isInvertible() && t.type() <= QTransform::TxScale)
          source = t.mapRect(source);
      }
      break;
    }
    case kStretchDiBits:
    case kSetDiBitsToDevice: {
      const bool stretch = type == kStretchDiBits;
      dest = QRectF(r.I32(24), r.I32(28), stretch ? r.I32(72) : r.I32(40),
                    stretch ? r.I32(76) : r.I32(44));
      source = QRectF(r.I32(32), r.I32(36), r.I32(40), r.I32(44));
      if (stretch) {
        rop = r.U32(68);
        picture = Dib(r, 48, 52, 56, 60);
      } else {
        const uint32_t start = r.U32(68), scans = r.U32(72);
        picture = Dib(r, 48, 52, 56, 60, int(std::min<uint32_t>(scans, 65535)));
        source.translate(0, -double(start));
      }
      // Measured from the bottom row of the bitmap.
      if (!picture.isNull()) source.moveTop(picture.height() - source.top() - source.height());
      if (r.U32(64) != 0 && !picture.isNull()) Invalid();  // colours as palette indexes
      break;
    }
    default:
      Invalid();
  }
  painter_.setTransform(Full());
  QPainter& p = painter_;
  p.setRenderHint(QPainter::SmoothPixmapTransform, dc_.halftone);
  if (type == kAlphaBlend || type == kTransparentBlt) {
    if (picture.isNull()) Invalid();
    if (type == kAlphaBlend) {
      const uint8_t constant = uint8_t(rop >> 16), format = uint8_t(rop >> 24);
      if (format & 1) {  // the source's alpha, its colours premultiplied
        picture.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
      } else {
        picture = picture.convertToFormat(QImage::Format_RGB32);
      }
      p.setOpacity(constant / 255.0);
    } else {
      const QRgb key = ColorRef(rop).rgb() & 0xFFFFFF;
      for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
          if ((row[x] & 0xFFFFFF) == key) row[x] = 0;
      }
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(dest, picture, source);
    p.setOpacity(1);
    return;
  }
  QPainter::CompositionMode mode;
  switch (rop) {
    case 0xCC0020:  // copy the source
      mode = QPainter::CompositionMode_SourceOver;
      break;
    case 0x8800C6:  // and
      mode = QPainter::RasterOp_SourceAndDestination;
      break;
    case 0xEE0086:  // or
      mode = QPainter::RasterOp_SourceOrDestination;
      break;
    case 0x660046:  // exclusive or
      mode = QPainter::RasterOp_SourceXorDestination;
      break;
    case 0x330008:  // the inverse of the source
      mode = QPainter::RasterOp_NotSource;
      break;
    case 0xF00021:    // the brush
    case 0x5A0049:    // the brush, exclusive or
    case 0x000042:    // black
    case 0xFF0062:    // white
    case 0x550009: {  // the destination inverted
      const QRectF area = dest.normalized();
      p.setCompositionMode(rop == 0x5A0049   ? QPainter::RasterOp_SourceXorDestination
                           : rop == 0x550009 ? QPainter::RasterOp_NotDestination
                                             : QPainter::CompositionMode_SourceOver);
      QBrush brush = rop == 0x000042   ? QBrush(Qt::black)
                     : rop == 0xFF0062 ? QBrush(Qt::white)
                     : rop == 0x550009 ? QBrush(Qt::white)
                                       : MakeBrush(dc_.brush);
      p.fillRect(area, brush);
      return;
    }
    case 0x00AA0029:  // the destination as it is
      return;
    default:
      throw EInvalidGraphic("Metafile raster operation cannot be drawn");
  }
  if (picture.isNull()) Invalid();
  p.setCompositionMode(mode);
  // A negative width or height mirrors the picture.
  const bool mirrorX = (dest.width() < 0) != (source.width() < 0);
  const bool mirrorY = (dest.height() < 0) != (source.height() < 0);
  QRectF src = source.normalized();
  const QRectF to = dest.normalized();
  if (src.isEmpty() || to.isEmpty()) return;
  if (mirrorX || mirrorY) {
    picture = picture.mirrored(mirrorX, mirrorY);
    if (mirrorX) src.moveLeft(picture.width() - src.right());
    if (mirrorY) src.moveTop(picture.height() - src.bottom());
  }
  // Only the part of the source that lies on the picture is drawn, onto
  // the matching part of the destination.
  const QRectF inside = src.intersected(QRectF(picture.rect()));
  if (inside.isEmpty()) return;
  const double sx = to.width() / src.width(), sy = to.height() / src.height();
  const QRectF target(to.x() + (inside.x() - src.x()) * sx, to.y() + (inside.y() - src.y()) * sy,
                      inside.width() * sx, inside.height() * sy);
  p.drawImage(target, picture.copy(inside.toAlignedRect()).convertToFormat(QImage::Format_RGB32));
}

// Gouraud-shaded rectangles and triangles between coloured vertices.
void TPlayer::GradientFill(const TRecord& r) {
  const uint32_t vertices = r.Count(24, 36, 16), count = r.U32(28), mode = r.U32(32);
  const size_t meshAt = 36 + size_t(vertices) * 16, item = mode == 2 ? 12 : 8;
  if (!r.Has(meshAt, 0) || count > (r.Size() - meshAt) / item) Invalid();
  struct TVertex {
    QPointF at;
    QColor colour;
  };
  std::vector<TVertex> v(vertices);
  for (uint32_t i = 0; i < vertices; ++i) {
    const size_t o = 36 + size_t(i) * 16;
    v[i] = {r.Point(o), QColor(r.U16(o + 8) >> 8, r.U16(o + 10) >> 8, r.U16(o + 12) >> 8)};
  }
  auto vertex = [&](size_t off) -> const TVertex& {
    const uint32_t k = r.U32(off);
    if (k >= vertices) Invalid();
    return v[k];
  };
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (mode == 0 || mode == 1) {
    painter_.setTransform(Full());
    for (uint32_t i = 0; i < count; ++i) {
      const TVertex& a = vertex(meshAt + size_t(i) * 8);
      const TVertex& b = vertex(meshAt + size_t(i) * 8 + 4);
      const QRectF box = QRectF(a.at, b.at).normalized();
      QLinearGradient g(a.at,
                        mode == 0 ? QPointF(b.at.x(), a.at.y()) : QPointF(a.at.x(), b.at.y()));
      g.setColorAt(0, a.colour);
      g.setColorAt(1, b.colour);
      painter_.fillRect(box, g);
    }
    return;
  }
  if (mode != 2) Invalid();
  // Triangles: each pixel of the picture inside takes the colours mixed by
  // its barycentric weights.
  for (uint32_t i = 0; i < count; ++i) {
    const size_t o = meshAt + size_t(i) * 12;
    const TVertex* t[3] = {&vertex(o), &vertex(o + 4), &vertex(o + 8)};
    QPointF q[3];
    for (int k = 0; k < 3; ++k) q[k] = ToPicture(t[k]->at);
    const double det = (q[1].y() - q[2].y()) * (q[0].x() - q[2].x()) +
                       (q[2].x() - q[1].x()) * (q[0].y() - q[2].y());
    if (std::abs(det) < 1e-9) continue;
    const QRect box = QRectF(QPointF(std::min({q[0].x(), q[1].x(), q[2].x()}),
                                     std::min({q[0].y(), q[1].y(), q[2].y()})),
                             QPointF(std::max({q[0].x(), q[1].x(), q[2].x()}),
                                     std::max({q[0].y(), q[1].y(), q[2].y()})))
                          .toAlignedRect()
                          .intersected(image_.rect());
    if (box.isEmpty()) continue;
    QImage shade(box.size(), QImage::Format_ARGB32);
    shade.fill(Qt::transparent);
    for (int y = 0; y < box.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(shade.scanLine(y));
      const double py = box.top() + y + 0.5;
      for (int x = 0; x < box.width(); ++x) {
        const double px = box.left() + x + 0.5;
        const double w0 =
            ((q[1].y() - q[2].y()) * (px - q[2].x()) + (q[2].x() - q[1].x()) * (py - q[2].y())) /
            det;
        const double w1 =
            ((q[2].y() - q[0].y()) * (px - q[2].x()) + (q[0].x() - q[2].x()) * (py - q[2].y())) /
            det;
        const double w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        auto mix = [&](int (QColor::*c)() const) {
          return std::clamp(int(std::lround(w0 * (t[0]->colour.*c)() + w1 * (t[1]->colour.*c)() +
                                            w2 * (t[2]->colour.*c)())),
                            0, 255);
        };
        row[x] = qRgb(mix(&QColor::red), mix(&QColor::green), mix(&QColor::blue));
      }
    }
    painter_.resetTransform();
    painter_.drawImage(box.topLeft(), shade);
  }
}

void TPlayer::Play(const TRecord& r) {
  switch (r.Type()) {
    case kHeader:
    case kEof:
    case kGdiComment:
      break;
    case kPolyBezier:
    case kPolyBezier16:
      Poly(r, r.Type() == kPolyBezier16, false, true, false);
      break;
    case kPolygon:
    case kPolygon16:
      Poly(r, r.Type() == kPolygon16, true, false, false);
      break;
    case kPolyline:
    case kPolyline16:
      Poly(r, r.Type() == kPolyline16, false, false, false);
      break;
    case kPolyBezierTo:
    case kPolyBezierTo16:
      Poly(r, r.Type() == kPolyBezierTo16, false, true, true);
      break;
    case kPolylineTo:
    case kPolylineTo16:
      Poly(r, r.Type() == kPolylineTo16, false, false, true);
      break;
    case kPolyPolyline:
    case kPolyPolyline16:
      PolyPoly(r, r.Type() == kPolyPolyline16, false);
      break;
    case kPolyPolygon:
    case kPolyPolygon16:
      PolyPoly(r, r.Type() == kPolyPolygon16, true);
      break;
    case kPolyDraw:
    case kPolyDraw16:
      PolyDraw(r, r.Type() == kPolyDraw16);
      break;
    case kSetWindowExtEx:
      dc_.windowExt = QSizeF(r.I32(8), r.I32(12));
      break;
    case kSetWindowOrgEx:
      dc_.windowOrg = r.Point(8);
      break;
    case kSetViewportExtEx:
      dc_.viewportExt = QSizeF(r.I32(8), r.I32(12));
      break;
    case kSetViewportOrgEx:
      dc_.viewportOrg = r.Point(8);
      break;
    case kScaleViewportExtEx:
    case kScaleWindowExtEx: {
      const double xn = r.I32(8), xd = r.I32(12), yn = r.I32(16), yd = r.I32(20);
      if (xd == 0 || yd == 0) Invalid();
      QSizeF& ext = r.Type() == kScaleViewportExtEx ? dc_.viewportExt : dc_.windowExt;
      ext = QSizeF(ext.width() * xn / xd, ext.height() * yn / yd);
      break;
    }
    case kSetBrushOrgEx:
      dc_.brushOrg = r.Point(8);
      break;
    case kSetPixelV: {
      const QPointF p = ToPicture(r.Point(8));
      painter_.resetTransform();
      painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter_.fillRect(QRectF(std::floor(p.x()), std::floor(p.y()), 1, 1), ColorRef(r.U32(16)));
      break;
    }
    case kSetStretchBltMode:
      dc_.halftone = r.U32(8) == 4;
      break;
    case kSetMapMode:
      dc_.mapMode = int(r.U32(8));
      break;
    case kSetBkMode:
      dc_.opaque = r.U32(8) == 2;
      break;
    case kSetPolyFillMode:
      dc_.winding = r.U32(8) == 2;
      break;
    case kSetRop2:
      dc_.rop2 = int(r.U32(8));
      break;
    case kSetTextAlign:
      dc_.textAlign = r.U32(8);
      break;
    case kSetTextColor:
      dc_.textColor = ColorRef(r.U32(8));
      break;
    case kSetBkColor:
      dc_.bkColor = ColorRef(r.U32(8));
      break;
    case kOffsetClipRgn:
      if (dc_.clip) {
        const QPointF o = Full().map(r.Point(8)) - Full().map(QPointF(0, 0));
        dc_.clip->translate(o);
        ApplyClip();
      }
      break;
    case kMoveToEx:
      dc_.position = r.Point(8);
      if (inPath_) path_.moveTo(ToPicture(dc_.position));
      break;
    case kExcludeClipRect:
    case kIntersectClipRect: {
      QPainterPath rect;
      rect.addRect(r.Box(8).normalized());
      ClipWith(Full().map(rect), r.Type() == kIntersectClipRect ? 1 : 4);
      break;
    }
    case kSaveDc:
      saved_.push_back(dc_);
      break;
    case kRestoreDc: {
      const int32_t n = r.I32(8);
      // Negative: that many states back; positive: the state of that number.
      const int64_t keep = n < 0 ? int64_t(saved_.size()) + n : int64_t(n) - 1;
      if (keep < 0 || keep >= int64_t(saved_.size())) Invalid();
      dc_ = saved_[size_t(keep)];
      saved_.resize(size_t(keep));
      ApplyClip();
      break;
    }
    case kSetWorldTransform:
      dc_.world = QTransform(r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28));
      break;
    case kModifyWorldTransform: {
      const QTransform t(r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28));
      switch (r.U32(32)) {
        case 1:
          dc_.world = QTransform();
          break;
        case 2:  // the given transform first
          dc_.world = t * dc_.world;
          break;
        case 3:
          dc_.world = dc_.world * t;
          break;
        case 4:
          dc_.world = t;
          break;
        default:
          Invalid();
      }
      break;
    }
    case kSelectObject:
      Select(r.U32(8));
      break;
    case kCreatePen:
      CreatePen(r, false);
      break;
    case kExtCreatePen:
      CreatePen(r, true);
      break;
    case kCreateBrushIndirect:
      CreateBrush(r);
      break;
    case kCreateMonoBrush:
      CreatePatternBrush(r, true);
      break;
    case kCreateDibPatternBrushPt:
      CreatePatternBrush(r, false);
      break;
    case kExtCreateFontIndirectW:
      CreateFont(r);
      break;
    case kDeleteObject:
      *Object(r.U32(8)) = std::monostate{};
      break;
    case kAngleArc:
      AngleArc(r);
      break;
    case kEllipse: {
      QPainterPath path;
      path.addEllipse(r.Box(8).normalized());
      Figure(path, true, true);
      break;
    }
    case kRectangle: {
      QPainterPath path;
      path.addRect(r.Box(8).normalized());
      Figure(path, true, true);
      break;
    }
    case kRoundRect: {
      QPainterPath path;
      path.addRoundedRect(r.Box(8).normalized(), r.I32(24) / 2.0, r.I32(28) / 2.0);
      Figure(path, true, true);
      break;
    }
    case kArc:
      ArcFigure(r, 0);
      break;
    case kChord:
      ArcFigure(r, 1);
      break;
    case kPie:
      ArcFigure(r, 2);
      break;
    case kArcTo:
      ArcFigure(r, 3);
      break;
    case kExtFloodFill: {
      FloodFill(painter_, image_, ToPicture(r.Point(8)), ColorRef(r.U32(16)), r.U32(20) == 1,
                MakeBrush(dc_.brush));
      break;
    }
    case kLineTo: {
      const QPointF to = r.Point(8);
      if (inPath_) {
        path_.lineTo(ToPicture(to));
      } else {
        QPainterPath line;
        line.moveTo(dc_.position);
        line.lineTo(to);
        DrawPath(line, false, true);
      }
      dc_.position = to;
      break;
    }
    case kSetArcDirection:
      dc_.clockwise = r.U32(8) == 2;
      break;
    case kSetMiterLimit:
      dc_.miterLimit = r.U32(8);
      break;
    case kBeginPath:
      inPath_ = true;
      path_ = QPainterPath();
      path_.moveTo(ToPicture(dc_.position));
      break;
    case kEndPath:
      inPath_ = false;
      break;
    case kCloseFigure:
      if (inPath_) path_.closeSubpath();
      break;
    case kAbortPath:
      inPath_ = false;
      path_ = QPainterPath();
      break;
    case kFlattenPath:
      break;
    case kWidenPath: {
      QPainterPathStroker stroker;
      const QPen pen = MakePen();
      stroker.setWidth(pen.widthF() *
                       (pen.isCosmetic() ? 1 : std::sqrt(std::abs(Full().determinant()))));
      stroker.setCapStyle(pen.capStyle());
      stroker.setJoinStyle(pen.joinStyle());
      path_ = stroker.createStroke(path_);
      break;
    }
    case kFillPath:
    case kStrokePath:
    case kStrokeAndFillPath: {
      const QTransform t = Full();
      if (!t.isInvertible()) break;
      const bool fill = r.Type() != kStrokePath, stroke = r.Type() != kFillPath;
      DrawPath(t.inverted().map(path_), fill, stroke);
      path_ = QPainterPath();
      break;
    }
    case kSelectClipPath: {
      QPainterPath clip = path_;
      clip.setFillRule(dc_.winding ? Qt::WindingFill : Qt::OddEvenFill);
      ClipWith(clip, int(r.U32(8)));
      path_ = QPainterPath();
      break;
    }
    case kFillRgn:
    case kFrameRgn:
    case kPaintRgn:
    case kInvertRgn: {
      const uint32_t type = r.Type();
      const uint32_t size = r.U32(24);
      const size_t at = type == kFrameRgn ? 40 : type == kFillRgn ? 32 : 28;
      QPainterPath region = Region(r, at, size);
      painter_.setTransform(Full());
      painter_.setPen(Qt::NoPen);
      if (type == kInvertRgn) {
        painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter_.fillPath(region, Qt::white);
        break;
      }
      painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
      const QBrush brush = MakeBrush(type == kPaintRgn ? dc_.brush : BrushOf(r.U32(28)));
      if (type == kFrameRgn) {
        // The frame: what the region loses when it shrinks by the stroke.
        const double w = r.I32(32), h = r.I32(36);
        QPainterPath inner = region;
        for (const QPointF d : {QPointF(w, 0), QPointF(-w, 0), QPointF(0, h), QPointF(0, -h)})
          inner = inner.intersected(region.translated(d));
        region = region.subtracted(inner);
      }
      painter_.fillPath(region, brush);
      break;
    }
    case kExtSelectClipRgn: {
      const uint32_t size = r.U32(8), mode = r.U32(12);
      if (size == 0) {
        if (mode != 5) Invalid();
        dc_.clip.reset();
        ApplyClip();
        break;
      }
      // In the device's pixels.
      ClipWith(toPicture_.map(Region(r, 16, size)), int(mode));
      break;
    }
    case kBitBlt:
    case kStretchBlt:
    case kStretchDiBits:
    case kSetDiBitsToDevice:
    case kAlphaBlend:
    case kTransparentBlt:
      Blit(r);
      break;
    case kExtTextOutA:
    case kExtTextOutW:
      Text(r, 36, r.Type() == kExtTextOutW, r.F32(28));
      break;
    case kPolyTextOutA:
    case kPolyTextOutW: {
      const uint32_t n = r.Count(36, 40, 40);
      for (uint32_t i = 0; i < n; ++i)
        Text(r, 40 + size_t(i) * 40, r.Type() == kPolyTextOutW, r.F32(28));
      break;
    }
    case kGradientFill:
      GradientFill(r);
      break;
    case kSetLayout:
      if (r.U32(8) & 1) throw EInvalidGraphic("Metafile laid out right to left cannot be drawn");
      break;
    case kMaskBlt:
    case kPlgBlt:
    case kSmallTextOut:
      throw EInvalidGraphic("Metafile record cannot be drawn");
    default:
      // Palettes, colour management, mapper flags, colour
      // adjustment and the records of other devices.
      break;
  }
}

// The first comment after the header says whether the extended records
// alone draw the picture (its flags' lowest bit clear: no plain records
// follow them).
bool DrawnOnlyInExtendedRecords(const TRecord& r) {
  if (r.Type() != kGdiComment || !r.Has(16, 4) || r.U32(12) != kPlusSignature) return false;
  // The extended header record: type 0x4001, then its flags.
  return r.Has(16, 8) && r.U16(16) == 0x4001 && (r.U16(18) & 1) == 0;
}

}  // namespace

bool IsEnhanced(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 44) return false;
  const TRecord r(bytes.data(), bytes.size());
  return r.U32(0) == kHeader && r.U32(40) == kSignature;
}

TEmfFrame CheckEnhanced(const std::vector<uint8_t>& bytes) {
  if (!IsEnhanced(bytes)) Invalid();
  const TRecord header(bytes.data(), bytes.size());
  const uint32_t headerSize = header.U32(4);
  if (headerSize < 88 || headerSize % 4 || headerSize > bytes.size()) Invalid();
  size_t at = 0;
  bool first = true;
  for (;;) {
    if (bytes.size() - at < 8) Invalid();  // no end record
    const TRecord r(bytes.data() + at, bytes.size() - at);
    const uint32_t size = r.U32(4);
    if (size < 8 || size % 4 || size > bytes.size() - at) Invalid();
    const TRecord record(bytes.data() + at, size);
    if (!first && record.Type() == kHeader) Invalid();
    if (at == headerSize && DrawnOnlyInExtendedRecords(record))
      throw EInvalidGraphic("Metafile drawn only in extended records cannot be drawn");
    first = false;
    at += size;
    if (record.Type() == kEof) break;
  }
  return {header.I32(24), header.I32(28), header.I32(32), header.I32(36)};
}

void PlayEnhanced(const std::vector<uint8_t>& bytes, QImage& image, QPainter& painter) {
  CheckEnhanced(bytes);
  const TRecord header(bytes.data(), bytes.size());
  const THeader h = ReadHeader(TRecord(bytes.data(), header.U32(4)));
  if (h.frame.width() <= 0 || h.frame.height() <= 0) Invalid();
  TPlayer player(image, painter, h);
  size_t at = 0;
  for (;;) {
    const uint32_t size = TRecord(bytes.data() + at, 8).U32(4);
    const TRecord record(bytes.data() + at, size);
    player.Play(record);
    at += size;
    if (record.Type() == kEof) break;
  }
}

}  // namespace platform::metafile
