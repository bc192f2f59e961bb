// What the TIFF reader's units share: the tags of the page being read and
// the pixel decoding that turns strips and tiles into bitmap rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/iedefs.h"
#include "imaging/io/imagingio_contract.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/io/imagingio_registry.h"

namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// TIFF tags the reader and writer name.
enum : int {
  tagNewSubfileType = 254,
  tagImageWidth = 256,
  tagImageLength = 257,
  tagBitsPerSample = 258,
  tagCompression = 259,
  tagPhotometric = 262,
  tagFillOrder = 266,
  tagDocumentName = 269,
  tagImageDescription = 270,
  tagMake = 271,
  tagModel = 272,
  tagStripOffsets = 273,
  tagOrientation = 274,
  tagSamplesPerPixel = 277,
  tagRowsPerStrip = 278,
  tagStripByteCounts = 279,
  tagXResolution = 282,
  tagYResolution = 283,
  tagPlanarConfig = 284,
  tagPageName = 285,
  tagXPosition = 286,
  tagYPosition = 287,
  tagT4Options = 292,
  tagT6Options = 293,
  tagResolutionUnit = 296,
  tagPageNumber = 297,
  tagSoftware = 305,
  tagDateTime = 306,
  tagArtist = 315,
  tagPredictor = 317,
  tagWhitePoint = 318,
  tagPrimaryChromaticities = 319,
  tagColorMap = 320,
  tagTileWidth = 322,
  tagTileLength = 323,
  tagTileOffsets = 324,
  tagTileByteCounts = 325,
  tagCleanFaxData = 327,
  tagSubIFDs = 330,
  tagExtraSamples = 338,
  tagSampleFormat = 339,
  tagJPEGTables = 347,
  tagJPEGProc = 512,
  tagJPEGInterchangeFormat = 513,
  tagJPEGInterchangeFormatLength = 514,
  tagYCbCrCoefficients = 529,
  tagYCbCrSubsampling = 530,
  tagYCbCrPositioning = 531,
  tagReferenceBlackWhite = 532,
  tagXMP = 700,
  tagRating = 18246,
  tagImagingAnnotations = 32932,
  tagCopyright = 33432,
  tagIPTC = 33723,
  tagExifIFD = 34665,
  tagICCProfile = 34675,
  tagGPSIFD = 34853,
  tagMakerNote = 37500,
  tagUserComment = 37510,
  tagXPTitle = 40091,
};

// The TIFF compression codes.
enum : int {
  tcNone = 1,
  tcCcittRle = 2,
  tcFax3 = 3,
  tcFax4 = 4,
  tcLzw = 5,
  tcOldJpeg = 6,
  tcJpeg = 7,
  tcAdobeDeflate = 8,
  tcPackBits = 32773,
  tcDeflate = 32946,
};

// Appends one row packed as PackBits: runs of 4 to 128 equal bytes, literals
// of at most 128 between them. Also the row packing of PSD channels.
void PackBitsEncodeRow(const uint8_t* row, int64_t length, std::vector<uint8_t>& out);

// The page's tags that decide how its pixels are read.
struct TTIFFVars {
  int ImageWidth = 0, ImageLength = 0;
  int SamplesPerPixel = 1;
  int BitsPerSample = 1;
  int SampleFormat = 1;
  int RowsPerStrip = 0;
  int TileWidth = -1, TileLength = -1;
  int Photometric = 2;
  int PlanarConfig = 1;
  int Orientation = 1;
  int Compression = tcNone;
  std::vector<uint32_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
  std::vector<TRGB> ColorMap;
  int Predictor = 1;
  std::vector<uint8_t> JPEGTables;
  int T4Options = 0, T6Options = 0;
  int FillOrder = 1;
  std::string Software;
  int YCbCrSubsampling[2] = {2, 2};
  int JPEGProc = 0;
  int64_t JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0;
  std::vector<int> ExtraSamples;  // the types of the extra samples
  bool LittleEndian = true;
  TIOParamsVals* Params = nullptr;
  TIEMask* AlphaMask = nullptr;
  bool IgnoreAlpha = false;
  TTiffLzwDecompressFunc LzwDecoder = nullptr;
};

// The numeric and text fields of the EXIF directory, read and written from
// the same tables. A field with a setter keeps the record's list of present
// tags, and only listed ones are written; one without is written unless it
// holds its absent value.
struct TExifRational {
  int tag;
  double TIOParamsFields::*field;
  void (TIOParamsVals::*set)(double);
  double absent;
  uint16_t type = 5;  // RATIONAL, or SRATIONAL (10) for the values that may be negative
};
struct TExifInteger {
  int tag;
  int TIOParamsFields::*field;
  void (TIOParamsVals::*set)(int);
  int absent;
  uint16_t type;  // SHORT, or UNDEFINED for the one-byte scene tags
};
struct TExifText {
  int tag;
  std::string TIOParamsFields::*field;
};
extern const std::vector<TExifRational> kExifRationals;
extern const std::vector<TExifInteger> kExifIntegers;
extern const std::vector<TExifText> kExifTexts;

// Where one strip or tile lands: its rows and columns of data and the part
// of them inside the picture.
struct TTiffBlock {
  int firstRow = 0;      // bitmap row of the block's first row
  int rows = 0;          // rows of data
  int width = 0;         // pixels per row of data
  int destX = 0;         // bitmap column of the block's first pixel
  int visibleRows = 0;   // rows that land in the bitmap
  int visibleWidth = 0;  // pixels of each row that land in the bitmap
};

// Turns the strips and tiles of one page into rows of a bitmap of the
// format chosen for it.
class TTiffPixelDecoder {
 public:
  // The pixel format a page is read into; ieNone when its layout (depth,
  // samples, photometric interpretation, sample format) cannot be decoded.
  static TIEPixelFormat ChooseFormat(const TTIFFVars& vars, bool native);

  TTiffPixelDecoder(const TTIFFVars& vars, TIEBitmap& bitmap, TIEProgressRecord& progress);

  // Decodes one block of the chunky layout, or of the planar layout with one
  // buffer per sample plane. False when its data are corrupt or cut short;
  // the rows decoded before stay.
  bool DecodeTiffBlock(const TTiffBlock& block, const uint8_t* data, int64_t length);
  bool DecodeTiffPlanarBlock(const TTiffBlock& block, const std::vector<const uint8_t*>& data,
                             const std::vector<int64_t>& lengths);
  // A JPEG-compressed block (compression 7), decoded whole.
  bool DecodeTiffJpegBlock(const TTiffBlock& block, const uint8_t* data, int64_t length);

  // Bytes of one row of data of Width pixels (of one plane when Planar); -1
  // when it does not fit in 31 bits.
  int64_t RowLength(int width, bool planar) const;
  // Rows of data a block of Rows pixel rows holds (subsampled YCbCr units
  // span several pixel rows).
  int DataRows(int rows) const;
  // The sample that holds alpha (-1 for none) and whether the colours are
  // premultiplied by it.
  static int AlphaSample(const TTIFFVars& vars, bool& associated);
  // Progress is reported row by row (strips) rather than by the caller.
  bool ReportRows = false;

 private:
  struct Source;
  bool NextRow(Source& s, int row, const uint8_t*& rowData);
  void UndoPredictor(uint8_t* row, int width, int samples) const;
  void Unpack(const uint8_t* in, uint8_t* out, int count) const;
  void ConvertRow(const uint8_t* row, int y, const TTiffBlock& block);
  void ConvertYCbCrUnit(const uint8_t* row, int unitRow, const TTiffBlock& block);

  const TTIFFVars& v_;
  TIEBitmap& bitmap_;
  TIEProgressRecord& progress_;
  TIEPixelFormat format_;
  int alphaSample_ = -1;  // the sample that holds alpha, -1 for none
  bool associated_ = false;
  bool invert1_ = false;  // 1-bit rows are inverted into the bitmap
  int grayShift_ = 8;     // 16-bit grey to 8 bits
  std::vector<uint8_t> scratch_, scratch2_;
};

// Reads the JPEG interchange data of an old-style JPEG page (compression 6)
// into an ie24RGB bitmap of the page's size. False on failure.
bool ReadTiffOldJpeg(const TTIFFVars& vars, platform::TStream& stream, int64_t base,
                     TIEBitmap& bitmap, TIEProgressRecord& progress);

}  // namespace imaging
