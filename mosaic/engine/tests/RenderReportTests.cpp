/*
 * Checks the text that describes a finished mosaic build: report lines made from a TRenderRecord,
 * the run log that collects lines and saves them, and the elapsed-time wording. Labels come from
 * the global table LanguageStrings, so the expected text depends on what that table holds when a
 * line is built. The fixture fills it with made-up labels, while the tests outside the fixture
 * that change it copy it first and put it back at the end. Report lines are compared as whole
 * vectors, so their order and number count as much as their wording.
 */
#include <gtest/gtest.h>

#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/RenderReport.h"
#include "platform/AtomicFile.h"
#include "platform/SysUtils.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

// Every report key reads as "k<key>", so each line shows which text it took.
class RenderReportTest : public ::testing::Test {
 protected:
  // The initialiser list copies the real table into saved_ before the body overwrites it;
  // assigning saved_ after the loop would restore the made-up labels instead. Keys start at 1, so
  // entry 0 keeps whatever it held.
  RenderReportTest() : saved_(LanguageStrings) {
    for (int key = 1; key <= LanguageKeyCount; ++key)
      LanguageStrings[key] = "k" + std::to_string(key);
  }
  // The destructor also runs after a failed assertion, so no made-up label reaches a later test in
  // the same process.
  ~RenderReportTest() override { LanguageStrings = saved_; }

  // A record with sizes and texts but no option switched on. Its numbers fit together: 20 columns
  // of 48 make the width 960, 12 rows of 32 make the height 384, and the memory estimate is 0.96 x
  // 0.384 x 4 = 1.47, which the report shows as 1.5. Kind keeps its default, which reports as
  // k277, the same line that kind 1 gives.
  static TRenderRecord Plain() {
    TRenderRecord r;
    r.QBar = 8;
    r.DistBar = 6;
    r.MethodText = "Best match";
    r.CellWidth = 48;
    r.CellHeight = 32;
    r.CellAspect = 1.5f;
    r.Columns = 20;
    r.Rows = 12;
    r.MosaicWidth = 960;
    r.MosaicHeight = 384;
    r.MemoryEstimate = 960 / 1000.0 * 384 / 1000.0 * 4;
    r.ElapsedMs = 2345;
    return r;
  }

 private:
  // One entry more than there are keys, because the table is indexed by the key itself.
  std::array<std::string, LanguageKeyCount + 1> saved_;
};

// The memory figure is padded to four characters, hence the two spaces before 1.5; a value such as
// 40.3 fills the field and leaves one.
TEST_F(RenderReportTest, ABuildWithNoOptionWritesOnlyTheFixedLines) {
  EXPECT_EQ(RenderReportLines(Plain()), (std::vector<std::string>{
                                            "k275: 8",
                                            "k287: 6",
                                            "k277",
                                            "k285: Best match",
                                            "k257: 48 x 32; k258: 1.50",
                                            "k270: 20 x 12 = 240",
                                            "k274: 960 x 384 =  1.5 Mb",
                                            "k228: 2.35 k214",
                                            std::string(45, '-'),
                                        }));
}

// Besides adding lines, the full record changes some that the plain one has: the cell line becomes
// k252 with no aspect, and k270 gives the 321 segments placed instead of 20 x 12 = 240.
// MaskSizeBar 75 appears as the factor 75 / 50 = 1.50.
TEST_F(RenderReportTest, EveryOptionAddsItsLinesInOrder) {
  TRenderRecord r = Plain();
  r.Kind = 3;
  r.MaskSizeBar = 75;
  r.Blend = true;
  r.BlendBar = 30;
  r.Colorize = true;
  r.ColzBar = 40;
  r.Shadow = true;
  r.ShadowSize = 3;
  r.ShadowDepthX = r.ShadowDepthY = -2;
  r.RandomSequence = r.KeepLuminance = r.Blur = r.Background = r.Grid = true;
  r.Mask = true;
  r.MaskName = "o32_star";
  r.Overlay = true;
  r.RotateMasks = true;
  r.AngBar1 = -30;
  r.AngBar2 = 30;
  r.ResizeMasks = true;
  r.Texture = true;
  r.TransBar3 = 99;
  r.SizeBar3 = 12;
  r.TextureName = "canvas";
  r.RandomGrid = true;
  r.RandomCaption = "Intensity: 40";
  r.AmountRCaption = "Density: 10";
  r.SourcePieces = true;
  r.PieceSizeCaption = "Size: 24";
  r.SingleCell = true;
  r.SegmentsPlaced = 321;
  r.PatternCaptions = {"A: 1", "B: 2", "C: 3", "D: 4"};
  // A time far below a second still shows two decimals: 60 ms reads as 0.06.
  r.ElapsedMs = 60;
  EXPECT_EQ(RenderReportLines(r), (std::vector<std::string>{
                                      "k275: 8",
                                      "k287: 6",
                                      "k281",
                                      "k285: Best match",
                                      "k286: 1.50",
                                      "k254: 30%",
                                      "k261: 40%",
                                      "k278: 3 dx: -2 dy: -2",
                                      "k291",
                                      "k266",
                                      "k255",
                                      "k253",
                                      "k264",
                                      "k268: o32_star",
                                      "k273",
                                      "k267: -30 k288 30 k289",
                                      "k256",
                                      "k284: canvas",
                                      "k282:  12",
                                      "k283:  99",
                                      "k276: Intensity: 40 k288 Density: 10",
                                      "k269: Size: 24",
                                      "k279",
                                      "k252: 48 x 32",
                                      "k270: 321",
                                      "k260: A: 1",
                                      "k260: B: 2",
                                      "k260: C: 3",
                                      "k260: D: 4",
                                      "k274: 960 x 384 =  1.5 Mb",
                                      "k228: 0.06 k214",
                                      std::string(45, '-'),
                                  }));
}

// The kind line is third, after quality and variety, so index 2 finds it as long as nothing is put
// before it.
TEST_F(RenderReportTest, KindLinesAndMissingTexts) {
  const std::pair<int, const char*> kinds[] = {{1, "k277"}, {2, "k259"}, {3, "k281"}, {4, "k265"}};
  for (auto [kind, line] : kinds) {
    TRenderRecord r = Plain();
    r.Kind = kind;
    EXPECT_EQ(RenderReportLines(r)[2], line) << kind;
  }
  // A language file without the keys gives lines that start with ": ".
  LanguageStrings[275].clear();
  LanguageStrings[228].clear();
  const std::vector<std::string> lines = RenderReportLines(Plain());
  EXPECT_EQ(lines.front(), ": 8");
  // The time line stands just before the closing rule, hence size - 2. Only its label was cleared;
  // the seconds word has a key of its own and still reads k214.
  EXPECT_EQ(lines[lines.size() - 2], ": 2.35 k214");
}

// The texture lines speak of a texture the mosaic has, whatever the bars.
TEST_F(RenderReportTest, TextureLinesOnlyForATextureLaid) {
  // Bar and name are set in both rounds and only the Texture flag differs. It adds three lines,
  // for name, size and transparency, to the nine of the plain report.
  for (bool laid : {false, true}) {
    TRenderRecord r = Plain();
    r.Texture = laid;
    r.TransBar3 = 40;
    r.TextureName = "paper";
    EXPECT_EQ(RenderReportLines(r).size(), laid ? 12u : 9u) << laid;
  }
}

// A known build, reported with the shipped language files: every label stands
// beside its own value.
TEST(RenderReportLanguages, EachLineCarriesItsLabelInBothLanguages) {
  // The sizes agree with each other: 84 x 48 = 4032, 52 x 48 = 2496, and 4.032 x 2.496 x 4 = 40.3.
  // MethodText is copied into the line as given, so "Random tiles" stays the same in the German
  // report.
  TRenderRecord r;
  r.QBar = 8;
  r.DistBar = 6;
  r.MethodText = "Random tiles";
  r.MaskSizeBar = 75;
  r.Blend = true;
  r.BlendBar = 20;
  r.Shadow = true;
  r.ShadowSize = 2;
  r.ShadowDepthX = r.ShadowDepthY = 3;
  r.Mask = true;
  r.MaskName = "a_circle";
  r.RotateMasks = true;
  r.AngBar1 = -30;
  r.AngBar2 = 30;
  r.CellWidth = r.CellHeight = 48;
  r.CellAspect = 1;
  r.Columns = 84;
  r.Rows = 52;
  r.MosaicWidth = 4032;
  r.MosaicHeight = 2496;
  r.MemoryEstimate = 40.3;
  r.ElapsedMs = 850;
  const struct {
    const char* Language;
    std::vector<std::string> Lines;
  } cases[] = {
      {"English",
       {"Quality: 8", "Variety: 6", "Rectangular mosaic", "Tile matching: Random tiles",
        "Tile size multiplier: 1.50", "Blend: 20%", "Shadow: 2 dx: 3 dy: 3", "Mask: a_circle",
        "Mask angles: -30 and 30 degrees", "Cell size: 48 x 48; Aspect: 1.00",
        "Cells: 84 x 52 = 4368", "Mosaic size: 4032 x 2496 = 40.3 Mb", "Render time: 0.85 sec",
        RunLogRule}},
      {"Deutsch",
       {"Qualität: 8", "Vielfalt: 6", "Rechteckiges Mosaik", "Kachelzuordnung: Random tiles",
        "Kachelgrößenfaktor: 1.50", "Überblenden: 20%", "Schatten: 2 dx: 3 dy: 3",
        "Maske: a_circle", "Maskenwinkel: -30 und 30 Grad",
        "Zellgröße: 48 x 48; Seitenverhältnis: 1.00", "Zellen: 84 x 52 = 4368",
        "Mosaikgröße: 4032 x 2496 = 40.3 Mb", "Erstellungszeit: 0.85 Sek.", RunLogRule}},
  };
  // This test does not use the fixture, so it has to keep and restore the shared table itself.
  const std::array<std::string, LanguageKeyCount + 1> saved = LanguageStrings;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    // Reads the language file from the source tree into the global table. The record stays the
    // same for both rounds, so only the labels may differ.
    ReadLanguageStrings(
        LanguageFileName(std::string(QP_SOURCE_DIR) + "/mosaic/app/Languages/", c.Language));
    EXPECT_EQ(RenderReportLines(r), c.Lines);
  }
  // A failed EXPECT does not end the test, so the table is put back after a mismatch too.
  LanguageStrings = saved;
}

// The title and the rule are in the log before OnAdd is set, so they show up in the saved file but
// not in what the callback has seen. Adding a vector calls the callback once for each line.
TEST(RunLogTest, StartsWithTitleAndRuleAndSavesEveryLine) {
  platform::testing::TempDir dir;
  TRunLog log;
  std::vector<std::string> seen;
  log.OnAdd = [&](const std::string& line) { seen.push_back(line); };
  log.Add("k280: /pics/a.jpg");
  log.Add(std::vector<std::string>{"one", "two"});
  EXPECT_EQ(seen, (std::vector<std::string>{"k280: /pics/a.jpg", "one", "two"}));
  const std::string path = dir.File(RunLogFileName);
  // With older text already in place, the exact comparison below would fail if saving appended to
  // the file.
  platform::WriteFileAtomic(path, "an older log that is replaced\n");
  log.SaveToFile(path);
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(path, text));
  EXPECT_EQ(text, "Log file\n" + std::string(45, '-') + "\nk280: /pics/a.jpg\none\ntwo\n");
  // The folder "missing" does not exist; saving reports this by throwing and does not create it.
  EXPECT_THROW(log.SaveToFile(dir.File("missing/QuiltorPro.log")), platform::Exception);
}

// The seconds are said in the language's word, and in the built-in one
// until a language file gives it.
TEST(ElapsedTimeTest, SecondsFromWholeMilliseconds) {
  const std::array<std::string, LanguageKeyCount + 1> saved = LanguageStrings;
  // An emptied table makes the seconds word fall back to the built-in "sec".
  LanguageStrings = {};
  EXPECT_EQ(ElapsedTimeLine("Total", 0), "Total: 0.00 sec");
  // Long times stay in seconds and are not split into minutes: 125678 ms is 125.678, shown as
  // 125.68. RenderTimeText keeps one decimal, so 1949 ms gives 1.9.
  EXPECT_EQ(ElapsedTimeLine("Total", 125678), "Total: 125.68 sec");
  EXPECT_EQ(RenderTimeText(1949), "1.9 sec");
  LanguageStrings[SecondsKey] = "Sek.";
  EXPECT_EQ(ElapsedTimeLine("Gesamt", 125678), "Gesamt: 125.68 Sek.");
  EXPECT_EQ(RenderTimeText(1949), "1.9 Sek.");
  LanguageStrings = saved;
}

}  // namespace
}  // namespace mosaic
