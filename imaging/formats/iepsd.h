// Layered documents (PSD), read and written: the merged picture (bitmap,
// grey, duotone, multichannel, indexed, RGB, CMYK and Lab at 1, 8 or 16 bits,
// raw or PackBits rows), the layers with their masks, and the resolution,
// IPTC data, thumbnail, ICC profile, XMP packet and transparent index of the
// image resources.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIOParamsVals;

// One layer read from a document. A user mask comes as a layer of its own
// (an ie8g bitmap, invisible) right after the layer it belongs to.
struct TPsdReadLayer {
  std::unique_ptr<TIEBitmap> Bitmap;
  int X = 0, Y = 0;
  int Transparency = 255;
  bool Visible = true;
  std::string Name;
  bool IsMask = false;
  // The layer is no clipped one (its clipping byte is 0).
  bool ClipBase = true;
};

// The header test: "8BPS", version 1, 1 to 24 channels, depth 1 to 16 and a
// colour mode below 10. The position is restored.
bool IsPsdStream(platform::TStream& stream);

// Reads the document at the stream's position; a null Bitmap reads the
// parameters alone; with LoadEXIFThumbnail the document's thumbnail, when it
// has one, stands for the picture. Unless NativePixelFormat is set, everything but a
// 1-bit picture becomes ie24RGB (through the file's ICC profile when colour
// management is on). Never raises: a broken or cut-off file, or a layout
// this reader has no pixel format for, sets the abort flag.
//
// With a layer list the document's layers are read into it too (a document
// of several layers only with LoadLayers); when LoadLayers brought layers,
// the merged picture is not read.
void ReadPsdStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool loadLayers = false,
                   std::vector<TPsdReadLayer>* layers = nullptr);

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
  std::string Name{};
  // A mask belongs to the layer before it: its ie8g bitmap is written as that
  // layer's user mask at (X, Y).
  bool IsMask = false;
  // False: the layer is clipped by the one below it.
  bool ClipBase = true;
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
