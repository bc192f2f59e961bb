// What the two metafile players share: the refusal, the flood fill on the
// picture being drawn, and the enhanced-metafile player's entry points.
#pragma once

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Graphics.h"

namespace platform::metafile {

[[noreturn]] void Invalid();

// The largest bitmap a metafile may carry, in pixels.
constexpr int64_t kMaxBitmapPixels = int64_t{1} << 24;

// The rows of a band in which pixels worked out one by one are laid over
// the picture: few, so that the columns a band spans stay near those its
// pixels cover along a slant.
constexpr int kBandRows = 8;
// What a row of a band costs besides its pixels (its runs found, its share
// of laying the band), counted as pixels.
constexpr int kRowWork = 256;

// The pixel-by-pixel work a drawing on Image may do: a drawing covers its
// picture a few times over at most, and a file of a few records each over
// the whole picture would otherwise take as many times the picture's work.
// Small pictures keep room for the rounding of many small figures. The
// picture's work counts each row's own cost too.
inline int64_t WorkLimit(const QImage& image) {
  constexpr int64_t kTimesOver = 8, kLeast = int64_t{1} << 20;
  return std::max(kTimesOver * (int64_t{image.width()} + kRowWork) * image.height(), kLeast);
}
// What a drawing refuses with once its work passes that limit.
constexpr const char* kTooMuchWork = "Metafile covers its picture too many times over to be drawn";

// Fills, on Image (which Painter draws on), the area around the pixel at
// At with Brush: with Surface the area of pixels of Colour, else the area
// bounded by pixels of Colour. The painter's clip limits what is painted.
// Nothing happens for a point outside the picture. Marks is the player's
// own, kept from fill to fill: a mark for each pixel of the picture, made
// on first use and left clear, so that a fill costs what it finds, not the
// picture. Work, when given, is told the pixels looked at once the area is
// found and those painted before they are.
void FloodFill(QPainter& painter, const QImage& image, QPointF at, QColor colour, bool surface,
               const QBrush& brush, std::vector<uint8_t>& marks,
               const std::function<void(int64_t)>& work = {});

// An enhanced metafile's frame in hundredths of a millimetre, as its header
// gives it.
struct TEmfFrame {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// True when Bytes begin as an enhanced metafile does.
bool IsEnhanced(const std::vector<uint8_t>& bytes);
// Walks the records of an enhanced metafile: each must lie within the data
// and the last be the end record. Gives the header's frame. Raises
// EInvalidGraphic for one that fails, and for one drawn only in the
// extended records that a player of the plain records cannot show.
TEmfFrame CheckEnhanced(const std::vector<uint8_t>& bytes);
// Plays the records onto Image through Painter, the frame mapped onto the
// whole picture. Raises EInvalidGraphic for a record that cannot be drawn.
void PlayEnhanced(const std::vector<uint8_t>& bytes, QImage& image, QPainter& painter);
// The pixels the enhanced-metafile player has worked out one by one on this
// thread so far (transfers, shaded triangles, flood fills): what the tests
// of their bounds count.
int64_t PixelsWorked();

}  // namespace platform::metafile
