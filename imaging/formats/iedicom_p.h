// What the DICOM reader's data-set walk and its pixel decoding share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

namespace dicom_p {

// ---- The data dictionary (iedicom_Dictionary.cpp, generated)
// Every standard element's value representation; "xs" is taken from the
// file, "!!" has none.
struct TDictionaryRange {
  uint16_t groupFirst, groupLast;
  char groupParity;  // 'e' even, 'o' odd, 'u' every group of the span
  uint16_t elementFirst, elementLast;
  char elementParity;
  uint8_t vr;
};
extern const char kDictionaryVRs[][3];
extern const uint32_t kDictionaryTags[];
extern const uint8_t kDictionaryVRIndex[];
extern const int kDictionarySize;
extern const TDictionaryRange kDictionaryRanges[];
extern const int kDictionaryRangeCount;
// The representation the dictionary gives an element: "xs" when it names
// none (the file's own, or kept as bytes).
std::string DictionaryVR(uint16_t group, uint16_t element);

// A colour lookup table of a palette picture with its descriptor (entry
// count, first mapped value, bits per entry).
struct Lut {
  std::vector<uint16_t> entries;
  int count = 0, first = 0, bits = 16;
};

// A deflated data set (everything after the file meta group is one raw
// deflate stream), inflated as it is read: a read or a check inflates only
// as far as it asks, and never past Limit bytes of the data set. Until the
// pixel data are reached the limit is kDeflatedElementBytes; the plain pixel
// data then add what the frame asked for needs, the frames before it
// included. Inflated whole before it was read, 99 KB with a 1 x 1 picture
// took 215 MB. Size is what has been inflated so far.
class TInflatingStream : public platform::TStream {
 public:
  static constexpr int64_t kDeflatedElementBytes = int64_t{16} << 20;
  // Elements of no value take eight bytes each: 16 MB inflated from a few
  // kilobytes would be two million elements to keep, seconds of work. Far
  // more than a real data set holds before its picture.
  static constexpr int kDeflatedElements = 1 << 18;

  explicit TInflatingStream(platform::TStream& source);
  ~TInflatingStream() override;
  TInflatingStream(const TInflatingStream&) = delete;
  TInflatingStream& operator=(const TInflatingStream&) = delete;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  int64_t Size() override { return held_.Size(); }
  // Inflates until Bytes bytes of the data set are held; false when the
  // data end first or Bytes lie past the limit.
  bool Reach(int64_t bytes);

  int64_t Limit = kDeflatedElementBytes;

 private:
  platform::TStream& source_;
  platform::TMemoryStream held_;
  void* z_ = nullptr;  // z_stream
  bool ended_ = false;
  int64_t position_ = 0;
  std::vector<uint8_t> in_, out_;
};

struct Context {
  TIOParamsVals* params = nullptr;
  TIEBitmap* bitmap = nullptr;
  TIEProgressRecord* progress = nullptr;
  platform::TStream* stream = nullptr;   // the data set (inflated when deflated)
  TInflatingStream* inflater = nullptr;  // the same stream when the data set is deflated
  bool littleEndian = true;
  std::string transferSyntax;
  int samples = 1;
  std::string photometric;  // trimmed, in capitals
  int planar = 0;
  int frames = 1;
  int pixelRepresentation = 0;
  int columns = 0, rows = 0;
  int bitsAllocated = 0, bitsStored = 0, highBit = -1;
  Lut luts[3];  // red, green, blue
  bool hasWindow = false;
  double windowCentre = 0, windowWidth = 0;
  double intercept = 0, slope = 1;
  // The value of the plain pixel data element (position and length), or of
  // the encapsulated one (its first item).
  int64_t plainAt = -1, plainLength = 0;
  int64_t encapsulatedAt = -1;
};

// True when N bytes of the data set follow byte At: a deflated data set is
// inflated as far as that to tell.
bool Holds(Context& c, int64_t at, int64_t n);

// Decodes frame ImageIndex of the pixel data into the context's bitmap;
// false (the caller sets the abort flag) on a failure.
bool DecodeFrame(Context& c);

// The value of a transfer syntax name, compared whole.
inline bool Syntax(const Context& c, const char* uid) {
  return c.transferSyntax == uid;
}

}  // namespace dicom_p
}  // namespace imaging
