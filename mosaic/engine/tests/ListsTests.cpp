/*
 * Checks how the engine builds its name lists from folders and keeps the recent sources in the
 * registry. The tests create real files in a temporary folder, call a Build function and compare
 * the names and their order. For recent sources, the path goes from registry values through
 * LoadRecentSources to a list, and back through StoreRecentSources. List positions count from 1,
 * so 0 is free to mean that there is no such entry.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "mosaic/engine/MainProgram_Lists.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "platform/tests/ScopedEnv.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

// gtest builds a new fixture for each test, so files and stored settings don't carry over from one
// test to the next.
class ListsTest : public testing::Test {
 protected:
  // The returned path ends in a slash, because the tests append file names to it directly.
  std::string Folder(const std::string& name) {
    std::filesystem::create_directories(dir_.File(name));
    return dir_.File(name) + "/";
  }
  static void Touch(const std::string& path) { platform::WriteFileAtomic(path, "x"); }

  // Must stay above config_, whose initializer calls dir_.Path(): members are built in declaration
  // order. On destruction the environment is restored first, then the folder goes.
  platform::testing::TempDir dir_;
  platform::testing::ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.Path() + "/config").c_str()};
};

// Of t00 to t59 the list takes the first 50 in name order, so t49.jpg is entry 50 and notes.txt is
// filtered out. Reading past the end gives an empty name, and Add on a full list reports false.
TEST_F(ListsTest, FolderListsStopAtFiftyNames) {
  std::string textures = Folder("tex");
  for (int i = 0; i < 60; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "t%02d.jpg", i);
    Touch(textures + name);
  }
  Touch(textures + "notes.txt");
  TNameList list = BuildTextureList(textures);
  ASSERT_EQ(list.Count(), 50);
  EXPECT_EQ(list.Entry(1), "t00.jpg");
  EXPECT_EQ(list.Entry(50), "t49.jpg");
  EXPECT_EQ(list.Entry(51), "");
  EXPECT_FALSE(list.Add("more.jpg"));
}

// Results are grouped by prefix: o32_ first, then a_, then b_, each sorted by name. That puts
// o32_w.BMP ahead of a_u.png, although plain name order would not. c_v.jpg has a good format but
// none of the prefixes, so it is left out.
TEST_F(ListsTest, MasksComeInThreeSearches) {
  std::string masks = Folder("masks");
  // Every format the image library reads, and nothing else.
  for (const char* n :
       {"b_z.jpg", "a_y.jpg", "o32_x.bmp", "o32_w.BMP", "c_v.jpg", "a_u.png", "a_t.txt", "b_s"})
    Touch(masks + n);
  TNameList list = BuildMaskList(masks);
  EXPECT_EQ(list.Names,
            (std::vector<std::string>{"o32_w.BMP", "o32_x.bmp", "a_u.png", "a_y.jpg", "b_z.jpg"}));
  // A folder that does not exist counts as an empty one and raises nothing.
  EXPECT_EQ(BuildMaskList(dir_.File("none")).Count(), 0);

  // Name order ignores case, as the data folders' listings gave it.
  std::string mixed = Folder("mixed");
  for (const char* n : {"a_y.jpg", "A_z.jpg", "a_X.jpg"}) Touch(mixed + n);
  EXPECT_EQ(BuildMaskList(mixed).Names,
            (std::vector<std::string>{"a_X.jpg", "a_y.jpg", "A_z.jpg"}));
}

// With no library present, the builder writes EmergencyLib.lst itself: full texture paths in list
// order, each ended by CR LF. Once Animals.lst exists too, the written file stays and is listed
// like the others.
TEST_F(ListsTest, EmptyLibraryFolderGetsTheEmergencyLibrary) {
  std::string textures = Folder("tex"), libraries = Folder("lib");
  Touch(textures + "b.jpg");
  Touch(textures + "a.jpg");
  TNameList list = BuildLibraryList(libraries, textures, BuildTextureList(textures));
  ASSERT_EQ(list.Names, (std::vector<std::string>{"EmergencyLib.lst"}));
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(libraries + "EmergencyLib.lst", text));
  EXPECT_EQ(text, textures + "a.jpg\r\n" + textures + "b.jpg\r\n");

  Touch(libraries + "Animals.lst");
  list = BuildLibraryList(libraries, textures, BuildTextureList(textures));
  EXPECT_EQ(list.Names, (std::vector<std::string>{"Animals.lst", "EmergencyLib.lst"}));
}

TEST_F(ListsTest, DefaultProjectAndCurrentLanguage) {
  std::string projects = Folder("proj"), languages = Folder("lang");
  for (const char* n : {"A.qzt", "DEFAULT.QZT", "Z.qzt"}) Touch(projects + n);
  // DEFAULT.QZT sorts second, so Current is 2; the match ignores case.
  EXPECT_EQ(BuildProjectList(projects).Current, 2);
  for (const char* n : {"Deutsch.lan", "English.lan", "english.lan"}) Touch(languages + n);
  // Deutsch.lan is entry 1 and the two spellings of English take 2 and 3; an unknown language
  // falls back to entry 1.
  EXPECT_EQ(BuildLanguageList(languages, "english").Current, 3);
  EXPECT_EQ(BuildLanguageList(languages, "Klingon").Current, 1);
}

TEST_F(ListsTest, RecentSourcesDropMissingFilesAndGrowAtTheFront) {
  std::string pics = Folder("pics");
  Touch(pics + "one.jpg");
  Touch(pics + "three.jpg");
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(RecentFilesKey, true));
  reg.WriteString("File_1", pics + "one.jpg");
  reg.WriteString("File_2", pics + "gone.jpg");
  reg.WriteString("File_3", pics + "three.jpg");
  reg.WriteString("File_11", pics + "one.jpg");  // only 1 to 10 are read
  reg.CloseKey();

  TNameList sources = LoadRecentSources(reg);
  EXPECT_EQ(sources.Names, (std::vector<std::string>{pics + "one.jpg", pics + "three.jpg"}));
  ASSERT_TRUE(reg.OpenKey(RecentFilesKey, false));
  // Loading also cleans the registry: the value that named the missing file is deleted, not just
  // skipped.
  EXPECT_FALSE(reg.ValueExists("File_2"));
  reg.CloseKey();

  // A source already listed returns its position and is not moved, while a new one goes to the
  // front and returns 0. The list is then new, one, three, which is why three.jpg is entry 3.
  EXPECT_EQ(PutRecentSource(sources, pics + "three.jpg"), 2);
  EXPECT_EQ(PutRecentSource(sources, pics + "new.jpg"), 0);
  EXPECT_EQ(sources.Entry(1), pics + "new.jpg");
  EXPECT_EQ(sources.Entry(3), pics + "three.jpg");
  StoreRecentSources(reg, sources);
  ASSERT_TRUE(reg.OpenKey(RecentFilesKey, false));
  EXPECT_EQ(reg.ReadString("File_3"), pics + "three.jpg");
  reg.CloseKey();

  // A full list loses its last entry rather than growing past the bound.
  TNameList full;
  // Fills the list with p0 to p49; putting one more in front pushes p49 out and leaves p48 last.
  for (int i = 0; i < 50; ++i) full.Add("p" + std::to_string(i));
  PutRecentSource(full, "newest");
  EXPECT_EQ(full.Count(), 50);
  EXPECT_EQ(full.Entry(1), "newest");
  EXPECT_EQ(full.Entry(50), "p48");
}

// Reads the registry directly because LoadRecentSources would drop these paths, which have no
// files behind them.
TEST_F(ListsTest, AShorterStoredListLeavesNoOldEntryBehind) {
  platform::TRegistry reg;
  TNameList three;
  three.Names = {"/p/a.png", "/p/b.png", "/p/c.png"};
  StoreRecentSources(reg, three);
  TNameList one;
  one.Names = {"/p/b.png"};
  StoreRecentSources(reg, one);
  ASSERT_TRUE(reg.OpenKey(RecentFilesKey, false));
  EXPECT_EQ(reg.ReadString("File_1"), "/p/b.png");
  EXPECT_FALSE(reg.ValueExists("File_2"));
  EXPECT_FALSE(reg.ValueExists("File_3"));
  reg.CloseKey();
}

// The sources a start does not begin with are kept beside the list, only
// those listed; the start begins with the first of the others, or none.
TEST_F(ListsTest, SourcesNotBegunWithStayListed) {
  std::string pics = Folder("pics");
  for (const char* n : {"a.png", "b.png", "c.png"}) Touch(pics + n);
  platform::TRegistry reg;
  TNameList three;
  three.Names = {pics + "a.png", pics + "b.png", pics + "c.png"};
  StoreRecentSources(reg, three, {pics + "a.png", "/elsewhere/x.png", pics + "c.png"});
  const TNameList read = LoadRecentSources(reg);
  EXPECT_EQ(read.Names, three.Names);
  const std::vector<std::string> notAtStart = LoadSourcesNotAtStart(reg, read);
  EXPECT_EQ(notAtStart, (std::vector<std::string>{pics + "a.png", pics + "c.png"}));
  // With a and c held back, b is the first source left, at position 2. All held back gives 0, none
  // gives 1.
  EXPECT_EQ(StartSourceIndex(read, notAtStart), 2);
  EXPECT_EQ(StartSourceIndex(read, three.Names), 0);
  EXPECT_EQ(StartSourceIndex(read, {}), 1);
  // Fewer of them leave none of the longer run behind.
  StoreRecentSources(reg, three, {pics + "b.png"});
  EXPECT_EQ(LoadSourcesNotAtStart(reg, read), std::vector<std::string>{pics + "b.png"});
  ASSERT_TRUE(reg.OpenKey(RecentFilesKey, false));
  EXPECT_FALSE(reg.ValueExists("NotAtStart_2"));
  reg.CloseKey();
  // One no longer listed is not kept.
  TNameList two;
  // The registry still holds b.png here, so it is the load that filters against the list it is
  // given.
  two.Names = {pics + "a.png", pics + "c.png"};
  EXPECT_TRUE(LoadSourcesNotAtStart(reg, two).empty());
}

// Each digit fills one flag in field order, and formatting is the reverse. Text of another length,
// such as four digits or none, is refused.
TEST(Lists, WinViewDigits) {
  TWinView view{};
  ASSERT_TRUE(ParseWinView("10101", view));
  EXPECT_EQ(view, (TWinView{true, false, true, false, true}));
  EXPECT_FALSE(ParseWinView("", view));
  EXPECT_FALSE(ParseWinView("0110", view));
  EXPECT_EQ(FormatWinView({false, true, false, true, true}), "01011");
}

}  // namespace
}  // namespace mosaic
