// The magic wand on generated pictures with known regions.
#include "imaging/processing/imagingproc_MagicWand.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "imaging/core/iemask.h"
#include "imaging/processing/tests/ProcTestUtil.h"

namespace imaging {
namespace {

using platform::TPoint;

// A 24-bit picture from rows of letters: each letter one colour.
std::unique_ptr<TIEBitmap> Picture(const std::vector<std::string>& rows) {
  auto b = std::make_unique<TIEBitmap>(static_cast<int>(rows[0].size()),
                                       static_cast<int>(rows.size()), ie24RGB);
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) {
      const uint8_t c = static_cast<uint8_t>(rows[y][x]);
      b->SetPixel24(x, y, TRGB{c, static_cast<uint8_t>(c * 2), static_cast<uint8_t>(c * 3)});
    }
  return b;
}

// The mask as rows of '#' (marked) and '.'.
std::vector<std::string> Marked(const TIEMask& m) {
  std::vector<std::string> out(m.Height, std::string(m.Width, '.'));
  for (int y = 0; y < m.Height; ++y)
    for (int x = 0; x < m.Width; ++x)
      if (m.GetPixel(x, y)) out[y][x] = '#';
  return out;
}

const std::vector<std::string> kScene = {
    "aaaaaaaaaa",  //
    "abbbaaaaca",  //
    "abbbaacccc",  //
    "aaaaaacaac",  //
    "aaaaaaaaac",  //
};

TEST(FloodFillToMask, MarksTheConnectedRegionOnly) {
  auto b = Picture(kScene);
  const struct {
    const char* name;
    int x, y;
    bool maxFilter;
    std::vector<std::string> mask;
  } cases[] = {
      {"a block",
       2,
       2,
       false,
       {"..........", ".###......", ".###......", "..........", ".........."}},
      {"grown by a pixel",
       2,
       2,
       true,
       {"#####.....", "#####.....", "#####.....", "#####.....", ".........."}},
      // c at (6, 3) touches the others by an edge; (9, 3) and (9, 4) too.
      {"a branching region",
       8,
       1,
       false,
       {"..........", "........#.", "......####", "......#..#", ".........#"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEMask m;
    m.AllocateBits(10, 5, 1);
    m.Clear();
    FloodFillToMask(b.get(), c.x, c.y, c.maxFilter, 0, &m, 1);
    EXPECT_EQ(Marked(m), c.mask);
  }
  // A seed outside changes nothing.
  TIEMask m;
  m.AllocateBits(10, 5, 8);
  m.Clear();
  FloodFillToMask(b.get(), 10, 0, false, 0, &m, 255);
  SelectSimilarColors(b.get(), -1, 0, 0, &m, 255);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_TRUE(TraceColorRegion(b.get(), 0, 5, false, 0).empty());
}

TEST(FloodFillToMask, ToleranceAndCheckerboards) {
  // Tolerance 0 on a checkerboard fills the seed alone (diagonals do not
  // connect); the similar colours are every second pixel.
  auto board = Picture({"xoxo", "oxox", "xoxo"});
  TIEMask m;
  m.AllocateBits(4, 3, 1);
  m.Clear();
  FloodFillToMask(board.get(), 1, 1, false, 0, &m, 1);
  EXPECT_EQ(Marked(m), (std::vector<std::string>{"....", ".#..", "...."}));
  m.Clear();
  SelectSimilarColors(board.get(), 1, 1, 0, &m, 1);
  EXPECT_EQ(Marked(m), (std::vector<std::string>{"#.#.", ".#.#", "#.#."}));
  // 'x' and 'o' differ by 9 in red: within a tolerance of 27 for every channel.
  m.Clear();
  FloodFillToMask(board.get(), 1, 1, false, 27, &m, 1);
  EXPECT_EQ(Marked(m), (std::vector<std::string>{"####", "####", "####"}));
}

TEST(TraceColorRegion, OutlinesRunAlongPixelCorners) {
  auto single = Picture({"aaaaaa", "aaaaaa", "aaaaaa", "aaaaaa", "aaaaaa", "aaabaa", "aaaaaa"});
  EXPECT_EQ(TraceColorRegion(single.get(), 3, 5, false, 0),
            (std::vector<TPoint>{{3, 5}, {4, 5}, {4, 5}, {4, 6}, {4, 6}, {3, 6}, {3, 6}, {3, 5}}));

  // The corners of the outline are those of the region: an L, the L with
  // its box filled by the 3 x 3 growth (which stays inside the region's
  // box), and the whole picture, whose outline runs along its edges.
  const std::vector<std::string> ell = {"aaaaa", "abbba", "abaaa", "aaaaa"};
  const struct {
    const char* name;
    std::vector<std::string> picture;
    int x, y;
    bool maxFilter;
    std::set<std::pair<int, int>> corners;
  } cases[] = {
      {"L", ell, 1, 1, false, {{1, 1}, {4, 1}, {4, 2}, {2, 2}, {2, 3}, {1, 3}}},
      {"L grown", ell, 1, 1, true, {{1, 1}, {4, 1}, {4, 3}, {1, 3}}},
      {"whole picture", {"aaaa", "aaaa", "aaaa"}, 0, 0, false, {{0, 0}, {4, 0}, {4, 3}, {0, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = Picture(c.picture);
    std::set<std::pair<int, int>> got;
    for (const TPoint& p : TraceColorRegion(b.get(), c.x, c.y, c.maxFilter, 0))
      got.insert({p.X, p.Y});
    EXPECT_EQ(got, c.corners);
  }
}

}  // namespace
}  // namespace imaging
