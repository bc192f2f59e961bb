// A page of a document as a word processor writes it into a metafile of
// either format: 60 lines of about 80 characters of ordinary words (some
// 4,800 characters) in runs of their own font, 18 fonts of three faces and
// a few the machine may lack, in sizes, weights and slants of their own;
// headings with rules under them, a framed table, a line chart, an ellipse
// and a small bitmap. What a real file of text drawn small is tested and
// measured with. Text is dark blue; nothing else on the page is blue.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/tests/EmfWriter.h"
#include "platform/tests/WmfWriter.h"

namespace platform::testing {

// The page in logical units, 7,000 wide and 10,000 high; the text's lines
// and where the text lies on the page.
constexpr int kPageWide = 7000, kPageHigh = 10000;
constexpr int kPageLines = 60, kPageLineTop = 600, kPagePitch = 150, kPageLeft = 500;
constexpr uint32_t kPageTextColour = 0x990000;  // red low: blue 0x99

namespace page {

struct TFontSpec {
  const char* face;
  int16_t height;  // of the characters themselves
  int16_t weight;
  bool italic;
};

// Body text, headings, code, captions, notes, a table, a page number, and
// faces of other machines that the font database replaces.
inline const std::vector<TFontSpec>& Fonts() {
  static const std::vector<TFontSpec> fonts = {
      {"DejaVu Serif", 135, 400, false},
      {"DejaVu Serif", 135, 700, false},
      {"DejaVu Serif", 135, 400, true},
      {"DejaVu Serif", 135, 700, true},
      {"DejaVu Sans", 240, 700, false},
      {"DejaVu Sans", 190, 700, false},
      {"DejaVu Sans", 160, 700, true},
      {"DejaVu Sans Mono", 125, 400, false},
      {"DejaVu Sans Mono", 125, 700, false},
      {"DejaVu Sans", 100, 400, true},
      {"DejaVu Serif", 95, 400, false},
      {"DejaVu Sans", 110, 400, false},
      {"Arial", 135, 400, false},
      {"Times New Roman", 135, 400, false},
      {"Courier New", 125, 400, false},
      {"DejaVu Sans", 120, 400, false},
      {"DejaVu Sans", 120, 700, false},
      {"DejaVu Sans", 90, 400, false},
  };
  return fonts;
}

// A run of text in one font, its characters' advances given.
struct TRun {
  int x, y;
  size_t font;
  std::string text;
  std::vector<int> advances;
};

// The page's text: each line a run of body text with a word now and then
// in a font of its own, a heading every 15 lines, a table of 8 rows.
inline std::vector<TRun> Runs() {
  static const char* const kWords[] = {
      "the",    "of",      "and",    "picture", "tiles",   "colour",  "mosaic", "each",
      "which",  "library", "source", "cell",    "drawn",   "from",    "within", "light",
      "shade",  "as",      "its",    "small",   "larger",  "border",  "while",  "every",
      "print",  "page",    "paper",  "over",    "under",   "between", "edge",   "a",
      "to",     "in",      "is",     "that",    "for",     "with",    "on",     "by",
      "photos", "folder",  "grid",   "match",   "nearest", "average", "blend",  "scale"};
  constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  auto advanceOf = [](size_t font, char c) {
    const TFontSpec& f = Fonts()[font];
    const bool mono = std::string(f.face).find("Mono") != std::string::npos ||
                      std::string(f.face) == "Courier New";
    const double em = f.height;
    if (mono) return int(std::lround(em * 0.6));
    return int(std::lround(em * (c == ' ' ? 0.32 : c == 'm' || c == 'w' ? 0.8 : 0.52)));
  };
  std::vector<TRun> runs;
  auto add = [&](int x, int y, size_t font, const std::string& text) {
    TRun r{x, y, font, text, {}};
    int width = 0;
    for (char c : text) {
      r.advances.push_back(advanceOf(font, c));
      width += r.advances.back();
    }
    runs.push_back(std::move(r));
    return x + width;
  };
  for (int line = 0; line < kPageLines; ++line) {
    const int y = kPageLineTop + line * kPagePitch;
    if (line % 15 == 0) {
      add(kPageLeft, y, size_t(4 + line / 15 % 3),
          "Section " + std::to_string(line / 15 + 1) + ": matching tiles to the source");
      continue;
    }
    if (line >= 40 && line < 48) {
      // A table: four columns of a word or a number each.
      const size_t font = line == 40 ? 16 : 15;
      for (int col = 0; col < 4; ++col) {
        std::string cell = col == 0 ? kWords[next() % kWordCount] : std::to_string(next() % 10000);
        add(kPageLeft + 100 + col * 1500, y, font, cell);
      }
      continue;
    }
    // Body text: 80 characters of words, a few in a font of their own.
    int x = kPageLeft;
    std::string text;
    size_t chars = 0;
    while (chars < 80) {
      const std::string word = std::string(kWords[next() % kWordCount]) + " ";
      const uint32_t pick = next() % 24;
      const size_t own = pick == 0   ? 1
                         : pick == 1 ? 2
                         : pick == 2 ? 3
                         : pick == 3 ? 7
                         : pick == 4 ? 8
                         : pick == 5 ? size_t(12 + next() % 3)
                         : pick == 6 ? 11
                                     : 0;
      if (own != 0) {
        if (!text.empty()) x = add(x, y, 0, text), text.clear();
        x = add(x, y, own, word);
      } else {
        text += word;
      }
      chars += word.size();
    }
    if (!text.empty()) add(x, y, 0, text);
    // A note at the end of some lines, a caption under the chart.
    if (line % 9 == 4) add(kPageLeft + 6000 - 400, y, 10, "[" + std::to_string(line) + "]");
    if (line == 55) add(kPageLeft + 3600, y + 60, 9, "Figure 1: colours matched per row");
  }
  add(kPageWide / 2, kPageHigh - 200, 17, "Page 1");
  return runs;
}

// The chart's points: a line over the right of the table.
inline std::vector<std::pair<int16_t, int16_t>> Chart() {
  std::vector<std::pair<int16_t, int16_t>> points;
  for (int i = 0; i < 12; ++i)
    points.emplace_back(int16_t(kPageLeft + 3600 + i * 200),
                        int16_t(kPageLineTop + 52 * kPagePitch - (i * 37 % 11) * 40));
  return points;
}

// A small logo: 8 x 8 pixels of red and yellow.
inline std::vector<uint32_t> Logo() {
  std::vector<uint32_t> logo(64);
  for (size_t i = 0; i < logo.size(); ++i) logo[i] = (i / 8 + i % 8) % 2 ? 0x0000FF : 0x00FFFF;
  return logo;
}

}  // namespace page

// The page as an enhanced metafile whose frame is Side pixels high at 96
// pixels an inch (its width in proportion), the text given as wide
// characters with their advances, a record a run.
inline std::vector<uint8_t> TextPageEmf(int32_t side) {
  TEmfWriter w;
  w.SetMapMode(8);
  w.SetWindowExt(kPageWide, kPageHigh);
  // The frame in the writer's device pixels, a quarter of a millimetre.
  const double high = side * 25.4 / 96 * 4;
  w.SetViewportExt(int32_t(std::lround(high * kPageWide / kPageHigh)), int32_t(std::lround(high)));
  w.Transparent();
  w.TextColor(kPageTextColour);
  std::vector<uint32_t> fonts;
  for (const page::TFontSpec& f : page::Fonts()) {
    std::u16string face(f.face, f.face + std::string(f.face).size());
    fonts.push_back(w.Font(-f.height, face, false, false, uint32_t(f.weight), f.italic));
  }
  for (const page::TRun& r : page::Runs()) {
    w.Select(fonts[r.font]);
    w.TextOut(r.x, r.y, std::u16string(r.text.begin(), r.text.end()), 0,
              std::vector<int32_t>(r.advances.begin(), r.advances.end()));
  }
  // Rules under the headings, the table's frame and lines, the chart.
  w.Pen(0x008800, 8);
  w.Brush(0, 1);
  for (int line = 0; line < kPageLines; line += 15) {
    const int y = kPageLineTop + line * kPagePitch + 40;
    w.MoveTo(kPageLeft, y);
    w.LineTo(kPageLeft + 6000, y);
  }
  const int top = kPageLineTop + 39 * kPagePitch + 40, bottom = top + 8 * kPagePitch;
  w.Rectangle(kPageLeft + 50, top, kPageLeft + 3400, bottom);
  for (int row = 1; row < 8; ++row) {
    w.MoveTo(kPageLeft + 50, top + row * kPagePitch);
    w.LineTo(kPageLeft + 3400, top + row * kPagePitch);
  }
  w.Pen(0x0000CC, 12);
  w.Polyline16(page::Chart());
  w.Ellipse(kPageLeft + 5000, 200, kPageLeft + 5600, 500);
  w.StretchDib(kPageLeft + 5700, 150, 400, 400, 8, 8, page::Logo());
  const int32_t frameHigh = int32_t(std::lround(side * 2540.0 / 96));
  return w.Bytes(int32_t(std::lround(double(frameHigh) * kPageWide / kPageHigh)), frameHigh);
}

// The page as a metafile of the older format whose frame is Side pixels
// high (Side divides 960,000), the text given with its advances, a record
// a run.
inline std::vector<uint8_t> TextPageWmf(int32_t side) {
  TWmfWriter w;
  w.SetWindowExt(kPageWide, kPageHigh);
  w.TextColor(kPageTextColour);
  std::vector<int16_t> fonts;
  for (const page::TFontSpec& f : page::Fonts())
    fonts.push_back(w.Font(int16_t(-f.height), f.face, f.weight, f.italic));
  for (const page::TRun& r : page::Runs()) {
    w.SelectObject(fonts[r.font]);
    w.ExtTextOut(int16_t(r.x), int16_t(r.y), r.text,
                 std::vector<int16_t>(r.advances.begin(), r.advances.end()));
  }
  w.SolidPen(0x008800, 8);
  w.NullBrush();
  for (int line = 0; line < kPageLines; line += 15) {
    const auto y = int16_t(kPageLineTop + line * kPagePitch + 40);
    w.Polyline({{int16_t(kPageLeft), y}, {int16_t(kPageLeft + 6000), y}});
  }
  const int top = kPageLineTop + 39 * kPagePitch + 40, bottom = top + 8 * kPagePitch;
  w.Rectangle(int16_t(kPageLeft + 50), int16_t(top), int16_t(kPageLeft + 3400), int16_t(bottom));
  for (int row = 1; row < 8; ++row) {
    const auto y = int16_t(top + row * kPagePitch);
    w.Polyline({{int16_t(kPageLeft + 50), y}, {int16_t(kPageLeft + 3400), y}});
  }
  w.SolidPen(0x0000CC, 12);
  w.Polyline(page::Chart());
  w.Ellipse(int16_t(kPageLeft + 5000), 200, int16_t(kPageLeft + 5600), 500);
  w.StretchDib(int16_t(kPageLeft + 5700), 150, 400, 400, 8, page::Logo());
  const auto inch = uint16_t(std::lround(double(kPageHigh) * 96 / side));
  return w.Bytes(inch, 0, 0, int16_t(kPageWide), int16_t(kPageHigh));
}

}  // namespace platform::testing
