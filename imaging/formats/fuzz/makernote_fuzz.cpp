// The maker-note reader over any bytes: byte 0 gives the enclosing TIFF's
// byte order, bytes 1 and 2 how far into that TIFF the note lies; the rest
// is the note. A note read is written again, and reads back into the very
// same neutral directory.
#include <cstring>
#include <vector>

#include "imaging/io/iemetadata.h"
#include "platform/Classes.h"

namespace {

std::vector<uint8_t> Neutral(imaging::TIETagsHandler& h) {
  platform::TMemoryStream& d = h.Directory();
  return std::vector<uint8_t>(d.Memory(), d.Memory() + d.Size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool little = data[0] & 1;
  const int64_t lead = data[1] | data[2] << 8;
  const int64_t noteSize = static_cast<int64_t>(size) - 3;
  std::vector<uint8_t> tiff(static_cast<size_t>(lead), 0);
  tiff.insert(tiff.end(), data + 3, data + size);
  platform::TReadOnlyMemoryStream s(tiff.data(), static_cast<int64_t>(tiff.size()));
  s.SetPosition(lead);
  imaging::TIETagsHandler note;
  if (!note.ReadFromStream(s, noteSize, little)) return 0;

  platform::TMemoryStream out;
  const std::vector<uint8_t> before(static_cast<size_t>(data[1]), 0xA5);
  out.WriteBuffer(before.data(), static_cast<int64_t>(before.size()));
  const int written = note.WriteToStream(out);
  if (written == 0) return 0;
  if (out.Position() != static_cast<int64_t>(before.size()) + written) __builtin_trap();
  imaging::TIETagsHandler back;
  out.SetPosition(static_cast<int64_t>(before.size()));
  // The block it is written into is little-endian.
  if (!back.ReadFromStream(out, written, true)) __builtin_trap();
  if (Neutral(back) != Neutral(note)) __builtin_trap();
  imaging::TIETagsHandler copy;
  copy.Assign(&note);
  if (Neutral(copy) != Neutral(note) || copy.RawData() != note.RawData()) __builtin_trap();
  return 0;
}
