// The picture data that the PostScript and PDF writers both put on a page:
// bilevel rows joined, run-length or CCITT coded, colour rows as red, green,
// blue, and the picture as JPEG, each built in memory. Every builder reports
// progress by rows, stops when the abort flag is raised, and then returns
// what it has (the caller tests the flag).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIOParamsVals;

// A stream that appends to a byte vector, so encoders that write to streams
// fill a buffer that a PDF stream object can take over without a copy.
class TVectorWriteStream : public platform::TStream {
 public:
  explicit TVectorWriteStream(std::vector<uint8_t>& data) : data_(data) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t newSize) override { data_.resize(static_cast<size_t>(newSize)); }

 private:
  std::vector<uint8_t>& data_;
  int64_t pos_ = 0;
};

// The picture a page shows: Bitmap itself when it is ie1g or ie24RGB, else a
// 24-bit copy in Copy. Null when the picture is empty or cannot be converted.
TIEBitmap* PagePicture(TIEBitmap* bitmap, TIEBitmap& copy);

// Every row's (W + 7) div 8 bytes, top row first, the bits past the width cleared.
std::vector<uint8_t> JoinBilevelRows(TIEBitmap& bitmap, TIEProgressRecord& progress);
// Every row's pixels as red, green, blue, top row first.
std::vector<uint8_t> JoinRgbRows(TIEBitmap& bitmap, TIEProgressRecord& progress);
std::vector<uint8_t> RunLengthEncoded(const uint8_t* data, int64_t length);
// The rows as CCITT group 4 (closed by the end-of-facsimile-block codes) or
// group 3 two-dimensional (each row after an end-of-line code and its tag
// bit, closed by an end-of-line code), padded with zero bytes to a multiple
// of 4. The rows go to the coder as stored, so a set (white) bit is coded as
// black: the page's decode parameters say BlackIs1, which turns them back.
std::vector<uint8_t> CcittEncodedRows(TIEBitmap& bitmap, bool group4, TIEProgressRecord& progress);
// The rows through the TIFF LZW coder, ended by its closing call: a
// bilevel picture's joined rows, a colour one's red, green, blue rows.
std::vector<uint8_t> LzwEncodedRows(TIEBitmap& bitmap, TIOParamsVals& params,
                                    TIEProgressRecord& progress);
// The picture through the JPEG writer with the record's JPEG settings. A page
// shows only grey or RGB data, so a CMYK or YCCK colour-space choice is
// written as YCbCr. Grey tells whether the data has one component.
std::vector<uint8_t> JpegEncoded(TIEBitmap& bitmap, TIOParamsVals& params,
                                 TIEProgressRecord& progress, bool& grey);

// "Mon Jan 02 15:04:05 2006" and "20060102150405" of the local time now.
std::string PageDateText();
std::string PdfDateText();

}  // namespace imaging
