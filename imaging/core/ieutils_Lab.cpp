#include "imaging/core/ieutils_Lab.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale>

#include "platform/SysUtils.h"

namespace imaging {

namespace {

double Linear(double c) {
  return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
}
double LabF(double t) {
  return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}
double LabFInverse(double f) {
  const double f3 = f * f * f;
  return f3 > 0.008856 ? f3 : (f - 16.0 / 116.0) / 7.787;
}
double Gamma(double c) {
  return c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c;
}
uint8_t ToByte(double c) {
  const double v = std::nearbyint(c * 255.0);  // ties to even in the default rounding mode
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}
// L* 0..100 spans the whole byte; a* and b* are signed bytes, rounded and
// held at their ends (no sRGB colour reaches them, but a wider source may).
uint8_t LightnessByte(double l) {
  if (!std::isfinite(l)) return 0;
  return static_cast<uint8_t>(std::clamp(std::lround(l * 2.55), 0L, 255L));
}
int8_t SignedByte(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int8_t>(std::clamp(std::lround(v), -128L, 127L));
}

}  // namespace

TCIELab RGBToCIELab(TRGB rgb) {
  const double r = Linear(rgb.r / 255.0), g = Linear(rgb.g / 255.0), b = Linear(rgb.b / 255.0);
  const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
  const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
  const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
  const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
  const double l = y > 0.008856 ? 116.0 * fy - 16.0 : 903.3 * y;
  TCIELab lab;
  lab.l = LightnessByte(l);
  lab.a = SignedByte((fx - fy) * 500.0);
  lab.b = SignedByte((fy - fz) * 200.0);
  return lab;
}

TRGB CIELabToRGB(TCIELab lab) {
  const double l = lab.l * 0.39215686275;
  const double fy = (l + 16.0) / 116.0;
  const double fx = lab.a / 500.0 + fy;
  const double fz = fy - lab.b / 200.0;
  const double x = LabFInverse(fx) * 0.95047, y = LabFInverse(fy), z = LabFInverse(fz) * 1.08883;
  const double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
  const double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
  const double b = 0.0557 * x - 0.204 * y + 1.057 * z;
  TRGB out;
  out.r = ToByte(Gamma(r));
  out.g = ToByte(Gamma(g));
  out.b = ToByte(Gamma(b));
  return out;
}

namespace {

// Reads the whole text as a number with the user's decimal separator.
bool TryLocaleFloat(const std::string& text, long double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long double v = std::strtold(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  out = v;
  return true;
}

}  // namespace

long double StrToFloatAnySeparator(const std::string& text, long double def) {
  long double v;
  if (TryLocaleFloat(text, v)) return v;
  std::string t = text;
  const size_t comma = t.find(',');
  if (comma != std::string::npos) {
    t[comma] = '.';
  } else {
    const size_t dot = t.find('.');
    if (dot == std::string::npos) return def;
    t[dot] = ',';
  }
  return TryLocaleFloat(t, v) ? v : def;
}

uint8_t GetWindowsVersionCode() {
  return 9;
}

bool IsRemoteSession() {
  // An X display forwarded over the network, or a session started over ssh.
  const char* display = std::getenv("DISPLAY");
  if (display && *display && *display != ':') return true;
  return std::getenv("SSH_CONNECTION") != nullptr;
}

}  // namespace imaging
