// BMP reading and writing: every header version (OS/2 12-byte, 40, 64 and
// the longer Windows headers), 1 to 32 bits per pixel, RLE4 and RLE8, bit
// fields, palettes and alpha.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Reads one bitmap from the stream's position. DataSize is the byte count of
// the whole bitmap (0: the file header's size, else to the end). Without a
// file header (NoFileHeader, or the record's BmpNoFileHeader) the data starts
// at the info header, as inside icon files. Unless IgnoreAlpha, the fourth
// byte of 32-bit pixels becomes the bitmap's alpha channel when it carries
// any transparency. Failures set the abort flag.
void ReadBmpStream(platform::TStream& stream, TIEBitmap* bitmap, int64_t dataSize,
                   TIOParamsVals& params, TIEProgressRecord& progress, bool paramsOnly,
                   bool ignoreAlpha, bool noFileHeader = false);

// Writes the bitmap with the record's depth, header version and compression;
// SaveAlpha stores the alpha channel in 32-bit files (else 255).
void WriteBmpStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress, bool saveAlpha);

// ---- PNM and WBMP (bmpfilt_Pnm.cpp)

// The next header token: a run of letters and digits, or "#" and the rest of
// the line trimmed (a comment); empty at the end of the stream.
std::string ReadPnmToken(platform::TStream& stream);
// "P1" to "P6" with a positive width and height; the position is put back.
bool IsPnmStream(platform::TStream& stream);
// Text and binary variants, samples scaled from any maxval to the full
// range; with NativePixelFormat 16-bit files give ie16g or ieRGB48.
// Failures set the abort flag; data that ends early loads marked Damaged.
void ReadPnmStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool paramsOnly);
// "P4" for 1-bit pictures, "P5" for one sample, else "P6" (16 bits for
// ieRGB48 or BitsPerSample 16), with the record's PnmComments.
void WritePnmStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress);
// One multi-byte integer of at most four bytes; -1 when there is none.
int ReadWbmpInteger(platform::TStream& stream);
void ReadWbmpStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress, bool paramsOnly);
void WriteWbmpStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                     TIEProgressRecord& progress);

// One row of palette indexes as RLE8 or RLE4 codes, ending with the
// end-of-line code.
void EncodeBmpRle8Row(const uint8_t* indexes, int count, std::vector<uint8_t>& out);
void EncodeBmpRle4Row(const uint8_t* indexes, int count, std::vector<uint8_t>& out);

}  // namespace imaging
