// The enhanced-metafile player's bitmaps: the records' device-independent
// bitmaps and the block transfers that draw them.
#include <algorithm>
#include <mutex>
#include <string>

#include "platform/Classes.h"
#include "platform/Metafile.h"
#include "platform/Metafile_Emf_p.h"

namespace platform::metafile::emf {

namespace {

// Where the block transfers and the bitmap records keep their bitmaps.
constexpr TDibAt kBlitSource{80, 84, 88, 92, 96};
constexpr TDibAt kDibBits{64, 48, 52, 56, 60};
constexpr TDibAt kMaskBlitMask{108, 112, 116, 120, 124};
constexpr TDibAt kParallelogramSource{92, 96, 100, 104, 108};
constexpr TDibAt kParallelogramMask{120, 124, 128, 132, 136};

// The source rectangle in the bitmap's pixels, through the record's
// transform of the source device (at XformAt) when that only scales and
// moves.
QRectF SourceInBitmap(const TRecord& r, size_t xformAt, const QRectF& source) {
  const QTransform t(r.F32(xformAt), r.F32(xformAt + 4), r.F32(xformAt + 8), r.F32(xformAt + 12),
                     r.F32(xformAt + 16), r.F32(xformAt + 20));
  if (!t.isIdentity() && t.isInvertible() && t.type() <= QTransform::TxScale)
    return t.mapRect(source);
  return source;
}

// The operations that copy the source and that keep the picture.
constexpr uint8_t kCopy = 0xCC, kKeep = 0xAA;

// The header and colour table of a bitmap whose colours are palette
// numbers, made into those of one whose colours are colours. With usage 1
// each 16-bit entry of its table names an entry of Palette; with usage 2 it
// has no table, and its pixels name the entries themselves, so the table
// made holds the palette's first entries (pixels past them are black, as
// pixels past any short table are).
std::vector<uint8_t> ColoursFromPalette(const TRecord& info, uint32_t headerSize, int depth,
                                        uint32_t usage, const TPalette& palette) {
  const bool core = headerSize == 12;
  uint32_t n = 1u << depth;
  if (usage == 1 && !core && headerSize >= 36 && info.U32(32) != 0) n = std::min(n, info.U32(32));
  if (usage == 2) n = uint32_t(std::min<size_t>(n, palette.entries.size()));
  std::vector<uint8_t> out(info.At(0, headerSize), info.At(0, headerSize) + headerSize);
  if (!core && headerSize >= 36)
    for (int i = 0; i < 4; ++i) out[32 + i] = uint8_t(n >> (8 * i));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t k = usage == 1 ? info.U16(headerSize + size_t(i) * 2) : i;
    if (k >= palette.entries.size()) Invalid();
    const QRgb c = palette.entries[k];
    out.insert(out.end(), {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c))});
    if (!core) out.push_back(0);
  }
  return out;
}

// The reader of picture files in bitmaps, set for every drawing.
std::mutex& PictureReaderLock() {
  static std::mutex m;
  return m;
}
TMetafilePictureReader& PictureReader() {
  static TMetafilePictureReader reader;
  return reader;
}

// The compressions of a bitmap that hold a picture file in place of its
// rows.
constexpr uint32_t kJpegFile = 4, kPngFile = 5;

// The picture file of Size bytes at Bits that a bitmap of Width x Height
// holds, read by the reader set for them: the file must be of the size the
// bitmap's header gives, and its pixels are counted through Decoded before
// they are decoded.
QImage PictureFile(uint32_t compression, const uint8_t* bits, size_t size, int64_t width,
                   int64_t height, const std::function<void(int64_t)>& decoded) {
  TMetafilePictureReader reader;
  {
    std::lock_guard lock(PictureReaderLock());
    reader = PictureReader();
  }
  const char* kind = compression == kJpegFile ? "JPEG" : "PNG";
  if (!reader)
    throw EInvalidGraphic(std::string("Metafile holds a ") + kind +
                          " bitmap and no reader of such pictures is at hand");
  const QImage picture =
      reader(compression == kJpegFile ? TMetafilePicture::Jpeg : TMetafilePicture::Png, bits, size,
             [&](int w, int h) {
               if (w != width || h != height) Invalid();
               decoded(width * height);
             });
  if (picture.width() != width || picture.height() != height)
    throw EInvalidGraphic(kUnreadableBitmap);
  return picture.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

int DibDepth(const TRecord& r, const TDibAt& at) {
  const uint32_t cbBmi = r.U32(at.cbBmi);
  const TRecord info(r.At(r.U32(at.offBmi), cbBmi), cbBmi);
  return info.U32(0) == 12 ? info.U16(10) : info.U16(14);
}

QImage OneBitDib(const TRecord& r, const TDibAt& at) {
  const uint32_t cbBmi = r.U32(at.cbBmi), cbBits = r.U32(at.cbBits);
  if (cbBmi < 12) return {};
  const TRecord info(r.At(r.U32(at.offBmi), cbBmi), cbBmi);
  const uint32_t headerSize = info.U32(0);
  const bool core = headerSize == 12;
  if (!core && (headerSize < 40 || info.U16(14) != 1 || info.U32(16) != 0)) return {};
  if (core && info.U16(10) != 1) return {};
  // Two colours after the header: 3 bytes each after the short one, 4 after
  // the others, blue first.
  const size_t entry = core ? 3 : 4;
  if (cbBmi < headerSize + 2 * entry) return {};
  const int64_t w = core ? info.U16(4) : info.I32(4), h = core ? info.U16(6) : info.I32(8);
  const int64_t rows = h < 0 ? -h : h;
  if (w <= 0 || rows == 0 || w > 65535 || rows > 65535 || w * rows > kMaxBitmapPixels) Invalid();
  const int64_t stride = (w + 31) / 32 * 4;
  if (stride * rows > int64_t(cbBits)) Invalid();
  const uint8_t* bits = r.At(r.U32(at.offBits), cbBits);
  QImage image(int(w), int(rows), QImage::Format_Mono);
  if (image.isNull()) throw EOutOfMemory("Not enough memory for a pattern");
  const int copied = int(std::min<int64_t>(stride, image.bytesPerLine()));
  for (int64_t y = 0; y < rows; ++y)
    std::memcpy(image.scanLine(int(h < 0 ? y : rows - 1 - y)), bits + y * stride, size_t(copied));
  QList<QRgb> colours;
  for (size_t i = 0; i < 2; ++i) {
    const size_t off = headerSize + i * entry;
    colours << qRgb(info.U8(off + 2), info.U8(off + 1), info.U8(off));
  }
  image.setColorTable(colours);
  return image;
}

QImage Dib(const TRecord& r, const TDibAt& at, const TPalette& palette,
           const std::function<void(int64_t)>& decoded, int scans) {
  const uint32_t usage = r.U32(at.usage);
  const uint32_t offBmi = r.U32(at.offBmi), cbBmi = r.U32(at.cbBmi);
  const uint32_t offBits = r.U32(at.offBits), cbBits = r.U32(at.cbBits);
  if (cbBmi == 0) return {};
  if (usage > 2) Invalid();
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
    // The short header's height is unsigned: its rows run from the bottom.
    w = info.U16(4), h = info.U16(6), depth = info.U16(10);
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
  } else if (compression == 1 || compression == 2) {
    // Run-length codes give at most 255 pixels for each two of their bytes;
    // others only skip pixels, which stay black. A bitmap mostly of skipped
    // pixels would cost the work of all of them for the few bytes it has.
    constexpr int64_t kPixelsPerByte = 128, kSmall = int64_t{1} << 16;
    if (w * rows > kSmall + kPixelsPerByte * int64_t(cbBits)) Invalid();
  } else if (compression == kJpegFile || compression == kPngFile) {
    // The file's own rows run from the top whatever the height's sign; a
    // band of them is no picture file.
    if (scans >= 0) throw EInvalidGraphic(kUnreadableBitmap);
    return PictureFile(compression, bits, cbBits, w, rows, decoded);
  }
  // Palette numbers only mean something in a bitmap of at most 8 bits a
  // pixel; deeper ones hold their colours in their pixels.
  std::vector<uint8_t> header(bmi, bmi + cbBmi);
  if (usage != 0 && depth >= 1 && depth <= 8)
    header = ColoursFromPalette(info, headerSize, depth, usage, palette);
  // As a bitmap file for the framework bitmap's reader, the header's height
  // set to the band's.
  std::vector<uint8_t> file(14 + header.size() + cbBits);
  const uint32_t total = uint32_t(file.size()), pixelsAt = uint32_t(14 + header.size());
  file[0] = 'B', file[1] = 'M';
  for (int i = 0; i < 4; ++i) {
    file[2 + i] = uint8_t(total >> (8 * i));
    file[10 + i] = uint8_t(pixelsAt >> (8 * i));
  }
  std::memcpy(file.data() + 14, header.data(), header.size());
  std::memcpy(file.data() + pixelsAt, bits, cbBits);
  if (scans >= 0) {
    // The band's height where the header keeps it: 16 bits at 6 in the
    // short header, 32 at 8 in the others.
    const uint32_t band = uint32_t(int32_t(h));
    const int at = headerSize == 12 ? 6 : 8, bytes = headerSize == 12 ? 2 : 4;
    for (int i = 0; i < bytes; ++i) file[14 + at + i] = uint8_t(band >> (8 * i));
  }
  TReadOnlyMemoryStream in(file.data(), int64_t(file.size()));
  TBitmap bitmap;
  try {
    bitmap.LoadFromStream(in);
  } catch (const EReadError&) {
    throw EInvalidGraphic(kUnreadableBitmap);
  } catch (const EInvalidGraphic&) {
    throw EInvalidGraphic(kUnreadableBitmap);
  }
  return bitmap.ToImage().convertToFormat(QImage::Format_ARGB32);
}

bool TPlayer::PlayBitmap(const TRecord& r) {
  switch (r.Type()) {
    case kBitBlt:
    case kStretchBlt:
    case kStretchDiBits:
    case kSetDiBitsToDevice:
    case kAlphaBlend:
    case kTransparentBlt:
      Blit(r);
      break;
    case kMaskBlt:
      MaskBlit(r);
      break;
    case kPlgBlt:
      ParallelogramBlit(r);
      break;
    default:
      return false;
  }
  return true;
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
      picture = Bitmap(r, kBlitSource);
      const QPointF s = r.Point(44);
      const bool stretched = type != kBitBlt;
      source = QRectF(s.x(), s.y(), stretched ? r.I32(100) : dest.width(),
                      stretched ? r.I32(104) : dest.height());
      if (!picture.isNull()) source = SourceInBitmap(r, 52, source);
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
        picture = Bitmap(r, kDibBits);
      } else {
        const uint32_t start = r.U32(68), scans = r.U32(72);
        picture = Bitmap(r, kDibBits, int(std::min<uint32_t>(scans, 65535)));
        source.translate(0, -double(start));
      }
      // Measured from the bottom row of the bitmap.
      if (!picture.isNull()) source.moveTop(picture.height() - source.top() - source.height());
      break;
    }
    default:
      Invalid();
  }
  // The source rectangle onto the destination rectangle; a negative width
  // or height of one of them mirrors the picture.
  auto sourceToPicture = [&]() -> std::optional<QTransform> {
    if (source.width() == 0 || source.height() == 0) return std::nullopt;
    const double sx = dest.width() / source.width(), sy = dest.height() / source.height();
    return QTransform(sx, 0, 0, sy, dest.left() - source.left() * sx,
                      dest.top() - source.top() * sy) *
           Full();
  };
  if (type == kAlphaBlend || type == kTransparentBlt) {
    if (picture.isNull()) Invalid();
    if (const auto t = sourceToPicture()) Blend(picture, source, *t, type == kAlphaBlend, rop);
    return;
  }
  const uint8_t op = uint8_t(rop >> 16);
  if (!UsesSource(op)) {
    // No source is read: the operation covers the destination rectangle.
    Transfer(QImage(), dest, Full(), TMask(), op, op);
    return;
  }
  if (picture.isNull()) Invalid();
  if (const auto t = sourceToPicture())
    Transfer(picture, source, *t, TMask(), op, op, dc_.halftone);
}

QRect TPlayer::Visible() const {
  return dc_.clip ? dc_.clip->boundingRect() & image_.rect() : image_.rect();
}

void TPlayer::Transfer(const QImage& source, const QRectF& sourceRect,
                       const QTransform& sourceToPicture, const TMask& mask, uint8_t fore,
                       uint8_t back, bool smooth) {
  QTransform toPicture = sourceToPicture;
  if (BitmapsUnmirrored()) {
    const QRectF whole = sourceRect.normalized();
    toPicture = QTransform(-1, 0, 0, 1, whole.left() + whole.right(), 0) * toPicture;
  }
  RecordWork(0);
  const bool usesBrush = UsesBrush(fore) || (!mask.ones.empty() && UsesBrush(back));
  const TTransferTarget target{
      image_,      painter_, Clip(), Visible(), usesBrush ? MakeBrush(dc_.brush) : QBrush(),
      dc_.bkColor, Worker()};
  metafile::Transfer(target, source, sourceRect, toPicture, mask, fore, back, smooth);
}

// Bitmaps drawn over the picture rather than combined with it: through the
// constant opacity of the record (or the bitmap's own alpha), or with the
// pixels of one colour left out. Only the part of the bitmap that can show
// is taken from it.
void TPlayer::Blend(const QImage& picture, const QRectF& sourceRect,
                    const QTransform& sourceToPicture, bool alpha, uint32_t how) {
  RecordWork(0);
  const QRectF whole = sourceRect.normalized();
  QTransform toPicture = sourceToPicture;
  if (BitmapsUnmirrored())
    toPicture = QTransform(-1, 0, 0, 1, whole.left() + whole.right(), 0) * toPicture;
  if (!toPicture.isInvertible()) return;
  const QRectF shown = toPicture.inverted()
                           .mapRect(QRectF(Visible()))
                           .intersected(whole)
                           .intersected(QRectF(picture.rect()));
  if (shown.isEmpty()) return;
  Cover(toPicture.mapRect(shown));
  const QRect part = shown.toAlignedRect().intersected(picture.rect());
  QImage piece = picture.copy(part);
  if (alpha) {
    const uint8_t constant = uint8_t(how >> 16), format = uint8_t(how >> 24);
    if (format & 1) {  // the source's alpha, its colours premultiplied
      piece.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
      piece = piece.convertToFormat(QImage::Format_RGB32);
    }
    painter_.setOpacity(constant / 255.0);
  } else {
    const QRgb key = ColorRef(how).rgb() & 0xFFFFFF;
    for (int y = 0; y < piece.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(piece.scanLine(y));
      for (int x = 0; x < piece.width(); ++x)
        if ((row[x] & 0xFFFFFF) == key) row[x] = 0;
    }
  }
  painter_.setTransform(toPicture);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, dc_.halftone);
  SetMode(QPainter::CompositionMode_SourceOver);
  Paint(toPicture.mapRect(shown),
        [&] { painter_.drawImage(shown, piece, shown.translated(-part.topLeft())); });
  painter_.setOpacity(1);
}

TMask TPlayer::Mask(const TRecord& r, const TDibAt& at, size_t originAt) {
  TMask mask;
  const QImage bits = Bitmap(r, at);
  if (bits.isNull()) return mask;
  if (DibDepth(r, at) != 1) Invalid();  // a mask is monochrome
  mask.width = bits.width(), mask.height = bits.height();
  mask.x = r.I32(originAt), mask.y = r.I32(originAt + 4);
  mask.ones.resize(size_t(mask.width) * size_t(mask.height));
  // A monochrome bitmap's 1s are its white.
  for (int y = 0; y < mask.height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(bits.constScanLine(y));
    for (int x = 0; x < mask.width; ++x)
      mask.ones[size_t(y) * size_t(mask.width) + size_t(x)] = qGray(row[x]) >= 128;
  }
  return mask;
}

// The source rectangle copied onto the destination rectangle through the
// mask, its 1s taking the raster operation of the low three bytes and its
// 0s that of the high byte.
void TPlayer::MaskBlit(const TRecord& r) {
  const QRectF dest(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
  const uint32_t rop4 = r.U32(40);
  const QImage source = Bitmap(r, kBlitSource);
  QRectF from(r.I32(44), r.I32(48), dest.width(), dest.height());
  if (!source.isNull()) from = SourceInBitmap(r, 52, from);
  const TMask mask = Mask(r, kMaskBlitMask, 100);
  if (from.width() == 0 || from.height() == 0) return;
  const double sx = dest.width() / from.width(), sy = dest.height() / from.height();
  const QTransform toDest(sx, 0, 0, sy, dest.left() - from.left() * sx,
                          dest.top() - from.top() * sy);
  Transfer(source, from, toDest * Full(), mask, uint8_t(rop4 >> 16), uint8_t(rop4 >> 24));
}

// The source rectangle onto a parallelogram: its top left corner goes to
// the first point, its top right to the second and its bottom left to the
// third. Where the mask is 0 the picture stays as it is.
void TPlayer::ParallelogramBlit(const TRecord& r) {
  const QPointF p0 = r.Point(24), p1 = r.Point(32), p2 = r.Point(40);
  const QImage source = Bitmap(r, kParallelogramSource);
  if (source.isNull()) Invalid();
  const QRectF from = SourceInBitmap(r, 64, QRectF(r.I32(48), r.I32(52), r.I32(56), r.I32(60)));
  const TMask mask = Mask(r, kParallelogramMask, 112);
  if (from.width() == 0 || from.height() == 0) return;
  const double w = from.width(), h = from.height();
  const QTransform skew((p1.x() - p0.x()) / w, (p1.y() - p0.y()) / w, (p2.x() - p0.x()) / h,
                        (p2.y() - p0.y()) / h, 0, 0);
  const QTransform toDest = QTransform::fromTranslate(-from.left(), -from.top()) * skew *
                            QTransform::fromTranslate(p0.x(), p0.y());
  Transfer(source, from, toDest * Full(), mask, kCopy, kKeep);
}

}  // namespace platform::metafile::emf

namespace platform {

void SetMetafilePictureReader(TMetafilePictureReader reader) {
  std::lock_guard lock(metafile::emf::PictureReaderLock());
  metafile::emf::PictureReader() = std::move(reader);
}

}  // namespace platform
