// Makes the starter content of a new installation: mask and texture
// pictures and the program's icon drawn here, tile pictures and a source
// picture cut from photographs the installer supplies, and the credits of
// those photographs.
//
//   quiltorpro-starter masks FOLDER
//   quiltorpro-starter textures FOLDER
//   quiltorpro-starter tiles TILEFOLDER LISTFILE SIZE PERPHOTO PHOTO...
//   quiltorpro-starter source FILE WIDTH PHOTO
//   quiltorpro-starter icon HICOLORFOLDER
//   quiltorpro-starter credits CREDITSFILE PACKAGE COPYRIGHTFILE ROOT PICTURE...
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "mosaic/tools/StarterContent_Credits.h"

namespace {

constexpr int MaskSize = 256;

bool Save(const QImage& image, const QString& file, int quality = 92) {
  if (image.save(file, nullptr, quality)) return true;
  std::fprintf(stderr, "starter: cannot write %s\n", qPrintable(file));
  return false;
}

// A plain mask: the tile shows where the picture is bright.
QImage PlainMask(const QPainterPath& shape, double blur) {
  QImage img(MaskSize, MaskSize, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Soft edges: rings of falling brightness around the shape.
  for (int i = static_cast<int>(blur); i >= 0; --i) {
    int v = blur > 0 ? static_cast<int>(255 * (1 - i / (blur + 1))) : 255;
    p.setPen(QPen(QColor(v, v, v), 2 * i, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(v, v, v));
    p.drawPath(shape);
  }
  return img;
}

QPainterPath Star(int points, double outer, double inner) {
  QPainterPath path;
  const double c = MaskSize / 2.0;
  for (int i = 0; i < 2 * points; ++i) {
    double r = i % 2 ? inner : outer;
    double a = M_PI * i / points - M_PI / 2;
    QPointF pt(c + r * std::cos(a), c + r * std::sin(a));
    i ? path.lineTo(pt) : path.moveTo(pt);
  }
  path.closeSubpath();
  return path;
}

// A 32-bit bitmap file whose fourth byte is the alpha, as the program reads
// its overlay masks (the image writer's bitmaps have no alpha).
bool SaveBmp32(const QImage& image, const QString& file) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  const quint32 rowBytes = 4u * argb.width();
  const quint32 dataBytes = rowBytes * argb.height();
  QByteArray out;
  auto put16 = [&out](quint32 v) { out.append(char(v & 255)).append(char(v >> 8 & 255)); };
  auto put32 = [&put16](quint32 v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  out.append("BM");
  put32(14 + 40 + dataBytes);
  put32(0);
  put32(14 + 40);
  put32(40);
  put32(argb.width());
  put32(argb.height());  // bottom-up rows
  put16(1);
  put16(32);
  put32(0);  // uncompressed
  put32(dataBytes);
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  for (int y = argb.height() - 1; y >= 0; --y)
    out.append(reinterpret_cast<const char*>(argb.constScanLine(y)), rowBytes);
  QFile f(file);
  if (f.open(QIODevice::WriteOnly) && f.write(out) == out.size() && f.flush()) return true;
  std::fprintf(stderr, "starter: cannot write %s\n", qPrintable(file));
  return false;
}

// A raised bevel: a thin opaque rim keeps neighbouring tiles apart; inside
// it the tile shows, its top and left faces a little darker, its bottom and
// right faces much darker, its centre unchanged.
QImage BevelMask() {
  constexpr int rim = 8, face = 22;
  QImage bevel(MaskSize, MaskSize, QImage::Format_ARGB32);
  for (int y = 0; y < MaskSize; ++y)
    for (int x = 0; x < MaskSize; ++x) {
      const int edge = std::min({x, y, MaskSize - 1 - x, MaskSize - 1 - y});
      if (edge < rim) {
        bevel.setPixel(x, y, qRgba(40, 40, 40, 255));
        continue;
      }
      int v = 255;
      if (edge < rim + face) v = x + y < MaskSize - 1 ? 230 : 125;  // light top-left
      bevel.setPixel(x, y, qRgba(v, v, v, 0));
    }
  return bevel;
}

// A rounded frame: opaque outside a rounded rectangle, a dark line along its
// inside edge, the rest transparent. Colour and alpha are drawn apart, since
// drawing would lose the colour of transparent pixels.
QImage FrameMask() {
  QImage colour(MaskSize, MaskSize, QImage::Format_RGB32), alpha(colour.size(), colour.format());
  colour.fill(QColor(50, 50, 50));
  alpha.fill(Qt::white);
  const QRectF outer(14, 14, MaskSize - 28, MaskSize - 28),
      inner(22, 22, MaskSize - 44, MaskSize - 44);
  {
    QPainter p(&colour);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 90));
    p.drawRoundedRect(outer, 30, 30);
    p.setBrush(Qt::white);
    p.drawRoundedRect(inner, 24, 24);
  }
  {
    QPainter p(&alpha);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(outer, 30, 30);
  }
  QImage frame(colour.size(), QImage::Format_ARGB32);
  for (int y = 0; y < MaskSize; ++y)
    for (int x = 0; x < MaskSize; ++x) {
      const QRgb c = colour.pixel(x, y);
      frame.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), qRed(alpha.pixel(x, y))));
    }
  return frame;
}

bool Masks(const QString& folder) {
  const double m = 12;
  QPainterPath circle, rounded, diamond;
  circle.addEllipse(QRectF(m, m, MaskSize - 2 * m, MaskSize - 2 * m));
  rounded.addRoundedRect(QRectF(m, m, MaskSize - 2 * m, MaskSize - 2 * m), 48, 48);
  diamond.moveTo(MaskSize / 2.0, m);
  diamond.lineTo(MaskSize - m, MaskSize / 2.0);
  diamond.lineTo(MaskSize / 2.0, MaskSize - m);
  diamond.lineTo(m, MaskSize / 2.0);
  diamond.closeSubpath();
  bool ok = Save(PlainMask(circle, 0), folder + "/a_circle.jpg") &&
            Save(PlainMask(rounded, 0), folder + "/a_rounded.jpg") &&
            Save(PlainMask(circle, 24), folder + "/b_soft circle.jpg") &&
            Save(PlainMask(diamond, 10), folder + "/b_diamond.jpg") &&
            Save(PlainMask(Star(5, 120, 52), 0), folder + "/b_star.jpg");

  // Overlay masks: opaque where they hide the tile, transparent where it
  // shows, their colours multiplying it under "Overlay".
  return ok && SaveBmp32(BevelMask(), folder + "/o32_bevel.bmp") &&
         SaveBmp32(FrameMask(), folder + "/o32_frame.bmp");
}

// Value noise on a grid of Cell pixels, smoothly interpolated.
QImage Noise(int size, int cell, quint32 seed) {
  QRandomGenerator rng(seed);
  int n = size / cell + 2;
  std::vector<double> grid(n * n);
  for (double& g : grid) g = rng.generateDouble();
  QImage img(size, size, QImage::Format_Grayscale8);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double fx = double(x) / cell, fy = double(y) / cell;
      int ix = int(fx), iy = int(fy);
      double tx = fx - ix, ty = fy - iy;
      tx = tx * tx * (3 - 2 * tx);
      ty = ty * ty * (3 - 2 * ty);
      auto at = [&](int gx, int gy) { return grid[(gy % (n - 1)) * n + gx % (n - 1)]; };
      double top = at(ix, iy) * (1 - tx) + at(ix + 1, iy) * tx;
      double bottom = at(ix, iy + 1) * (1 - tx) + at(ix + 1, iy + 1) * tx;
      img.scanLine(y)[x] = static_cast<uchar>(255 * (top * (1 - ty) + bottom * ty));
    }
  return img;
}

bool Textures(const QString& folder) {
  const int size = 512;
  QImage canvas(size, size, QImage::Format_RGB32), paper(size, size, QImage::Format_RGB32),
      stone(size, size, QImage::Format_RGB32);
  QImage fine = Noise(size, 2, 11), coarse = Noise(size, 32, 12), mid = Noise(size, 8, 13);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int f = fine.scanLine(y)[x], c = coarse.scanLine(y)[x], m = mid.scanLine(y)[x];
      // Canvas: a woven thread pattern with some grain.
      int weave = ((x / 4 + y / 4) % 2 ? (y % 4) : (x % 4)) * 12;
      int v = std::clamp(150 + weave + (f - 128) / 5, 0, 255);
      canvas.setPixel(x, y, qRgb(v, v, v));
      // Paper: soft clouds and fibres.
      int p = std::clamp(200 + (c - 128) / 6 + (f - 128) / 10 + (m - 128) / 8, 0, 255);
      paper.setPixel(x, y, qRgb(p, p, p - 6));
      // Stone: coarse and medium noise with sharp grain.
      int s = std::clamp(128 + (c - 128) / 2 + (m - 128) / 3 + (f - 128) / 4, 0, 255);
      stone.setPixel(x, y, qRgb(s, s, s));
    }
  return Save(canvas, folder + "/Canvas.jpg") && Save(paper, folder + "/Paper.jpg") &&
         Save(stone, folder + "/Stone.jpg");
}

QImage ReadPhoto(const QString& file) {
  QImageReader reader(file);
  reader.setAutoTransform(true);
  QImage img = reader.read();
  if (img.isNull()) std::fprintf(stderr, "starter: cannot read %s\n", qPrintable(file));
  return img;
}

// Cuts PerPhoto square tiles of Size pixels from each photograph: crops of
// random place and side (a fifth to four fifths of the shorter side), so one
// photograph gives tiles of its details as well as of its larger parts. The
// same photographs give the same tiles.
bool Tiles(const QString& folder, const QString& listFile, int size, int perPhoto,
           const QStringList& photos) {
  std::ofstream list(listFile.toStdString(), std::ios::binary);
  int count = 0;
  for (int p = 0; p < photos.size(); ++p) {
    QImage img = ReadPhoto(photos[p]);
    if (img.isNull()) continue;
    // A tile needs no more than this; reading crops from a smaller copy keeps
    // the largest wallpapers quick.
    const int shorter = std::min(img.width(), img.height());
    if (shorter > 4 * size) {
      img = img.scaled(img.size() * (4.0 * size / shorter), Qt::KeepAspectRatio,
                       Qt::SmoothTransformation);
    }
    img = img.convertToFormat(QImage::Format_RGB32);
    QRandomGenerator rng(static_cast<quint32>(p) * 7919u + 17u);
    const int least = std::min(img.width(), img.height());
    for (int t = 0; t < perPhoto; ++t) {
      const int side = std::max(8, least / 5 + rng.bounded(std::max(1, least * 3 / 5)));
      const int x = rng.bounded(std::max(1, img.width() - side + 1));
      const int y = rng.bounded(std::max(1, img.height() - side + 1));
      QImage tile = img.copy(x, y, side, side)
                        .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      QString name = folder + QStringLiteral("/tile%1.jpg").arg(++count, 4, 10, QLatin1Char('0'));
      if (!Save(tile, name, 88)) return false;
      list << name.toStdString() << "\r\n";
    }
  }
  return count > 0;
}

bool Source(const QString& file, int width, const QString& photo) {
  QImage img = ReadPhoto(photo);
  if (img.isNull()) return false;
  if (img.width() > width) img = img.scaledToWidth(width, Qt::SmoothTransformation);
  return Save(img.convertToFormat(QImage::Format_RGB32), file, 90);
}

// The program's icon: a quilt of sixteen coloured tiles on a rounded square,
// one tile lifted as if being placed, in the sizes the desktop's menus ask.
QImage Icon(int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 256.0, size / 256.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 44, 52));
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 40, 40);
  const double cell = 52, gap = 4, origin = 128 - 2 * cell - 1.5 * gap;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      // Hues run across the quilt, lighter towards its top-left corner.
      const int hue = (col * 70 + row * 25) % 360;
      const int value = 250 - (row + col) * 12;
      QRectF r(origin + col * (cell + gap), origin + row * (cell + gap), cell, cell);
      if (row == 1 && col == 2) {
        p.setBrush(QColor(0, 0, 0, 90));
        p.drawRoundedRect(r.translated(6, 8), 8, 8);
        r.translate(-6, -8);
      }
      p.setBrush(QColor::fromHsv(hue, 170, value));
      p.drawRoundedRect(r, 8, 8);
    }
  return img;
}

bool Icons(const QString& hicolor) {
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString folder = hicolor + QStringLiteral("/%1x%1/apps").arg(size);
    if (!QDir().mkpath(folder)) {
      std::fprintf(stderr, "starter: cannot make %s\n", qPrintable(folder));
      return false;
    }
    if (!Save(Icon(size), folder + "/quiltorpro.png")) return false;
  }
  return true;
}

QtMessageHandler passOn = nullptr;

// Many wallpapers carry colour profiles the toolkit's profile reader and
// libpng find fault with, each worth a warning: hundreds of lines while the
// library is cut. The pictures are read all the same, so those warnings are
// not the installing user's business; everything else is passed on.
void QuietProfileWarnings(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
  const bool profile = (context.category && std::strcmp(context.category, "qt.gui.icc") == 0) ||
                       message.startsWith(QLatin1String("libpng warning: iCCP"));
  if ((type == QtWarningMsg || type == QtInfoMsg) && profile) return;
  passOn(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  passOn = qInstallMessageHandler(QuietProfileWarnings);
  QGuiApplication app(argc, argv);
  QStringList a = app.arguments();
  bool ok = false;
  if (a.size() == 3 && a[1] == "masks")
    ok = Masks(a[2]);
  else if (a.size() == 3 && a[1] == "textures")
    ok = Textures(a[2]);
  else if (a.size() >= 7 && a[1] == "tiles")
    ok = Tiles(a[2], a[3], a[4].toInt(), std::max(1, a[5].toInt()), a.mid(6));
  else if (a.size() == 5 && a[1] == "source")
    ok = Source(a[2], a[3].toInt(), a[4]);
  else if (a.size() == 3 && a[1] == "icon")
    ok = Icons(a[2]);
  else if (a.size() >= 7 && a[1] == "credits") {
    std::vector<std::string> pictures;
    for (const QString& p : a.mid(6)) pictures.push_back(p.toStdString());
    ok = starter::Credits(a[2].toStdString(), a[3].toStdString(), a[4].toStdString(),
                          a[5].toStdString(), pictures);
  } else
    std::fprintf(stderr,
                 "usage: quiltorpro-starter masks|textures|tiles|source|icon|credits ...\n");
  return ok ? 0 : 1;
}
