// The TIFF writer: one little-endian page, new or inserted into an existing
// file, with its pixel data in strips and its metadata, EXIF and GPS
// directories.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>
#include <unordered_set>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/formats/iebytes_p.h"
#include "imaging/formats/iepalette.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/tifccitt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt_Directory.h"
#include "imaging/formats/tiffilt_p.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_color.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

// ---- PackBits

void PackBitsEncodeRow(const uint8_t* row, int64_t length, std::vector<uint8_t>& out) {
  // literal marks the first byte not yet written; the bytes from there up to p wait to go out as
  // literals when a run or the end of the row is reached.
  int64_t p = 0, literal = 0;
  // Literals go out in blocks of at most 128 bytes, each headed by its length less one. 300
  // waiting bytes become blocks of 128, 128 and 44 with heads 127, 127 and 43. With nothing
  // waiting it writes nothing.
  auto flush = [&](int64_t end) {
    while (literal < end) {
      const int64_t n = std::min<int64_t>(128, end - literal);
      out.push_back(static_cast<uint8_t>(n - 1));
      out.insert(out.end(), row + literal, row + literal + n);
      literal += n;
    }
  };
  while (p < length) {
    // The run length is capped at 128, the longest a PackBits head can state, so a run of 200
    // equal bytes becomes a run of 128 and one of 72.
    int64_t n = 1;
    while (p + n < length && n < 128 && row[p + n] == row[p]) ++n;
    // Runs of two or three bytes save little or nothing once they break up a literal block, so
    // they stay among the literals.
    if (n < 4) {
      ++p;
      continue;
    }
    // The waiting literals must go out before the run, or the decoder would get the bytes in the
    // wrong order.
    flush(p);
    // A run head is 1 - n as a signed byte: 4 equal bytes give -3 (0xFD) and 128 give -127 (0x81).
    // The value -128, which PackBits reserves as a no-op, cannot arise.
    out.push_back(static_cast<uint8_t>(1 - n));
    out.push_back(row[p]);
    p += n;
    literal = p;
  }
  flush(length);
}

namespace {

// A strip holds about this many bytes of the picture in memory.
constexpr int64_t kStripBytes = 524288;

using formats_p::Put16;
using formats_p::Put32;

// ---- Entries

// Builds the entries of one directory; values that do not fit in an entry
// are written at once, at an even position, and the entry points at them.
class TagList {
 public:
  // The failure flag is shared with the caller, so a failed write in any directory stops the whole
  // page. Both references must outlive the list.
  TagList(platform::TStream& s, bool& failed) : s_(s), failed_(failed) {}

  // TIFF wants values and directories at even offsets. One zero byte is enough to get there from
  // an odd position.
  void Align() {
    if (s_.Position() & 1) {
      const uint8_t zero = 0;
      WriteChecked(s_, failed_, &zero, 1);
    }
  }

  // Data must already be in the file's little-endian byte order, since it is copied as it stands.
  // Adding a long value moves the stream, so a caller that needs a position of its own has to read
  // it after the last Add.
  void Add(int tag, uint16_t type, uint32_t count, const void* data) {
    TTIFFEntry e;
    e.tag = static_cast<uint16_t>(tag);
    e.type = type;
    e.count = count;
    const int64_t bytes = int64_t(count) * TiffTypeSize(type);
    // TIFF keeps a value of four bytes or fewer in the entry itself, so two shorts fit while three
    // shorts (6 bytes) are written to the stream and referred to by offset.
    if (bytes <= 4) {
      if (bytes > 0) std::memcpy(e.value, data, static_cast<size_t>(bytes));
    } else {
      Align();
      Put32(e.value, static_cast<uint32_t>(s_.Position()));
      WriteChecked(s_, failed_, data, bytes);
    }
    entries_.push_back(e);
  }

  // An entry for Count values of Type already written at Offset.
  void AddWritten(int tag, uint16_t type, uint32_t count, int64_t offset) {
    // The values must take more than four bytes in total, because a reader would look for a
    // smaller value in the entry itself and not follow the offset.
    TTIFFEntry e;
    e.tag = static_cast<uint16_t>(tag);
    e.type = type;
    e.count = count;
    Put32(e.value, static_cast<uint32_t>(offset));
    entries_.push_back(e);
  }

  void AddLong(int tag, uint32_t v) {
    uint8_t b[4];
    Put32(b, v);
    Add(tag, ttLong, 1, b);
  }
  void AddShort(int tag, uint32_t v) {
    uint8_t b[2];
    Put16(b, v);
    Add(tag, ttShort, 1, b);
  }
  void AddByte(int tag, uint8_t v) { Add(tag, ttByte, 1, &v); }
  void AddUndefined(int tag, uint8_t v) { Add(tag, ttUndefined, 1, &v); }
  // Text without its terminator, kept in the entry (at most 4 bytes).
  void AddInlineText(int tag, const std::string& text, uint16_t type = ttAscii) {
    // Longer text is cut to its first four bytes, so that Add keeps it in the entry.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(text.size(), 4));
    Add(tag, type, n, text.data());
  }
  void AddString(int tag, const std::string& text) {
    if (text.empty()) return;
    // Text of up to four bytes goes into the entry without a terminator, longer text to the stream
    // with one: "abcd" has count 4, "abcde" count 6.
    if (text.size() <= 4) {
      AddInlineText(tag, text);
      return;
    }
    Add(tag, ttAscii, static_cast<uint32_t>(text.size() + 1), text.c_str());
  }
  // The text is stored as UTF-16, low byte first, with a two-byte zero at the end. The type is
  // byte, so the count is in bytes: "ab" gives 6.
  void AddWideString(int tag, const std::u16string& text) {
    if (text.empty()) return;
    std::vector<uint8_t> b;
    for (char16_t c : text) {
      b.push_back(static_cast<uint8_t>(c));
      b.push_back(static_cast<uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    Add(tag, ttByte, static_cast<uint32_t>(b.size()), b.data());
  }
  // Each value becomes a numerator and a denominator of four bytes each. The type is unsigned, so
  // negative values, including a -1 that marks one missing element of an array, are written as
  // zero.
  void AddRationalArray(int tag, const double* values, int count) {
    std::vector<uint8_t> b(static_cast<size_t>(count) * 8);
    for (int i = 0; i < count; ++i) {
      int32_t n = 0, d = 1;
      FloatToRational(n, d, std::max(0.0, values[i]), 5e-9);
      Put32(b.data() + i * 8, static_cast<uint32_t>(n));
      Put32(b.data() + i * 8 + 4, static_cast<uint32_t>(d));
    }
    Add(tag, ttRational, static_cast<uint32_t>(count), b.data());
  }
  void AddRational(int tag, double value) { AddRationalArray(tag, &value, 1); }
  // A signed rational: shutter speed, brightness and exposure bias go below zero.
  void AddSRational(int tag, double value) {
    int32_t n = 0, d = 1;
    FloatToRational(n, d, value, 5e-9);
    uint8_t b[8];
    Put32(b, static_cast<uint32_t>(n));
    Put32(b + 4, static_cast<uint32_t>(d));
    Add(tag, ttSRational, 1, b);
  }
  void AddShortArray(int tag, const std::vector<uint32_t>& values) {
    std::vector<uint8_t> b(values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i) Put16(b.data() + i * 2, values[i]);
    Add(tag, ttShort, static_cast<uint32_t>(values.size()), b.data());
  }
  void AddLongArray(int tag, const std::vector<uint32_t>& values) {
    std::vector<uint8_t> b(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) Put32(b.data() + i * 4, values[i]);
    Add(tag, ttLong, static_cast<uint32_t>(values.size()), b.data());
  }

  // Writes the directory at an even position with its entries in tag order
  // and returns that position.
  int64_t WriteDirectory(uint32_t next) {
    // Values were written as they were added, so the directory comes after all of its data. It
    // takes 2 bytes for the count, 12 for each entry and 4 for the next pointer: 3 entries make 42
    // bytes.
    Align();
    const int64_t at = s_.Position();
    // TIFF requires ascending tags, so callers may add them in any order. The sort is stable, so
    // entries with the same tag keep the order in which they were added.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const TTIFFEntry& a, const TTIFFEntry& b) { return a.tag < b.tag; });
    std::vector<uint8_t> b(2 + entries_.size() * 12 + 4);
    Put16(b.data(), static_cast<uint32_t>(entries_.size()));
    for (size_t i = 0; i < entries_.size(); ++i) {
      uint8_t* p = b.data() + 2 + i * 12;
      Put16(p, entries_[i].tag);
      Put16(p + 2, entries_[i].type);
      Put32(p + 4, entries_[i].count);
      std::memcpy(p + 8, entries_[i].value, 4);
    }
    Put32(b.data() + b.size() - 4, next);
    WriteChecked(s_, failed_, b.data(), static_cast<int64_t>(b.size()));
    return at;
  }

  bool Empty() const { return entries_.empty(); }

 private:
  platform::TStream& s_;
  bool& failed_;
  std::vector<TTIFFEntry> entries_;
};

// ---- EXIF and GPS directories

void WriteTiffEXIFTags(TagList& main, platform::TStream& s, TIOParamsVals& p, bool& failed) {
  // Main entries are collected here while the EXIF and GPS directories are written to the stream
  // at once. The main directory must therefore be written after this returns, because it holds
  // their offsets.
  main.AddString(tagImageDescription, p.EXIFImageDescription);
  if (p.EXIFXResolution != 0) main.AddRational(tagXResolution, p.EXIFXResolution);
  if (p.EXIFYResolution != 0) main.AddRational(tagYResolution, p.EXIFYResolution);
  main.AddShort(tagOrientation, static_cast<uint32_t>(p.TiffOrientation));
  // Unit 2 is the inch, so both resolutions are dots per inch.
  main.AddShort(tagResolutionUnit, 2);
  main.AddString(tagSoftware, p.EXIFSoftware);
  // A negative rating means none was given, while zero is a rating and is written.
  if (p.EXIFRating >= 0) main.AddShort(tagRating, static_cast<uint32_t>(p.EXIFRating));
  // The order here must follow the tag numbers, because the loop adds the index to the first tag.
  const std::u16string* xp[] = {&p.EXIFXPTitle, &p.EXIFXPComment, &p.EXIFXPAuthor,
                                &p.EXIFXPKeywords, &p.EXIFXPSubject};
  for (int i = 0; i < 5; ++i) main.AddWideString(tagXPTitle + i, *xp[i]);
  main.AddString(tagArtist, p.EXIFArtist);
  main.AddString(tagMake, p.EXIFMake);
  main.AddString(tagModel, p.EXIFModel);
  main.AddString(tagDateTime, p.EXIFDateTime);
  // -1 marks a missing element. One element that differs is enough for the whole array to be
  // written.
  auto any = [](const double* v, int n) {
    return std::any_of(v, v + n, [](double x) { return x != -1; });
  };
  if (any(p.EXIFWhitePoint, 2)) main.AddRationalArray(tagWhitePoint, p.EXIFWhitePoint, 2);
  if (p.EXIFYCbCrPositioning != 0 && p.EXIFYCbCrPositioning != -1)
    main.AddShort(tagYCbCrPositioning, static_cast<uint32_t>(p.EXIFYCbCrPositioning));
  if (any(p.EXIFPrimaryChromaticities, 6))
    main.AddRationalArray(tagPrimaryChromaticities, p.EXIFPrimaryChromaticities, 6);
  if (any(p.EXIFYCbCrCoefficients, 3))
    main.AddRationalArray(tagYCbCrCoefficients, p.EXIFYCbCrCoefficients, 3);
  if (any(p.EXIFReferenceBlackWhite, 6))
    main.AddRationalArray(tagReferenceBlackWhite, p.EXIFReferenceBlackWhite, 6);
  main.AddString(tagCopyright, p.EXIFCopyright);

  TagList exif(s, failed);
  // Some fields may hold any number, so their presence is asked of the record by tag; the others
  // count as missing when they equal the table's absent value.
  for (const TExifRational& f : kExifRationals)
    if (f.set ? p.HasEXIFTag(f.tag) : p.*f.field != f.absent) {
      if (f.type == ttSRational)
        exif.AddSRational(f.tag, p.*f.field);
      else
        exif.AddRational(f.tag, p.*f.field);
    }
  for (const TExifInteger& f : kExifIntegers) {
    if (!(f.set ? p.HasEXIFTag(f.tag) : p.*f.field != f.absent)) continue;
    if (f.type == ttUndefined)
      exif.AddUndefined(f.tag, static_cast<uint8_t>(p.*f.field));
    else
      exif.AddShort(f.tag, static_cast<uint32_t>(p.*f.field));
  }
  for (const TExifText& f : kExifTexts) exif.AddString(f.tag, p.*f.field);
  // A second speed other than zero writes both values. Otherwise the first is written alone, and
  // two zeros leave the tag out.
  if (p.EXIFISOSpeedRatings[1] != 0)
    exif.AddShortArray(34855,
                       {uint32_t(p.EXIFISOSpeedRatings[0]), uint32_t(p.EXIFISOSpeedRatings[1])});
  else if (p.EXIFISOSpeedRatings[0] != 0)
    exif.AddShort(34855, static_cast<uint32_t>(p.EXIFISOSpeedRatings[0]));
  // The version tags hold four characters without a terminator, such as "0230", hence the
  // undefined type and the inline form.
  if (!p.EXIFExifVersion.empty()) exif.AddInlineText(36864, p.EXIFExifVersion, ttUndefined);
  if (!p.EXIFFlashpixVersion.empty()) exif.AddInlineText(40960, p.EXIFFlashpixVersion, ttUndefined);
  // The explicit length keeps the zero bytes inside the literals, which make each character code
  // exactly eight bytes long.
  const std::string unicode("UNICODE\0", 8), ascii("ASCII\0\0\0", 8);
  // A comment with no code is written as Unicode. One with a code other than these two is left
  // out, since its text could not be encoded to match.
  const std::string code = p.EXIFUserCommentCode.empty() ? unicode : p.EXIFUserCommentCode;
  if (!p.EXIFUserComment.empty() && (code == unicode || code == ascii)) {
    std::vector<uint8_t> b(code.begin(), code.end());
    if (code == unicode) {
      for (char16_t c : p.EXIFUserComment) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
      }
      b.push_back(0);
      b.push_back(0);
    } else {
      // The ASCII form keeps the low byte of each character, so it suits text without characters
      // above 255.
      for (char16_t c : p.EXIFUserComment) b.push_back(static_cast<uint8_t>(c));
      b.push_back(0);
    }
    exif.Add(tagUserComment, ttUndefined, static_cast<uint32_t>(b.size()), b.data());
  }
  // A note of at least one entry; one too long to write leaves the tag out.
  if (p.EXIFMakerNote.Directory().Size() > 12) {
    // The note is written straight to the stream, so its position has to be made even and noted
    // before the call; the entry then points at the bytes already there.
    exif.Align();
    const int64_t at = s.Position();
    const int length = p.EXIFMakerNote.WriteToStream(s);
    if (length > 0) exif.AddWritten(tagMakerNote, ttUndefined, static_cast<uint32_t>(length), at);
  }
  // The EXIF directory goes out here, after its last value, and its next pointer is zero because
  // it belongs to no chain of pages.
  main.AddLong(tagExifIFD, static_cast<uint32_t>(exif.WriteDirectory(0)));

  // A number is written when it holds a value or its reference says it was
  // given: a zero written for a position the file never had would put the
  // picture at latitude 0, longitude 0.
  const std::string none;
  // Each row holds a tag, its values, their count and the text that shows they were given. The
  // date stamp serves the time stamp, so midnight (0, 0, 0) is written when there is a date. The
  // dilution of precision has no such text, so a zero there is left out.
  const std::tuple<int, const double*, int, const std::string&> numbers[] = {
      {2, p.EXIFGPSLatitude, 3, p.EXIFGPSLatitudeRef},
      {4, p.EXIFGPSLongitude, 3, p.EXIFGPSLongitudeRef},
      {7, p.EXIFGPSTimeStamp, 3, p.EXIFGPSDateStamp},
      {20, p.EXIFGPSDestLatitude, 3, p.EXIFGPSDestLatitudeRef},
      {22, p.EXIFGPSDestLongitude, 3, p.EXIFGPSDestLongitudeRef},
      {6, &p.EXIFGPSAltitude, 1, p.EXIFGPSAltitudeRef},
      {11, &p.EXIFGPSDOP, 1, none},
      {13, &p.EXIFGPSSpeed, 1, p.EXIFGPSSpeedRef},
      {15, &p.EXIFGPSTrack, 1, p.EXIFGPSTrackRef},
      {17, &p.EXIFGPSImgDirection, 1, p.EXIFGPSImgDirectionRef},
      {24, &p.EXIFGPSDestBearing, 1, p.EXIFGPSDestBearingRef},
      {26, &p.EXIFGPSDestDistance, 1, p.EXIFGPSDestDistanceRef},
  };
  auto given = [](const double* v, int n, const std::string& ref) {
    return !ref.empty() || std::any_of(v, v + n, [](double x) { return x != 0; });
  };
  // The order of the rows does not matter, because WriteDirectory sorts the entries by tag.
  const std::pair<int, const std::string*> texts[] = {
      {1, &p.EXIFGPSLatitudeRef},
      {3, &p.EXIFGPSLongitudeRef},
      {9, &p.EXIFGPSStatus},
      {10, &p.EXIFGPSMeasureMode},
      {12, &p.EXIFGPSSpeedRef},
      {14, &p.EXIFGPSTrackRef},
      {16, &p.EXIFGPSImgDirectionRef},
      {19, &p.EXIFGPSDestLatitudeRef},
      {21, &p.EXIFGPSDestLongitudeRef},
      {23, &p.EXIFGPSDestBearingRef},
      {25, &p.EXIFGPSDestDistanceRef},
      {5, &p.EXIFGPSAltitudeRef},
      {8, &p.EXIFGPSSatellites},
      {18, &p.EXIFGPSMapDatum},
      {29, &p.EXIFGPSDateStamp},
  };
  // A GPS directory without its version tag (as some telephones write it)
  // is kept all the same.
  bool anyGps = !p.EXIFGPSVersionID.empty();
  // A single text or number is enough for a GPS directory; with none the function ends and the
  // main directory gets no GPS pointer.
  for (const auto& [tag, text] : texts) anyGps |= !text->empty();
  for (const auto& [tag, values, n, ref] : numbers) anyGps |= given(values, n, ref);
  if (!anyGps) return;
  TagList gps(s, failed);
  if (!p.EXIFGPSVersionID.empty()) {
    std::vector<uint8_t> version;
    size_t from = 0;
    while (from <= p.EXIFGPSVersionID.size() && version.size() < 4) {
      const size_t dot = std::min(p.EXIFGPSVersionID.find('.', from), p.EXIFGPSVersionID.size());
      version.push_back(
          static_cast<uint8_t>(std::atoi(p.EXIFGPSVersionID.substr(from, dot - from).c_str())));
      from = dot + 1;
    }
    gps.Add(0, ttByte, static_cast<uint32_t>(version.size()), version.data());
  }
  for (const auto& [tag, text] : texts) {
    if (text->empty()) continue;
    // The altitude reference is a number in a byte, held as text in the record. The satellites,
    // map datum and date stamp may be of any length; the remaining texts are short codes that fit
    // in the entry.
    if (tag == 5)
      gps.AddByte(5, static_cast<uint8_t>(std::atoi(text->c_str())));
    else if (tag == 8 || tag == 18 || tag == 29)
      gps.AddString(tag, *text);
    else
      gps.AddInlineText(tag, *text);
  }
  for (const auto& [tag, values, n, ref] : numbers)
    if (given(values, n, ref)) gps.AddRationalArray(tag, values, n);
  main.AddLong(tagGPSIFD, static_cast<uint32_t>(gps.WriteDirectory(0)));
}

// ---- Layout of the page

// What the rows of the page are made of.
enum class RowKind {
  kBilevel,  // ie1g rows as stored (fax rows inverted, 1 = black)
  kIndexed,  // palette indexes of Bits bits
  kGray,     // grey levels of Bits bits (8-bit sources)
  kGray16,   // the 16-bit grey of an ie16g bitmap
  kRGB,      // R, G, B (and alpha) bytes
  kRGB48,    // R, G, B 16-bit
  kCMYK,     // ink bytes
  kLab,      // CIE L*a*b* bytes
};

// Normalise fills this once, and both the row encoder and the directory read it, so the tags
// describe the rows as they are written. A change to one side needs the same change on the other.
struct Layout {
  RowKind kind = RowKind::kRGB;
  int compression = tcNone;  // the tag's value
  bool twoD = false;         // group 3 in two dimensions
  int bits = 8;
  // Counts alpha too, so an RGB page with alpha has 4.
  int samples = 3;
  int photometric = 2;  // the tag's value
  bool alpha = false;
  // 1 leaves the bytes alone; 2 stores each sample as its difference from the same sample of the
  // pixel to the left.
  int predictor = 1;
  // 1 is grey, 2 YCbCr, 3 CMYK and 0 RGB, as Normalise pairs them with the photometric tag.
  int jpegColorSpace = 2;
  // Set for indexed rows and null for the other kinds. It gives EncodeRow the index of the pixel
  // at x, y.
  std::unique_ptr<TIEWriterPalette> palette;
  std::vector<TRGB> colorMap;  // 2^bits entries for palettes
};

// Turns the record's compression code into the tag's value. Codes 2 and 3 share the group 3 tag
// and differ in twoD; 9 and 10 both mean Deflate; an unknown code, or LZW without a codec, gives
// no compression.
int CompressionTag(int c, bool& twoD, bool lzwAvailable) {
  twoD = c == 3;
  switch (c) {
    case 1:
      return tcCcittRle;
    case 2:
    case 3:
      return tcFax3;
    case 4:
      return tcFax4;
    case 5:
      return lzwAvailable ? tcLzw : tcNone;
    case 6:
      return tcOldJpeg;
    case 7:
      return tcJpeg;
    case 8:
      return tcPackBits;
    case 9:
    case 10:
      return tcDeflate;
    default:
      return tcNone;
  }
}

// These three codings need bilevel rows with 1 for black, and they alone get the fill order tag.
bool IsFaxTag(int c) {
  return c == tcCcittRle || c == tcFax3 || c == tcFax4;
}

// Brings the record's choices and the bitmap to a layout whose header and
// rows agree. Work holds the bitmap the rows are read from (a converted
// copy when one is needed).
bool Normalise(TIEBitmap* bitmap, TIOParamsVals& p, Layout& l, std::unique_ptr<TIEBitmap>& work,
               TIEBitmap*& src) {
  // Src starts as the caller's bitmap and is turned to the copy in work when a conversion is made,
  // so the caller's pixels stay as they are. Work must live as long as src is used.
  src = bitmap;
  const TIEPixelFormat pf = bitmap->PixelFormat();
  const bool asks1 = p.BitsPerSample == 1 && p.SamplesPerPixel == 1;
  // A bilevel bitmap for which the record asks more than one bit is widened first, so the code
  // below has colour pixels to read.
  if (!asks1 && pf == ie1g) {
    work = std::make_unique<TIEBitmap>();
    if (!ConvertTo24Copy(*bitmap, *work)) return false;
    src = work.get();
  } else if (asks1 && pf != ie1g) {
    // The exact conversion for pictures of two colours is tried first, and the threshold is the
    // fallback for the rest. The format check after them catches a failure of both.
    work = std::make_unique<TIEBitmap>();
    TRGB dark, light;
    if (!ConvertTwoColorsTo1BitCopy(*bitmap, *work, dark, light))
      ConvertTo1BitThreshold(*bitmap, *work);
    if (work->PixelFormat() != ie1g) return false;
    src = work.get();
  }
  // The LZW coder is a function pointer that may be unset, in the record or as a default. Without
  // one the page is written uncompressed, and the record is changed to agree.
  const bool lzw = (p.TiffLzwCompress ? p.TiffLzwCompress : DefTiffLzwCompress) != nullptr;
  if (p.TiffCompression == 5 && !lzw) p.TiffCompression = 0;

  if (src->PixelFormat() == ie1g) {
    p.BitsPerSample = 1;
    p.SamplesPerPixel = 1;
    l.kind = RowKind::kBilevel;
    l.bits = 1;
    l.samples = 1;
    l.compression = CompressionTag(p.TiffCompression, l.twoD, lzw);
    // JPEG cannot code one-bit samples, so such a request falls back to no compression.
    if (l.compression == tcJpeg || l.compression == tcOldJpeg) l.compression = tcNone;
    // White is zero for fax rows and for pictures that ask for it.
    const bool fax = IsFaxTag(l.compression);
    l.photometric = fax || p.TiffPhotometric == 0 ? 0 : 1;
    p.TiffPhotometric = static_cast<uint8_t>(l.photometric);
    return true;
  }
  // Fax coding needs a bilevel picture.
  if (p.TiffCompression >= 1 && p.TiffCompression <= 4) p.TiffCompression = 0;

  const int bits = p.BitsPerSample;
  // One sample of 2 to 8 or 16 bits is a grey or palette page. Other depths with one sample go on
  // to the colour branch.
  if (p.SamplesPerPixel == 1 && ((bits >= 2 && bits <= 8) || bits == 16)) {
    // LZW, PackBits and Deflate are kept for these pages. Other choices, JPEG among them, become
    // no compression.
    if (p.TiffCompression != 5 && p.TiffCompression != 8 && p.TiffCompression != 9 &&
        p.TiffCompression != 10)
      p.TiffCompression = 0;
    l.compression = CompressionTag(p.TiffCompression, l.twoD, lzw);
    l.samples = 1;
    if (src->PixelFormat() == ie16g && bits == 16) {
      l.kind = RowKind::kGray16;
      l.bits = 16;
      l.photometric = 1;
    } else {
      // Sixteen bits from a bitmap that is not 16-bit grey come down to 8, as there is no finer
      // data to store.
      l.bits = std::min(bits, 8);
      if (src->IsGrayScale()) {
        l.kind = RowKind::kGray;
        l.photometric = 1;
      } else {
        // The picture is reduced to at most 2^bits colours, for example 16 for 4 bits.
        l.palette = std::make_unique<TIEWriterPalette>(*src, 1 << l.bits);
        l.kind = RowKind::kIndexed;
        l.photometric = 3;
        l.colorMap = l.palette->Colors();
        // TIFF wants a full colour map whatever the number of colours in use: 4 bits need 16
        // entries, even if the picture has 5 colours.
        l.colorMap.resize(size_t(1) << l.bits);
      }
    }
    p.BitsPerSample = l.bits;
    p.TiffPhotometric = static_cast<uint8_t>(l.photometric);
    return true;
  }

  // Colour pictures: RGB unless the record asks for CMYK, CIELab or (with
  // JPEG) YCbCr, 16 bits only from a 16-bit bitmap.
  l.compression = CompressionTag(p.TiffCompression, l.twoD, lzw);
  const bool jpeg = l.compression == tcJpeg || l.compression == tcOldJpeg;
  int photometric = p.TiffPhotometric;
  // A CMYK bitmap keeps its inks whatever the record asks, unless the JPEG colour space below
  // decides otherwise.
  if (pf == ieCMYK) photometric = 5;
  // YCbCr is offered through JPEG alone, because the row encoder has no YCbCr rows; without JPEG
  // the page becomes RGB.
  if (photometric == 6 && !jpeg) photometric = 2;
  if (photometric != 5 && photometric != 7 && photometric != 6) photometric = 2;
  // With JPEG the colour space given for the JPEG stream decides the photometric value and
  // overrides the choice made above, since the tag must describe what the stream holds.
  if (jpeg) {
    l.jpegColorSpace = p.TiffJpegColorSpace;
    switch (l.jpegColorSpace) {
      case 1:
        photometric = 1;
        break;
      case 2:
        photometric = 6;
        break;
      case 3:
        photometric = 5;
        break;
      default:
        l.jpegColorSpace = 0;
        photometric = 2;
        break;
    }
  }
  l.bits = 8;
  switch (photometric) {
    case 1:
      l.kind = RowKind::kGray;
      l.samples = 1;
      break;
    case 5:
      l.kind = RowKind::kCMYK;
      l.samples = 4;
      break;
    case 7:
      l.kind = RowKind::kLab;
      l.samples = 3;
      break;
    default:
      // Sixteen bits per sample need a 16-bit bitmap and a coding other than JPEG, which gets
      // 8-bit samples here.
      l.kind = pf == ieRGB48 && !jpeg ? RowKind::kRGB48 : RowKind::kRGB;
      l.bits = l.kind == RowKind::kRGB48 ? 16 : 8;
      l.samples = 3;
      break;
  }
  // The record says 7 for CIELab, while the value of the TIFF tag is 8. The record keeps its 7
  // below.
  l.photometric = photometric == 7 ? 8 : photometric;
  // Alpha travels with RGB rows of an 8-bit picture in the lossless codings.
  l.alpha = l.kind == RowKind::kRGB && pf == ie24RGB && src->HasAlphaChannel() &&
            !src->GetAlphaChannel()->Full() && !jpeg;
  if (l.alpha) l.samples = 4;
  // Assigning work destroys any earlier copy. The one earlier copy that can reach this point is
  // the 24-bit one made from a bilevel bitmap, and it does not enter this branch, so src is not
  // left pointing at a destroyed bitmap.
  if (l.kind == RowKind::kRGB && src->PixelFormat() != ie24RGB) {
    work = std::make_unique<TIEBitmap>();
    if (!ConvertTo24Copy(*src, *work)) return false;
    src = work.get();
  }
  if (l.kind == RowKind::kLab && src->PixelFormat() != ie24RGB) {
    work = std::make_unique<TIEBitmap>();
    if (!ConvertTo24Copy(*src, *work)) return false;
    src = work.get();
  }
  // EncodeRow takes differences over steps of three bytes, so the predictor is limited to plain
  // 8-bit RGB rows. Widening this condition needs a matching change there.
  if (l.compression == tcLzw && l.bits == 8 && l.kind == RowKind::kRGB && !l.alpha) l.predictor = 2;
  p.BitsPerSample = l.bits;
  // The record counts the colour samples without alpha, whereas the tag written to the page counts
  // all four.
  p.SamplesPerPixel = l.alpha ? 3 : l.samples;
  p.TiffPhotometric = static_cast<uint8_t>(photometric);
  return true;
}

// ---- Rows

class StripWriter {
 public:
  // failed_ refers to the progress record's abort flag, so a stop by the user and a failed write
  // end the work in the same way. The layout, bitmap and record are held by reference and must
  // outlive the writer.
  StripWriter(platform::TStream& s, TIOParamsVals& p, const Layout& l, TIEBitmap& src,
              TIEProgressRecord& progress)
      : s_(s), p_(p), l_(l), src_(src), progress_(progress), failed_(*progress.AbortFlag) {
    lzw_ = p.TiffLzwCompress ? p.TiffLzwCompress : DefTiffLzwCompress;
  }

  // Writes every row in strips; fills the strip tags.
  void Write(TagList& tags);

 private:
  void EncodeRow(int y);
  void Compress();
  void FinishStrip();

  platform::TStream& s_;
  TIOParamsVals& p_;
  const Layout& l_;
  TIEBitmap& src_;
  TIEProgressRecord& progress_;
  bool& failed_;
  TTiffLzwCompressFunc lzw_;
  // Coder state carried from row to row within a strip; null while no LZW strip is open.
  void* lzwState_ = nullptr;
  std::unique_ptr<TZCompressionStream> zip_;
  // Shared by the rows of a strip, since a two-dimensional fax row is coded against the one before
  // it.
  TCcittEncodeState fax_;
  std::vector<uint8_t> row_, packed_, packBits_, scratch_;
};

// Leaves in row_ the bytes of one row as TIFF defines them, before compression. Compress takes its
// length from the size of row_, so each kind must size it exactly.
void StripWriter::EncodeRow(int y) {
  const int w = src_.Width();
  const uint8_t* in = src_.GetScanline(y);
  switch (l_.kind) {
    case RowKind::kBilevel: {
      const int n = (w + 7) / 8;
      row_.assign(in, in + n);
      // A stored 1 bit is white, while fax rows and pages with photometric 0 want 1 for black. The
      // unused bits at the end of the last byte are inverted as well.
      if (IsFaxTag(l_.compression) || l_.photometric == 0)
        for (uint8_t& b : row_) b = static_cast<uint8_t>(~b);
      break;
    }
    case RowKind::kIndexed:
    case RowKind::kGray: {
      scratch_.resize(w);
      // The highest level the depth can hold, 15 for 4 bits. Adding 127 before the division by 255
      // rounds to the nearest level: grey 128 gives (128 * 15 + 127) / 255 = 8.
      const int top = (1 << l_.bits) - 1;
      if (l_.kind == RowKind::kIndexed) {
        for (int x = 0; x < w; ++x)
          scratch_[x] = static_cast<uint8_t>(l_.palette->PixelIndex(x, y));
      } else if (src_.PixelFormat() == ie16g) {
        const uint16_t* g = reinterpret_cast<const uint16_t*>(in);
        for (int x = 0; x < w; ++x)
          scratch_[x] = static_cast<uint8_t>(((g[x] >> 8) * top + 127) / 255);
      } else {
        // A grey picture: every pixel has equal red, green and blue.
        for (int x = 0; x < w; ++x)
          scratch_[x] = static_cast<uint8_t>((src_.GetPixelRGB(x, y).g * top + 127) / 255);
      }
      if (l_.bits == 8) {
        row_.assign(scratch_.begin(), scratch_.end());
      } else {
        // Rows start on a byte and are packed without gaps: 5 pixels of 3 bits take 15 bits, so 2
        // bytes. The bytes are cleared first because the loop sets just the one bits.
        row_.assign((int64_t(w) * l_.bits + 7) / 8, 0);
        int64_t bit = 0;
        for (int x = 0; x < w; ++x, bit += l_.bits)
          for (int b = l_.bits - 1; b >= 0; --b) {
            // The highest bit of a sample goes first. With 4 bits, pixel 1 starts at position 4,
            // so its top bit lands at 4 and its lowest at 7.
            if ((scratch_[x] >> b) & 1) SetBit(row_.data(), bit + (l_.bits - 1 - b), true);
          }
      }
      break;
    }
    case RowKind::kGray16: {
      row_.resize(size_t(w) * 2);
      const uint16_t* g = reinterpret_cast<const uint16_t*>(in);
      // Writing through Put16 gives the little-endian order that the file header promises,
      // whatever the order of the machine.
      for (int x = 0; x < w; ++x) Put16(row_.data() + x * 2, g[x]);
      break;
    }
    case RowKind::kRGB: {
      const int spp = l_.alpha ? 4 : 3;
      row_.resize(size_t(w) * spp);
      uint8_t* d = row_.data();
      if (l_.alpha) {
        const uint8_t* a = src_.GetAlphaChannel()->GetScanline(y);
        // The bitmap holds blue, green, red, and its alpha lies in a separate channel; the file
        // wants the four samples of a pixel side by side.
        for (int x = 0; x < w; ++x, d += 4, in += 3) {
          d[0] = in[2];
          d[1] = in[1];
          d[2] = in[0];
          d[3] = a[x];
        }
      } else {
        SwapOuterBytes3(in, d, w);
      }
      // Goes from right to left so that the left neighbour still has its original value when it is
      // subtracted. Reds of 10, 12, 15 become 10, 2, 3, and the first pixel stays as it is.
      if (l_.predictor == 2)
        for (int64_t i = int64_t(w) * 3 - 1; i >= 3; --i)
          row_[i] = static_cast<uint8_t>(row_[i] - row_[i - 3]);
      break;
    }
    case RowKind::kRGB48: {
      row_.resize(size_t(w) * 6);
      const TRGB48* p = reinterpret_cast<const TRGB48*>(in);
      for (int x = 0; x < w; ++x) {
        Put16(row_.data() + x * 6, p[x].r);
        Put16(row_.data() + x * 6 + 2, p[x].g);
        Put16(row_.data() + x * 6 + 4, p[x].b);
      }
      break;
    }
    case RowKind::kCMYK: {
      row_.resize(size_t(w) * 4);
      if (src_.PixelFormat() == ieCMYK)
        std::memcpy(row_.data(), in, size_t(w) * 4);
      else
        IEConvertColorFunction(const_cast<uint8_t*>(in), iecBGR, row_.data(), iecCMYKInv, w, &p_);
      // Both ways above leave inverted inks, where 255 is no ink. TIFF counts ink upwards from 0,
      // so one inversion here serves both.
      for (uint8_t& b : row_) b = static_cast<uint8_t>(255 - b);
      break;
    }
    case RowKind::kLab: {
      row_.resize(size_t(w) * 3);
      IEConvertColorFunction(const_cast<uint8_t*>(in), iecBGR, row_.data(), iecCIELab, w, &p_);
      break;
    }
  }
}

// Sends row_ through the coder of the layout. LZW, Deflate and the group 3 and 4 coders keep state
// between calls, which FinishStrip has to close before the strip's length is known.
void StripWriter::Compress() {
  const int w = src_.Width();
  const int64_t n = static_cast<int64_t>(row_.size());
  switch (l_.compression) {
    case tcLzw:
      lzw_(row_.data(), static_cast<int>(n), s_, lzwState_, failed_);
      break;
    case tcPackBits:
      // Each row is packed by itself, as TIFF requires that no PackBits run cross the end of a
      // row.
      packBits_.clear();
      PackBitsEncodeRow(row_.data(), n, packBits_);
      WriteChecked(s_, failed_, packBits_.data(), static_cast<int64_t>(packBits_.size()));
      break;
    case tcDeflate:
      // The compressor is made at the first row of a strip and dropped in FinishStrip, so every
      // strip is a complete stream that can be decoded alone.
      if (!zip_) {
        const int level = p_.TiffZipCompression == 0   ? zcFastest
                          : p_.TiffZipCompression == 2 ? zcMax
                                                       : zcDefault;
        zip_ = std::make_unique<TZCompressionStream>(s_, static_cast<uint8_t>(level));
      }
      zip_->WriteBuffer(row_.data(), n);
      break;
    case tcCcittRle:
      EncodeCcittMHRow(row_.data(), w, s_, p_.TiffFillOrder, failed_);
      break;
    case tcFax3:
      if (l_.twoD)
        EncodeCcittG3TwoDRow(row_.data(), w, s_, p_.TiffFillOrder, fax_, failed_);
      else
        EncodeCcittG3Row(row_.data(), w, s_, p_.TiffFillOrder, fax_, failed_);
      break;
    case tcFax4:
      EncodeCcittG4Row(row_.data(), w, s_, p_.TiffFillOrder, fax_, failed_);
      break;
    default:
      WriteChecked(s_, failed_, row_.data(), n);
      break;
  }
}

// Ends the coding of the current strip. It must run before the end position is read, because
// closing a coder can still write bytes. PackBits, plain rows and the CCITT RLE rows hold nothing
// back and need no closing.
void StripWriter::FinishStrip() {
  const int w = src_.Width();
  switch (l_.compression) {
    case tcLzw:
      // A null row of zero length tells the coder that the strip is complete.
      if (lzwState_) lzw_(nullptr, 0, s_, lzwState_, failed_);
      break;
    case tcDeflate:
      // Finish writes what the compressor still holds, and the reset makes the next row start a
      // new stream.
      if (zip_) zip_->Finish();
      zip_.reset();
      break;
    case tcFax3:
      // The two-dimensional coder is given a null row to end its data before the strip itself is
      // closed; one-dimensional rows skip this step.
      if (l_.twoD) EncodeCcittG3TwoDRow(nullptr, w, s_, p_.TiffFillOrder, fax_, failed_);
      FinishCcittStrip(s_, p_.TiffFillOrder, fax_, failed_);
      break;
    case tcFax4:
      EncodeCcittG4Row(nullptr, w, s_, p_.TiffFillOrder, fax_, failed_);
      FinishCcittStrip(s_, p_.TiffFillOrder, fax_, failed_);
      break;
    default:
      break;
  }
}

void StripWriter::Write(TagList& tags) {
  const int h = src_.Height();
  // The size is that of the rows in memory, not after compression. 1003 rows of 3000 bytes make
  // 3009000 / 524288 = 5 strips.
  const int64_t strips = std::max<int64_t>(1, int64_t(h) * src_.RowLen() / kStripBytes);
  // The division rounds down, so the 1003 rows above give 200 per strip, hence five full strips
  // and a sixth of 3 rows. Rows larger than a strip would give 0, so the minimum is one row.
  const int rps = std::max(1, static_cast<int>(h / strips));
  std::vector<uint32_t> offsets, counts;
  IEProgressBegin(progress_, h);
  int64_t start = s_.Position();
  for (int y = 0; y < h && !failed_; ++y) {
    if (IEProgressStep(progress_, y)) break;
    EncodeRow(y);
    Compress();
    // The last row closes its strip even when the strip is not full.
    if ((y + 1) % rps == 0 || y + 1 == h) {
      FinishStrip();
      const int64_t end = s_.Position();
      offsets.push_back(static_cast<uint32_t>(start));
      counts.push_back(static_cast<uint32_t>(end - start));
      // Strips follow one another without a gap, so the end of one is the start of the next.
      // Nothing else may write to the stream inside this loop.
      start = end;
    }
  }
  // A loop left early has skipped FinishStrip, so an LZW state still open is closed here.
  if (lzwState_) lzw_(nullptr, 0, s_, lzwState_, failed_);
  if (failed_) return;
  // The strip tags come after the pixel data because the offsets and compressed lengths are known
  // only now. An offset array too long for its entry is written behind the last strip.
  tags.AddLong(tagRowsPerStrip, static_cast<uint32_t>(rps));
  tags.AddLongArray(tagStripOffsets, offsets);
  tags.AddLongArray(tagStripByteCounts, counts);
}

// The whole picture as one JPEG stream: one strip (compression 7) or the
// interchange data of the old-style layout (6).
void WriteTiffJpeg(platform::TStream& s, TIEBitmap& src, TIOParamsVals& p, const Layout& l,
                   TagList& tags, TIEProgressRecord& progress) {
  // A fresh record carries over quality, colour space and resolution alone, so the page's other
  // settings do not reach the JPEG writer.
  TIOParamsVals jp;
  jp.JpegQuality = p.TiffJpegQuality;
  jp.JpegColorSpace = static_cast<uint8_t>(l.jpegColorSpace);
  jp.DpiX = p.DpiX;
  jp.DpiY = p.DpiY;
  // The stream is built in memory first, because its length and the place of its scan are needed
  // for the tags.
  platform::TMemoryStream m;
  WriteJpegStream(m, &src, jp, progress, true);
  if (progress.Aborted()) return;
  const int64_t at = s.Position();
  WriteChecked(s, *progress.AbortFlag, m.Memory(), m.Size());
  const uint32_t size = static_cast<uint32_t>(m.Size());
  if (l.compression == tcJpeg) {
    tags.AddLong(tagRowsPerStrip, static_cast<uint32_t>(src.Height()));
    tags.AddLong(tagStripOffsets, static_cast<uint32_t>(at));
    tags.AddLong(tagStripByteCounts, size);
    return;
  }
  // The strip of the old-style layout starts at the scan.
  int64_t k = 0;
  // FF DA is the marker that starts the scan; k ends up as the number of bytes in front of it.
  const uint8_t* d = m.Memory();
  while (k + 1 < m.Size() && !(d[k] == 0xFF && d[k + 1] == 0xDA)) ++k;
  tags.AddLong(tagJPEGInterchangeFormatLength, size);
  tags.AddLong(tagJPEGInterchangeFormat, static_cast<uint32_t>(at));
  tags.AddLong(tagRowsPerStrip, static_cast<uint32_t>(src.Height()));
  // With a stream of 10000 bytes whose scan starts at 600, the interchange tags cover all 10000
  // bytes while the strip covers 9400 of them, starting 600 bytes further on.
  tags.AddLong(tagStripByteCounts, static_cast<uint32_t>(size - k));
  tags.AddLong(tagStripOffsets, static_cast<uint32_t>(at + k));
  // Process 1 is baseline sequential JPEG.
  tags.AddShort(tagJPEGProc, 1);
  tags.AddShortArray(tagYCbCrSubsampling, {2, 2});
}

// ---- Inserting into an existing file

// Walks the chain of the TIFF at Start; Link receives the position of the
// pointer the new page replaces and Successor what it pointed at. Returns
// the pages walked, -1 for no little-endian TIFF or a broken chain.
int WalkForInsert(platform::TStream& s, int64_t start, int index, int64_t& link,
                  uint32_t& successor) {
  uint8_t b[4];
  s.SetPosition(start);
  if (s.Read(b, 4) != 4 || b[0] != 'I' || b[1] != 'I') return -1;
  const int64_t size = s.Size();
  // Position of a pointer field, not of a directory: first the one in the header, then the one at
  // the end of each directory.
  int64_t pointer = start + 4;
  link = -1;
  // Offsets already visited. Meeting one again means the chain loops, which would otherwise keep
  // the walk going until the page limit.
  std::unordered_set<uint32_t> seen;
  for (int i = 0;; ++i) {
    s.SetPosition(pointer);
    if (s.Read(b, 4) != 4) return -1;
    const uint32_t offset = TiffU32(b, true);
    // The first match is kept. With three pages, index 1 gives the pointer at the end of page 0
    // and page 1 as successor; index 9 gives the pointer at the end of page 2 and successor 0,
    // which appends.
    if (link < 0 && (i == index || offset == 0)) {
      link = pointer;
      successor = offset;
    }
    // The walk goes on to the end of the chain after the link is found, so that the pages are
    // counted and a break further on is noticed before anything is written.
    if (offset == 0) return i;
    if (offset + int64_t(2) > size || !seen.insert(offset).second || i >= TTIFFDirectory::kMaxPages)
      return -1;
    s.SetPosition(offset);
    if (s.Read(b, 2) != 2) return -1;
    // The next pointer follows the 2-byte count and the 12-byte entries: a directory at 1000 with
    // 10 entries has it at 1000 + 2 + 120 = 1122.
    pointer = offset + 2 + int64_t(TiffU16(b, true)) * 12;
  }
}

}  // namespace

// ---- Writing a page

int WriteTiffStream(platform::TStream& stream, bool append, TIEBitmap* bitmap,
                    TIOParamsVals& params, TIEProgressRecord& progress) {
  // One flag serves for the user's abort, failed writes and rejected input; every failure returns
  // 0 pages with the flag set.
  bool& failed = *progress.AbortFlag;
  try {
    TIOParamsVals& p = params;
    const int64_t start = stream.Position();
    int64_t link = -1;
    uint32_t successor = 0;
    int pages = 1;
    if (append) {
      // A negative index names no page to put the new one before.
      if (p.TiffImageIndex < 0) {
        failed = true;
        return 0;
      }
      const int walked = WalkForInsert(stream, start, p.TiffImageIndex, link, successor);
      if (walked < 0) {
        failed = true;
        return 0;
      }
      // The count returned includes the new page; a new file returns 1.
      pages = walked + 1;
      // All data of the new page goes behind the existing content. In the old part, just the four
      // bytes at the link change.
      stream.Seek(0, platform::soEnd);
    } else {
      // Room for the header, which is filled in at the end, once the position of the directory is
      // known.
      const uint8_t placeholder[8] = {};
      WriteChecked(stream, failed, placeholder, 8);
    }

    Layout l;
    std::unique_ptr<TIEBitmap> work;
    TIEBitmap* src = nullptr;
    // Without a bitmap the page has no image tags and no pixel data, and its directory holds the
    // resolution and descriptive or EXIF entries alone.
    if (bitmap) {
      if (bitmap->Width() <= 0 || bitmap->Height() <= 0 || !Normalise(bitmap, p, l, work, src)) {
        failed = true;
        return 0;
      }
      // The record says what was written.
      int code = p.TiffCompression;
      if (l.compression == tcNone) code = 0;
      p.TiffCompression = static_cast<uint8_t>(code);
    }

    // Long values go to the stream as they are added, so those added before the pixel data lie in
    // front of it and the later ones behind it.
    TagList tags(stream, failed);
    if (p.HasEXIFData) {
      WriteTiffEXIFTags(tags, stream, p, failed);
    } else {
      tags.AddString(tagImageDescription, p.TiffImageDescription);
      // A record without a resolution has the library's default one.
      tags.AddRational(tagXResolution, p.DpiX > 0 ? p.DpiX : DefaultDpiX);
      tags.AddRational(tagYResolution, p.DpiY > 0 ? p.DpiY : DefaultDpiY);
      tags.AddShort(tagResolutionUnit, 2);
    }
    if (src) {
      tags.AddLong(tagImageWidth, static_cast<uint32_t>(src->Width()));
      tags.AddLong(tagImageLength, static_cast<uint32_t>(src->Height()));
      // One depth for each sample: RGB gives 8, 8, 8, which takes 6 bytes and is stored outside
      // the entry.
      tags.AddShortArray(tagBitsPerSample,
                         std::vector<uint32_t>(l.samples, static_cast<uint32_t>(l.bits)));
      tags.AddShort(tagCompression, static_cast<uint32_t>(l.compression));
      tags.AddShort(tagPhotometric, static_cast<uint32_t>(l.photometric));
      tags.AddString(tagDocumentName, p.TiffDocumentName);
      if (IsFaxTag(l.compression)) {
        tags.AddShort(tagFillOrder, p.TiffFillOrder == 2 ? 2 : 1);
        tags.AddShort(tagPlanarConfig, 1);
        tags.AddShort(tagCleanFaxData, 0);
      }
      if (l.compression == tcJpeg || l.compression == tcOldJpeg) {
        WriteTiffJpeg(stream, *src, p, l, tags, progress);
      } else {
        StripWriter(stream, p, l, *src, progress).Write(tags);
      }
    }
    // Leaves before the header or link is written, so an insertion that failed or was stopped
    // during the pixel data leaves the existing chain of pages as it was.
    if (failed) return 0;
    if (src) {
      tags.AddShort(tagSamplesPerPixel, static_cast<uint32_t>(l.samples));
      // Value 2 declares the fourth sample as alpha that has not been multiplied into the colours.
      if (l.alpha) tags.AddShort(tagExtraSamples, 2);
      if (l.predictor == 2) tags.AddShort(tagPredictor, 2);
      tags.AddString(tagPageName, p.TiffPageName);
      if (p.TiffXPos != 0 || p.TiffYPos != 0) {
        tags.AddRational(tagXPosition, p.TiffXPos);
        tags.AddRational(tagYPosition, p.TiffYPos);
      }
      // Bit 0 of these options tells the reader that group 3 rows are coded in two dimensions.
      if (l.compression == tcFax3) tags.AddLong(tagT4Options, l.twoD ? 1 : 0);
      if (l.compression == tcFax4) tags.AddLong(tagT6Options, 0);
      tags.AddLong(tagNewSubfileType, 0);
      if (p.TiffPageNumber >= 0 || p.TiffPageCount >= 0)
        tags.AddShortArray(tagPageNumber, {static_cast<uint32_t>(std::max(0, p.TiffPageNumber)),
                                           static_cast<uint32_t>(std::max(0, p.TiffPageCount))});
      const std::vector<uint8_t> iptc = p.IPTCInfo.SaveToBuffer(false);
      if (!iptc.empty()) {
        std::vector<uint8_t> padded(iptc);
        // The tag's type is long, so the block is filled with zeros to a multiple of four: 10
        // bytes become 12, with a count of 3.
        padded.resize((padded.size() + 3) / 4 * 4, 0);
        tags.Add(tagIPTC, ttLong, static_cast<uint32_t>(padded.size() / 4), padded.data());
      }
      if (!p.XMPInfo.empty())
        tags.Add(tagXMP, ttByte, static_cast<uint32_t>(p.XMPInfo.size()), p.XMPInfo.data());
      if (p.HasImagingAnnot()) {
        const std::vector<uint8_t> a = p.GetImagingAnnot()->SaveToBuffer();
        if (!a.empty())
          tags.Add(tagImagingAnnotations, ttByte, static_cast<uint32_t>(a.size()), a.data());
      }
      if (p.HasInputICCProfile() && p.GetInputICCProfile()->IsValid()) {
        const std::vector<uint8_t>& icc = p.GetInputICCProfile()->BytesToEmbed();
        if (!icc.empty())
          tags.Add(tagICCProfile, ttUndefined, static_cast<uint32_t>(icc.size()), icc.data());
      }
      if (l.kind == RowKind::kIndexed) {
        const size_t n = l.colorMap.size();
        std::vector<uint32_t> map(n * 3);
        for (size_t i = 0; i < n; ++i) {
          // The map holds all reds, then all greens, then all blues. Multiplying by 257 spreads 8
          // bits over the full 16-bit range, so 255 becomes 65535.
          map[i] = l.colorMap[i].r * 257u;
          map[n + i] = l.colorMap[i].g * 257u;
          map[2 * n + i] = l.colorMap[i].b * 257u;
        }
        tags.AddShortArray(tagColorMap, map);
      }
    }
    // Makes the position even before it is taken as the directory's address. WriteDirectory aligns
    // again, finds nothing to do and so writes exactly there.
    tags.Align();
    const uint32_t ifd = static_cast<uint32_t>(stream.Position());
    uint8_t b[8];
    if (append) {
      // The pointer that led to the successor now leads to the new page, and the new directory's
      // next pointer takes over the successor, so no page drops out of the chain.
      Put32(b, ifd);
      stream.SetPosition(link);
      WriteChecked(stream, failed, b, 4);
    } else {
      b[0] = b[1] = 'I';
      Put16(b + 2, 42);
      Put32(b + 4, ifd);
      stream.SetPosition(start);
      WriteChecked(stream, failed, b, 8);
    }
    // Writing the header or the link moved the stream, so it returns to the place they name.
    stream.SetPosition(ifd);
    tags.WriteDirectory(append ? successor : 0);
    return failed ? 0 : pages;
  } catch (...) {
    // Codec and stream failures are the writer's failure, reported as such.
    failed = true;
    return 0;
  }
}

}  // namespace imaging
