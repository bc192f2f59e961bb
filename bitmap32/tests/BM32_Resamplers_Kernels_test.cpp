/*
 * Checks the resampling kernels against their formulas written out a second time in double
 * precision. A table pairs each kernel name with its support, range-check flag and reference
 * formula, and the first test walks it in step with the registry, so entry k of the table must be
 * entry k of the registry. The remaining tests take kernels on their own and pin the values at the
 * edges of the support, the limits kept by the setters, the copying of parameters between kernels
 * and the lookup by name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "bitmap32/BM32_Resamplers_Kernels.h"

namespace bm32 {
namespace {

constexpr double kPi = std::numbers::pi;

// At 0 the quotient would be 0 / 0, a NaN, so the limit 1 is returned instead.
double Sinc(double x) {
  return x == 0 ? 1 : std::sin(kPi * x) / (kPi * x);
}

struct KernelCase {
  const char* name;
  // Compared with SupportWidth(), and also the distance past which the value test demands an exact
  // 0.
  double support;
  bool rangeCheck;
  double (*expected)(double x);  // the kernel's formula, written out again in double
};

const KernelCase kKernels[] = {
    {"TBoxKernel", 1, false, [](double x) { return (x >= -0.5 && x <= 0.5) ? 1.0 : 0.0; }},
    {"TLinearKernel", 1, false, [](double x) { return std::max(0.0, 1 - std::fabs(x)); }},
    {"TCosineKernel", 1, false,
     [](double x) { return std::fabs(x) < 1 ? (std::cos(kPi * x) + 1) / 2 : 0.0; }},
    {"TSplineKernel", 2, true,
     [](double x) {
       // The two pieces meet at t = 1: 1/2 - 1 + 2/3 and 1/6 are the same value.
       const double t = std::fabs(x);
       if (t < 1) return t * t * t / 2 - t * t + 2.0 / 3;
       return t < 2 ? (2 - t) * (2 - t) * (2 - t) / 6 : 0.0;
     }},
    {"TCubicKernel", 2, true,
     [](double x) {
       // With a = -0.5 this expands to the same polynomial as the Hermite entry at the end of the
       // table.
       const double t = std::fabs(x), a = -0.5;
       if (t < 1) return (a + 2) * t * t * t - (a + 3) * t * t + 1;
       return t < 2 ? a * (t * t * t - 5 * t * t + 8 * t - 4) : 0.0;
     }},
    {"TMitchellKernel", 2, true,
     [](double x) {
       // B = C = 1/3 in the general two-parameter cubic.
       const double t = std::fabs(x), b = 1.0 / 3, c = 1.0 / 3;
       // At 0 this gives (6 - 2/3) / 6 = 8/9 rather than 1, so even a whole-pixel position mixes
       // in some of its neighbours.
       if (t < 1)
         return ((12 - 9 * b - 6 * c) * t * t * t + (-18 + 12 * b + 6 * c) * t * t + 6 - 2 * b) / 6;
       if (t < 2)
         return ((-b - 6 * c) * t * t * t + (6 * b + 30 * c) * t * t + (-12 * b - 48 * c) * t +
                 8 * b + 24 * c) /
                6;
       return 0.0;
     }},
    {"TLanczosKernel", 3, true,
     [](double x) { return std::fabs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0.0; }},
    {"TGaussianKernel", 3, true,
     [](double x) { return std::fabs(x) < 3 ? Sinc(x) * std::pow(2.0, -x * x / 1.33) : 0.0; }},
    {"TBlackmanKernel", 3, true,
     [](double x) {
       return std::fabs(x) < 3 ? Sinc(x) * (0.42 + 0.5 * std::cos(kPi * x / 3) +
                                            0.08 * std::cos(2 * kPi * x / 3))
                               : 0.0;
     }},
    {"THannKernel", 3, true,
     [](double x) {
       return std::fabs(x) < 3 ? Sinc(x) * (0.5 + 0.5 * std::cos(kPi * x / 3)) : 0.0;
     }},
    {"THammingKernel", 3, true,
     [](double x) {
       // The window ends at 0.54 - 0.46 = 0.08, but the product still reaches 0 at x = 3 because
       // Sinc does.
       return std::fabs(x) < 3 ? Sinc(x) * (0.54 + 0.46 * std::cos(kPi * x / 3)) : 0.0;
     }},
    {"TSinshKernel", 3, true,
     [](double x) { return x == 0 ? 1.0 : 0.5 * std::sin(kPi * x) / std::sinh(0.5 * kPi * x); }},
    // Bias 0 and tension 0 make the Hermite spline the Catmull-Rom cubic.
    {"THermiteKernel", 2, true,
     [](double x) {
       const double t = std::fabs(x);
       if (t < 1) return 1.5 * t * t * t - 2.5 * t * t + 1;
       return t < 2 ? -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2 : 0.0;
     }},
};

TEST(KernelTest, AllThirteenAreRegisteredInOrderWithTheirWidthsAndValues) {
  const auto& list = KernelClassList();
  ASSERT_EQ(list.size(), std::size(kKernels));
  // Covers both signs and the joints at 0.5, 1 and 2; 2.5 and -2.9 lie outside the kernels of
  // width 2 but inside those of width 3, and 3.5 lies outside them all.
  const double xs[] = {0, 0.25, -0.25, 0.5, -0.5, 0.75, 1, -1, 1.25, 1.5, -1.75, 2, 2.5, -2.9, 3.5};
  for (size_t k = 0; k < std::size(kKernels); ++k) {
    const KernelCase& c = kKernels[k];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list[k].Name, c.name);
    const TKernelPtr kernel = list[k].Create();
    EXPECT_EQ(kernel->ClassName(), c.name);
    EXPECT_EQ(kernel->SupportWidth(), c.support);
    EXPECT_EQ(kernel->NeedsRangeCheck(), c.rangeCheck);
    for (double x : xs) {
      // Sinsh is not cut off at its width by itself.
      if (std::fabs(x) > c.support && c.name != std::string("TSinshKernel")) {
        // Sinsh is kept out of this branch because its formula still gives about -0.004 at 3.5.
        EXPECT_EQ(kernel->Evaluate(static_cast<float>(x)), 0.0f) << "x = " << x;
      } else {
        // The tolerance covers single-precision arithmetic and the rounding of x itself, since
        // -2.9 has no exact float.
        EXPECT_NEAR(kernel->Evaluate(static_cast<float>(x)), c.expected(x), 2e-6) << "x = " << x;
      }
    }
  }
}

TEST(KernelTest, EdgesOfTheSupport) {
  TBoxKernel box;
  EXPECT_EQ(box.Evaluate(0.5f), 1);
  EXPECT_EQ(box.Evaluate(-0.5f), 1);
  // The literal rounds to a float just above 0.5, so the inclusive edge ends right there.
  EXPECT_EQ(box.Evaluate(0.5000001f), 0);
  TLinearKernel linear;
  EXPECT_EQ(linear.Evaluate(1), 0);
  EXPECT_EQ(linear.Evaluate(-1), 0);
  TLanczosKernel lanczos;
  EXPECT_EQ(lanczos.Evaluate(0), 1);
  EXPECT_EQ(lanczos.Evaluate(3), 0);
  EXPECT_EQ(lanczos.Evaluate(-3.5f), 0);
  TCubicKernel cubic;
  // The inner piece has to run down to 0 as x nears 1, with no jump before the exact 0 at 1.
  EXPECT_NEAR(cubic.Evaluate(std::nextafter(1.0f, 0.0f)), 0, 1e-6);
  EXPECT_EQ(cubic.Evaluate(1), 0);
  EXPECT_NEAR(cubic.Evaluate(std::nextafter(2.0f, 0.0f)), 0, 1e-6);
  THermiteKernel hermite;
  EXPECT_EQ(hermite.Evaluate(0), 1);
  EXPECT_EQ(hermite.Evaluate(1), 0);
  EXPECT_EQ(hermite.Evaluate(-1), 0);
}

TEST(KernelTest, ParameterSettersKeepTheirLimits) {
  THannKernel hann;
  hann.SetWidth(6);
  EXPECT_EQ(hann.Width(), 4);
  EXPECT_EQ(hann.SupportWidth(), 4);
  TGaussianKernel gauss;
  gauss.SetSigma(2);
  // Zero is refused and the earlier 2 stays in force.
  gauss.SetSigma(0);
  EXPECT_EQ(gauss.Sigma(), 2);
  TSinshKernel sinsh;
  sinsh.SetWidth(6);  // no upper limit here
  EXPECT_EQ(sinsh.SupportWidth(), 6);
  sinsh.SetCoeff(0);
  EXPECT_EQ(sinsh.Coeff(), 0.5f);
}

TEST(KernelTest, AssignCopiesParametersByName) {
  TGaussianKernel src;
  src.SetWidth(2);
  src.SetSigma(0.75f);
  TGaussianKernel dst;
  dst.Assign(src);
  EXPECT_EQ(dst.Width(), 2);
  EXPECT_EQ(dst.Sigma(), 0.75f);

  TLanczosKernel lanczos;
  lanczos.Assign(TBlackmanKernel());  // both have Width only
  EXPECT_EQ(lanczos.Width(), 3);
  // A parameter the destination lacks is a property error.
  EXPECT_THROW(lanczos.Assign(src), EPropertyError);
}

TEST(KernelTest, RegistryLookUpIsExact) {
  ASSERT_NE(FindKernelClass("TLanczosKernel"), nullptr);
  EXPECT_EQ(FindKernelClass("TLanczosKernel")->Create()->ClassName(), "TLanczosKernel");
  // Case counts, and the next name is not among the thirteen registered ones.
  EXPECT_EQ(FindKernelClass("tlanczoskernel"), nullptr);
  EXPECT_EQ(FindKernelClass("TWindowedSincKernel"), nullptr);
  EXPECT_EQ(FindKernelClass(""), nullptr);
}

}  // namespace
}  // namespace bm32
