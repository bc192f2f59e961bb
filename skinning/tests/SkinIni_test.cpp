/*
 * Loads small ini texts into TQuickIni and pins down its parsing rules through lookups of strings,
 * integers and sections. The first three tests read from memory, the last one from a stream.
 */
#include "skinning/SkinIni.h"

#include <gtest/gtest.h>

using skinning::TQuickIni;

namespace {

// Mixes CR LF, lone LF and lone CR, and leaves the last line without a break. The header followed
// by a comment does not open a section, so key B still belongs to the spaced section above it.
const char* kIni =
    "Orphan=1\r\n"
    "[Buttons]\r\n"
    "  Rightwidth = 8  \r\n"
    "; LeftWidth=99\r\n"
    "#note=kept\r\n"
    "Empty=\r\n"
    "Empty=later\r\n"
    "Semi=b;c\r\n"
    "Eq=b=c\r\n"
    "Hex=0xFF00\r\n"
    "Dollar=$FF\r\n"
    "Word=abc\r\n"
    "Lone=0x\r\n"
    "Neg=-12\r\n"
    "no equals sign\r\n"
    "[ Spaced ]\r\n"
    "A=spaced\r\n"
    "[TABS] ; comment\r\n"
    "B=after bad header\r\n"
    "[tabs]\r\n"
    "C=first tabs\n"
    "[Tabs]\r"
    "C=second tabs\r"
    "[Last]\n"
    "D=no final break";

}  // namespace

TEST(QuickIni, LookupRules) {
  TQuickIni ini;
  ini.LoadFromText(kIni);
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    std::string want;
  };
  const Case cases[] = {
      {"line before any section", "", "Orphan", "default"},
      {"key case and spaces ignored", "buttons", "RIGHTWIDTH", "8"},
      {"semicolon line is a comment", "Buttons", "LeftWidth", "default"},
      {"number sign is no comment", "Buttons", "#note", "kept"},
      {"first equal key counts even when empty", "Buttons", "Empty", "default"},
      {"semicolon inside a value", "Buttons", "Semi", "b;c"},
      {"later equals signs in the value", "Buttons", "Eq", "b=c"},
      {"spaces inside brackets are part of the name", "Spaced", "A", "default"},
      {"spaced name found as written", " Spaced ", "A", "spaced"},
      {"header with a comment is no header", " Spaced ", "B", "after bad header"},
      {"first of two equal sections", "TABS", "C", "first tabs"},
      {"lone CR line ends", "Tabs", "C", "first tabs"},
      {"last line without a break", "Last", "D", "no final break"},
      {"missing section", "Nowhere", "D", "default"},
      {"missing key", "Last", "E", "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.want);
  }
}

TEST(QuickIni, Integers) {
  TQuickIni ini;
  ini.LoadFromText(kIni);
  // 0xFF00 is 255 * 256 = 65280 and $FF is 255. Text that is no number, such as "abc", "b;c" or a
  // bare "0x", gives the default of -7, just as a missing key does.
  const std::pair<const char*, int> cases[] = {
      {"Hex", 65280}, {"Dollar", 255},   {"Word", -7},    {"Lone", -7},
      {"Neg", -12},   {"RightWidth", 8}, {"Missing", -7}, {"Semi", -7},
  };
  for (auto [key, want] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(ini.ReadInteger("Buttons", key, -7), want);
  }
}

TEST(QuickIni, SectionsAndLineEnds) {
  TQuickIni ini;
  ini.LoadFromText(kIni);
  std::vector<std::string> sections;
  ini.ReadSections(sections);
  // The listed names are trimmed, although ReadString finds the spaced section only with its
  // spaces. Equal names are listed twice, while a lookup stops at the first.
  EXPECT_EQ(sections, (std::vector<std::string>{"Buttons", "Spaced", "tabs", "Tabs", "Last"}));

  TQuickIni a, b, c;
  // The three texts differ in line ends, blank lines and a final break, none of which may show in
  // Lines().
  a.LoadFromText("[S]\r\nk=1\r\nm=2");
  b.LoadFromText("[S]\rk=1\rm=2\r");
  c.LoadFromText("[S]\nk=1\n\n\nm=2\n");
  EXPECT_EQ(a.Lines(), b.Lines());
  EXPECT_EQ(a.Lines(), c.Lines());
}

TEST(QuickIni, StreamFromItsPositionNulEndsText) {
  platform::TMemoryStream s;
  // The length is given because the text has a NUL inside, where a plain conversion from the
  // literal would stop.
  const std::string text = std::string("junk[S]\r\nk=1\r\n\0[T]\r\nm=2\r\n", 26);
  s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  // Skips the four letters of "junk", so reading begins at "[S]".
  s.SetPosition(4);
  TQuickIni ini;
  ini.LoadFromStream(&s);
  EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
  EXPECT_EQ(ini.SectionIndex("T"), -1);
  // A null stream leaves the text loaded before in place.
  ini.LoadFromStream(nullptr);
  EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
}
