// The independent programs that check our PostScript and PDF pages: qpdf's
// structural check, and the pages rendered by poppler's pdftoppm and by
// Ghostscript, so a page as large in points as the picture is in pixels
// shows the picture pixel for pixel.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/io/imagingio_params.h"
#include "platform/Classes.h"
#include "platform/tests/TestMaterial.h"

namespace fmttest {

using platform::testing::CommandOutput;

inline std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// A PNM file through our reader; null when it cannot be read.
inline std::unique_ptr<imaging::TIEBitmap> ReadRendered(const std::string& path) {
  try {
    platform::TFileStream f(path, platform::fmOpenRead);
    auto b = std::make_unique<imaging::TIEBitmap>();
    imaging::TIOParamsVals p;
    bool aborted = false;
    imaging::TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    imaging::ReadPnmStream(f, b.get(), p, progress, false);
    return aborted ? nullptr : std::move(b);
  } catch (const platform::Exception&) {
    return nullptr;
  }
}

// Page Page (from 1) of a PDF through pdftoppm. Poppler blends neighbouring
// pixels of a picture it draws at one to three dots a pixel, so the page is
// rendered at 288 dots per inch and the centre of each 4 x 4 block taken.
inline std::unique_ptr<imaging::TIEBitmap> RenderPoppler(const std::string& pdf, int page) {
  const std::string out = pdf + ".poppler" + std::to_string(page);
  const std::string n = std::to_string(page);
  CommandOutput("pdftoppm -r 288 -f " + n + " -l " + n + " -singlefile " + Quoted(pdf) + " " +
                Quoted(out));
  auto big = ReadRendered(out + ".ppm");
  if (!big) return nullptr;
  auto page72 =
      std::make_unique<imaging::TIEBitmap>(big->Width() / 4, big->Height() / 4, imaging::ie24RGB);
  for (int y = 0; y < page72->Height(); ++y)
    for (int x = 0; x < page72->Width(); ++x)
      reinterpret_cast<imaging::TRGB*>(page72->GetScanline(y))[x] =
          big->GetPixelRGB(x * 4 + 2, y * 4 + 2);
  return page72;
}

// Page Page (from 1) of a PDF or PostScript file through Ghostscript; a
// PostScript page is rendered at Width x Height points.
inline std::unique_ptr<imaging::TIEBitmap> RenderGhostscript(const std::string& file, int page,
                                                             int width = 0, int height = 0) {
  const std::string out = file + ".gs%d.ppm";
  std::string media;
  if (width > 0)
    media = " -dDEVICEWIDTHPOINTS=" + std::to_string(width) +
            " -dDEVICEHEIGHTPOINTS=" + std::to_string(height) + " -dFIXEDMEDIA";
  CommandOutput("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72" + media +
                " -sOutputFile=" + Quoted(out) + " " + Quoted(file));
  return ReadRendered(file + ".gs" + std::to_string(page) + ".ppm");
}

// The one page of each of Files (PDF files of one page each) through one run
// of Ghostscript, whose start costs more than a small page; null for a page
// that did not come out. Its pages are numbered on through the files.
inline std::vector<std::unique_ptr<imaging::TIEBitmap>> RenderGhostscriptEach(
    const std::vector<std::string>& files, const std::string& outBase) {
  std::string names;
  for (const std::string& f : files) names += " " + Quoted(f);
  CommandOutput("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72 -sOutputFile=" +
                Quoted(outBase + "%d.ppm") + names);
  std::vector<std::unique_ptr<imaging::TIEBitmap>> pages;
  for (size_t i = 0; i < files.size(); ++i)
    pages.push_back(ReadRendered(outBase + std::to_string(i + 1) + ".ppm"));
  return pages;
}

// Mean absolute difference of B, G, R over the picture (-1 for other sizes).
inline double MeanDiff(imaging::TIEBitmap& a, imaging::TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const imaging::TRGB p = a.GetPixelRGB(x, y), q = b.GetPixelRGB(x, y);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  return sum / (3.0 * a.Width() * a.Height());
}

}  // namespace fmttest
