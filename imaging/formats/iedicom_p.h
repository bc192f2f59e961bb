// What the DICOM reader's data-set walk and its pixel decoding share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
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
// as far as it asks. What has been read is let go of (Forget) once the walk
// is past it, so the stream holds at most Limit bytes from the first byte
// not let go of (and as many again let go of, dropped in bulk): until the pixel data an element's
// value, kElementBytes at most (a longer value is passed over, inflated and dropped, by Skip); the
// plain pixel data then raise the limit to what the frame asked for needs,
// the frames before it included. Inflated whole before it was read, 99 KB
// with a 1 x 1 picture took 215 MB. Size is what has been inflated so far.
class TInflatingStream : public platform::TStream {
 public:
  static constexpr int64_t kElementBytes = int64_t{16} << 20;
  // What the elements a deflated data set keeps may take in memory: their
  // values, and for each the room its record takes (kElementRoom). An
  // element of no value is eight bytes, which deflate packs a thousandfold:
  // a few kilobytes would otherwise be millions of records, seconds of work.
  // Real data sets, long sequences of contours included, keep a fraction.
  static constexpr int64_t kKeptBytes = int64_t{32} << 20;
  static constexpr int64_t kElementRoom = 48;

  explicit TInflatingStream(platform::TStream& source);
  ~TInflatingStream() override;
  TInflatingStream(const TInflatingStream&) = delete;
  TInflatingStream& operator=(const TInflatingStream&) = delete;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  int64_t Size() override { return base_ + static_cast<int64_t>(held_.size()); }
  // Inflates until Bytes bytes of the data set are there; false when the
  // data end first or they would pass the limit.
  bool Reach(int64_t bytes);
  // Lets go of the bytes before At: they are not read again.
  void Forget(int64_t at);
  // Moves the position Count bytes on, inflating what lies between and
  // holding none of it; false when the data end first or Stop says so.
  bool Skip(int64_t count, const std::function<bool()>& stop);
  // The most bytes the data set can hold from At on: what is inflated, and
  // 1,032 for each deflated byte still to come.
  int64_t MostFrom(int64_t at);
  // Lets the stream hold the data set up to byte Bytes.
  void HoldUpTo(int64_t bytes) { Limit = std::max(Limit, bytes - start_); }

  int64_t Limit = kElementBytes;

 private:
  // Inflates at most Room more bytes onto what is held; false at the end.
  bool InflateMore(int64_t room);
  platform::TStream& source_;
  std::vector<uint8_t> held_;  // the data set from byte base_ on
  int64_t base_ = 0;
  int64_t start_ = 0;  // the first byte not let go of (dropped from held_ in bulk)
  void* z_ = nullptr;  // z_stream
  bool ended_ = false;
  int64_t position_ = 0;
  std::vector<uint8_t> in_;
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
  // 8-bit samples in 16-bit words (OW) of a big-endian data set: each pair
  // of bytes is stored swapped, the first sample in the word's low byte.
  bool swappedBytePairs = false;
  int64_t encapsulatedAt = -1;
  int fragments = 0;  // items of the encapsulated pixel data, the offset table not counted
  // A read that shows less than the picture: the size it asks for (0 when
  // whole). JPEG 2000 frames are decoded reduced to it.
  int reduceToWidth = 0, reduceToHeight = 0;
};

// True when N bytes of the data set follow byte At: a deflated data set is
// inflated as far as that to tell.
bool Holds(Context& c, int64_t at, int64_t n);

// Bits one frame of plain pixel data takes; 0 for a layout that is not read.
int64_t PlainFrameBits(const Context& c);

// Decodes frame ImageIndex of the pixel data into the context's bitmap;
// false (the caller sets the abort flag) on a failure.
bool DecodeFrame(Context& c);

// The value of a transfer syntax name, compared whole.
inline bool Syntax(const Context& c, const char* uid) {
  return c.transferSyntax == uid;
}

}  // namespace dicom_p
}  // namespace imaging
