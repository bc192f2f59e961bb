// Crafted metafiles of a few bytes whose records the painter fills over the
// whole picture again and again: what the bound of a drawing's work is
// tested, measured and fuzzed with. Their frames are 100,000 pixels a side
// at 96 pixels an inch, far past the raster limit, so that they are drawn
// at the limit.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Metafile.h"
#include "platform/tests/EmfWriter.h"
#include "platform/tests/WmfWriter.h"

namespace platform::testing {

// The frames' side in pixels.
constexpr int32_t kCraftedSide = 100000;

// An enhanced metafile's bytes with its frame kCraftedSide pixels a side
// (Side when given).
inline std::vector<uint8_t> CraftedBytes(const TEmfWriter& w, int32_t side = kCraftedSide) {
  // The frame in hundredths of a millimetre, at 96 pixels an inch.
  const int32_t frame = int32_t(std::lround(side * 2540.0 / 96));
  return w.Bytes(frame, frame);
}

// A metafile read from Bytes.
inline TMetafile LoadedMetafile(const std::vector<uint8_t>& bytes) {
  TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
  TMetafile m;
  m.LoadFromStream(in);
  return m;
}

// Count characters stacked at one place, every advance 0, in a font 100,000
// units (the writer's device pixels, past the frame's side) high.
inline TEmfWriter StackedText(int count) {
  TEmfWriter w;
  w.Font(100000, u"DejaVu Sans");
  w.TextColor(0x0000FF);
  w.Transparent();
  w.TextOut(0, 0, std::u16string(size_t(count), u'W'), 0, std::vector<int32_t>(size_t(count), 0));
  return w;
}

// Count compact text records of one character each at one place, in a
// font 100,000 units high.
inline TEmfWriter StackedTextRecords(int count) {
  TEmfWriter w;
  w.Font(100000, u"DejaVu Sans");
  w.TextColor(0x0000FF);
  w.Transparent();
  for (int i = 0; i < count; ++i) w.SmallTextOut(0, 0, 0x100, {}, u"W");
  return w;
}

// Count rectangles, each over the whole picture.
inline TEmfWriter CoveringRectangles(int count) {
  TEmfWriter w;
  w.Brush(0x0000FF);
  for (int i = 0; i < count; ++i) w.Rectangle(-10, -10, 2 * kCraftedSide, 2 * kCraftedSide);
  return w;
}

// Count ellipses, each over the whole picture, filled with a hatched brush
// over the background colour: a figure the painter works out row by row.
inline TEmfWriter CoveringEllipses(int count) {
  TEmfWriter w;
  w.Brush(0x0000FF, 2, 5);
  for (int i = 0; i < count; ++i)
    w.Ellipse(-kCraftedSide, -kCraftedSide, 3 * kCraftedSide, 3 * kCraftedSide);
  return w;
}

// A metafile of Count rectangles, each over the whole picture: 25,000 units
// a side, 24 of them an inch (so many that the frame is Side pixels a side,
// when given).
inline std::vector<uint8_t> CoveringWmfRectangles(int count, int32_t side = kCraftedSide) {
  TWmfWriter w;
  w.SetWindowExt(25000, 25000);
  w.SolidBrush(0x0000FF);
  for (int i = 0; i < count; ++i) w.Rectangle(-10, -10, 25010, 25010);
  const auto inch = uint16_t(std::lround(25000.0 * 96 / side));
  return w.Bytes(inch, 0, 0, 25000, 25000);
}

// A metafile of Count ellipses, each over the whole picture, filled with a
// brush of a pattern, its frame as CoveringWmfRectangles has it.
inline std::vector<uint8_t> CoveringWmfEllipses(int count, int32_t side = kCraftedSide) {
  TWmfWriter w;
  w.SetWindowExt(25000, 25000);
  w.PatternBrush(2, {0x0000FF, 0xFF0000});
  for (int i = 0; i < count; ++i) w.Ellipse(-25000, -25000, 32767, 32767);
  const auto inch = uint16_t(std::lround(25000.0 * 96 / side));
  return w.Bytes(inch, 0, 0, 25000, 25000);
}

// A metafile of Count bitmaps of one pixel each stretched over the whole
// picture, each inverting it where its pixel is white (the exclusive or of
// source and picture), its frame as CoveringWmfRectangles has it: the
// player works out every pixel of the picture for each.
inline std::vector<uint8_t> InvertingWmfBitmaps(int count, int32_t side = kCraftedSide) {
  TWmfWriter w;
  w.SetWindowExt(25000, 25000);
  for (int i = 0; i < count; ++i) w.StretchDib(-10, -10, 25020, 25020, 1, {0xFFFFFF}, 0x00660046);
  const auto inch = uint16_t(std::lround(25000.0 * 96 / side));
  return w.Bytes(inch, 0, 0, 25000, 25000);
}

// A metafile of Count filled rectangles over the whole picture (each a
// pattern fill, each pixel of the picture worked out with its pattern) of
// a brush of the pattern of Side x Side pixels, then Small figures of a
// pixel or so in it, its frame as CoveringWmfRectangles has it.
inline std::vector<uint8_t> PatternBrushWmf(int count, int pattern, int small,
                                            int32_t side = kCraftedSide) {
  TWmfWriter w;
  w.SetWindowExt(25000, 25000);
  w.NullPen();
  std::vector<uint32_t> pixels(size_t(pattern) * size_t(pattern));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 3 ? 0x0000FF : 0xFF0000;
  w.PatternBrush(pattern, pixels);
  for (int i = 0; i < count; ++i) w.PatBlt(-10, -10, 25020, 25020, 0x00F00021);
  for (int i = 0; i < small; ++i) {
    const auto x = int16_t(i % 200 * 100), y = int16_t(i / 200 % 200 * 100);
    w.Rectangle(x, y, int16_t(x + 4), int16_t(y + 4));
  }
  const auto inch = uint16_t(std::lround(25000.0 * 96 / side));
  return w.Bytes(inch, 0, 0, 25000, 25000);
}

// A metafile of Count characters stacked at one place, every advance 0, in
// a font 25,000 units high, its frame as CoveringWmfRectangles has it.
inline std::vector<uint8_t> StackedWmfText(int count, int32_t side = kCraftedSide) {
  TWmfWriter w;
  w.SetWindowExt(25000, 25000);
  w.TextColor(0x0000FF);
  w.Font(25000, "DejaVu Sans");
  w.ExtTextOut(0, 0, std::string(size_t(count), 'W'), std::vector<int16_t>(size_t(count), 0));
  const auto inch = uint16_t(std::lround(25000.0 * 96 / side));
  return w.Bytes(inch, 0, 0, 25000, 25000);
}

// Records texts of Count tiny characters each (at most 12,000), every
// character's advance given, in rows down the picture, in a window of
// 25,000 units a side over the frame (kCraftedSide pixels a side, or Side):
// about 72 KB a text of 12,000.
inline TEmfWriter TinyText(int records, int count, int32_t side = kCraftedSide) {
  TEmfWriter w;
  w.SetMapMode(8);
  w.SetWindowExt(25000, 25000);
  // The frame in the writer's device pixels, a quarter of a millimetre.
  const auto device = int32_t(std::lround(side * 25.4 / 96 * 4));
  w.SetViewportExt(device, device);
  w.Font(8, u"DejaVu Sans");
  w.TextColor(0x0000FF);
  w.Transparent();
  std::u16string text(size_t(count), u'a');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(u'a' + i % 26);
  for (int i = 0; i < records; ++i)
    w.TextOut(0, 10 + i * 10 % 24000, text, 0, std::vector<int32_t>(size_t(count), 2));
  return w;
}

// Count compact texts of one tiny character each, in rows as TinyText has
// them: 40 bytes a character.
inline TEmfWriter OneCharacterTexts(int count, int32_t side = kCraftedSide) {
  TEmfWriter w = TinyText(0, 0, side);
  for (int i = 0; i < count; ++i)
    w.SmallTextOut(i % 12000 * 2, 10 + i / 12000 * 10, 0x300, {}, u"a");
  return w;
}

// A metafile of Records texts of Count tiny characters each (at most
// 12,000), every character's advance given, in rows down the picture (from
// Left on), its frame as CoveringWmfRectangles has it: about 36 KB a text
// of 12,000.
inline std::vector<uint8_t> TinyWmfText(int records, int count, int32_t side = kCraftedSide,
                                        int16_t left = 0) {
  TWmfWriter w;
  w.SetWindowExt(25000, 25000);
  w.TextColor(0x0000FF);
  w.Font(8, "DejaVu Sans");
  std::string text(size_t(count), 'a');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
  for (int i = 0; i < records; ++i)
    w.ExtTextOut(left, int16_t(10 + i * 10 % 24000), text, std::vector<int16_t>(size_t(count), 2));
  const auto inch = uint16_t(std::lround(25000.0 * 96 / side));
  return w.Bytes(inch, 0, 0, 25000, 25000);
}

// A metafile of Count texts of one character each with its advance, in
// rows as TinyWmfText has them, tiny, or in each of Fonts fonts in turn: of
// sizes 25 units (a pixel at 1000 pixels a side) apart, or tiny of faces of
// names of their own when Named. 18 bytes a text, 26 in more than one
// font.
inline std::vector<uint8_t> OneCharacterWmfTexts(int count, int fonts = 1, bool named = false,
                                                 int32_t side = kCraftedSide) {
  TWmfWriter w;
  w.SetWindowExt(25000, 25000);
  w.TextColor(0x0000FF);
  for (int i = 0; i < fonts; ++i)
    w.Font(int16_t(named ? 8 : 8 + 25 * i),
           named ? ("Face " + std::to_string(i)).c_str() : "DejaVu Sans");
  for (int i = 0; i < count; ++i) {
    if (fonts > 1) w.SelectObject(int16_t(i % fonts));
    w.ExtTextOut(int16_t(i % 12000 * 2), int16_t(10 + i / 12000 * 10), "a", {2});
  }
  const auto inch = uint16_t(std::lround(25000.0 * 96 / side));
  return w.Bytes(inch, 0, 0, 25000, 25000);
}

// A metafile that makes Objects pens and keeps them (deletes each at once
// when not Kept), then draws Records small rectangles, its frame as
// CoveringWmfRectangles has it.
inline std::vector<uint8_t> KeptObjectsWmf(int objects, int records, bool kept = true,
                                           int32_t side = kCraftedSide) {
  TWmfWriter w;
  w.SetWindowExt(25000, 25000);
  w.SolidBrush(0x0000FF);
  for (int i = 0; i < objects; ++i) {
    w.MakeSolidPen(0xFF0000, 1);
    if (!kept) w.DeleteObject(1);
  }
  for (int i = 0; i < records; ++i) {
    const auto x = int16_t(i % 200 * 100), y = int16_t(i / 200 % 200 * 100);
    w.Rectangle(x, y, int16_t(x + 10), int16_t(y + 10));
  }
  const auto inch = uint16_t(std::lround(25000.0 * 96 / side));
  return w.Bytes(inch, 0, 0, 25000, 25000);
}

// One polygon of Points points zig-zagging from the top of the picture to
// its bottom and back, across its width, filled black with no pen: each of
// its edges crosses every row. 8 bytes a point.
inline TEmfWriter ZigZagPolygon(int points) {
  TEmfWriter w;
  w.Pen(0, 0, 5);
  w.Brush(0x000000);
  std::vector<uint32_t> v = {0, 0, uint32_t(kCraftedSide), uint32_t(kCraftedSide),
                             uint32_t(points)};
  for (int i = 0; i < points; ++i)
    v.insert(v.end(),
             {uint32_t(int64_t(i) * kCraftedSide / points), uint32_t(i % 2 ? kCraftedSide : 0)});
  w.Raw(3, v);
  return w;
}

// The older format's twin, in a window of 25,000 units a side over its
// frame (kCraftedSide pixels a side, or Side): 4 bytes a point.
inline std::vector<uint8_t> ZigZagWmfPolygon(int points, int32_t side = kCraftedSide) {
  TWmfWriter w;
  w.SetWindowExt(25000, 25000);
  w.NullPen();
  w.SolidBrush(0x000000);
  std::vector<uint8_t> params = {uint8_t(points), uint8_t(points >> 8)};
  for (int i = 0; i < points; ++i) {
    const auto x = uint16_t(int64_t(i) * 25000 / points), y = uint16_t(i % 2 ? 25000 : 0);
    params.insert(params.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)});
  }
  w.Raw(0x0324, params);
  const auto inch = uint16_t(std::lround(25000.0 * 96 / side));
  return w.Bytes(inch, 0, 0, 25000, 25000);
}

// The square the clip records of ClipRecordsWmf take out of the clip the
// I-th time, of Count, in its window's units: left, top and side.
inline std::array<int16_t, 3> ClipSquare(int i, int count) {
  const auto side = int16_t(std::max(1, 3000 / std::max(count, 1)));
  return {int16_t(i * 5999 / std::max(count, 1)), int16_t(i * 5999 / std::max(count, 1)), side};
}

// A metafile of Count clip records of each kind, in turn: the clip cut to
// a rectangle a little smaller each time, and a square taken out of it
// along its diagonal, so that the clip holds more rectangles with each
// record; then a red rectangle over the picture, drawn through it. A window
// of 6000 units over a frame of Side pixels: 14 bytes a record.
inline std::vector<uint8_t> ClipRecordsWmf(int count, int32_t side) {
  TWmfWriter w;
  w.SetWindowExt(6000, 6000);
  w.NullPen();
  w.SolidBrush(0x0000FF);
  for (int i = 0; i < count; ++i) {
    const auto in = int16_t(i / 8);
    const auto [left, top, square] = ClipSquare(i, count);
    w.Record(0x0416, {int16_t(6000 - in), int16_t(6000 - in), in, in});
    w.Record(0x0415, {int16_t(top + square), int16_t(left + square), top, left});
  }
  w.Rectangle(0, 0, 6000, 6000);
  const auto inch = uint16_t(std::lround(6000.0 * 96 / side));
  return w.Bytes(inch, 0, 0, 6000, 6000);
}

// A metafile of Count records of one small triangle each, as a chart's
// markers are written (a polygon set of one polygon; or, Polygons, a
// polygon), scattered over a window of 25,000 units on a frame of Side
// pixels: 22 bytes a set.
inline std::vector<uint8_t> PolyPolygonWmfRecords(int count, int32_t side = kCraftedSide,
                                                  bool polygons = false) {
  TWmfWriter w;
  w.SetWindowExt(25000, 25000);
  w.NullPen();
  w.SolidBrush(0x000000);
  for (int i = 0; i < count; ++i) {
    const auto x = int16_t(int64_t(i) * 7919 % 24900), y = int16_t(int64_t(i) * 104729 % 24900);
    const auto x2 = int16_t(x + 100), y2 = int16_t(y + 100);
    if (polygons)
      w.Record(0x0324, {3, x, y, x2, y, x, y2});
    else
      w.Record(0x0538, {1, 3, x, y, x2, y, x, y2});
  }
  const auto inch = uint16_t(std::lround(25000.0 * 96 / side));
  return w.Bytes(inch, 0, 0, 25000, 25000);
}

// A clip of Columns narrow columns down the whole picture (a region of as
// many rectangles, set once: 16 bytes a column), then Count lines of a
// pixel, each drawn after the clip is set again: moved by nothing, or
// (Restored) brought back with the state saved when it was set.
inline TEmfWriter ReappliedClip(int columns, int count, bool restored) {
  TEmfWriter w;
  std::vector<std::array<int32_t, 4>> rects;
  const int32_t step = kCraftedSide / std::max(columns, 1);
  for (int i = 0; i < columns; ++i)
    rects.push_back({i * step, 0, i * step + std::max(step * 2 / 5, 1), kCraftedSide});
  w.ClipRegion(rects, 5);
  w.Pen(0x0000FF, 0);
  if (restored) w.SaveDc();
  for (int i = 0; i < count; ++i) {
    if (restored) {
      w.RestoreDc();
      w.SaveDc();
    } else {
      w.OffsetClip(0, 0);
    }
    const int32_t y = int32_t(int64_t(i + 1) * kCraftedSide / (count + 1));
    w.MoveTo(y, y);
    w.LineTo(y + 13, y);
  }
  return w;
}

// A metafile whose clip is cut into Columns + 1 columns by as many narrow
// rectangles taken out of it, then Count lines of a pixel, each drawn
// after the clip is brought back with the state saved when it was cut, its
// frame as CoveringWmfRectangles has it.
inline std::vector<uint8_t> ReappliedWmfClip(int columns, int count, int32_t side = kCraftedSide) {
  TWmfWriter w;
  w.SetWindowExt(25000, 25000);
  for (int i = 0; i < columns; ++i) {
    const auto left = int16_t((i + 1) * 25000 / (columns + 1));
    w.Record(0x0415, {25000, int16_t(left + 60), 0, left});
  }
  w.Record(0x001E, {});
  for (int i = 0; i < count; ++i) {
    w.Record(0x0127, {-1});
    w.Record(0x001E, {});
    const auto y = int16_t(int64_t(i + 1) * 25000 / (count + 1));
    w.Record(0x0214, {y, y});
    w.Record(0x0213, {y, int16_t(y + 3)});
  }
  const auto inch = uint16_t(std::lround(25000.0 * 96 / side));
  return w.Bytes(inch, 0, 0, 25000, 25000);
}

// A metafile of Count states saved and nothing else, each restored right
// after when Restored, made directly (a million records), with the
// placeable header's frame Side pixels a side.
inline std::vector<uint8_t> WmfOfSaves(int count, bool restored = false, int16_t side = 100) {
  std::vector<uint8_t> bytes = TWmfWriter().Bytes(96, 0, 0, side, side);
  const size_t header = 22;
  const std::vector<uint8_t> end(bytes.end() - 6, bytes.end());
  bytes.resize(bytes.size() - 6);
  // A save; a restore of the last state saved.
  const uint8_t pair[14] = {3, 0, 0, 0, 0x1E, 0, 4, 0, 0, 0, 0x27, 0x01, 0xFF, 0xFF};
  const size_t each = restored ? 14 : 6;
  size_t at = bytes.size();
  bytes.resize(at + each * size_t(count));
  for (int i = 0; i < count; ++i, at += each) std::memcpy(bytes.data() + at, pair, each);
  bytes.insert(bytes.end(), end.begin(), end.end());
  const auto words = uint32_t((bytes.size() - header) / 2);
  for (size_t i = 0; i < 4; ++i) bytes[header + 6 + i] = uint8_t(words >> (8 * i));
  // The largest record: the restore's four words.
  bytes[header + 12] = 4;
  return bytes;
}

// A metafile of Held states saved, then states saved and restored until
// it is Bytes long (or a little short of it): Cycle at a time, all restored by
// one restore of that many back, or, when Cycle is 1, each restored right
// after it is saved. Made directly, with the placeable header's frame
// Side pixels a side.
inline std::vector<uint8_t> WmfOfDeepSaves(int held, int64_t bytes, int cycle = 1,
                                           int16_t side = 100) {
  std::vector<uint8_t> out = TWmfWriter().Bytes(96, 0, 0, side, side);
  const size_t header = 22;
  const std::vector<uint8_t> end(out.end() - 6, out.end());
  out.resize(out.size() - 6);
  const uint8_t save[6] = {3, 0, 0, 0, 0x1E, 0};
  const auto back = uint16_t(-cycle);
  const uint8_t restore[8] = {4, 0, 0, 0, 0x27, 0x01, uint8_t(back), uint8_t(back >> 8)};
  out.reserve(size_t(bytes) + 64);
  for (int i = 0; i < held; ++i) out.insert(out.end(), save, save + 6);
  const size_t each = size_t(cycle) * 6 + 8;
  while (int64_t(out.size() + each + end.size()) <= bytes) {
    for (int i = 0; i < cycle; ++i) out.insert(out.end(), save, save + 6);
    out.insert(out.end(), restore, restore + 8);
  }
  out.insert(out.end(), end.begin(), end.end());
  const auto words = uint32_t((out.size() - header) / 2);
  for (size_t i = 0; i < 4; ++i) out[header + 6 + i] = uint8_t(words >> (8 * i));
  out[header + 12] = 4;
  return out;
}

// An enhanced metafile of Count states saved and nothing else, each
// restored right after when Restored, made directly (four million
// records), its frame Side pixels a side.
inline std::vector<uint8_t> EmfOfSaves(int count, bool restored = false, int32_t side = 100) {
  std::vector<uint8_t> bytes = CraftedBytes(TEmfWriter(), side);
  const std::vector<uint8_t> end(bytes.end() - 20, bytes.end());
  bytes.resize(bytes.size() - 20);
  // A save; a restore of the last state saved.
  const uint8_t pair[20] = {33, 0, 0,  0, 8, 0, 0,    0,    34,   0,
                            0,  0, 12, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  const size_t each = restored ? 20 : 8;
  size_t at = bytes.size();
  bytes.resize(at + each * size_t(count));
  for (int i = 0; i < count; ++i, at += each) std::memcpy(bytes.data() + at, pair, each);
  bytes.insert(bytes.end(), end.begin(), end.end());
  const auto size = uint32_t(bytes.size()), records = uint32_t(count) * (restored ? 2 : 1) + 2;
  for (size_t i = 0; i < 4; ++i) {
    bytes[48 + i] = uint8_t(size >> (8 * i));
    bytes[52 + i] = uint8_t(records >> (8 * i));
  }
  return bytes;
}

}  // namespace platform::testing
