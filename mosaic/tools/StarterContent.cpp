// Makes the starter content of a new installation: mask and texture
// pictures drawn here, and tile pictures and a source picture cut from
// photographs the installer supplies.
//
//   quiltorpro-starter masks FOLDER
//   quiltorpro-starter textures FOLDER
//   quiltorpro-starter tiles TILEFOLDER LISTFILE SIZE PHOTO...
//   quiltorpro-starter source FILE WIDTH PHOTO
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>
#include <fstream>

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

  // Overlay masks: the tile shows where the picture is dark, and the colours
  // multiply it: a raised bevel and a rounded frame.
  QImage bevel(MaskSize, MaskSize, QImage::Format_ARGB32);
  for (int y = 0; y < MaskSize; ++y)
    for (int x = 0; x < MaskSize; ++x) {
      int edge = std::min({x, y, MaskSize - 1 - x, MaskSize - 1 - y});
      int v = 0;
      if (edge < 20) v = (x < MaskSize - y) ? 225 - edge * 4 : 70 + edge;  // light top-left
      bevel.setPixel(x, y, qRgba(v, v, v, 255));
    }
  ok = ok && Save(bevel, folder + "/o32_bevel.bmp");
  QImage frame(MaskSize, MaskSize, QImage::Format_ARGB32);
  frame.fill(QColor(255, 255, 255));
  {
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(60, 60, 60));
    p.setPen(QPen(QColor(150, 150, 150), 6));
    p.drawRoundedRect(QRectF(14, 14, MaskSize - 28, MaskSize - 28), 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0));
    p.drawRoundedRect(QRectF(22, 22, MaskSize - 44, MaskSize - 44), 24, 24);
  }
  return ok && Save(frame, folder + "/o32_frame.bmp");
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

// Cuts each photograph into square tiles of Size pixels: a grid of
// overlapping crops, so one photograph gives several tiles.
bool Tiles(const QString& folder, const QString& listFile, int size, const QStringList& photos) {
  std::ofstream list(listFile.toStdString(), std::ios::binary);
  int count = 0;
  for (const QString& photo : photos) {
    QImage img = ReadPhoto(photo);
    if (img.isNull()) continue;
    int side = std::min(img.width(), img.height()) / 2;
    for (int gy = 0; gy < 3; ++gy)
      for (int gx = 0; gx < 4; ++gx) {
        int x = (img.width() - side) * gx / 3, y = (img.height() - side) * gy / 2;
        QImage tile = img.copy(x, y, side, side)
                          .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QString name = folder + QStringLiteral("/tile%1.jpg").arg(++count, 4, 10, QLatin1Char('0'));
        if (!Save(tile.convertToFormat(QImage::Format_RGB32), name, 88)) return false;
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

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QStringList a = app.arguments();
  bool ok = false;
  if (a.size() == 3 && a[1] == "masks")
    ok = Masks(a[2]);
  else if (a.size() == 3 && a[1] == "textures")
    ok = Textures(a[2]);
  else if (a.size() >= 6 && a[1] == "tiles")
    ok = Tiles(a[2], a[3], a[4].toInt(), a.mid(5));
  else if (a.size() == 5 && a[1] == "source")
    ok = Source(a[2], a[3].toInt(), a[4]);
  else
    std::fprintf(stderr, "usage: quiltorpro-starter masks|textures|tiles|source ...\n");
  return ok ? 0 : 1;
}
