// The enhanced-metafile player's objects: stock objects, pens, brushes,
// fonts and palettes made, selected, changed and deleted, and the Qt pen and
// brush they give.
#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include "platform/Metafile_Emf_p.h"

namespace platform::metafile::emf {

namespace {

// The most palette entries resizing may add over a whole drawing: far more
// than any picture's palettes hold, and a bound a file of small records
// asking for many large palettes cannot pass.
constexpr int64_t kMaxPaletteGrowth = int64_t{1} << 20;

// A palette whose entries are their own numbers plus 1, for a bitmap of
// palette numbers decoded before the palette that colours it is known.
const TPalette& NumberPalette() {
  static const TPalette numbers = [] {
    TPalette p;
    p.entries.resize(65536);
    for (uint32_t k = 0; k < p.entries.size(); ++k) p.entries[k] = 0xFF000000u | (k + 1);
    return p;
  }();
  return numbers;
}

}  // namespace

TPaletteRef DefaultPalette() {
  // The twenty colours every display reserves: the sixteen of the old
  // colour adapters and four of the desktop's.
  static const std::vector<QRgb> kColours = {
      qRgb(0, 0, 0),       qRgb(128, 0, 0),     qRgb(0, 128, 0),     qRgb(128, 128, 0),
      qRgb(0, 0, 128),     qRgb(128, 0, 128),   qRgb(0, 128, 128),   qRgb(192, 192, 192),
      qRgb(192, 220, 192), qRgb(166, 202, 240), qRgb(255, 251, 240), qRgb(160, 160, 164),
      qRgb(128, 128, 128), qRgb(255, 0, 0),     qRgb(0, 255, 0),     qRgb(255, 255, 0),
      qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255),   qRgb(255, 255, 255)};
  return std::make_shared<TPalette>(TPalette{kColours});
}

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
      return DefaultPalette();
    case 18:  // the brush and pen of the colour set on the device: white and black
      return brush;
    case 19:
      pen.cosmetic = true;
      return pen;
    default:
      return std::nullopt;
  }
}

bool TPlayer::PlayObject(const TRecord& r) {
  switch (r.Type()) {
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
    case kCreatePalette:
      CreatePalette(r);
      break;
    case kSelectPalette: {
      const uint32_t index = r.U32(8);
      if (index & 0x80000000u) {
        const std::optional<TObject> stock = StockObject(index);
        if (!stock || !std::holds_alternative<TPaletteRef>(*stock)) Invalid();
        dc_.palette = std::get<TPaletteRef>(*stock);
      } else if (auto* palette = std::get_if<TPaletteRef>(Object(index))) {
        dc_.palette = *palette;
      }
      // Brushes keep the colours they were selected with until selected again.
      break;
    }
    case kSetPaletteEntries: {
      const uint32_t start = r.U32(12), n = r.Count(16, 20, 4);
      auto* palette = std::get_if<TPaletteRef>(Object(r.U32(8)));
      if (!palette) break;  // fails on the platform and changes nothing
      std::vector<QRgb>& entries = (*palette)->entries;
      // Only entries the palette has are set.
      for (uint32_t i = 0; i < n && uint64_t(start) + i < entries.size(); ++i) {
        const uint8_t* e = r.At(20 + size_t(i) * 4, 4);
        entries[start + i] = qRgb(e[0], e[1], e[2]);
      }
      ++(*palette)->changes;
      break;
    }
    case kResizePalette: {
      const uint32_t n = r.U32(12);
      auto* palette = std::get_if<TPaletteRef>(Object(r.U32(8)));
      if (!palette) break;
      // A palette's count is a 16-bit number.
      if (n == 0 || n > 65535) Invalid();
      std::vector<QRgb>& entries = (*palette)->entries;
      if (n > entries.size()) {
        paletteGrowth_ += n - entries.size();
        if (paletteGrowth_ > kMaxPaletteGrowth) Invalid();
      }
      // New entries are black.
      entries.resize(n, qRgb(0, 0, 0));
      ++(*palette)->changes;
      break;
    }
    case kRealizePalette:  // the palette is drawn in its own colours as it stands
      break;
    default:
      return false;
  }
  return true;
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
  brush.mono = mono;
  // Decoded now, so that a pattern that cannot be is refused here. The
  // numbers stand in for the palette's colours, which only a bitmap of at
  // most 8 bits a pixel names.
  const uint32_t usage = r.U32(kPatternDib.usage);
  // A 1-bit pattern, read as its bits: coloured, it would be 32 times its
  // size, and as large as the picture.
  QImage decoded = mono && usage == 0 ? OneBitDib(r, kPatternDib) : QImage();
  if (decoded.isNull()) decoded = Dib(r, kPatternDib, NumberPalette(), Decoder());
  decoded = OnPicture(decoded);
  if (decoded.isNull()) {
    brush.null = true;
  } else if (usage != 0 && DibDepth(r, kPatternDib) <= 8) {
    brush.paletteNumbers = decoded;
    brush.numbersInPixels = usage == 2;
  } else {
    brush.pattern = decoded;
  }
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
  // The stock pens and brushes, made once: a chart selects a stock pen and
  // brush before each of its thousands of pens and brushes it deletes. (The
  // palette is made anew each time, as it is not shared.)
  static const std::vector<std::optional<TObject>> kPensAndBrushes = [] {
    std::vector<std::optional<TObject>> made;
    for (uint32_t i = 0; i <= 19; ++i) {
      std::optional<TObject> object = StockObject(0x80000000u | i);
      if (object &&
          (std::holds_alternative<TPen>(*object) || std::holds_alternative<TBrush>(*object)))
        made.push_back(std::move(object));
      else
        made.emplace_back();
    }
    return made;
  }();
  std::optional<TObject> stock;
  const TObject* object;
  if (index & 0x80000000u) {
    const uint32_t number = index & 0x7FFFFFFFu;
    if (number < kPensAndBrushes.size() && kPensAndBrushes[number]) {
      object = &*kPensAndBrushes[number];
    } else {
      stock = StockObject(index);
      if (!stock) Invalid();
      object = &*stock;
    }
  } else {
    object = Object(index);
  }
  if (auto* pen = std::get_if<TPen>(object))
    dc_.pen = *pen;
  else if (auto* brush = std::get_if<TBrush>(object))
    dc_.brush = Realized(*brush);
  else if (auto* font = std::get_if<TFont>(object))
    dc_.font = *font;
  // Selecting an empty slot fails on the platform and changes nothing.
}

TBrush TPlayer::BrushOf(uint32_t index) {
  if (index & 0x80000000u) {
    const std::optional<TObject> stock = StockObject(index);
    if (!stock || !std::holds_alternative<TBrush>(*stock)) Invalid();
    return std::get<TBrush>(*stock);
  }
  const auto* brush = std::get_if<TBrush>(Object(index));
  if (!brush) Invalid();
  return Realized(*brush);
}

TBrush TPlayer::Realized(TBrush brush) const {
  const QImage& numbers = brush.paletteNumbers;
  if (numbers.isNull()) return brush;
  // Coloured again only when the pattern or the palette differs from the
  // last time: a file may select one large pattern many times.
  TRealized& last = realized_;
  if (last.numbers == numbers.cacheKey() && last.palette == dc_.palette &&
      last.changes == dc_.palette->changes && last.inPixels == brush.numbersInPixels) {
    brush.pattern = last.pattern;
    return brush;
  }
  const std::vector<QRgb>& entries = dc_.palette->entries;
  QImage pattern(numbers.size(), QImage::Format_ARGB32);
  for (int y = 0; y < numbers.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(numbers.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(pattern.scanLine(y));
    for (int x = 0; x < numbers.width(); ++x) {
      const uint32_t v = in[x] & 0xFFFFFFu;
      if (v != 0 && v - 1 < entries.size())
        out[x] = 0xFF000000u | entries[v - 1];
      else if (v == 0 || brush.numbersInPixels)
        out[x] = 0xFF000000u;
      else
        Invalid();
    }
  }
  brush.pattern = pattern;
  last = {numbers.cacheKey(), dc_.palette, dc_.palette->changes, brush.numbersInPixels, pattern};
  return brush;
}

QImage TPlayer::OnPicture(const QImage& pattern) const {
  if (pattern.width() <= image_.width() && pattern.height() <= image_.height()) return pattern;
  return pattern.copy(0, 0, std::min(pattern.width(), image_.width()),
                      std::min(pattern.height(), image_.height()));
}

void TPlayer::CreatePalette(const TRecord& r) {
  // The palette's version, then its count and its entries: red, green,
  // blue and flags.
  const uint32_t n = r.U16(14);
  const uint8_t* e = r.At(16, size_t(n) * 4);
  auto palette = std::make_shared<TPalette>();
  palette->entries.reserve(n);
  for (uint32_t i = 0; i < n; ++i, e += 4) palette->entries.push_back(qRgb(e[0], e[1], e[2]));
  *Object(r.U32(8)) = palette;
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
    // background colour for its 1 bits. Coloured once for each pattern and
    // pair of colours, not for each figure: a pattern may be as large as
    // the picture while its figures are small.
    TTile& t = monoTile_;
    const QRgb back = dc_.bkColor.rgb(), text = dc_.textColor.rgb();
    if (t.key != b.pattern.cacheKey() || t.back != back || t.text != text) {
      QImage tile = b.pattern;
      if (tile.format() == QImage::Format_Mono) {
        // Its bits stay as they are; its two colours are the ones drawn.
        QList<QRgb> colours = tile.colorTable();
        for (QRgb& c : colours) c = qGray(c) >= 128 ? back : text;
        tile.setColorTable(colours);
      } else {
        tile = tile.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < tile.height(); ++y) {
          auto* row = reinterpret_cast<QRgb*>(tile.scanLine(y));
          for (int x = 0; x < tile.width(); ++x) row[x] = qGray(row[x]) >= 128 ? back : text;
        }
      }
      t = {b.pattern.cacheKey(), back, text, tile};
    }
    return QBrush(t.tile);
  }
  if (b.hatch >= 0) {
    static const Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                              Qt::FDiagPattern, Qt::BDiagPattern,
                                              Qt::CrossPattern, Qt::DiagCrossPattern};
    return QBrush(b.color, kHatches[std::min(b.hatch, 5)]);
  }
  return QBrush(b.color);
}

}  // namespace platform::metafile::emf
