// Small bitmaps written as grids of letters, one letter per pixel:
// K black, W white, R red, G green, B blue, Y yellow, C cyan, M magenta (the
// key colour), S silver, D dark grey; '?' marks a colour without a letter.
#pragma once

#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>

#include "platform/Graphics.h"

namespace skintest {

// A pixel of a grabbed window without its alpha, to compare with 0xRRGGBB.
inline QRgb Rgb(const QImage& image, QPoint p) {
  return image.pixel(p) & 0xFFFFFF;
}

// True when a pixel of the image in R has colour C.
inline bool HasColor(const QImage& image, const QRect& r, const QColor& c) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (c.rgb() & 0xFFFFFF)) return true;
  return false;
}

inline platform::TColor ColorOf(char c) {
  switch (c) {
    case 'K':
      return 0x000000;
    case 'W':
      return 0xFFFFFF;
    case 'R':
      return 0x0000FF;
    case 'G':
      return 0x00FF00;
    case 'B':
      return 0xFF0000;
    case 'Y':
      return 0x00FFFF;
    case 'C':
      return 0xFFFF00;
    case 'M':
      return 0xFF00FF;
    case 'S':
      return 0xC0C0C0;
    case 'D':
      return 0x404040;
    default:
      return 0x123456;
  }
}

inline char LetterOf(platform::TColor c) {
  for (char l : std::string("KWRGBYCMSD"))
    if (ColorOf(l) == c) return l;
  return '?';
}

inline void Fill(platform::TBitmap& b, const std::vector<std::string>& rows) {
  b.SetPixelFormat(platform::pf24bit);
  b.SetSize(rows.empty() ? 0 : static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x) {
      platform::TColor c = ColorOf(rows[static_cast<size_t>(y)][static_cast<size_t>(x)]);
      p[3 * x] = static_cast<uint8_t>(c >> 16);
      p[3 * x + 1] = static_cast<uint8_t>(c >> 8);
      p[3 * x + 2] = static_cast<uint8_t>(c);
    }
  }
}

// Pixels of a 24- or 32-bit bitmap as letters.
inline std::vector<std::string> Grid(const platform::TBitmap& b) {
  std::vector<std::string> rows;
  const int bpp = b.BitsPerPixel() / 8;
  for (int y = 0; y < b.Height(); ++y) {
    std::string row;
    const uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x)
      row += LetterOf(platform::RGB(p[bpp * x + 2], p[bpp * x + 1], p[bpp * x]));
    rows.push_back(row);
  }
  return rows;
}

inline std::string BmpFile(const std::vector<std::string>& rows) {
  platform::TBitmap b;
  Fill(b, rows);
  platform::TMemoryStream s;
  b.SaveToStream(s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

}  // namespace skintest
