// BMP reading and writing: every header version (OS/2 12-byte, 40, 64 and
// the longer Windows headers), 1 to 32 bits per pixel, RLE4 and RLE8, bit
// fields, palettes and alpha.
#pragma once

#include <array>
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

// ---- Icons and cursors (bmpfilt_Ico.cpp)

// A directory of the type (1 icon, 2 cursor) whose entries are plausible;
// the position is put back.
bool IsIcoStream(platform::TStream& stream);
bool IsCurStream(platform::TStream& stream);
int GetIcoImageCount(platform::TStream& stream);
// Image IcoImageIndex (CurImageIndex) of the file: a bitmap image with its
// AND mask as the alpha channel (unless IgnoreAlpha), or a PNG image. With
// BmpNoFileHeader the stream holds one image as a program's resource does.
// A plain BMP under an icon name reads as a BMP. Failures, an index past the
// images included, set the abort flag.
void ReadIcoStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   bool paramsOnly, TIEProgressRecord& progress, bool ignoreAlpha);
void ReadCurStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   bool paramsOnly, TIEProgressRecord& progress, bool ignoreAlpha);
// Writes an icon of one image per size (1 to 16 of them, 1 to 256 pixels a
// side), each at its bit count (1, 4, 8, 24 or 32; 0 takes the record's
// depth). The picture is resized by the processing library's resamplers
// through the core's hooks; without them the write is refused.
void WriteIcoStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress, const std::vector<std::array<int, 2>>& sizes,
                    const std::vector<int>& bitCounts);

// The icon of FileName's type as the desktop shows it (its icon theme's,
// platform::ShellFileIcon) into Bitmap: Size x Size, 24-bit, with the
// icon's alpha channel. False, Bitmap unchanged, when no theme has one.
bool LoadShellIconIntoBitmap(const std::string& fileName, TIEBitmap* bitmap, int size = 32);

// ---- Raw pixels and metafile tests (bmpfilt_Raw.cpp)

// Fills Bitmap, which the caller has sized and given its pixel format, from
// samples without header: binary, decimal or capital hexadecimal text
// (RawDataFormat), interleaved or in planes (RawPlanar), rows aligned to
// RawRowAlign bits after RawHeaderSize bytes. Data that ends early leaves the
// rest as it was and marks the record Damaged; a layout without meaning
// (hexadecimal floats, an alignment that is no whole number of bytes) sets
// the abort flag.
void ReadRawPixelStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                        TIEProgressRecord& progress);
// Enhanced metafile and metafile (with or without the placeable header)
// headers; the position is put back.
bool IsEmfStream(platform::TStream& stream);
bool IsWmfStream(platform::TStream& stream);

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
