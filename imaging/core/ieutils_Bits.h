// Bit, byte-order, power, encoding and small text helpers of the image library.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/iedefs.h"
#include "platform/Graphics.h"

namespace platform {
class TStream;
}

namespace imaging {

// ---- Bits and rows ----

// The bit at BitIndex counted from the most significant bit of the first
// byte: 0 when clear, else its weight (128 >> (BitIndex mod 8)).
inline uint8_t GetBit(const uint8_t* buffer, int64_t bitIndex) {
  return buffer[bitIndex >> 3] & (0x80 >> (bitIndex & 7));
}
inline void SetBit(uint8_t* buffer, int64_t bitIndex, bool value) {
  const uint8_t m = static_cast<uint8_t>(0x80 >> (bitIndex & 7));
  if (value)
    buffer[bitIndex >> 3] |= m;
  else
    buffer[bitIndex >> 3] &= static_cast<uint8_t>(~m);
}
int BitMaskWidth(uint32_t mask);
int BitMaskEnd(uint32_t mask);
// Bytes per row: ceil(Width * BitsPerPixel / AlignBits) * AlignBits / 8.
int RowLength(int width, int bitsPerPixel, int alignBits);
// The same in 64 bits, without wrapping; -1 for negative or unusable input.
int64_t RowLength64(int64_t width, int bitsPerPixel, int alignBits);
int PixelFormatBitCount(platform::TPixelFormat pf);
TIEPixelFormat PixelFormatFromTPixelFormat(platform::TPixelFormat pf);
int TPixelFormatRowLength(int width, platform::TPixelFormat pf);
void ReverseByteBits(uint8_t& b);
void ReverseDWordBits(uint32_t& v);
uint32_t SwapWord(uint32_t value);
void SwapWordArray(uint16_t* words, int64_t count);
// Count three-byte pixels from Src to Dst with their first and third bytes
// exchanged (red-green-blue to blue-green-red and back); Dst may be Src
// itself, but no other overlap.
void SwapOuterBytes3(const uint8_t* src, uint8_t* dst, int64_t count);
uint32_t SwapDWord(uint32_t value);
uint16_t SwapWordIf(uint16_t value, bool swap);
uint32_t SwapLongIf(uint32_t value, bool swap);

// ---- Powers and selection ----
long double IntPowerExt(int exponent, long double base);
long double FloatPower(long double base, long double exponent);
long double PowerDouble(double base, double exponent);
int PowerOfTwoPower(int bits, int count);
inline int IfThen(bool flag, int aTrue, int aFalse) {
  return flag ? aTrue : aFalse;
}
inline uint8_t IfThenByte(bool flag, uint8_t aTrue, uint8_t aFalse) {
  return flag ? aTrue : aFalse;
}
inline double SelectDouble(bool flag, double aTrue, double aFalse) {
  return flag ? aTrue : aFalse;
}

// ---- Encodings ----
void Base64EncodeTriplet(const uint8_t* source, char* dest, int count);
// Writes the stream's remaining bytes as base64 lines of LineLength characters
// (each ended by a line feed) to Text.
void Base64EncodeStreamToText(platform::TStream& stream, std::string& text, int lineLength);
// The XMP namespace identifier of JPEG APP1 segments, with its zero byte (29 bytes).
extern const char XMPNamespaceIdentifier[29];
const uint8_t* FindXMPPayload(const uint8_t* block, int64_t length);
// XMP text of a block, false when it is no XMP block.
bool ReadXMPBlock(const uint8_t* block, int64_t length, std::string& xmp);
std::string BuildXMPBlock(const std::string& xmp);
void FloatToRational(int32_t& numerator, int32_t& denominator, double value, double tolerance);
void FloatToStrDot(std::string& text, double value);
void FloatToStrDotDirect(std::string& text, double value);
char DecimalSeparatorChar();
void YCbCrToBGR(uint8_t* pixel, int y, int cb, int cr);

// ---- Text wrappers ----
void IETrim(const std::string& text, std::string& result);
void IEExtractFileExt(const std::string& fileName, bool keepDot, std::string& result);
void IEExtractFileExtCopy(const std::string& fileName, bool keepDot, std::string& result);
void IEExtractFileExtW(const std::u16string& fileName, bool keepDot, std::u16string& result);
void IEUpperCase(const std::string& text, std::string& result);
void IELowerCase(const std::string& text, std::string& result);
void IEIntToStr(int64_t value, std::string& result);
int IEStrToIntDef(const std::string& text, int def);
void IECopy(const std::string& text, int start, int count, std::string& result);
void IEFloatToStrF(char format, int precision, int digits, std::string& result, double value);
void IEIntToHex(int64_t value, int digits, std::string& result);
int IEPos(const std::string& sub, const std::string& text);
void IEExtractFilePathW(const std::u16string& fileName, std::u16string& result);
void IEExtractFileNameW(const std::u16string& fileName, std::u16string& result);
char* IEStrNew(const char* text);  // free with delete[]
int URLKind(const std::string& text);
int URLKindW(const std::u16string& text);
bool CpuHasMMX();

}  // namespace imaging
