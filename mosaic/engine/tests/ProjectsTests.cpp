/*
 * Checks that settings snapshots survive being written to and read from project files, and that
 * damaged files are refused whole. A snapshot's slots are stored as Var1, Var2 and so on under
 * [Project]. ReadProjectFile starts from a snapshot passed in and replaces the slots that the file
 * names, while WriteProjectFile updates a usable file in place and replaces an unusable one. The
 * remaining tests cover file naming, the search for the default project and the kind derived from
 * the radio slots.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "mosaic/engine/Projects.h"
#include "platform/AtomicFile.h"
#include "platform/IniFiles.h"
#include "platform/SysUtils.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

class ProjectsTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_.File(name);
    platform::WriteFileAtomic(path, text);
    return path;
  }
  // Gives the slots differing values, so one that lands in the wrong place shows up: slot 3 is 3 x
  // 7 - 100 = -79. The two colours are set apart because the reader checks colour slots against a
  // range, as the Var53=255 case below shows.
  static TSettingsSnapshot Numbered() {
    TSettingsSnapshot s;
    for (int slot = 1; slot <= SnapshotSlotCount; ++slot) s[slot] = slot * 7 - 100;
    s[ssBackColor] = 1255128000;
    s[ssGridColor] = 1000000000;
    return s;
  }

  platform::testing::TempDir dir_;
};

TEST_F(ProjectsTest, RoundTripKeepsEverySlotAndTheFileOtherLines) {
  const std::string path =
      Write("Mine.qzt", "; my notes\n[Project]\nVar3=1\nComment=kept\n\n[Other]\nA=b\n");
  const TSettingsSnapshot saved = Numbered();
  WriteProjectFile(path, saved);
  // Reading over a default snapshot, not over the saved one, proves that the values come from the
  // file.
  EXPECT_EQ(ReadProjectFile(path, TSettingsSnapshot{}), saved);

  platform::TMemIniFile ini(path);
  EXPECT_EQ(ini.ReadString("Project", "Comment", ""), "kept");
  EXPECT_EQ(ini.ReadString("Other", "A", ""), "b");
  EXPECT_EQ(ini.ReadString("Project", "Var3", ""), "-79");
  EXPECT_EQ(ini.ReadString("Project", "Var60", ""), "320");
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(path, text));
  // rfind with position 0 tests only the start of the text, so the leading comment must still be
  // the first line.
  EXPECT_EQ(text.rfind("; my notes\n", 0), 0u);
}

TEST_F(ProjectsTest, MissingKeysKeepTheCurrentValues) {
  // Keys compare without case, the first of a name wins, other keys are
  // passed over, and comments and blank lines are allowed.
  const std::string path = Write("Part.qzt",
                                 "[other]\nVar1=99\n[project]\n; q\n\nVAR3 = 10\nvar3=4\n"
                                 "Var61=5\nVar03=6\nName=x\nVar4=$10\r\n; last");
  TSettingsSnapshot current = Numbered();
  TSettingsSnapshot read = ReadProjectFile(path, current);
  // VAR3 = 10 beats the later var3=4, and $10 is hexadecimal, hence 16. Var1=99 sits in another
  // section, and Var03 is not taken for Var3. The last line has no line end, which is allowed for
  // a comment.
  current[ssQBar] = 10;
  current[ssDistBar] = 16;
  EXPECT_EQ(read, current);
}

TEST_F(ProjectsTest, AFileThatIsNoProjectIsRefusedWithItsKind) {
  struct Case {
    const char* name;
    std::string text;
    bool tooLarge;
  };
  // In cutInsideALine the value 4 looks valid, but the missing line end means that digits may be
  // lost, so the whole file is refused. The oversized text is just a section and one long comment,
  // leaving size as its only fault.
  const Case cases[] = {
      {"empty", "", false},
      {"cutInsideALine", "[Project]\nVar1=48\nVar2=4", false},
      {"cutBeforeTheEquals", "[Project]\nVar1=48\nVar", false},
      {"noSection", "Var1=48\nVar2=40\n", false},
      {"otherSectionOnly", "[Settings]\nVar1=48\n", false},
      {"notANumber", "[Project]\nVar1=forty\n", false},
      {"numberWithTail", "[Project]\nVar1=48px\n", false},
      {"colourOutOfRange", "[Project]\nVar53=255\n", false},
      {"emptyValue", "[Project]\nVar1=\n", false},
      {"beyondInt", "[Project]\nVar1=99999999999\n", false},
      {"binary", std::string("[Project]\nVar1=4\0\x01\x02", 16), false},
      {"oversized", "[Project]\n" + std::string(MaxProjectFileSize, ';') + "\n", true},
  };
  const TSettingsSnapshot current = Numbered();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(std::string(c.name) + ".qzt", c.text);
    try {
      // Must throw. The exception type tells the two kinds apart, and both messages have to name
      // the path.
      ReadProjectFile(path, current);
      ADD_FAILURE() << "accepted";
    } catch (const EProjectTooLarge& e) {
      EXPECT_TRUE(c.tooLarge);
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    } catch (const EProjectMalformed& e) {
      EXPECT_FALSE(c.tooLarge);
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    }
  }
  // A file that is not there raises the open error, not one of the two project errors.
  EXPECT_THROW(ReadProjectFile(dir_.File("absent.qzt"), current), platform::EFOpenError);
}

TEST_F(ProjectsTest, ALineCutShortIsFoundBeforeAnySlotIsTaken) {
  // The good value before the damaged line must not leak out: nothing is
  // returned at all.
  const std::string path = Write("Cut.qzt", "[Project]\nVar3=2\nVar4\n");
  TSettingsSnapshot current = Numbered();
  // The assignment does not run when the call throws, so current keeps its old slots.
  EXPECT_THROW(current = ReadProjectFile(path, current), EProjectMalformed);
  EXPECT_EQ(current, Numbered());
}

TEST_F(ProjectsTest, SavingOverADamagedOrForeignFileReplacesIt) {
  const TSettingsSnapshot saved = Numbered();
  // A cut line, binary data and an oversized file. The explicit length of 10 keeps the two zero
  // bytes, where a plain literal would end at the first.
  for (const std::string& text :
       {std::string("[Project]\nVar3\n"), std::string("\x89PNG\r\n\x1a\n\0\0", 10),
        std::string(MaxProjectFileSize + 10, 'x')}) {
    const std::string path = Write("Over.qzt", text);
    WriteProjectFile(path, saved);
    EXPECT_EQ(ReadProjectFile(path, TSettingsSnapshot{}), saved);
    // A small result shows that the old bytes were not carried over.
    EXPECT_LT(std::filesystem::file_size(path), 2000u);
  }
}

// Saving does not create the missing folders, and a failed save leaves nothing at the path.
TEST_F(ProjectsTest, WritingIntoAMissingFolderRaisesAndLeavesNoFile) {
  const std::string path = dir_.File("no/such/folder/P.qzt");
  EXPECT_THROW(WriteProjectFile(path, Numbered()), platform::Exception);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The comparison is case sensitive, so Mine.QZT gets a second ending, and a dot in the folder name
// has no effect.
TEST(ProjectFileNameTest, QztIsAppendedUnlessTheNameEndsInExactlyIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"/p/Mine", "/p/Mine.qzt"},         {"/p/Mine.qzt", "/p/Mine.qzt"},
      {"/p/Mine.txt", "/p/Mine.txt.qzt"}, {"/p/Mine.QZT", "/p/Mine.QZT.qzt"},
      {"/p.d/Mine", "/p.d/Mine.qzt"},
  };
  for (auto [chosen, expected] : cases) EXPECT_EQ(ProjectFileName(chosen), expected) << chosen;
}

TEST_F(ProjectsTest, TheDefaultProjectIsFoundInAnyCase) {
  const std::string folder = dir_.Path() + "/";
  EXPECT_EQ(DefaultProjectFile(folder), "");
  Write("DEFAULT.QZT", "[Project]\n");
  Write("Other.qzt", "[Project]\n");
  EXPECT_EQ(DefaultProjectFile(folder), folder + "DEFAULT.QZT");
  // With both spellings present, Default.qzt is the one returned.
  Write("Default.qzt", "[Project]\n");
  EXPECT_EQ(DefaultProjectFile(folder), folder + "Default.qzt");
}

TEST(SnapshotKindTest, HexagonsAreTheKindWithNoRadioSet) {
  // The highest radio set decides: with 1 and 3 both set, the kind is 3. None set gives 4.
  const struct {
    int r1, r2, r3, kind;
  } cases[] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 4}, {1, 0, 1, 3}};
  for (const auto& c : cases) {
    TSettingsSnapshot s;
    s[ssRadio1] = c.r1;
    s[ssRadio2] = c.r2;
    s[ssRadio3] = c.r3;
    EXPECT_EQ(SnapshotKind(s), c.kind) << c.r1 << c.r2 << c.r3;
  }
}

}  // namespace
}  // namespace mosaic
