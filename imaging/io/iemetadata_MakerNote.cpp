// EXIF maker notes: the camera families recognised by their first bytes, the
// note read into a neutral directory with every offset and count bounded by
// the note, and written back with its offsets rebuilt.
#include <algorithm>
#include <cstring>

#include "imaging/io/iemetadata.h"

namespace imaging {

namespace {

// Bytes of one value of a TIFF field type.
int ElementSize(uint16_t type) {
  // Types not listed, such as BYTE, ASCII and unknown ones, count as one byte per value, so an
  // unfamiliar type still gets a length that can be checked.
  switch (type) {
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:
      return 1;
  }
}

// The width of the numbers a value is made of: a rational is two 32-bit ones.
int NumberSize(uint16_t type) {
  // The unit matters when swapping: a RATIONAL is reversed as two groups of 4 bytes, a DOUBLE as
  // one group of 8.
  return type == 5 || type == 10 ? 4 : ElementSize(type);
}

// Reverses the bytes of each number of a value (a change of byte order).
void SwapNumbers(uint8_t* p, size_t length, int unit) {
  // Single bytes have no order to change. A tail shorter than one unit is left as it stands.
  if (unit < 2) return;
  for (size_t i = 0; i + unit <= length; i += unit) std::reverse(p + i, p + i + unit);
}

uint16_t Get16(const uint8_t* p, bool little) {
  return little ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Get32(const uint8_t* p, bool little) {
  return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void Put16(uint8_t* p, uint32_t v, bool little) {
  const uint8_t a = static_cast<uint8_t>(v), b = static_cast<uint8_t>(v >> 8);
  p[0] = little ? a : b;
  p[1] = little ? b : a;
}
void Put32(uint8_t* p, uint32_t v, bool little) {
  // Byte i holds bits 8*i and up: 0x11223344 puts 0x44 in p[0] when little, in p[3] when big.
  for (int i = 0; i < 4; ++i) p[little ? i : 3 - i] = static_cast<uint8_t>(v >> (8 * i));
}

TIEEXIFMakerNoteDeviceInfo Device(const char* prefix, size_t length, uint8_t offsetBase,
                                  uint8_t headerKind, uint8_t byteOrder) {
  TIEEXIFMakerNoteDeviceInfo d;
  // The length is passed explicitly because the prefixes contain zero bytes, which would end a
  // plain C string early.
  d.Prefix.assign(prefix, length);
  d.OffsetBase = offsetBase;
  d.HeaderKind = headerKind;
  d.ByteOrder = byteOrder;
  return d;
}

// Values may not take the neutral directory past this many times the
// note's own size: a note whose entries all point at its whole length
// would otherwise grow a directory hundreds of times larger than itself.
constexpr int64_t kValueBudget = 2;

}  // namespace

// DetectDevice takes the first entry that matches, so the order counts. The two Nikon entries
// differ only from their seventh byte on.
const std::vector<TIEEXIFMakerNoteDeviceInfo>& MakerNoteDevices() {
  static const std::vector<TIEEXIFMakerNoteDeviceInfo> devices = {
      Device("SONY CAM \0\0\0", 12, 0, 0, 0),   Device("SONY DSC \0\0\0", 12, 0, 0, 0),
      Device("Nikon\0\2\x10\0\0", 10, 1, 1, 1), Device("QVC\0\0\0", 6, 0, 0, 3),
      Device("EPSON\0\1\0", 8, 0, 0, 0),        Device("Nikon\0\1\0", 8, 0, 0, 0),
      Device("Panasonic\0\0\0", 12, 0, 0, 0),   Device("FUJIFILM", 8, 1, 2, 2),
  };
  return devices;
}

void TIETagsHandler::Clear() {
  raw_.clear();
  device_ = TIEEXIFMakerNoteDeviceInfo();
  directory_.Clear();
  entries_.clear();
}

// Copying from itself must return early, since Clear would empty the source. The entries are
// rebuilt from the copied directory rather than copied.
void TIETagsHandler::Assign(const TIETagsHandler* source) {
  if (!source || source == this) return;
  Clear();
  // Size() is not const on streams; the source is only read.
  auto& src = const_cast<platform::TMemoryStream&>(source->directory_);
  if (src.Size() > 0) directory_.WriteBuffer(src.Memory(), src.Size());
  directory_.SetPosition(0);
  LoadEntries();
  raw_ = source->raw_;
  device_ = source->device_;
}

void TIETagsHandler::SetRawData(std::vector<uint8_t> data) {
  raw_ = std::move(data);
}

void TIETagsHandler::DetectDevice() {
  device_ = TIEEXIFMakerNoteDeviceInfo();
  if (raw_.empty()) return;
  for (const TIEEXIFMakerNoteDeviceInfo& d : MakerNoteDevices()) {
    // A note shorter than a prefix is compared over its own length only, so a 6-byte "Nikon\0"
    // matches the first Nikon entry. ReadFromStream then refuses it, as the prefix and header do
    // not fit.
    const size_t n = std::min(raw_.size(), d.Prefix.size());
    if (std::memcmp(raw_.data(), d.Prefix.data(), n) == 0) {
      device_ = d;
      return;
    }
  }
}

void TIETagsHandler::LoadEntries() {
  entries_.clear();
  const int64_t size = directory_.Size();
  if (size < 2) return;
  const uint8_t* d = directory_.Memory();
  // The stored count is capped by the whole 12-byte entries that fit: a 30-byte directory yields
  // at most (30 - 2) / 12 = 2.
  const int64_t n = std::min<int64_t>(Get16(d, true), (size - 2) / 12);
  entries_.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t* e = d + 2 + i * 12;
    entries_[i] = {Get16(e, true), Get16(e + 2, true), Get32(e + 4, true), Get32(e + 8, true)};
  }
}

bool TIETagsHandler::ReadFromStream(platform::TStream& stream, int64_t size, bool littleEndian,
                                    int64_t origin) {
  Clear();
  const int64_t at = stream.Position();
  // Checking against what remains in the stream before the resize keeps a false size from causing
  // a huge allocation. Each failure leaves the handler cleared.
  if (size < 2 || size > stream.Size() - at) return false;
  raw_.resize(static_cast<size_t>(size));
  if (stream.Read(raw_.data(), size) != size) {
    Clear();
    return false;
  }
  // The note's first byte as the enclosing TIFF counts its offsets.
  const int64_t notePos = at - origin;
  DetectDevice();
  const uint8_t* r = raw_.data();
  int64_t p = static_cast<int64_t>(device_.Prefix.size());
  int64_t headerBase = 0;
  if (device_.HeaderKind == 1) {
    if (p + 8 > size) {
      Clear();
      return false;
    }
    // The header is kept because WriteToStream takes the byte order from it and writes it out
    // again.
    std::memcpy(device_.Header, r + p, 8);
    // With OffsetBase 1, value offsets count from this header, not from the note's first byte. The
    // directory is read right behind the 8 bytes.
    headerBase = p;
    p += 8;
  } else if (device_.HeaderKind == 2) {
    if (p + 4 > size) {
      Clear();
      return false;
    }
    // The directory's position is stored here, counted from the start of the note. It may be any
    // 32-bit number, so nothing is read through it before the range check below.
    p = Get32(r + p, true);
  }
  bool little = littleEndian;
  switch (device_.ByteOrder) {
    case 1:
      // Anything but "II" is read as big-endian.
      little = device_.Header[0] == 'I' && device_.Header[1] == 'I';
      break;
    case 2:
      little = true;
      break;
    case 3:
      little = false;
      break;
    default:
      break;
  }
  // Two bytes must remain for the entry count.
  if (p < 0 || p > size - 2) {
    Clear();
    return false;
  }
  const int64_t count = Get16(r + p, little);
  p += 2;
  if (count > kMaxEntries || count * 12 > size || p + count * 12 > size) {
    Clear();
    return false;
  }

  // The neutral directory is little-endian: a count, the 12-byte entries, then the longer values,
  // each addressed from the directory's first byte.
  std::vector<uint8_t> out(static_cast<size_t>(2 + count * 12));
  Put16(out.data(), static_cast<uint32_t>(count), true);
  // A 1000-byte note may thus bring in at most 2000 bytes of values stored outside their entries.
  const int64_t budget = kValueBudget * size;
  int64_t copied = 0;
  for (int64_t i = 0; i < count; ++i, p += 12) {
    const uint8_t* e = r + p;
    const uint16_t tag = Get16(e, little), type = Get16(e + 2, little);
    uint32_t n = Get32(e + 4, little);
    uint8_t value[4];
    std::memcpy(value, e + 8, 4);
    // The product is taken in 64 bits, since a 32-bit count times 8 would overflow 32.
    const int64_t bytes = int64_t(n) * ElementSize(type);
    if (bytes > 4) {
      const uint32_t offset = Get32(e + 8, little);
      // Turns the stored offset into an index into the note. With the note 200 bytes into the
      // TIFF, offset 260 gives 60; for a Nikon header at byte 10, offset 100 gives 110.
      const int64_t place =
          device_.OffsetBase == 0 ? int64_t(offset) - notePos : int64_t(offset) + headerBase;
      // Comparing with size - place also rejects a place past the end, where the difference is
      // negative. A refused value keeps its tag and type but gets count 0, so later entries keep
      // their slots.
      if (place < 0 || bytes > size - place || copied + bytes > budget) {
        n = 0;
        Put32(value, 0, true);
      } else {
        const size_t v = out.size();
        out.insert(out.end(), r + place, r + place + bytes);
        if (!little) SwapNumbers(out.data() + v, static_cast<size_t>(bytes), NumberSize(type));
        copied += bytes;
        Put32(value, static_cast<uint32_t>(v), true);
      }
    } else if (!little) {
      // Only the used bytes are swapped: a big-endian SHORT 5, stored 00 05 00 00, becomes 05 00
      // 00 00.
      SwapNumbers(value, static_cast<size_t>(bytes), NumberSize(type));
    }
    // The slot's address is taken only now because appending a value may have moved the buffer.
    uint8_t* slot = out.data() + 2 + i * 12;
    Put16(slot, tag, true);
    Put16(slot + 2, type, true);
    Put32(slot + 4, n, true);
    std::memcpy(slot + 8, value, 4);
  }
  directory_.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  directory_.SetPosition(0);
  LoadEntries();
  return true;
}

int TIETagsHandler::WriteToStream(platform::TStream& stream, int64_t origin) {
  // The stream must already stand where the note is to begin, since offsets counted from the TIFF
  // are computed from this position.
  const int64_t start = stream.Position();
  const std::string& prefix = device_.Prefix;
  // A note without a byte order of its own is written little-endian, whichever order it was read
  // in.
  bool little = device_.ByteOrder != 3;
  if (device_.HeaderKind == 1) little = device_.Header[0] == 'I' && device_.Header[1] == 'I';
  std::vector<uint8_t> out(prefix.begin(), prefix.end());
  // Offsets counted from the note itself start here.
  int64_t base = 0;
  if (device_.HeaderKind == 1) {
    base = static_cast<int64_t>(out.size());
    uint8_t header[8];
    std::memcpy(header, device_.Header, 8);
    // The directory follows the 8-byte header directly, so its offset is set to 8 whatever the
    // header held before.
    Put32(header + 4, 8, little);
    out.insert(out.end(), header, header + 8);
  } else if (device_.HeaderKind == 2) {
    uint8_t at[4];
    // For FUJIFILM this gives 8 + 4 = 12, the byte right after this field.
    Put32(at, static_cast<uint32_t>(prefix.size() + 4), true);
    out.insert(out.end(), at, at + 4);
  }
  // The entries are read again from the directory, which is what gets written; changes made to the
  // entry list alone are lost here.
  LoadEntries();
  const uint8_t* dir = directory_.Memory();
  const int64_t dirSize = directory_.Size();
  const size_t entryStart = out.size() + 2;
  // The 4 extra zero bytes are the link to a next directory, meaning none. With two FUJIFILM
  // entries the first value lands at 12 + 2 + 24 + 4 = 42.
  out.resize(entryStart + entries_.size() * 12 + 4, 0);
  Put16(out.data() + entryStart - 2, static_cast<uint32_t>(entries_.size()), little);
  for (size_t i = 0; i < entries_.size(); ++i) {
    TIEMakerNoteEntry e = entries_[i];
    uint8_t value[4];
    const int64_t bytes = int64_t(e.Count) * ElementSize(e.Type);
    if (bytes > 4) {
      if (e.Value <= dirSize && bytes <= dirSize - e.Value) {
        const size_t v = out.size();
        // Nothing has reached the stream yet, so giving up here with 0 leaves it untouched.
        if (static_cast<int64_t>(v) + bytes > kMaxWritten) return 0;
        out.insert(out.end(), dir + e.Value, dir + e.Value + bytes);
        if (!little) SwapNumbers(out.data() + v, static_cast<size_t>(bytes), NumberSize(e.Type));
        // Padding makes the next value start at an even place in the note.
        if (out.size() & 1) out.push_back(0);
        // Example: a note starting at 300 in a TIFF with origin 12 stores 330 for a value at 42.
        // Counted from a header at 10, a value at 100 is stored as 90.
        const int64_t offset =
            device_.OffsetBase == 0 ? start + int64_t(v) - origin : int64_t(v) - base;
        Put32(value, static_cast<uint32_t>(offset), little);
      } else {
        // A value the directory does not hold is not written from elsewhere.
        e.Count = 0;
        Put32(value, 0, little);
      }
    } else {
      // The value was loaded as a little-endian number, so storing it that way restores its bytes
      // in directory order before any swap.
      Put32(value, e.Value, true);
      if (!little) SwapNumbers(value, static_cast<size_t>(bytes), NumberSize(e.Type));
    }
    uint8_t* slot = out.data() + entryStart + i * 12;
    Put16(slot, e.Tag, little);
    Put16(slot + 2, e.Type, little);
    Put32(slot + 4, e.Count, little);
    std::memcpy(slot + 8, value, 4);
  }
  if (static_cast<int64_t>(out.size()) > kMaxWritten) return 0;
  stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  return static_cast<int>(out.size());
}

}  // namespace imaging
