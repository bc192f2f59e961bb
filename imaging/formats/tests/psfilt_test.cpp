// The PostScript writer: the document's lines, every compression rendered by
// Ghostscript, several pages, and a write that fails or is stopped.
#include "imaging/formats/psfilt.h"

#include <gtest/gtest.h>

#include <fstream>

#include "FormatsTestUtil.h"
#include "PageRender.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
using namespace fmttest;

namespace {

std::string Text(platform::TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// The settings go in by reference because the writer changes them: callers read BitsPerSample and
// SamplesPerPixel back from p afterwards.
std::string WritePs(TIEBitmap* picture, TIOParamsVals& p) {
  Progress progress;
  platform::TMemoryStream s;
  WritePostScriptStream(s, picture, p, progress.rec);
  EXPECT_FALSE(progress.aborted);
  return Text(s);
}

}  // namespace

TEST(PostScriptWriter, DocumentOfOneColourPage) {
  // The picture is twice as wide as high, so filling the 595-point page width makes it 297.5
  // points high, which the expected scale line holds cut to 297. The minus sign turns the y axis
  // over, as the picture's first row belongs at the top, at 842.
  auto pic = MakePicture(100, 50);
  TIOParamsVals p;
  const std::string ps = WritePs(pic.get(), p);
  const std::string head =
      "%!PS-Adobe-3.0\r\n%%Creator: Quiltor Pro 8 imaging library\r\n%%Title: No Title\r\n"
      "%%CreationDate: ";
  // Searching backwards from position 0 can match only there, so this tests the start of the text.
  // The head stops before the date, which differs from run to run.
  EXPECT_EQ(ps.rfind(head, 0), 0u);
  // The page count keeps its width when rewritten in place.
  EXPECT_NE(ps.find("\r\n%%DocumentData: Clean7Bit\r\n%%LanguageLevel: 2\r\n%%Pages: 1     \r\n"
                    "%%BoundingBox: 0 0 594 841\r\n%%EndComments\r\n%%Page: 1 1\r\n"
                    "0 842 translate\r\n595 -297 scale\r\n100 50 8\r\n[ 100 0 0 50 0 0 ]\r\n"
                    "/rstr 100 string def\r\n/gstr 100 string def\r\n/bstr 100 string def\r\n"
                    "{currentfile /ASCII85Decode filter /RunLengthDecode filter rstr readstring "
                    "pop}\r\n"),
            std::string::npos);
  EXPECT_NE(ps.find("bstr readstring pop}\r\ntrue 3\r\n%%BeginData:      "), std::string::npos);
  const size_t tail =
      ps.size() - std::string("%%EndData\r\nshowpage\r\n%%Trailer\r\n%%EOF\r\n").size();
  EXPECT_EQ(ps.substr(tail), "%%EndData\r\nshowpage\r\n%%Trailer\r\n%%EOF\r\n");
  // The count of "%%BeginData:" is that of the data's characters, without
  // line breaks and end markers.
  const size_t count = ps.find("%%BeginData:      ") + 18;
  // Both offsets skip the text searched for: "%%BeginData:" and six spaces make 18 characters,
  // "colorimage" and its line break 12.
  const size_t data = ps.find("colorimage\r\n") + 12;
  int64_t characters = 0, blocks = 0;
  for (size_t i = data; i < tail; ++i) {
    if (ps[i] == '\r' || ps[i] == '\n') continue;
    // An end marker closes one ASCII85 block. The extra step here and the loop's own step pass
    // over both of its characters, so neither is counted as data.
    if (ps.compare(i, 2, "~>") == 0) {
      ++blocks;
      ++i;
      continue;
    }
    ++characters;
  }
  // Red, green and blue are read through separate filters, and each row of each colour is a block
  // of its own: 3 colours by 50 rows give 150.
  EXPECT_EQ(blocks, 3 * 50);
  EXPECT_EQ(ps.substr(count, ps.find(' ', count) - count), std::to_string(characters));
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
}

TEST(PostScriptWriter, TitlesThatAreNotPlainTextBecomeStrings) {
  auto pic = MakeBilevel(8, 8);
  TIOParamsVals p;
  // A raw line break would let the rest of the title stand as an %%EOF line of its own. Escaped in
  // octal, it stays inside one header line: 13 becomes \015, 10 becomes \012, and the bytes C3 A9
  // become \303\251.
  p.PsTitle = "Line\r\n%%EOF (\xC3\xA9)";
  const std::string ps = WritePs(pic.get(), p);
  EXPECT_NE(ps.find("%%Title: (Line\\015\\012%%EOF \\(\\303\\251\\))\r\n"), std::string::npos);
  EXPECT_EQ(p.BitsPerSample, 1);
}

TEST(PostScriptWriter, EveryCompressionRendersAsThePicture) {
  QP_REQUIRE_PROGRAMS("gs", "ghostscript");
  platform::testing::TempDir dir;
  struct Variant {
    const char* name;
    bool bilevel;
    // The meaning of a compression number depends on the picture: 1 gives Group 4 for a bilevel
    // picture but run-length data for a colour one. Colour space 1 makes the JPEG page read one
    // component, 2 three.
    int compression, jpegColorSpace;
    const char* source;  // what the page reads its data through
    // Largest difference allowed in a channel; 0 where the coding must lose nothing.
    int maxDiff;
  } variants[] = {
      {"colour-runlength", false, 0, 2, "rstr readstring", 0},
      {"colour-default", false, 1, 2, "rstr readstring", 0},
      {"colour-jpeg", false, 3, 2, "/DCTDecode filter\r\nfalse 3", 12},
      {"colour-jpeg-grey", false, 3, 1, "/DCTDecode filter\r\nfalse 1", 8},
      {"bilevel-runlength", true, 0, 2, "filter /RunLengthDecode filter\r\n", 0},
      {"bilevel-g4", true, 1, 2, "<< /K -1 /BlackIs1 true", 0},
      {"bilevel-g3", true, 2, 2, "<< /K 1 /BlackIs1 true", 0},
      // JPEG has no bilevel form: the page still draws, run-length coded.
      {"bilevel-jpeg", true, 3, 2, "filter /RunLengthDecode filter\r\n", 0},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // Neither width is a multiple of 8. A bilevel row of 203 pixels fills 25 bytes and 3 bits, so
    // the padding at the row's end is tested as well.
    std::unique_ptr<TIEBitmap> pic = v.bilevel ? MakeBilevel(203, 59) : MakePicture(97, 61, 2);
    TIOParamsVals p;
    p.PsCompression = v.compression;
    p.JpegColorSpace = static_cast<uint8_t>(v.jpegColorSpace);
    p.JpegQuality = 95;
    p.JpegChromaSubsampling = 2;
    // With the paper as large as the picture, one pixel covers one point, and the rendered page
    // can be compared pixel by pixel without scaling.
    p.PsPaperWidth = pic->Width();
    p.PsPaperHeight = pic->Height();
    const std::string ps = WritePs(pic.get(), p);
    EXPECT_NE(ps.find(v.source), std::string::npos);
    const std::string path = dir.File(std::string(v.name) + ".ps");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Ghostscript opens it.
    std::ofstream(path, std::ios::binary).write(ps.data(), std::streamsize(ps.size()));
    auto page = RenderGhostscript(path, 1, pic->Width(), pic->Height());
    ASSERT_TRUE(page);
    if (v.jpegColorSpace == 1) {
      // Grey data: every pixel grey, near the picture's brightness.
      for (int y = 0; y < page->Height(); ++y)
        for (int x = 0; x < page->Width(); ++x) {
          const TRGB c = page->GetPixelRGB(x, y), o = pic->GetPixelRGB(x, y);
          ASSERT_TRUE(c.r == c.g && c.g == c.b);
          // The weights add up to 1000, so the result stays within 0 to 255: pure green gives 255
          // * 587 / 1000 = 149.
          ASSERT_NEAR(c.r, (o.r * 299 + o.g * 587 + o.b * 114) / 1000, v.maxDiff);
        }
    } else {
      EXPECT_LE(MaxDiff(*page, *pic), v.maxDiff);
      // A negative result would pass the upper bound, so it is ruled out here.
      EXPECT_GE(MaxDiff(*page, *pic), 0);
    }
  }
}

TEST(PostScriptWriter, PagesOfOneDocument) {
  QP_REQUIRE_PROGRAMS("gs", "ghostscript");
  platform::testing::TempDir dir;
  auto colour = MakePicture(40, 30);
  auto bilevel = MakeBilevel(40, 30);
  TIOParamsVals p;
  p.PsPaperWidth = 40;
  p.PsPaperHeight = 30;
  Progress progress;
  platform::TMemoryStream s;
  auto doc = BeginPostScriptDocument(s, p, progress.rec);
  AddPostScriptPage(*doc, s, colour.get(), progress.rec, p);
  AddPostScriptPage(*doc, s, bilevel.get(), progress.rec, p);
  // The document is moved in, so no page can be added through doc after this call.
  EndPostScriptDocument(std::move(doc), s, progress.rec);
  ASSERT_FALSE(progress.aborted);
  const std::string ps = Text(s);
  // One digit and five spaces, as in the document of one page: the number changes but the line's
  // length does not.
  EXPECT_NE(ps.find("%%Pages: 2     \r\n"), std::string::npos);
  EXPECT_NE(ps.find("%%Page: 2 2\r\n"), std::string::npos);
  const std::string path = dir.File("two.ps");
  s.SaveToFile(path);
  auto first = RenderGhostscript(path, 1, 40, 30), second = RenderGhostscript(path, 2, 40, 30);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(MaxDiff(*first, *colour), 0);
  EXPECT_EQ(MaxDiff(*second, *bilevel), 0);
}

TEST(PostScriptWriter, AFailedWriteOrAStopIsReported) {
  struct Full : platform::TMemoryStream {
    int64_t Write(const void* b, int64_t n) override {
      // Behaves like a disk that fills up after 400 bytes: at position 380 a write of 50 passes on
      // only 20. The lower limit of 0 keeps the count from going negative past the end.
      const int64_t room = std::max<int64_t>(0, 400 - Position());
      return TMemoryStream::Write(b, std::min(n, room));
    }
  };
  auto pic = MakePicture(80, 80);
  TIOParamsVals p;
  for (int compression : {0, 3}) {
    SCOPED_TRACE(compression);
    p.PsCompression = compression;
    {
      Progress progress;
      Full s;
      WritePostScriptStream(s, pic.get(), p, progress.rec);
      EXPECT_TRUE(progress.aborted);
    }
    // Stopped while the data is encoded: no page, no trailer.
    Progress progress;
    progress.rec.OnProgress = [&](platform::TObject*, int per) {
      // The abort comes from inside the progress callback, so the writer has to notice it between
      // steps of its own work.
      if (per >= 50) progress.rec.Abort();
    };
    platform::TMemoryStream s;
    WritePostScriptStream(s, pic.get(), p, progress.rec);
    EXPECT_TRUE(progress.aborted);
    EXPECT_EQ(Text(s).find("%%Page:"), std::string::npos);
    EXPECT_EQ(Text(s).find("%%EOF"), std::string::npos);
  }
  // An empty picture or page gives no document.
  for (int paper : {595, 0}) {
    Progress progress;
    TIEBitmap empty;
    platform::TMemoryStream s;
    p.PsPaperWidth = paper;
    // Each pass has just one thing wrong: 595 goes with the empty picture, 0 with a good picture
    // on paper without width.
    WritePostScriptStream(s, paper ? &empty : pic.get(), p, progress.rec);
    EXPECT_TRUE(progress.aborted);
    EXPECT_EQ(s.Size(), 0);
  }
}
