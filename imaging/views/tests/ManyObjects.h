// Views of more vector objects than one block may make its reader hold.
// The bound is scaled down for the length of a test, from 32 MB, which fifty
// thousand boxes pass, to 1 MB, which two thousand pass, so that the tests
// stay quick.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/iezlib.h"
#include "imaging/formats/ielimits.h"
#include "imaging/views/imagingvect.h"
#include "platform/Classes.h"

namespace imaging::viewtest {

constexpr int kManyBoxes = 2000;

class ObjectBudget {
 public:
  explicit ObjectBudget(int64_t bytes = int64_t(1) << 20) : kept_(IEMaxReadObjectBytes) {
    IEMaxReadObjectBytes = bytes;
  }
  ~ObjectBudget() { IEMaxReadObjectBytes = kept_; }
  ObjectBudget(const ObjectBudget&) = delete;
  ObjectBudget& operator=(const ObjectBudget&) = delete;

 private:
  int64_t kept_;
};

// Count boxes, each in its own place, or all alike but for their handles,
// which deflate packs more tightly than a reader trusts a block.
inline void AddBoxes(TImagingVect& view, int count, bool alike) {
  for (int i = 0; i < count; ++i) {
    TIEVRecord r;
    r.Kind = vkBox;
    r.X1 = alike ? 3 : i % 97;
    r.Y1 = alike ? 4 : i / 97;
    r.X2 = r.X1 + 10;
    r.Y2 = r.Y1 + 8;
    view.AddObject(r);
  }
}

// The records of a view with one box, as its block holds them inflated:
// the object count, then the box's record.
inline std::string OneBoxRecords() {
  TImagingVect view;
  TIEVRecord box;
  box.Kind = vkBox;
  view.AddObject(box);
  platform::TMemoryStream s;
  view.SaveObjectsToStream(s);
  // Behind the header (8 bytes), the scale (8) and the picture table, whose
  // entries are unused; then the object count.
  int32_t entries;
  std::memcpy(&entries, s.Memory() + 16, 4);
  const int64_t packedAt = 20 + 4 * int64_t{entries};
  std::vector<uint8_t> records;
  ZDecompressBuffer(s.Memory() + packedAt, s.Size() - packedAt, records, 0, 1 << 20);
  return std::string(records.begin(), records.end());
}

// The box's record alone.
inline std::string OneBoxRecord() {
  return OneBoxRecords().substr(4);
}

}  // namespace imaging::viewtest
