/*
 * Writes pictures as pages of a PostScript document into a stream that can seek back over what it
 * holds. Opening writes the header and returns a record of two stream positions and a page count.
 * Adding a page encodes the pixels into memory, goes back to rewrite the count, then appends the
 * drawing operators and data at the recorded end. Closing consumes the record and writes the
 * trailer there. The lines that name the decoding filters and the code that makes the data are
 * separate, so both follow PageCompression. A stop and a failed write share one flag,
 * progress.AbortFlag.
 */
#include "imaging/formats/psfilt.h"

#include <cstdio>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/pagedata_p.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

namespace {

constexpr int kPagesWidth = 6;  // the page count's room, so it is rewritten in place

void Line(platform::TStream& s, bool& failed, const std::string& text) {
  const std::string t = text + "\r\n";
  WriteChecked(s, failed, t.data(), static_cast<int64_t>(t.size()));
}

// Pads the count with spaces so the line keeps its length: 0 and 12 both give 15 characters before
// the line end, and a rewrite covers the old line exactly. A count of seven digits would be cut to
// six, which the limit in AddPostScriptPage prevents.
std::string PagesLine(int pages) {
  std::string count = std::to_string(pages);
  count.resize(kPagesWidth, ' ');
  return "%%Pages: " + count;
}

// A comment's text as it stands when it is printable 7-bit text, else as a
// PostScript string, so no byte of it breaks the document's 7-bit promise or
// starts a line of its own.
std::string CommentText(const std::string& text) {
  // A leading parenthesis would make plain text read as a PostScript string, so "(a)" is escaped
  // to "(\(a\))", while "a(b)" stays as it is.
  bool plain = text.empty() || text[0] != '(';
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) plain = false;
  if (plain) return text;
  std::string out = "(";
  for (unsigned char c : text) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      char octal[6];
      // Three octal digits keep a digit that follows out of the escape: byte 0xE9 before "1"
      // becomes "\3511", read as \351 and then 1.
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ")";
}

// What is written: 0 RunLength, 1 group 4, 2 group 3, 3 JPEG.
int PageCompression(bool bilevel, int chosen) {
  // AddPostScriptPage and EncodePostScriptImage each call this with the same arguments; if their
  // answers differed, the page would name a filter that cannot decode its data.
  if (bilevel) return chosen == 1 || chosen == 2 ? chosen : 0;
  return chosen == 3 ? 3 : 0;
}

// One ASCII85 block of the bytes, ended by "~>"; returns its characters
// without line breaks and end marker.
int64_t WriteAscii85(platform::TStream& s, bool& failed, std::vector<char>& text,
                     const uint8_t* data, int64_t length) {
  text.resize(static_cast<size_t>(ASCII85BufferBound(length)));
  char* d = text.data();
  int64_t total = 0;
  const int64_t written = ASCII85EncodeBuffer(data, length, d, total);
  WriteChecked(s, failed, text.data(), written);
  return total;
}

// Gives the data source operands that follow the matrix, ahead of image or colorimage. For
// colorimage the last line tells whether there are several sources and how many components: "false
// 3" is one interleaved source, "true 3" is three procedures.
std::vector<std::string> DataSourceLines(int w, int h, bool bilevel, int compression, bool grey) {
  const std::string ws = std::to_string(w);
  if (!bilevel && compression == 3)
    return {"currentfile /ASCII85Decode filter << >> /DCTDecode filter",
            grey ? "false 1" : "false 3"};
  if (!bilevel) {
    std::vector<std::string> lines;
    for (const char* c : {"r", "g", "b"})
      lines.push_back("/" + std::string(c) + "str " + ws + " string def");
    // Each call of a procedure opens new filters on the file and reads one string of w bytes, so
    // the data must hold a separately ended block per row and colour, in the order red, green,
    // blue.
    for (const char* c : {"r", "g", "b"})
      lines.push_back("{currentfile /ASCII85Decode filter /RunLengthDecode filter " +
                      std::string(c) + "str readstring pop}");
    lines.push_back("true 3");
    return lines;
  }
  if (compression == 0) return {"currentfile /ASCII85Decode filter /RunLengthDecode filter"};
  // K is -1 for group 4 and positive for two-dimensional group 3. With EndOfBlock false the
  // decoder stops after Rows rows instead of looking for an end pattern, so the height must be
  // exact.
  return {"currentfile /ASCII85Decode filter << /K " + std::string(compression == 1 ? "-1" : "1") +
          " /BlackIs1 true /Columns " + ws + " /Rows " + std::to_string(h) +
          " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >>"
          " /CCITTFaxDecode filter"};
}

}  // namespace

int64_t EncodePostScriptImage(platform::TStream& stream, TIEBitmap& picture, TIOParamsVals& params,
                              TIEProgressRecord& progress) {
  bool& failed = *progress.AbortFlag;
  const bool bilevel = picture.PixelFormat() == ie1g;
  const int compression = PageCompression(bilevel, params.PsCompression);
  std::vector<char> text;
  if (bilevel) {
    std::vector<uint8_t> data;
    if (compression == 0) {
      const std::vector<uint8_t> rows = JoinBilevelRows(picture, progress);
      data = RunLengthEncoded(rows.data(), static_cast<int64_t>(rows.size()));
    } else {
      data = CcittEncodedRows(picture, compression == 1, progress);
    }
    // A stop during encoding leaves before anything reaches the stream.
    if (failed) return 0;
    return WriteAscii85(stream, failed, text, data.data(), static_cast<int64_t>(data.size()));
  }
  if (compression == 3) {
    bool grey = false;
    const std::vector<uint8_t> jpeg = JpegEncoded(picture, params, progress, grey);
    if (failed) return 0;
    return WriteAscii85(stream, failed, text, jpeg.data(), static_cast<int64_t>(jpeg.size()));
  }
  // Each row's red, green and blue bytes as three blocks of their own: the
  // page reads them through three procedures, one filter each.
  const int w = picture.Width(), h = picture.Height();
  std::vector<uint8_t> plane(static_cast<size_t>(w));
  // Sized for the run-length worst case of one row of one colour, then reused for each block.
  std::vector<uint8_t> packed(static_cast<size_t>(RunLengthBound(w)));
  int64_t total = 0;
  IEProgressBegin(progress, h);
  for (int y = 0; y < h && !failed; ++y) {
    const uint8_t* row = picture.GetScanline(y);
    // Pixels lie as blue, green, red, so counting down from 2 yields red first; the red of pixel 5
    // is byte 17 of the row.
    for (int channel = 2; channel >= 0; --channel) {
      for (int x = 0; x < w; ++x) plane[static_cast<size_t>(x)] = row[x * 3 + channel];
      const int64_t n = RunLengthEncode(plane.data(), w, packed.data());
      total += WriteAscii85(stream, failed, text, packed.data(), n);
    }
    if (IEProgressStep(progress, y + 1)) break;
  }
  return total;
}

std::unique_ptr<TPostScriptDocument> BeginPostScriptDocument(platform::TStream& stream,
                                                             TIOParamsVals& params,
                                                             TIEProgressRecord& progress) {
  bool& failed = *progress.AbortFlag;
  auto doc = std::make_unique<TPostScriptDocument>();
  Line(stream, failed, "%!PS-Adobe-3.0");
  Line(stream, failed, "%%Creator: Quiltor Pro 8 imaging library");
  Line(stream, failed, "%%Title: " + CommentText(params.PsTitle));
  Line(stream, failed, "%%CreationDate: " + PageDateText());
  Line(stream, failed, "%%DocumentData: Clean7Bit");
  Line(stream, failed, "%%LanguageLevel: 2");
  // Taken just before the count line is written, so AddPostScriptPage can return to its first
  // byte. It is a position in the stream, so the document need not start at 0.
  doc->PagesLine = stream.Position();
  Line(stream, failed, PagesLine(0));
  Line(stream, failed,
       "%%BoundingBox: 0 0 " + std::to_string(params.PsPaperWidth - 1) + " " +
           std::to_string(params.PsPaperHeight - 1));
  Line(stream, failed, "%%EndComments");
  doc->End = stream.Position();
  return doc;
}

void AddPostScriptPage(TPostScriptDocument& document, platform::TStream& stream, TIEBitmap* bitmap,
                       TIEProgressRecord& progress, TIOParamsVals& params) {
  bool& failed = *progress.AbortFlag;
  if (failed) return;
  // Must live as long as picture, which may point to it when the bitmap needed converting to 24
  // bits.
  TIEBitmap copy;
  TIEBitmap* picture = PagePicture(bitmap, copy);
  const int pw = params.PsPaperWidth, ph = params.PsPaperHeight;
  // 999999 is the largest count that fits the six characters of kPagesWidth.
  if (!picture || pw <= 0 || ph <= 0 || document.Pages >= 999999) {
    progress.Abort();
    return;
  }
  const bool bilevel = picture->PixelFormat() == ie1g;
  params.BitsPerSample = bilevel ? 1 : 8;
  params.SamplesPerPixel = bilevel ? 1 : 3;
  const int compression = PageCompression(bilevel, params.PsCompression);
  // Chooses between "false 1" and "false 3" in the source lines, so it has to agree with the
  // number of components in the JPEG data.
  const bool grey = !bilevel && compression == 3 && params.JpegColorSpace == 1;

  // The data first: a stop while encoding leaves the document as it was.
  platform::TMemoryStream data;
  // The character count is also needed early, because the BeginData line that states it comes
  // before the data.
  const int64_t characters = EncodePostScriptImage(data, *picture, params, progress);
  if (failed) return;

  const int page = document.Pages + 1;
  stream.SetPosition(document.PagesLine);
  Line(stream, failed, PagesLine(page));
  // Back to the end after the count line, or the page would overwrite the header that follows it.
  stream.SetPosition(document.End);
  const int w = picture->Width(), h = picture->Height();
  int sw = 1, sh = 1;
  FitSizeKeepingAspect(w, h, pw, ph, sw, sh);
  Line(stream, failed, "%%Page: " + std::to_string(page) + " " + std::to_string(page));
  // The origin moves to the top left corner and the negative height turns the y axis down. For a
  // fitted size of 600 x 450 on paper 800 high the lines are "0 800 translate" and "600 -450
  // scale".
  Line(stream, failed, "0 " + std::to_string(ph) + " translate");
  Line(stream, failed, std::to_string(sw) + " -" + std::to_string(sh) + " scale");
  Line(stream, failed, std::to_string(w) + " " + std::to_string(h) + " " + (bilevel ? "1" : "8"));
  // Maps the unit square, which the scale above stretched to the fitted size, to pixel columns and
  // rows, with row 0 at the top.
  Line(stream, failed, "[ " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 ]");
  for (const std::string& l : DataSourceLines(w, h, bilevel, compression, grey))
    Line(stream, failed, l);
  Line(stream, failed, "%%BeginData:      " + std::to_string(characters) + " ASCII Bytes");
  // The operator comes directly before the data because its filters read on from the current place
  // in the file.
  Line(stream, failed, bilevel ? "image" : "colorimage");
  WriteChecked(stream, failed, data.Memory(), data.Size());
  Line(stream, failed, "%%EndData");
  // showpage also resets the graphics state, so the translate and scale of this page do not carry
  // over to the next.
  Line(stream, failed, "showpage");
  document.Pages = page;
  // The next page or the trailer starts here.
  document.End = stream.Position();
}

// Takes over the record and frees it on return, so no page can be added through it afterwards.
void EndPostScriptDocument(std::unique_ptr<TPostScriptDocument> document, platform::TStream& stream,
                           TIEProgressRecord& progress) {
  if (!document) return;
  bool& failed = *progress.AbortFlag;
  stream.SetPosition(document->End);
  Line(stream, failed, "%%Trailer");
  Line(stream, failed, "%%EOF");
}

void WritePostScriptStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                           TIEProgressRecord& progress) {
  // Nothing at all for what cannot make a page.
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0 || params.PsPaperWidth <= 0 ||
      params.PsPaperHeight <= 0) {
    progress.Abort();
    return;
  }
  auto doc = BeginPostScriptDocument(stream, params, progress);
  AddPostScriptPage(*doc, stream, bitmap, progress, params);
  // No trailer after a stop; if it came while encoding, the stream holds just the header, with its
  // count of 0.
  if (progress.Aborted()) return;
  EndPostScriptDocument(std::move(doc), stream, progress);
}

}  // namespace imaging
