// The EXIF block of a JPEG APP1 marker and the EXIF readers of TIFF-built
// camera raw and TIFF streams. The block is "Exif", two zero bytes, then a
// little-endian TIFF whose directory 0 holds the EXIF group of a parameter
// record (with its EXIF and GPS sub-directories) and whose directory 1, when
// there is a thumbnail, holds it as old-style JPEG; it is read and written
// by the TIFF reader and writer, never parsed here.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Classes.h"

namespace imaging {

class TIOParamsVals;

// Copies the EXIF group (main-directory, EXIF-directory and GPS fields, the
// list of tags present, the user comment, the maker note) from Source to
// Target, through Target's setters where it has them, so its tag list,
// orientation and resolution follow. The has-EXIF flag and the thumbnail are
// not copied.
void CopyExifParams(const TIOParamsVals& source, TIOParamsVals& target);

// The EXIF block of Params, with the 6-byte "Exif" header when WithHeader.
// Offsets count from the first byte after the header.
std::vector<uint8_t> SaveExifToBuffer(TIOParamsVals& params, bool withHeader);

// Loads an EXIF block that starts with the "Exif" header into Params: its
// EXIF group, the has-EXIF flag and the thumbnail (turned upright by the
// block's orientation; empty when the block has none or it cannot be read).
// False, with Params untouched, when the data are no such block.
bool LoadExifFromBuffer(const void* data, int64_t size, TIOParamsVals& params);

// The value of a tag of the first directory of an EXIF block with its
// header (the offset of a value that does not fit the entry), -1 when the
// tag is absent or the data are no block. Reads that directory alone.
int64_t ExifBlockMainTag(const void* data, int64_t size, int tag);
// The orientation (1 to 8) an EXIF block gives its picture; 1 when it says none.
int ExifBlockOrientation(const void* data, int64_t size);

// The position of the first TIFF-like header ("II" or "MM", version 42 or
// one of the two raw variants, a first-directory offset inside the stream)
// within the next 131,072 bytes, relative to the stream's position; -1 when
// there is none. The position is restored.
int64_t FindTiffHeader(platform::TStream& stream);

// The EXIF group and the smaller of the previews in directories 0 and 1 of
// a TIFF-built camera raw stream that starts at the position. The position
// is restored. Always true.
bool ReadRawExif(platform::TStream& stream, TIOParamsVals& params);

// The EXIF group of the TIFF that starts at the position, read straight
// into Params (which takes the page's other tags too); the thumbnail stays
// empty. The position is restored, also when reading raises. Always true.
bool ReadTiffExif(platform::TStream& stream, TIOParamsVals& params);

}  // namespace imaging
