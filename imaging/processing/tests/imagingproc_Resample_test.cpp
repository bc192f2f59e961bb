/*
 * Checks picture resampling from the kernel functions up to the component's Resample and
 * ResampleInto. Expected pixels come from a slow reference that repeats the kernel sum in double,
 * from tiny pictures worked out by hand, or from a second run that must give the same bytes. The
 * destination's size tells ResampleBitmap the ratio, while its format may be replaced. The choice
 * of row loops, the worker limit and the storage limits outlast a single call, so a test that
 * changes one has to leave a usable setting behind for the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/processing/imagingproc_p.h"
#include "imaging/processing/tests/ProcTestUtil.h"

namespace imaging {
namespace {

using test::FilledBitmap;
using test::NoiseBitmap;
using test::PixelBytes;
using test::WorkerLimit;

// Filters whose entry in ResampleKernels the tests may call. rfNone is left out because it picks
// source pixels by truncated index and sums no kernel.
const TResampleFilter kKernelFilters[] = {rfTriangle, rfHermite,  rfBell,    rfBSpline,
                                          rfLanczos3, rfMitchell, rfNearest, rfLinear};

// The destination is made in the source's format and at the wanted size, from which ResampleBitmap
// takes the ratio. The result can still come back in another format: a 1-bit source returns 24-bit
// pixels.
std::unique_ptr<TIEBitmap> Resampled(TIEBitmap* src, int w, int h, TResampleFilter f) {
  auto dst = std::make_unique<TIEBitmap>(w, h, src->PixelFormat());
  ResampleBitmap(src, dst.get(), f, nullptr, nullptr);
  return dst;
}

// ---- An independent reference: the separable kernel sum in double ----

// Weights over source indexes for destination index I, mirrored at the edges.
std::vector<double> RefWeights(int srcLen, int dstLen, int i, TResampleFilter f) {
  // First and last pixel centres of both rows are laid on each other, hence the lengths less one:
  // 2 to 3 gives s = 2, and destination pixel 1 sits at c = 0.5. With a length of one that ratio
  // would be zero or divide by zero, so the plain quotient is used.
  const double s =
      (srcLen == 1 || dstLen == 1) ? double(dstLen) / srcLen : double(dstLen - 1) / (srcLen - 1);
  const double r = ResampleKernels[f].Support;
  // An enlargement keeps the kernel at its own width; a shrink stretches it by 1 / s so that it
  // covers the source pixels that fall together. For 21 to 11, s = 10 / 20 = 0.5 and the kernel is
  // twice as wide.
  const double width = s >= 1 ? r : r / s, scale = s >= 1 ? 1 : 1 / s;
  const double c = i / s;
  std::vector<double> w(srcLen, 0.0);
  for (long j = long(std::floor(c - width)); j <= long(std::ceil(c + width)); ++j) {
    // The two edges mirror differently: -1 goes to 1, so pixel 0 is not repeated, while srcLen
    // goes to srcLen - 1, which repeats the last pixel. With srcLen 5, -2 becomes 2, 5 becomes 4
    // and 6 becomes 3.
    long n = j < 0 ? -j : (j >= srcLen ? 2L * srcLen - 1 - j : j);
    // One reflection is not enough when the kernel is wider than the row: with srcLen 2, j = -3
    // mirrors to 3 and j = 5 to -2. The clamp brings them to 1 and 0.
    n = std::clamp(n, 0L, long(srcLen - 1));
    // Weights are added, not assigned, since a mirrored tap lands on an index that has a tap of
    // its own. The division by scale cancels out later in WeightedMean.
    w[n] += ResampleKernels[f].Kernel((c - j) / scale) / scale;
  }
  return w;
}

// Dividing by the weight sum makes the result independent of how the weights are scaled, so they
// need not add up to one, but they must not add up to zero. The clamp cuts what negative kernel
// lobes push outside a byte.
double WeightedMean(const std::vector<double>& w, const std::vector<double>& v) {
  double s = 0, t = 0;
  for (size_t k = 0; k < w.size(); ++k) s += w[k] * v[k], t += w[k];
  return std::clamp(s / t, 0.0, 255.0);
}

// Channel C of destination pixel (X, Y), computed without fixed point.
double RefSample(TIEBitmap* src, int dw, int dh, int x, int y, int c, TResampleFilter f) {
  // Channels are addressed as byte offsets, so the source must have whole-byte pixels of 8 bits
  // per channel.
  const int sw = src->Width(), sh = src->Height(), bpp = src->BitCount() / 8;
  const auto wx = RefWeights(sw, dw, x, f), wy = RefWeights(sh, dh, y, f);
  // A row of no weight adds nothing to the mean: only the kernel's rows are
  // summed, which spares the tests' unoptimised code most of a large source.
  std::vector<double> column(sh);
  for (int sy = 0; sy < sh; ++sy) {
    if (wy[sy] == 0) continue;
    std::vector<double> row(sw);
    for (int sx = 0; sx < sw; ++sx) row[sx] = src->GetScanline(sy)[sx * bpp + c];
    // Rows are reduced first, and each row's mean is already cut to 0..255 before the vertical
    // sum. With negative lobes the cut makes the order matter: columns first could give another
    // value near a sharp edge.
    column[sy] = WeightedMean(wx, row);
  }
  return WeightedMean(wy, column);
}

// ---- Kernels ----

TEST(Kernels, ValuesAtCentreAndSupport) {
  // The box is half open: of two pixels at distance 0.5 on either side of a sample, just one
  // counts.
  EXPECT_EQ(KernelBox(0.5), 1);
  EXPECT_EQ(KernelBox(-0.5), 0);
  EXPECT_EQ(KernelLanczos3(0), 1);
  // Mitchell's centre value is (6 - 2B) / 6, which is 16 / 18 for B = 1/3.
  EXPECT_NEAR(KernelMitchell(0), 16.0 / 18.0, 1e-12);
  EXPECT_NEAR(KernelBSpline(0), 2.0 / 3.0, 1e-12);
  for (TResampleFilter f : kKernelFilters) {
    SCOPED_TRACE(int(f));
    const double r = ResampleKernels[f].Support;
    // RefWeights rounds its tap range outwards and so asks for values at and beyond the support.
    // They have to be exactly zero, or the extra taps would change the mean.
    EXPECT_EQ(ResampleKernels[f].Kernel(r), 0);
    EXPECT_EQ(ResampleKernels[f].Kernel(r + 0.25), 0);
    EXPECT_EQ(ResampleKernels[f].Kernel(-r - 0.25), 0);
  }
  for (double x : {-0.75, -0.25, 0.0, 0.3, 0.9}) EXPECT_EQ(KernelTriangle(x), KernelLinear(x));
}

// ---- The kernel path ----

TEST(ResampleBitmap, ConstantPictureStaysConstantForEveryFilterAndRatio) {
  // The ratios mix shrinking and enlarging, also within one picture: 300 x 7 to 3 x 40 shrinks the
  // width and enlarges the height. Lengths of one on either side take the special ratio.
  const struct {
    int sw, sh, dw, dh;
  } sizes[] = {{97, 61, 31, 20}, {97, 61, 9, 7}, {40, 30, 100, 75}, {50, 50, 1, 1}, {300, 7, 3, 40},
               {16, 16, 15, 17}, {2, 2, 5, 3},   {1000, 3, 1, 2},   {1, 1, 6, 4}};
  for (TIEPixelFormat fmt : {ie24RGB, ie8g})
    for (const auto& s : sizes) {
      // A weighted mean of equal values is that value whatever the weights, so weights that do not
      // add up exactly would show here as 172 or 174.
      auto src = FilledBitmap(s.sw, s.sh, fmt, 173);
      for (TResampleFilter f : kKernelFilters) {
        SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " to " << s.dw << "x" << s.dh
                                        << " filter " << int(f) << " format " << int(fmt));
        auto dst = Resampled(src.get(), s.dw, s.dh, f);
        ASSERT_EQ(dst->PixelFormat(), fmt);
        for (uint8_t v : PixelBytes(dst.get())) ASSERT_EQ(v, 173);
      }
    }
}

TEST(ResampleBitmap, MatchesTheWeightedMeanWithinOneLevel) {
  const struct {
    int sw, sh, dw, dh;
  } sizes[] = {{120, 90, 37, 23}, {64, 48, 150, 100}, {200, 100, 20, 10}, {33, 17, 1, 1}};
  // The portable row loops and, where the processor has them, the AVX2 ones,
  // against one reference computation.
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  for (const auto& s : sizes) {
    auto src = NoiseBitmap(s.sw, s.sh);
    for (TResampleFilter f : kKernelFilters) {
      // Reference samples are computed during the first pass and used again in the second. Both
      // passes must visit the samples in the same order, as the running index i is what pairs them
      // up.
      std::vector<double> ref;
      // Without AVX2 both entries are false, and the portable loops simply run twice.
      for (bool useAvx2 : {false, avx2}) {
        SelectResampleRowLoops(useAvx2);
        auto dst = Resampled(src.get(), s.dw, s.dh, f);
        size_t i = 0;
        // About five steps along each axis keep the slow reference affordable: 23 rows give a step
        // of 4 and the rows 0, 4 and so on to 20. The lower bound of 1 prevents an endless loop
        // when the length is below 5.
        for (int y = 0; y < s.dh; y += std::max(1, s.dh / 5))
          for (int x = 0; x < s.dw; x += std::max(1, s.dw / 5))
            for (int c = 0; c < 3; ++c, ++i) {
              if (i == ref.size()) ref.push_back(RefSample(src.get(), s.dw, s.dh, x, y, c, f));
              // Told only on a failure: a trace of every sample cost more than the check.
              ASSERT_NEAR(dst->GetScanline(y)[x * 3 + c], ref[i], 1.0)
                  << "filter " << int(f) << " at " << x << "," << y << (useAvx2 ? " AVX2" : "");
            }
      }
    }
  }
  // Later tests resample without choosing loops, so the selection goes back to what the processor
  // supports.
  SelectResampleRowLoops(avx2);
}

// Resizing the width alone leaves each row's horizontal sums as they are
// (the vertical weight is one), so the portable and the AVX2 row loops must
// give the same bytes: odd and even first pixels of each cluster, rows
// shorter than one vector step, shrinks and enlargements.
TEST(ResampleBitmap, PortableAndAvx2RowLoopsGiveTheSameRows) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
    GTEST_SKIP() << "no AVX2 here";
  const int sizes[][2] = {{211, 70}, {211, 500}, {211, 105}, {211, 13}, {211, 212},
                          {5, 3},    {5, 9},     {2, 7},     {64, 31}};
  for (const auto& s : sizes) {
    auto src = NoiseBitmap(s[0], 7, ie24RGB, s[0] + s[1]);
    // These kernels are zero at whole distances other than 0, so 7 rows to 7 leave a single
    // vertical weight. B-spline would not do here: it gives the rows above and below 1/6 each.
    for (TResampleFilter f : {rfTriangle, rfHermite, rfLanczos3}) {
      SCOPED_TRACE(testing::Message() << s[0] << " to " << s[1] << " filter " << int(f));
      SelectResampleRowLoops(false);
      const std::vector<uint8_t> portable = PixelBytes(Resampled(src.get(), s[1], 7, f).get());
      SelectResampleRowLoops(true);
      EXPECT_EQ(PixelBytes(Resampled(src.get(), s[1], 7, f).get()), portable);
    }
  }
}

// One pixel per cell: the 8-bit weights of old rounded to zero from about
// 1/512 on and gave black cells; every ratio must give the true mean.
TEST(ResampleBitmap, StrongShrinkGivesTheTrueWeightedMean) {
  // For the triangle at n = 1000 the largest weight along one axis is about 2 / 1000, half a step
  // of 1/256, so weights kept in 8 bits could not hold it.
  for (int n : {10, 100, 1000}) {
    SCOPED_TRACE(n);
    auto src = NoiseBitmap(n, n, ie24RGB, n);
    for (TResampleFilter f : {rfTriangle, rfLanczos3}) {
      auto one = Resampled(src.get(), 1, 1, f);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(one->GetScanline(0)[c], RefSample(src.get(), 1, 1, 0, 0, c, f), 1.0);
    }
  }
  // A row 100000 pixels long to one.
  auto wide = NoiseBitmap(100000, 2, ie24RGB, 7);
  // The largest triangle weight is now about 0.00002, and the errors of 100000 products add up in
  // one sum.
  auto one = Resampled(wide.get(), 1, 1, rfTriangle);
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(one->GetScanline(0)[c], RefSample(wide.get(), 1, 1, 0, 0, c, rfTriangle), 1.0);
}

TEST(ResampleBitmap, TriangleShrinkOfAGradientToOnePixel) {
  // A horizontal gradient 0..200 over 201 columns: the triangle centred on
  // column 0 and mirrored there weighs column n by 2 (1 - n / 201).
  TIEBitmap src(201, 5, ie24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 201; ++x) src.SetPixel24(x, y, TRGB{uint8_t(x), uint8_t(x), uint8_t(x)});
  double s = 0, t = 0;
  for (int n = 0; n < 201; ++n) {
    // Column 0 is its own mirror image and counts once; the others collect the taps at -n and n.
    // The weights add up to 201 and the mean is about 67, where an even mean would give 100.
    const double w = n == 0 ? 1 : 2 * (1 - n / 201.0);
    s += w * n, t += w;
  }
  auto one = Resampled(&src, 1, 1, rfTriangle);
  EXPECT_NEAR(one->GetScanline(0)[0], s / t, 1.0);
}

TEST(ResampleBitmap, EnlargingTwoPixelsToThreeTakesTheirMeanBetween) {
  TIEBitmap src(2, 1, ie24RGB);
  src.SetPixel24(0, 0, TRGB{10, 100, 200});
  src.SetPixel24(1, 0, TRGB{30, 50, 0});
  // The destination centres fall on source positions 0, 0.5 and 1. The outer two hit a source
  // pixel exactly, and the middle one takes half of each: (10 + 30) / 2 = 20.
  auto dst = Resampled(&src, 3, 1, rfTriangle);
  EXPECT_EQ(dst->GetPixel24(0, 0), (TRGB{10, 100, 200}));
  EXPECT_EQ(dst->GetPixel24(1, 0), (TRGB{20, 75, 100}));
  EXPECT_EQ(dst->GetPixel24(2, 0), (TRGB{30, 50, 0}));
}

TEST(ResampleBitmap, LanczosOvershootIsCutAtTheLimits) {
  TIEBitmap src(20, 1, ie24RGB);
  for (int x = 0; x < 20; ++x) {
    // A hard step from 0 to 255 makes the negative lobes swing below 0 and above 255 beside it,
    // values a byte cannot hold.
    const uint8_t v = x < 10 ? 0 : 255;
    src.SetPixel24(x, 0, TRGB{v, v, v});
  }
  auto dst = Resampled(&src, 53, 1, rfLanczos3);
  std::vector<uint8_t> bytes = PixelBytes(dst.get());
  EXPECT_EQ(*std::min_element(bytes.begin(), bytes.end()), 0);
  EXPECT_EQ(*std::max_element(bytes.begin(), bytes.end()), 255);
}

TEST(ResampleBitmap, ThreadCountsAndStorageGiveIdenticalPixels) {
  auto src = NoiseBitmap(211, 101);
  const int sizes[][2] = {{70, 33}, {500, 250}, {3, 101}, {211, 1}};
  for (const auto& s : sizes)
    for (TResampleFilter f : {rfTriangle, rfLanczos3, rfMitchell}) {
      std::vector<uint8_t> single;
      {
        // The one-worker result serves as the reference. The inner scope ends this limit before
        // the loop below sets others.
        WorkerLimit one(1);
        single = PixelBytes(Resampled(src.get(), s[0], s[1], f).get());
      }
      for (int n : {2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << n << " workers to " << s[0] << "x" << s[1]);
        WorkerLimit limit(n);
        EXPECT_EQ(PixelBytes(Resampled(src.get(), s[0], s[1], f).get()), single);
      }
      // A source kept in the temporary file goes through one worker.
      TIEBitmap filed;
      filed.SetMemoryThreshold(0);
      filed.SetLocation(ieFile);
      filed.Assign(src.get());
      // Without this check a copy that had ended up in memory would pass the comparison below
      // without testing the file path.
      ASSERT_EQ(filed.Location(), ieFile);
      WorkerLimit limit(4);
      EXPECT_EQ(PixelBytes(Resampled(&filed, s[0], s[1], f).get()), single);
    }
}

TEST(ResampleBitmap, ProgressComesFromTheCallingThreadRisingAndBelowAHundred) {
  auto src = NoiseBitmap(300, 400);
  TIEBitmap dst(100, 120, ie24RGB);
  WorkerLimit limit(4);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> seen;
  bool otherThread = false;
  ResampleBitmap(src.get(), &dst, rfTriangle, nullptr, [&](platform::TObject*, int per) {
    if (std::this_thread::get_id() != caller) otherThread = true;
    seen.push_back(per);
  });
  EXPECT_FALSE(otherThread);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // Sorted and without equal neighbours means strictly rising, so no percentage is reported twice.
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  EXPECT_LE(seen.back(), 99);
  EXPECT_GE(seen.back(), 98);
}

TEST(ResampleBitmap, AnAbortFromTheProgressHandlerStopsTheWorkers) {
  auto src = NoiseBitmap(200, 800);
  TIEBitmap dst(50, 50, ie24RGB);
  WorkerLimit limit(4);
  // The exception leaves through ResampleBitmap, and the pictures are destroyed at the end of the
  // test. A worker still running by then would use freed rows.
  EXPECT_THROW(ResampleBitmap(src.get(), &dst, rfTriangle, nullptr,
                              [](platform::TObject*, int per) {
                                if (per >= 10) platform::Abort();
                              }),
               platform::EAbort);
}

TEST(ResampleBitmap, AlphaChannelIsResampledAlongside) {
  auto src = NoiseBitmap(60, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) src->SetAlphaPixel(x, y, x < 30 ? 0 : 255);
  src->GetAlphaChannel()->SetFull(false);
  // The kernel path and the truncated-index path both have to carry the alpha channel. The checked
  // columns 0 and 29 lie far from the step at column 30 of the source, so they stay pure 0 and
  // 255.
  for (TResampleFilter f : {rfTriangle, rfNone}) {
    auto dst = Resampled(src.get(), 30, 20, f);
    ASSERT_TRUE(dst->HasAlphaChannel());
    EXPECT_EQ(dst->GetAlphaPixel(0, 5), 0);
    EXPECT_EQ(dst->GetAlphaPixel(29, 5), 255);
    EXPECT_FALSE(dst->GetAlphaChannel()->Full());
  }
}

TEST(ResampleBitmap, OtherFormatsComeBackAs24BitFromAWorkingCopy) {
  TIEBitmap bits(40, 20, ie1g);
  for (int y = 0; y < 20; ++y) std::memset(bits.GetScanline(y), 0xFF, bits.RowLen());
  // Resampled hands over an ie1g destination, which ResampleBitmap turns into 24 bits.
  auto grey = Resampled(&bits, 13, 7, rfTriangle);
  EXPECT_EQ(grey->PixelFormat(), ie24RGB);
  for (uint8_t v : PixelBytes(grey.get())) ASSERT_EQ(v, 255);
  // The source keeps its format.
  EXPECT_EQ(bits.PixelFormat(), ie1g);
  auto rgb = NoiseBitmap(30, 30);
  TIEBitmap cmyk(30, 30, ieCMYK);
  cmyk.ConvertFrom(rgb.get());
  auto small = Resampled(&cmyk, 10, 10, rfLanczos3);
  EXPECT_EQ(small->PixelFormat(), ie24RGB);
}

// Storage that holds no block above Bytes, neither in row blocks nor in the
// temporary file, for the length of one test.
struct StorageLimit {
  // The old limit is saved before the body overwrites it. The two flags are not saved: they are
  // taken to be on beforehand and are switched on again at the end.
  explicit StorageLimit(int64_t bytes) : saved(IEMaxSingleAllocation) {
    IEMaxSingleAllocation = bytes;
    RowBlocksEnabled = false;
    FileFallbackEnabled = false;
  }
  ~StorageLimit() {
    IEMaxSingleAllocation = saved;
    RowBlocksEnabled = true;
    FileFallbackEnabled = true;
  }
  int64_t saved;
};

TEST(ResampleBitmap, ADestinationTheStorageCannotHoldRaisesAndKeepsItsPicture) {
  // Each source format takes its own path; the destination is in another
  // format, so it has to be allocated anew.
  const struct {
    const char* name;
    TIEPixelFormat src, dst;
  } cases[] = {{"grey into colour", ie8g, ie24RGB},
               {"colour into grey", ie24RGB, ie8g},
               {"one bit through a working copy", ie1g, ie8g}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A 4 x 4 source stays far below the limit of 1000 bytes, while 100 x 100 pixels need at least
    // 10000, so it is the destination that fails.
    auto src = NoiseBitmap(4, 4, c.src);
    auto dst = NoiseBitmap(100, 100, c.dst, 7);
    const auto before = PixelBytes(dst.get());
    {
      StorageLimit limit(1000);
      EXPECT_THROW(ResampleBitmap(src.get(), dst.get(), rfTriangle, nullptr, nullptr),
                   platform::EOutOfMemory);
    }
    EXPECT_EQ(dst->PixelFormat(), c.dst);
    ASSERT_EQ(dst->Width(), 100);
    ASSERT_EQ(dst->Height(), 100);
    // The new storage must be obtained before the old picture is given up; otherwise a failed call
    // would leave the destination empty or half changed.
    EXPECT_EQ(PixelBytes(dst.get()), before);
    // With room again the same call goes through.
    ResampleBitmap(src.get(), dst.get(), rfTriangle, nullptr, nullptr);
    EXPECT_EQ(dst->PixelFormat(), c.src == ie8g ? ie8g : ie24RGB);
    EXPECT_EQ(dst->Width(), 100);
  }
}

TEST(ResampleBitmap, NearestStretchTakesTruncatedIndexes) {
  TIEBitmap src(3, 1, ie8g);
  for (int x = 0; x < 3; ++x) src.GetScanline(0)[x] = uint8_t(10 * (x + 1));
  // Pixel 1 of 2 reads index 1 * 3 / 2 = 1.5, cut to 1, hence 20 and not the last pixel's 30. From
  // 2 to 4 the indexes 0, 0.5, 1 and 1.5 become 0, 0, 1, 1.
  auto two = Resampled(&src, 2, 1, rfNone);
  EXPECT_EQ(two->GetScanline(0)[0], 10);
  EXPECT_EQ(two->GetScanline(0)[1], 20);
  TIEBitmap pair(2, 1, ie8g);
  pair.GetScanline(0)[0] = 1;
  pair.GetScanline(0)[1] = 2;
  auto four = Resampled(&pair, 4, 1, rfNone);
  EXPECT_EQ(PixelBytes(four.get()), (std::vector<uint8_t>{1, 1, 2, 2}));
}

// ---- The component ----

TEST(TImagingProcResample, SizeRules) {
  // A size of -1 beside a positive one follows the aspect ratio: -1, 100 gives 200 x 100. Zero
  // keeps the present length, and another negative length counts by its magnitude beside a
  // positive one. Beside zero, -1 is plain 1. Two negative sizes do nothing. Note that 0, 0 keeps
  // the size and still records an undo step, while 400, 200 does not.
  const struct {
    int w, h, ew, eh;
    bool changes;
  } cases[] = {{400, 200, 400, 200, false}, {0, 0, 400, 200, true},    {-1, 100, 200, 100, true},
               {100, -1, 100, 50, true},    {-300, 50, 300, 50, true}, {-1, 0, 1, 200, true},
               {-1, -1, 400, 200, false},   {-5, -7, 400, 200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << ", " << c.h);
    auto picture = NoiseBitmap(400, 200);
    platform::TObject owner;
    TImagingProc proc(&owner);
    proc.AttachIEBitmap(picture.get());
    proc.AutoUndo = true;
    proc.Resample(c.w, c.h, rfTriangle);
    EXPECT_EQ(picture->Width(), c.ew);
    EXPECT_EQ(picture->Height(), c.eh);
    EXPECT_EQ(proc.UndoCount(), c.changes ? 1 : 0);
    if (c.changes) {
      std::string caption;
      proc.GetUndoCaption(0, caption);
      // The caption shows the arguments as passed, so a derived width still reads -1.
      EXPECT_EQ(caption, platform::Format("Resample %d, %d", c.w, c.h));
    }
  }
}

TEST(TImagingProcResample, FinishesTwiceAndLeavesTheSourceOfResampleIntoAlone) {
  auto picture = NoiseBitmap(40, 30);
  const auto before = PixelBytes(picture.get());
  auto proc = TImagingProc::CreateFromBitmap(picture.get());
  int finished = 0;
  proc->OnFinishWork = [&](platform::TObject*) { ++finished; };
  TIEBitmap target;
  proc->ResampleInto(&target, 20, -1, rfLanczos3);
  EXPECT_EQ(target.Width(), 20);
  EXPECT_EQ(target.Height(), 15);
  EXPECT_EQ(PixelBytes(picture.get()), before);
  EXPECT_EQ(finished, 1);
  proc->Resample(10, 10, rfTriangle);
  // ResampleInto raised the event once; Resample raises it twice, which takes the count from 1 to
  // 3.
  EXPECT_EQ(finished, 3);
}

}  // namespace
}  // namespace imaging
