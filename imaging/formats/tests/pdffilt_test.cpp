// The PDF writer: the document's objects and layout, every compression
// checked by qpdf and rendered by poppler and Ghostscript, several pages,
// and a write that fails or is stopped.
#include "imaging/formats/pdffilt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FormatsTestUtil.h"
#include "PageRender.h"
#include "imaging/io/imagingio.h"
#include "platform/tests/PdfProbe.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
using namespace fmttest;

namespace {

// Returns the document as a string of explicit length, so zero bytes in the image data survive and
// the tests can search for object text. The writer's corrections to p reach the caller.
std::string WritePdf(TIEBitmap* picture, TIOParamsVals& p) {
  Progress progress;
  platform::TMemoryStream s;
  WritePdfStream(s, picture, p, progress.rec);
  EXPECT_FALSE(progress.aborted);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// The temporary stream closes at the end of its statement, so the file is complete before an
// outside program opens it. Binary mode keeps the bytes, and with them the offsets inside the PDF,
// unchanged.
std::string Save(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

// The picture as the grey levels a grey JPEG of it holds.
std::unique_ptr<TIEBitmap> Grey(TIEBitmap& picture) {
  auto g = std::make_unique<TIEBitmap>(picture.Width(), picture.Height(), ie24RGB);
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const TRGB c = picture.GetPixelRGB(x, y);
      // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (255 * 299 + 500)
      // / 1000 = 76.
      const auto v = static_cast<uint8_t>((c.r * 299 + c.g * 587 + c.b * 114 + 500) / 1000);
      reinterpret_cast<TRGB*>(g->GetScanline(y))[x] = TRGB{v, v, v};
    }
  return g;
}

}  // namespace

TEST(PdfWriter, OnePageDocumentOfAColourPicture) {
  auto pic = MakePicture(600, 300);
  TIOParamsVals p;
  const std::string pdf = WritePdf(pic.get(), p);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(pdf.rfind("%PDF-1.4\n%\xC8\xD2\xF0\xFE\n", 0), 0u);
  EXPECT_NE(pdf.find("1 0 obj\n<< /Type /Catalog\n/Pages 6 0 R\n>>\nendobj"), std::string::npos);
  EXPECT_NE(pdf.find("2 0 obj\n<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n>>\n>>"),
            std::string::npos);
  // The default compression leaves a colour picture's rows as they are.
  EXPECT_NE(pdf.find("3 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Length 540000\n"
                     "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Width 600\n/Height 300\n>>"),
            std::string::npos);
  // The picture is fitted to the page width and placed at the top. Its height is 300 * 595 / 600 =
  // 297.5, cut to 297, and since PDF measures from the bottom edge its lower side lies at 842 -
  // 297 = 545.
  EXPECT_NE(pdf.find("stream\nq\n595 0 0 297 0 545 cm\n/lm1 Do\nQ\nendstream"), std::string::npos);
  EXPECT_NE(pdf.find("5 0 obj\n<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n"
                     "/Contents 4 0 R\n/Parent 6 0 R\n>>"),
            std::string::npos);
  EXPECT_NE(pdf.find("6 0 obj\n<< /Type /Pages\n/Kids [5 0 R ]\n/Count 1\n>>"), std::string::npos);
  // Empty information texts are left out; the date never is.
  EXPECT_NE(pdf.find("7 0 obj\n<< /CreationDate (D:"), std::string::npos);
  EXPECT_EQ(pdf.find("/Title"), std::string::npos);
  // Size is one more than the highest object number, 7, because the free object 0 counts too.
  EXPECT_NE(pdf.find("trailer\n<< /Size 8\n/Root 1 0 R\n/Info 7 0 R\n>>"), std::string::npos);
  // The first row's first pixel, red first.
  const TRGB first = pic->GetPixelRGB(0, 0);
  // The search starts at the image object, so it finds that object's stream; 7 is the length of
  // the keyword and its line feed.
  const size_t data = pdf.find("stream\n", pdf.find("3 0 obj")) + 7;
  EXPECT_EQ(static_cast<uint8_t>(pdf[data]), first.r);
  EXPECT_EQ(static_cast<uint8_t>(pdf[data + 2]), first.b);
}

TEST(PdfWriter, BilevelPicturesAreFaxedAndInformationIsKept) {
  auto pic = MakeBilevel(40, 20);
  TIOParamsVals p;
  std::string pdf = WritePdf(pic.get(), p);
  // The writer reports the depth it chose from the picture, with no depth set by the caller.
  EXPECT_EQ(p.BitsPerSample, 1);
  EXPECT_NE(pdf.find("/Filter /CCITTFaxDecode\n/DecodeParms << /K -1\n/BlackIs1 true\n"
                     "/Columns 40\n/Rows 20\n/EndOfLine false\n/Uncompressed true\n"
                     "/EncodedByteAlign false\n/EndOfBlock false\n>>\n/ColorSpace /DeviceGray\n"
                     "/BitsPerComponent 1\n"),
            std::string::npos);
  // JPEG has no bilevel form: group 3 in its place, and the record says so.
  p.PdfCompression = 4;
  // Parentheses delimit a PDF string, so the ones inside the title must come out with backslashes.
  p.PdfTitle = "Tiles (first)";
  p.PdfAuthor = "Jos\xC3\xA9";
  pdf = WritePdf(pic.get(), p);
  EXPECT_EQ(p.PdfCompression, 3);
  // A positive K means group 3 with lines coded in one and two dimensions, where the group 4 file
  // above has -1.
  EXPECT_NE(pdf.find("/DecodeParms << /K 1\n"), std::string::npos);
  EXPECT_NE(pdf.find("<< /Title (Tiles \\(first\\))\n/Author (\xFE\xFF\0J\0o\0s\0\xE9)\n"
                     "/CreationDate (D:"),
            std::string::npos);
}

TEST(PdfWriter, EveryCompressionPassesQpdfAndRendersAsThePicture) {
  QP_REQUIRE_PROGRAMS("qpdf pdftoppm gs", "qpdf poppler-utils ghostscript");
  platform::testing::TempDir dir;
  // A tolerance above 0 appears just where JPEG is really used. The bilevel JPEG case must match
  // exactly, since it is written as group 3, and the unknown compression 9 must lose nothing
  // either.
  struct Variant {
    const char* name;
    bool bilevel;
    int compression, jpegColorSpace;
    int maxDiff;  // beside the picture, for both renderers
  } variants[] = {
      {"colour-none", false, 0, 2, 0},       {"colour-jpeg", false, 4, 2, 12},
      {"colour-jpeg-rgb", false, 4, 0, 12},  {"colour-jpeg-grey", false, 4, 1, 8},
      {"colour-jpeg-cmyk", false, 4, 3, 12}, {"colour-lzw", false, 5, 2, 0},
      {"colour-other", false, 9, 2, 0},      {"bilevel-none", true, 0, 2, 0},
      {"bilevel-runlength", true, 1, 2, 0},  {"bilevel-g4", true, 2, 2, 0},
      {"bilevel-g3", true, 3, 2, 0},         {"bilevel-jpeg", true, 4, 2, 0},
      {"bilevel-lzw", true, 5, 2, 0},
  };
  // Every variant is written and checked, then rendered by Ghostscript in
  // one run, and compared.
  std::vector<std::unique_ptr<TIEBitmap>> wanted, byPoppler;
  std::vector<std::string> paths;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // Neither width is a multiple of 8; a bilevel row of 211 pixels ends in a byte with 3 used
    // bits, which shows up padding mistakes.
    std::unique_ptr<TIEBitmap> pic = v.bilevel ? MakeBilevel(211, 67) : MakePicture(97, 61, 3);
    // Made anew for each variant, because the writer may replace the compression in it.
    TIOParamsVals p;
    p.PdfCompression = v.compression;
    p.JpegColorSpace = static_cast<uint8_t>(v.jpegColorSpace);
    p.JpegQuality = 95;
    p.JpegChromaSubsampling = 2;
    // A page as large in points as the picture in pixels, rendered at 72
    // dots per inch, shows the picture pixel for pixel.
    p.PdfPaperWidth = pic->Width();
    p.PdfPaperHeight = pic->Height();
    const std::string path = Save(dir.File(std::string(v.name) + ".pdf"), WritePdf(pic.get(), p));
    EXPECT_NE(CommandOutput("qpdf --check " + Quoted(path))
                  .find("No syntax or stream encoding errors found"),
              std::string::npos);
    // A grey JPEG can only be compared with a grey picture. In the other cases the picture itself
    // is moved away, so it must not be used below this line.
    wanted.push_back(v.jpegColorSpace == 1 ? Grey(*pic) : std::move(pic));
    byPoppler.push_back(RenderPoppler(path, 1));
    paths.push_back(path);
  }
  std::vector<std::unique_ptr<TIEBitmap>> byGhostscript =
      RenderGhostscriptEach(paths, dir.File("gs"));
  // The lists of pictures and pages are parallel to the variants, so the order of the pushes above
  // matters.
  for (size_t i = 0; i < std::size(variants); ++i) {
    SCOPED_TRACE(variants[i].name);
    for (auto& [renderer, page] :
         {std::pair{"poppler", byPoppler[i].get()}, {"ghostscript", byGhostscript[i].get()}}) {
      SCOPED_TRACE(renderer);
      ASSERT_TRUE(page);
      EXPECT_LE(MaxDiff(*page, *wanted[i]), variants[i].maxDiff);
      // A negative result would slip under the upper limit, so it has to be ruled out separately.
      EXPECT_GE(MaxDiff(*page, *wanted[i]), 0);
    }
  }
}

TEST(PdfWriter, PagesOfOneDocument) {
  QP_REQUIRE_PROGRAMS("qpdf pdftoppm", "qpdf poppler-utils");
  platform::testing::TempDir dir;
  auto colour = MakePicture(50, 40);
  auto bilevel = MakeBilevel(30, 60);
  TIOParamsVals p;
  Progress progress;
  auto doc = BeginPdfDocument();
  // The paper size is set again before each page is added, as each page takes the values the
  // record holds at that moment. One point per pixel makes the comparison below exact.
  p.PdfPaperWidth = 50;
  p.PdfPaperHeight = 40;
  AddPdfPage(*doc, colour.get(), p, progress.rec);
  p.PdfPaperWidth = 30;
  p.PdfPaperHeight = 60;
  AddPdfPage(*doc, bilevel.get(), p, progress.rec);
  platform::TMemoryStream s;
  // Ownership of the document passes to this call, so no page can be added afterwards.
  EndPdfDocument(std::move(doc), s, p, progress.rec);
  ASSERT_FALSE(progress.aborted);
  const std::string path = dir.File("two.pdf");
  s.SaveToFile(path);
  EXPECT_NE(
      CommandOutput("qpdf --check " + Quoted(path)).find("No syntax or stream encoding errors"),
      std::string::npos);
  const auto sizes = platform::testing::PdfPages(path);
  ASSERT_EQ(sizes.size(), 2u);
  // The second page has its own size, not that of the first.
  EXPECT_EQ(sizes[1].Width, 30);
  EXPECT_EQ(sizes[1].Height, 60);
  auto first = RenderPoppler(path, 1), second = RenderPoppler(path, 2);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(MaxDiff(*first, *colour), 0);
  EXPECT_EQ(MaxDiff(*second, *bilevel), 0);
}

TEST(PdfWriter, AFailedWriteOrAStopIsReported) {
  // A disk that fills up after a few hundred bytes.
  struct Full : platform::TMemoryStream {
    // Takes what still fits below 300 bytes and returns the short count, as a full disk does: at
    // position 250, a write of 100 stores 50, and later ones store 0.
    int64_t Write(const void* b, int64_t n) override {
      const int64_t room = std::max<int64_t>(0, 300 - Position());
      return TMemoryStream::Write(b, std::min(n, room));
    }
  };
  auto pic = MakePicture(80, 80);
  TIOParamsVals p;
  {
    Progress progress;
    Full s;
    WritePdfStream(s, pic.get(), p, progress.rec);
    EXPECT_TRUE(progress.aborted);
  }
  // Stopped while the rows are encoded: nothing of the document is written.
  for (int compression : {0, 4, 5}) {
    SCOPED_TRACE(compression);
    p.PdfCompression = compression;
    Progress progress;
    // The handler stops the write from within, at the first report of 50 percent or more. It
    // refers to the record of this round, which must outlive the write.
    progress.rec.OnProgress = [&](platform::TObject*, int per) {
      if (per >= 50) progress.rec.Abort();
    };
    platform::TMemoryStream s;
    WritePdfStream(s, pic.get(), p, progress.rec);
    EXPECT_TRUE(progress.aborted);
    // Even uncompressed rows (compression 0) are gathered before output starts, so a stop leaves
    // the stream empty rather than holding half a document.
    EXPECT_EQ(s.Size(), 0);
  }
  // An empty picture or page gives no document.
  Progress progress;
  TIEBitmap empty;
  platform::TMemoryStream s;
  WritePdfStream(s, &empty, p, progress.rec);
  EXPECT_TRUE(progress.aborted);
  EXPECT_EQ(s.Size(), 0);
}
