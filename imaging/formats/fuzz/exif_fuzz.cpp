// The EXIF block reader over any bytes after the "Exif" header: the group,
// the thumbnail and the maker note read, written again and read back; and
// the cheap look at the first directory the JPEG reader takes before it.
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "imaging/formats/ieexif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::Limit();
  std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), data, data + size);
  const int64_t length = static_cast<int64_t>(block.size());
  imaging::ExifBlockOrientation(block.data(), length);
  imaging::TIOParamsVals params;
  if (!imaging::LoadExifFromBuffer(block.data(), length, params)) return 0;
  // What was read can be written, and what is written reads back (the
  // thumbnail aside: encoding it again would take most of the time).
  params.EXIFThumbnail.reset();
  const std::vector<uint8_t> again = imaging::SaveExifToBuffer(params, true);
  imaging::TIOParamsVals back;
  if (!imaging::LoadExifFromBuffer(again.data(), static_cast<int64_t>(again.size()), back))
    __builtin_trap();
  if (back.EXIFMake != params.EXIFMake || back.EXIFGPSVersionID != params.EXIFGPSVersionID)
    __builtin_trap();
  // A note too long for a block is left out; any other comes back whole.
  if (params.EXIFMakerNote.Directory().Size() < 30000 &&
      back.EXIFMakerNote.Entries().size() != params.EXIFMakerNote.Entries().size())
    __builtin_trap();
  return 0;
}
