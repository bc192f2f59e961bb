/*
 * Evaluates resampling filters and turns them into the integer weights with which a stretch mixes
 * source pixels along one axis. BuildContributionTable places each destination pixel of the clip
 * on the source axis, evaluates the kernel at the source pixels around it and rounds the results
 * to 1/256 units. Every list with weights is then corrected to sum to 256, so a flat colour stays
 * unchanged. Kernel setters call Changed() only when the stored value differs. A shared list maps
 * class names to the factories that make the kernels.
 */
#include "bitmap32/BM32_Resamplers_Kernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bm32 {

namespace {

constexpr double kPi = std::numbers::pi;

// Sums run in double (the working precision of this library); the named
// intermediates below are rounded to single precision on purpose, since the
// weights a resampler rounds to 1/256 depend on it near the half steps.
inline float F(double v) {
  return static_cast<float>(v);
}

template <class K>
TKernelPtr Make() {
  return std::make_unique<K>();
}

// The list is built on the first call, so it is ready even for code that registers a class during
// static initialisation.
std::vector<TKernelClass>& Registry() {
  static std::vector<TKernelClass> list = {
      {"TBoxKernel", Make<TBoxKernel>},           {"TLinearKernel", Make<TLinearKernel>},
      {"TCosineKernel", Make<TCosineKernel>},     {"TSplineKernel", Make<TSplineKernel>},
      {"TCubicKernel", Make<TCubicKernel>},       {"TMitchellKernel", Make<TMitchellKernel>},
      {"TLanczosKernel", Make<TLanczosKernel>},   {"TGaussianKernel", Make<TGaussianKernel>},
      {"TBlackmanKernel", Make<TBlackmanKernel>}, {"THannKernel", Make<THannKernel>},
      {"THammingKernel", Make<THammingKernel>},   {"TSinshKernel", Make<TSinshKernel>},
      {"THermiteKernel", Make<THermiteKernel>},
  };
  return list;
}

}  // namespace

// sin(pi x) / (pi x). Zero is answered first because the quotient would be 0/0 there; its limit is
// 1.
float SinC(float x) {
  if (x == 0) return 1;
  const float p = F(kPi * x);
  return F(std::sin(static_cast<double>(p)) / p);
}

// Copies by parameter name, so different classes can be assigned when the target knows every name
// of the source. Parameters set before an unknown name raises the exception keep their new values.
void TCustomKernel::Assign(const TCustomKernel& source) {
  if (&source == this) return;
  for (const auto& [name, value] : source.Params()) {
    if (!SetParam(name, value))
      throw EPropertyError("Property " + name + " does not exist in " + ClassName());
  }
}

// ---- Kernels without parameters ------------------------------------------

float TBoxKernel::Evaluate(float x) const {
  // Both ends count, so a point exactly half way gives 1 to two neighbours. Normalising then turns
  // the weights 256, 256 into 0, 256.
  return (x >= -0.5f && x <= 0.5f) ? 1.0f : 0.0f;
}

float TLinearKernel::Evaluate(float x) const {
  if (x >= -1 && x < 0) return 1 + x;
  if (x >= 0 && x < 1) return 1 - x;
  return 0;
}

float TCosineKernel::Evaluate(float x) const {
  if (std::fabs(x) < 1) return F((std::cos(kPi * x) + 1) / 2);
  return 0;
}

// Cubic B-spline: 2/3 at 0 and 1/6 at 1 and -1. These add up to 1, but a sample taken exactly on a
// pixel still blends in its neighbours.
float TSplineKernel::Evaluate(float x) const {
  const float t = std::fabs(x);
  if (t < 1) {
    const float tt = F(double(t) * t);
    const float ttt = F(double(tt) * t);
    return F(ttt / 2.0 - tt + 2.0 / 3.0);
  }
  if (t < 2) {
    const float u = 2 - t;
    return F(double(u) * u * u / 6.0);
  }
  return 0;
}

float TMitchellKernel::Evaluate(float x) const {
  const float t = std::fabs(x);
  const float tt = F(double(t) * t);
  const float ttt = F(double(tt) * t);
  if (t < 1) return F((7.0 * ttt - 12.0 * tt + 16.0 / 3.0) / 6.0);
  if (t < 2) return F((-7.0 / 3.0 * ttt + 12.0 * tt - 20.0 * t + 32.0 / 3.0) / 6.0);
  return 0;
}

// ---- Kernels with parameters ---------------------------------------------

float TCubicKernel::Evaluate(float x) const {
  const float t = std::fabs(x);
  const float tt = F(double(t) * t);
  const float ttt = F(double(tt) * t);
  // Whatever the coefficient, the curve is 1 at 0 and 0 at distances 1 and 2, so samples on whole
  // pixels return them unchanged. The coefficient is the slope at distance 1.
  const double a = coeff_;
  if (t < 1) return F((a + 2) * ttt - (a + 3) * tt + 1);
  if (t < 2) return F(a * (ttt - 5.0 * tt + 8.0 * t - 4));
  return 0;
}

void TCubicKernel::SetCoeff(float value) {
  if (value != coeff_) {
    coeff_ = value;
    Changed();
  }
}

bool TCubicKernel::SetParam(const std::string& name, float value) {
  if (name != "Coeff") return false;
  SetCoeff(value);
  return true;
}

float THermiteKernel::Evaluate(float x) const {
  const float h = F((1.0 - tension_) * 0.5);
  const float m0 = F((1.0 + bias_) * h);
  const float m1 = F((1.0 - bias_) * h);
  // The sign of x matters here, since a bias other than 0 makes the curve asymmetric. z picks one
  // of four unit pieces and u is the position inside it: x = -0.25 gives z = -1 and u = 0.75.
  const int z = static_cast<int>(std::floor(x));
  const float u = std::fabs(F(z - double(x)));
  const float uu = F(double(u) * u);
  const float uuu = F(double(uu) * u);
  const float a1 = F(double(uuu) - 2.0 * uu + u);
  const float a2 = F(double(uuu) - uu);
  const float a3 = F(-2.0 * uuu + 3.0 * uu);
  const float a0 = F(1.0 - a3);
  switch (z) {
    case -2:
      return F(double(a2) * m1);
    case -1:
      return F(a3 + double(a1) * m1 + double(a2) * (double(m0) - m1));
    case 0:
      return F(a0 + double(a1) * (double(m0) - m1) - double(a2) * m0);
    case 1:
      return F(-double(a1) * m0);
    default:
      return 0;
  }
}

void THermiteKernel::SetBias(float value) {
  if (value != bias_) {
    bias_ = value;
    Changed();
  }
}

void THermiteKernel::SetTension(float value) {
  if (value != tension_) {
    tension_ = value;
    Changed();
  }
}

bool THermiteKernel::SetParam(const std::string& name, float value) {
  if (name == "Bias") {
    SetBias(value);
  } else if (name == "Tension") {
    SetTension(value);
  } else {
    return false;
  }
  return true;
}

// ---- Windowed sinc family --------------------------------------------------

float TWindowedSincKernel::Evaluate(float x) const {
  const float t = std::fabs(x);
  // This test also keeps the window functions from dividing by a width of zero, as no distance is
  // below it.
  if (t >= width_) return 0;
  return F(double(SinC(t)) * WindowValue(t));
}

void TWindowedSincKernel::SetWidth(float value) {
  // Capped before comparing, so asking for 6 when the width is already 4 reports no change.
  const float w = std::min(4.0f, value);
  if (w != width_) {
    width_ = w;
    Changed();
  }
}

bool TWindowedSincKernel::SetParam(const std::string& name, float value) {
  if (name != "Width") return false;
  SetWidth(value);
  return true;
}

float TLanczosKernel::WindowValue(float x) const {
  return SinC(F(double(x) / width_));
}

float TGaussianKernel::WindowValue(float x) const {
  // The window halves each time x * x grows by sigma, which is why SetSigma ignores 0.
  return F(std::exp2(-(double(x) * x) / sigma_));
}

void TGaussianKernel::SetSigma(float value) {
  if (value != sigma_ && value != 0) {
    sigma_ = value;
    Changed();
  }
}

bool TGaussianKernel::SetParam(const std::string& name, float value) {
  if (name != "Sigma") return TWindowedSincKernel::SetParam(name, value);
  SetSigma(value);
  return true;
}

float TBlackmanKernel::WindowValue(float x) const {
  const double r = kPi * x / width_;
  return F(0.42 + 0.5 * std::cos(r) + 0.08 * std::cos(2 * r));
}

float THannKernel::WindowValue(float x) const {
  return F(0.5 + 0.5 * std::cos(kPi * x / width_));
}

// Ends at 0.08 rather than 0 at the full width, so the kernel drops by a small step there, unlike
// the Hann window.
float THammingKernel::WindowValue(float x) const {
  return F(0.54 + 0.46 * std::cos(kPi * x / width_));
}

// The quotient is 0/0 at x = 0, where its limit is 1. A coefficient of 0 would make it 0/0
// everywhere, so SetCoeff ignores that value.
float TSinshKernel::Evaluate(float x) const {
  if (x == 0) return 1;
  return F(coeff_ * std::sin(kPi * x) / std::sinh(coeff_ * kPi * x));
}

void TSinshKernel::SetWidth(float value) {
  if (value != width_) {
    width_ = value;
    Changed();
  }
}

void TSinshKernel::SetCoeff(float value) {
  if (value != coeff_ && value != 0) {
    coeff_ = value;
    Changed();
  }
}

bool TSinshKernel::SetParam(const std::string& name, float value) {
  if (name == "Width") {
    SetWidth(value);
  } else if (name == "Coeff") {
    SetCoeff(value);
  } else {
    return false;
  }
  return true;
}

// ---- Contribution tables ---------------------------------------------------

void NormalizeWeights(int32_t* weights, int count, int centre) {
  int32_t sum = 0;
  for (int i = 0; i < count; ++i) sum += weights[i];
  weights[centre] -= sum - 256;
}

namespace {

// Needs a list that is not empty, because size() - 1 is unsigned. With four entries the second
// takes the correction.
void NormalizeCluster(TCluster& c) {
  int32_t sum = 0;
  for (const TContribution& e : c) sum += e.Weight;
  if (sum != 256) c[(c.size() - 1) / 2].Weight -= sum - 256;
}

}  // namespace

TMappingTable BuildContributionTable(int dstLo, int dstHi, int clipLo, int clipHi, int srcLo,
                                     int srcHi, const TCustomKernel& kernel) {
  const int srcW = srcHi - srcLo;
  const int dstW = dstHi - dstLo;
  const int clipW = std::max(0, clipHi - clipLo);
  // An empty source gives a table with no lists at all, not one per clip pixel.
  if (srcW <= 0) return {};
  if (srcW == 1) return TMappingTable(clipW, TCluster{{srcLo, 256}});

  TMappingTable table(clipW);
  const float scale = static_cast<float>(double(dstW) / srcW);
  // An empty destination span gives scale 0, which must not reach the division below.
  if (scale == 0) {
    for (TCluster& c : table) c = {{(srcLo + srcHi) / 2, 256}};
    return table;
  }
  const float stretch = static_cast<float>(1.0 / scale);
  const bool reduce = scale < 1;
  // When reducing, the filter widens to cover all the source pixels that fall into one destination
  // pixel: at scale 0.25 a reach of 1 becomes 4.
  const float filterWidth =
      reduce ? static_cast<float>(double(kernel.SupportWidth()) * stretch) : kernel.SupportWidth();
  for (int i = 0; i < clipW; ++i) {
    // The halves align pixel centres, not edges. Doubling a source that starts at 0 puts
    // destination pixel 0 at -0.25, where a linear kernel gives 64 to pixel -1 and 192 to pixel 0.
    const float center =
        static_cast<float>(srcLo - 0.5 + (i - dstLo + clipLo + 0.5) * double(stretch));
    const int lo = static_cast<int>(std::floor(double(center) - filterWidth));
    const int hi = static_cast<int>(std::ceil(double(center) + filterWidth));
    TCluster& c = table[i];
    for (int j = lo; j <= hi; ++j) {
      int32_t w;
      if (reduce) {
        // Distance is measured in destination pixels, and the factor scale offsets the larger
        // number of taps. At scale 0.5 with a linear kernel, centre 0.5 gives 32, 96, 96, 32,
        // which sums to 256.
        const float x = static_cast<float>((double(center) - j) * scale);
        w = static_cast<int32_t>(std::lrint(double(kernel.Evaluate(x)) * 256 * scale));
      } else {
        const float x = static_cast<float>(double(center) - j);
        w = static_cast<int32_t>(std::lrint(double(kernel.Evaluate(x)) * 256));
      }
      // Positions beyond the span fall on its edge pixel, so one position can occur several times
      // in a list, each with its own weight.
      if (w != 0) c.push_back({std::clamp(j, srcLo, srcHi - 1), w});
    }
    if (c.empty()) {
      // All rounded weights vanished (only extreme parameters do this): take
      // the nearest source pixel, kept inside the span, as enlargements can put
      // the centre half a pixel before it.
      c.push_back({std::clamp(static_cast<int>(std::floor(center)), srcLo, srcHi - 1), 256});
    } else {
      NormalizeCluster(c);
    }
  }
  return table;
}

// ---- Registry --------------------------------------------------------------

void RegisterKernelClass(const TKernelClass& kernelClass) {
  Registry().push_back(kernelClass);
}

const std::vector<TKernelClass>& KernelClassList() {
  return Registry();
}

// The first match wins, so a later registration under an existing name is not found here. The
// pointer refers into the list and may dangle once RegisterKernelClass makes it grow.
const TKernelClass* FindKernelClass(const std::string& name) {
  for (const auto& c : Registry())
    if (c.Name == name) return &c;
  return nullptr;
}

}  // namespace bm32
