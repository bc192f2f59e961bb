// What the JPEG 2000 reader measures in a code stream before the codec is
// given it (iej2000_Measure.cpp), and what it says to the helper program that
// runs the codec (helper/iej2000_Helper.cpp).
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/Classes.h"

namespace imaging::j2k_p {

// What the codec would build for the code stream at the position (Jp2 says
// it sits in a JP2 file's code stream box), beside what the stream holds.
struct TCodestreamMeasure {
  bool parsed = false;  // false: no size header found, nothing measured
  int64_t bytes = 0;    // of the code stream, from its first marker to the end
  int64_t tiles = 0;
  double samples = 0;  // of every component, over the whole picture
  // Packets: one for each layer of each precinct of each resolution of each
  // component of each tile. Every packet takes at least a byte.
  double packets = 0;
  // Bytes the codec sets aside for its own bookkeeping: the coding
  // parameters of every tile, and the precincts, code blocks and packet
  // iterator of the largest tile (it decodes one tile at a time).
  double structureBytes = 0;
  // The fewest decomposition levels of any component in any tile: the
  // largest reduction every part of the picture can be decoded at.
  int minLevels = 0;
};

TCodestreamMeasure MeasureCodestream(platform::TStream& stream, bool jp2);

// True when the codec may be given the stream: every packet backed by a byte
// of it, and the bookkeeping within what the picture's own samples take.
bool CodestreamFitsStream(const TCodestreamMeasure& m);

// What the codec may set aside for its bookkeeping while it decodes a
// picture of that many samples. Its bookkeeping grows with the picture, not
// with the data: some 500 bytes for a code block with its segments and 250
// for a precinct's band with its tag trees, as MeasureCodestream counts
// them. The smallest code blocks an encoder can ask for, 4 x 4, take some 32
// bytes a sample by that count; the smallest precincts the codec's own
// encoder writes, 8 x 8 at the top halving to 2 x 2 below, which cut its
// code blocks to 4 x 4 and 2 x 2, some 85. Precincts of 4 x 4 or 2 x 2 at
// the top, which that encoder cannot write and which make code blocks of a
// few samples or of one, take 190 and 800.
inline double StructureAllowance(double samples) {
  return double(32 << 20) + 96 * samples;
}

// ---- The decoding helper
//
// HELPER [deep|narrow|words] [reduce=R] [tiles] [memory=BYTES] [seconds=N]
// Standard input: the JP2 file or code stream. The helper limits its address
// space to BYTES and its processor time to N seconds before it reads, then
// decodes at R halvings of every side. With "tiles" it tells on standard
// error how far the decode is, as lines J2kTilesLine(DONE, OF): DONE tiles
// of OF decoded, the codec's count (at most some thousand lines however
// many tiles). Standard output: kJ2kHeaderSize
// bytes (32-bit little-endian after the magic: components, colour space as
// the codec names it), then for each component kJ2kComponentSize bytes
// (width, height, x0, y0, dx, dy, precision, signed, alpha, bytes a sample),
// then each component's samples row by row: with "deep" the codec's 32-bit
// samples in this machine's order; with "narrow" (components of 8 bits or
// fewer) each sample as it is in one byte, two's complement when signed;
// else one byte each as the picture shows it (J2kTo8).

constexpr char kJ2kMagic[4] = {'Q', 'P', 'J', '2'};
constexpr size_t kJ2kHeaderSize = 12;
constexpr size_t kJ2kComponentSize = 40;
constexpr uint32_t kJ2kMaxComponents = 16384;

enum TJ2kExit : int {
  j2kOk = 0,
  j2kUsage = 64,   // the helper was called wrongly
  j2kRefused = 2,  // the codec could not decode the data
  j2kNoMemory = 4,
  j2kTooDeep = 3,  // "narrow" asked of a component of more than 8 bits, "words" of more than 16
};

// The progress line for Done tiles of Of, and its reading: false for any
// other line (a line the helper did not write, or a count past its end).
inline std::string J2kTilesLine(uint32_t done, uint32_t of) {
  return "tiles " + std::to_string(done) + "/" + std::to_string(of);
}
inline bool J2kReadTilesLine(const std::string& line, uint32_t& done, uint32_t& of) {
  constexpr std::string_view kHead = "tiles ";
  if (line.compare(0, kHead.size(), kHead) != 0) return false;
  const char* const end = line.data() + line.size();
  uint32_t d = 0, o = 0;
  const auto first = std::from_chars(line.data() + kHead.size(), end, d);
  if (first.ec != std::errc() || first.ptr == end || *first.ptr != '/') return false;
  const auto second = std::from_chars(first.ptr + 1, end, o);
  if (second.ec != std::errc() || second.ptr != end || o == 0 || d > o) return false;
  done = d;
  of = o;
  return true;
}

inline void J2kPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t J2kGet32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A sample as the picture shows it in 8 bits: signed samples moved up by
// half their range; deeper ones keep their top 8 bits, shallower ones are
// stretched to the full range so that their white stays white.
inline uint8_t J2kTo8(int32_t sample, int precision, bool isSigned) {
  const int prec = std::clamp(precision, 1, 31);
  const int64_t max = (int64_t{1} << prec) - 1;
  const int64_t v =
      std::clamp<int64_t>(int64_t{sample} + (isSigned ? int64_t{1} << (prec - 1) : 0), 0, max);
  if (prec < 8) return static_cast<uint8_t>(v * 255 / max);
  return static_cast<uint8_t>(v >> (prec - 8));
}

// A sample of a component of 8 bits or fewer as "narrow" sends it: within
// its precision's range, in a byte, two's complement when signed.
inline uint8_t J2kNarrow(int32_t sample, int precision, bool isSigned) {
  const int prec = std::clamp(precision, 1, 8);
  const int32_t lo = isSigned ? -(1 << (prec - 1)) : 0;
  const int32_t hi = isSigned ? (1 << (prec - 1)) - 1 : (1 << prec) - 1;
  return static_cast<uint8_t>(std::clamp(sample, lo, hi) & 0xFF);
}

// A sample of a component of 16 bits or fewer as "words" sends it: within
// its precision's range, in two bytes (two's complement when signed).
inline uint16_t J2kWord(int32_t sample, int precision, bool isSigned) {
  const int prec = std::clamp(precision, 1, 16);
  const int32_t lo = isSigned ? -(1 << (prec - 1)) : 0;
  const int32_t hi = isSigned ? (1 << (prec - 1)) - 1 : (1 << prec) - 1;
  return static_cast<uint16_t>(std::clamp(sample, lo, hi) & 0xFFFF);
}

// What the helper may hold for a picture of Samples from Input bytes: its
// input and the codec's copy of it, the codec's bookkeeping, the picture at
// four bytes a sample in the codec's tile and in its image with a byte
// more to send it, and a fixed share for the process and its libraries.
inline uint64_t J2kHelperMemory(uint64_t inputBytes, double samples) {
  return (uint64_t{128} << 20) + 3 * inputBytes +
         static_cast<uint64_t>(StructureAllowance(samples) + 9 * samples);
}

// The processor seconds it may spend: the codec decodes several million
// samples a second, reads its data at megabytes a second and goes through
// its bookkeeping (every code block of every resolution) at some 100 MB a
// second; a fifth of that and a few seconds to start. Processor time, not
// the clock: a busy machine slows a decode down without making it cost more.
inline uint64_t J2kHelperSeconds(uint64_t inputBytes, double samples, double structure) {
  return 5 + static_cast<uint64_t>(samples / 1e6) + inputBytes / (uint64_t{256} << 10) +
         static_cast<uint64_t>(structure / double(20 << 20));
}

// ---- Reads that show less than the picture
//
// A thumbnail, a preview or an analysis is decoded at the reduction that
// keeps its size, but the codec can only halve a picture as often as its
// code stream has decomposition levels, and it sets aside its bookkeeping
// (code blocks, precincts) for every resolution whatever the reduction. So
// such a read has a budget of its own, fixed, however large the picture
// says it is: the samples decoded at the reduction (every component) and
// the bookkeeping. An honest picture of some 8 megapixels in three
// components without levels, or one of some 6 megapixels in code blocks of
// 4 x 4 or of 2.7 in precincts of 8 x 8 (which the measure puts at 580 and
// 640 MB, the codec taking some 500), fits; a code stream that cannot be
// reduced into it is not decoded there at all.
constexpr double kReducedReadSamples = 25e6;
constexpr double kReducedReadStructureBytes = double(768 << 20);

// The helper's memory for such a read, from the samples it decodes and the
// bookkeeping measured, not from the picture's stated size: its input, the
// bookkeeping, the reduced picture at nine bytes a sample as for a whole
// read, and the fixed share. Its processor time is J2kHelperSeconds of the
// same.
inline uint64_t J2kReducedHelperMemory(uint64_t inputBytes, double samples, double structure) {
  return (uint64_t{160} << 20) + 3 * inputBytes + static_cast<uint64_t>(structure + 9 * samples);
}

}  // namespace imaging::j2k_p
