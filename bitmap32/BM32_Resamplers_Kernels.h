// Filter kernels: one-dimensional weighting functions with a finite support
// that the resamplers evaluate once across and once down.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Classes.h"

namespace bm32 {

class TCustomKernel;
using TKernelPtr = std::unique_ptr<TCustomKernel>;

// A kernel's published parameters, by name, in the order they are listed.
using TKernelParams = std::vector<std::pair<std::string, float>>;

class TCustomKernel : public platform::TObject {
 public:
  virtual std::string ClassName() const = 0;
  virtual TKernelPtr Clone() const = 0;

  // True when the kernel has negative lobes, so weighted sums can leave 0..255.
  virtual bool NeedsRangeCheck() const { return false; }
  virtual float Evaluate(float x) const = 0;
  // The half-width beyond which the kernel is 0.
  virtual float SupportWidth() const = 0;

  virtual TKernelParams Params() const { return {}; }
  // Stores one named parameter through its setter; false when there is none.
  virtual bool SetParam(const std::string&, float) { return false; }

  // Copies every parameter of Source; a parameter this kernel does not have
  // raises EPropertyError and leaves the ones copied before it.
  void Assign(const TCustomKernel& source);

 protected:
  // Kernels notify nobody of changes: the resamplers read them at every use.
  void Changed() {}
};

class EPropertyError : public platform::Exception {
  using platform::Exception::Exception;
};

class TBoxKernel : public TCustomKernel {
 public:
  std::string ClassName() const override { return "TBoxKernel"; }
  TKernelPtr Clone() const override { return std::make_unique<TBoxKernel>(*this); }
  float Evaluate(float x) const override;
  float SupportWidth() const override { return 1; }
};

class TLinearKernel : public TCustomKernel {
 public:
  std::string ClassName() const override { return "TLinearKernel"; }
  TKernelPtr Clone() const override { return std::make_unique<TLinearKernel>(*this); }
  float Evaluate(float x) const override;
  float SupportWidth() const override { return 1; }
};

class TCosineKernel : public TCustomKernel {
 public:
  std::string ClassName() const override { return "TCosineKernel"; }
  TKernelPtr Clone() const override { return std::make_unique<TCosineKernel>(*this); }
  float Evaluate(float x) const override;
  float SupportWidth() const override { return 1; }
};

class TSplineKernel : public TCustomKernel {
 public:
  std::string ClassName() const override { return "TSplineKernel"; }
  TKernelPtr Clone() const override { return std::make_unique<TSplineKernel>(*this); }
  bool NeedsRangeCheck() const override { return true; }
  float Evaluate(float x) const override;
  float SupportWidth() const override { return 2; }
};

class TMitchellKernel : public TCustomKernel {
 public:
  std::string ClassName() const override { return "TMitchellKernel"; }
  TKernelPtr Clone() const override { return std::make_unique<TMitchellKernel>(*this); }
  bool NeedsRangeCheck() const override { return true; }
  float Evaluate(float x) const override;
  float SupportWidth() const override { return 2; }
};

class TCubicKernel : public TCustomKernel {
 public:
  std::string ClassName() const override { return "TCubicKernel"; }
  TKernelPtr Clone() const override { return std::make_unique<TCubicKernel>(*this); }
  bool NeedsRangeCheck() const override { return true; }
  float Evaluate(float x) const override;
  float SupportWidth() const override { return 2; }
  TKernelParams Params() const override { return {{"Coeff", coeff_}}; }
  bool SetParam(const std::string& name, float value) override;

  float Coeff() const { return coeff_; }
  void SetCoeff(float value);

 private:
  float coeff_ = -0.5f;
};

class THermiteKernel : public TCustomKernel {
 public:
  std::string ClassName() const override { return "THermiteKernel"; }
  TKernelPtr Clone() const override { return std::make_unique<THermiteKernel>(*this); }
  bool NeedsRangeCheck() const override { return true; }
  float Evaluate(float x) const override;
  float SupportWidth() const override { return 2; }
  TKernelParams Params() const override { return {{"Bias", bias_}, {"Tension", tension_}}; }
  bool SetParam(const std::string& name, float value) override;

  float Bias() const { return bias_; }
  void SetBias(float value);
  float Tension() const { return tension_; }
  void SetTension(float value);

 private:
  float bias_ = 0;
  float tension_ = 0;
};

// Sin(pi t) / (pi t) windowed by WindowValue, cut off at Width (at most 4).
class TWindowedSincKernel : public TCustomKernel {
 public:
  bool NeedsRangeCheck() const override { return true; }
  float Evaluate(float x) const override;
  float SupportWidth() const override { return width_; }
  TKernelParams Params() const override { return {{"Width", width_}}; }
  bool SetParam(const std::string& name, float value) override;

  float Width() const { return width_; }
  void SetWidth(float value);

 protected:
  virtual float WindowValue(float x) const = 0;

  float width_ = 3;
};

class TLanczosKernel : public TWindowedSincKernel {
 public:
  std::string ClassName() const override { return "TLanczosKernel"; }
  TKernelPtr Clone() const override { return std::make_unique<TLanczosKernel>(*this); }

 protected:
  float WindowValue(float x) const override;
};

class TGaussianKernel : public TWindowedSincKernel {
 public:
  std::string ClassName() const override { return "TGaussianKernel"; }
  TKernelPtr Clone() const override { return std::make_unique<TGaussianKernel>(*this); }
  TKernelParams Params() const override { return {{"Width", width_}, {"Sigma", sigma_}}; }
  bool SetParam(const std::string& name, float value) override;

  float Sigma() const { return sigma_; }
  void SetSigma(float value);  // 0 is ignored: the window divides by it

 protected:
  float WindowValue(float x) const override;

 private:
  float sigma_ = 1.33f;
};

class TBlackmanKernel : public TWindowedSincKernel {
 public:
  std::string ClassName() const override { return "TBlackmanKernel"; }
  TKernelPtr Clone() const override { return std::make_unique<TBlackmanKernel>(*this); }

 protected:
  float WindowValue(float x) const override;
};

class THannKernel : public TWindowedSincKernel {
 public:
  std::string ClassName() const override { return "THannKernel"; }
  TKernelPtr Clone() const override { return std::make_unique<THannKernel>(*this); }

 protected:
  float WindowValue(float x) const override;
};

class THammingKernel : public TWindowedSincKernel {
 public:
  std::string ClassName() const override { return "THammingKernel"; }
  TKernelPtr Clone() const override { return std::make_unique<THammingKernel>(*this); }

 protected:
  float WindowValue(float x) const override;
};

// Not cut off at Width by itself: the resamplers take Width as the support.
class TSinshKernel : public TCustomKernel {
 public:
  std::string ClassName() const override { return "TSinshKernel"; }
  TKernelPtr Clone() const override { return std::make_unique<TSinshKernel>(*this); }
  bool NeedsRangeCheck() const override { return true; }
  float Evaluate(float x) const override;
  float SupportWidth() const override { return width_; }
  TKernelParams Params() const override { return {{"Width", width_}, {"Coeff", coeff_}}; }
  bool SetParam(const std::string& name, float value) override;

  float Width() const { return width_; }
  void SetWidth(float value);
  float Coeff() const { return coeff_; }
  void SetCoeff(float value);  // 0 is ignored: the kernel divides by it

 private:
  float width_ = 3;
  float coeff_ = 0.5f;
};

// The registry of kernel classes, in registration order; a class is known by
// its name and made through its factory.
struct TKernelClass {
  std::string Name;
  TKernelPtr (*Create)();
};

void RegisterKernelClass(const TKernelClass& kernelClass);
// The registered classes; the thirteen kernels are registered at start-up.
const std::vector<TKernelClass>& KernelClassList();
// Exact, case-sensitive look-up; nullptr when the name is not registered.
const TKernelClass* FindKernelClass(const std::string& name);

// Sin(pi x) / (pi x), with pi x rounded to single precision; 1 at 0.
float SinC(float x);

// ---- Contribution tables ----------------------------------------------------
// Weights are integers in which 256 stands for 1.0.

struct TContribution {
  int32_t Pos;  // an absolute source column or row
  int32_t Weight;
};
using TCluster = std::vector<TContribution>;
// One cluster per destination column (or row) of the clipped range, in order.
using TMappingTable = std::vector<TCluster>;

// [DstLo, DstHi) is the whole destination span, [ClipLo, ClipHi) the part to
// compute and [SrcLo, SrcHi) the source span. Destination pixel centres map to
// source coordinates; each cluster's weights sum to exactly 256 and its
// positions lie inside the source span and never decrease.
TMappingTable BuildContributionTable(int dstLo, int dstHi, int clipLo, int clipHi, int srcLo,
                                     int srcHi, const TCustomKernel& kernel);

// Subtracts (sum - 256) from the middle weight, so that flat colours stay exact.
void NormalizeWeights(int32_t* weights, int count, int centre);

}  // namespace bm32
