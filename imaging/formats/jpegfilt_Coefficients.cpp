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
  JDIMENSION BlocksPerRow = 0, Rows = 0, MaxAccess = 0;
  bool PreZero = false;
  JBLOCKARRAY RowPointers = nullptr;  // null until realized
  Array* Next = nullptr;
  // A component whose AC scans the codec never gets keeps its DC values
  // here, and the codec sees a window of whole blocks (RowPointers, at most
  // MaxAccess rows) standing for rows WindowStart on. Only the DC value of
  // a block in the window is ever written, so the rest of it stays zero.
  bool DcOnly = false;
  JCOEF* Dc = nullptr;
  JDIMENSION WindowStart = 0, WindowRows = 0;
  bool WindowWritten = false;
};

namespace {

// Rows the codec may ask for at once from the array of a component with
// V rows of blocks to a unit (block smoothing widens the reach).
JDIMENSION MostRowsAtOnce(int v) {
  return static_cast<JDIMENSION>(5 * std::max(1, v));
}

void MoveWindow(PooledCoefficientArrays::Array& a, JDIMENSION start, JDIMENSION rows) {
  if (a.WindowWritten)
    for (JDIMENSION y = 0; y < a.WindowRows; ++y) {
      JCOEF* dc = a.Dc + size_t{a.WindowStart + y} * a.BlocksPerRow;
      const JBLOCKROW row = a.RowPointers[y];
      for (JDIMENSION b = 0; b < a.BlocksPerRow; ++b) dc[b] = row[b][0];
    }
  for (JDIMENSION y = 0; y < rows; ++y) {
    const JCOEF* dc = a.Dc + size_t{start + y} * a.BlocksPerRow;
    const JBLOCKROW row = a.RowPointers[y];
    for (JDIMENSION b = 0; b < a.BlocksPerRow; ++b) row[b][0] = dc[b];
  }
  a.WindowStart = start;
  a.WindowRows = rows;
  a.WindowWritten = false;
}

}  // namespace

PooledCoefficientArrays::~PooledCoefficientArrays() {
  GiveBack();
  if (installed_) Pool().Leave();
}

void PooledCoefficientArrays::Install(jpeg_decompress_struct& c, int64_t budget, bool dcScansOnly) {
  if (installed_) return;
  budget_ = budget;
  dcOnly_.clear();
  for (int k = 0; dcScansOnly && k < c.num_components; ++k)
    dcOnly_.push_back(c.comp_info[k].DCT_scaled_size == 1);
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
  *a = Array{};
  a->BlocksPerRow = blocksPerRow;
  a->Rows = rows;
  a->MaxAccess = maxAccess;
  a->PreZero = preZero != FALSE;
  a->Next = self.arrays_;
  self.arrays_ = a;
  // The codec asks for one array a component, in their order; one whose
  // size is not that component's is kept whole.
  const size_t k = self.requested_++;
  if (k < self.dcOnly_.size() && self.dcOnly_[k]) {
    const jpeg_component_info& comp = reinterpret_cast<j_decompress_ptr>(c)->comp_info[k];
    const auto roundUp = [](JDIMENSION n, int m) {
      return (n + static_cast<JDIMENSION>(m) - 1) / static_cast<JDIMENSION>(m) *
             static_cast<JDIMENSION>(m);
    };
    a->DcOnly = blocksPerRow == roundUp(comp.width_in_blocks, comp.h_samp_factor) &&
                rows == roundUp(comp.height_in_blocks, comp.v_samp_factor) && maxAccess > 0;
  }
  return reinterpret_cast<jvirt_barray_ptr>(a);
}

void PooledCoefficientArrays::Realize(j_common_ptr c) {
  PooledCoefficientArrays& self = Of(c);
  self.original_.realize_virt_arrays(c);
  for (Array* a = self.arrays_; a; a = a->Next) {
    if (a->RowPointers) continue;
    const size_t perRow = std::max<size_t>(a->BlocksPerRow, 1);
    const JDIMENSION pointers = a->DcOnly ? a->MaxAccess : std::max<JDIMENSION>(a->Rows, 1);
    a->RowPointers = static_cast<JBLOCKARRAY>(
        self.original_.alloc_small(c, JPOOL_IMAGE, sizeof(JBLOCKROW) * pointers));
    if (a->DcOnly) {
      a->Dc = reinterpret_cast<JCOEF*>(
          self.Carve(c, perRow * std::max<JDIMENSION>(a->Rows, 1) * sizeof(JCOEF), true));
      auto* window =
          reinterpret_cast<JBLOCKROW>(self.Carve(c, perRow * a->MaxAccess * sizeof(JBLOCK), true));
      for (JDIMENSION y = 0; y < a->MaxAccess; ++y) a->RowPointers[y] = window + y * perRow;
    } else {
      for (JDIMENSION y = 0; y < a->Rows; ++y)
        a->RowPointers[y] =
            reinterpret_cast<JBLOCKROW>(self.Carve(c, perRow * sizeof(JBLOCK), a->PreZero));
    }
  }
}

uint8_t* PooledCoefficientArrays::Carve(j_common_ptr c, size_t bytes, bool zero) {
  bytes = (bytes + 63) / 64 * 64;
  if (left_ < bytes) {
    Slab s;
    if (!TakeSlab((bytes + kChunk - 1) / kChunk * kChunk, s)) Fail(c, JERR_OUT_OF_MEMORY);
    next_ = s.Data;
    left_ = s.Bytes;
    nextDirty_ = s.Dirty;
  }
  uint8_t* at = next_;
  next_ += bytes;
  left_ -= bytes;
  if (zero && nextDirty_) std::memset(at, 0, bytes);
  return at;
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
                                            JDIMENSION start, JDIMENSION count, boolean writable) {
  auto* a = reinterpret_cast<Array*>(array);
  if (!a->RowPointers || start > a->Rows || count > a->Rows - start)
    Fail(c, JERR_BAD_VIRTUAL_ACCESS);
  if (!a->DcOnly) return a->RowPointers + start;
  if (count > a->MaxAccess) Fail(c, JERR_BAD_VIRTUAL_ACCESS);
  if (start < a->WindowStart || start + count > a->WindowStart + a->WindowRows)
    MoveWindow(*a, start, count);
  a->WindowWritten = a->WindowWritten || writable;
  return a->RowPointers + (start - a->WindowStart);
}

int64_t PooledCoefficientArrays::BytesNeeded(const jpeg_decompress_struct& c, bool dcScansOnly) {
  int64_t bytes = 0;
  for (int i = 0; i < c.num_components; ++i) {
    const jpeg_component_info& comp = c.comp_info[i];
    const int64_t h = std::max(1, comp.h_samp_factor), v = std::max(1, comp.v_samp_factor);
    const int64_t perRow = (int64_t{comp.width_in_blocks} + h - 1) / h * h;
    const int64_t rows = (int64_t{comp.height_in_blocks} + v - 1) / v * v;
    if (dcScansOnly && comp.DCT_scaled_size == 1)
      bytes += perRow * (rows * int64_t{sizeof(JCOEF)} +
                         MostRowsAtOnce(comp.v_samp_factor) * int64_t{sizeof(JBLOCK)});
    else
      bytes += perRow * rows * int64_t{sizeof(JBLOCK)};
  }
  return bytes;
}

void PooledCoefficientArrays::FreePool(j_common_ptr c, int pool) {
  PooledCoefficientArrays& self = Of(c);
  if (pool == JPOOL_IMAGE) {
    self.arrays_ = nullptr;  // their records go with the pool
    self.requested_ = 0;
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
  next_ = nullptr;
  left_ = 0;
}

int64_t JpegCoefficientBytesKept() {
  return Pool().Kept();
}

}  // namespace imaging
