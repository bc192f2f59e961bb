// TCanvas over a QPainter, fonts, and the system colours.
//
// A bitmap canvas paints on a 32-bit top-down copy of the bitmap and writes
// the pixels that changed back in the bitmap's own format. Painting straight
// on the bottom-up memory would need a mirroring transform, and Qt places
// aliased strokes on the other side of a pixel edge than fills under such a
// transform, so lines came out one row off; the copy keeps every primitive
// exact and lets indexed and 16-bit formats draw the same way.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <mutex>

#include "platform/Graphics.h"
#include "platform/Graphics_p.h"

namespace platform {

using namespace gfx;

// --- System colours and the application

namespace {

// Classic scheme, as $RRGGBB, indexed by the system colour number.
constexpr uint32_t kSystemColors[31] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};

}  // namespace

TColor ColorToRGB(TColor c) {
  if (c >= 0) return c;
  uint32_t rgb = kSystemColors[size_t(c & 0xFF) < std::size(kSystemColors) ? (c & 0xFF) : 1];
  return RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
}

QCoreApplication* (*GuiApplicationFactory)(int& argc, char** argv) = nullptr;

void EnsureGuiApplication() {
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "quiltor";
  static char* argv[] = {name, nullptr};
  // Lives for the rest of the process, like the one a program makes in main.
  static QCoreApplication* app =
      GuiApplicationFactory ? GuiApplicationFactory(argc, argv) : new QGuiApplication(argc, argv);
  (void)app;
}

// --- Fonts

namespace {
constexpr int kPixelsPerInch = 96;
}

int TFont::Height() const {
  return -((size_ * kPixelsPerInch + 36) / 72);
}

void TFont::SetHeight(int h) {
  int px = h < 0 ? -h : h;
  size_ = (px * 72 + kPixelsPerInch / 2) / kPixelsPerInch;
  Changed();
}

void KeepHinting(QFont& font) {
  font.setHintingPreference(QFont::PreferVerticalHinting);
}

namespace {

QFont QFontOf(const TFont& f) {
  EnsureGuiApplication();
  QFont q(QString::fromStdString(f.Name()));
  KeepHinting(q);
  q.setPixelSize(std::max(1, -f.Height()));
  q.setBold(f.Style() & fsBold);
  q.setItalic(f.Style() & fsItalic);
  q.setUnderline(f.Style() & fsUnderline);
  q.setStrikeOut(f.Style() & fsStrikeOut);
  return q;
}

QPen QPenOf(const TPen& p) {
  if (p.Style() == psClear) return QPen(Qt::NoPen);
  static const Qt::PenStyle kStyles[] = {Qt::SolidLine,   Qt::DashLine,       Qt::DotLine,
                                         Qt::DashDotLine, Qt::DashDotDotLine, Qt::NoPen,
                                         Qt::SolidLine};
  // Width 1 is Qt's cosmetic pen, whose aliased outlines of curves come out
  // symmetric; a 1-unit geometric pen rounds each side differently.
  QPen q(ToQColor(p.Color()), p.Width() <= 1 ? 0 : p.Width(), kStyles[p.Style()], Qt::FlatCap,
         Qt::MiterJoin);
  return q;
}

QBrush QBrushOf(const TBrush& b) {
  static const Qt::BrushStyle kStyles[] = {Qt::SolidPattern, Qt::NoBrush,         Qt::HorPattern,
                                           Qt::VerPattern,   Qt::FDiagPattern,    Qt::BDiagPattern,
                                           Qt::CrossPattern, Qt::DiagCrossPattern};
  if (b.Style() == bsClear) return QBrush(Qt::NoBrush);
  return QBrush(ToQColor(b.Color()), kStyles[b.Style()]);
}

QPainter::CompositionMode ModeOfPen(TPenMode m) {
  switch (m) {
    case pmNot:
      return QPainter::RasterOp_NotDestination;
    case pmXor:
      return QPainter::RasterOp_SourceXorDestination;
    case pmNotXor:
      return QPainter::RasterOp_NotSourceXorDestination;
    case pmMerge:
      return QPainter::RasterOp_SourceOrDestination;
    case pmMask:
      return QPainter::RasterOp_SourceAndDestination;
    default:
      return QPainter::CompositionMode_SourceOver;
  }
}

QPainter::CompositionMode ModeOfCopy(TCopyMode m, bool blend) {
  switch (m) {
    case cmSrcAnd:
      return QPainter::RasterOp_SourceAndDestination;
    case cmSrcInvert:
      return QPainter::RasterOp_SourceXorDestination;
    case cmSrcPaint:
      return QPainter::RasterOp_SourceOrDestination;
    case cmNotSrcCopy:
      return QPainter::RasterOp_NotSource;
    default:
      return blend ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source;
  }
}

// Bounds of what a call may touch, wider than any bitmap when unknown.
const QRect kEverything(-(1 << 29), -(1 << 29), 1 << 30, 1 << 30);

QRect Padded(const QRect& r, int pad) {
  return r.adjusted(-pad, -pad, pad, pad);
}

QRect PointsBounds(const std::vector<TPoint>& points, int pad) {
  QPolygon poly;
  for (const TPoint& pt : points) poly << QPoint(pt.X, pt.Y);
  return Padded(poly.boundingRect(), pad);
}

// A rectangle with the right and bottom edges exclusive, as Qt's QRect.
QRect QRectOf(int x1, int y1, int x2, int y2) {
  return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
               QPoint(std::max(x1, x2) - 1, std::max(y1, y2) - 1));
}

}  // namespace

// --- Canvas state

struct TCanvas::Impl {
  explicit Impl(TCanvas* c) : self(c) {}
  TCanvas* self;
  QPainter own;
  QImage shadow, original;  // the bitmap as drawn, and as it was
  bool active = false;
  int lock = 0;
  QPainter* outside = nullptr;
  int outsideWidth = 0, outsideHeight = 0;

  QRect area;                 // the part of the bitmap the copy holds
  int width = 0, height = 0;  // the bitmap's size when the copy was made

  // The painter for the next call, beginning on a bitmap copy when needed.
  // A single call on an unlocked canvas copies only Bounds, the pixels it
  // can touch, so drawing a tile on a large picture stays cheap.
  QPainter* Surface(const QRect* bounds = nullptr) {
    if (outside) return outside;
    TBitmap* b = self->bitmap_;
    if (!b || b->Empty() || b->bits_.empty()) return nullptr;
    const QRect whole(0, 0, b->width_, b->height_);
    QRect want = bounds && lock == 0 ? bounds->intersected(whole) : whole;
    if (want.isEmpty()) return nullptr;
    if (active && !area.contains(want)) End(true);
    if (!active) {
      shadow = MakeShadow(*b, want);
      original = shadow.copy();
      own.begin(&shadow);
      own.translate(-want.left(), -want.top());
      area = want;
      width = b->width_;
      height = b->height_;
      active = true;
    }
    return &own;
  }

  static QImage MakeShadow(const TBitmap& b, const QRect& r) {
    bool alpha = b.format_ == pf32bit && b.alphaUsed_;
    QImage img(r.width(), r.height(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (img.isNull()) throw EOutOfMemory("Not enough memory for drawing");
    std::vector<uint32_t> lut = PaletteLut(b.palette_);
    int bits = b.BitsPerPixel(), stride = b.RowStride();
    // Pixels smaller than a byte are read a whole row at a time.
    std::vector<uint32_t> row(bits < 8 ? size_t(b.width_) : 0);
    for (int y = 0; y < r.height(); ++y) {
      auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
      const uint8_t* src = b.bits_.data() + int64_t(b.height_ - 1 - r.top() - y) * stride;
      if (bits < 8) {
        ReadRowArgb(src, bits, b.width_, lut.data(), row.data());
        std::copy_n(row.begin() + r.left(), r.width(), out);
      } else {
        ReadRowArgb(src + int64_t(r.left()) * bits / 8, bits, r.width(), lut.data(), out);
      }
      if (!alpha)
        for (int x = 0; x < r.width(); ++x) out[x] |= 0xFF000000u;
    }
    return img;
  }

  void End(bool writeBack) {
    if (!active) return;
    own.end();
    active = false;
    TBitmap* b = self->bitmap_;
    if (writeBack && b && b->width_ == width && b->height_ == height) {
      PaletteMatcher matcher(b->palette_);
      int bits = b->BitsPerPixel(), stride = b->RowStride();
      for (int y = 0; y < shadow.height(); ++y) {
        auto* now = reinterpret_cast<const uint32_t*>(shadow.constScanLine(y));
        auto* was = reinterpret_cast<const uint32_t*>(original.constScanLine(y));
        uint8_t* row = b->bits_.data() + int64_t(b->height_ - 1 - area.top() - y) * stride;
        for (int x = 0; x < shadow.width(); ++x)
          if (now[x] != was[x]) WritePixelArgb(row, bits, area.left() + x, now[x], &matcher);
      }
    }
    shadow = QImage();
    original = QImage();
  }

  // The image under the canvas for direct pixel access, or nullptr.
  QImage* Image() {
    if (outside) {
      QPaintDevice* d = outside->device();
      return d && d->devType() == QInternal::Image ? static_cast<QImage*>(d) : nullptr;
    }
    return Surface() ? &shadow : nullptr;
  }
};

namespace {

// One drawing call: the painter's state is restored afterwards and the
// drawing written back unless the canvas is locked.
class Op {
 public:
  explicit Op(TCanvas& c, QPainter* p) : c_(c), p_(p) {
    if (p_) {
      p_->save();
      p_->setRenderHint(QPainter::Antialiasing, false);
    }
  }
  ~Op() {
    if (!p_) return;
    p_->restore();
    c_.Unlock();
  }
  QPainter* operator->() { return p_; }

 private:
  TCanvas& c_;
  QPainter* p_;
};

}  // namespace

TCanvas::TCanvas() : impl_(std::make_unique<Impl>(this)) {}

TCanvas::~TCanvas() {
  impl_->End(bitmap_ != nullptr);
}

void TCanvas::Lock() {
  ++impl_->lock;
}

void TCanvas::Unlock() {
  if (impl_->lock > 0) --impl_->lock;
  if (impl_->lock == 0) Flush();
  if (OnChange) OnChange(this);
}

void TCanvas::Flush() {
  impl_->End(true);
}

void TCanvas::AttachBitmap(TBitmap* bitmap) {
  Flush();
  impl_->outside = nullptr;
  bitmap_ = bitmap;
}

void TCanvas::AttachPainter(QPainter* painter, int width, int height) {
  Flush();
  bitmap_ = nullptr;
  impl_->outside = painter;
  impl_->outsideWidth = width;
  impl_->outsideHeight = height;
}

void TCanvas::Detach() {
  impl_->End(false);
  bitmap_ = nullptr;
  impl_->outside = nullptr;
}

QPainter* TCanvas::Painter() {
  return impl_->Surface();
}

// Each drawing call holds a lock for its duration, so that Op's Unlock
// balances it and writes back when nothing else holds the canvas.
#define QP_CANVAS_OP(name, bounds)                         \
  const QRect name##Bounds = (bounds);                     \
  QPainter* name##Surface = impl_->Surface(&name##Bounds); \
  if (!name##Surface) return;                              \
  Lock();                                                  \
  Op name(*this, name##Surface);

// --- Pixels

TColor TCanvas::Pixel(int x, int y) {
  if (!impl_->outside && !impl_->active && bitmap_) return bitmap_->GetPixelColor(x, y);
  QImage* img = impl_->Image();
  if (!img || !img->valid(x, y)) return -1;
  return ColorOfArgb(img->pixel(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor c) {
  if (!impl_->outside && !impl_->active && bitmap_) {
    bitmap_->SetPixelColor(x, y, c);
    if (OnChange) OnChange(this);
    return;
  }
  QP_CANVAS_OP(p, QRect(x, y, 1, 1));
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->fillRect(QRect(x, y, 1, 1), ToQColor(c));
}

// --- Lines and shapes

void TCanvas::MoveTo(int x, int y) {
  penPos_ = {x, y};
}

void TCanvas::LineTo(int x, int y) {
  Polyline({penPos_, {x, y}});
  penPos_ = {x, y};
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  QP_CANVAS_OP(p, PointsBounds(points, pen_.Width() + 1));
  p->setCompositionMode(ModeOfPen(pen_.Mode()));
  p->setPen(QPenOf(pen_));
  // The last point is left out, as the platform draws lines; Qt's flat cap
  // already leaves it out of a 1-pixel line.
  QPolygon poly;
  for (const TPoint& pt : points) poly << QPoint(pt.X, pt.Y);
  p->drawPolyline(poly);
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  QP_CANVAS_OP(p, PointsBounds(points, pen_.Width() + 1));
  p->setCompositionMode(ModeOfPen(pen_.Mode()));
  p->setPen(QPenOf(pen_));
  p->setBrush(QBrushOf(brush_));
  QPolygon poly;
  for (const TPoint& pt : points) poly << QPoint(pt.X, pt.Y);
  p->drawPolygon(poly, Qt::OddEvenFill);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  QRect r = QRectOf(x1, y1, x2, y2);
  if (r.isEmpty()) return;
  QP_CANVAS_OP(p, Padded(r, pen_.Width() + 1));
  p->setCompositionMode(ModeOfPen(pen_.Mode()));
  if (pen_.Style() == psClear) {
    // Without a pen the platform fills one pixel less to the right and bottom.
    p->fillRect(r.adjusted(0, 0, -1, -1), QBrushOf(brush_));
    return;
  }
  p->setPen(QPenOf(pen_));
  p->setBrush(QBrushOf(brush_));
  // A 1-pixel outline of Qt's rectangle covers its right and bottom edge too.
  p->drawRect(r.adjusted(0, 0, -1, -1));
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int rx, int ry) {
  QRect r = QRectOf(x1, y1, x2, y2);
  if (r.isEmpty()) return;
  QP_CANVAS_OP(p, Padded(r, pen_.Width() + 1));
  p->setCompositionMode(ModeOfPen(pen_.Mode()));
  p->setPen(QPenOf(pen_));
  p->setBrush(QBrushOf(brush_));
  p->drawRoundedRect(QRectF(r.adjusted(0, 0, -1, -1)), rx / 2.0, ry / 2.0);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  QRect r = QRectOf(x1, y1, x2, y2);
  if (r.isEmpty()) return;
  QP_CANVAS_OP(p, Padded(r, pen_.Width() + 1));
  p->setCompositionMode(ModeOfPen(pen_.Mode()));
  p->setPen(QPenOf(pen_));
  p->setBrush(QBrushOf(brush_));
  p->drawEllipse(r.adjusted(0, 0, -1, -1));
}

void TCanvas::FillRect(const TRect& rect) {
  QRect r = QRectOf(rect.Left, rect.Top, rect.Right, rect.Bottom);
  if (r.isEmpty() || brush_.Style() == bsClear) return;
  QP_CANVAS_OP(p, r);
  p->fillRect(r, QBrushOf(brush_));
}

void TCanvas::FrameRect(const TRect& rect) {
  QRect r = QRectOf(rect.Left, rect.Top, rect.Right, rect.Bottom);
  if (r.isEmpty() || brush_.Style() == bsClear) return;
  QP_CANVAS_OP(p, r);
  QBrush b = QBrushOf(brush_);
  p->fillRect(QRect(r.left(), r.top(), r.width(), 1), b);
  p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), b);
  p->fillRect(QRect(r.left(), r.top(), 1, r.height()), b);
  p->fillRect(QRect(r.right(), r.top(), 1, r.height()), b);
}

// --- Text

int TCanvas::TextWidth(const std::string& text) {
  return QFontMetrics(QFontOf(font_)).horizontalAdvance(QString::fromStdString(text));
}

int TCanvas::TextHeight(const std::string&) {
  return QFontMetrics(QFontOf(font_)).height();
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  QFont f = QFontOf(font_);
  QFontMetrics m(f);
  QString s = QString::fromStdString(text);
  int w = m.horizontalAdvance(s);
  {
    // Overhangs of italic and accented glyphs stay within a line height.
    QP_CANVAS_OP(p, Padded(QRect(x, y, w, m.height()), m.height()));
    if (brush_.Style() != bsClear)
      p->fillRect(QRect(x, y, w, m.height()), ToQColor(brush_.Color()));
    p->setFont(f);
    p->setPen(ToQColor(font_.Color()));
    p->drawText(QPoint(x, y + m.ascent()), s);
  }
  penPos_ = {x + w, y};
}

void TCanvas::TextRect(const TRect& rect, int x, int y, const std::string& text) {
  QRect r = QRectOf(rect.Left, rect.Top, rect.Right, rect.Bottom);
  QFont f = QFontOf(font_);
  QFontMetrics m(f);
  QP_CANVAS_OP(p, r);
  p->setClipRect(r, Qt::IntersectClip);
  if (brush_.Style() != bsClear) p->fillRect(r, ToQColor(brush_.Color()));
  p->setFont(f);
  p->setPen(ToQColor(font_.Color()));
  p->drawText(QPoint(x, y + m.ascent()), QString::fromStdString(text));
}

// --- Pictures

void TCanvas::Draw(int x, int y, TGraphic& graphic) {
  graphic.Draw(*this, Rect(x, y, x + graphic.Width(), y + graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& r, TGraphic& graphic) {
  graphic.Draw(*this, r);
}

void TCanvas::DrawImage(const TRect& rect, const QImage& image) {
  QRect r = QRectOf(rect.Left, rect.Top, rect.Right, rect.Bottom);
  if (r.isEmpty() || image.isNull()) return;
  QP_CANVAS_OP(p, r);
  if (copyMode_ == cmBlackness || copyMode_ == cmWhiteness) {
    p->fillRect(r, copyMode_ == cmBlackness ? Qt::black : Qt::white);
    return;
  }
  p->setCompositionMode(ModeOfCopy(copyMode_, true));
  p->drawImage(r, image.mirrored(rect.Width() < 0, rect.Height() < 0));
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
  QRect from = QRectOf(src.Left, src.Top, src.Right, src.Bottom);
  QRect to = QRectOf(dest.Left, dest.Top, dest.Right, dest.Bottom);
  if (from.isEmpty() || to.isEmpty()) return;
  QImage piece;
  if (!source.impl_->outside && !source.impl_->active && source.bitmap_) {
    piece = source.bitmap_->ToImage().copy(from);
  } else if (QImage* img = source.impl_->Image()) {
    piece = img->copy(from);
  }
  if (piece.isNull()) return;
  // Opposite signs of the two widths (or heights) mirror the picture.
  piece = piece.mirrored((src.Width() < 0) != (dest.Width() < 0),
                         (src.Height() < 0) != (dest.Height() < 0));
  QP_CANVAS_OP(p, to);
  if (copyMode_ == cmBlackness || copyMode_ == cmWhiteness) {
    p->fillRect(to, copyMode_ == cmBlackness ? Qt::black : Qt::white);
    return;
  }
  p->setCompositionMode(ModeOfCopy(copyMode_, false));
  p->drawImage(to, piece);
}

// --- Flood fill

void TCanvas::FloodFill(int x, int y, TColor color, TFillStyle style) {
  if (brush_.Style() == bsClear) return;
  QP_CANVAS_OP(p, kEverything);
  QImage* img = impl_->Image();
  if (!img || !img->valid(x, y) || img->depth() != 32) return;
  const uint32_t key = ArgbOfColor(ColorToRGB(color)) & 0x00FFFFFF;
  const uint32_t fill = ArgbOfColor(ColorToRGB(brush_.Color()));
  const int w = img->width(), h = img->height();
  // The rows are addressed directly: a call to the image per pixel tested
  // made the fill of a mask cost several times its drawing.
  uchar* bits = img->bits();
  const qsizetype stride = img->bytesPerLine();
  auto inside = [&](int px, int py) {
    uint32_t v = reinterpret_cast<const uint32_t*>(bits + py * stride)[px] & 0x00FFFFFF;
    return style == fsSurface ? v == key : v != key;
  };
  if (!inside(x, y)) return;
  // Span fill; the visited map keeps a fill colour that still counts as
  // "inside" from being entered twice.
  std::vector<uint8_t> seen(size_t(w) * h);
  std::vector<std::pair<int, int>> stack{{x, y}};
  while (!stack.empty()) {
    auto [sx, sy] = stack.back();
    stack.pop_back();
    if (seen[size_t(sy) * w + sx] || !inside(sx, sy)) continue;
    int l = sx, r = sx;
    while (l > 0 && !seen[size_t(sy) * w + l - 1] && inside(l - 1, sy)) --l;
    while (r + 1 < w && !seen[size_t(sy) * w + r + 1] && inside(r + 1, sy)) ++r;
    auto* row = reinterpret_cast<uint32_t*>(bits + sy * stride);
    for (int i = l; i <= r; ++i) {
      row[i] = fill;
      seen[size_t(sy) * w + i] = 1;
    }
    for (int ny : {sy - 1, sy + 1}) {
      if (ny < 0 || ny >= h) continue;
      for (int i = l; i <= r; ++i)
        if (!seen[size_t(ny) * w + i] && inside(i, ny) &&
            (i == l || seen[size_t(ny) * w + i - 1] || !inside(i - 1, ny)))
          stack.emplace_back(i, ny);
    }
  }
}

QColor ToQColor(TColor c, int alpha) {
  c = ColorToRGB(c);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c), std::clamp(alpha, 0, 255));
}

}  // namespace platform
