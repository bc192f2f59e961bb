// Crafted metafiles of a few hundred bytes (and a few of a megabyte of
// text), each read through TImagingIO::LoadFromFile as a source or a
// preview is: their time, the work their drawing counted (both passes of
// one drawn twice) and
// the peak memory of the process that reads them, one process a file.
//
//   bench_metafile [NAME|all] [SIDE]
//     with no name (or "all"), every file in turn, each in a process of its
//     own; SIDE is the frame's side in pixels (100,000).
//
// By default each file's frame asks for more than the raster limit, so it
// is drawn at the limit (8000 x 8000, with its alpha: once, or twice when
// it combines with the picture under it); "empty" (and "empty metafile",
// of the older format) is that picture with nothing on it, the cost every
// file of that size has, which a file whose records each cover the
// picture should stay within twice of. At a smaller SIDE (1000, say) the
// files of text are refused, and reading and scanning a megabyte of
// records is part of their time. The page of text (its frame SIDE pixels
// high) is drawn at every size: a thumbnail's (SIDE 32 to 256) as a
// reader's.
//
//   bench_metafile saves
//     files of many states saved, unrestored and restored, as the
//     thumbnail view and the open dialog's header read take them.
//
//   bench_metafile deep-saves
//     files of a metafile's states saved and restored by the million, a
//     thousand held saved beneath them or none, or a thousand at a time
//     undone by one restore, as the thumbnail view and the open dialog's
//     header read take them: each against the same file with none held.
//
//   bench_metafile cancel-empty
//     a Cancel raised 0.3, 1.5 and 3 s into the read of an empty enhanced
//     metafile at the raster limit: how long the read took to end.
//
//   bench_metafile charts [NAME]
//     charts of many small figures, made here and by the plotting program
//     (or the one NAME names), each read at its own size in a process of its
//     own: its time, the work counted, peak memory and processor time (the
//     system's share, and the page faults). Charts with nothing on them
//     show what setting their pictures up costs; one whose page is filled
//     first, what one drawing of it costs.
//
//   bench_metafile corpus [FOLDER...]
//     the real metafiles other programs made (scripts/make-metafiles.sh, in
//     the test-material cache), then apart the charts of dense data made
//     there (skipped when missing), or the files of the folders given, each
//     read as a source is, at its own size, and as the thumbnail view reads
//     it, 100 pixels wide: the total time of each, the slowest file and the
//     files refused.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/Metafile_p.h"
#include "platform/tests/CraftedMetafiles.h"
#include "platform/tests/EmfWriter.h"
#include "platform/tests/MetafileCorpus.h"
#include "platform/tests/TextPages.h"

namespace {

using platform::testing::TEmfWriter;

// 100,000 device pixels each way, the whole picture and more.
constexpr int32_t kFar = 100000;

struct TCase {
  const char* name;
  std::function<void(TEmfWriter&)> write;
  // A metafile of the older format instead, its frame Side pixels a side.
  std::function<std::vector<uint8_t>(int32_t side)> older = {};
  // An enhanced metafile whose records depend on its frame's side instead.
  std::function<TEmfWriter(int32_t side)> sized = {};
  // An enhanced metafile's whole bytes, its frame of Side pixels, instead.
  std::function<std::vector<uint8_t>(int32_t side)> whole = {};
  // Drawn this many pixels wide, as the thumbnail view draws it, instead of
  // at its own size.
  int wide = -1;
};

// A picture file of Side x Side pixels of one colour, in Format (JPEG or
// PNG), packed as tightly as the toolkit's writer packs.
std::vector<uint8_t> PlainPictureFile(const char* format, int side) {
  QImage plain(side, side, QImage::Format_RGB32);
  plain.fill(0x808080);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  plain.save(&buffer, format, 0);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"empty", [](TEmfWriter&) {}},
      {"masked transfer",
       [](TEmfWriter& w) { w.MaskBlt(0, 0, kFar, kFar, 0xAAF00021u, 0, 0, {}, 0, 0, {}); }},
      {"twenty masked transfers",
       [](TEmfWriter& w) {
         for (int i = 0; i < 20; ++i) w.MaskBlt(0, 0, kFar, kFar, 0xAAF00021u, 0, 0, {}, 0, 0, {});
       }},
      {"twenty rectangles",
       [](TEmfWriter& w) {
         for (int i = 0; i < 20; ++i) w.Rectangle(0, 0, kFar, kFar);
       }},
      {"twenty parallelogram transfers",
       [](TEmfWriter& w) {
         for (int i = 0; i < 20; ++i)
           w.PlgBlt({{0, 0}, {kFar, 0}, {0, kFar}}, 2, 2, {0xFF, 0xFF00, 0xFF0000, 0}, 0, 0, {});
       }},
      {"twenty compressed bitmaps",
       [](TEmfWriter& w) {
         // 4096 x 4096 pixels of 8 bits run-length coded: the end of the
         // bitmap at once. Stretched onto one pixel.
         std::vector<uint8_t> dib;
         for (uint32_t v : {40u, 4096u, 4096u, 1u | 8u << 16, 1u, 4u, 0u, 0u, 1u, 0u, 0x0000FFu})
           for (int i = 0; i < 4; ++i) dib.push_back(uint8_t(v >> (8 * i)));
         dib.insert(dib.end(), {0, 1, 0, 0});
         for (int i = 0; i < 20; ++i)
           w.Raw(81, {0, 0, 0, 0, 10, 10, 0, 0, 4096, 4096, 80, 44, 124, 4, 0, 0x00CC0020u, 1, 1},
                 dib);
       }},
      {"twenty shaded triangles",
       [](TEmfWriter& w) {
         for (int i = 0; i < 20; ++i)
           w.Raw(118, {0,
                       0,
                       0,
                       0,
                       3,
                       1,
                       2,
                       0,
                       0,
                       0xFF00,
                       0,
                       uint32_t(kFar),
                       0,
                       0xFF00,
                       0,
                       0,
                       uint32_t(kFar),
                       0xFF00,
                       0,
                       0,
                       1,
                       2});
       }},
      {"twenty flood fills",
       [](TEmfWriter& w) {
         for (int i = 0; i < 20; ++i) {
           // Up to a border of a colour the picture does not hold: all of it.
           w.Brush(i % 2 ? 0xFFFFFF : 0x0000FF);
           w.FloodFill(10, 10, 0x123456, 0);
         }
       }},
      // Slivers 4 pixels thick along the diagonal, whose boxes are the
      // whole picture.
      {"500 thin triangles",
       [](TEmfWriter& w) {
         for (int i = 0; i < 500; ++i)
           w.ShadedTriangle({{{0, 0}, {kFar, kFar}, {0, 50}}}, {0x0000FF, 0x00FF00, 0xFF0000});
       }},
      {"500 thin parallelogram transfers",
       [](TEmfWriter& w) {
         for (int i = 0; i < 500; ++i)
           w.PlgBlt({{0, 0}, {kFar, kFar}, {0, 50}}, 2, 2, {0xFF, 0xFF00, 0xFF0000, 0}, 0, 0, {});
       }},
      {"200 clip paths",
       [](TEmfWriter& w) {
         for (int i = 0; i < 200; ++i) {
           w.BeginPath();
           w.Ellipse(0, 0, kFar, kFar);
           w.EndPath();
           w.SelectClipPath(5);
         }
       }},
      // A grey triangle of a few pixels filled again and again, each time
      // as the area of the colour the fill before gave it.
      {"1000 small flood fills",
       [](TEmfWriter& w) {
         constexpr uint32_t kGrey = 0x808080;
         w.ShadedTriangle({{{1000, 1000}, {1100, 1000}, {1000, 1100}}}, {kGrey, kGrey, kGrey});
         uint32_t before = kGrey;
         for (int i = 0; i < 1000; ++i) {
           const uint32_t colour = i % 2 ? 0xFF0000 : 0x0000FF;
           w.Brush(colour);
           w.FloodFill(1010, 1010, before, 1);
           before = colour;
         }
       }},
      {"figures far past the picture",
       [](TEmfWriter& w) {
         // Thin figures, filled and outlined, reaching 6 million pixels on
         // and showing little: twenty slivers down the left edge and
         // rectangles along the top.
         w.Pen(0x0000FF, 20);
         for (int i = 0; i < 20; ++i) {
           w.BeginPath();
           w.MoveTo(0, 0);
           w.LineTo(40, 0);
           w.LineTo(0, 60 * kFar);
           w.CloseFigure();
           w.EndPath();
           w.StrokeAndFillPath();
           w.Rectangle(0, 0, 60 * kFar, 100);
         }
       }},
      {"dashed line",
       [](TEmfWriter& w) {
         w.DashedPen(0x0000FF, 1, {1, 1});
         w.MoveTo(-1000000000, 1000);
         w.LineTo(1000000000, 1000);
       }},
      {"text off the picture",
       [](TEmfWriter& w) {
         w.Font(-2000, u"DejaVu Sans");
         w.TextOut(-10000000, 1000, std::u16string(100000, u'W'));
       }},
      {"monochrome pattern under many figures",
       [](TEmfWriter& w) {
         // 4000 x 4000 bits of a brush's pattern, then small rectangles in it.
         constexpr uint32_t kSide = 4000, kStride = kSide / 8;
         std::vector<uint8_t> dib;
         for (uint32_t v : {40u, kSide, kSide, 1u | 1u << 16, 0u, kStride * kSide, 0u, 0u, 2u, 0u,
                            0u, 0xFFFFFFu})
           for (int i = 0; i < 4; ++i) dib.push_back(uint8_t(v >> (8 * i)));
         dib.resize(dib.size() + size_t(kStride) * kSide, 0x55);
         w.Brush(0);  // its handle, taken by the pattern
         w.Raw(93, {1, 0, 32, 48, 80, kStride * kSide}, dib);
         w.Select(1);
         for (int i = 0; i < 200; ++i) w.Rectangle(i, i, i + 2, i + 2);
       }},
      {"clip of many rectangles",
       [](TEmfWriter& w) {
         for (uint32_t i = 0; i < 8000; ++i)
           w.Raw(75,
                 {48, 2, 32, 1, 1, 16, 0, 0, kFar, kFar, 50 * i, 50 * i, 50 * i + 20, 50 * i + 20});
         w.Rectangle(0, 0, kFar, kFar);
       }},
      {"clip region of many rectangles",
       [](TEmfWriter& w) {
         std::vector<uint32_t> v = {32 + 16 * 5000, 1, 32, 1, 5000, 16 * 5000, 0, 0, kFar, kFar};
         for (uint32_t i = 0; i < 5000; ++i)
           v.insert(v.end(), {20 * i, 20 * i, 20 * i + 15, 20 * i + 15});
         w.Raw(75, v);
         w.Rectangle(0, 0, kFar, kFar);
       }},
      {"painted region of many rectangles",
       [](TEmfWriter& w) {
         std::vector<uint32_t> v = {0,    0,         0, 0, 32 + 16 * 5000, 32,  1,
                                    5000, 16 * 5000, 0, 0, kFar,           kFar};
         for (uint32_t i = 0; i < 5000; ++i)
           v.insert(v.end(), {20 * i, 20 * i, 20 * i + 15, 20 * i + 15});
         w.Raw(74, v);
       }},
      // Glyphs of a font past the picture's size, stacked at one place: a
      // file of 924 bytes, and one of 2124.
      {"100 characters stacked", [](TEmfWriter& w) { w = platform::testing::StackedText(100); }},
      {"300 characters stacked", [](TEmfWriter& w) { w = platform::testing::StackedText(300); }},
      // As many such glyphs as the bound lets a drawing have, each a record
      // of its own: the most text of that size a file is drawn with.
      {"four characters, a record each",
       [](TEmfWriter& w) {
         w = platform::testing::StackedText(1);
         for (int i = 1; i < 4; ++i) w.TextOut(0, 0, u"W");
       }},
      {"2000 rectangles", [](TEmfWriter& w) { w = platform::testing::CoveringRectangles(2000); }},
      {"empty metafile",
       {},
       [](int32_t side) { return platform::testing::CoveringWmfRectangles(0, side); }},
      {"200 rectangles of a metafile",
       {},
       [](int32_t side) { return platform::testing::CoveringWmfRectangles(200, side); }},
      // About 1 MB of text: tiny characters over the picture, each with its
      // advance, 29 texts of 12,000; of texts of one character each, in one
      // font, in turn in 100 sizes, in turn in 100 faces.
      {"a megabyte of tiny characters",
       {},
       [](int32_t side) { return platform::testing::TinyWmfText(29, 12000, side); }},
      {"a megabyte of one-character texts",
       {},
       [](int32_t side) { return platform::testing::OneCharacterWmfTexts(55000, 1, false, side); }},
      {"... in 100 sizes",
       {},
       [](int32_t side) {
         return platform::testing::OneCharacterWmfTexts(40000, 100, false, side);
       }},
      {"... in 100 faces",
       {},
       [](int32_t side) {
         return platform::testing::OneCharacterWmfTexts(40000, 100, true, side);
       }},
      {"a megabyte of tiny characters, enhanced",
       {},
       {},
       [](int32_t side) { return platform::testing::TinyText(15, 12000, side); }},
      {"a megabyte of one-character texts, enhanced",
       {},
       {},
       [](int32_t side) { return platform::testing::OneCharacterTexts(26000, side); }},
      // 60,000 pens made and kept, then 20,000 rectangles: 1.2 MB.
      {"objects kept through many records",
       {},
       [](int32_t side) { return platform::testing::KeptObjectsWmf(60000, 20000, true, side); }},
      // A page of a document, some 4,400 characters in 18 fonts and a few
      // figures, its frame SIDE pixels high: drawn at any size.
      {"a page of text", {}, {}, {}, platform::testing::TextPageEmf},
      {"a page of text, older format", {}, platform::testing::TextPageWmf},
      // Bitmaps of one pixel over the whole picture, inverting it: 4,432
      // bytes.
      {"60 inverting bitmaps of a metafile",
       {},
       [](int32_t side) { return platform::testing::InvertingWmfBitmaps(60, side); }},
      {"20 pattern fills of a metafile",
       {},
       [](int32_t side) { return platform::testing::PatternBrushWmf(20, 8, 0, side); }},
      // A pattern of 1000 x 1000 pixels (3 MB) filling 5000 small figures.
      {"a large pattern under many figures of a metafile",
       {},
       [](int32_t side) { return platform::testing::PatternBrushWmf(0, 1000, 5000, side); }},
      // Bitmaps of 4096 x 4096 pixels of one grey held as JPEG or PNG files
      // (of 260 and 60 kilobytes), each stretched onto a few pixels.
      {"20 JPEG bitmaps",
       [](TEmfWriter& w) {
         const std::vector<uint8_t> file = PlainPictureFile("JPEG", 4096);
         for (int i = 0; i < 20; ++i) w.StretchPictureFile(0, 0, 10, 10, 4096, 4096, 4, file);
       }},
      {"20 PNG bitmaps",
       [](TEmfWriter& w) {
         const std::vector<uint8_t> file = PlainPictureFile("PNG", 4096);
         for (int i = 0; i < 20; ++i) w.StretchPictureFile(0, 0, 10, 10, 4096, 4096, 5, file);
       }},
      // 2.4 MB of block transfers over the whole picture, drawn as the
      // thumbnail view draws them: of no bitmap, the brush solid or
      // hatched, or inverting the picture; of a bitmap of one pixel; and
      // through a mask.
      {"2.4 MB of solid pattern transfers",
       [](TEmfWriter& w) {
         w.Brush(0x0000FF);
         while (w.Size() < 2400000) w.BitBlt(0, 0, kFar, kFar, 0x00F00021u, 0, 0, {});
       },
       {},
       {},
       {},
       100},
      {"2.4 MB of hatched pattern inversions",
       [](TEmfWriter& w) {
         w.Brush(0x0000FF, 2, 5);
         while (w.Size() < 2400000) w.BitBlt(0, 0, kFar, kFar, 0x005A0049u, 0, 0, {});
       },
       {},
       {},
       {},
       100},
      {"2.4 MB of picture inversions",
       [](TEmfWriter& w) {
         while (w.Size() < 2400000) w.BitBlt(0, 0, kFar, kFar, 0x00550009u, 0, 0, {});
       },
       {},
       {},
       {},
       100},
      {"2.4 MB of stretched one-pixel transfers",
       [](TEmfWriter& w) {
         while (w.Size() < 2400000)
           w.BitBlt(0, 0, kFar, kFar, 0x00660046u, 1, 1, {0x00FF00}, 0, 0, 1, 1);
       },
       {},
       {},
       {},
       100},
      {"2.4 MB of exclusive-or rectangles",
       [](TEmfWriter& w) {
         w.Brush(0x0000FF);
         w.SetRop2(7);
         while (w.Size() < 2400000) w.Rectangle(0, 0, kFar, kFar);
       },
       {},
       {},
       {},
       100},
      {"2.4 MB of hatched exclusive-or ellipses",
       [](TEmfWriter& w) {
         w.Brush(0x0000FF, 2, 5);
         w.SetRop2(7);
         while (w.Size() < 2400000) w.Ellipse(0, 0, kFar, kFar);
       },
       {},
       {},
       {},
       100},
      // 2.4 MB of lines a pixel wide exclusive-ored over the picture, as
      // the thumbnail view draws them: closed outlines crossing themselves
      // (a pixel combined twice where they cross); dashed lines over an
      // opaque background (their gaps combined with the background's
      // colour), both also 400 pixels wide; and lines across a picture
      // 3000 pixels a side, each reaching over 9 million pixels.
      {"2.4 MB of self-crossing exclusive-or outlines",
       [](TEmfWriter& w) {
         w.Pen(0x3366CC, 0);
         w.SetRop2(7);
         const uint32_t far = uint32_t(kFar);
         while (w.Size() < 2400000)
           w.Raw(4, {0, 0, 0, 0, 5, 0, 0, far, far * 6 / 10, 0, far, far * 8 / 10, 0, 0, 0});
       },
       {},
       {},
       {},
       100},
      {"2.4 MB of dashed exclusive-or lines over an opaque background",
       [](TEmfWriter& w) {
         w.Pen(0x3366CC, 0, 1);
         w.BkColor(0x10F020);
         w.SetRop2(7);
         while (w.Size() < 2400000) {
           w.MoveTo(0, 0);
           w.LineTo(kFar, kFar * 7 / 10);
         }
       },
       {},
       {},
       {},
       100},
      {"2.4 MB of self-crossing exclusive-or outlines, 400 wide",
       [](TEmfWriter& w) {
         w.Pen(0x3366CC, 0);
         w.SetRop2(7);
         const uint32_t far = uint32_t(kFar);
         while (w.Size() < 2400000)
           w.Raw(4, {0, 0, 0, 0, 5, 0, 0, far, far * 6 / 10, 0, far, far * 8 / 10, 0, 0, 0});
       },
       {},
       {},
       {},
       400},
      {"2.4 MB of dashed exclusive-or lines over an opaque background, 400 wide",
       [](TEmfWriter& w) {
         w.Pen(0x3366CC, 0, 1);
         w.BkColor(0x10F020);
         w.SetRop2(7);
         while (w.Size() < 2400000) {
           w.MoveTo(0, 0);
           w.LineTo(kFar, kFar * 7 / 10);
         }
       },
       {},
       {},
       {},
       400},
      {"2.4 MB of exclusive-or lines, 3000 wide",
       [](TEmfWriter& w) {
         w.Pen(0x3366CC, 0);
         w.SetRop2(7);
         while (w.Size() < 2400000) {
           w.MoveTo(0, 0);
           w.LineTo(kFar, kFar * 9 / 10);
         }
       },
       {},
       {},
       {},
       3000},
      {"2.4 MB of masked transfers",
       [](TEmfWriter& w) {
         while (w.Size() < 2400000) w.MaskBlt(0, 0, kFar, kFar, 0xAAF00021u, 0, 0, {}, 0, 0, {});
       },
       {},
       {},
       {},
       100},
      // One polygon of 1,000 or 10,000 points (8 or 80 KB) zig-zagging down
      // the picture and back across it, each edge crossing every row, at
      // the raster limit and 256 pixels wide; and its twin of the older
      // format (4 or 40 KB).
      {"zig-zag of 1,000 points",
       [](TEmfWriter& w) { w = platform::testing::ZigZagPolygon(1000); }},
      {"zig-zag of 10,000 points",
       [](TEmfWriter& w) { w = platform::testing::ZigZagPolygon(10000); }},
      {"zig-zag of 1,000 points, 256 wide",
       [](TEmfWriter& w) { w = platform::testing::ZigZagPolygon(1000); },
       {},
       {},
       {},
       256},
      {"zig-zag of 10,000 points, 256 wide",
       [](TEmfWriter& w) { w = platform::testing::ZigZagPolygon(10000); },
       {},
       {},
       {},
       256},
      {"zig-zag of 1,000 points of a metafile",
       {},
       [](int32_t side) { return platform::testing::ZigZagWmfPolygon(1000, side); }},
      {"zig-zag of 10,000 points of a metafile",
       {},
       [](int32_t side) { return platform::testing::ZigZagWmfPolygon(10000, side); }},
      {"zig-zag of 1,000 points of a metafile, 256 wide",
       {},
       [](int32_t side) { return platform::testing::ZigZagWmfPolygon(1000, side); },
       {},
       {},
       256},
      {"zig-zag of 10,000 points of a metafile, 256 wide",
       {},
       [](int32_t side) { return platform::testing::ZigZagWmfPolygon(10000, side); },
       {},
       {},
       256},
      // 3,000 records cutting the clip to a rectangle and 3,000 taking a
      // square out of it (84 KB), then a rectangle drawn through it, 6002
      // pixels a side whatever SIDE is; and that rectangle alone.
      {"6,000 clip records of a metafile",
       {},
       [](int32_t) { return platform::testing::ClipRecordsWmf(3000, 6002); }},
      {"their rectangle alone",
       {},
       [](int32_t) { return platform::testing::ClipRecordsWmf(0, 6002); }},
      // Records of one small triangle each, as a chart's markers are
      // written: 8,000 and 16,000 polygon sets (176 and 352 KB), 1000
      // pixels a side whatever SIDE is, the picture's own cost small beside
      // theirs.
      {"8,000 polygon sets of a metafile",
       {},
       [](int32_t) { return platform::testing::PolyPolygonWmfRecords(8000, 1000); }},
      {"16,000 polygon sets of a metafile",
       {},
       [](int32_t) { return platform::testing::PolyPolygonWmfRecords(16000, 1000); }},
      // A clip of 2,000 narrow columns set once (32 KB), then lines of a
      // pixel each drawn after the clip is set again, by moving it by
      // nothing or by bringing back the state saved with it; and a
      // metafile's clip cut into 61 columns brought back so.
      {"clip moved, 2 times",
       [](TEmfWriter& w) { w = platform::testing::ReappliedClip(2000, 2, false); }},
      {"clip moved, 10 times",
       [](TEmfWriter& w) { w = platform::testing::ReappliedClip(2000, 10, false); }},
      {"clip moved, 100 times",
       [](TEmfWriter& w) { w = platform::testing::ReappliedClip(2000, 100, false); }},
      {"clip restored, 2 times",
       [](TEmfWriter& w) { w = platform::testing::ReappliedClip(2000, 2, true); }},
      {"clip restored, 10 times",
       [](TEmfWriter& w) { w = platform::testing::ReappliedClip(2000, 10, true); }},
      {"clip restored, 100 times",
       [](TEmfWriter& w) { w = platform::testing::ReappliedClip(2000, 100, true); }},
      {"clip of a metafile restored, 2 times",
       {},
       [](int32_t side) { return platform::testing::ReappliedWmfClip(30, 2, side); }},
      {"clip of a metafile restored, 10 times",
       {},
       [](int32_t side) { return platform::testing::ReappliedWmfClip(30, 10, side); }},
      {"clip of a metafile restored, 100 times",
       {},
       [](int32_t side) { return platform::testing::ReappliedWmfClip(30, 100, side); }},
      {"framed region of many rectangles",
       [](TEmfWriter& w) {
         std::vector<uint32_t> v = {0,    0,         0, 0, 32 + 16 * 5000, 0x80000004u, 3, 3, 32, 1,
                                    5000, 16 * 5000, 0, 0, kFar,           kFar};
         for (uint32_t i = 0; i < 5000; ++i)
           v.insert(v.end(), {20 * i, 20 * i, 20 * i + 15, 20 * i + 15});
         w.Raw(72, v);
       }},
  };
  return cases;
}

void Run(const TCase& c, const std::string& folder, int side) {
  // Text is drawn in the application's fonts.
  int argc = 1;
  char name[] = "bench_metafile";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  std::vector<uint8_t> bytes;
  if (c.older) {
    bytes = c.older(side);
  } else if (c.whole) {
    bytes = c.whole(side);
  } else {
    TEmfWriter w;
    if (c.sized)
      w = c.sized(side);
    else
      c.write(w);
    bytes = platform::testing::CraftedBytes(w, side);
  }
  const std::string path = folder + (c.older ? "/crafted.wmf" : "/crafted.emf");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  imaging::InitializeImageIO();
  imaging::TImagingIO io;
  const auto start = std::chrono::steady_clock::now();
  std::string outcome = "read";
  try {
    if (c.wide > 0)
      io.ImportMetafile(path, c.wide, -1, true);
    else
      io.LoadFromFile(path);
  } catch (const std::exception& e) {
    outcome = std::string("refused (") + e.what() + ")";
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-32s %6zu bytes  %7.3f s  %s %dx%d, work %lld\n", c.name, bytes.size(), seconds,
              outcome.c_str(), io.TargetBitmap()->Width(), io.TargetBitmap()->Height(),
              static_cast<long long>(platform::metafile::PixelsWorked()));
  std::fflush(stdout);
}

}  // namespace

// Files read at their own size and 100 pixels wide, in one process: the
// total time of each, the slowest file and the files refused.
void ReadAll(const char* what, const std::vector<std::string>& files) {
  imaging::TImagingIO io;
  std::printf("%zu %s\n", files.size(), what);
  for (const int width : {-1, 100}) {
    double total = 0, slowest = 0;
    std::string slowestFile;
    int refused = 0;
    int64_t work = 0;
    for (const std::string& file : files) {
      const int64_t before = platform::metafile::PixelsWorked();
      const auto start = std::chrono::steady_clock::now();
      try {
        if (width < 0)
          io.LoadFromFile(file);
        else
          io.ImportMetafile(file, width, -1, true);
      } catch (const std::exception& e) {
        ++refused;
        std::printf("  refused %s: %s\n", file.c_str(), e.what());
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      work += platform::metafile::PixelsWorked() - before;
      total += seconds;
      if (seconds > slowest) slowest = seconds, slowestFile = file;
    }
    std::printf("%-22s total %7.3f s, slowest %.3f s (%s), %d refused, work %lld\n",
                width < 0 ? "at their own size" : "100 pixels wide", total, slowest,
                std::filesystem::path(slowestFile).filename().c_str(), refused,
                static_cast<long long>(work));
  }
}

// The real metafiles of Folders (the corpus made for the tests when none,
// then its charts of dense data) read at their own size and 100 pixels
// wide, in one process.
int Corpus(const std::vector<std::string>& folders) {
  int argc = 1;
  char name[] = "bench_metafile";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  imaging::InitializeImageIO();
  if (!folders.empty()) {
    std::vector<std::string> files;
    for (const std::string& folder : folders)
      for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".emf" || entry.path().extension() == ".wmf")
          files.push_back(entry.path().string());
    ReadAll("metafiles", files);
    return 0;
  }
  std::vector<std::string> missing;
  const std::vector<std::string> files = platform::testing::MetafileCorpus(missing);
  const std::vector<std::string> dense =
      platform::testing::MetafileCorpus(missing, platform::testing::DenseMetafileMakers());
  for (const std::string& m : missing)
    std::printf("%s is missing: run scripts/fetch-test-material.sh\n", m.c_str());
  ReadAll("real metafiles", files);
  if (dense.empty())
    std::printf("no charts of dense data: skipped\n");
  else
    ReadAll("charts of dense data", dense);
  return missing.empty() ? 0 : 1;
}

// Runs Read in a process of its own and prints its processor time and
// peak memory.
void InAProcess(const std::function<void()>& read) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    read();
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  const double processor = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // The system's share is mostly the first touches of new pages, each a
  // fault.
  std::printf("%-32s peak %ld MB, %.3f s of processor time (%.3f s system, %ld page faults)\n", "",
              usage.ru_maxrss / 1024, processor,
              double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6,
              usage.ru_minflt + usage.ru_majflt);
  std::fflush(stdout);
}

// Reads the chart File as a source is read, in this process, and prints
// its time and size under Name.
void ReadChart(const std::string& name, const std::string& file) {
  int argc = 1;
  char program[] = "bench_metafile";
  char* argv[] = {program, nullptr};
  QGuiApplication app(argc, argv);
  imaging::InitializeImageIO();
  imaging::TImagingIO io;
  const auto start = std::chrono::steady_clock::now();
  std::string outcome = "read";
  try {
    io.LoadFromFile(file);
  } catch (const std::exception& e) {
    outcome = std::string("refused (") + e.what() + ")";
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-44s %7.3f s  %s %dx%d, work %lld\n", name.c_str(), seconds, outcome.c_str(),
              io.TargetBitmap()->Width(), io.TargetBitmap()->Height(),
              static_cast<long long>(platform::metafile::PixelsWorked()));
}

// Charts of many small figures written record by record as a plotting
// program writes them: in logical units 26.2 to a pixel of a picture Width
// x Height, each figure drawn with a pen and a brush made anew for it under
// the same handles (the pen 26 units, a little under a pixel, wide), the
// old ones deleted.
class TChartWriter {
 public:
  TChartWriter(int width, int height) : width_(width), height_(height) {
    w_.SetMapMode(8);
    w_.SetWindowExt(int32_t(std::lround(kUnits * width)), int32_t(std::lround(kUnits * height)));
    // The device's units over the frame (4 a millimetre, the frame at 96
    // pixels an inch).
    w_.SetViewportExt(int32_t(std::lround(width * 25.4 * 4 / 96)),
                      int32_t(std::lround(height * 25.4 * 4 / 96)));
    // Handles 1 (the pen) to 3 (the brush), as the records below use them.
    w_.Pen(0, 1);
    w_.Brush(0xFFFFFF);
    w_.Brush(0xFFFFFF);
  }
  // The pen, then the brush if Brush, made anew in Colour.
  void Colour(uint32_t colour, bool brush) {
    Pen(colour);
    if (!brush) return;
    w_.Raw(37, {0x80000000u});  // the stock white brush
    w_.Raw(40, {3});
    w_.Raw(39, {3, 0, colour, 0});
    w_.Raw(37, {3});
    Pen(colour);
  }
  TEmfWriter& Writer() { return w_; }
  std::vector<uint8_t> Bytes() const {
    return w_.Bytes(int32_t(std::lround(width_ * 2540.0 / 96)),
                    int32_t(std::lround(height_ * 2540.0 / 96)));
  }
  static constexpr double kUnits = 26.2;

 private:
  void Pen(uint32_t colour) {
    w_.Raw(37, {0x80000007u});  // the stock black pen
    w_.Raw(40, {1});
    w_.Raw(38, {1, 0x2200, 26, 0, colour});  // flat ends, mitred
    w_.Raw(37, {1});
  }
  TEmfWriter w_;
  int width_, height_;
};

// Count round markers at places of a seeded sequence over a chart of
// Width x Height pixels, each a dot at its centre and a disc outlined, a
// hundredth of the chart's width across; with Page, over a page filled
// white first, as plotting programs fill it when asked for a background.
std::vector<uint8_t> MarkerChart(int count, int width, int height, bool page = false) {
  TChartWriter chart(width, height);
  TEmfWriter& w = chart.Writer();
  const auto units = [](double pixels) {
    return int32_t(std::lround(pixels * TChartWriter::kUnits));
  };
  if (page) {
    chart.Colour(0xFFFFFF, true);
    w.Rectangle(units(-1), units(-1), units(width + 1), units(height + 1));
  }
  const int32_t r = units(width / 200.0);
  uint32_t seed = 95;
  const auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(range));
  };
  for (int i = 0; i < count; ++i) {
    const int32_t x = units(width / 10 + next(width * 8 / 10));
    const int32_t y = units(height / 10 + next(height * 8 / 10));
    chart.Colour(0xD30094, false);
    w.MoveTo(x, y);
    w.LineTo(x + 1, y);
    chart.Colour(0xD30094, true);
    w.Ellipse(x - r, y - r, x + r, y + r);
  }
  return chart.Bytes();
}

// A colour map of Samples x Samples values over eight tenths of a chart of
// Width x Height pixels: a quadrilateral between each four samples, filled
// and outlined in its colour.
std::vector<uint8_t> ColourMap(int samples, int width, int height) {
  TChartWriter chart(width, height);
  TEmfWriter& w = chart.Writer();
  constexpr double u = TChartWriter::kUnits;
  const double left = u * width * 0.1, top = u * height * 0.1;
  const double dx = u * width * 0.8 / (samples - 1), dy = u * height * 0.8 / (samples - 1);
  for (int j = 0; j + 1 < samples; ++j)
    for (int i = 0; i + 1 < samples; ++i) {
      const double v = std::sin(i * 0.05 + j * 0.02) * std::cos(i * 0.01 - j * 0.04);
      const auto level = uint32_t(std::lround(127.5 + 127.5 * v));
      chart.Colour(level | (255 - level) << 8 | (level / 2) << 16, true);
      const auto at = [](double v) { return uint32_t(int32_t(std::lround(v))); };
      const uint32_t x0 = at(left + i * dx), x1 = at(left + (i + 1) * dx);
      const uint32_t y0 = at(top + j * dy), y1 = at(top + (j + 1) * dy);
      // Bounds, then the corners.
      w.Raw(3, {x0, y0, x1, y1, 4, x0, y1, x0, y0, x1, y0, x1, y1});
    }
  return chart.Bytes();
}

// The charts made here, each read as a source is (at its own size, with
// its alpha) in a process of its own.
void MadeCharts(const std::string& only) {
  const std::string folder =
      std::filesystem::temp_directory_path() / ("bench_metafile." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const struct {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
  } charts[] = {
      {"30,000 markers, 3000 x 2250", [] { return MarkerChart(30000, 3000, 2250); }},
      {"30,000 markers, 1200 x 900", [] { return MarkerChart(30000, 1200, 900); }},
      // Nothing of the background shows.
      {"30,000 markers on a page, 3000 x 2250",
       [] { return MarkerChart(30000, 3000, 2250, true); }},
      {"colour map of 200 x 200, 1200 x 900", [] { return ColourMap(200, 1200, 900); }},
      // What setting a picture up costs every chart of its size.
      {"empty 1200 x 900", [] { return MarkerChart(0, 1200, 900); }},
      {"empty 3000 x 2250", [] { return MarkerChart(0, 3000, 2250); }},
  };
  for (const auto& c : charts) {
    if (!only.empty() && only != c.name) continue;
    const std::vector<uint8_t> bytes = c.make();
    const std::string path = folder + "/chart.emf";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    InAProcess([&] { ReadChart(c.name, path); });
  }
  std::filesystem::remove_all(folder);
}

// Charts of many small figures: those made here (30,000 markers at two
// sizes, a colour map), then the plotting program's (30,000 markers,
// 100,000 dots, a colour map, error bars: scripts/make-metafiles.sh), each
// read as a source is, at its own size with its alpha, in a process of its
// own.
int Charts(const std::string& only) {
  MadeCharts(only);
  const std::string dir = platform::testing::MaterialDir("metafiles-gnuplot-heavy", "");
  if (dir.empty()) {
    std::printf("metafiles-gnuplot-heavy is missing: run scripts/fetch-test-material.sh\n");
    return 1;
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".emf") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    const std::string name = std::filesystem::path(file).filename().string();
    if (only.empty() || only == name) InAProcess([&] { ReadChart(name, file); });
  }
  return 0;
}

// How long a drawing takes to end once Aborting is raised: a long drawing
// (a polygon of 10,000 points zig-zagging across the picture at the
// raster limit, one record long in the making, and a chart of 30,000
// markers) is read on a thread of its own; a tenth of a second after it
// tells its first progress the flag is raised, and the time until the read
// returns is printed.
int Cancel() {
  int argc = 1;
  char name[] = "bench_metafile";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  imaging::InitializeImageIO();
  const std::string folder =
      std::filesystem::temp_directory_path() / ("bench_metafile." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string zigzag = folder + "/zigzag.emf";
  {
    const std::vector<uint8_t> bytes =
        platform::testing::CraftedBytes(platform::testing::ZigZagPolygon(10000));
    std::ofstream(zigzag, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<std::string> files = {zigzag};
  const std::string dense = platform::testing::MaterialDir("metafiles-gnuplot-heavy", "");
  if (!dense.empty()) files.push_back(dense + "/gnuplot-heavy-markers-30000-3000x2250.emf");
  for (const std::string& file : files) {
    std::mutex lock;
    std::condition_variable told;
    bool started = false;
    imaging::TImagingIO* reading = nullptr;
    std::chrono::steady_clock::time_point raised, ended;
    std::thread reader([&] {
      imaging::TImagingIO io;
      io.OnProgress = [&](platform::TObject*, int) {
        std::lock_guard<std::mutex> l(lock);
        started = true;
        told.notify_all();
      };
      {
        std::lock_guard<std::mutex> l(lock);
        reading = &io;
      }
      try {
        io.LoadFromFile(file);
      } catch (const std::exception&) {
      }
      ended = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> l(lock);
      reading = nullptr;
      started = true;
      told.notify_all();
    });
    {
      std::unique_lock<std::mutex> l(lock);
      told.wait(l, [&] { return started; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
      std::lock_guard<std::mutex> l(lock);
      raised = std::chrono::steady_clock::now();
      if (reading) reading->Aborting = true;
    }
    reader.join();
    std::printf("%-44s ended %.4f s after Aborting was raised\n",
                std::filesystem::path(file).filename().c_str(),
                std::chrono::duration<double>(ended - raised).count());
  }
  std::filesystem::remove_all(folder);
  return 0;
}

// Files of many states saved (a metafile's 30,000 and 1,000,000, an
// enhanced metafile's 500,000 and 4,000,000), left unrestored and each
// restored at once: each read as the thumbnail view reads it, 100 pixels
// wide with its alpha, and as the open dialog reads its header, each in a
// process of its own.
int Saves() {
  const std::string folder =
      std::filesystem::temp_directory_path() / ("bench_metafile." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const struct {
    const char* name;
    bool enhanced;
    int count;
  } files[] = {{"metafile", false, 30000},
               {"metafile", false, 1000000},
               {"enhanced metafile", true, 500000},
               {"enhanced metafile", true, 4000000}};
  for (const auto& f : files)
    for (const bool restored : {false, true})
      for (const bool header : {false, true}) {
        // A restored file of the largest count is past the largest file.
        if (restored && f.enhanced && f.count > 1000000) continue;
        InAProcess([&] {
          const std::vector<uint8_t> bytes = f.enhanced
                                                 ? platform::testing::EmfOfSaves(f.count, restored)
                                                 : platform::testing::WmfOfSaves(f.count, restored);
          const std::string path = folder + (f.enhanced ? "/saves.emf" : "/saves.wmf");
          std::ofstream(path, std::ios::binary)
              .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
          // Read once first: the first read of a file just written costs
          // the system far more than reading a file of the disk does.
          {
            std::ifstream in(path, std::ios::binary);
            std::vector<char> all(bytes.size());
            in.read(all.data(), std::streamsize(all.size()));
          }
          int argc = 1;
          char name[] = "bench_metafile";
          char* argv[] = {name, nullptr};
          QGuiApplication app(argc, argv);
          imaging::InitializeImageIO();
          imaging::TImagingIO io;
          // Only the read is timed.
          rusage before{};
          ::getrusage(RUSAGE_SELF, &before);
          std::string outcome = "read";
          try {
            if (header)
              io.ParamsFromFile(path);
            else
              io.ImportMetafile(path, 100, -1, true);
            if (io.Aborting || io.Params().FileType == imaging::ioUnknown) outcome = "refused";
          } catch (const std::exception& e) {
            outcome = std::string("refused (") + e.what() + ")";
          }
          rusage after{};
          ::getrusage(RUSAGE_SELF, &after);
          const auto seconds = [](const rusage& u) {
            return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
          };
          std::printf("%s of %d saves%s, %s: %s, %.3f s of processor time in the read\n", f.name,
                      f.count, restored ? " each restored" : "",
                      header ? "header read" : "100 pixels wide", outcome.c_str(),
                      seconds(after) - seconds(before));
        });
      }
  std::filesystem::remove_all(folder);
  return 0;
}

// Reads Path as the thumbnail view (100 pixels wide, with its alpha) or the
// open dialog's header read does; prints what became of it and the
// processor time of the read.
void TimedRead(const std::string& path, bool header, const std::string& name) {
  int argc = 1;
  char program[] = "bench_metafile";
  char* argv[] = {program, nullptr};
  QGuiApplication app(argc, argv);
  imaging::InitializeImageIO();
  imaging::TImagingIO io;
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  std::string outcome = "read";
  try {
    if (header)
      io.ParamsFromFile(path);
    else
      io.ImportMetafile(path, 100, -1, true);
    if (io.Aborting || io.Params().FileType == imaging::ioUnknown) outcome = "refused";
  } catch (const std::exception& e) {
    outcome = std::string("refused (") + e.what() + ")";
  }
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  const auto seconds = [](const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  std::printf("%-44s %-16s %s, %.3f s of processor time in the read\n", name.c_str(),
              header ? "header read" : "100 pixels wide", outcome.c_str(),
              seconds(after) - seconds(before));
}

// Metafiles of states saved and restored at depth (see the usage above),
// each beside the same bytes of pairs with none held.
int DeepSaves() {
  const std::string folder =
      std::filesystem::temp_directory_path() / ("bench_metafile." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  constexpr int64_t k14 = 14000000, k32 = platform::TMetafile::kMaxBytes - 64;
  const struct {
    const char* name;
    int held;
    int64_t bytes;
    int cycle;
  } files[] = {{"1,000 held, pairs, 14 MB", 1000, k14, 1},
               {"none held, pairs, 14 MB", 0, k14, 1},
               {"1,000 held, pairs, 32 MB", 1000, k32, 1},
               {"none held, pairs, 32 MB", 0, k32, 1},
               {"cycles of 1,024 saves, 32 MB", 0, k32, 1024},
               // As deep as the room for the depth lets a file of pairs be.
               {"28 held, pairs, 32 MB", 28, k32, 1}};
  for (const auto& f : files)
    for (const bool header : {true, false})
      InAProcess([&] {
        const std::vector<uint8_t> bytes =
            platform::testing::WmfOfDeepSaves(f.held, f.bytes, f.cycle);
        const std::string path = folder + "/saves.wmf";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Read once first, as the other files are.
        {
          std::ifstream in(path, std::ios::binary);
          std::vector<char> all(bytes.size());
          in.read(all.data(), std::streamsize(all.size()));
        }
        TimedRead(path, header, f.name);
      });
  std::filesystem::remove_all(folder);
  return 0;
}

// How long the read of an empty enhanced metafile at the raster limit
// (8000 x 8000, with its alpha) takes to end once Aborting is raised 0.3,
// 1.5, 3 and 4 seconds after it began, each in a process of its own: while
// its picture is set up, its alpha taken or its target filled; and the
// whole read, not stopped.
int CancelEmpty() {
  const std::string folder =
      std::filesystem::temp_directory_path() / ("bench_metafile." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/empty.emf";
  {
    const std::vector<uint8_t> bytes = platform::testing::CraftedBytes(TEmfWriter());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  for (const double at : {0.3, 1.5, 3.0, 4.0, 60.0})
    InAProcess([&] {
      int argc = 1;
      char name[] = "bench_metafile";
      char* argv[] = {name, nullptr};
      QGuiApplication app(argc, argv);
      imaging::InitializeImageIO();
      imaging::TImagingIO io;
      std::mutex lock;
      std::condition_variable ended;
      bool done = false;
      std::chrono::steady_clock::time_point finished;
      const auto start = std::chrono::steady_clock::now();
      std::thread reader([&] {
        try {
          io.ImportMetafile(path, -1, -1, true);
        } catch (const std::exception&) {
        }
        std::lock_guard<std::mutex> l(lock);
        finished = std::chrono::steady_clock::now();
        done = true;
        ended.notify_all();
      });
      std::chrono::steady_clock::time_point raised;
      {
        std::unique_lock<std::mutex> l(lock);
        if (!ended.wait_for(l, std::chrono::duration<double>(at), [&] { return done; })) {
          raised = std::chrono::steady_clock::now();
          io.Aborting = true;
        }
      }
      reader.join();
      if (raised == std::chrono::steady_clock::time_point())
        std::printf("not raised: the read ended after %.3f s (%s)\n",
                    std::chrono::duration<double>(finished - start).count(),
                    io.Aborting ? "stopped" : "drawn");
      else
        std::printf("raised %.1f s in: the read ended %.4f s after, %s\n", at,
                    std::chrono::duration<double>(finished - raised).count(),
                    io.Aborting ? "stopped" : "drawn");
    });
  std::filesystem::remove_all(folder);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "saves") return Saves();
  if (argc > 1 && std::string(argv[1]) == "deep-saves") return DeepSaves();
  if (argc > 1 && std::string(argv[1]) == "cancel-empty") return CancelEmpty();
  if (argc > 1 && std::string(argv[1]) == "corpus")
    return Corpus(std::vector<std::string>(argv + 2, argv + argc));
  if (argc > 1 && std::string(argv[1]) == "charts") return Charts(argc > 2 ? argv[2] : "");
  if (argc > 1 && std::string(argv[1]) == "cancel") return Cancel();
  const std::string folder =
      std::filesystem::temp_directory_path() / ("bench_metafile." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string only = argc > 1 ? argv[1] : "all";
  const int side = argc > 2 ? std::atoi(argv[2]) : 100000;
  for (const TCase& c : Cases()) {
    if (only != "all" && c.name != only) continue;
    InAProcess([&] { Run(c, folder, side); });
  }
  std::filesystem::remove_all(folder);
  return 0;
}
