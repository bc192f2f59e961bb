// Crafted streams whose deflated part holds a gigabyte of zeros in about a
// megabyte: an objects block with no pictures, and a layers stream of one
// layer whose picture is such a part. A reader that inflated them whole on
// trust took a minute and gigabytes. Besides, objects blocks of one record
// over and over, packed as tightly: a reader that trusted the whole block's
// packed size took seconds and gigabytes to refuse one of a few megabytes.
// The tests, the fuzz targets' seeds and the benchmarks share them.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace imaging::crafted {

constexpr int64_t kZeroChunk = int64_t(1) << 20;
constexpr int64_t kGigabyte = int64_t(1) << 30;

// Raw deflate blocks of Data, flushed so that they stand on their own and
// may follow one another.
inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FULL_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (r != Z_OK || z.avail_in != 0) throw std::runtime_error("deflate");
  return out;
}

// A zlib stream of Lead followed by Zeros zero bytes (a multiple of
// kZeroChunk), check value included: the chunk of zeros is deflated once
// and repeated.
inline std::string DeflatedZeros(int64_t zeros, const std::string& lead = "") {
  std::string s = "\x78\xDA";
  if (!lead.empty()) s += RawDeflate(lead);
  const std::string chunk = RawDeflate(std::string(kZeroChunk, '\0'));
  for (int64_t i = 0; i < zeros / kZeroChunk; ++i) s += chunk;
  s += std::string("\x03\x00", 2);  // a last, empty block
  // Zeros leave the check's first sum alone and add it to the second once each.
  uint32_t adler =
      adler32(1, reinterpret_cast<const Bytef*>(lead.data()), static_cast<uInt>(lead.size()));
  const uint32_t a = adler & 0xFFFF;
  const uint32_t b = static_cast<uint32_t>(((adler >> 16) + (zeros % 65521) * a) % 65521);
  adler = (b << 16) | a;
  for (int shift : {24, 16, 8, 0}) s += static_cast<char>((adler >> shift) & 0xFF);
  return s;
}

inline std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// An "IEV" block of the newest version, scale 1 and no pictures, whose
// records are Records then a gigabyte of zeros (an object count of 0 when
// Records is empty).
inline std::string ObjectsOverZeros(const std::string& records = "") {
  std::string s = "IEVR";
  s += Le32(0);  // the block's length, which readers skip
  const double scale = 1;
  s.append(reinterpret_cast<const char*>(&scale), 8);
  s += Le32(0);  // no pictures
  return s + DeflatedZeros(kGigabyte, records);
}

// A layers stream of one layer whose picture, deflated, is Lead then a
// gigabyte of zeros.
inline std::string LayersOverZeros(const std::string& lead = "") {
  std::string s = "IMAGINGLAYERS";
  s += Le32(6) + Le32(static_cast<uint32_t>(-1)) + Le32(1);
  // Shown, with its box, opaque, at (0, 0), no magnifier, no size override,
  // no name, no user data, pickable.
  s += std::string("\x01\x01", 2) + Le32(255) + Le32(0) + Le32(0) + std::string(5 + 8, '\0');
  s += std::string(1 + 8 + 2, '\0') + Le32(0) + Le32(0) + std::string("\x00\x01\x00", 3);
  const uint64_t picture = s.size() + 8;
  s.append(reinterpret_cast<const char*>(&picture), 8);
  const std::string packed = DeflatedZeros(kGigabyte, lead);
  return s + Le32(static_cast<uint32_t>(packed.size())) + packed;
}

// An "IEV" block of the newest version, scale 1 and no pictures, whose
// records are Record over and over, deflated at the tightest level into
// about Packed bytes: a thousand times as many inflated. A chunk of
// records about a megabyte long is deflated once and repeated, as a writer
// at that level packs them.
inline std::string ObjectsPackedTightly(const std::string& record, int64_t packed) {
  const int64_t perChunk =
      (kZeroChunk + static_cast<int64_t>(record.size()) - 1) / static_cast<int64_t>(record.size());
  std::string records;
  for (int64_t i = 0; i < perChunk; ++i) records += record;
  const std::string chunk = RawDeflate(records);
  const int64_t chunks = std::max<int64_t>(1, packed / static_cast<int64_t>(chunk.size()));
  const int64_t count = chunks * perChunk;
  if (count > INT32_MAX) throw std::runtime_error("more records than a count holds");
  const std::string lead = Le32(static_cast<uint32_t>(count));
  std::string s = "IEVR";
  s += Le32(0);  // the block's length, which readers skip
  const double scale = 1;
  s.append(reinterpret_cast<const char*>(&scale), 8);
  s += Le32(0);  // no pictures
  s += "\x78\xDA" + RawDeflate(lead);
  s.reserve(s.size() + static_cast<size_t>(chunks) * chunk.size() + 6);
  uLong adler = adler32(1, reinterpret_cast<const Bytef*>(lead.data()), 4);
  const uLong chunkAdler =
      adler32(1, reinterpret_cast<const Bytef*>(records.data()), static_cast<uInt>(records.size()));
  for (int64_t i = 0; i < chunks; ++i) {
    s += chunk;
    adler = adler32_combine(adler, chunkAdler, static_cast<z_off_t>(records.size()));
  }
  s += std::string("\x03\x00", 2);  // a last, empty block
  for (int shift : {24, 16, 8, 0}) s += static_cast<char>((adler >> shift) & 0xFF);
  return s;
}

}  // namespace imaging::crafted
