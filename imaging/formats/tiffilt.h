// TIFF reading and writing: both byte orders, strips and tiles, every
// compression the library codes (none, CCITT modified Huffman, group 3 and 4
// fax, LZW, old-style and new-style JPEG, PackBits, deflate), pages of a
// multi-page file, and the EXIF, GPS, IPTC, XMP, ICC and annotation tags. The
// directory walk the reader stands on lives in tiffilt_Directory.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Reads page TiffImageIndex of the TIFF at the stream's position; PageCount
// receives the number of pages in the file. With a null Params nothing but
// the page count is produced. ParamsOnly reads the tags and no pixels.
// Alpha samples go into AlphaMask (an 8-bit mask, created when null),
// unless IgnoreAlpha. RelativeOffsets counts every offset from the stream's
// position at entry (a TIFF block inside another stream). ExifThumbnail
// reads a thumbnail: a page larger than 400 pixels either way is refused.
// Never raises: every failure sets the abort flag, the rows decoded so far
// staying in the bitmap.
void ReadTiffStream(TIEBitmap* bitmap, platform::TStream& stream, int& pageCount,
                    TIOParamsVals* params, TIEProgressRecord& progress, bool paramsOnly,
                    std::unique_ptr<TIEMask>& alphaMask, bool relativeOffsets, bool ignoreAlpha,
                    bool exifThumbnail);

// The number of pages of the TIFF at the stream's position.
int GetTiffPageCount(platform::TStream& stream);

// Writes one page at the stream's position: a new little-endian TIFF, or,
// with Append, a page inserted before page TiffImageIndex of the TIFF that
// starts there (after the last one when the index is beyond them). Every
// offset is a position in the stream. A null Bitmap writes the metadata tags
// alone. Returns the page count of the result, 0 on failure (abort flag).
// Params' depth, samples, photometric and compression are normalised to
// what was written.
int WriteTiffStream(platform::TStream& stream, bool append, TIEBitmap* bitmap,
                    TIOParamsVals& params, TIEProgressRecord& progress);

// Copies the main metadata of Params (texts, resolution, orientation,
// ratings, the EXIF and GPS directories) into page PageIndex of an existing
// TIFF, read from InStream (from its start) or else the file InFileName, and
// writes the result to OutStream or else the file OutFileName; OutStream may
// be InStream. False when the TIFF cannot be read or, being big-endian,
// cannot take the tags. Stream and file errors raise.
bool CopyEXIFTagsToTiffFile(platform::TStream* inStream, platform::TStream* outStream,
                            const std::string& inFileName, TIOParamsVals& params, int pageIndex,
                            const std::string& outFileName);

// Content tests; each leaves the stream's position where it was.
bool IsTiffStream(platform::TStream& stream);
bool IsTiffCameraRawStream(platform::TStream& stream);
bool IsHdPhotoStream(platform::TStream& stream);

}  // namespace imaging
