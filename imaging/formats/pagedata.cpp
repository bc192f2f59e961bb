/*
 * Turns a bitmap into the byte blocks a page writer embeds: packed raw rows, or rows passed
 * through a run-length, CCITT, LZW or JPEG coder. PagePicture comes first, because the row
 * builders expect its ie1g or 24-bit result. They read scanlines top down, and the CCITT, LZW and
 * JPEG coders write into a local vector through TVectorWriteStream. The progress record is shared
 * throughout: its abort flag also serves as the CCITT and LZW coders' failure flag, so those two
 * builders need it non-null.
 */
#include "imaging/formats/pagedata_p.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/formats/iepalette.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/tifccitt.h"
#include "imaging/formats/tiflzw.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

// ---- TVectorWriteStream

int64_t TVectorWriteStream::Read(void* buffer, int64_t count) {
  // A position past the end leaves a negative remainder, which the clamp turns into a read of
  // nothing. With 10 bytes, position 8 and a count of 5, 2 bytes are read.
  const int64_t n = std::clamp<int64_t>(Size() - pos_, 0, std::max<int64_t>(count, 0));
  if (n > 0) std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TVectorWriteStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  if (pos_ == Size()) {
    data_.insert(data_.end(), p, p + count);
  } else {
    // Overwrites in place and grows only for what passes the end. With 4 bytes held, writing 2 at
    // position 6 resizes to 8, and bytes 4 and 5 become zero.
    if (pos_ + count > Size()) data_.resize(static_cast<size_t>(pos_ + count));
    std::memcpy(data_.data() + pos_, p, static_cast<size_t>(count));
  }
  pos_ += count;
  return count;
}

int64_t TVectorWriteStream::Seek(int64_t offset, platform::TSeekOrigin origin) {
  const int64_t base = origin == platform::soBeginning ? 0
                       : origin == platform::soCurrent ? pos_
                                                       : Size();
  // The position stops at zero but may lie past the end; the vector grows only at the next Write.
  pos_ = std::max<int64_t>(base + offset, 0);
  return pos_;
}

// ---- Rows

TIEBitmap* PagePicture(TIEBitmap* bitmap, TIEBitmap& copy) {
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return nullptr;
  const TIEPixelFormat f = bitmap->PixelFormat();
  if (f == ie1g || f == ie24RGB) return bitmap;
  // The result may point at Copy, so Copy must outlive its use.
  return ConvertTo24Copy(*bitmap, copy) ? &copy : nullptr;
}

std::vector<uint8_t> JoinBilevelRows(TIEBitmap& bitmap, TIEProgressRecord& progress) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const size_t rowBytes = static_cast<size_t>(w + 7) / 8;
  // Sized and zeroed up front, so after a stop the block still has its full length, with the
  // unreached rows zero.
  std::vector<uint8_t> out(rowBytes * static_cast<size_t>(h));
  IEProgressBegin(progress, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* d = out.data() + rowBytes * static_cast<size_t>(y);
    std::memcpy(d, bitmap.GetScanline(y), rowBytes);
    // For a width of 10, 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0 keeps the two used bits.
    // Without the test, a width divisible by 8 would give a mask of 0 and wipe a full byte.
    if (w & 7) d[rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (w & 7));
    if (IEProgressStep(progress, y + 1)) break;
  }
  return out;
}

std::vector<uint8_t> JoinRgbRows(TIEBitmap& bitmap, TIEProgressRecord& progress) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  std::vector<uint8_t> out(rowBytes * static_cast<size_t>(h));
  IEProgressBegin(progress, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bitmap.GetScanline(y);
    uint8_t* d = out.data() + rowBytes * static_cast<size_t>(y);
    for (size_t i = 0; i < rowBytes; i += 3) {
      // Scanlines hold blue first, so the outer two bytes trade places.
      d[i] = s[i + 2];
      d[i + 1] = s[i + 1];
      d[i + 2] = s[i];
    }
    if (IEProgressStep(progress, y + 1)) break;
  }
  return out;
}

std::vector<uint8_t> RunLengthEncoded(const uint8_t* data, int64_t length) {
  // The encoder gets a bare pointer, so the room must exist beforehand; the vector is then cut to
  // the length returned.
  std::vector<uint8_t> out(static_cast<size_t>(RunLengthBound(length)));
  out.resize(static_cast<size_t>(RunLengthEncode(data, length, out.data())));
  return out;
}

namespace {

void PadToFour(std::vector<uint8_t>& data) {
  // Rounds up to a multiple of four: 5 bytes become 8, while 8 stay 8.
  data.resize((data.size() + 3) / 4 * 4, 0);
}

}  // namespace

std::vector<uint8_t> CcittEncodedRows(TIEBitmap& bitmap, bool group4, TIEProgressRecord& progress) {
  std::vector<uint8_t> out;
  TVectorWriteStream s(out);
  bool& failed = *progress.AbortFlag;
  // One state serves the whole picture, since two-dimensional coding refers to the row above; rows
  // must go in order.
  TCcittEncodeState state;
  const int w = bitmap.Width(), h = bitmap.Height();
  IEProgressBegin(progress, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    if (group4)
      EncodeCcittG4Row(row, w, s, 1, state, failed);
    else
      EncodeCcittG3TwoDRow(row, w, s, 1, state, failed);
    // A stop skips the closing codes and the padding.
    if (IEProgressStep(progress, y + 1)) return out;
  }
  // A null row asks for the closing codes. Padding has to wait until the strip is finished, as
  // that call can still write to the stream.
  if (group4)
    EncodeCcittG4Row(nullptr, w, s, 1, state, failed);
  else
    EncodeCcittG3TwoDRow(nullptr, w, s, 1, state, failed);
  FinishCcittStrip(s, 1, state, failed);
  PadToFour(out);
  return out;
}

std::vector<uint8_t> LzwEncodedRows(TIEBitmap& bitmap, TIOParamsVals& params,
                                    TIEProgressRecord& progress) {
  // A coder set in the record takes precedence over the built-in one.
  const TTiffLzwCompressFunc lzw =
      params.TiffLzwCompress ? params.TiffLzwCompress : TiffLzwCompress;
  std::vector<uint8_t> out;
  TVectorWriteStream s(out);
  bool& failed = *progress.AbortFlag;
  void* state = nullptr;
  const int w = bitmap.Width(), h = bitmap.Height();
  const bool bilevel = bitmap.PixelFormat() == ie1g;
  const int rowBytes = bilevel ? (w + 7) / 8 : w * 3;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  IEProgressBegin(progress, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = bitmap.GetScanline(y);
    if (bilevel) {
      std::memcpy(row.data(), src, row.size());
      // Masks the row's copy, leaving the bitmap's own bits untouched.
      if (w & 7) row.back() &= static_cast<uint8_t>(0xFF00 >> (w & 7));
    } else {
      for (int i = 0; i < rowBytes; i += 3) {
        row[i] = src[i + 2];
        row[i + 1] = src[i + 1];
        row[i + 2] = src[i];
      }
    }
    lzw(row.data(), rowBytes, s, state, failed);
    if (IEProgressStep(progress, y + 1)) break;
  }
  // Closing also frees the coder, so it runs after a stop too.
  if (state) lzw(nullptr, 0, s, state, failed);
  return out;
}

std::vector<uint8_t> JpegEncoded(TIEBitmap& bitmap, TIOParamsVals& params,
                                 TIEProgressRecord& progress, bool& grey) {
  std::vector<uint8_t> out;
  TVectorWriteStream s(out);
  const uint8_t chosen = params.JpegColorSpace;
  // The writer reads the choice from the record, so it is changed there for the call and put back
  // on both return and exception. Choice 3 becomes 2, while 0 and 1 stand.
  if (chosen != 0 && chosen != 1) params.JpegColorSpace = 2;
  // Must be read before the caller's choice is restored.
  grey = params.JpegColorSpace == 1;
  try {
    WriteJpegStream(s, &bitmap, params, progress);
  } catch (...) {
    params.JpegColorSpace = chosen;
    throw;
  }
  params.JpegColorSpace = chosen;
  return out;
}

// ---- Dates

namespace {

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

}  // namespace

std::string PageDateText() {
  // English names whatever the locale: the document says it is 7-bit text,
  // and a localised month may not be.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm t = LocalNow();
  char text[40];
  // The month counts from 0, as the table does, and the year from 1900, so 106 prints as 2006.
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[t.tm_wday % 7],
                kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return text;
}

std::string PdfDateText() {
  const std::tm t = LocalNow();
  char text[24];
  // Digits only, 14 of them plus the terminator, so the buffer has room to spare.
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &t);
  return text;
}

}  // namespace imaging
