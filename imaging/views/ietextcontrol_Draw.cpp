// Layout and drawing of the formatted text control, and the widget that
// shows one on screen.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>

#include "imaging/views/ietextcontrol.h"
#include "platform/Graphics.h"

namespace imaging {

using platform::TColor;

namespace {

// Fonts taller than this gain nothing and cost the font engine dearly.
constexpr int kMaxFontPixels = 16384;

// A format's font with its height scaled: negative heights are the
// characters' own height, positive ones the whole cell, 0 the default.
QFont FontOf(const TIETextFormat& f, double zoom) {
  QFont q(QString::fromStdString(tfmt::FontName(f)));
  platform::KeepHinting(q);
  // The limit also keeps h * h below within 32 bits.
  const int h =
      std::clamp(static_cast<int>(tfmt::Height(f) * zoom), -kMaxFontPixels, kMaxFontPixels);
  // A height of 0 becomes 13 pixels times the zoom, and the size is never below 1, as Qt rejects a
  // pixel size of 0.
  q.setPixelSize(std::max(1, h == 0 ? static_cast<int>(13 * zoom) : std::abs(h)));
  if (h > 0) {
    const int cell = QFontMetrics(q).height();
    // A positive height has to hold the whole cell, so the size shrinks by the ratio of the two:
    // for h = 20 and a cell of 24 it becomes 400 / 24 = 16.
    if (cell > h) q.setPixelSize(std::max(1, h * h / cell));
  }
  const uint8_t s = tfmt::Style(f);
  q.setBold(s & platform::fsBold);
  q.setItalic(s & platform::fsItalic);
  q.setUnderline(s & platform::fsUnderline);
  q.setStrikeOut(s & platform::fsStrikeOut);
  q.setStyleStrategy(QFont::NoAntialias);
  return q;
}

// Control characters are measured and drawn as a space. This gives a line break a height, so an
// empty line still takes up room.
QChar Shown(uint8_t charSet, char c) {
  const uint8_t u = static_cast<uint8_t>(c);
  return (u < 32 || u == 127) ? QChar(' ') : CharSetChar(charSet, c);
}

struct TMetrics {
  int W, H, Leading, Descent;
};

}  // namespace

void TIETextControl::Draw(QPainter& p, int x, int y, int width, int height) {
  PlainText.clear();
  // A box this small leaves the former layout and caret untouched; only the collected text has
  // been cleared.
  if (width <= 1 || height <= 1) return;
  platform::EnsureGuiApplication();  // fonts need it
  const int n = Length();
  layout_.assign(n + 1, TCharLayout{});
  const double z = Zoom > 0 ? Zoom : 1.0;
  // Scaling is relative to the box's corner, which stays fixed: with x = 10 and zoom 2, layout
  // position 30 lands on pixel 50.
  const auto zx = [&](double v) { return x + static_cast<int>((v - x) * z); };
  const auto zy = [&](double v) { return y + static_cast<int>((v - y) * z); };

  // The box.
  p.save();
  const int bx2 = x + static_cast<int>(std::nearbyint(z * width));
  const int by2 = y + static_cast<int>(std::nearbyint(z * height));
  if (BoxBrush.Style() != platform::bsClear)
    p.fillRect(QRect(x, y, bx2 - x, by2 - y), platform::ToQColor(BoxBrush.Color()));
  if (BorderPen.Style() != platform::psClear && bx2 - x > 1 && by2 - y > 1) {
    QPen pen(platform::ToQColor(BorderPen.Color()));
    pen.setWidth(1);
    if (BorderPen.Style() == platform::psDash) pen.setStyle(Qt::DashLine);
    if (BorderPen.Style() == platform::psDot) pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(x, y, bx2 - x - 1, by2 - y - 1));
  }

  // The inner box, in layout units.
  const double ml = Margins[0], mt = Margins[1], mr = Margins[2], mb = Margins[3];
  // Margins are percentages of the full box, and one unit on each side is kept free for the
  // outline. A width of 200 with 10% left and 5% right gives 200 - 10 - 20 - 2 = 168, starting at
  // 21.
  const int innerW = static_cast<int>(width - width * mr / 100 - width * ml / 100) - 2;
  const int innerH = static_cast<int>(height - height * mb / 100 - height * mt / 100) - 2;
  const int offX = static_cast<int>(width * ml / 100) + 1;
  const int offY = static_cast<int>(height * mt / 100) + 1;
  const QRect clip(zx(x + offX), zy(y + offY), static_cast<int>(innerW * z),
                   static_cast<int>(innerH * z));
  p.setClipRect(clip);

  // Formats as fonts at zoom 1 (for layout) and at the zoom (for drawing).
  const TIETextFormat single = tfmt::Make(Font, CharBrush, DefaultAlignment);
  // In single-format mode the stored formats are not read at all, and every character uses the
  // control's own font.
  const auto formatOf = [&](int i) -> const TIETextFormat& {
    return singleFormat_ ? single : Formats.at(CharFormat.at(i));
  };
  // Fonts are cached by the address of their format, so Formats must not be resized while the
  // lines are being laid out.
  std::map<const TIETextFormat*, QFont> layoutFonts;
  const auto layoutFont = [&](const TIETextFormat& f) -> const QFont& {
    auto it = layoutFonts.find(&f);
    if (it == layoutFonts.end()) it = layoutFonts.emplace(&f, FontOf(f, 1.0)).first;
    return it->second;
  };
  const auto measure = [&](int i) {
    const QFont& font = layoutFont(formatOf(i));
    const QFontMetrics m(font);
    TMetrics r{m.horizontalAdvance(Shown(CharSet, Text[i])), m.height(),
               std::max(0, m.height() - font.pixelSize()), m.descent()};
    // With a fixed height the leading and descent are 0, so the baseline falls on the bottom edge
    // of the line.
    if (FixedLineHeight != 0) r = TMetrics{r.W, FixedLineHeight, 0, 0};
    return r;
  };

  // The caret starts in the inner box's corner with the height of CurrentFormat, which is what an
  // empty text shows.
  caretX_ = zx(x + offX);
  caretY_ = zy(y + offY);
  caretH_ = static_cast<int>(QFontMetrics(FontOf(CurrentFormat, z)).height());
  int lineTop = 0;  // relative to the inner box
  int pos = 0;
  int lastDescent = 0;
  bool stop = false;
  while (pos < n && !stop) {
    // Measuring: the characters that fit, cut after the last blank.
    std::vector<TMetrics> m;
    int lx = 0, end = pos, lastBlank = -1;
    bool paragraphEnd = false;
    while (end < n) {
      const TMetrics c = measure(end);
      if (Text[end] == '\n') {
        m.push_back(c);
        ++end;
        paragraphEnd = true;
        break;
      }
      // A line that overflows is cut after its last blank, or before the current character if it
      // has none. With characters 10 wide and room for 45, "ab cd" fails at d (40 + 10 + 2 > 45),
      // so the line keeps "ab " and c starts the next one.
      if (lx + c.W + 2 > innerW) {
        if (lastBlank >= 0) {
          end = lastBlank + 1;
          m.resize(end - pos);
        }
        break;
      }
      m.push_back(c);
      lx += c.W;
      if (Text[end] == ' ') lastBlank = end;
      ++end;
    }
    // Without this exit the position would not advance and the outer loop would never end.
    if (end == pos) break;  // not even one character fits
    int lineH = 0, lineLead = 0, lineDesc = 0;
    std::vector<int> xs(end - pos);
    for (int i = pos, a = 0; i < end; ++i) {
      xs[i - pos] = a;
      a += m[i - pos].W;
      lineH = std::max(lineH, m[i - pos].H);
      lineLead = std::max(lineLead, m[i - pos].Leading);
      lineDesc = std::max(lineDesc, m[i - pos].Descent);
    }
    // The line's alignment and width leave out its break and a last blank.
    int last = end - 1;
    if (last >= pos && Text[last] == '\n') --last;
    if (last >= pos && Text[last] == ' ') --last;
    const int lineW = last >= pos ? xs[last - pos] + m[last - pos].W : 0;
    const uint8_t align = singleFormat_ ? DefaultAlignment
                          : last >= pos ? tfmt::Align(formatOf(last))
                          : end > pos   ? tfmt::Align(formatOf(end - 1))
                                        : 0;
    int start = 0;
    double stretch = 1.0;
    // With room for 100 and a line of 60, right alignment starts at 39 and centring at 20.
    if (align == 1) start = innerW - lineW - 1;
    if (align == 2) start = (innerW - lineW) / 2;
    // The last line of a paragraph or of the text is not stretched. For the others the offsets are
    // multiplied, not the glyphs: 100 / 61 moves an offset of 30 to 49.
    if (align == 3 && !paragraphEnd && end < n) stretch = double(innerW) / (lineW + 1);
    if (stretch != 1.0)
      for (int& v : xs) v = static_cast<int>(v * stretch);

    // All characters of the line share this baseline, whatever their size. A line height of 20
    // with a leading of 4 puts it 16 below the line's top.
    const int baseline = y + offY + lineTop + lineH - lineLead;
    // The test runs before any character of the line is drawn. If OnGrow is not set or refuses,
    // the line is drawn all the same and the clip cuts it.
    if (AutoGrow && OnGrow && baseline + lineDesc > y + offY + innerH &&
        OnGrow(static_cast<int>((baseline + lineDesc + lineH) * z))) {
      stop = true;
      break;
    }
    // Drawing.
    for (int i = pos; i < end; ++i) {
      const TMetrics& c = m[i - pos];
      const int cx = x + offX + start + xs[i - pos];
      const int cy = y + offY + lineTop;
      // When collecting text, a line that does not fit whole is left out from its first character,
      // and its positions stay at -1. Otherwise lines below the box are still laid out, and only
      // the clip hides them.
      if (CollectText && lineTop + lineH > innerH) {
        stop = true;
        break;
      }
      layout_[i].W = static_cast<int16_t>(std::min(c.W, 32767));
      layout_[i].H = static_cast<int16_t>(std::min(c.H, 32767));
      layout_[i].Leading = static_cast<uint8_t>(std::min(c.Leading, 255));
      layout_[i].Descent = static_cast<uint8_t>(std::min(c.Descent, 255));
      layout_[i].X = zx(cx);
      layout_[i].Y = zy(cy);
      if (CollectText && Text[i] != '\n') PlainText += Text[i];
      const TIETextFormat& f = formatOf(i);
      const QFont font = FontOf(f, z);
      const QFontMetrics fm(font);
      const bool selected = i >= SelStart && i < SelEnd;
      TColor fore = NoColors || singleFormat_ ? Font.Color() : tfmt::Color(f);
      TColor back = NoColors || singleFormat_ ? CharBrush.Color() : tfmt::BackColor(f);
      bool opaque = (singleFormat_ ? int(CharBrush.Style()) : int(tfmt::BackStyle(f))) ==
                    int(platform::bsSolid);
      // Selected characters show inverted colours, black on white as white on black, and always
      // get a filled background. A mask drawn with NoColors shows no selection.
      if (selected && !NoColors) {
        fore = platform::ColorToRGB(fore) ^ 0xFFFFFF;
        back = platform::ColorToRGB(back) ^ 0xFFFFFF;
        opaque = true;
      }
      // A gap justification opened after the character takes its background.
      const int next = i + 1 < end ? x + offX + start + xs[i + 1 - pos] : cx + c.W;
      const int sx = zx(cx), sb = zy(baseline);
      // Positions and widths are truncated separately, so the larger value is taken to leave no
      // gap between neighbouring cells. A break gets no background of its own.
      const int cellW = std::max(zx(next) - sx, static_cast<int>(c.W * z));
      if (opaque)
        p.fillRect(QRect(sx, sb - fm.ascent(), Text[i] == '\n' ? 0 : cellW, fm.height()),
                   platform::ToQColor(back));
      if (Text[i] != '\n') {
        p.setFont(font);
        p.setPen(platform::ToQColor(fore));
        p.drawText(QPoint(sx, sb), QString(Shown(CharSet, Text[i])));
      }
      // The caret after this character, or at it.
      if (i < caret_) {
        caretX_ = zx(cx + c.W);
        caretY_ = zy(cy);
        caretH_ = static_cast<int>(lineH * z);
        // After a break the caret belongs at the start of the next line, even when no character
        // follows to put it there.
        if (Text[i] == '\n') {
          caretX_ = zx(x + offX);
          caretY_ = zy(cy + lineH + LineSpacing);
        }
      } else if (i == caret_) {
        caretX_ = zx(cx);
        caretY_ = zy(cy);
        caretH_ = static_cast<int>(lineH * z);
      }
    }
    lastDescent = lineDesc;
    lineTop += lineH + LineSpacing;
    if (CollectText) PlainText += "\n";
    pos = end;
  }
  // The end of the text stands where the caret would after it.
  if (!stop && caret_ >= n) {
    layout_[n].X = caretX_;
    layout_[n].Y = caretY_;
  } else if (n > 0 && layout_[n - 1].X >= 0) {
    // Widths are stored in layout units while positions are pixels, hence the zoom. If the last
    // character was not drawn, this slot stays at -1.
    layout_[n].X = layout_[n - 1].X + static_cast<int>(layout_[n - 1].W * z);
    layout_[n].Y = Text[n - 1] == '\n' ? zy(y + offY + lineTop) : layout_[n - 1].Y;
  }
  if (!stop && AutoGrow && OnGrow && caretY_ + caretH_ > y + static_cast<int>(innerH * z))
    OnGrow(caretY_ - y + caretH_ + static_cast<int>(lastDescent * z));
  p.restore();
}

}  // namespace imaging
