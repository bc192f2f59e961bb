// Layered documents (PSD), read as their merged picture: bitmap, grey,
// duotone, multichannel, indexed, RGB, CMYK and Lab at 1, 8 or 16 bits, raw
// or PackBits rows, with the resolution, IPTC data, thumbnail, ICC profile,
// XMP packet and transparent index of the image resources.
#pragma once

#include <string>
#include <vector>

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// The header test: "8BPS", version 1, 1 to 24 channels, depth 1 to 16 and a
// colour mode below 10. The position is restored.
bool IsPsdStream(platform::TStream& stream);

// Reads the document at the stream's position; a null Bitmap reads the
// parameters alone; with LoadEXIFThumbnail the document's thumbnail, when it
// has one, stands for the picture. Unless NativePixelFormat is set, everything but a
// 1-bit picture becomes ie24RGB (through the file's ICC profile when colour
// management is on). Never raises: a broken or cut-off file, or a layout
// this reader has no pixel format for, sets the abort flag.
void ReadPsdStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress);

// One layer to write. The writer works on copies: the caller's bitmaps keep
// their format and size.
struct TPsdWriteLayer {
  TIEBitmap* Bitmap = nullptr;
  int X = 0, Y = 0;
  // The size the layer is shown at (0: the bitmap's); a bitmap of another
  // size is resampled to it, with Filter (a resample filter code) when
  // UseOwnFilter, else by nearest neighbour.
  int ShownWidth = 0, ShownHeight = 0;
  int Filter = 0;
  bool UseOwnFilter = false;
  int Transparency = 255;
  bool Visible = true;
  std::string Name;
  // A mask belongs to the layer before it: its ie8g bitmap is written as that
  // layer's user mask at (X, Y).
  bool IsMask = false;
};

// Writes a document at the stream's position: the merged picture Bitmap,
// its colour table and resources (resolution, IPTC, input ICC profile,
// EXIFThumbnail, XMP), and Layers (none: an empty layer section). Every
// channel is PackBits-packed. A picture this format has no colour mode for
// (no pixel format, ie32f) or a layer bitmap that cannot take the document's
// format sets the abort flag and writes nothing.
void WritePsdStream(platform::TStream& stream, TIOParamsVals& params, TIEProgressRecord& progress,
                    const std::vector<TPsdWriteLayer>& layers, TIEBitmap* bitmap);

// One PackBits row: unpacks Data into exactly Count bytes of Out, every run
// cut at the row's end. Returns the bytes of Out filled.
int64_t UnpackPsdRow(const uint8_t* data, int64_t length, uint8_t* out, int64_t count);

}  // namespace imaging
