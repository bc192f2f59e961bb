#include "imaging/core/ieutils_Bits.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "platform/System.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace imaging {

int BitMaskWidth(uint32_t mask) {
  if (mask == 0) return 0;
  int bit = 0;
  while (!(mask & (1u << bit))) ++bit;
  int width = 0;
  while (bit < 32 && (mask & (1u << bit))) {
    ++width;
    ++bit;
  }
  return width;
}

int BitMaskEnd(uint32_t mask) {
  if (mask == 0) return -1;
  const int high = 31 - __builtin_clz(mask);
  return (mask & (mask - 1)) == 0 ? high : high + 1;
}

int RowLength(int width, int bitsPerPixel, int alignBits) {
  if (alignBits == 32) {
    const uint32_t bits = static_cast<uint32_t>(width) * static_cast<uint32_t>(bitsPerPixel);
    return static_cast<int>(((bits + 31) >> 5) << 2);
  }
  if (alignBits <= 0) return 0;
  const int64_t bits = static_cast<int64_t>(width) * bitsPerPixel;
  return static_cast<int>((bits + alignBits - 1) / alignBits * (alignBits / 8));
}

int64_t RowLength64(int64_t width, int bitsPerPixel, int alignBits) {
  if (width < 0 || bitsPerPixel < 0 || alignBits < 8) return -1;
  const int64_t bits = width * bitsPerPixel;  // width < 2^31 and bits <= 64: no overflow
  return (bits + alignBits - 1) / alignBits * (alignBits / 8);
}

int PixelFormatBitCount(platform::TPixelFormat pf) {
  switch (pf) {
    case platform::pf1bit:
      return 1;
    case platform::pf4bit:
      return 4;
    case platform::pf8bit:
      return 8;
    case platform::pf15bit:
      return 15;
    case platform::pf16bit:
      return 16;
    case platform::pf24bit:
      return 24;
    case platform::pf32bit:
      return 32;
    default:
      return 0;
  }
}

TIEPixelFormat PixelFormatFromTPixelFormat(platform::TPixelFormat pf) {
  if (pf == platform::pf1bit) return ie1g;
  if (pf == platform::pf4bit || pf == platform::pf8bit) return ie8p;
  return ie24RGB;
}

int TPixelFormatRowLength(int width, platform::TPixelFormat pf) {
  return RowLength(width, PixelFormatBitCount(pf), 32);
}

namespace {

struct ReverseTable {
  uint8_t v[256];
  constexpr ReverseTable() : v() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      v[i] = static_cast<uint8_t>(r);
    }
  }
};
constexpr ReverseTable kReverse;

}  // namespace

void ReverseByteBits(uint8_t& b) {
  b = kReverse.v[b];
}

void ReverseDWordBits(uint32_t& v) {
  const uint32_t s = SwapDWord(v);
  v = static_cast<uint32_t>(kReverse.v[s & 0xFF]) | kReverse.v[(s >> 8) & 0xFF] << 8 |
      kReverse.v[(s >> 16) & 0xFF] << 16 | static_cast<uint32_t>(kReverse.v[s >> 24]) << 24;
}

uint32_t SwapWord(uint32_t value) {
  return (value & 0xFFFF0000u) | ((value & 0xFF) << 8) | ((value >> 8) & 0xFF);
}

void SwapWordArray(uint16_t* words, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    words[i] = static_cast<uint16_t>(words[i] << 8 | words[i] >> 8);
}

namespace {

void SwapOuterBytes3Plain(const uint8_t* s, uint8_t* d, int64_t count) {
  for (int64_t i = 0; i < count; ++i, s += 3, d += 3) {
    const uint8_t first = s[0];
    d[1] = s[1];
    d[0] = s[2];
    d[2] = first;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Five pixels per step with one shuffle; each step reads and writes 16
// bytes, the last one unchanged (so that in place it is written back as it
// was), and the steps stop while at least two pixels remain.
[[gnu::target("avx2")]] void SwapOuterBytes3Avx2(const uint8_t* s, uint8_t* d, int64_t count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int64_t i = 0;
  for (; i + 7 <= count; i += 5)
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(d + 3 * i),
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i)), order));
  SwapOuterBytes3Plain(s + 3 * i, d + 3 * i, count - i);
}
#endif

}  // namespace

void SwapOuterBytes3(const uint8_t* src, uint8_t* dst, int64_t count) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = platform::CpuSupportsAvx2();
  if (avx2) return SwapOuterBytes3Avx2(src, dst, count);
#endif
  SwapOuterBytes3Plain(src, dst, count);
}

uint32_t SwapDWord(uint32_t value) {
  return __builtin_bswap32(value);
}

uint16_t SwapWordIf(uint16_t value, bool swap) {
  return swap ? static_cast<uint16_t>(value << 8 | value >> 8) : value;
}

uint32_t SwapLongIf(uint32_t value, bool swap) {
  return swap ? SwapDWord(value) : value;
}

// ---- Powers ----

long double IntPowerExt(int exponent, long double base) {
  long double result = 1;
  int64_t e = exponent < 0 ? -static_cast<int64_t>(exponent) : exponent;
  long double b = base;
  while (e > 0) {
    if (e & 1) result *= b;
    b *= b;
    e >>= 1;
  }
  return exponent < 0 ? 1 / result : result;
}

long double FloatPower(long double base, long double exponent) {
  if (exponent == 0) return 1;
  if (base == 0 && exponent > 0) return 0;
  if (exponent == std::trunc(exponent) && std::fabs(exponent) <= 2147483647.0L)
    return IntPowerExt(static_cast<int>(exponent), base);
  return std::exp2(exponent * std::log2(base));
}

long double PowerDouble(double base, double exponent) {
  if (std::fabs(exponent) < 2147483647.0 && exponent == std::trunc(exponent)) {
    const int e = static_cast<int>(exponent);
    if (e == 0) return 1;
    if (base == 0) return 0;
    switch (e) {
      case 1:
        return base;
      case 2:
        return static_cast<long double>(base) * base;
      case -1:
        return 1.0L / base;
      case -2:
        return 1.0L / (static_cast<long double>(base) * base);
      default:
        return IntPowerExt(e, base);
    }
  }
  if (base == 0) return 0;
  return std::exp2(exponent * std::log2(static_cast<long double>(base)));
}

int PowerOfTwoPower(int bits, int count) {
  if (count <= 0) return 1;
  int64_t v = 1;
  for (int i = 0; i < count; ++i) v <<= bits;
  return static_cast<int>(v);
}

// ---- Encodings ----

namespace {
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void Base64EncodeTriplet(const uint8_t* source, char* dest, int count) {
  const uint8_t b0 = source[0], b1 = count > 1 ? source[1] : 0, b2 = count > 2 ? source[2] : 0;
  dest[0] = kBase64[b0 >> 2];
  dest[1] = kBase64[((b0 & 3) << 4) | (b1 >> 4)];
  dest[2] = count < 2 ? '=' : kBase64[((b1 & 15) << 2) | (b2 >> 6)];
  dest[3] = count < 3 ? '=' : kBase64[b2 & 63];
}

void Base64EncodeStreamToText(platform::TStream& stream, std::string& text, int lineLength) {
  const double groupsPerLine = lineLength / 4.0;
  int groups = 0;
  uint8_t in[3];
  char out[4];
  for (;;) {
    const int n = static_cast<int>(stream.Read(in, 3));
    if (n <= 0) break;
    for (int i = n; i < 3; ++i) in[i] = 0;
    Base64EncodeTriplet(in, out, n);
    text.append(out, 4);
    if (++groups >= groupsPerLine) {
      text += '\n';
      groups = 0;
    }
    if (n < 3) break;
  }
  if (groups > 0) text += '\n';
}

const char XMPNamespaceIdentifier[29] = "http://ns.adobe.com/xap/1.0/";

const uint8_t* FindXMPPayload(const uint8_t* block, int64_t length) {
  if (!block || length < 30 || std::memcmp(block, XMPNamespaceIdentifier, 24) != 0) return nullptr;
  const void* zero = std::memchr(block, 0, static_cast<size_t>(length));
  // A block without the terminating zero holds no packet.
  if (!zero) return nullptr;
  return static_cast<const uint8_t*>(zero) + 1;
}

bool ReadXMPBlock(const uint8_t* block, int64_t length, std::string& xmp) {
  const uint8_t* p = FindXMPPayload(block, length);
  if (!p) return false;
  xmp.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(length - (p - block)));
  return true;
}

std::string BuildXMPBlock(const std::string& xmp) {
  std::string block(XMPNamespaceIdentifier, 29);
  return block + xmp;
}

void FloatToRational(int32_t& numerator, int32_t& denominator, double value, double tolerance) {
  const int sign = value >= 0 ? 1 : -1;
  const double x = std::fabs(value);
  if (x == std::trunc(x) && x <= 2147483647.0) {
    numerator = static_cast<int32_t>(x * sign);
    denominator = 1;
    return;
  }
  if (x < 1e-19) {
    numerator = sign;
    denominator = 999999999;
    return;
  }
  if (x > 1e19 || x > 2147483647.0) {
    // Beyond 32 bits the numerator cannot hold the value; the largest the
    // format offers stands for it.
    numerator = sign * 999999999;
    denominator = 1;
    return;
  }
  double d = 1, dPrev = 0, r = x, n = std::trunc(x + 0.5);
  for (int guard = 0; guard < 64; ++guard) {
    r = 1 / (r - std::trunc(r));
    const double a = std::trunc(r);
    const double dNew = dPrev + a * d;
    dPrev = d;
    d = dNew;
    n = std::trunc(x * d + 0.5);
    if (std::fabs(x - n / d) < tolerance || r == std::trunc(r) || d > 2147483647.0 ||
        n > 2147483647.0)
      break;
  }
  if (d > 2147483647.0 || n > 2147483647.0) {
    // The last step overflowed 32 bits: keep the previous convergent.
    d = dPrev;
    n = std::trunc(x * d + 0.5);
  }
  numerator = static_cast<int32_t>(sign * n);
  denominator = static_cast<int32_t>(d);
}

char DecimalSeparatorChar() {
  const lconv* lc = std::localeconv();
  return lc && lc->decimal_point && *lc->decimal_point ? *lc->decimal_point : '.';
}

void FloatToStrDot(std::string& text, double value) {
  std::string t = platform::FloatToStr(value);
  const char sep = DecimalSeparatorChar();
  for (char& c : t)
    if (c == ',' || c == sep) c = '.';
  text = t;
}

void FloatToStrDotDirect(std::string& text, double value) {
  text = platform::FloatToStr(value);
  const char sep = DecimalSeparatorChar();
  for (char& c : text)
    if (c == ',' || c == sep) c = '.';
}

namespace {
uint8_t ClampByte(double v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}
}  // namespace

void YCbCrToBGR(uint8_t* pixel, int y, int cb, int cr) {
  const double r = std::trunc(y + 1.402 * (cr - 128));
  const double g = std::trunc(y - 0.34414 * (cb - 128) - 0.71414 * (cr - 128));
  const double b = std::trunc(y + 1.772 * (cb - 128));
  pixel[0] = ClampByte(b);
  pixel[1] = ClampByte(g);
  pixel[2] = ClampByte(r);
}

// ---- Text wrappers ----

void IETrim(const std::string& text, std::string& result) {
  result = platform::Trim(text);
}

void IEExtractFileExt(const std::string& fileName, bool keepDot, std::string& result) {
  std::string ext = platform::LowerCase(platform::ExtractFileExt(fileName));
  if (!keepDot && !ext.empty()) ext.erase(0, 1);
  result = ext;
}

void IEExtractFileExtCopy(const std::string& fileName, bool keepDot, std::string& result) {
  std::string tmp;
  IEExtractFileExt(fileName, keepDot, tmp);
  result = tmp;
}

namespace {
bool IsPathDelimiterW(char16_t c) {
  return c == u'/' || c == u'\\' || c == u':';
}
}  // namespace

void IEExtractFileExtW(const std::u16string& fileName, bool keepDot, std::u16string& result) {
  result.clear();
  for (size_t i = fileName.size(); i-- > 0;) {
    if (IsPathDelimiterW(fileName[i])) return;
    if (fileName[i] == u'.') {
      result = fileName.substr(keepDot ? i : i + 1);
      for (char16_t& c : result)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      return;
    }
  }
}

void IEUpperCase(const std::string& text, std::string& result) {
  result = platform::UpperCase(text);
}
void IELowerCase(const std::string& text, std::string& result) {
  result = platform::LowerCase(text);
}
void IEIntToStr(int64_t value, std::string& result) {
  result = platform::IntToStr(value);
}
int IEStrToIntDef(const std::string& text, int def) {
  return platform::StrToIntDef(text, def);
}

void IECopy(const std::string& text, int start, int count, std::string& result) {
  if (start < 1) start = 1;
  if (count <= 0 || static_cast<size_t>(start) > text.size()) {
    result.clear();
    return;
  }
  result = text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

void IEFloatToStrF(char format, int precision, int digits, std::string& result, double value) {
  switch (format) {
    case 'e':
    case 'E':
      result = platform::Format("%.*E", std::max(precision - 1, 0), value);
      break;
    case 'g':
    case 'G':
      result = platform::Format("%.*G", std::max(precision, 1), value);
      break;
    default:
      result = platform::Format("%.*f", std::max(digits, 0), value);
      break;
  }
}

void IEIntToHex(int64_t value, int digits, std::string& result) {
  result = platform::Format("%0*llX", std::max(digits, 0), static_cast<unsigned long long>(value));
}

int IEPos(const std::string& sub, const std::string& text) {
  if (sub.empty()) return 0;
  const size_t p = text.find(sub);
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

void IEExtractFilePathW(const std::u16string& fileName, std::u16string& result) {
  for (size_t i = fileName.size(); i-- > 0;)
    if (IsPathDelimiterW(fileName[i])) {
      result = fileName.substr(0, i + 1);
      return;
    }
  result.clear();
}

void IEExtractFileNameW(const std::u16string& fileName, std::u16string& result) {
  for (size_t i = fileName.size(); i-- > 0;)
    if (IsPathDelimiterW(fileName[i])) {
      result = fileName.substr(i + 1);
      return;
    }
  result = fileName;
}

char* IEStrNew(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text);
  char* p = new char[n + 1];
  std::memcpy(p, text, n + 1);
  return p;
}

int URLKind(const std::string& text) {
  const std::string t = platform::LowerCase(text);
  if (t.rfind("http://", 0) == 0) return 1;
  if (t.rfind("https://", 0) == 0) return 2;
  if (t.rfind("ftp://", 0) == 0) return 3;
  return 0;
}

int URLKindW(const std::u16string& text) {
  std::string narrow;
  for (char16_t c : text) narrow += c < 128 ? static_cast<char>(c) : '?';
  return URLKind(narrow);
}

bool CpuHasMMX() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}

}  // namespace imaging
