// Metafiles drawn on white at a size by the players, and their pixels read
// back, for the players' tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

#include <QImage>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/tests/EmfWriter.h"
#include "platform/tests/WmfWriter.h"

// Each test file of the players has its own copy, as when they were one file.
namespace {

struct TDrawn {
  QImage image;
  uint32_t At(int x, int y) const {
    const QRgb p = image.pixel(x, y);
    return uint32_t(qRed(p)) | uint32_t(qGreen(p)) << 8 | uint32_t(qBlue(p)) << 16;  // red low
  }
};

inline TDrawn DrawOnWhite(const platform::TMetafile& m, int size) {
  TDrawn d;
  m.Draw(size, size, platform::clWhite, d.image);
  return d;
}

inline TDrawn Draw(const std::vector<uint8_t>& bytes, int size) {
  platform::TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
  platform::TMetafile m;
  m.LoadFromStream(in);
  return DrawOnWhite(m, size);
}

// A metafile of 200 x 200 units, one a pixel at 96 pixels an inch, drawn at
// its size on white.
inline TDrawn DrawWmf(const platform::testing::TWmfWriter& w) {
  return Draw(w.Bytes(96, 0, 0, 200, 200), 200);
}

// An enhanced metafile of 50 x 50 mm, which the writer's device maps to
// 200 x 200 pixels, drawn at that size on white.
inline TDrawn DrawEnhanced(const platform::testing::TEmfWriter& w, int size = 200) {
  const std::vector<uint8_t> bytes = w.Bytes(5000, 5000);
  platform::TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
  platform::TMetafile m;
  m.LoadFromStream(in);
  EXPECT_TRUE(m.Enhanced());
  return DrawOnWhite(m, size);
}

// What an enhanced metafile's records draw, and the colours (red low) that
// must then stand at points of the 200 x 200 pixels.
struct TEnhancedCase {
  const char* name;
  std::function<void(platform::testing::TEmfWriter&)> write;
  std::vector<std::tuple<int, int, uint32_t>> expected;  // x, y, colour
};

inline void ExpectEnhancedCases(const std::vector<TEnhancedCase>& cases) {
  for (const TEnhancedCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::TEmfWriter w;
    c.write(w);
    const TDrawn d = DrawEnhanced(w);
    for (const auto& [x, y, colour] : c.expected) EXPECT_EQ(d.At(x, y), colour) << x << "," << y;
  }
}

}  // namespace
