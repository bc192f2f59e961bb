// The engine of raster operations both metafile players draw their block
// transfers, bitmaps and pattern fills through.
//
// Every raster operation of a transfer is drawn by one engine, pixel by
// pixel, as Qt's painter knows only some of the 256: each pixel of the
// picture whose centre falls in the source rectangle, mapped onto the
// picture, combines the nearest source pixel (or, smoothed, the four around
// it), the brush and the picture. Only the pixels that can show are walked:
// those of the picture within the clip's bounds, and of each row only the
// run that the source rectangle covers, laid where the clip lets them. They
// are worked out a band of rows at a time, so that a transfer over the
// whole picture holds no more than a band besides it.
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/Metafile_p.h"

namespace platform::metafile {

namespace {

// The operation that copies the source, and the one that leaves the
// picture as it is.
constexpr uint8_t kCopy = 0xCC, kKeep = 0xAA;

// A ternary raster operation of brush, source and destination colours (bit
// 4P + 2S + D of the operation is the result for those bits of the three),
// folded for one brush colour: the result for each pair of source and
// destination bits. The operation that keeps the picture keeps its pixel
// whole, its alpha included: it paints nothing.
struct TRop {
  QRgb t[4];  // by 2S + D
  bool keep;
  TRop(uint8_t op, QRgb p) : keep(op == kKeep) {
    for (unsigned j = 0; j < 4; ++j) t[j] = (op >> (4 + j) & 1 ? p : 0) | (op >> j & 1 ? ~p : 0);
  }
  QRgb operator()(QRgb s, QRgb d) const {
    if (keep) return d;
    const QRgb out = (s & d & t[3]) | (s & ~d & t[2]) | (~s & d & t[1]) | (~s & ~d & t[0]);
    return 0xFF000000u | (out & 0xFFFFFFu);
  }
};
// Whether an operation combines what it paints with the picture: reads the
// picture, and paints.
bool Combines(uint8_t op) {
  return op != kKeep && UsesPicture(op);
}

// A source far beyond any bitmap a record holds: the numbers of its pixels
// would not fit.
bool Near(const QRectF& r) {
  constexpr double kFar = double(1 << 30);
  return std::abs(r.left()) < kFar && std::abs(r.top()) < kFar && std::abs(r.right()) < kFar &&
         std::abs(r.bottom()) < kFar;
}

// The whole number at or below V, which lies within 2^62 (a library call
// where the processor has no instruction for it).
int64_t Floor(double v) {
  const int64_t i = int64_t(v);
  return i - (double(i) > v);
}

// The source's colour at U, V mixed from the four pixels around it, within
// the columns and rows Box holds.
QRgb Smoothed(const QImage& source, const QRect& box, double u, double v) {
  const double fu = std::clamp(u - 0.5, double(box.left()), double(box.right()));
  const double fv = std::clamp(v - 0.5, double(box.top()), double(box.bottom()));
  const int x0 = int(fu), y0 = int(fv);
  const int x1 = std::min(x0 + 1, box.right()), y1 = std::min(y0 + 1, box.bottom());
  const double wx = fu - x0, wy = fv - y0;
  const auto* r0 = reinterpret_cast<const QRgb*>(source.constScanLine(y0));
  const auto* r1 = reinterpret_cast<const QRgb*>(source.constScanLine(y1));
  auto mix = [&](int shift) {
    auto c = [&](QRgb p) { return double(p >> shift & 0xFF); };
    const double top = c(r0[x0]) * (1 - wx) + c(r0[x1]) * wx;
    const double bottom = c(r1[x0]) * (1 - wx) + c(r1[x1]) * wx;
    return QRgb(std::lround(top * (1 - wy) + bottom * wy)) << shift;
  };
  return 0xFF000000u | mix(16) | mix(8) | mix(0);
}

}  // namespace

void Transfer(const TTransferTarget& target, const QImage& source, const QRectF& sourceRect,
              const QTransform& sourceToPicture, const TMask& mask, uint8_t fore, uint8_t back,
              bool smooth) {
  if (mask.ones.empty()) back = fore;
  // A transfer that leaves the picture as it is draws nothing: office
  // programs end their drawings with one.
  if (fore == kKeep && back == kKeep) return;
  // Every pixel an operation writes is made opaque: one that mixes in the
  // picture's pixel leaves it no longer telling what was painted.
  if (Combines(fore) || Combines(back)) CombinesWithPicture();
  const bool usesSource = UsesSource(fore) || UsesSource(back);
  if (usesSource && source.isNull()) Invalid();
  const QRectF whole = sourceRect.normalized();
  // Pixels of the source or the mask are counted from the source's corner.
  const bool counted = !source.isNull() || !mask.ones.empty();
  if (counted && !Near(whole)) Invalid();
  // Only what lies on the bitmap is drawn.
  const QRectF from = source.isNull() ? whole : whole.intersected(QRectF(source.rect()));
  if (from.isEmpty()) return;
  const QTransform& toPicture = sourceToPicture;
  if (!toPicture.isInvertible()) return;
  const QRect visible = target.visible & target.image.rect();
  // Made whole pixels only once on the picture.
  const QRectF onPicture = toPicture.mapRect(from).intersected(QRectF(visible));
  if (!Near(onPicture)) return;  // not even a number: nothing of it is on the picture
  const QRect box = onPicture.toAlignedRect().intersected(visible);
  if (box.isEmpty()) return;
  const QTransform toSource = toPicture.inverted();
  // The brush as it lies on the picture's pixels, hatches over the
  // background colour; a solid one is a colour.
  const QBrush& brush = target.brush;
  const bool patterned = brush.style() != Qt::NoBrush && brush.style() != Qt::SolidPattern;
  const QRgb solid =
      brush.style() == Qt::SolidPattern ? brush.color().rgb() : target.background.rgb();
  const QRect sourcePixels = from.toAlignedRect();
  const int64_t left = int64_t(std::floor(whole.left())), top = int64_t(std::floor(whole.top()));
  target.painter.resetTransform();
  target.painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const double l = from.left(), r = from.right(), t = from.top(), b = from.bottom();
  auto inside = [&](double u, double v) { return u >= l && u < r && v >= t && v < b; };
  // Along a row the source point moves by the first column of the
  // transform, and the pixels that map within the source rectangle are one
  // run.
  const double bu = toSource.m11(), bv = toSource.m12();
  auto rowStart = [&](int y) {
    const double py = y + 0.5;
    return std::pair{toSource.m21() * py + toSource.dx(), toSource.m22() * py + toSource.dy()};
  };
  auto runOf = [&](int y) {
    const auto [au, av] = rowStart(y);
    int first = box.left(), last = box.right() + 1;
    Narrow(au, bu, l, r, first, last);
    Narrow(av, bv, t, b, first, last);
    while (first < last && !inside(au + bu * (first + 0.5), av + bv * (first + 0.5))) ++first;
    while (last > first && !inside(au + bu * (last - 0.5), av + bv * (last - 0.5))) --last;
    return std::pair{first, last};
  };
  // The brush as it lies on the band's pixels, hatches over the background
  // colour, painted by a painter made once for the transfer: made for each
  // band, it cost a transfer at a thumbnail's size far more than its
  // pixels.
  QImage pattern;
  std::optional<QPainter> patternPainter;
  int patternTop = 0;
  // A hatch is a pattern of eight rows repeated: as the bands are eight
  // rows apart, each lies over the same rows of it, painted once across
  // the whole box for all of them.
  static_assert(kBandRows == 8);
  const bool hatched = brush.style() >= Qt::Dense1Pattern &&
                       brush.style() <= Qt::DiagCrossPattern &&
                       brush.transform().type() <= QTransform::TxTranslate;
  auto band = [&](int bandTop, int rows, int first, int last) {
    if (!patterned) return;
    const bool painted = !pattern.isNull();
    if (!painted) {
      pattern = QImage(box.width(), std::min(kBandRows, box.height()), QImage::Format_RGB32);
      if (pattern.isNull()) throw EOutOfMemory();
      patternPainter.emplace(&pattern);
    }
    patternTop = bandTop;
    if (hatched) {
      if (painted) return;
      first = box.left(), last = box.right() + 1, rows = pattern.height();
    }
    QPainter& p = *patternPainter;
    p.setTransform(QTransform::fromTranslate(-box.left(), -bandTop));
    const QRect span(first, bandTop, last - first, rows);
    p.fillRect(span, target.background);
    p.fillRect(span, brush);
  };
  const TRop solidFore(fore, solid), solidBack(back, solid);
  const bool masked = !mask.ones.empty();
  const uchar* sourceBits = source.isNull() ? nullptr : source.constBits();
  const qsizetype sourceStride = source.bytesPerLine();
  auto row = [&](int y, int first, int last, QRgb* out) {
    const auto [au, av] = rowStart(y);
    const auto* destination = reinterpret_cast<const QRgb*>(target.image.constScanLine(y));
    const QRgb* patternRow =
        patterned
            ? reinterpret_cast<const QRgb*>(pattern.constScanLine(y - patternTop)) - box.left()
            : nullptr;
    if (!counted && !patterned) {
      for (int x = first; x < last; ++x) out[x] = solidFore(0, destination[x]);
      return;
    }
    if (bv == 0 && usesSource && !smooth && !masked && !patterned) {
      // Rows of the picture along rows of the source, as most transfers
      // lie: the source's row is the same for the whole run, and its
      // columns are not negative.
      const auto* sourceRow = reinterpret_cast<const QRgb*>(sourceBits + Floor(av) * sourceStride);
      const double a = au, b = bu;
      const int64_t firstColumn = int64_t(a + b * (first + 0.5));
      if (first < last && firstColumn == int64_t(a + b * (last - 0.5))) {
        // The whole run of one pixel of the source, as a bitmap of one
        // column stretched over the picture lies: its colour folded into
        // the operation once, a loop the compiler lays out over several
        // pixels at a time.
        const QRgb s = sourceRow[firstColumn];
        if (solidFore.keep) {
          std::copy(destination + first, destination + last, out + first);
          return;
        }
        const QRgb kept = (s & solidFore.t[3]) | (~s & solidFore.t[1]);
        const QRgb flipped = (s & solidFore.t[2]) | (~s & solidFore.t[0]);
        for (int x = first; x < last; ++x) {
          const QRgb d = destination[x];
          out[x] = 0xFF000000u | (((d & kept) | (~d & flipped)) & 0xFFFFFFu);
        }
        return;
      }
      if (fore == kCopy) {
        for (int x = first; x < last; ++x)
          out[x] = 0xFF000000u | sourceRow[int64_t(a + b * (x + 0.5))];
      } else {
        for (int x = first; x < last; ++x)
          out[x] = solidFore(sourceRow[int64_t(a + b * (x + 0.5))], destination[x]);
      }
      return;
    }
    if (patterned && !usesSource && !masked) {
      // A pattern fill, as most are: the brush's pixel and the picture's
      // alone, with no source point to find. With no source, the operation
      // keeps or turns each bit of the picture by the brush's bit, as TRop
      // does: a loop the compiler lays out over several pixels at a time.
      if (fore == kKeep) {
        std::copy(destination + first, destination + last, out + first);
        return;
      }
      const auto bit = [&](int i) { return (fore >> i & 1) ? ~0u : 0u; };
      const QRgb keptOn = bit(5), keptOff = bit(1), turnedOn = bit(4), turnedOff = bit(0);
      for (int x = first; x < last; ++x) {
        const QRgb p = patternRow[x], d = destination[x];
        const QRgb kept = (p & keptOn) | (~p & keptOff), turned = (p & turnedOn) | (~p & turnedOff);
        out[x] = 0xFF000000u | (((d & kept) | (~d & turned)) & 0xFFFFFFu);
      }
      return;
    }
    for (int x = first; x < last; ++x) {
      const double px = x + 0.5, u = au + bu * px, v = av + bv * px;
      const int64_t su = Floor(u), sv = Floor(v);
      const bool one = masked ? mask.At(su - left, sv - top) : true;
      QRgb s = 0;
      if (usesSource)
        s = smooth ? Smoothed(source, sourcePixels, u, v)
                   : reinterpret_cast<const QRgb*>(sourceBits + sv * sourceStride)[su];
      out[x] = patternRow ? TRop(one ? fore : back, patternRow[x])(s, destination[x])
                          : (one ? solidFore : solidBack)(s, destination[x]);
    }
  };
  // A patterned brush is painted over each band first and its colour
  // folded into the operation at each pixel: its pixels cost twice.
  const std::function<void(int64_t)> work =
      patterned ? std::function<void(int64_t)>([&](int64_t pixels) { target.work(2 * pixels); })
                : target.work;
  InBands(target.image, target.clip, work, box, runOf, band, row);
}

}  // namespace platform::metafile
