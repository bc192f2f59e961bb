// The enhanced-metafile player's text: the text records drawn in the
// selected font and the text colour.
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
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
    default:
      return false;
  }
  return true;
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

}  // namespace platform::metafile::emf
