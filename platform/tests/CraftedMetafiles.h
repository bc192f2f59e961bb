// Crafted metafiles of a few bytes whose records the painter fills over the
// whole picture again and again: what the bound of a drawing's work is
// tested, measured and fuzzed with. Their frames are 100,000 pixels a side
// at 96 pixels an inch, far past the raster limit, so that they are drawn
// at the limit.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace platform::testing
