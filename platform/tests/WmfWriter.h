// Builds small Windows metafiles for tests and fuzz seeds: a window, solid
// and pattern brushes and pens, rectangles, flood fills, text, bitmaps and
// block transfers through raster operations, with or without the placeable
// header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform::testing {

class TWmfWriter {
 public:
  void SetWindowOrg(int16_t x, int16_t y) { Record(0x020B, {y, x}); }
  void SetWindowExt(int16_t w, int16_t h) { Record(0x020C, {h, w}); }
  // Colours are red in the low byte, as the file stores them.
  void SolidBrush(uint32_t rgb) {
    Record(0x02FC, {0, int16_t(rgb & 0xFFFF), int16_t(rgb >> 16), 0});
    Select();
  }
  void NullPen() {
    Record(0x02FA, {5, 0, 0, 0, 0});
    Select();
  }
  void SolidPen(uint32_t rgb, int16_t width) {
    Record(0x02FA, {0, width, 0, int16_t(rgb & 0xFFFF), int16_t(rgb >> 16)});
    Select();
  }
  void NullBrush() {
    Record(0x02FC, {1, 0, 0, 0});
    Select();
  }
  // The area bounded by pixels of the colour.
  void FloodFill(int16_t x, int16_t y, uint32_t rgb) {
    Record(0x0419, {int16_t(rgb & 0xFFFF), int16_t(rgb >> 16), y, x});
  }
  // Mode 1 fills the area of pixels of the colour, 0 the area bounded by it.
  void ExtFloodFill(int16_t x, int16_t y, uint32_t rgb, int16_t mode) {
    Record(0x0548, {mode, int16_t(rgb & 0xFFFF), int16_t(rgb >> 16), y, x});
  }
  void Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    Record(0x041B, {bottom, right, top, left});
  }
  void Ellipse(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    Record(0x0418, {bottom, right, top, left});
  }
  // An open line through the points.
  void Polyline(const std::vector<std::pair<int16_t, int16_t>>& points) {
    std::vector<uint8_t> b;
    Put16(b, uint16_t(points.size()));
    for (auto [x, y] : points) Put16(b, uint16_t(x)), Put16(b, uint16_t(y));
    Raw(0x0325, b);
  }
  // Counter-clockwise from the start point to the end point.
  void Pie(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t xStart, int16_t yStart,
           int16_t xEnd, int16_t yEnd) {
    Record(0x081A, {yEnd, xEnd, yStart, xStart, bottom, right, top, left});
  }
  // Selects the object made Index-th (from 0) again.
  void SelectObject(int16_t index) { Record(0x012D, {index}); }
  // Makes a solid pen without selecting it; deletes the object in a place
  // of the table.
  void MakeSolidPen(uint32_t rgb, int16_t width) {
    Record(0x02FA, {0, width, 0, int16_t(rgb & 0xFFFF), int16_t(rgb >> 16)});
    ++objects_;
  }
  void DeleteObject(int16_t index) { Record(0x01F0, {index}); }
  // 6 aligns text at its centre, 2 at its right end; 0 at its left.
  void TextAlign(int16_t align) { Record(0x012E, {align}); }
  void TextColor(uint32_t rgb) { Record(0x0209, {int16_t(rgb & 0xFFFF), int16_t(rgb >> 16)}); }
  // A font Height units high (negative: the glyphs' height), of the weight
  // and italic as asked, selected; gives its place in the table of objects.
  int16_t Font(int16_t height, const char* face, int16_t weight = 400, bool italic = false) {
    std::vector<uint8_t> b;
    for (int16_t v : {height, int16_t(0), int16_t(0), int16_t(0), weight}) Put16(b, uint16_t(v));
    b.push_back(uint8_t(italic));
    b.insert(b.end(), 7, 0);
    for (const char* c = face; *c; ++c) b.push_back(uint8_t(*c));
    b.resize(18 + 32, 0);
    Raw(0x02FB, b);
    Select();
    return int16_t(objects_ - 1);
  }
  void TextOut(int16_t x, int16_t y, const std::string& text) {
    std::vector<uint8_t> b;
    Put16(b, uint16_t(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    if (b.size() % 2) b.push_back(0);
    Put16(b, uint16_t(y));
    Put16(b, uint16_t(x));
    Raw(0x0521, b);
  }
  // The text with the advance of each character given, in units.
  void ExtTextOut(int16_t x, int16_t y, const std::string& text,
                  const std::vector<int16_t>& advances) {
    std::vector<uint8_t> b;
    for (int16_t v : {y, x, int16_t(text.size()), int16_t(0)}) Put16(b, uint16_t(v));
    b.insert(b.end(), text.begin(), text.end());
    if (b.size() % 2) b.push_back(0);
    for (int16_t a : advances) Put16(b, uint16_t(a));
    Raw(0x0A32, b);
  }
  // A 24-bit picture given top row first (red in the low byte of each
  // value), stretched over the rectangle through the raster operation Rop.
  void StretchDib(int16_t x, int16_t y, int16_t w, int16_t h, int width,
                  const std::vector<uint32_t>& rgbTopDown, uint32_t rop = 0x00CC0020) {
    StretchDib(x, y, w, h, width, int(rgbTopDown.size()) / width, Dib24(width, rgbTopDown), rop);
  }
  // The same of a device-independent bitmap of Width x Height pixels given
  // whole: its header, colours and rows.
  void StretchDib(int16_t x, int16_t y, int16_t w, int16_t h, int width, int height,
                  const std::vector<uint8_t>& dib, uint32_t rop) {
    std::vector<uint8_t> b;
    Put32(b, rop);
    for (int16_t v :
         {int16_t(0), int16_t(height), int16_t(width), int16_t(0), int16_t(0), h, w, y, x})
      Put16(b, uint16_t(v));
    b.insert(b.end(), dib.begin(), dib.end());
    Raw(0x0F43, b);
  }
  // The same as a stretched block transfer of a bitmap.
  void DibStretchBlt(int16_t x, int16_t y, int16_t w, int16_t h, int width,
                     const std::vector<uint32_t>& rgbTopDown, uint32_t rop) {
    DibStretchBlt(x, y, w, h, width, int(rgbTopDown.size()) / width, Dib24(width, rgbTopDown), rop);
  }
  void DibStretchBlt(int16_t x, int16_t y, int16_t w, int16_t h, int width, int height,
                     const std::vector<uint8_t>& dib, uint32_t rop) {
    std::vector<uint8_t> b;
    Put32(b, rop);
    for (int16_t v : {int16_t(height), int16_t(width), int16_t(0), int16_t(0), h, w, y, x})
      Put16(b, uint16_t(v));
    b.insert(b.end(), dib.begin(), dib.end());
    Raw(0x0B41, b);
  }
  // A block transfer of a bitmap of W x H pixels onto X, Y.
  void DibBitBlt(int16_t x, int16_t y, int width, const std::vector<uint32_t>& rgbTopDown,
                 uint32_t rop) {
    DibBitBlt(x, y, width, int(rgbTopDown.size()) / width, Dib24(width, rgbTopDown), rop);
  }
  void DibBitBlt(int16_t x, int16_t y, int width, int height, const std::vector<uint8_t>& dib,
                 uint32_t rop) {
    std::vector<uint8_t> b;
    Put32(b, rop);
    for (int16_t v : {int16_t(0), int16_t(0), int16_t(height), int16_t(width), y, x})
      Put16(b, uint16_t(v));
    b.insert(b.end(), dib.begin(), dib.end());
    Raw(0x0940, b);
  }
  // The rectangle combined with the selected brush through Rop.
  void PatBlt(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t rop) {
    std::vector<uint8_t> b;
    Put32(b, rop);
    for (int16_t v : {h, w, y, x}) Put16(b, uint16_t(v));
    Raw(0x061D, b);
  }
  // A pattern brush of a 24-bit picture given as StretchDib takes it, made
  // and selected.
  void PatternBrush(int width, const std::vector<uint32_t>& rgbTopDown) {
    PatternBrush(Dib24(width, rgbTopDown));
  }
  void PatternBrush(const std::vector<uint8_t>& dib) {
    std::vector<uint8_t> b;
    Put16(b, 5);  // a brush of a device-independent bitmap
    Put16(b, 0);  // whose colours are colours
    b.insert(b.end(), dib.begin(), dib.end());
    Raw(0x0142, b);
    Select();
  }
  void Raw(uint16_t function, const std::vector<uint8_t>& params) {
    const uint32_t words = 3 + uint32_t(params.size() + 1) / 2;
    Put32(body_, words);
    Put16(body_, function);
    body_.insert(body_.end(), params.begin(), params.end());
    if (params.size() % 2) body_.push_back(0);
    maxRecord_ = std::max(maxRecord_, words);
  }
  void Record(uint16_t function, std::initializer_list<int16_t> params) {
    const uint32_t words = 3 + uint32_t(params.size());
    Put32(body_, words);
    Put16(body_, function);
    for (int16_t p : params) Put16(body_, uint16_t(p));
    maxRecord_ = std::max(maxRecord_, words);
  }

  // The metafile: the placeable header when Inch is not 0, then the header,
  // the records and the end record.
  std::vector<uint8_t> Bytes(uint16_t inch = 0, int16_t left = 0, int16_t top = 0,
                             int16_t right = 0, int16_t bottom = 0) const {
    std::vector<uint8_t> records = body_;
    Put32(records, 3);
    Put16(records, 0);
    std::vector<uint8_t> out;
    if (inch != 0) {
      Put32(out, 0x9AC6CDD7u);
      for (int16_t v : {int16_t(0), left, top, right, bottom}) Put16(out, uint16_t(v));
      Put16(out, inch);
      Put32(out, 0);
      uint16_t sum = 0;
      for (size_t i = 0; i < out.size(); i += 2) sum ^= uint16_t(out[i] | out[i + 1] << 8);
      Put16(out, sum);
    }
    Put16(out, 1);
    Put16(out, 9);
    Put16(out, 0x300);
    Put32(out, uint32_t(18 + records.size()) / 2);
    Put16(out, uint16_t(objects_));
    Put32(out, maxRecord_);
    Put16(out, 0);
    out.insert(out.end(), records.begin(), records.end());
    return out;
  }

 private:
  void Select() { Record(0x012D, {int16_t(objects_++)}); }
  // A 24-bit device-independent bitmap with its header, stored bottom row
  // first.
  static std::vector<uint8_t> Dib24(int width, const std::vector<uint32_t>& rgbTopDown) {
    const int height = int(rgbTopDown.size()) / width;
    const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
    std::vector<uint8_t> b;
    for (uint32_t v : {40u, uint32_t(width), uint32_t(height)}) Put32(b, v);
    Put16(b, 1);
    Put16(b, 24);
    for (uint32_t v : {0u, stride * uint32_t(height), 0u, 0u, 0u, 0u}) Put32(b, v);
    for (int row = height - 1; row >= 0; --row) {
      const size_t start = b.size();
      for (int col = 0; col < width; ++col) {
        const uint32_t c = rgbTopDown[size_t(row * width + col)];
        b.push_back(uint8_t(c >> 16));
        b.push_back(uint8_t(c >> 8));
        b.push_back(uint8_t(c));
      }
      b.resize(start + stride, 0);
    }
    return b;
  }
  static void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
  }
  static void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, uint16_t(x));
    Put16(v, uint16_t(x >> 16));
  }

  std::vector<uint8_t> body_;
  uint32_t maxRecord_ = 3;
  int objects_ = 0;
};

}  // namespace platform::testing
