/*
 * Checks the language texts from the ini file up to the controls that show them. The first tests
 * write small files into a temporary folder, load them with ReadLanguageStrings and look the keys
 * up through Lang. The next two skip the loader and compare the shipped English and Deutsch files
 * key by key. The last fills the string table by hand and puts the captions on a small widget
 * tree. That table outlives a test, so a test that depends on it loads or clears it first.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <fstream>
#include <set>

#include "mosaic/app/LanguageRead_Captions.h"
#include "mosaic/app/XtraComps.h"
#include "platform/Classes_StringList.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/IniFiles.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before the caller reads it. Binary mode keeps the line ends exactly as given.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class LanguageTest : public ::testing::Test {
 protected:
  std::string File(const std::string& language) {
    return LanguageFileName(dir_.Path() + "/", language);
  }
  platform::testing::TempDir dir_;
};

TEST_F(LanguageTest, EveryKeyIsReadFromItsOwnSectionOnly) {
  // Each of the first three sections carries one key beyond its own range: 180 is too high for
  // "interface", 5 too low for "dynamic" and 320 too high for "messages". These must read back
  // empty although the file holds a text for them.
  WriteText(File("Test"),
            "[interface]\n1=Add Library\n179=last interface\n180=wrong section\n"
            "[dynamic]\n186=Ready\n217=last dynamic\n5=wrong section\n"
            "[messages]\n218=Zoom to 1 first\n300=last message\n320=never read\n"
            "[temporary]\n350=Cancel\n352=Progress\n374=last caption\n400=last of all\n");
  ReadLanguageStrings(File("Test"));
  EXPECT_EQ(Lang(1), "Add Library");
  EXPECT_EQ(Lang(179), "last interface");
  EXPECT_EQ(Lang(180), "");
  EXPECT_EQ(Lang(186), "Ready");
  EXPECT_EQ(Lang(5), "");
  EXPECT_EQ(Lang(218), "Zoom to 1 first");
  EXPECT_EQ(Lang(300), "last message");
  EXPECT_EQ(Lang(320), "");
  EXPECT_EQ(Lang(400), "last of all");
  // 0 and 401 lie just outside the keys; Lang answers such a number with an empty text.
  EXPECT_EQ(Lang(0), "");
  EXPECT_EQ(Lang(401), "");
  // The run-time windows' captions are counted from key 350: index 0 is key 350, index 2 is 352
  // and index 24 is 374.
  EXPECT_EQ(CaptionTexts[0], "Cancel");
  EXPECT_EQ(CaptionTexts[2], "Progress");
  EXPECT_EQ(CaptionTexts[24], "last caption");
}

TEST_F(LanguageTest, RoundTripThroughTheIniWriter) {
  {
    platform::TMemIniFile ini(File("Written"));
    // Numbers that belong to no section are not written and must come back empty. The text holds
    // an equals sign and a letter outside ASCII, so a reader that cut at the last "=" or changed
    // the encoding would fail.
    for (int key = 1; key <= LanguageKeyCount; ++key)
      if (*LanguageSection(key))
        ini.WriteString(LanguageSection(key), std::to_string(key),
                        "text " + std::to_string(key) + " = ü");
    // TMemIniFile keeps its changes in memory; without this call the read below would find no
    // file.
    ini.UpdateFile();
  }
  ReadLanguageStrings(File("Written"));
  for (int key = 1; key <= LanguageKeyCount; ++key)
    EXPECT_EQ(Lang(key), *LanguageSection(key) ? "text " + std::to_string(key) + " = ü" : "")
        << key;
}

TEST_F(LanguageTest, MissingKeysAndMissingFilesFallBackToEnglish) {
  WriteText(File("English"), "[interface]\n1=Add Library\n13=Start\n[dynamic]\n186=Ready\n");
  WriteText(File("Partial"), "[interface]\n13=Los\n");
  // The fallback works key by key: 13 comes from the partial file, while 1 and 186, which it
  // lacks, come from the English one.
  ReadLanguageStrings(File("Partial"), File("English"));
  EXPECT_EQ(Lang(13), "Los");
  EXPECT_EQ(Lang(1), "Add Library");
  EXPECT_EQ(Lang(186), "Ready");

  ReadLanguageStrings(File(""), File("English"));  // an empty language name
  EXPECT_EQ(Lang(13), "Start");
  // With no fallback named, a missing file must also clear what the read before left, here "Start"
  // under key 13.
  ReadLanguageStrings(File("Gone"));
  EXPECT_EQ(Lang(13), "");
  EXPECT_EQ(Lang(186), "");
}

TEST(LanguageFiles, TheShippedLanguagesAreComplete) {
  const std::string folder = std::string(QP_SOURCE_DIR) + "/mosaic/app/Languages/";
  for (const char* language : {"English", "Deutsch"}) {
    SCOPED_TRACE(language);
    platform::TMemIniFile ini(LanguageFileName(folder, language));
    for (const TCaptionKey& c : MainCaptionKeys())
      EXPECT_TRUE(ini.ValueExists(LanguageSection(c.Key), std::to_string(c.Key))) << c.Key;
    // Keys that no window shows may be left out.
    const std::set<int> unused = {180, 182, 188, 190, 219, 222, 223, 227, 251};
    // Keys 215 to 217 are let off as well as the listed ones.
    for (int key = 180; key <= 298; ++key)
      if (!unused.count(key) && !(key >= 215 && key <= 217)) {
        EXPECT_TRUE(ini.ValueExists(LanguageSection(key), std::to_string(key))) << key;
      }
    for (int key = 350; key <= 374; ++key)
      EXPECT_TRUE(ini.ValueExists("temporary", std::to_string(key))) << key;
  }
}

// The program's own messages follow the run-time windows' captions in the
// "temporary" section: every one the English file holds is there without a
// gap, and every language has every text of the English file, translated.
TEST(LanguageFiles, EveryLanguageHasEveryEnglishText) {
  const std::string folder = std::string(QP_SOURCE_DIR) + "/mosaic/app/Languages/";
  platform::TMemIniFile english(LanguageFileName(folder, "English"));
  // 374 is the last window caption, so the search for the program's messages begins at 375.
  int last = 374;
  while (english.ValueExists("temporary", std::to_string(last + 1))) ++last;
  // The messages up to "the default project cannot be found" at least.
  EXPECT_GE(last, 387);
  // The loop above stopped at the first absent key. A key found after it, up to 400, means that
  // one was left out in between.
  for (int key = last + 1; key <= 400; ++key)
    EXPECT_FALSE(english.ValueExists("temporary", std::to_string(key))) << "a gap before " << key;
  // English is compared with itself too, which catches a key that is there with an empty text.
  for (const char* language : {"English", "Deutsch"}) {
    SCOPED_TRACE(language);
    platform::TMemIniFile ini(LanguageFileName(folder, language));
    for (const char* section : {"interface", "dynamic", "messages", "temporary"}) {
      platform::TStringList keys;
      english.ReadSection(section, keys);
      for (int i = 0; i < keys.Count(); ++i) {
        const std::string key = keys.Strings(i);
        EXPECT_TRUE(ini.ValueExists(section, key)) << section << " " << key;
        EXPECT_FALSE(ini.ReadString(section, key, "").empty()) << section << " " << key;
      }
    }
  }
}

TEST(LanguageCaptions, CaptionsReachEveryKindOfControlAndArePadded) {
  platform::EnsureWidgetApplication();
  QWidget root;
  auto* tabs = new QTabWidget(&root);
  auto* page = new QWidget;
  page->setObjectName("TabSheet1");
  tabs->addTab(page, "x");
  (new QCheckBox(page))->setObjectName("AlsoBox");
  (new QGroupBox(page))->setObjectName("Label3");
  (new QLabel(page))->setObjectName("PosPanel");
  (new QLabel(page))->setObjectName("Label44");
  auto* methods = new QComboBox(page);
  methods->setObjectName("MethodBox");
  methods->addItems({"a", "b", "c", "d", "e"});
  // Index 3 is the last entry once the list has shrunk from five to four, so the choice is tested
  // at its limit.
  methods->setCurrentIndex(3);

  // Texts loaded by an earlier test would otherwise reach the controls.
  LanguageStrings = {};
  LanguageStrings[14] = "Rotate tile";
  LanguageStrings[38] = "Quality and size";
  LanguageStrings[73] = "Density";
  LanguageStrings[74] = "Hexagon density";
  LanguageStrings[140] = "Mosaic result";
  LanguageStrings[153] = "Random tiles";
  ApplyMainCaptions(&root);
  EXPECT_EQ(ControlText(&root, "TabSheet1"), "Mosaic result");
  // The padding depends on the control: a check box gets one blank in front, a group box one on
  // each side, and Label44 none.
  EXPECT_EQ(ControlText(&root, "AlsoBox"), " Rotate tile");
  EXPECT_EQ(ControlText(&root, "Label3"), " Quality and size ");
  EXPECT_EQ(ControlText(&root, "Label44"), "Hexagon density");
  // The label had no text, so the four blanks are the padding alone.
  EXPECT_EQ(ControlText(&root, "PosPanel"), "    ");
  EXPECT_EQ(methods->count(), 4);
  // The chosen method stays chosen.
  EXPECT_EQ(methods->currentIndex(), 3);
  EXPECT_EQ(methods->itemText(0).toStdString(), "Random tiles");
  // The panels are not refreshed from the file, so they gain blanks again.
  ApplyMainCaptions(&root);
  EXPECT_EQ(ControlText(&root, "PosPanel"), "        ");
  EXPECT_FALSE(SetControlText(&root, "NoSuchControl", "x"));
}

}  // namespace
}  // namespace mosaic
