// The enhanced-metafile player's text: the text records drawn in the
// selected font and the text colour, as characters or as glyph numbers of
// the font.
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRawFont>
#include <algorithm>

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

}  // namespace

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
  QFont font(f.face);
  // A negative height is the characters' own height, a positive one the
  // cell's, which includes the leading above them.
  const double height = std::min(std::abs(double(f.height ? f.height : 12)) * sy, kLargestFont);
  font.setPixelSize(std::max(1, int(std::lround(height))));
  // Only characters need the font measured: a record of none (its box) is
  // drawn also where no application runs.
  if (f.height > 0 && !text.isEmpty()) {
    QFontMetricsF m(font);
    if (m.height() > 0)
      font.setPixelSize(
          std::max(1, int(std::lround(std::min(height * height / m.height(), kLargestFont)))));
  }
  font.setWeight(QFont::Weight(std::clamp(f.weight ? f.weight / 100 * 100 : 400, 100, 900)));
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeOut);
  // A record of no glyph numbers names no glyph of its face: its box is drawn
  // whether the face is installed or not.
  QRawFont face;
  if (glyphNumbers && !text.isEmpty()) {
    face = InstalledFace(font);
    if (!face.isValid())
      throw EInvalidGraphic(
          "Metafile text in glyph numbers of a font not installed cannot be drawn");
  }
  if (options & kOpaque) {
    Cover(Full().mapRect(rect));
    painter_.setTransform(Full());
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.fillRect(rect, dc_.bkColor);
  }
  if (text.isEmpty()) return;
  const QFontMetricsF metrics(font);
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
  // Each glyph drawn is counted by what its box can paint there, cut to the
  // rectangle when the text is clipped to it; a text in a path is counted
  // when the path is drawn.
  QRect paints = Visible();
  if (options & kClipped)
    paints = QRectF(paints).intersected(Full().mapRect(rect)).toAlignedRect() & paints;
  const double em = font.pixelSize();
  // Glyphs are filled as their fonts draw them, wherever their outlines
  // wind: one glyph's contours, or two glyphs, may overlap, and an overlap
  // is not a hole.
  QPainterPath outline;
  outline.setFillRule(Qt::WindingFill);
  double at = x;
  for (int i = 0; i < text.size(); ++i) {
    const QRectF cell(at - em, y - metrics.ascent() - em, std::abs(advance[size_t(i)]) + 2 * em,
                      metrics.height() + 2 * em);
    if (place.mapRect(cell).intersects(shows)) {
      if (!inPath_) {
        QRectF ink =
            glyphNumbers ? face.boundingRect(glyphs[size_t(i)]) : metrics.boundingRect(text[i]);
        // Lines under and through the glyph run along its advance.
        if (f.underline || f.strikeOut)
          ink |= QRectF(0, -metrics.ascent(), advance[size_t(i)], metrics.height())
                     .normalized()
                     .adjusted(-1, -1, 1, 1);
        Work(CoverOf(place.mapRect(ink.translated(at, y)), paints));
      }
      if (glyphNumbers) {
        outline.addPath(face.pathForGlyph(glyphs[size_t(i)]).translated(at, y));
        // Lines of an underlined or struck-out font run under or through
        // each glyph's advance, as they do under characters.
        const double thick = face.lineThickness();
        if (f.underline)
          outline.addRect(at, y + face.underlinePosition(), advance[size_t(i)], thick);
        if (f.strikeOut) outline.addRect(at, y - metrics.strikeOutPos(), advance[size_t(i)], thick);
      } else {
        outline.addText(at, y, font, QString(text[i]));
      }
    }
    at += advance[size_t(i)];
  }
  // The current position moves to the text's end in the logical direction.
  if (useCurrent) dc_.position = Full().inverted().map(place.map(QPointF(mirrored ? x : at, 0)));
  if (inPath_) {
    path_.addPath(place.map(outline));
    return;
  }
  const QRectF back(x, y - metrics.ascent(), width, metrics.height());
  const bool filled = dc_.opaque && !(options & kOpaque);
  if (filled) Work(CoverOf(place.mapRect(back), paints));
  painter_.save();
  if (options & kClipped) {
    painter_.setTransform(Full());
    painter_.setClipRect(rect, Qt::IntersectClip);
  }
  painter_.setTransform(place);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (filled) painter_.fillRect(back, dc_.bkColor);
  painter_.fillPath(outline, dc_.textColor);
  painter_.restore();
}

}  // namespace platform::metafile::emf
