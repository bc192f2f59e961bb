#include "imaging/formats/jpegfilt_Coefficients.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// clang-format off
#include <jerror.h>
// clang-format on

namespace imaging {

namespace {

// Coefficient rows are laid into chunks of one large page each (one fault
// maps it where small pages take 512), all alike, so any decode can use the
// chunks another one left whatever the picture's size.
constexpr size_t kChunk = size_t{2} << 20;

using Slab = PooledCoefficientArrays::Slab;

class SlabPool {
 public:
  void Enter() {
    std::lock_guard<std::mutex> l(lock_);
    ++users_;
  }

  // The last user gone, nothing is kept.
  void Leave() {
    std::lock_guard<std::mutex> l(lock_);
    if (--users_ > 0) return;
    for (Slab& s : ready_) Unmap(s);
    ready_.clear();
  }

  // A chunk of Bytes (a multiple of kChunk); false when it cannot be mapped.
  bool Take(size_t bytes, int64_t budget, Slab& out) {
    std::lock_guard<std::mutex> l(lock_);
    if (bytes == kChunk && !ready_.empty()) {
      out = ready_.back();
      ready_.pop_back();
      return true;
    }
    while (!ready_.empty() && kept_ + static_cast<int64_t>(bytes) > budget) {
      Unmap(ready_.back());
      ready_.pop_back();
    }
    // Mapped with a chunk to spare, then trimmed to a large-page boundary.
    const size_t mapped = bytes + kChunk;
    void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return false;
    auto* start = static_cast<uint8_t*>(m);
    const auto at = reinterpret_cast<uintptr_t>(m);
    auto* aligned = reinterpret_cast<uint8_t*>((at + kChunk - 1) / kChunk * kChunk);
    if (aligned > start) ::munmap(start, static_cast<size_t>(aligned - start));
    const size_t tail = mapped - static_cast<size_t>(aligned - start) - bytes;
    if (tail > 0) ::munmap(aligned + bytes, tail);
    ::madvise(aligned, bytes, MADV_HUGEPAGE);  // only advice: small pages still work
    kept_ += static_cast<int64_t>(bytes);
    out = Slab{aligned, bytes, false};
    return true;
  }

  void Give(Slab s, int64_t budget) {
    std::lock_guard<std::mutex> l(lock_);
    if (s.Bytes != kChunk || kept_ > budget) {
      Unmap(s);
      return;
    }
    s.Dirty = true;
    ready_.push_back(s);
  }

  int64_t Kept() {
    std::lock_guard<std::mutex> l(lock_);
    return kept_;
  }

 private:
  void Unmap(const Slab& s) {
    ::munmap(s.Data, s.Bytes);
    kept_ -= static_cast<int64_t>(s.Bytes);
  }

  std::mutex lock_;
  std::vector<Slab> ready_;
  int64_t kept_ = 0;
  int users_ = 0;
};

SlabPool& Pool() {
  static SlabPool pool;
  return pool;
}

[[noreturn]] void Fail(j_common_ptr c, int code) {
  c->err->msg_code = code;
  (*c->err->error_exit)(c);
  std::abort();  // error_exit does not come back
}

}  // namespace

// Kept in the decompressor's image memory, so the codec frees it.
struct PooledCoefficientArrays::Array {
  JDIMENSION BlocksPerRow = 0, Rows = 0;
  bool PreZero = false;
  JBLOCKARRAY RowPointers = nullptr;  // null until realized
  Array* Next = nullptr;
};

PooledCoefficientArrays::~PooledCoefficientArrays() {
  GiveBack();
  if (installed_) Pool().Leave();
}

void PooledCoefficientArrays::Install(jpeg_decompress_struct& c, int64_t budget) {
  if (installed_) return;
  budget_ = budget;
  original_ = *c.mem;
  c.mem->request_virt_barray = Request;
  c.mem->realize_virt_arrays = Realize;
  c.mem->access_virt_barray = Access;
  c.mem->free_pool = FreePool;
  c.mem->self_destruct = SelfDestruct;
  c.client_data = this;
  installed_ = true;
  Pool().Enter();
}

PooledCoefficientArrays& PooledCoefficientArrays::Of(j_common_ptr c) {
  return *static_cast<PooledCoefficientArrays*>(c->client_data);
}

jvirt_barray_ptr PooledCoefficientArrays::Request(j_common_ptr c, int pool, boolean preZero,
                                                  JDIMENSION blocksPerRow, JDIMENSION rows,
                                                  JDIMENSION maxAccess) {
  PooledCoefficientArrays& self = Of(c);
  if (pool != JPOOL_IMAGE)
    return self.original_.request_virt_barray(c, pool, preZero, blocksPerRow, rows, maxAccess);
  auto* a = static_cast<Array*>(self.original_.alloc_small(c, JPOOL_IMAGE, sizeof(Array)));
  *a = Array{blocksPerRow, rows, preZero != FALSE, nullptr, self.arrays_};
  self.arrays_ = a;
  return reinterpret_cast<jvirt_barray_ptr>(a);
}

void PooledCoefficientArrays::Realize(j_common_ptr c) {
  PooledCoefficientArrays& self = Of(c);
  self.original_.realize_virt_arrays(c);
  for (Array* a = self.arrays_; a; a = a->Next) {
    if (a->RowPointers) continue;
    a->RowPointers = static_cast<JBLOCKARRAY>(self.original_.alloc_small(
        c, JPOOL_IMAGE, sizeof(JBLOCKROW) * std::max<JDIMENSION>(a->Rows, 1)));
    const size_t rowBytes = std::max<size_t>(size_t{a->BlocksPerRow} * sizeof(JBLOCK), 1);
    const size_t chunkBytes = (rowBytes + kChunk - 1) / kChunk * kChunk;
    uint8_t* next = nullptr;
    size_t left = 0;
    for (JDIMENSION y = 0; y < a->Rows; ++y) {
      if (left < rowBytes) {
        Slab s;
        if (!self.TakeSlab(chunkBytes, s)) Fail(c, JERR_OUT_OF_MEMORY);
        if (a->PreZero && s.Dirty) std::memset(s.Data, 0, s.Bytes);
        next = s.Data;
        left = s.Bytes;
      }
      a->RowPointers[y] = reinterpret_cast<JBLOCKROW>(next);
      next += rowBytes;
      left -= rowBytes;
    }
  }
}

bool PooledCoefficientArrays::TakeSlab(size_t bytes, Slab& s) noexcept {
  try {
    slabs_.reserve(slabs_.size() + 1);
  } catch (...) {
    return false;
  }
  if (!Pool().Take(bytes, budget_, s)) return false;
  slabs_.push_back(s);
  return true;
}

JBLOCKARRAY PooledCoefficientArrays::Access(j_common_ptr c, jvirt_barray_ptr array,
                                            JDIMENSION start, JDIMENSION count, boolean) {
  auto* a = reinterpret_cast<Array*>(array);
  if (!a->RowPointers || start > a->Rows || count > a->Rows - start)
    Fail(c, JERR_BAD_VIRTUAL_ACCESS);
  return a->RowPointers + start;
}

void PooledCoefficientArrays::FreePool(j_common_ptr c, int pool) {
  PooledCoefficientArrays& self = Of(c);
  if (pool == JPOOL_IMAGE) {
    self.arrays_ = nullptr;  // their records go with the pool
    self.GiveBack();
  }
  self.original_.free_pool(c, pool);
}

void PooledCoefficientArrays::SelfDestruct(j_common_ptr c) {
  PooledCoefficientArrays& self = Of(c);
  self.arrays_ = nullptr;
  self.GiveBack();
  c->client_data = nullptr;
  self.original_.self_destruct(c);
}

void PooledCoefficientArrays::GiveBack() {
  for (Slab& s : slabs_) Pool().Give(s, budget_);
  slabs_.clear();
}

int64_t JpegCoefficientBytesKept() {
  return Pool().Kept();
}

}  // namespace imaging
