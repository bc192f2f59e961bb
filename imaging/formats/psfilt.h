// PostScript Level 2 output: a document of pages that each show one picture
// scaled to fit the page with its aspect kept, at the top left, its pixels
// as ASCII85 text in the file, run-length, CCITT fax (1-bit pictures) or
// JPEG (colour pictures) compressed.
//
// PsCompression: 0 RunLength, 1 CCITT group 4, 2 CCITT group 3
// two-dimensional (both for 1-bit pictures), 3 JPEG (colour pictures). A
// choice that does not suit the picture is written as RunLength.
//
// Write failures and the abort flag stop the writer; both leave the flag
// raised and what was written incomplete (the component's file save then
// leaves no file).
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Where the page count line and the end of the document lie.
struct TPostScriptDocument {
  int64_t PagesLine = 0;
  int64_t End = 0;
  int Pages = 0;
};

// One document of one page.
void WritePostScriptStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                           TIEProgressRecord& progress);

// The header comments with a page count of 0.
std::unique_ptr<TPostScriptDocument> BeginPostScriptDocument(platform::TStream& stream,
                                                             TIOParamsVals& params,
                                                             TIEProgressRecord& progress);
// Rewrites the page count in place and appends the page. Pictures other
// than ie1g and ie24RGB are written through a 24-bit copy; the record's
// BitsPerSample and SamplesPerPixel tell which was written.
void AddPostScriptPage(TPostScriptDocument& document, platform::TStream& stream, TIEBitmap* bitmap,
                       TIEProgressRecord& progress, TIOParamsVals& params);
// The trailer; nothing for a null document.
void EndPostScriptDocument(std::unique_ptr<TPostScriptDocument> document, platform::TStream& stream,
                           TIEProgressRecord& progress);

// Writes the ASCII85 data of one page to Stream; returns its character
// count, line breaks and end markers not counted. Picture must be ie1g or ie24RGB.
int64_t EncodePostScriptImage(platform::TStream& stream, TIEBitmap& picture, TIOParamsVals& params,
                              TIEProgressRecord& progress);

}  // namespace imaging
