// Views of more vector objects than one block may make its reader hold.
// The bound is scaled down for the length of a test, from 64 MB, which a
// hundred thousand boxes pass, to 1 MB, which two thousand pass, so that
// the tests stay quick.
#pragma once

#include <cstdint>

#include "imaging/formats/ielimits.h"
#include "imaging/views/imagingvect.h"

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

}  // namespace imaging::viewtest
