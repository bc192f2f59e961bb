// The enhanced-metafile player's text: the text records drawn in the
// selected font and the text colour, as characters or as glyph numbers of
// the font.
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRawFont>
#include <algorithm>
#include <unordered_map>

#include "platform/Metafile_Emf_p.h"

namespace platform::metafile::emf {

bool TPlayer::PlayText(const TRecord& r) {
  switch (r.Type()) {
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
    case kSmallTextOut:
      SmallText(r);
      break;
    default:
      return false;
  }
  return true;
}

namespace {

// Options of a text.
enum : uint32_t {
  kOpaque = 0x2,       // the rectangle filled with the background colour
  kClipped = 0x4,      // the text clipped to the rectangle
  kGlyphIndex = 0x10,  // glyph numbers of the font, not characters
  kNoRect = 0x100,     // the compact record holds no rectangle
  kSmallChars = 0x200  // the compact record's characters are 8-bit
};

QString Characters(const uint8_t* s, uint32_t chars, bool wide) {
  QString text;
  text.reserve(qsizetype(chars));
  for (uint32_t i = 0; i < chars; ++i)
    text += wide ? QChar(char16_t(s[2 * i] | s[2 * i + 1] << 8)) : QChar(char16_t(s[i]));
  return text;
}

}  // namespace

// One text record's text (EMRTEXT at Emr): the reference point, the
// characters and their advances.
void TPlayer::Text(const TRecord& r, size_t emr, bool wide, double scaleX) {
  TTextRun run;
  run.ref = r.Point(emr);
  const uint32_t chars = r.U32(emr + 8), offString = r.U32(emr + 12);
  run.options = r.U32(emr + 16);
  run.rect = r.Box(emr + 20).normalized();
  const uint32_t offDx = r.U32(emr + 36);
  run.text = Characters(r.At(offString, size_t(chars) * (wide ? 2 : 1)), chars, wide);
  if (offDx != 0 && chars > 0) {
    const uint8_t* d = r.At(offDx, size_t(chars) * 4);
    for (uint32_t i = 0; i < chars; ++i) {
      int32_t v;
      std::memcpy(&v, d + 4 * i, 4);
      run.dx.push_back(v);
    }
  }
  DrawText(run, scaleX);
}

// The compact text record: the reference point, the count of characters,
// the options, the graphics mode and scales, the rectangle unless the
// options leave it out, then the characters, 8-bit (the low byte of each
// 16-bit one) when the options say so. Advances are the font's own.
void TPlayer::SmallText(const TRecord& r) {
  TTextRun run;
  run.ref = r.Point(8);
  const uint32_t chars = r.U32(16);
  run.options = r.U32(20);
  size_t at = 36;
  if (run.options & kNoRect) {
    run.options &= ~(kOpaque | kClipped);
  } else {
    run.rect = r.Box(36).normalized();
    at += 16;
  }
  const bool wide = !(run.options & kSmallChars);
  run.text = Characters(r.At(at, size_t(chars) * (wide ? 2 : 1)), chars, wide);
  DrawText(run, r.F32(28));
}

namespace {

// The face a font names as this machine has it installed, with its size
// and style, or a null one when no installed face has that name (the font
// database would give another in its place).
QRawFont InstalledFace(const QFont& font) {
  if (font.family().isEmpty() || !QFontDatabase::hasFamily(font.family())) return {};
  QRawFont face = QRawFont::fromFont(font);
  if (!face.isValid() || face.familyName().compare(font.family(), Qt::CaseInsensitive) != 0)
    return {};
  return face;
}

// The glyphs of a text filled at once.
constexpr int kGlyphsAFill = 64;

// Adds Glyph, moved by Offset, to Outline. Adding paths whole would copy
// the outline each time: a text's outline holds all its glyphs.
void Append(QPainterPath& outline, const QPainterPath& glyph, QPointF offset) {
  for (int i = 0; i < glyph.elementCount(); ++i) {
    const QPainterPath::Element e = glyph.elementAt(i);
    const QPointF p = QPointF(e) + offset;
    if (e.isMoveTo()) {
      outline.moveTo(p);
    } else if (e.isLineTo()) {
      outline.lineTo(p);
    } else if (e.isCurveTo() && i + 2 < glyph.elementCount()) {
      outline.cubicTo(p, QPointF(glyph.elementAt(i + 1)) + offset,
                      QPointF(glyph.elementAt(i + 2)) + offset);
      i += 2;
    }
  }
}

}  // namespace

TPlayer::TTextFont& TPlayer::FontFor(const TFont& f, double height) {
  const bool cell = f.height > 0;
  const int weight = std::clamp(f.weight ? f.weight / 100 * 100 : 400, 100, 900);
  for (auto i = fonts_.begin(); i != fonts_.end(); ++i) {
    const TTextFont& t = **i;
    if (t.height == height && t.cell == cell && t.weight == weight && t.italic == f.italic &&
        t.underline == f.underline && t.strikeOut == f.strikeOut && t.face == f.face) {
      std::rotate(fonts_.begin(), i, i + 1);
      return *fonts_.front();
    }
  }
  TextWork(kFontWork);
  QFont font(f.face);
  font.setPixelSize(std::max(1, int(std::lround(height))));
  // A negative height is the characters' own height, a positive one the
  // cell's, which includes the leading above them.
  if (cell) {
    QFontMetricsF m(font);
    if (m.height() > 0)
      font.setPixelSize(
          std::max(1, int(std::lround(std::min(height * height / m.height(), kLargestFont)))));
  }
  font.setWeight(QFont::Weight(weight));
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeOut);
  // The last few fonts are kept, as many as a drawing's text takes turns
  // with.
  constexpr size_t kKept = 64;
  if (fonts_.size() == kKept) {
    outlinesKept_ -= int(fonts_.back()->outlines.size());
    fonts_.pop_back();
  }
  fonts_.insert(fonts_.begin(), std::make_unique<TTextFont>(TTextFont{f.face,
                                                                      height,
                                                                      cell,
                                                                      weight,
                                                                      f.italic,
                                                                      f.underline,
                                                                      f.strikeOut,
                                                                      font,
                                                                      QFontMetricsF(font),
                                                                      std::nullopt,
                                                                      {}}));
  return *fonts_.front();
}

const QPainterPath& TPlayer::OutlineOf(TTextFont& font, uint32_t key, bool glyphNumber) {
  const uint32_t at = glyphNumber ? key | 0x10000u : key;
  if (auto known = font.outlines.find(at); known != font.outlines.end()) return known->second;
  // The font engine works an outline out anew each time it is asked. The
  // outlines the fonts keep are bounded: a text may name thousands of
  // glyphs.
  TextWork(kGlyphWork);
  constexpr int kKept = 4096;
  if (outlinesKept_ == kKept) {
    for (const auto& f : fonts_) f->outlines.clear();
    outlinesKept_ = 0;
  }
  ++outlinesKept_;
  QPainterPath& outline = font.outlines[at];
  if (glyphNumber)
    outline = font.installed->pathForGlyph(key);
  else
    outline.addText(0, 0, font.font, QString(QChar(char16_t(key))));
  return outline;
}

// A text in the selected font and the text colour. Text given as glyph
// numbers is drawn in the face the font names when it is installed: the
// numbers name glyphs of that face only.
void TPlayer::DrawText(const TTextRun& run, double scaleX) {
  const QString& text = run.text;
  const std::vector<double>& dx = run.dx;
  const uint32_t options = run.options;
  const QRectF& rect = run.rect;
  const bool glyphNumbers = options & kGlyphIndex;
  // Fonts are the application's; without one there is nothing to draw text
  // with, and the picture would silently lack it.
  if (!text.isEmpty() && !QGuiApplication::instance())
    throw EInvalidGraphic("Metafile text can only be drawn by a running application");
  const TFont& f = dc_.font;
  const double sy = ScaleY(), sx = ScaleX() * (scaleX > 0 ? scaleX : 1);
  // Only characters need a font: a record of none (its box) is drawn also
  // where no application runs.
  TTextFont* made =
      text.isEmpty()
          ? nullptr
          : &FontFor(f, std::min(std::abs(double(f.height ? f.height : 12)) * sy, kLargestFont));
  // A record of no glyph numbers names no glyph of its face: its box is drawn
  // whether the face is installed or not.
  if (glyphNumbers && made) {
    if (!made->installed) made->installed = InstalledFace(made->font);
    if (!made->installed->isValid())
      throw EInvalidGraphic(
          "Metafile text in glyph numbers of a font not installed cannot be drawn");
  }
  if (options & kOpaque) {
    Cover(Full().mapRect(rect));
    painter_.setTransform(Full());
    SetMode(QPainter::CompositionMode_SourceOver);
    Paint(Full().mapRect(rect), [&] { painter_.fillRect(rect, dc_.bkColor); });
  }
  if (!made) return;
  // A text costs as much as a character besides its characters.
  TextWork(kCharacterWork);
  const QFont& font = made->font;
  const QFontMetricsF& metrics = made->metrics;
  const QRawFont face = glyphNumbers ? *made->installed : QRawFont();
  const bool useCurrent = dc_.textAlign & 1;
  QPointF origin = ToPicture(useCurrent ? dc_.position : run.ref);
  std::vector<quint32> glyphs;
  if (glyphNumbers)
    for (const QChar c : text) glyphs.push_back(c.unicode());
  // Advances along the baseline, in picture pixels.
  std::vector<QPointF> own(glyphs.size());
  if (glyphNumbers && !face.advancesForGlyphIndexes(glyphs.data(), own.data(), int(glyphs.size())))
    own.assign(glyphs.size(), QPointF());
  std::vector<double> advance;
  double width = 0;
  for (int i = 0; i < text.size(); ++i) {
    const double a = i < int(dx.size()) ? dx[size_t(i)] * sx
                     : glyphNumbers     ? own[size_t(i)].x()
                                        : metrics.horizontalAdvance(text[i]);
    advance.push_back(a);
    width += a;
  }
  const uint32_t horizontal = dc_.textAlign & 6, vertical = dc_.textAlign & 24;
  double x = horizontal == 6 ? -width / 2 : horizontal == 2 ? -width : 0;
  // Right to left, the text's box is mirrored about its reference point
  // (left-aligned text runs leftwards from it), while its characters keep
  // their shapes and order.
  const bool mirrored = dc_.layout & kRightToLeft;
  if (mirrored) x = -(x + width);
  const double y = vertical == 24 ? 0 : vertical == 8 ? -metrics.descent() : metrics.ascent();
  QTransform place;
  place.translate(origin.x(), origin.y());
  place.rotate((mirrored ? 1 : -1) * f.escapement / 10.0);
  // Only characters whose cell, widened by the font's size for what
  // overhangs it, reaches the part of the picture that can show are shaped:
  // a text may hold far more than a picture shows. A path takes those that
  // reach the picture, as the clip may change before it is used.
  const QRectF shows = inPath_ ? QRectF(image_.rect()) : QRectF(Visible());
  // The glyphs' pixels are counted as they are filled, within the clip and,
  // when the text is clipped to its rectangle, the rectangle's pixels; a
  // text's box by what it covers there. Each glyph drawn has its own cost
  // besides; the pixels of a text in a path are counted when the path is
  // drawn.
  QRect paints = Visible();
  std::optional<QRegion> clipped;
  if (options & kClipped) {
    paints = QRectF(paints).intersected(Full().mapRect(rect)).toAlignedRect() & paints;
    if (!inPath_) {
      const QRegion within = Pixels(rect, Full());
      Work(int64_t((dc_.clip ? dc_.clip->rectCount() : 1) + within.rectCount()) * kClipRectWork);
      clipped = (dc_.clip ? *dc_.clip : QRegion(image_.rect())) & within;
    }
  }
  const TFigureTarget glyphsOn = Target(clipped ? &*clipped : nullptr);
  const double em = font.pixelSize();
  const QRectF back(x, y - metrics.ascent(), width, metrics.height());
  const bool filled = !inPath_ && dc_.opaque && !(options & kOpaque);
  if (filled) Work(CoverOf(place.mapRect(back), paints));
  if (!inPath_) {
    painter_.setTransform(place);
    SetMode(QPainter::CompositionMode_SourceOver);
    if (filled)
      Paint(
          place.mapRect(back), [&] { painter_.fillRect(back, dc_.bkColor); }, glyphsOn.clip);
  }
  // Glyphs are filled as their fonts draw them, wherever their outlines
  // wind: one glyph's contours, or two glyphs, may overlap, and an overlap
  // is not a hole. They are filled a few at a time: a fill sweeps each row
  // from its first glyph to its last, which for many along a line is far
  // more than their pixels, and a glyph filled twice where it overlaps
  // another filled before looks as it does filled once.
  QPainterPath& outline = glyphs_;
  outline.clear();
  outline.setFillRule(Qt::WindingFill);
  int held = 0;
  const auto fill = [&] {
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(dc_.textColor);
    DrawFigure(glyphsOn, outline);
    outline.clear();
    outline.setFillRule(Qt::WindingFill);
    held = 0;
  };
  double at = x;
  for (int i = 0; i < text.size(); ++i) {
    const QRectF cell(at - em, y - metrics.ascent() - em, std::abs(advance[size_t(i)]) + 2 * em,
                      metrics.height() + 2 * em);
    if (place.mapRect(cell).intersects(shows)) {
      TextWork(kCharacterWork);
      const uint32_t key = glyphNumbers ? glyphs[size_t(i)] : text[i].unicode();
      Append(outline, OutlineOf(*made, key, glyphNumbers), QPointF(at, y));
      if (glyphNumbers) {
        // Lines of an underlined or struck-out font run under or through
        // each glyph's advance, as they do under characters.
        const double thick = face.lineThickness();
        if (f.underline)
          outline.addRect(at, y + face.underlinePosition(), advance[size_t(i)], thick);
        if (f.strikeOut) outline.addRect(at, y - metrics.strikeOutPos(), advance[size_t(i)], thick);
      }
      if (!inPath_ && ++held == kGlyphsAFill) fill();
    }
    at += advance[size_t(i)];
  }
  // The current position moves to the text's end in the logical direction.
  if (useCurrent) dc_.position = Full().inverted().map(place.map(QPointF(mirrored ? x : at, 0)));
  if (inPath_)
    path_.addPath(place.map(outline));
  else
    fill();
}

}  // namespace platform::metafile::emf
