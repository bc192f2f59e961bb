/*
 * Checks the two ini classes, TIniFile and TMemIniFile, against real files in a temporary folder.
 * Reading is tested once for both, through their common base, on a sample whose odd lines each
 * stand for a rule. Writing is tested class by class, because TIniFile puts a change in the file
 * at once while TMemIniFile holds changes until UpdateFile. The expected listings and texts follow
 * the sample line by line, so a change to it must be carried into them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/IniFiles.h"
#include "platform/tests/TempDir.h"

namespace platform {
namespace {

// Holds a key before any section, a repeated key and a repeated section in another case, a header
// with inner blanks and CRLF line ends, and a header with no keys.
const char kSample[] =
    "; settings made by hand\n"
    "orphan=before any section\n"
    "[Main]\n"
    "  Name =  Quilt  maker  \n"
    "count=12\n"
    "hex=$1F\n"
    "bad=12abc\n"
    "flag=1\n"
    "ratio=0.25\n"
    "empty=\n"
    "name=second\n"
    "; Commented=1\n"
    "no equals sign\n"
    "\n"
    "[ Second ]\r\n"
    "a=1\r\n"
    "[main]\n"
    "count=99\n"
    "extra=x\n"
    "[Empty]\n";

std::string Slurp(const std::string& path) {
  std::string s;
  ReadWholeFile(path, s);
  return s;
}

void Spit(const std::string& path, const std::string& text) {
  WriteFileAtomic(path, text);
}

// Both classes read the same way; each case runs on both.
class IniReadTest : public ::testing::TestWithParam<bool> {
 protected:
  // The sample is on disk before either object is made. A true parameter picks TMemIniFile, false
  // TIniFile.
  void SetUp() override {
    Spit(dir_.File("a.ini"), kSample);
    if (GetParam())
      ini_ = std::make_unique<TMemIniFile>(dir_.File("a.ini"));
    else
      ini_ = std::make_unique<TIniFile>(dir_.File("a.ini"));
  }
  testing::TempDir dir_;
  // Declared after dir_, so it is destroyed first, while dir_ still stands.
  std::unique_ptr<TCustomIniFile> ini_;
};

TEST_P(IniReadTest, ValuesFollowTheFrameworkRules) {
  struct Case {
    const char* section;
    const char* key;
    const char* expect;
  };
  // The default "def" is no value in the sample, so a fallback can't be mistaken for a value read.
  const Case cases[] = {
      {"main", "NAME", "Quilt  maker"},  // trimmed outside, inner blanks kept
      {"MAIN", "count", "12"},           // first section of the name wins
      {"Main", "extra", "def"},          // the duplicate section is never reached
      {"Main", "empty", ""},             // present but empty is not the default
      {"Main", "Commented", "def"},
      {"Main", "no equals sign", "def"},
      {"", "orphan", "def"},
      {"second", "a", "1"},
      {"Missing", "a", "def"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini_->ReadString(c.section, c.key, "def"), c.expect);
  }
}

TEST_P(IniReadTest, TypedReadsFallBackOnBadText) {
  EXPECT_EQ(ini_->ReadInteger("Main", "count", -1), 12);
  // A leading $ marks hexadecimal: $1F is 1 * 16 + 15 = 31.
  EXPECT_EQ(ini_->ReadInteger("Main", "hex", -1), 31);
  // "12abc" is refused whole; its leading digits don't count as 12.
  EXPECT_EQ(ini_->ReadInteger("Main", "bad", -1), -1);
  EXPECT_EQ(ini_->ReadInteger("Main", "empty", -1), -1);
  EXPECT_TRUE(ini_->ReadBool("Main", "flag", false));
  EXPECT_TRUE(ini_->ReadBool("Main", "missing", true));
  EXPECT_FALSE(ini_->ReadBool("Main", "bad", false));
  EXPECT_DOUBLE_EQ(ini_->ReadFloat("Main", "ratio", 0), 0.25);
  EXPECT_DOUBLE_EQ(ini_->ReadFloat("Main", "Name", 1.5), 1.5);
}

TEST_P(IniReadTest, SectionListing) {
  TStringList l;
  ini_->ReadSections(l);
  // Repeated sections are listed too, in file order and with their own spelling, though reads by
  // name reach only the first.
  EXPECT_EQ(l.CommaText(), "Main,Second,main,Empty");
  ini_->ReadSection("MAIN", l);
  // The list was filled before, so an exact match also shows that the old lines are replaced. Name
  // and name both appear; the comment and the line without an equals sign don't.
  EXPECT_EQ(l.CommaText(), "Name,count,hex,bad,flag,ratio,empty,name");
  ini_->ReadSectionValues("second", l);
  // No carriage return is left over from the CRLF line.
  EXPECT_EQ(l.Text(), "a=1\n");
  EXPECT_TRUE(ini_->SectionExists("SECOND"));
  EXPECT_FALSE(ini_->SectionExists("Empty"));  // a header alone does not count
  EXPECT_FALSE(ini_->SectionExists("Missing"));
  EXPECT_TRUE(ini_->ValueExists("main", "EMPTY"));
  EXPECT_FALSE(ini_->ValueExists("main", "Commented"));
}

INSTANTIATE_TEST_SUITE_P(Both, IniReadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Mem" : "File"; });

TEST(IniFileTest, WritesThroughAndKeepsComments) {
  testing::TempDir dir;
  std::string path = dir.File("a.ini");
  Spit(path, kSample);
  TIniFile ini(path);
  ini.EraseSection("Empty");
  ini.WriteString("MAIN", "count", "13");
  ini.WriteInteger("Second", "b", -4);
  ini.WriteBool("New", "on", true);
  ini.WriteFloat("New", "f", 1.5);
  ini.DeleteKey("main", "hex");
  std::string text = Slurp(path);
  EXPECT_NE(text.find("; settings made by hand\n"), std::string::npos);
  EXPECT_NE(text.find("; Commented=1\n"), std::string::npos);
  EXPECT_NE(text.find("orphan=before any section\n"), std::string::npos);
  // The leading newline ties the match to the start of a line. The key is changed in the first
  // Main, found without regard to case.
  EXPECT_NE(text.find("\ncount=13\n"), std::string::npos);
  EXPECT_EQ(text.find("hex="), std::string::npos);
  EXPECT_EQ(text.find("[Empty]"), std::string::npos);
  // Writing drops the blanks inside the header and the CRLF ends, and puts the new key after the
  // section's last one, not at the end of the file.
  EXPECT_NE(text.find("[Second]\na=1\nb=-4\n"), std::string::npos);
  EXPECT_NE(text.find("\n\n[New]\non=1\nf=1.5\n"), std::string::npos);

  TIniFile other(path);
  EXPECT_EQ(other.ReadInteger("main", "count", 0), 13);
  EXPECT_EQ(other.ReadInteger("main", "hex", 0), 0);
  other.WriteString("Main", "count", "14");  // seen by the first object at once
  EXPECT_EQ(ini.ReadString("Main", "count", ""), "14");
}

// A file that cannot be written is named with the system's reason, as every
// other file the program writes is.
TEST(IniFileTest, FailedWriteRaisesAndKeepsNothing) {
  testing::TempDir dir;
  const std::string path = dir.File("no/such/folder/a.ini");
  // Taking the reason from strerror keeps the match exact whatever the C library's wording.
  const std::string why = "Cannot create file \"" + path + "\". " + std::strerror(ENOENT);
  TIniFile ini(path);
  try {
    ini.WriteString("S", "k", "v");
    ADD_FAILURE() << "written";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.Message(), why);
  }
  // The value that failed to reach the file must not be readable from the object either.
  EXPECT_EQ(ini.ReadString("S", "k", "def"), "def");
  TMemIniFile mem(path);
  // Outside the try on purpose: a change in memory touches no file, so only UpdateFile may raise.
  mem.WriteString("S", "k", "v");
  try {
    mem.UpdateFile();
    ADD_FAILURE() << "written";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.Message(), why);
  }
}

TEST(MemIniFileTest, ChangesReachTheFileOnlyOnUpdate) {
  testing::TempDir dir;
  std::string path = dir.File("m.ini");
  Spit(path, "[A]\nx=1\n");
  TMemIniFile ini(path);
  ini.WriteString("a", "x", "2");
  ini.WriteString("B", "y", "two words");
  EXPECT_EQ(Slurp(path), "[A]\nx=1\n");
  ini.UpdateFile();
  EXPECT_EQ(Slurp(path), "[A]\nx=2\n\n[B]\ny=two words\n");

  TStringList lines;
  ini.GetStrings(lines);
  // Added at the end of the lines, so it falls into [B], the last section written.
  lines.Add("z=3");
  TMemIniFile fromText(dir.File("other.ini"));
  fromText.SetStrings(lines);
  EXPECT_EQ(fromText.ReadString("b", "z", ""), "3");
  fromText.Clear();
  EXPECT_EQ(fromText.ReadString("b", "z", "gone"), "gone");
}

}  // namespace
}  // namespace platform
