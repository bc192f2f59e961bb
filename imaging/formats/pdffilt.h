// PDF 1.4 output: a document of pages that each show one picture scaled to
// fit the page with its aspect kept, at the top left. The document is built
// as PDF objects in memory and written in one go when it is ended.
//
// PdfCompression: 0 none, 1 RunLength (1-bit pictures), 2 CCITT group 4
// (1-bit), 3 CCITT group 3 two-dimensional (1-bit), 4 JPEG (colour; a 1-bit
// picture takes 3 and the record is changed to 3), 5 LZW. Colour pictures
// take no compression for 0 to 3.
//
// Write failures and the abort flag stop the writer; both leave the flag
// raised and nothing of the document written after them (the component's
// file save then leaves no file).
#pragma once

#include <memory>
#include <vector>

#include "imaging/core/iepdf.h"
#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

struct TPdfDocument {
  TIEPDFObjectList Objects;
  TIEPDFPageList Pages;
  std::vector<TIEPDFStreamObject*> Images, Contents;
  TIEPDFDictionaryObject* Catalog = nullptr;
  TIEPDFDictionaryObject* Resources = nullptr;
  TIEPDFDictionaryObject* XObjects = nullptr;  // inside Resources
};

// One document of one page.
void WritePdfStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress);

// The catalog (object 1) and the resources shared by every page (object 2).
std::unique_ptr<TPdfDocument> BeginPdfDocument();
// The image, content and page objects of one page. Pictures other than ie1g
// and ie24RGB are written through a 24-bit copy; the record's BitsPerSample
// and SamplesPerPixel tell which was written.
void AddPdfPage(TPdfDocument& document, TIEBitmap* bitmap, TIOParamsVals& params,
                TIEProgressRecord& progress);
// The page tree and the information dictionary, then the whole file; nothing
// for a null document.
void EndPdfDocument(std::unique_ptr<TPdfDocument> document, platform::TStream& stream,
                    TIOParamsVals& params, TIEProgressRecord& progress);

}  // namespace imaging
