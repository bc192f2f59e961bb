/*
 * Keeps a picture's JPEG segments and IPTC datasets in memory, and turns the datasets into a byte
 * block and back. The segment list holds payloads and codes in two parallel arrays, so each change
 * has to reach both at the same index. The dataset list marks itself as changed on edits, and
 * reading a block through ends with that mark cleared.
 */
#include "imaging/io/iemetadata.h"

#include <cstdlib>
#include <cstring>

namespace imaging {

// The five bytes compared include the literal's terminating zero; the length test keeps shorter
// data from being read past their end.
bool IsExifHeader(const void* data, int length) {
  return data && length >= 5 && std::memcmp(data, "Exif", 5) == 0;
}

// --- TIEMarkerList

int TIEMarkerList::IndexOf(uint8_t type) const {
  for (int i = 0; i < Count(); ++i)
    if (types_[i] == type) return i;
  return -1;
}

int TIEMarkerList::AddMarker(uint8_t type, const void* data, int length) {
  // The mask wraps rather than clamps: 65,537 keeps 1 byte and 65,536 none. Null data give an
  // empty segment.
  int n = length & 0xFFFF;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  data_.emplace_back(p, p + (p ? n : 0));
  types_.push_back(type);
  return Count() - 1;
}

void TIEMarkerList::SetMarker(int index, uint8_t type, const void* data, int length) {
  int n = length & 0xFFFF;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  data_.at(index).assign(p, p + (p ? n : 0));
  types_.at(index) = type;
}

void TIEMarkerList::DeleteMarker(int index) {
  if (index < 0 || index >= Count()) throw platform::EListError("List index out of bounds");
  data_.erase(data_.begin() + index);
  types_.erase(types_.begin() + index);
}

void TIEMarkerList::Clear() {
  data_.clear();
  types_.clear();
}

void TIEMarkerList::Assign(const TIEMarkerList* source) {
  // A null source leaves the list as it is instead of emptying it.
  if (!source || source == this) return;
  data_ = source->data_;
  types_ = source->types_;
}

int TIEMarkerList::CompareMarkers(int i, int j) const {
  auto isIccChunk = [this](int k) {
    // Twelve characters take in the zero after the name, and the size test guarantees that byte
    // 12, the chunk's sequence number, exists. Chunk 2 against chunk 1 gives 1, though both codes
    // are 0xE2.
    return types_[k] == 0xE2 && data_[k].size() > 13 &&
           std::strncmp(reinterpret_cast<const char*>(data_[k].data()), "ICC_PROFILE", 12) == 0;
  };
  if (isIccChunk(i) && isIccChunk(j)) return int(data_[i][12]) - int(data_[j][12]);
  return int(types_[i]) - int(types_[j]);
}

void TIEMarkerList::SwapMarkers(int i, int j) {
  std::swap(data_[i], data_[j]);
  std::swap(types_[i], types_[j]);
}

void TIEMarkerList::SortMarkers() {
  // A quicksort that follows its pivot by index, so equal codes keep the
  // arrangement the writers have always produced.
  struct Sorter {
    TIEMarkerList& list;
    void Sort(int l, int r) {
      int i = l;
      do {
        i = l;
        int j = r, p = l + (r - l) / 2;
        do {
          while (list.CompareMarkers(i, p) < 0) ++i;
          while (list.CompareMarkers(j, p) > 0) --j;
          if (i <= j) {
            // The swap moves the pivot when it sits at either end, so p is redirected to where it
            // will land; later comparisons would otherwise use another element.
            if (i == p)
              p = j;
            else if (j == p)
              p = i;
            list.SwapMarkers(i, j);
            ++i;
            --j;
          }
        } while (i <= j);
        if (l < j) Sort(l, j);
        l = i;
      } while (i < r);
    }
  };
  // An empty list has no element for the pivot comparison to read.
  if (Count() > 0) Sorter{*this}.Sort(0, Count() - 1);
  int first = IndexOf(0xE1);
  if (first < 0) return;
  for (int k = first + 1; k < Count(); ++k)
    if (types_[k] == 0xE1 && IsExifHeader(data_[k].data(), MarkerLength(k))) SwapMarkers(first, k);
}

// --- TIEIPTCInfoList

int TIEIPTCInfoList::AddItem(int recordNumber, int datasetNumber, const void* data, int length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (length < 0 || !p) length = 0;
  items_.push_back({recordNumber, datasetNumber, std::vector<uint8_t>(p, p + length)});
  userChanged_ = true;
  return Count() - 1;
}

void TIEIPTCInfoList::Clear() {
  items_.clear();
  userChanged_ = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* source) {
  if (!source) return;
  if (source != this) items_ = source->items_;
  userChanged_ = true;
}

std::vector<uint8_t> TIEIPTCInfoList::SaveToBuffer(bool withWrapper) const {
  std::vector<uint8_t> out;
  if (items_.empty()) return out;
  auto put32 = [&out](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  };
  if (withWrapper) {
    const char sig[] = "Photoshop 3.0";
    out.insert(out.end(), sig, sig + sizeof sig);  // with its zero byte
    const uint8_t res[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
    out.insert(out.end(), res, res + sizeof res);
    put32(0);  // patched below
  } else {
    const uint8_t version[] = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
    out.insert(out.end(), version, version + sizeof version);
  }
  uint32_t total = 0;
  for (const Item& it : items_) {
    // The unwrapped form already starts with a record 2, dataset 0 entry, which a stored one would
    // repeat.
    if (it.data.empty() || (it.record == 2 && it.dataset == 0)) continue;
    uint32_t n = static_cast<uint32_t>(it.data.size());
    out.push_back(0x1C);
    out.push_back(static_cast<uint8_t>(it.record));
    out.push_back(static_cast<uint8_t>(it.dataset));
    // The top bit of the length marks the long form, leaving 15 bits for the short one: 300 is
    // stored as 01 2C, while 40,000 takes 80 04 and a four-byte count.
    if (n < 32768) {
      out.push_back(static_cast<uint8_t>(n >> 8));
      out.push_back(static_cast<uint8_t>(n));
      total += n + 5;
    } else {
      out.push_back(0x80);
      out.push_back(0x04);
      put32(n);
      total += n + 9;
    }
    out.insert(out.end(), it.data.begin(), it.data.end());
  }
  if (out.size() % 2) out.push_back(0);
  // The length field sits at 22, after the 14-byte signature and 8 resource bytes. It excludes the
  // padding zero: one dataset of 4 bytes gives 9 here, while the block grows from 35 to 36 bytes.
  if (withWrapper)
    for (int k = 0; k < 4; ++k) out[22 + k] = static_cast<uint8_t>(total >> (24 - 8 * k));
  return out;
}

bool TIEIPTCInfoList::LoadFromBuffer(const void* buffer, int length) {
  Clear();
  if (length <= 0 || !buffer) return false;
  const uint8_t* b = static_cast<const uint8_t*>(buffer);
  int p = 0;
  if (length >= 13 && std::memcmp(b, "Photoshop 3.0", 13) == 0) {
    const uint8_t res[] = {'8', 'B', 'I', 'M', 0x04, 0x04};
    while (p + 6 <= length && std::memcmp(b + p, res, 6) != 0) ++p;
    // Without this resource p goes to the end, so the loops below find nothing and the result is
    // false.
    p = p + 6 <= length ? p + 6 : length;
  }
  while (p < length && b[p] != 0x1C) ++p;
  while (p + 1 < length && b[p + 1] == 0x1C) ++p;
  bool any = false;
  while (p < length && b[p] == 0x1C && length > p + 5) {
    int record = b[p + 1], dataset = b[p + 2];
    int64_t n;
    int start;
    if (b[p + 3] & 0x80) {
      if (p + 9 > length) break;
      n = (int64_t(b[p + 5]) << 24) | (b[p + 6] << 16) | (b[p + 7] << 8) | b[p + 8];
      start = p + 9;
    } else {
      n = (b[p + 3] << 8) | b[p + 4];
      start = p + 5;
    }
    n = std::llabs(n);
    // A dataset that runs past the block ends the reading; those already added stay.
    if (start + n > length) break;
    AddItem(record, dataset, b + start, static_cast<int>(n));
    any = true;
    p = start + static_cast<int>(n);
  }
  // Clear and AddItem have set the mark, though loading is no edit.
  userChanged_ = false;
  return any;
}

}  // namespace imaging
