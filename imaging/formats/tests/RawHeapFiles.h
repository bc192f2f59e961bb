// Heap-structured camera raw files written here by the layout's rules, for
// the tests and the fuzz targets' seeds: a header, then heaps whose
// directory (a count and 10-byte records of tag, size and offset) ends each
// heap, its place in the heap's last 4 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rawheaps {

struct Heap {
  std::vector<uint8_t> bytes;
  std::vector<std::array<uint32_t, 3>> records;  // tag, size, offset
  void Add(uint16_t tag, const std::vector<uint8_t>& data) {
    records.push_back(
        {tag, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(bytes.size())});
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  // A record whose 8 data bytes stand in the record itself.
  void AddInRecord(uint16_t tag, const std::array<uint8_t, 8>& data) {
    uint32_t size = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
    uint32_t offset = data[4] | data[5] << 8 | data[6] << 16 | uint32_t(data[7]) << 24;
    records.push_back({static_cast<uint32_t>(0x4000 | tag), size, offset});
  }
  // The size Build gives.
  uint32_t Size() const {
    return static_cast<uint32_t>(bytes.size() + 2 + 10 * records.size() + 4);
  }
  std::vector<uint8_t> Build(int announced = -1) const {
    std::vector<uint8_t> out = bytes;
    const uint32_t dir = static_cast<uint32_t>(out.size());
    auto put16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&](uint32_t v) {
      put16(v & 0xFFFF);
      put16(v >> 16);
    };
    put16(announced >= 0 ? announced : static_cast<uint32_t>(records.size()));
    for (const auto& r : records) {
      put16(r[0]);
      put32(r[1]);
      put32(r[2]);
    }
    put32(dir);
    return out;
  }
};

// The byte-order mark, the header's length and the signature, then (with a
// 26-byte header) a version block, then the root heap.
inline std::vector<uint8_t> HeapFile(const Heap& root, bool shortHeader = false) {
  std::vector<uint8_t> f = {'I', 'I', uint8_t(shortHeader ? 14 : 26), 0, 0, 0};
  for (char c : std::string("HEAPCCDR")) f.push_back(static_cast<uint8_t>(c));
  if (!shortHeader) f.insert(f.end(), {2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const auto heap = root.Build();
  f.insert(f.end(), heap.begin(), heap.end());
  return f;
}

// The root heap alone, whose N records all name the root heap itself as
// their sub-heap (40 bytes for 2 records, 100 for 8).
inline std::vector<uint8_t> SelfNamingHeapFile(int n) {
  Heap root;
  root.records.assign(static_cast<size_t>(n), {0x300A, 0, 0});
  for (auto& r : root.records) r[1] = root.Size();
  return HeapFile(root, true);
}

// Depth + 1 heaps, each of which holds the next one and names it N times
// as its sub-heap.
inline std::vector<uint8_t> RepeatedSubHeapFile(int depth, int n) {
  Heap inner;
  for (int level = 0; level < depth; ++level) {
    Heap outer;
    outer.bytes = inner.Build();
    outer.records.assign(static_cast<size_t>(n),
                         {0x300A, static_cast<uint32_t>(outer.bytes.size()), 0});
    inner = outer;
  }
  return HeapFile(inner, true);
}

}  // namespace rawheaps
