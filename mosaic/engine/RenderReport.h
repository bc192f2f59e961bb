// The report every build appends to the run log (the settings it used, its
// sizes and its duration), and the run log itself: lines kept for the whole
// run, shown in the main window's hidden memo and saved as "QuiltorPro.log"
// after each build. Plain values; the main window reads its controls into a
// TRenderRecord (MainProgram_Report.cpp).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mosaic {

constexpr const char* RunLogFileName = "QuiltorPro.log";
constexpr const char* RunLogTitle = "Log file";
// The line under the title and under every report.
extern const std::string RunLogRule;

using TBuildClock = std::chrono::steady_clock;
// Whole milliseconds from Start to now.
int64_t ElapsedMilliseconds(TBuildClock::time_point start);

// The language's word for seconds (key SecondsKey), "sec" until a language
// file gives one.
constexpr int SecondsKey = 214;
std::string SecondsWord();
// "Label: 1.23 sec", in the language's word.
std::string ElapsedTimeLine(const std::string& label, int64_t milliseconds);
// The render label's text, "1.2 sec", in the language's word.
std::string RenderTimeText(int64_t milliseconds);

// What one build used, as the report tells it.
struct TRenderRecord {
  // 1 rectangular, 2 circle, 3 spiral, 4 hexagons.
  int Kind = 1;
  int QBar = 0, DistBar = 0;
  std::string MethodText;  // the selected tile-matching method
  int MaskSizeBar = 50;
  bool Blend = false;
  int BlendBar = 0;
  bool Colorize = false;
  int ColzBar = 0;
  bool Shadow = false;
  int ShadowSize = 0, ShadowDepthX = 0, ShadowDepthY = 0;
  bool RandomSequence = false;
  bool KeepLuminance = false;  // "Keep"
  bool Blur = false;
  bool Background = false;
  bool Grid = false;
  bool Mask = false;
  std::string MaskName;
  bool Overlay = false;
  bool RotateMasks = false;
  int AngBar1 = 0, AngBar2 = 0;
  bool ResizeMasks = false;
  // A texture laid over the mosaic, at TransBar3 and SizeBar3.
  bool Texture = false;
  int TransBar3 = 100, SizeBar3 = 10;
  std::string TextureName;
  bool RandomGrid = false;
  std::string RandomCaption, AmountRCaption;  // RandomLbl, AmountRLbl
  bool SourcePieces = false;
  std::string PieceSizeCaption;  // MosSizeLbl
  bool SingleCell = false;
  int CellWidth = 0, CellHeight = 0;
  float CellAspect = 1;
  int Columns = 0, Rows = 0;
  // Pattern kinds: segments placed and the four pattern labels.
  int SegmentsPlaced = 0;
  std::array<std::string, 4> PatternCaptions;
  int MosaicWidth = 0, MosaicHeight = 0;
  double MemoryEstimate = 0;  // megabytes
  int64_t ElapsedMs = 0;
};

// The report's lines, with the texts of the language file in force; lines
// whose option is off are left out, the last line is RunLogRule.
std::vector<std::string> RenderReportLines(const TRenderRecord& record);

// The run log: it starts with the title and a rule and is never cleared
// while the program runs.
class TRunLog {
 public:
  TRunLog();
  void Add(const std::string& line);
  void Add(const std::vector<std::string>& lines);
  const std::vector<std::string>& Lines() const { return lines_; }
  std::string Text() const;
  // Replaces the file with every line so far, atomically; raises
  // EFCreateError or EWriteError when it cannot be written.
  void SaveToFile(const std::string& fileName) const;
  // Called with each added line (the memo follows the log).
  std::function<void(const std::string&)> OnAdd;

 private:
  std::vector<std::string> lines_;
};

}  // namespace mosaic
