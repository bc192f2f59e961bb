/*
 * Builds a PDF document of picture pages as objects in memory and writes it out at the end.
 * BeginPdfDocument sets up the catalog and shared resources, each AddPdfPage encodes one picture
 * and adds its image, content and page objects, and EndPdfDocument adds the page tree and
 * information before writing. The calls must come in that order. The object list in TPdfDocument
 * holds the objects, while its plain pointers only refer to them.
 */
#include "imaging/formats/pdffilt.h"

#include <QString>
#include <string>

#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/pagedata_p.h"
#include "imaging/io/imagingio_params.h"
#include "platform/SysUtils.h"

namespace imaging {

namespace {

std::unique_ptr<TIEPDFNameObject> Name(const char* name) {
  return std::make_unique<TIEPDFNameObject>(name);
}

// Returns a bare pointer, unlike Name: it is meant to go straight into an Add call, whose
// container takes it over.
TIEPDFNumericObject* Number(double v) {
  return new TIEPDFNumericObject(v);
}

// Our texts are UTF-8; a PDF text string is either bytes of its own 8-bit
// encoding, which agrees with ASCII, or UTF-16 big-endian after a byte-order
// mark. Anything beyond ASCII takes the second form.
std::string PdfTextString(const std::string& utf8) {
  bool ascii = true;
  for (unsigned char c : utf8)
    if (c > 0x7E) ascii = false;
  if (ascii) return utf8;
  // The mark comes first, then each 16-bit unit with its high byte in front: é, C3 A9 in UTF-8,
  // becomes FE FF 00 E9. Characters above U+FFFF become two units.
  std::string out = "\xFE\xFF";
  for (char16_t u :
       QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String()) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  }
  return out;
}

// The image's data and the dictionary entries that describe it.
struct ImageData {
  std::vector<uint8_t> bytes;
  // A null filter means the bytes are stored as they are, and AddPdfPage then writes no Filter
  // entry; decodeParms likewise.
  std::unique_ptr<TIEPDFObject> filter, decodeParms;
  const char* colorSpace = "DeviceRGB";
  int bitsPerComponent = 8;
};

std::unique_ptr<TIEPDFDictionaryObject> CcittParms(int k, int w, int h) {
  auto d = std::make_unique<TIEPDFDictionaryObject>();
  // K below 0 selects group 4, above 0 the two-dimensional group 3.
  d->Add("K", Number(k));
  d->Add("BlackIs1", new TIEPDFBooleanObject(true));
  d->Add("Columns", Number(w));
  d->Add("Rows", Number(h));
  d->Add("EndOfLine", new TIEPDFBooleanObject(false));
  d->Add("Uncompressed", new TIEPDFBooleanObject(true));
  d->Add("EncodedByteAlign", new TIEPDFBooleanObject(false));
  // Without an end-of-block code the decoder learns where the data ends from Rows, so that must be
  // the true height.
  d->Add("EndOfBlock", new TIEPDFBooleanObject(false));
  return d;
}

ImageData EncodeBilevel(TIEBitmap& picture, TIOParamsVals& params, TIEProgressRecord& progress) {
  ImageData d;
  d.colorSpace = "DeviceGray";
  d.bitsPerComponent = 1;
  // JPEG has no bilevel form: such a picture is faxed in group 3 instead.
  if (params.PdfCompression == 4) params.PdfCompression = 3;
  switch (params.PdfCompression) {
    case 1: {
      const std::vector<uint8_t> rows = JoinBilevelRows(picture, progress);
      d.bytes = RunLengthEncoded(rows.data(), static_cast<int64_t>(rows.size()));
      auto filters = std::make_unique<TIEPDFArrayObject>();
      filters->Add(Name("RunLengthDecode"));
      d.filter = std::move(filters);
      break;
    }
    case 2:
    case 3: {
      // The encoder and CcittParms must be told the same group, or the data would be decoded by
      // the wrong scheme.
      const bool group4 = params.PdfCompression == 2;
      d.bytes = CcittEncodedRows(picture, group4, progress);
      d.filter = Name("CCITTFaxDecode");
      d.decodeParms = CcittParms(group4 ? -1 : 1, picture.Width(), picture.Height());
      break;
    }
    case 5:
      d.bytes = LzwEncodedRows(picture, params, progress);
      d.filter = Name("LZWDecode");
      break;
    default:
      d.bytes = JoinBilevelRows(picture, progress);
  }
  return d;
}

// Compressions 0 to 3 land in the default case and store plain RGB rows. The JPEG encoder reports
// through grey whether it wrote a single component, and the colour space has to follow, since a
// decoder would otherwise expect three per pixel.
ImageData EncodeColour(TIEBitmap& picture, TIOParamsVals& params, TIEProgressRecord& progress) {
  ImageData d;
  switch (params.PdfCompression) {
    case 4: {
      bool grey = false;
      d.bytes = JpegEncoded(picture, params, progress, grey);
      d.filter = Name("DCTDecode");
      if (grey) d.colorSpace = "DeviceGray";
      break;
    }
    case 5:
      d.bytes = LzwEncodedRows(picture, params, progress);
      d.filter = Name("LZWDecode");
      break;
    default:
      d.bytes = JoinRgbRows(picture, progress);
  }
  return d;
}

void AddInfoText(TIEPDFDictionaryObject& info, const char* key, const std::string& text) {
  if (!text.empty()) info.Add(key, new TIEPDFStringObject(PdfTextString(text)));
}

}  // namespace

std::unique_ptr<TPdfDocument> BeginPdfDocument() {
  auto doc = std::make_unique<TPdfDocument>();
  doc->Catalog = PDFCreateCatalog(doc->Objects);
  doc->Resources = PDFAddObject(doc->Objects, std::make_unique<TIEPDFDictionaryObject>());
  auto procSet = std::make_unique<TIEPDFArrayObject>();
  procSet->Add(Name("PDF"));
  procSet->Add(Name("ImageB"));
  doc->Resources->Add("ProcSet", std::move(procSet));
  // Stays empty here; AddPdfPage adds one entry per picture, and since the dictionary is shared,
  // the names must differ between pages.
  doc->XObjects = doc->Resources->Add("XObject", std::make_unique<TIEPDFDictionaryObject>());
  return doc;
}

void AddPdfPage(TPdfDocument& document, TIEBitmap* bitmap, TIOParamsVals& params,
                TIEProgressRecord& progress) {
  if (progress.Aborted()) return;
  TIEBitmap copy;
  TIEBitmap* picture = PagePicture(bitmap, copy);
  const int pw = params.PdfPaperWidth, ph = params.PdfPaperHeight;
  if (!picture || pw <= 0 || ph <= 0) {
    progress.Abort();
    return;
  }
  const bool bilevel = picture->PixelFormat() == ie1g;
  params.BitsPerSample = bilevel ? 1 : 8;
  params.SamplesPerPixel = bilevel ? 1 : 3;
  ImageData data = bilevel ? EncodeBilevel(*picture, params, progress)
                           : EncodeColour(*picture, params, progress);
  // Nothing has been added to the document yet, so a failed encoding leaves no half-made page.
  if (progress.Aborted()) return;

  const int w = picture->Width(), h = picture->Height();
  auto image = std::make_unique<TIEPDFStreamObject>(std::move(data.bytes));
  TIEPDFDictionaryObject& dict = image->Dictionary();
  dict.Insert(0, "Type", Name("XObject").release());
  dict.Insert(1, "Subtype", Name("Image").release());
  if (data.filter) dict.Add("Filter", data.filter.release());
  if (data.decodeParms) dict.Add("DecodeParms", data.decodeParms.release());
  dict.Add("ColorSpace", Name(data.colorSpace));
  dict.Add("BitsPerComponent", Number(data.bitsPerComponent));
  dict.Add("Width", Number(w));
  dict.Add("Height", Number(h));
  TIEPDFStreamObject* imageObject = PDFAddObject(document.Objects, std::move(image));
  document.Images.push_back(imageObject);
  // The count after the push gives lm1, lm2 and so on; the content stream and the XObject entry
  // below must use the same name.
  const std::string resourceName = "lm" + std::to_string(document.Images.size());

  int fw = 1, fh = 1;
  FitSizeKeepingAspect(w, h, pw, ph, fw, fh);
  // An image is drawn in a unit square that cm scales and moves. PDF's y axis starts at the
  // bottom, so ph - fh puts the picture at the top: one fitted to 600 by 300 on a 600 by 800 page
  // gets 600 0 0 300 0 500 cm.
  const std::string content = "q\n" + std::to_string(fw) + " 0 0 " + std::to_string(fh) + " 0 " +
                              std::to_string(ph - fh) + " cm\n/" + resourceName + " Do\nQ";
  TIEPDFStreamObject* contentObject = PDFAddObject(
      document.Objects,
      std::make_unique<TIEPDFStreamObject>(content.data(), static_cast<int64_t>(content.size())));
  document.Contents.push_back(contentObject);

  document.XObjects->Add(resourceName, new TIEPDFRefObject(imageObject->ObjectNumber, 0));
  auto box = std::make_unique<TIEPDFArrayObject>();
  for (int v : {0, 0, pw, ph}) box->Add(Number(v));
  PDFCreatePage(document.Objects, document.Pages, document.Resources, std::move(box),
                contentObject->ObjectNumber);
}

void EndPdfDocument(std::unique_ptr<TPdfDocument> document, platform::TStream& stream,
                    TIOParamsVals& params, TIEProgressRecord& progress) {
  if (!document) return;
  PDFCreatePages(document->Objects, document->Pages);
  auto info = std::make_unique<TIEPDFDictionaryObject>();
  AddInfoText(*info, "Title", params.PdfTitle);
  AddInfoText(*info, "Author", params.PdfAuthor);
  AddInfoText(*info, "Subject", params.PdfSubject);
  AddInfoText(*info, "Keywords", params.PdfKeywords);
  AddInfoText(*info, "Creator", params.PdfCreator);
  AddInfoText(*info, "Producer", params.PdfProducer);
  info->Add("CreationDate", new TIEPDFStringObject("D:" + PdfDateText()));
  TIEPDFDictionaryObject* infoObject = PDFAddObject(document->Objects, std::move(info));
  try {
    PDFWriteHeader(stream);
    PDFWriteObjects(stream, document->Objects);
    // The cross-reference table holds the byte offsets of the objects, so they must be written
    // before it.
    PDFWriteXRefAndTrailer(stream, document->Objects, *infoObject);
  } catch (const platform::EWriteError&) {
    // Only write errors become an abort; other exceptions go on to the caller.
    progress.Abort();
  }
}

void WritePdfStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress) {
  auto doc = BeginPdfDocument();
  AddPdfPage(*doc, bitmap, params, progress);
  // Stops before the stream has been touched, so a failed page writes nothing.
  if (progress.Aborted()) return;
  EndPdfDocument(std::move(doc), stream, params, progress);
}

}  // namespace imaging
