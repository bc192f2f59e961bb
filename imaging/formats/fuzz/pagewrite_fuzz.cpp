// The PostScript and PDF writers over pictures the input makes up: any size
// up to a few hundred pixels a side, 1-bit, grey or colour, every
// compression choice (and values beyond them), any JPEG colour space, paper
// sizes down to nothing, one page or two. Besides the sanitizers' checks, a
// finished PDF's cross-reference table must point at its objects.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "imaging/formats/pdffilt.h"
#include "imaging/formats/psfilt.h"

using namespace imaging;

namespace {

struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

// The rows from the input's remaining bytes, over and over.
void Fill(TIEBitmap& b, Input& in) {
  const uint8_t* rest = in.data + std::min(in.at, in.size);
  const size_t n = in.size - std::min(in.at, in.size);
  const size_t rowBytes = static_cast<size_t>(b.RowLen());
  size_t k = 0;
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (size_t i = 0; i < rowBytes; ++i, ++k)
      row[i] = n ? rest[k % n] : static_cast<uint8_t>(i ^ static_cast<size_t>(y));
  }
}

// Every entry of the table names the start of its "n 0 obj" line.
void CheckCrossReferences(const std::string& pdf) {
  const size_t table = pdf.rfind("\nxref\n");
  if (table == std::string::npos) std::abort();
  const size_t first = pdf.find('\n', pdf.find('\n', table + 6) + 1) + 1;  // past "0 n" and entry 0
  for (size_t entry = first, n = 1; pdf.compare(entry, 7, "trailer") != 0; entry += 20, ++n) {
    const size_t offset = std::strtoull(pdf.c_str() + entry, nullptr, 10);
    const std::string head = std::to_string(n) + " 0 obj\n";
    if (offset >= pdf.size() || pdf.compare(offset, head.size(), head) != 0) std::abort();
  }
  if (pdf.size() < 6 || pdf.compare(pdf.size() - 6, 6, "%%EOF\n") != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint8_t how = in.Byte();
  const bool pdf = how & 1, twoPages = how & 2;
  const TIEPixelFormat formats[] = {ie1g, ie24RGB, ie8g, ie8p};
  const TIEPixelFormat format = formats[(how >> 2) & 3];
  const int w = 1 + (in.Byte() | (in.Byte() & 1) << 8);
  const int h = 1 + (in.Byte() | (in.Byte() & 1) << 8);

  TIOParamsVals p;
  p.PsCompression = p.PdfCompression = in.Byte() % 8;
  p.JpegColorSpace = in.Byte() % 5;
  p.JpegQuality = 1 + in.Byte() % 100;
  p.PsPaperWidth = p.PdfPaperWidth = in.Byte() * 8;
  p.PsPaperHeight = p.PdfPaperHeight = in.Byte() * 8;
  p.PsTitle = p.PdfTitle = std::string(reinterpret_cast<const char*>(data + in.at),
                                       std::min<size_t>(in.size - std::min(in.at, in.size), 12));

  TIEBitmap picture;
  picture.SetLocation(ieMemory);
  if (!picture.Allocate(w, h, format)) return 0;
  Fill(picture, in);

  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  platform::TMemoryStream s;
  if (pdf) {
    auto doc = BeginPdfDocument();
    AddPdfPage(*doc, &picture, p, progress);
    if (twoPages) AddPdfPage(*doc, &picture, p, progress);
    if (!aborted) EndPdfDocument(std::move(doc), s, p, progress);
    if (!aborted)
      CheckCrossReferences(
          std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())));
  } else {
    auto doc = BeginPostScriptDocument(s, p, progress);
    AddPostScriptPage(*doc, s, &picture, progress, p);
    if (twoPages) AddPostScriptPage(*doc, s, &picture, progress, p);
    if (!aborted) EndPostScriptDocument(std::move(doc), s, progress);
  }
  return 0;
}
