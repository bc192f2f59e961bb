/*
 * Turns the record of one build into lines of text and keeps the log that such lines are added to.
 * RenderReportLines reads only the record and the language texts, so the caller fills in every
 * value beforehand, including the elapsed time. TRunLog stores lines in order, passes each added
 * one to its listener, and writes the whole log out on saving.
 */
#include "mosaic/engine/RenderReport.h"

#include "mosaic/engine/LanguageRead.h"
#include "platform/AtomicFile.h"
#include "platform/SysUtils.h"

namespace mosaic {

// TRunLog's constructor copies this string, so it must be initialised before any log is created.
const std::string RunLogRule(45, '-');

int64_t ElapsedMilliseconds(TBuildClock::time_point start) {
  // The cast drops the fraction of a millisecond instead of rounding it.
  return std::chrono::duration_cast<std::chrono::milliseconds>(TBuildClock::now() - start).count();
}

std::string SecondsWord() {
  const std::string& word = Lang(SecondsKey);
  return word.empty() ? std::string("sec") : word;
}

std::string ElapsedTimeLine(const std::string& label, int64_t milliseconds) {
  // 1234 milliseconds show as 1.23 here, and as 1.2 in RenderTimeText.
  return platform::Format("%s: %4.2f %s", label.c_str(), static_cast<double>(milliseconds) / 1000,
                          SecondsWord().c_str());
}

std::string RenderTimeText(int64_t milliseconds) {
  return platform::Format("%2.1f %s", static_cast<double>(milliseconds) / 1000,
                          SecondsWord().c_str());
}

namespace {

const char* L(int key) {
  // The pointer is used after Lang has returned, so the string must outlive that call.
  return Lang(key).c_str();
}

}  // namespace

std::vector<std::string> RenderReportLines(const TRenderRecord& r) {
  using platform::Format;
  std::vector<std::string> out;
  auto add = [&](std::string line) { out.push_back(std::move(line)); };
  const bool rectangular = r.Kind == 1;

  add(Format("%s: %d", L(275), r.QBar));
  add(Format("%s: %d", L(287), r.DistBar));
  static constexpr int kindKeys[] = {277, 259, 281, 265};
  // Kind counts from 1 and the table from 0, so kind 3 takes key 281; a kind outside 1 to 4 falls
  // back to the first entry.
  add(Lang(kindKeys[r.Kind >= 1 && r.Kind <= 4 ? r.Kind - 1 : 0]));
  add(Format("%s: %s", L(285), r.MethodText.c_str()));
  // The bar's middle, 50, means factor 1 and is left out; 75 is reported as 1.50.
  if (r.MaskSizeBar != 50) add(Format("%s: %3.2f", L(286), r.MaskSizeBar / 50.0));
  if (r.Blend) add(Format("%s: %d%%", L(254), r.BlendBar));
  if (r.Colorize) add(Format("%s: %d%%", L(261), r.ColzBar));
  if (r.Shadow)
    add(Format("%s: %d dx: %d dy: %d", L(278), r.ShadowSize, r.ShadowDepthX, r.ShadowDepthY));
  if (r.RandomSequence) add(Lang(291));
  if (r.KeepLuminance) add(Lang(266));
  if (r.Blur) add(Lang(255));
  if (r.Background) add(Lang(253));
  if (r.Grid) add(Lang(264));
  if (r.Mask) add(Lang(268) + ": " + r.MaskName);
  if (r.Overlay) add(Lang(273));
  if (r.RotateMasks) add(Format("%s: %d %s %d %s", L(267), r.AngBar1, L(288), r.AngBar2, L(289)));
  if (r.ResizeMasks) add(Lang(256));
  if (r.Texture) {
    add(Lang(284) + ": " + r.TextureName);
    add(Format("%s:  %d", L(282), r.SizeBar3));
    add(Format("%s:  %d", L(283), r.TransBar3));
  }
  if (r.RandomGrid)
    add(Format("%s: %s %s %s", L(276), r.RandomCaption.c_str(), L(288), r.AmountRCaption.c_str()));
  if (r.SourcePieces) add(Lang(269) + ": " + r.PieceSizeCaption);
  if (r.SingleCell) add(Lang(279));
  if (rectangular) {
    add(Format("%s: %d x %d; %s: %3.2f", L(257), r.CellWidth, r.CellHeight, L(258),
               static_cast<double>(r.CellAspect)));
    // The piece count is the full grid, so 40 x 30 reports 1200; the other kinds report the
    // segments counted in the record.
    add(Format("%s: %d x %d = %d", L(270), r.Columns, r.Rows, r.Columns * r.Rows));
  } else {
    add(Format("%s: %d x %d", L(252), r.CellWidth, r.CellHeight));
    add(Format("%s: %d", L(270), r.SegmentsPlaced));
    for (const std::string& caption : r.PatternCaptions) add(Lang(260) + ": " + caption);
  }
  add(Format("%s: %d x %d = %4.1f Mb", L(274), r.MosaicWidth, r.MosaicHeight, r.MemoryEstimate));
  add(ElapsedTimeLine(Lang(228), r.ElapsedMs));
  add(RunLogRule);
  return out;
}

// --- TRunLog

TRunLog::TRunLog() : lines_{RunLogTitle, RunLogRule} {}

void TRunLog::Add(const std::string& line) {
  // Stored before the listener is called, so a listener that reads Lines() already finds the new
  // line.
  lines_.push_back(line);
  if (OnAdd) OnAdd(line);
}

void TRunLog::Add(const std::vector<std::string>& lines) {
  // Goes through the single-line Add so that the listener is called once per line.
  for (const std::string& line : lines) Add(line);
}

std::string TRunLog::Text() const {
  std::string text;
  // The last line gets its line end too.
  for (const std::string& line : lines_) text += line + "\n";
  return text;
}

void TRunLog::SaveToFile(const std::string& fileName) const {
  platform::WriteFileAtomic(fileName, Text());
}

}  // namespace mosaic
