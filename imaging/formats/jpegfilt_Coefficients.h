// Whole-picture coefficient buffers of multi-scan JPEG files, taken from
// memory that decodes pass on to one another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace imaging {

// While installed on a decompressor (after its creation, before its
// decompression starts, for as long as it lives), its coefficient buffers
// come from memory kept between decodes: fresh memory costs a page fault a
// page, which takes longer than decoding a DC scan, and buffers are tens of
// megabytes. Memory is kept only while it and what the decodes under way use
// stay within Budget, and all of it is given back when the last decode using
// it ends.
class PooledCoefficientArrays {
 public:
  PooledCoefficientArrays() = default;
  ~PooledCoefficientArrays();
  PooledCoefficientArrays(const PooledCoefficientArrays&) = delete;
  PooledCoefficientArrays& operator=(const PooledCoefficientArrays&) = delete;

  // C must stay at the same address until it is destroyed. Uses C's
  // client_data. DcScansOnly: C's output size is worked out and the codec
  // gets no AC scan of a component its output takes at one sample a block;
  // such components then keep one coefficient a block instead of 64.
  void Install(jpeg_decompress_struct& c, int64_t budget, bool dcScansOnly = false);

  // Bytes the coefficient buffers of C take as Install(C, ..., DcScansOnly)
  // lays them.
  static int64_t BytesNeeded(const jpeg_decompress_struct& c, bool dcScansOnly);

  struct Array;
  // Memory mapped for coefficients, aligned to a large page.
  struct Slab {
    uint8_t* Data = nullptr;
    size_t Bytes = 0;
    bool Dirty = false;  // written by an earlier decode; fresh mappings read as zero
  };

 private:
  static jvirt_barray_ptr Request(j_common_ptr c, int pool, boolean preZero,
                                  JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION maxAccess);
  static void Realize(j_common_ptr c);
  static JBLOCKARRAY Access(j_common_ptr c, jvirt_barray_ptr array, JDIMENSION start,
                            JDIMENSION count, boolean writable);
  static void FreePool(j_common_ptr c, int pool);
  static void SelfDestruct(j_common_ptr c);
  static PooledCoefficientArrays& Of(j_common_ptr c);
  bool TakeSlab(size_t bytes, Slab& s) noexcept;
  // Bytes (aligned to a cache line) of the slab in use, or of a new one:
  // the arrays of a decode are laid one after another. Zero: cleared.
  uint8_t* Carve(j_common_ptr c, size_t bytes, bool zero);
  void GiveBack();

  bool installed_ = false;
  int64_t budget_ = 0;
  Array* arrays_ = nullptr;   // a chain, through Array::Next
  std::vector<bool> dcOnly_;  // by component, in the order the codec asks for arrays
  size_t requested_ = 0;
  std::vector<Slab> slabs_;
  uint8_t* next_ = nullptr;  // what is left of the last slab taken
  size_t left_ = 0;
  bool nextDirty_ = false;
  jpeg_memory_mgr original_{};
};

// Bytes of coefficient memory kept for decodes (in use or ready), for
// looking at how much stays after them.
int64_t JpegCoefficientBytesKept();

}  // namespace imaging
