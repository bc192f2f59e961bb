/*
 * Checks how bitmaps are stretched, copied and sampled, from the contribution tables up to whole
 * draws and the AVX2 passes. Most tests build small bitmaps with Make or Filled, choose a
 * resampler on the source, draw, and compare Pixels with values worked out by hand or by a second
 * implementation. Some tests switch shared routines through SelectResamplerRoutines or
 * SelectKernelPasses and choose again by the processor's features at their end, so that later
 * tests run with the machine's own choice. Sampling at single points runs inside BeginSampling,
 * which is called again after a setting changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "bitmap32/BM32_Blend.h"
#include "bitmap32/BM32_Resamplers.h"
#include "bitmap32/BM32_Resamplers_p.h"
#include "platform/System.h"

namespace bm32 {
namespace {

// A bitmap from rows of pixels written out.
std::unique_ptr<TBitmap32> Make(int w, int h, std::vector<TColor32> pixels) {
  auto b = std::make_unique<TBitmap32>();
  b->SetSize(w, h);
  // Pixels go in row by row; the vector must hold at least w * h of them, as it is indexed without
  // a check.
  for (int i = 0; i < w * h; ++i) b->Bits()[i] = pixels[i];
  return b;
}

std::unique_ptr<TBitmap32> Filled(int w, int h, TColor32 c) {
  return Make(w, h, std::vector<TColor32>(w * h, c));
}

// Returns a copy, so a snapshot taken before a draw keeps its values and can be compared with the
// bitmap afterwards.
std::vector<TColor32> Pixels(const TBitmap32& b) {
  return std::vector<TColor32>(b.Bits(), b.Bits() + b.Width() * b.Height());
}

// Multiplying by 0x010101 puts v in all three colour channels, so Gray(62) is 0xFF3E3E3E. v has to
// stay within 0..255, or it would spill from one channel into the next.
inline TColor32 Gray(int v) {
  return 0xFF000000u | v * 0x010101u;
}

// ---- Contribution tables ---------------------------------------------------------

TEST(ContributionTableTest, ReductionByLinearKernelMatchesHandValues) {
  // 4 -> 2 with the linear kernel: scale 0.5, support widened to 2; the
  // first centre is 0.5, so J = -1..2 weigh 32, 96, 96, 32 (J = -1 clamps to 0).
  const TMappingTable t = BuildContributionTable(0, 2, 0, 2, 0, 4, TLinearKernel());
  // Each weight is the kernel value times the scale times 256: J = 0 lies 0.5 from the centre,
  // scaled to 0.25, which gives 0.75 * 0.5 * 256 = 96.
  ASSERT_EQ(t.size(), 2u);
  const TCluster first = {{0, 32}, {0, 96}, {1, 96}, {2, 32}};
  // The second centre is 2.5, so J = 1..4 carry the same weights. J = 4 clamps to 3, which
  // therefore stands twice: clamped entries stay separate and are not merged.
  const TCluster second = {{1, 32}, {2, 96}, {3, 96}, {3, 32}};
  ASSERT_EQ(t[0].size(), first.size());
  for (size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(t[0][k].Pos, first[k].Pos);
    EXPECT_EQ(t[0][k].Weight, first[k].Weight);
    EXPECT_EQ(t[1][k].Pos, second[k].Pos);
    EXPECT_EQ(t[1][k].Weight, second[k].Weight);
  }
}

TEST(ContributionTableTest, EveryClusterSumsTo256AndStaysInTheSource) {
  for (const TKernelClass& cls : KernelClassList()) {
    const TKernelPtr kernel = cls.Create();
    // Reductions and enlargements, down to a single destination pixel. The source span starts at
    // 10, so positions counted from the start of the span instead of from the bitmap's origin
    // would fail the range checks.
    for (auto [src, dst] : {std::pair{7, 3}, {100, 33}, {3, 7}, {10, 1}, {5, 64}}) {
      SCOPED_TRACE(cls.Name + " " + std::to_string(src) + "->" + std::to_string(dst));
      const TMappingTable t = BuildContributionTable(0, dst, 0, dst, 10, 10 + src, *kernel);
      ASSERT_EQ(t.size(), static_cast<size_t>(dst));
      for (const TCluster& c : t) {
        // 256 stands for 1 in these weights. The sum must hit it exactly after rounding, since a
        // flat colour comes through a stretch unchanged only then.
        int sum = 0;
        ASSERT_FALSE(c.empty());
        for (size_t k = 0; k < c.size(); ++k) {
          sum += c[k].Weight;
          EXPECT_GE(c[k].Pos, 10);
          EXPECT_LT(c[k].Pos, 10 + src);
          // Equal neighbours are allowed because clamping at the edges repeats the first or last
          // source pixel.
          if (k > 0) {
            EXPECT_GE(c[k].Pos, c[k - 1].Pos);
          }
        }
        EXPECT_EQ(sum, 256);
      }
    }
  }
}

TEST(ContributionTableTest, DegenerateSpans) {
  TLanczosKernel k;
  // The source span 3..3 is empty, so there is nothing to weigh and the table has no clusters.
  EXPECT_TRUE(BuildContributionTable(0, 4, 0, 4, 3, 3, k).empty());
  // The clip 1..3 keeps two of the four destination pixels, and the table holds clusters for those
  // two alone. With one source pixel, a cluster collapses to one entry of full weight.
  const TMappingTable one = BuildContributionTable(0, 4, 1, 3, 5, 6, k);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[1].size(), 1u);
  EXPECT_EQ(one[1][0].Pos, 5);
  EXPECT_EQ(one[1][0].Weight, 256);
  // A kernel whose weights all round away still reads a pixel of the source,
  // also where the centre lies before the first pixel.
  TGaussianKernel tiny;
  // With 8 pixels from 2, the first centre is 0.5 * 0.25 - 0.5 = -0.375, to the left of the
  // source.
  tiny.SetWidth(0.001f);
  for (const TCluster& c : BuildContributionTable(0, 8, 0, 8, 0, 2, tiny)) {
    ASSERT_EQ(c.size(), 1u);
    EXPECT_GE(c[0].Pos, 0);
    EXPECT_LT(c[0].Pos, 2);
  }
}

// ---- Stretches of a known pattern ----------------------------------------------------

TEST(StretchTest, NearestRepeatsEachPixelAsABlock) {
  // No resampler is chosen here: a new bitmap starts with the nearest one.
  auto src = Make(2, 2, {1, 2, 3, 4});
  auto dst = Filled(4, 4, 0);
  dst->DrawBitmapRect(dst->BoundsRect(), src->BoundsRect(), src.get());
  EXPECT_EQ(Pixels(*dst), (std::vector<TColor32>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
}

TEST(StretchTest, BilinearEnlargementInBothVariants) {
  // Columns map to -0.25, 0.25, 0.75, 1.25, clamped to 0..1; the last pair
  // steps back and puts its weight on the right pixel: left weights 256, 192,
  // 64, 0 (the portable variant caps 256 at 255).
  auto src = Make(2, 2, {Gray(0), Gray(255), Gray(0), Gray(255)});
  // Equal colours mixed by the portable combine can lose one unit (its two
  // products are rounded apart): rows 1 and 2 mix the rows by 192 and 64.
  struct Case {
    bool sse2;
    std::vector<int> rows;
  };
  // For the SSE2 rows, 255 * 64 / 256 = 63.75 and 255 * 192 / 256 = 191.25 are truncated to 63 and
  // 191.
  const Case cases[] = {
      {false, {0, 63, 190, 255, 0, 63, 190, 254, 0, 63, 190, 254, 0, 63, 190, 255}},
      {true, {0, 63, 191, 255, 0, 63, 191, 255, 0, 63, 191, 255, 0, 63, 191, 255}},
  };
  // The draft resampler enlarges through the same bilinear stretch. Its
  // linear kernel gives this pattern as the SSE2 variant does; on a picture
  // of varied pixels the two part in either variant.
  std::vector<TColor32> varied(7 * 5);
  // The fixed seed gives the same picture on each run.
  std::mt19937 rng(3);
  for (auto& p : varied) p = rng();
  auto picture = Make(7, 5, varied);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sse2 ? "sse2" : "portable");
    SelectResamplerRoutines(c.sse2);
    for (const char* cls : {"TLinearResampler", "TDraftResampler"}) {
      SCOPED_TRACE(cls);
      src->SetResamplerClassName(cls);
      auto dst = Filled(4, 4, 0);
      dst->DrawBitmapRect(dst->BoundsRect(), src->BoundsRect(), src.get());
      for (int i = 0; i < 16; ++i)
        EXPECT_EQ(dst->Bits()[i] & 0xFF, static_cast<TColor32>(c.rows[i])) << i;

      picture->SetResamplerClassName(cls);
      auto bilinear = Filled(19, 12, 0), drawn = Filled(19, 12, 0);
      // Called directly, without a resampler object, to serve as the reference for the same
      // picture drawn through each class.
      StretchBilinearUp(*bilinear, bilinear->BoundsRect(), bilinear->BoundsRect(), *picture,
                        picture->BoundsRect(), dmOpaque, nullptr);
      drawn->DrawBitmapRect(drawn->BoundsRect(), picture->BoundsRect(), picture.get());
      EXPECT_EQ(Pixels(*drawn), Pixels(*bilinear));
    }
  }
  // The last case left the SSE2 routines selected whatever the processor; this picks by its
  // features again.
  SelectResamplerRoutines(HasCpuFeature(cfSSE2));
}

TEST(StretchTest, BilinearOfAOnePixelWideRectangleStaysInside) {
  // Pairs need two pixels; a one-pixel-wide rectangle at the bitmap's left
  // edge would otherwise pair column -1 with column 0.
  auto src = Make(2, 2, {Gray(50), Gray(90), Gray(50), Gray(90)});
  auto dst = Filled(4, 4, 0);
  StretchBilinearUp(*dst, dst->BoundsRect(), dst->BoundsRect(), *src, MakeRect(0, 0, 1, 2),
                    dmOpaque, nullptr);
  // Column 1 holds 90, so any read beyond the one-pixel rectangle would show up as a value above
  // 50.
  for (TColor32 c : Pixels(*dst)) EXPECT_EQ(c, Gray(50));
}

TEST(StretchTest, KernelReductionMatchesHandValues) {
  // The two clusters of ReductionByLinearKernelMatchesHandValues over the row
  // 0, 100, 200, 40: 16000 / 256 = 62.5 and 27520 / 256 = 107.5, truncated.
  auto src = Make(4, 1, {Gray(0), Gray(100), Gray(200), Gray(40)});
  for (const char* cls : {"TKernelResampler", "TLinearResampler"}) {
    SCOPED_TRACE(cls);
    src->SetResamplerClassName(cls);
    // TKernelResampler starts with the box kernel and needs the linear one set to match the other
    // class. For TLinearResampler the cast gives null and its own kernel stays.
    if (auto* k = dynamic_cast<TKernelResampler*>(src->Resampler()))
      k->SetKernel(std::make_unique<TLinearKernel>());
    auto dst = Filled(2, 1, 0);
    dst->DrawBitmapRect(dst->BoundsRect(), src->BoundsRect(), src.get());
    EXPECT_EQ(Pixels(*dst), (std::vector<TColor32>{Gray(62), Gray(107)}));
  }
}

TEST(StretchTest, DraftAveragesBoxesAndSkipsTheRemainder) {
  // 10 -> 3: boxes 0-2, 3-5, 6-8; column and row 9 are left out. Column x
  // holds 10 x; the mean (0 + 10 + 20) / 3 comes out as 9 through the
  // truncating reciprocal $1000000 div 9.
  std::vector<TColor32> px(100);
  // The leftover column and row hold 255, so a box that took them in would come out visibly
  // brighter.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) px[y * 10 + x] = (x == 9 || y == 9) ? Gray(255) : Gray(10 * x);
  auto src = Make(10, 10, px);
  // Installs the new resampler on the source, since the source's resampler is the one a draw uses.
  CreateFor<TDraftResampler>(*src);
  auto dst = Filled(3, 3, 0);
  dst->DrawBitmapRect(dst->BoundsRect(), src->BoundsRect(), src.get());
  for (int y = 0; y < 3; ++y) {
    // Alpha loses a unit in the same way: the nine pixels sum to 2295, and 2295 * 1864135 falls
    // just short of 255 * 0x1000000, which leaves 254.
    EXPECT_EQ(dst->GetPixelUnchecked(0, y), MakeColor32(9, 9, 9, 254));
    EXPECT_EQ(dst->GetPixelUnchecked(1, y) & 0xFF, 39u);  // (30 + 40 + 50) / 3 -> 39
    EXPECT_EQ(dst->GetPixelUnchecked(2, y) & 0xFF, 69u);
  }
}

TEST(StretchTest, OneRowSourceRepeatsThatRow) {
  std::vector<TColor32> px(8 * 8);
  for (int i = 0; i < 64; ++i) px[i] = Gray(i * 3);
  auto src = Make(8, 8, px);
  auto* k = CreateFor<TKernelResampler>(*src);
  k->SetKernelClassName("TLanczosKernel");
  auto dst = Filled(8, 5, 0);
  // Across, 8 pixels map to 8, so the centres fall on whole pixels, where Lanczos is 1 at distance
  // 0 and 0 at the other whole distances. Down, clamping sends each tap to row 5. Both together
  // allow an exact comparison.
  dst->DrawBitmapRect(dst->BoundsRect(), MakeRect(0, 5, 8, 6), src.get());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(dst->GetPixelUnchecked(x, y), src->GetPixelUnchecked(x, 5));
}

TEST(StretchTest, FlatColoursStayExactThroughEveryKernel) {
  // The four channels differ, so a mix-up among them shows, and the one at 0xFF leaves no room for
  // a weight sum above 256.
  auto src = Filled(37, 23, 0x80C0FF10);
  for (const TKernelClass& cls : KernelClassList()) {
    SCOPED_TRACE(cls.Name);
    CreateFor<TKernelResampler>(*src)->SetKernel(cls.Create());
    for (auto [w, h] : {std::pair{11, 7}, {90, 50}}) {
      auto dst = Filled(w, h, 0);
      dst->DrawBitmapRect(dst->BoundsRect(), src->BoundsRect(), src.get());
      // ASSERT leaves the test at the first wrong pixel instead of reporting thousands of them.
      for (TColor32 c : Pixels(*dst)) ASSERT_EQ(c, 0x80C0FF10u);
    }
  }
}

// Lanczos (three lobes) in double precision with exact normalised weights:
// the same pixel-centred geometry and clamped edges as the contribution
// tables, nothing rounded. Returns the channel values of each pixel, four
// per pixel in memory order.
std::vector<double> LanczosReference(const TBitmap32& src, int dstW, int dstH) {
  auto lanczos = [](double x) {
    auto sinc = [](double v) {
      return v == 0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v);
    };
    return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
  };
  // Per destination index: (source index, weight) pairs summing to 1.
  auto table = [&](int srcN, int dstN) {
    std::vector<std::vector<std::pair<int, double>>> t(dstN);
    // From 240 to 60 pixels the scale is 0.25 and the stretch 4, so the reach grows to 12 source
    // pixels and the first centre is 0.5 * 4 - 0.5 = 1.5.
    const double scale = double(dstN) / srcN, stretch = 1 / scale;
    const double reach = scale < 1 ? 3 * stretch : 3;
    for (int i = 0; i < dstN; ++i) {
      const double centre = (i + 0.5) * stretch - 0.5;
      double sum = 0;
      // Rounding the range outwards may take in a pixel beyond the reach; lanczos gives it weight
      // 0, so it does no harm.
      for (int j = int(std::floor(centre - reach)); j <= int(std::ceil(centre + reach)); ++j) {
        const double w = scale < 1 ? lanczos((centre - j) * scale) : lanczos(centre - j);
        // Past an edge the weight is kept and credited to the edge pixel, so an index can occur
        // several times in one list.
        t[i].push_back({std::clamp(j, 0, srcN - 1), w});
        sum += w;
      }
      // The sampled kernel does not sum to exactly 1, and without this division flat areas would
      // change brightness.
      for (auto& e : t[i]) e.second /= sum;
    }
    return t;
  };
  const auto tx = table(src.Width(), dstW), ty = table(src.Height(), dstH);
  // The first pass fills rows, which is as high as the source and as wide as the destination, with
  // four doubles per pixel; the second mixes whole lines of it into out.
  std::vector<double> rows(size_t(src.Height()) * dstW * 4), out(size_t(dstW) * dstH * 4);
  for (int y = 0; y < src.Height(); ++y)
    for (int x = 0; x < dstW; ++x)
      for (auto [j, w] : tx[x])
        for (int c = 0; c < 4; ++c)
          rows[(size_t(y) * dstW + x) * 4 + c] +=
              w * ((src.GetPixelUnchecked(j, y) >> (8 * c)) & 0xFF);
  for (int y = 0; y < dstH; ++y)
    for (auto [j, w] : ty[y])
      for (int k = 0; k < dstW * 4; ++k)
        out[size_t(y) * dstW * 4 + k] += w * rows[size_t(j) * dstW * 4 + k];
  return out;
}

TEST(StretchTest, LanczosStaysCloseToTheExactFloatResult) {
  // Gradients, noise and hard-edged blocks, as a photograph has.
  std::mt19937 rng(5);
  std::vector<TColor32> px(240 * 160);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) {
      const uint32_t n = rng() & 31;
      // n is 0..31, so blue alternates between 20..51 and 200..231 in blocks of 13 by 9 pixels.
      // These are the hard edges where rounded weights cost most.
      const uint32_t edge = (((x / 13) ^ (y / 9)) & 1) ? 200 + n : 20 + n;
      px[y * 240 + x] = 0xFF000000u | ((x + n) & 255) << 16 | ((y + n) & 255) << 8 | edge;
    }
  auto src = Make(240, 160, px);
  CreateFor<TKernelResampler>(*src)->SetKernelClassName("TLanczosKernel");
  const bool avx2 = platform::CpuSupportsAvx2();
  // Where the processor lacks AVX2, the second round repeats the portable passes rather than
  // running instructions it does not have.
  for (bool useAvx2 : {false, avx2}) {
    SelectKernelPasses(useAvx2);
    // Reductions by 4 and by 10, one by an uneven ratio, and an enlargement by 2.
    for (auto [w, h] : {std::pair{60, 40}, {24, 16}, {167, 111}, {480, 320}}) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << (useAvx2 ? " AVX2" : ""));
      auto dst = Filled(w, h, 0);
      dst->DrawBitmapRect(dst->BoundsRect(), src->BoundsRect(), src.get());
      const std::vector<double> ref = LanczosReference(*src, w, h);
      double sum = 0, largest = 0;
      for (size_t k = 0; k < ref.size(); ++k) {
        // Lanczos has negative lobes, so the reference can leave 0..255 near an edge. It is
        // clamped as a stored channel must be, or overshoot would count as error. Index k / 4
        // picks the pixel and k % 4 the channel.
        const double d = std::abs(std::clamp(ref[k], 0.0, 255.0) -
                                  double((dst->Bits()[k / 4] >> (8 * (k % 4))) & 0xFF));
        sum += d;
        largest = std::max(largest, d);
      }
      // The weights are 1/256 steps and the sums are truncated: about 0.4 on
      // average and a few levels at the hard edges.
      EXPECT_LT(sum / ref.size(), 0.5);
      EXPECT_LT(largest, 6);
    }
  }
  // Leaves the passes set to what this processor supports, whichever the loop selected last.
  SelectKernelPasses(avx2);
}

TEST(StretchTest, TransparentColourNeverArrivesAndZeroMasterAlphaDrawsNothing) {
  const TColor32 key = 0xFF00FF00;
  auto src = Make(3, 2, {key, Gray(10), key, Gray(20), key, Gray(30)});
  // In transparent mode the source's outer colour is the one that must not be drawn.
  src->SetOuterColor(key);
  for (const char* cls :
       {"TNearestResampler", "TLinearResampler", "TDraftResampler", "TKernelResampler"}) {
    SCOPED_TRACE(cls);
    src->SetResamplerClassName(cls);
    // An enlargement, a reduction and a draw at the source's own size.
    for (TRect r : {MakeRect(0, 0, 6, 4), MakeRect(0, 0, 2, 1), MakeRect(0, 0, 3, 2)}) {
      auto dst = Filled(6, 4, 0x12345678);
      src->SetDrawMode(dmTransparent);
      dst->DrawBitmapRect(r, src->BoundsRect(), src.get());
      for (TColor32 c : Pixels(*dst)) EXPECT_NE(c, key);

      src->SetDrawMode(dmBlend);
      src->SetMasterAlpha(0);
      int reports = 0;
      // Attached after the transparent draw, so that draw's report is not counted.
      dst->OnAreaChanged = [&](TObject*, const TRect&, uint32_t) { ++reports; };
      const auto before = Pixels(*dst);
      dst->DrawBitmapRect(r, src->BoundsRect(), src.get());
      EXPECT_EQ(Pixels(*dst), before);
      EXPECT_EQ(reports, 0);
      // The source is shared by all the rounds; left at 0, the master alpha would carry over into
      // the next transparent draw.
      src->SetMasterAlpha(255);
    }
  }
}

TEST(StretchTest, SameSizeStretchIsABlockTransfer) {
  std::vector<TColor32> px(5 * 4);
  // The largest channel value is 4 * 19 = 76, so the multiplication carries nothing from one
  // channel into the next.
  for (int i = 0; i < 20; ++i) px[i] = 0x01020304u * i;
  auto src = Make(5, 4, px);
  CreateFor<TKernelResampler>(*src)->SetKernelClassName("TLanczosKernel");
  auto a = Filled(8, 8, 0), b = Filled(8, 8, 0);
  // The target is 5 by 4 like the source, so even with a Lanczos kernel the pixels must arrive as
  // a plain copy. The clip ends at 6 and cuts off the last column and row, which brings clipping
  // into the comparison.
  TransferStretched(a.get(), MakeRect(2, 3, 7, 7), MakeRect(0, 0, 6, 6), src.get(),
                    src->BoundsRect(), src->Resampler(), dmOpaque);
  TransferBlock(b.get(), 2, 3, MakeRect(0, 0, 6, 6), src.get(), src->BoundsRect(), dmOpaque);
  EXPECT_EQ(Pixels(*a), Pixels(*b));
}

// ---- Transfers ----------------------------------------------------------------------------

TEST(TransferTest, BlockIsClippedToTheDestinationAndReportsItsWholeArea) {
  auto src = Make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  auto dst = Filled(4, 4, 0);
  std::vector<TRect> areas;
  dst->OnAreaChanged = [&](TObject*, const TRect& r, uint32_t info) {
    EXPECT_EQ(info, AreaInfoRect);
    areas.push_back(r);
  };
  TransferBlock(dst.get(), -1, 2, MakeRect(0, 0, 4, 3), src.get(), src->BoundsRect(), dmOpaque);
  // Only row 2 of the destination lies inside the clip; source columns 1, 2.
  EXPECT_EQ(Pixels(*dst), (std::vector<TColor32>{0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(areas.size(), 1u);
  // The reported area is the block as placed, 3 by 3 from (-1, 2), although only two pixels were
  // written.
  EXPECT_EQ(areas[0], MakeRect(-1, 2, 2, 5));
}

TEST(TransferTest, StretchDrawsOnlyInsideTheClip) {
  auto src = Filled(2, 2, 7);
  auto dst = Filled(6, 6, 0);
  dst->SetClipRect(MakeRect(1, 1, 3, 6));
  dst->DrawBitmapRect(MakeRect(0, 0, 4, 4), src->BoundsRect(), src.get());
  // Columns end at 3 with the clip, rows at 4 with the target rectangle.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(dst->GetPixelUnchecked(x, y), (x >= 1 && x < 3 && y >= 1 && y < 4) ? 7u : 0u);
}

TEST(TransferTest, BadInputDoesNothingOrRaisesItsOwnError) {
  auto src = Filled(4, 4, 5);
  auto dst = Filled(4, 4, 0);
  TBitmap32 empty;
  const auto before = Pixels(*dst);
  // The empty source is noticed before the resampler is needed, so a null one raises nothing here.
  EXPECT_NO_THROW(TransferStretched(dst.get(), MakeRect(0, 0, 4, 4), dst->BoundsRect(), &empty,
                                    MakeRect(0, 0, 0, 0), nullptr, dmOpaque));
  EXPECT_NO_THROW(TransferStretched(&empty, MakeRect(0, 0, 4, 4), MakeRect(0, 0, 4, 4), src.get(),
                                    src->BoundsRect(), src->Resampler(), dmOpaque));
  // From here on: a target without width, an empty source rectangle, and a target wholly outside
  // the destination.
  EXPECT_NO_THROW(dst->DrawBitmapRect(MakeRect(1, 1, 1, 3), src->BoundsRect(), src.get()));
  EXPECT_NO_THROW(dst->DrawBitmapRect(MakeRect(0, 0, 4, 4), MakeRect(2, 2, 2, 2), src.get()));
  EXPECT_NO_THROW(dst->DrawBitmapRect(MakeRect(9, 9, 20, 20), src->BoundsRect(), src.get()));
  EXPECT_EQ(Pixels(*dst), before);
  // This source rectangle is not empty but reaches column 5 of a bitmap 4 wide, which is an error
  // rather than nothing to draw.
  EXPECT_THROW(dst->DrawBitmapRect(MakeRect(0, 0, 2, 2), MakeRect(0, 0, 5, 4), src.get()),
               ESrcInvalidException);
  EXPECT_THROW(TransferBlock(nullptr, 0, 0, {}, src.get(), {}, dmOpaque), EBitmapException);
  EXPECT_THROW(TransferBlock(dst.get(), 0, 0, {}, nullptr, {}, dmOpaque), EBitmapException);
}

TEST(TransferTest, CustomCombineGetsSourceDestinationAndMasterAlpha) {
  auto src = Filled(2, 2, 0x10);
  src->SetMasterAlpha(77);
  src->SetDrawMode(dmCustom);
  // The three inputs differ, so one left out or passed in place of another changes the sum 16 +
  // 256 + 77 = 349.
  src->OnPixelCombine = [](TColor32 f, TColor32& b, TColor32 m) { b = f + b + m; };
  auto dst = Filled(2, 2, 0x100);
  dst->DrawBitmapAt(0, 0, src.get());
  for (TColor32 c : Pixels(*dst)) EXPECT_EQ(c, 0x10u + 0x100u + 77u);
}

// ---- Resampler objects -------------------------------------------------------------------

TEST(ResamplerTest, ClassNamesAndOwnership) {
  TBitmap32 b;
  EXPECT_EQ(b.ResamplerClassName(), "TNearestResampler");
  b.SetResamplerClassName("TKernelResampler");
  auto* k = dynamic_cast<TKernelResampler*>(b.Resampler());
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->KernelClassName(), "TBoxKernel");
  EXPECT_EQ(k->Bitmap(), &b);
  // An unknown name leaves the current resampler object in place, so k stays valid for the lines
  // below.
  b.SetResamplerClassName("TNoSuchResampler");
  EXPECT_EQ(b.Resampler(), k);
  k->SetKernelClassName("TLanczosKernel");
  EXPECT_EQ(dynamic_cast<TLanczosKernel&>(k->Kernel()).Width(), 3);
  k->SetKernelClassName("TNoSuchKernel");
  EXPECT_EQ(k->KernelClassName(), "TLanczosKernel");
  // A table needs at least two entries; 1 is raised to 2.
  k->SetTableSize(1);
  EXPECT_EQ(k->TableSize(), 2);

  // Settings travel with the resampler when a bitmap is assigned.
  k->SetKernelMode(kmTableLinear);
  // 2 differs from the kernel's starting width of 3, so finding it in the copy shows that the
  // value itself was carried over.
  dynamic_cast<TLanczosKernel&>(k->Kernel()).SetWidth(2);
  TBitmap32 copy;
  copy.Assign(&b);
  auto* k2 = dynamic_cast<TKernelResampler*>(copy.Resampler());
  ASSERT_NE(k2, nullptr);
  EXPECT_EQ(k2->KernelMode(), kmTableLinear);
  EXPECT_EQ(k2->KernelClassName(), "TLanczosKernel");
  EXPECT_EQ(dynamic_cast<TLanczosKernel&>(k2->Kernel()).Width(), 2);
}

TEST(ResamplerTest, ChangesRepaintTheBitmap) {
  TBitmap32 b;
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  auto* k = CreateFor<TKernelResampler>(b);
  // Installing may report more than one change, so the count is noted here and the two setters are
  // measured from it, one report each.
  const int afterInstall = changes;
  EXPECT_GE(afterInstall, 1);
  k->SetKernelMode(kmTableNearest);
  k->SetPixelAccessMode(pamWrap);
  EXPECT_EQ(changes, afterInstall + 2);
}

TEST(KernelSamplingTest, BoxKernelAtWholePixelsReadsThePixel) {
  std::vector<TColor32> px(16);
  // The modulus keeps the product within 32 bits, and adding i tells pixel 15 from pixel 0.
  for (int i = 0; i < 16; ++i) px[i] = 0x11111111u * (i % 15) + i;
  auto b = Make(4, 4, px);
  auto* k = CreateFor<TKernelResampler>(*b);
  k->BeginSampling();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(k->SampleAtFloat(float(x), float(y)), px[y * 4 + x]);
  k->EndSampling();
}

TEST(KernelSamplingTest, TablesAgreeWithDynamicWeightsAtTheirSteps) {
  std::vector<TColor32> px(64);
  std::mt19937 rng(7);
  for (auto& p : px) p = rng();
  auto b = Make(8, 8, px);
  auto* k = CreateFor<TKernelResampler>(*b);
  k->SetKernelClassName("TCubicKernel");
  k->SetTableSize(9);  // steps of 1/8
  for (int step = 0; step < 8; ++step) {
    // Distances to the pixels are then multiples of 1/8 and fall on table entries, so neither
    // table mode has anything to round. With a reach of 2 the reads stay inside the 8 by 8 bitmap,
    // which keeps edge handling out of it.
    const float x = 4 - step / 8.0f, y = 3 - step / 8.0f;
    k->SetKernelMode(kmDynamic);
    k->BeginSampling();
    const TColor32 dynamic = k->SampleAtFloat(x, y);
    k->EndSampling();
    for (TKernelMode mode : {kmTableNearest, kmTableLinear}) {
      k->SetKernelMode(mode);
      k->BeginSampling();
      EXPECT_EQ(k->SampleAtFloat(x, y), dynamic) << step << " mode " << mode;
      k->EndSampling();
    }
  }
}

TEST(KernelSamplingTest, EdgesByPixelAccessMode) {
  auto b = Filled(4, 4, 0xFF336699);
  b->SetOuterColor(0x80102030);
  auto* k = CreateFor<TKernelResampler>(*b);
  k->SetKernelClassName("TLinearKernel");
  k->BeginSampling();
  // The linear kernel reaches one pixel, so at -1.5 it covers columns -2 and -1, both outside.
  EXPECT_EQ(k->SampleAtFloat(-1.5f, 1), 0x80102030u);  // outside: the outer colour
  // Half a pixel out: half the weight falls on the outer colour.
  const TColor32 half = k->SampleAtFloat(-0.5f, 1);
  // (255 + 128) / 2 gives 191; the tolerance of 1 allows for rounded weights.
  EXPECT_NEAR(AlphaOf(half), (0xFF + 0x80) / 2, 1);
  k->EndSampling();
  k->SetPixelAccessMode(pamTransparentEdge);
  k->BeginSampling();
  EXPECT_EQ(k->SampleAtFloat(-1.5f, 1), 0u);
  const TColor32 edge = k->SampleAtFloat(-0.5f, 1);
  EXPECT_EQ(edge & 0xFFFFFF, 0x336699u);  // the edge colour, with less alpha
  EXPECT_NEAR(AlphaOf(edge), 0x80, 1);
  k->EndSampling();
  k->SetPixelAccessMode(pamWrap);
  k->BeginSampling();
  // With wrapping, far positions land back inside the bitmap, and the outer colour does not mix
  // in.
  EXPECT_EQ(k->SampleAtFloat(-7.25f, 9.5f), 0xFF336699u);
  k->EndSampling();

  // Wrapped reads take the column and row by the bitmap's wrap mode: red
  // tells the row and green the column. A whole-pixel position reads one
  // pixel; half a pixel left of column 0 weighs two columns half each.
  auto pixel = [](int x, int y) { return MakeColor32(0x40 * y, 0x40 * x, 0, 255); };
  std::vector<TColor32> px;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) px.push_back(pixel(x, y));
  auto grid = Make(4, 4, px);
  auto* g = CreateFor<TKernelResampler>(*grid);
  g->SetKernelClassName("TLinearKernel");
  g->SetPixelAccessMode(pamWrap);
  // In the first case column -3 stops at 0 and row 6 at 3, hence pixel(0, 3).
  const struct {
    TWrapMode mode;
    float x, y;
    TColor32 expect;
  } wraps[] = {
      {wmClamp, -3, 6, pixel(0, 3)},
      {wmRepeat, -3, 6, pixel(1, 2)},  // -3 + 4, 6 - 4
      {wmMirror, -3, 6, pixel(2, 1)},  // -1 -> 0, -2 -> 1, -3 -> 2; 4 -> 3, 6 -> 1
      {wmRepeat, -0.5f, 1, MakeColor32(0x40, 0x60, 0, 255)},  // columns 3 and 0
      {wmMirror, -0.5f, 1, pixel(0, 1)},                      // column 0 twice
  };
  for (const auto& w : wraps) {
    // The wrap mode belongs to the bitmap, not the resampler, and is set before sampling begins.
    grid->SetWrapMode(w.mode);
    g->BeginSampling();
    EXPECT_EQ(g->SampleAtFloat(w.x, w.y), w.expect) << w.mode << " " << w.x << "," << w.y;
    g->EndSampling();
  }
}

TEST(NearestSamplingTest, SafeAndTransparentEdge) {
  auto b = Make(2, 2, {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004});
  b->SetOuterColor(0xAA);
  auto* n = dynamic_cast<TNearestResampler*>(b->Resampler());
  ASSERT_NE(n, nullptr);
  n->BeginSampling();
  EXPECT_EQ(n->SampleAtInt(1, 1), 0xFF000004u);
  // Column 2 is the first one past the right edge. The outer colour 0xAA matches none of the
  // pixels.
  EXPECT_EQ(n->SampleAtInt(2, 1), 0xAAu);
  // The position rounds to column 1, row 0.
  EXPECT_EQ(n->SampleAtFloat(0.6f, 0.4f), 0xFF000002u);
  n->SetPixelAccessMode(pamTransparentEdge);
  n->BeginSampling();
  // The nearest edge pixel is column 1, row 0; its colour is kept and its alpha drops to 0.
  EXPECT_EQ(n->SampleAtInt(5, -1), 0x00000002u);
  // The transparent edge widens the bounds by one pixel on each side.
  EXPECT_EQ(n->SampleBounds(), MakeRect(-1, -1, 3, 3));
}

// ---- Processor variants -------------------------------------------------------------------

TEST(KernelPassTest, Avx2PassesEqualThePortableOnes) {
  // Calling the AVX2 passes on a processor without it would end the run with an illegal
  // instruction.
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 rng(11);
  // n counts channel values, so these are 1, 7, 15, 16 and 111 columns, which includes widths that
  // do not fill whole vector registers.
  for (int n : {4, 28, 60, 64, 444}) {
    for (int taps : {1, 2, 3, 7, 24}) {
      std::vector<std::vector<uint8_t>> rows(taps, std::vector<uint8_t>(n));
      std::vector<const uint8_t*> ptrs;
      std::vector<int32_t> w(taps);
      for (int t = 0; t < taps; ++t) {
        for (auto& v : rows[t]) v = rng() & 0xFF;
        ptrs.push_back(rows[t].data());
        // Weights run from -200 to 499 and need not sum to 256: the two variants must agree on any
        // input, negative lobes included.
        w[t] = static_cast<int32_t>(rng() % 700) - 200;
      }
      // One column past the last, as the stretcher keeps for the padding.
      std::vector<int32_t> a(n + 4), b(n + 4);
      VerticalPassRef(ptrs.data(), w.data(), taps, n, a.data());
      VerticalPassAvx2(ptrs.data(), w.data(), taps, n, b.data());
      // The vectors are compared whole, so a value that one variant alone left in the padding past
      // n would show as well.
      ASSERT_EQ(a, b) << n << " " << taps;

      // Runs of an even count of weights over consecutive columns.
      const int columns = n / 4, count = columns;
      std::vector<int32_t> first, wt, start;
      for (int i = 0; i < count; ++i) {
        start.push_back(static_cast<int32_t>(wt.size()));
        // Lengths cycle through 2, 4, 6 and 8 but are capped at the column count rounded up to
        // even.
        const int len = std::min(2 * (1 + i % 4), (columns + 1) / 2 * 2);
        // The start is chosen so that a run ends at the padding column at the latest: with 7
        // columns a run of 8 can start only at 0 and reads columns 0..7. Times 4 turns the column
        // into an index of channel values.
        first.push_back(static_cast<int32_t>(rng() % (columns + 2 - len)) * 4);
        for (int e = 0; e < len; ++e) wt.push_back(static_cast<int32_t>(rng() % 500) - 120);
      }
      // One closing entry, so that the weights of run i lie between start[i] and start[i + 1] for
      // the last run too.
      start.push_back(static_cast<int32_t>(wt.size()));
      for (bool clamp : {false, true}) {
        std::vector<TColor32> oa(count), ob(count);
        HorizontalPassRef(a.data(), first.data(), wt.data(), start.data(), count, clamp, oa.data());
        HorizontalPassAvx2(a.data(), first.data(), wt.data(), start.data(), count, clamp,
                           ob.data());
        ASSERT_EQ(oa, ob);
      }
    }
  }
}

}  // namespace
}  // namespace bm32
