#include "platform/Metafile.h"

#include "platform/Metafile_p.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTextLayout>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libwmf/api.h>
#include <libwmf/defs.h>
#include <libwmf/ipa.h>
}

namespace platform {

namespace metafile {

void Invalid() {
  throw EInvalidGraphic("Invalid metafile");
}

}  // namespace metafile

namespace {

using metafile::CheckRecords;
using metafile::Invalid;
using metafile::KeepHeldObjects;
using metafile::kMaxBitmapPixels;
using metafile::kPlaceableKey;
using metafile::Le32;
using metafile::LinesForPolygonSets;
using metafile::RewriteForInterpreter;

constexpr int kPixelsPerInch = 96;
constexpr double kPointsPerInch = 72;

// The interpreter keeps all it reads, scans and plays in its session, none
// of it shared between sessions: a session's scan and playing need no
// lock, and one metafile's long scan or drawing keeps no other from being
// read. Only its setting up and ending of a session, which set up and let
// go of its font engine and read its font lists from the system, are taken
// one at a time, as the library does not say they may run at once; they
// take no time a file's records can stretch.
std::mutex& SessionLock() {
  static std::mutex m;
  return m;
}

QColor Color(const wmfRGB& c) {
  return QColor(c.r, c.g, c.b);
}

// The font of the interpreter's font record, its characters Pixels high.
QFont FontOf(const wmfFont& f, int pixels) {
  QFont font(QString::fromLatin1(f.lfFaceName ? f.lfFaceName : ""));
  font.setPixelSize(pixels);
  font.setWeight(QFont::Weight(std::clamp<int>(f.lfWeight / 10 * 10, 100, 900)));
  font.setItalic(f.lfItalic != 0);
  font.setUnderline(f.lfUnderline != 0);
  font.setStrikeOut(f.lfStrikeOut != 0);
  return font;
}

// A font text is drawn or measured in, made from the interpreter's font
// record with its characters Pixels high, with what of its characters has
// been worked out.
class TTextFont {
 public:
  // The glyphs the painter lays a character out in, alone, with the
  // baseline's distance below their origin.
  struct TGlyphs {
    QList<QGlyphRun> runs;
    double ascent = 0;
  };

  TTextFont(const wmfFont& f, int pixels, int64_t id)
      : id_(id),
        face_(f.lfFaceName ? f.lfFaceName : ""),
        pixels_(pixels),
        weight_(f.lfWeight),
        italic_(f.lfItalic),
        underline_(f.lfUnderline),
        strikeOut_(f.lfStrikeOut),
        font_(FontOf(f, pixels)),
        metrics_(font_) {
    std::fill(std::begin(advances_), std::end(advances_), -1.0);
  }
  bool Is(const wmfFont& f, int pixels) const {
    return pixels == pixels_ && f.lfWeight == weight_ && f.lfItalic == italic_ &&
           f.lfUnderline == underline_ && f.lfStrikeOut == strikeOut_ &&
           face_ == (f.lfFaceName ? f.lfFaceName : "");
  }
  // Tells fonts apart over a drawing, also fonts made where one let go was.
  int64_t Id() const { return id_; }
  const QFont& Font() const { return font_; }
  const QFontMetricsF& Metrics() const { return metrics_; }
  // A character's advance, measured once.
  double Advance(uint8_t c) {
    if (advances_[c] < 0) advances_[c] = metrics_.horizontalAdvance(QChar(c));
    return advances_[c];
  }
  // Whether a character's glyphs have been laid out.
  bool LaidOut(uint8_t c) const { return !glyphs_.empty() && glyphs_[c].has_value(); }
  // A character's glyphs, laid out once: a text given with the advance of
  // each character comes a character at a time, and laying one out costs
  // far more than drawing it.
  const TGlyphs& Glyphs(uint8_t c) {
    if (glyphs_.empty()) glyphs_.resize(256);
    std::optional<TGlyphs>& g = glyphs_[c];
    if (!g) {
      QTextLayout layout(QString(QChar(c)), font_);
      layout.beginLayout();
      const QTextLine line = layout.createLine();
      layout.endLayout();
      g.emplace(TGlyphs{layout.glyphRuns(), line.isValid() ? line.ascent() : 0.0});
    }
    return *g;
  }

 private:
  int64_t id_;
  std::string face_;
  int pixels_;
  U16 weight_;
  U8 italic_, underline_, strikeOut_;
  QFont font_;
  QFontMetricsF metrics_;
  double advances_[256];
  std::vector<std::optional<TGlyphs>> glyphs_;
};

struct TPlayCanvas;

// The fonts of one drawing: the last few used, as text turns from one font
// to another and back. Each font made is counted against the drawing's
// work before it is made.
class TTextFonts {
 public:
  // The font of the record with characters Pixels high; null when the
  // drawing has been refused.
  TTextFont* Find(TPlayCanvas* c, const wmfFont& f, int pixels);

 private:
  // As many as a drawing's text takes turns with.
  static constexpr size_t kKept = 64;
  // The most recently used first.
  std::vector<std::unique_ptr<TTextFont>> fonts_;
  int64_t made_ = 0;
};

// The canvas the interpreter's drawing commands land on. The commands come
// in the interpreter's units (points) over the metafile's frame; the
// painter's transform maps that frame onto the picture.
struct TPlayCanvas {
  wmfAPI* api = nullptr;
  QImage* image = nullptr;
  QPainter* painter = nullptr;
  QTransform toPixels;
  // The clip in the picture's pixels; none: all of it. It is applied where
  // pixels are laid, and what the painter paints is painted through it
  // (PaintThrough): the painter is never given it whole.
  std::optional<QRegion> clip;
  // Set when a command cannot be carried out; playing stops and the draw
  // raises it (the interpreter's C frames must not be unwound).
  std::exception_ptr failure;
  TTextFonts fonts;
  // The font the painter draws text in.
  int64_t painterFont = -1;
  // The texts played, and whether the record being played is one.
  int64_t texts = 0;
  bool inText = false;
  std::vector<uint8_t> floodMarks;
  // The picture of the last pattern brush, and the bitmap it was read from:
  // the interpreter hands a brush over for each figure, and reading its
  // bitmap costs its pixels, which may be as many as the picture's while
  // its figures are small.
  const void* tileOf = nullptr;
  QImage tile;
  // What the drawing has done: flood fills, transfers and what the painter
  // fills, priced before it is painted.
  metafile::TWork work;
  // What the figures of a drawing of the same file worked out, if kept.
  metafile::TFigureMemo* memo = nullptr;
  // Asked between records, and as work is counted, whether to stop; with
  // the percent of the records played.
  const TMetafileProgress* progress = nullptr;
  int percent = 0;
};

// Stops the drawing with Failure. The interpreter plays no record after
// it, its error state set as its status function would set it; the rest of
// the record under way still comes through the device's calls, which
// return at once.
void Stop(TPlayCanvas* c, std::exception_ptr failure) {
  c->failure = std::move(failure);
  c->api->err = wmf_E_UserExit;
}
void Fail(TPlayCanvas* c, const char* message) {
  Stop(c, std::make_exception_ptr(EInvalidGraphic(message)));
}
// Stops the drawing as its work, refused, says: told to stop, or past its
// bound.
void Refused(TPlayCanvas* c) {
  try {
    c->work.Refuse();
  } catch (...) {
    Stop(c, std::current_exception());
  }
}

// The part of the picture a command can paint: the clip's bounds on it.
QRect Visible(const TPlayCanvas* c) {
  return c->clip ? c->clip->boundingRect() & c->image->rect() : c->image->rect();
}
// Counts work; false, the drawing stopped with the refusal, once the
// drawing has done more than its picture and its file bound.
bool Afford(TPlayCanvas* c, int64_t pixels) {
  if (c->work.Add(pixels)) return true;
  Refused(c);
  return false;
}
// The same for a record drawn that can cover Pixels: its own cost and
// theirs.
bool AffordRecord(TPlayCanvas* c, int64_t pixels) {
  return Afford(c, metafile::kRecordWork + pixels);
}
// The same for what text costs besides its pixels.
bool AffordText(TPlayCanvas* c, int64_t work) {
  if (c->work.AddText(work)) return true;
  Refused(c);
  return false;
}
TTextFont* TTextFonts::Find(TPlayCanvas* c, const wmfFont& f, int pixels) {
  for (auto i = fonts_.begin(); i != fonts_.end(); ++i) {
    if (!(*i)->Is(f, pixels)) continue;
    std::rotate(fonts_.begin(), i, i + 1);
    return fonts_.front().get();
  }
  if (!AffordText(c, metafile::kFontWork)) return nullptr;
  if (fonts_.size() == kKept) fonts_.pop_back();
  fonts_.insert(fonts_.begin(), std::make_unique<TTextFont>(f, pixels, made_++));
  return fonts_.front().get();
}
// Counts Work, telling a refusal by the exception the shared drawing
// raises for it.
struct TTooMuch {};
std::function<void(int64_t)> Worker(TPlayCanvas* c) {
  return [c](int64_t pixels) {
    if (!Afford(c, pixels)) throw TTooMuch();
  };
}
// Runs Paint, which paints through the painter within Box (picture
// pixels), within the clip, counting what more the clip costs (Pass for
// each more painting, see PaintThrough); false once the drawing has been
// refused.
bool PaintClipped(TPlayCanvas* c, const QRectF& box, int64_t pass,
                  const std::function<void()>& paint) {
  try {
    metafile::PaintThrough(*c->painter, *c->image, c->clip ? &*c->clip : nullptr,
                           metafile::PaintedBox(box, Visible(c)), pass, Worker(c), paint);
  } catch (const TTooMuch&) {
    // Refused as Afford says.
  } catch (...) {
    Stop(c, std::current_exception());
  }
  return !c->failure;
}

// Draws a figure in the interpreter's units as the painter draws a path
// with its pen and brush, counting the record and what it paints as it is
// painted; false once the drawing has been refused.
bool Figure(TPlayCanvas* c, const QPainterPath& figure) {
  if (!AffordRecord(c, 0)) return false;
  const metafile::TFigureTarget target{*c->image, *c->painter, c->clip ? &*c->clip : nullptr,
                                       Worker(c), c->memo};
  try {
    metafile::DrawFigure(target, figure);
  } catch (const TTooMuch&) {
    // Refused as Afford says.
  } catch (...) {
    Stop(c, std::current_exception());
  }
  return !c->failure;
}
// Counts what filling a rectangle in the interpreter's units can paint.
bool AffordBox(TPlayCanvas* c, const QRectF& box) {
  return AffordRecord(c, metafile::CoverOf(c->toPixels.mapRect(box), Visible(c)));
}

// What the interpreter keeps for us between its set-up and playing (in
// its own memory, cleared).
struct TDeviceSlot {
  TPlayCanvas* canvas;
};

TPlayCanvas* CanvasOf(wmfAPI* api) {
  auto* slot = static_cast<TDeviceSlot*>(api->device_data);
  return slot && slot->canvas && slot->canvas->painter && !slot->canvas->failure ? slot->canvas
                                                                                 : nullptr;
}

QImage BitmapImage(wmfAPI* api, wmfBMP* bmp, int x0, int y0, int w, int h) {
  if (!bmp->data || w <= 0 || h <= 0 || int64_t(w) * h > kMaxBitmapPixels) return {};
  QImage img(w, h, QImage::Format_RGB32);
  if (img.isNull()) return {};
  for (int y = 0; y < h; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      wmfRGB c{};
      // The interpreter counts bitmap rows from the bottom.
      wmf_ipa_bmp_color(api, bmp, &c, unsigned(x0 + x), unsigned(y0 + (h - 1 - y)));
      row[x] = qRgb(c.r, c.g, c.b);
    }
  }
  return img;
}

QPen PenOf(wmfDC* dc) {
  const wmfPen* pen = dc->pen;
  if (!pen) return QPen(Qt::NoPen);
  QPen p(Color(pen->lopnColor));
  switch (pen->lopnStyle & PS_STYLE_MASK) {
    case PS_NULL:
      return QPen(Qt::NoPen);
    case PS_DASH:
      p.setStyle(Qt::DashLine);
      break;
    case PS_DOT:
      p.setStyle(Qt::DotLine);
      break;
    case PS_DASHDOT:
      p.setStyle(Qt::DashDotLine);
      break;
    case PS_DASHDOTDOT:
      p.setStyle(Qt::DashDotDotLine);
      break;
    default:
      break;
  }
  // Width 0 is the thinnest line the device draws.
  p.setWidthF(std::max(0.0, pen->width));
  if (pen->width <= 0) p.setCosmetic(true);
  p.setCapStyle(Qt::FlatCap);
  p.setJoinStyle(Qt::MiterJoin);
  return p;
}

QBrush BrushOf(TPlayCanvas* c, wmfAPI* api, wmfDC* dc) {
  wmfBrush* brush = dc->brush;
  if (!brush) return QBrush(Qt::NoBrush);
  switch (brush->lbStyle) {
    case BS_NULL:
      return QBrush(Qt::NoBrush);
    case BS_HATCHED: {
      static const Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                Qt::FDiagPattern, Qt::BDiagPattern,
                                                Qt::CrossPattern, Qt::DiagCrossPattern};
      return QBrush(Color(brush->lbColor), kHatches[std::min<int>(brush->lbHatch, 5)]);
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT: {
      wmfBMP& bmp = brush->bmp;
      if (!bmp.data || c->tileOf != bmp.data) {
        c->tileOf = nullptr;
        c->tile = QImage();
        if (!Afford(c, int64_t(bmp.width) * bmp.height)) return QBrush(Qt::NoBrush);
        c->tile = BitmapImage(api, &bmp, 0, 0, bmp.width, bmp.height);
        if (c->tile.isNull()) {
          Fail(c, metafile::kUnreadableBitmap);
          return QBrush(Qt::NoBrush);
        }
        c->tileOf = bmp.data;
      }
      return QBrush(c->tile);
    }
    default:
      return QBrush(Color(brush->lbColor));
  }
}

// Sets pen, brush, fill rule and the binary raster operation of the DC.
TPlayCanvas* Prepare(wmfAPI* api, wmfDC* dc, bool fill) {
  TPlayCanvas* c = CanvasOf(api);
  if (!c) return nullptr;
  QPainter& p = *c->painter;
  p.setPen(PenOf(dc));
  p.setBrush(fill ? BrushOf(c, api, dc) : QBrush(Qt::NoBrush));
  if (c->failure) return nullptr;
  if (fill && dc->brush && dc->brush->lbStyle == BS_HATCHED)
    p.setBackgroundMode(dc->bgmode == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
  p.setBackground(Color(dc->bgcolor));
  switch (dc->ROPmode) {
    case R2_XORPEN:
      metafile::CombinesWithPicture();
      p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      break;
    case R2_NOT:
      metafile::CombinesWithPicture();
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
      break;
    default:
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      break;
  }
  return c;
}

Qt::FillRule FillRuleOf(wmfDC* dc) {
  return dc->polyfillmode == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
}

QRectF RectOf(const wmfD_Coord& tl, const wmfD_Coord& br) {
  return QRectF(QPointF(tl.x, tl.y), QPointF(br.x, br.y)).normalized();
}

// Arcs run counter-clockwise; the interpreter hands their ends over from
// the centre and in the opposite order, so End is where the arc begins.
void Arc(wmfAPI* api, wmfDrawArc_t* a, int kind) {
  TPlayCanvas* c = Prepare(api, a->dc, kind != 0);
  if (!c) return;
  const QRectF r = RectOf(a->TL, a->BR);
  if (r.width() <= 0 || r.height() <= 0) return;
  auto angle = [&](const wmfD_Coord& d) {
    return std::atan2(-d.y / r.height(), d.x / r.width()) * 180 / M_PI;
  };
  const double start = angle(a->end);
  double span = angle(a->start) - start;
  while (span <= 0) span += 360;
  QPainterPath path;
  if (kind == 2) {
    path.moveTo(r.center());
    path.arcTo(r, start, span);
    path.closeSubpath();
  } else {
    path.arcMoveTo(r, start);
    path.arcTo(r, start, span);
    if (kind == 1) path.closeSubpath();  // chord
  }
  Figure(c, path);
}

void DeviceNothing(wmfAPI*) {}
// Both kinds come through both entries; the record's own type tells them
// apart: a fill of the area of one colour, or up to a border of it.
void Flood(wmfAPI* api, wmfFlood_t* f) {
  TPlayCanvas* c = CanvasOf(api);
  if (!c) return;
  const QBrush brush = BrushOf(c, api, f->dc);
  if (c->failure || !AffordRecord(c, 0)) return;
  try {
    metafile::FloodFill(*c->painter, *c->image, c->clip ? &*c->clip : nullptr,
                        c->toPixels.map(QPointF(f->pt.x, f->pt.y)), Color(f->color),
                        f->type == FLOODFILLSURFACE, brush, c->floodMarks, Worker(c));
  } catch (const TTooMuch&) {
    // Refused as Afford says.
  } catch (const std::exception&) {
    Fail(c, "Metafile flood fill is too large to be drawn");
  }
}
void DrawPixel(wmfAPI* api, wmfDrawPixel_t* d) {
  TPlayCanvas* c = CanvasOf(api);
  if (!c) return;
  const QRectF pixel(d->pt.x, d->pt.y, d->pixel_width, d->pixel_height);
  if (!AffordBox(c, pixel)) return;
  c->painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  PaintClipped(c, c->toPixels.mapRect(pixel), 0,
               [&] { c->painter->fillRect(pixel, Color(d->color)); });
}
void DrawArc(wmfAPI* api, wmfDrawArc_t* a) {
  Arc(api, a, 0);
}
void DrawChord(wmfAPI* api, wmfDrawArc_t* a) {
  Arc(api, a, 1);
}
void DrawPie(wmfAPI* api, wmfDrawArc_t* a) {
  Arc(api, a, 2);
}
void DrawEllipse(wmfAPI* api, wmfDrawArc_t* a) {
  TPlayCanvas* c = Prepare(api, a->dc, true);
  if (!c) return;
  QPainterPath ellipse;
  ellipse.addEllipse(RectOf(a->TL, a->BR));
  Figure(c, ellipse);
}
void DrawLine(wmfAPI* api, wmfDrawLine_t* l) {
  TPlayCanvas* c = Prepare(api, l->dc, false);
  if (!c) return;
  QPainterPath line(QPointF(l->from.x, l->from.y));
  line.lineTo(l->to.x, l->to.y);
  Figure(c, line);
}
QPolygonF Points(const wmfD_Coord* pt, int count) {
  QPolygonF poly;
  poly.reserve(count);
  for (int i = 0; i < count; ++i) poly << QPointF(pt[i].x, pt[i].y);
  return poly;
}
void PolyLine(wmfAPI* api, wmfPolyLine_t* l) {
  TPlayCanvas* c = Prepare(api, l->dc, false);
  if (!c) return;
  QPainterPath line;
  line.addPolygon(Points(l->pt, l->count));
  Figure(c, line);
}
void DrawPolygon(wmfAPI* api, wmfPolyLine_t* l) {
  TPlayCanvas* c = Prepare(api, l->dc, true);
  if (!c) return;
  QPainterPath polygon;
  polygon.setFillRule(FillRuleOf(l->dc));
  polygon.addPolygon(Points(l->pt, l->count));
  polygon.closeSubpath();
  Figure(c, polygon);
}
void DrawPolyPolygon(wmfAPI* api, wmfPolyPoly_t* pp) {
  TPlayCanvas* c = Prepare(api, pp->dc, true);
  if (!c) return;
  QPainterPath path;
  path.setFillRule(FillRuleOf(pp->dc));
  for (int i = 0; i < pp->npoly; ++i)
    if (pp->pt[i] && pp->count[i] > 0) path.addPolygon(Points(pp->pt[i], pp->count[i]));
  path.closeSubpath();
  Figure(c, path);
}
void DrawRectangle(wmfAPI* api, wmfDrawRectangle_t* r) {
  TPlayCanvas* c = Prepare(api, r->dc, true);
  if (!c) return;
  QPainterPath box;
  if (r->width > 0 && r->height > 0)
    box.addRoundedRect(RectOf(r->TL, r->BR), r->width / 2, r->height / 2);
  else
    box.addRect(RectOf(r->TL, r->BR));
  Figure(c, box);
}
// Bitmaps and pattern fills are drawn by the engine of raster operations
// the enhanced-metafile player uses: the source rectangle (of no bitmap for
// a pattern fill) placed on the picture through SourceToPicture, each pixel
// combined with the brush and the picture as the record's operation says.
void Transfer(TPlayCanvas* c, wmfAPI* api, wmfDC* dc, const QImage& source,
              const QRectF& sourceRect, const QTransform& sourceToPicture, uint32_t rop) {
  const uint8_t op = uint8_t(rop >> 16);
  const metafile::TTransferTarget target{*c->image,
                                         *c->painter,
                                         c->clip ? &*c->clip : nullptr,
                                         Visible(c),
                                         metafile::UsesBrush(op) ? BrushOf(c, api, dc) : QBrush(),
                                         Color(dc->bgcolor),
                                         [c](int64_t pixels) {
                                           if (!c->work.Add(pixels)) c->work.Refuse();
                                         }};
  if (c->failure || !AffordRecord(c, 0)) return;
  try {
    metafile::Transfer(target, source, sourceRect, sourceToPicture, metafile::TMask(), op, op);
  } catch (...) {
    Stop(c, std::current_exception());
  }
  c->painter->setWorldTransform(c->toPixels);
}
void RopDraw(wmfAPI* api, wmfROP_Draw_t* r) {
  if (TPlayCanvas* c = CanvasOf(api))
    Transfer(c, api, r->dc, QImage(), RectOf(r->TL, r->BR), c->toPixels, r->ROP);
}
// A bitmap the interpreter cannot read it leaves out of the drawing: the
// drawing is refused instead, as one that would show with a part missing.
void BmpRead(wmfAPI* api, wmfBMP_Read_t* r) {
  wmf_ipa_bmp_read(api, r);
  if (TPlayCanvas* c = CanvasOf(api); c && !r->bmp.data) Fail(c, metafile::kUnreadableBitmap);
}
void BmpFree(wmfAPI* api, wmfBMP* b) {
  // Another bitmap may later lie where this one did.
  auto* slot = static_cast<TDeviceSlot*>(api->device_data);
  if (slot && slot->canvas && b->data && slot->canvas->tileOf == b->data) {
    slot->canvas->tileOf = nullptr;
    slot->canvas->tile = QImage();
  }
  wmf_ipa_bmp_free(api, b);
}
void BmpDraw(wmfAPI* api, wmfBMP_Draw_t* d) {
  TPlayCanvas* c = CanvasOf(api);
  if (!c) return;
  const int w = std::min<int>(d->crop.w, int(d->bmp.width) - d->crop.x);
  const int h = std::min<int>(d->crop.h, int(d->bmp.height) - d->crop.y);
  if (w <= 0 || h <= 0) return;
  // The bitmap's pixels from the point on, each of the size given.
  const QTransform toPicture =
      QTransform(d->pixel_width, 0, 0, d->pixel_height, d->pt.x, d->pt.y) * c->toPixels;
  // An operation that reads no source covers the bitmap's rectangle.
  QImage img;
  if (metafile::UsesSource(uint8_t(d->type >> 16))) {
    img = BitmapImage(api, &d->bmp, d->crop.x, d->crop.y, w, h);
    if (img.isNull()) {
      Fail(c, metafile::kUnreadableBitmap);
      return;
    }
  }
  Transfer(c, api, d->dc, img, QRectF(0, 0, w, h), toPicture, d->type);
}
// Runs Paint, which paints text within Box (picture pixels), on a drawing
// made over a clear picture (see TMarkedDrawing) as it paints over the
// drawing's background: the painter smooths the edges of glyphs by mixing
// them with the picture's pixels in a way of its own for pixels that are
// not opaque, and their edges came out darker than over the background.
// The colours of such a drawing are what the drawing over its background
// holds, whatever their alpha: the text is painted over them made opaque,
// and each pixel it touched (in that painting or in one over the picture
// as it was, which tells a pixel painted in the colour it had) is opaque,
// every other one given back as it was. Counted as the pixels of Box
// looked at, three times.
void TextOverTheBackground(TPlayCanvas* c, const QRectF& box, const std::function<void()>& paint) {
  const QRect area = metafile::PaintedBox(box, Visible(c));
  if (area.isEmpty()) return;
  if (!Afford(c, 3 * int64_t(area.width()) * area.height())) return;
  QImage& image = *c->image;
  const QImage kept = image.copy(area);
  if (kept.isNull()) {
    Stop(c, std::make_exception_ptr(EOutOfMemory()));
    return;
  }
  const int w = area.width();
  const auto row = [&](int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)) + area.left(); };
  const auto keptRow = [&](int y) {
    return reinterpret_cast<const QRgb*>(kept.constScanLine(y - area.top()));
  };
  paint();
  if (c->failure) return;
  std::vector<uint8_t> touched(size_t(w) * size_t(area.height()));
  for (int y = area.top(); y <= area.bottom(); ++y) {
    QRgb* out = row(y);
    const QRgb* was = keptRow(y);
    uint8_t* t = touched.data() + size_t(y - area.top()) * size_t(w);
    for (int x = 0; x < w; ++x) {
      t[x] = out[x] != was[x];
      out[x] = was[x] | 0xFF000000u;
    }
  }
  paint();
  if (c->failure) return;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    QRgb* out = row(y);
    const QRgb* was = keptRow(y);
    const uint8_t* t = touched.data() + size_t(y - area.top()) * size_t(w);
    for (int x = 0; x < w; ++x)
      if (!t[x] && out[x] == (was[x] | 0xFF000000u)) out[x] = was[x];
  }
}

void DrawText(wmfAPI* api, wmfDrawText_t* t) {
  TPlayCanvas* c = CanvasOf(api);
  if (!c || !t->str || !t->dc->font) return;
  // Fonts are the application's; without one there is nothing to draw
  // text with, and the picture would silently lack it.
  if (!QGuiApplication::instance()) {
    Fail(c, "Metafile text can only be drawn by a running application");
    return;
  }
  QPainter& p = *c->painter;
  const QPointF at = c->toPixels.map(QPointF(t->pt.x, t->pt.y));
  const double scale = std::sqrt(std::abs(c->toPixels.determinant()));
  QTransform place;
  place.translate(at.x(), at.y());
  place.rotate(-double(t->dc->font->lfEscapement) / 10);
  const int pixels =
      std::max(1, int(std::lround(std::min(t->font_height * scale, metafile::kLargestFont))));
  // A text costs the interpreter as much as a character, and more the more
  // texts it played before it: half a pixel's work for each.
  if (!c->inText) {
    c->inText = true;
    if (!AffordText(c, metafile::kCharacterWork + c->texts++ / 2)) return;
  }
  TTextFont* f = c->fonts.Find(c, *t->dc->font, pixels);
  if (!f) return;
  const QFont& font = f->Font();
  const QFontMetricsF& metrics = f->Metrics();
  const QString text = QString::fromLatin1(t->str);
  // Each character is counted by what its box along its advance can paint,
  // and its own cost besides, before any is drawn.
  const QRect visible = Visible(c);
  int64_t price = 0, fixed = 0;
  double x = 0;
  QRectF inks;
  for (const QChar ch : text) {
    const double advance = metrics.horizontalAdvance(ch);
    QRectF ink = metrics.boundingRect(ch).translated(x, 0);
    // Lines under and through the glyph run along its advance.
    if (font.underline() || font.strikeOut())
      ink |= QRectF(x, -metrics.ascent(), advance, metrics.height())
                 .normalized()
                 .adjusted(-1, -1, 1, 1);
    inks |= place.mapRect(ink);
    price += metafile::kGlyphFillWork * metafile::CoverOf(place.mapRect(ink), visible);
    fixed += metafile::kCharacterWork;
    x += advance;
  }
  // A character alone is drawn in the glyphs the painter lays it out in, as
  // it draws them. It draws the lines under or through characters itself,
  // and leaves a soft hyphen alone out.
  constexpr char16_t kSoftHyphen = 0xAD;
  const bool alone =
      text.size() == 1 && !font.underline() && !font.strikeOut() && text[0] != kSoftHyphen;
  if (alone && !f->LaidOut(uint8_t(text[0].unicode()))) fixed += metafile::kGlyphWork;
  if (!AffordText(c, fixed) || !Afford(c, price)) return;
  // Only text sets the painter's font.
  if (c->painterFont != f->Id()) {
    p.setFont(font);
    c->painterFont = f->Id();
  }
  p.setTransform(place);
  p.setPen(Color(t->dc->textcolor));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // Drawn again for each more rectangle of a clip of several, its
  // characters drawn again.
  const auto clipped = [&] {
    PaintClipped(c, inks, int64_t(text.size()) * metafile::kCharacterWork, [&] {
      if (alone) {
        const TTextFont::TGlyphs& glyphs = f->Glyphs(uint8_t(text[0].unicode()));
        for (const QGlyphRun& run : glyphs.runs) p.drawGlyphRun(QPointF(0, -glyphs.ascent), run);
      } else {
        p.drawText(QPointF(0, 0), text);
      }
    });
  };
  if (metafile::TMarkedDrawing::Marked())
    TextOverTheBackground(c, inks, clipped);
  else
    clipped();
  p.setWorldTransform(c->toPixels);
}
void UserData(wmfAPI*, wmfUserData_t*) {}
// A clip's rectangles (in the interpreter's units) as the picture's pixels
// whose centres they hold. The interpreter keeps a region's rectangles as
// a region of the toolkit keeps them, in bands of rows from the top, each
// band's from the left; mapped onto the picture (a scale and a move) and
// cut at pixel centres they stay so, but for bands or rectangles that come
// to nothing, left out, and rectangles that come to touch, joined. So the
// region is made in one pass over them; rectangles out of that order are
// united in halves instead.
QRegion RegionOf(TPlayCanvas* c, wmfPolyRectangle_t* r) {
  constexpr double kReach = double(1 << 28);
  const auto edge = [&](double v) { return int(std::clamp(std::ceil(v - 0.5), -kReach, kReach)); };
  std::vector<QRect> rects;
  rects.reserve(r->count);
  bool ordered = true;
  for (unsigned i = 0; i < r->count; ++i) {
    const QRectF f = c->toPixels.mapRect(RectOf(r->TL[i], r->BR[i]));
    const int left = edge(f.left()), top = edge(f.top());
    const int right = edge(f.right()), bottom = edge(f.bottom());
    if (right <= left || bottom <= top) continue;
    const QRect q(left, top, right - left, bottom - top);
    if (!rects.empty()) {
      QRect& before = rects.back();
      if (q.top() == before.top() && q.bottom() == before.bottom()) {
        if (q.left() == before.right() + 1) {
          before.setRight(q.right());
          continue;
        }
        ordered = ordered && q.left() > before.right() + 1;
      } else {
        ordered = ordered && q.top() > before.bottom();
      }
    }
    rects.push_back(q);
  }
  if (!ordered) return metafile::United(rects);
  QRegion region;
  region.setRects(rects.data(), int(rects.size()));
  return region;
}
void RegionPaint(wmfAPI* api, wmfPolyRectangle_t* r) {
  TPlayCanvas* c = Prepare(api, r->dc, true);
  if (!c) return;
  for (unsigned i = 0; i < r->count; ++i) {
    const QRectF box = RectOf(r->TL[i], r->BR[i]);
    if (!AffordBox(c, box) || !PaintClipped(c, c->toPixels.mapRect(box), 0, [&] {
          c->painter->fillRect(box, c->painter->brush());
        }))
      return;
  }
}
void RegionFrame(wmfAPI* api, wmfPolyRectangle_t* r) {
  TPlayCanvas* c = Prepare(api, r->dc, true);
  if (!c) return;
  c->painter->setPen(Qt::NoPen);
  for (unsigned i = 0; i < r->count; ++i) {
    const QRectF o = RectOf(r->TL[i], r->BR[i]);
    const QRectF in = o.adjusted(r->width, r->height, -r->width, -r->height);
    QPainterPath frame;
    frame.addRect(o);
    if (in.isValid()) frame.addRect(in);
    if (!Figure(c, frame)) return;
  }
}
// The interpreter gives the whole clip anew after each record that changes
// it, which costs us its rectangles (its own work on the clip is bounded
// when the records are read: see CheckRecords).
void RegionClip(wmfAPI* api, wmfPolyRectangle_t* r) {
  TPlayCanvas* c = CanvasOf(api);
  if (!c || !AffordRecord(c, int64_t(r->count) * metafile::kClipRectWork)) return;
  if (r->count == 0)
    c->clip.reset();
  else
    c->clip = RegionOf(c, r);
}

// Text widths for the interpreter's extents and placing of text, at a size
// of one. While drawing, as the text is drawn: a font measured large, where
// its hinting hardly moves the advances. The interpreter's scan before
// drawing finds what a metafile covers, its size when it has no frame; its
// text is taken there at an average glyph, as the fonts of a file that
// names thousands would take far longer to find than the file to read.
float StringWidth(wmfAPI* api, wmfFont* font, char* text) {
  if (!text || !font) return 0;
  TPlayCanvas* c = static_cast<TDeviceSlot*>(api->device_data)->canvas;
  if (!c) return 0.55f * float(std::strlen(text));
  constexpr int kPixels = 1000;
  TTextFont* f = c->failure ? nullptr : c->fonts.Find(c, *font, kPixels);
  if (!f) return 0;
  double width = 0;
  for (const char* ch = text; *ch; ++ch) width += f->Advance(uint8_t(*ch));
  return float(width / kPixels);
}
// Fonts are found where text is drawn and measured.
void FontMap(wmfAPI*, wmfFont*) {}

// The records reported played after a refusal on this thread.
thread_local int64_t tAfterRefusal = 0;

// Called between records while playing, with the share of the records
// played; a result other than 0 ends the playing.
int NextRecord(void* context, float played) {
  auto* c = static_cast<TPlayCanvas*>(context);
  c->inText = false;
  if (c->failure) {
    ++tAfterRefusal;
    return 0;
  }
  c->percent = int(std::clamp(played * 100.0f, 0.0f, 100.0f));
  if (c->progress && (*c->progress)(c->percent)) {
    Stop(c, std::make_exception_ptr(EAbort()));
    return 1;
  }
  return 0;
}

// The interpreter's set-up of our drawing layer.
void CanvasDevice(wmfAPI* api) {
  auto* f = static_cast<wmfFunctionReference*>(wmf_calloc(api, 1, sizeof(wmfFunctionReference)));
  auto* slot = static_cast<TDeviceSlot*>(wmf_calloc(api, 1, sizeof(TDeviceSlot)));
  if (!f || !slot) {
    api->err = wmf_E_InsMem;
    return;
  }
  // The interpreter's memory is not cleared for us.
  *slot = TDeviceSlot{};
  f->device_open = f->device_close = f->device_begin = f->device_end = DeviceNothing;
  f->flood_interior = f->flood_exterior = Flood;
  f->draw_pixel = DrawPixel;
  f->draw_pie = DrawPie;
  f->draw_chord = DrawChord;
  f->draw_arc = DrawArc;
  f->draw_ellipse = DrawEllipse;
  f->draw_line = DrawLine;
  f->poly_line = PolyLine;
  f->draw_polygon = DrawPolygon;
  f->draw_polypolygon = DrawPolyPolygon;
  f->draw_rectangle = DrawRectangle;
  f->rop_draw = RopDraw;
  f->bmp_draw = BmpDraw;
  f->bmp_read = BmpRead;
  f->bmp_free = BmpFree;
  f->draw_text = DrawText;
  f->udata_init = f->udata_copy = f->udata_set = f->udata_free = UserData;
  f->region_frame = RegionFrame;
  f->region_paint = RegionPaint;
  f->region_clip = RegionClip;
  api->function_reference = f;
  api->device_data = slot;
}

// One session of the interpreter over a metafile held in memory, scanned and
// ready to play. The scan reads the records with polygon sets written as
// lines (see LinesForPolygonSets), the drawing the records as they are.
// Bytes outlive the player.
class TPlayer {
 public:
  // Its scan asks Stop between records whether to stop, and raises EAbort
  // when it does.
  TPlayer(const std::vector<uint8_t>& bytes, const std::function<bool()>& stop)
      : lines_(LinesForPolygonSets(bytes)) {
    wmfAPI_Options options{};
    options.function = CanvasDevice;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    bool ready = false;
    {
      std::lock_guard lock(SessionLock());
      ready = wmf_api_create(&api_, flags, &options) == wmf_E_None;
    }
    // The interpreter's own fonts are replaced by those text is drawn in: it
    // measures text in them, which the drawing's places must agree with,
    // and its own measuring of a character costs far more than drawing it
    // does, before the drawing can count it.
    if (ready) {
      auto* fonts = static_cast<wmfFontData*>(api_->font_data);
      fonts->map = FontMap;
      fonts->stringwidth = StringWidth;
    }
    // The interpreter reads the bytes through us, a byte at a time: its
    // scan tells nothing of its progress, and is asked whether to stop as
    // it reads.
    source_.bytes = lines_.empty() ? bytes.data() : lines_.data();
    source_.size = int64_t(bytes.size());
    source_.stop = &stop;
    ready = ready && wmf_bbuf_input(api_, TSource::Read, TSource::Seek, TSource::Tell, &source_) ==
                         wmf_E_None;
    ready = ready && wmf_scan(api_, 0, &bounds_) == wmf_E_None;
    source_.stop = nullptr;
    source_.scanning = false;
    if (!lines_.empty()) {
      std::copy(bytes.begin(), bytes.end(), lines_.begin());
      source_.bytes = lines_.data();
    }
    if (!ready || source_.stopped) {
      const bool stopped = source_.stopped;
      Release();
      if (stopped) throw EAbort();
      Invalid();
    }
  }
  ~TPlayer() { Release(); }
  TPlayer(const TPlayer&) = delete;
  TPlayer& operator=(const TPlayer&) = delete;

  wmfAPI* Api() const { return api_; }
  const wmfD_Rect& Bounds() const { return bounds_; }

 private:
  void Release() {
    if (!api_) return;
    // After an error the interpreter's calls return at once, its clean-up
    // included.
    api_->err = wmf_E_None;
    std::lock_guard lock(SessionLock());
    wmf_api_destroy(api_);
    api_ = nullptr;
  }

  // The bytes the interpreter reads, and while it scans them whether to
  // stop: asked every so many bytes, once told to stop it reads to their
  // end at once, which ends its scan.
  struct TSource {
    static constexpr int64_t kHeedBytes = int64_t{1} << 16;
    const uint8_t* bytes = nullptr;
    int64_t size = 0, at = 0, heedAt = kHeedBytes;
    const std::function<bool()>* stop = nullptr;
    bool scanning = true, stopped = false;

    static int Read(void* context) {
      auto* s = static_cast<TSource*>(context);
      if (s->at >= s->heedAt) s->Heed();
      return s->at < s->size ? s->bytes[s->at++] : EOF;
    }
    static int Seek(void* context, long to) {
      auto* s = static_cast<TSource*>(context);
      if (to < 0 || to > s->size) return -1;
      s->at = to;
      return 0;
    }
    static long Tell(void* context) { return long(static_cast<TSource*>(context)->at); }
    void Heed() {
      heedAt = at + kHeedBytes;
      if (!scanning || stopped) return;
      metafile::CallScanHook();
      if (stop && *stop && (*stop)()) {
        stopped = true;
        at = size;
      }
    }
  };

  // What the interpreter reads, when its scan is to read lines.
  std::vector<uint8_t> lines_;
  TSource source_;
  wmfAPI* api_ = nullptr;
  wmfD_Rect bounds_{};
};

int ClampSize(double v) {
  return int(std::clamp(v, 0.0, double(INT_MAX / 2)));
}

}  // namespace

namespace metafile {

int64_t RecordsAfterRefusal() {
  return tAfterRefusal;
}

namespace {
std::atomic<const std::function<void()>*> tScanHook{nullptr};
}  // namespace

void SetScanHook(const std::function<void()>* hook) {
  tScanHook = hook;
}
void CallScanHook() {
  if (const std::function<void()>* hook = tScanHook.load()) (*hook)();
}

}  // namespace metafile

void TMetafile::LoadFromStream(TStream& stream, const TMetafileProgress& progress) {
  const int64_t count = stream.Size() - stream.Position();
  if (count < 18 || count > kMaxBytes) Invalid();
  // Read a piece at a time through a small buffer into room kept for all
  // of it, so that the bytes are written once: made at their size first, a
  // chart's megabytes were cleared and then read over.
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(count) + metafile::kPlacingRoom);
  {
    constexpr int64_t kPiece = int64_t{1} << 16;
    std::vector<uint8_t> piece(size_t(std::min(count, kPiece)));
    for (int64_t left = count; left > 0;) {
      const int64_t n = std::min(left, kPiece);
      if (stream.Read(piece.data(), n) != n) Invalid();
      bytes.insert(bytes.end(), piece.begin(), piece.begin() + std::ptrdiff_t(n));
      left -= n;
    }
  }
  if (metafile::IsEnhanced(bytes)) {
    const metafile::TEmfFrame f = metafile::CheckEnhanced(bytes);
    // The frame is in hundredths of a millimetre; the size is taken at the
    // screen's 96 pixels an inch.
    const auto pixels = [](int64_t hundredths) {
      return ClampSize(std::round(double(hundredths) * kPixelsPerInch / 2540));
    };
    bytes_ = std::move(bytes);
    enhanced_ = true;
    width_ = pixels(int64_t(f.right) - f.left);
    height_ = pixels(int64_t(f.bottom) - f.top);
    frameLeft_ = float(f.left), frameTop_ = float(f.top);
    frameRight_ = float(f.right), frameBottom_ = float(f.bottom);
    return;
  }
  const std::function<bool()> stop = [&] { return progress && progress(0); };
  CheckRecords(bytes, stop);
  RewriteForInterpreter(bytes);
  // A placeable metafile's window is mapped onto its frame.
  const bool placeable = Le32(bytes.data()) == kPlaceableKey;
  metafile::TDeviceFrame frame;
  if (placeable) frame = metafile::PlaceWindowOnFrame(bytes, stop);
  // Written anew, the records are walked again: the interpreter's own
  // bookkeeping is bounded by the objects they keep as written.
  if (KeepHeldObjects(bytes, stop)) CheckRecords(bytes, stop);

  TPlayer player(bytes, stop);
  float left = 0, top = 0, right = 0, bottom = 0;
  int width = 0, height = 0;
  const wmfAPI* api = player.Api();
  if (placeable) {
    // The picture is the header's frame, at its units an inch.
    const wmfPlaceableMetaHeader* h = api->File ? api->File->pmh : nullptr;
    if (!h || h->Inch == 0) Invalid();
    const double unitsWide = std::abs(int(h->Right) - int(h->Left));
    const double unitsHigh = std::abs(int(h->Bottom) - int(h->Top));
    width = ClampSize(unitsWide * kPixelsPerInch / h->Inch);
    height = ClampSize(unitsHigh * kPixelsPerInch / h->Inch);
    left = frame.left, top = frame.top, right = frame.right, bottom = frame.bottom;
  } else {
    // Without a frame the metafile is as large as what it draws.
    const wmfD_Rect& b = player.Bounds();
    left = b.TL.x, top = b.TL.y, right = b.BR.x, bottom = b.BR.y;
    width = ClampSize(double(right - left) * kPixelsPerInch / kPointsPerInch);
    height = ClampSize(double(bottom - top) * kPixelsPerInch / kPointsPerInch);
  }
  bytes_ = std::move(bytes);
  enhanced_ = false;
  width_ = width, height_ = height;
  frameLeft_ = left, frameTop_ = top, frameRight_ = right, frameBottom_ = bottom;
}

void TMetafile::LoadFromFile(const std::string& fileName, const TMetafileProgress& progress) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file, progress);
}

TMetafileMemo::TMetafileMemo() : figures_(std::make_unique<metafile::TFigureMemo>()) {}
TMetafileMemo::~TMetafileMemo() = default;

bool TMetafileMemo::HidesBackground() const {
  return figures_->Hidden();
}

void TMetafile::Draw(int width, int height, TColor background, QImage& image,
                     const TMetafileProgress& progress, TMetafileMemo* memo, bool filled) const {
  MakePicture(width, height, background, image, false, progress, filled);
  Play(width, height, image, progress, memo ? memo->figures_.get() : nullptr);
}

bool TMetafile::DrawTransparent(int width, int height, TColor background, QImage& image,
                                const TMetafileProgress& progress) const {
  MakePicture(width, height, background, image, true, progress, false);
  const metafile::TMarkedDrawing marked;
  // Stopped at the next record once it has combined with the picture: it is
  // drawn again another way.
  const TMetafileProgress heed = [&progress](int percent) {
    return metafile::TMarkedDrawing::Combined() || (progress && progress(percent));
  };
  try {
    Play(width, height, image, heed, nullptr);
  } catch (const EAbort&) {
    if (!metafile::TMarkedDrawing::Combined()) throw;
  }
  return !metafile::TMarkedDrawing::Combined();
}

void TMetafile::MakePicture(int width, int height, TColor background, QImage& image,
                            bool transparent, const TMetafileProgress& progress,
                            bool filled) const {
  const QImage::Format format =
      transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  if (bytes_.empty() || width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels)
    throw EInvalidGraphic("Metafile cannot be drawn at that size");
  if (frameRight_ <= frameLeft_ || frameBottom_ <= frameTop_) Invalid();
  metafile::CountDrawing();
  const bool fits = image.width() == width && image.height() == height && image.format() == format;
  if (filled && !fits) throw EInvalidGraphic("Metafile's picture is not of the size drawn");
  if (!fits) {
    // The old picture goes first: the two are never held at once.
    image = QImage();
    image = QImage(width, height, format);
    if (image.isNull()) throw EOutOfMemory();
  }
  if (!filled) {
    const TColor rgb = ColorToRGB(background);
    // Over a clear picture, the background's colour with no alpha.
    const QRgb pixel = !transparent ? qRgb(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb))
                                    : qRgba(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb), 0);
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    InBandsOfRows(
        width, height, [&](int) { return progress && progress(0); },
        [&](int from, int to) {
          for (int y = from; y < to; ++y) {
            auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
            std::fill(row, row + width, pixel);
          }
        });
  }
}

void TMetafile::Play(int width, int height, QImage& image, const TMetafileProgress& progress,
                     metafile::TFigureMemo* figures) const {
  if (figures) figures->Begin(QSize(width, height));
  if (enhanced_) {
    QPainter painter(&image);
    metafile::PlayEnhanced(bytes_, image, painter, progress, figures);
  } else {
    TPlayCanvas canvas;
    TPlayer player(bytes_, [&] { return progress && progress(0); });
    QPainter painter(&image);
    const double sx = width / double(frameRight_ - frameLeft_);
    const double sy = height / double(frameBottom_ - frameTop_);
    canvas.toPixels = QTransform(sx, 0, 0, sy, -frameLeft_ * sx, -frameTop_ * sy);
    painter.setWorldTransform(canvas.toPixels);
    canvas.api = player.Api();
    canvas.image = &image;
    canvas.painter = &painter;
    canvas.work = metafile::TWork(image, int64_t(bytes_.size()));
    canvas.memo = figures;
    if (progress) {
      canvas.progress = &progress;
      canvas.work.SetStop([&canvas] { return (*canvas.progress)(canvas.percent); });
      if (progress(0)) throw EAbort();
    }
    auto* slot = static_cast<TDeviceSlot*>(player.Api()->device_data);
    slot->canvas = &canvas;
    wmf_status_function(player.Api(), &canvas, NextRecord);
    wmfD_Rect frame{{frameLeft_, frameTop_}, {frameRight_, frameBottom_}};
    const wmf_error_t played = wmf_play(player.Api(), 0, &frame);
    slot->canvas = nullptr;
    if (canvas.failure) std::rethrow_exception(canvas.failure);
    if (played != wmf_E_None) Invalid();
  }
  if (figures) figures->End();
}

}  // namespace platform
