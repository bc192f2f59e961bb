/*
 * Pins down how TStringList edits, sorts, looks up and converts its lines. Most tests fill a list
 * through one call and compare all its lines at once through Lines, so order, count and spelling
 * are checked together. Look-ups ignore case, while the lines keep the case they were given. The
 * text, comma text, file and stream forms are checked by reading them back into lists.
 */
#include <gtest/gtest.h>

#include "platform/Classes_StringList.h"
#include "platform/tests/TempDir.h"

namespace platform {
namespace {

std::vector<std::string> Lines(const TStrings& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.Count(); ++i) out.push_back(s.Strings(i));
  return out;
}

TEST(StringListTest, EditingAndIndexOfIgnoresCase) {
  TStringList l;
  int changes = 0;
  // Each of the five edits below reports once, which gives 5. The two adds between BeginUpdate and
  // EndUpdate report together as one, which gives 6.
  l.OnChange = [&](TObject*) { ++changes; };
  l.Add("beta");
  l.Insert(0, "Alpha");
  l.Add("gamma");
  l.Delete(2);
  l.SetStrings(1, "Beta2");
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"Alpha", "Beta2"}));
  EXPECT_EQ(l.IndexOf("ALPHA"), 0);
  EXPECT_EQ(l.IndexOf("none"), -1);
  EXPECT_EQ(changes, 5);
  l.BeginUpdate();
  l.Add("x");
  l.Add("y");
  l.EndUpdate();
  EXPECT_EQ(changes, 6);
  // The list holds Alpha, Beta2, x and y, so 4 is one past the last index. The refused calls leave
  // the list as it was, which is why the object added next lands at index 4.
  EXPECT_THROW(l.Strings(4), EStringListError);
  EXPECT_THROW(l.Delete(-1), EStringListError);
  EXPECT_THROW(l.Insert(9, "z"), EStringListError);
  TObject obj;
  l.AddObject("o", &obj);
  EXPECT_EQ(l.Objects(4), &obj);
  EXPECT_EQ(l.IndexOfObject(&obj), 4);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

// The order and the duplicate rule are set before the first line goes in, so each Add finds its
// own place. "BANANA" equals "Banana" without case: it is dropped, put before its equal, or
// refused with the list unchanged.
TEST(StringListTest, SortedAddAndDuplicates) {
  struct Case {
    const char* name;
    TDuplicates dup;
    std::vector<std::string> expect;
    bool raises;
  };
  const Case cases[] = {
      {"ignore", dupIgnore, {"apple", "Banana", "cherry"}, false},
      {"accept", dupAccept, {"apple", "BANANA", "Banana", "cherry"}, false},
      {"error", dupError, {"apple", "Banana", "cherry"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringList l;
    l.SetSorted(true);
    l.SetDuplicates(c.dup);
    l.Add("cherry");
    l.Add("Banana");
    l.Add("apple");
    if (c.raises)
      EXPECT_THROW(l.Add("BANANA"), EStringListError);
    else
      l.Add("BANANA");
    EXPECT_EQ(Lines(l), c.expect);
    int index = -1;
    // Among equal lines Find gives the first, so the index is 1 even when both spellings are held.
    EXPECT_TRUE(l.Find("banana", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(l.Find("blueberry", index));
    // For a missing text Find still sets the index, to the place where the text would go: before
    // "cherry", which is 2 in a list of three and 3 in a list of four.
    EXPECT_EQ(index, static_cast<int>(c.expect.size()) - 1);
    // A sorted list decides the places itself, so calls that put a text at a given index raise.
    EXPECT_THROW(l.Insert(0, "x"), EStringListError);
    EXPECT_THROW(l.SetStrings(0, "x"), EStringListError);
  }
}

TEST(StringListTest, SortIsCaseInsensitiveAndDuplicatesAllowedUnsorted) {
  TStringList l;
  l.SetDuplicates(dupError);  // only a sorted list checks
  // "A" and "a" are equal without case, yet neither filling nor sorting the list raises under
  // dupError. Digits compare as characters, so "10" comes before "9".
  l.SetCommaText("b,A,a,_x,C,10,9");
  l.Sort();
  // Letters compare as upper case, so "_" (after "Z") sorts last.
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"10", "9", "A", "a", "b", "C", "_x"}));
}

// A line splits at its first "=", so "height=20=x" has the value "20=x". A line without "=" has no
// name and no value, but "=empty" does have a name, the empty one, and is found by it.
TEST(StringListTest, NamesAndValues) {
  TStringList l;
  l.SetText("Width=10\nplain line\nheight=20=x\nWIDTH=99\n=empty\n");
  EXPECT_EQ(l.Names(0), "Width");
  EXPECT_EQ(l.Names(1), "");
  EXPECT_EQ(l.ValueFromIndex(1), "");
  EXPECT_EQ(l.Values("width"), "10");  // first match
  EXPECT_EQ(l.Values("HEIGHT"), "20=x");
  EXPECT_EQ(l.Values(""), "empty");
  EXPECT_EQ(l.IndexOfName("plain line"), -1);
  // The whole line is replaced, and the name takes the spelling given here. A name not found is
  // added as a new last line.
  l.SetValues("height", "5");
  EXPECT_EQ(l.Strings(2), "height=5");
  l.SetValues("Depth", "7");
  EXPECT_EQ(l.Strings(5), "Depth=7");
  // An empty value removes the first line of that name. The lines after it move up by one, so
  // "WIDTH=99" goes from index 3 to 2.
  l.SetValues("width", "");
  EXPECT_EQ(l.IndexOfName("width"), 2);  // the second "WIDTH" remains
  TStringList sorted;
  sorted.SetSorted(true);
  sorted.Add("b=1");
  sorted.Add("a=2");
  // SetValues has to work on a sorted list too, although SetStrings raises there, and the changed
  // line must stand in its sorted place.
  sorted.SetValues("B", "3");
  EXPECT_EQ(Lines(sorted), (std::vector<std::string>{"a=2", "B=3"}));
}

// A break ends a line and does not start another, so "b\n" adds no empty line at the end. "\r\n"
// is one break, but "\n\r" is two, which gives "a" and an empty line.
TEST(StringListTest, TextSplitsOnAnyLineBreak) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\n\r", {"a", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(Lines(l), c.lines);
  }
  TStringList l;
  l.SetText("x\r\ny");
  // Text ends every line with "\n", the last one included, whatever breaks were read.
  EXPECT_EQ(l.Text(), "x\ny\n");
}

// A line with a blank, a comma or a quote is quoted, with inner quotes doubled. A single empty
// line is written as two quotes, because an empty text already stands for a list without lines.
TEST(StringListTest, CommaTextQuoting) {
  struct Case {
    std::vector<std::string> lines;
    const char* text;
  };
  const Case cases[] = {
      {{"a", "b", "c"}, "a,b,c"},
      {{"two words", "x"}, "\"two words\",x"},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{""}, "\"\""},
      {{"a", "", "b"}, "a,,b"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList l;
    for (const auto& s : c.lines) l.Add(s);
    EXPECT_EQ(l.CommaText(), c.text);
    TStringList back;
    back.SetCommaText(c.text);
    EXPECT_EQ(Lines(back), c.lines);
  }
  // Texts that are only read, since CommaText would write these lines differently. A comma at the
  // end adds an empty line, a missing closing quote is taken as the end of the text, and a closing
  // quote ends its line even without a comma.
  struct Parse {
    const char* text;
    std::vector<std::string> lines;
  };
  const Parse parses[] = {
      {"  a b ,c", {"a", "b", "c"}},  // unquoted blanks separate
      {"a,", {"a", ""}},
      {"\"open", {"open"}},
      {"\"ab\"cd,e", {"ab", "cd", "e"}},
  };
  for (const Parse& p : parses) {
    SCOPED_TRACE(p.text);
    TStringList l;
    l.SetCommaText(p.text);
    EXPECT_EQ(Lines(l), p.lines);
  }
}

TEST(StringListTest, FileAndStreamRoundTrip) {
  testing::TempDir dir;
  TStringList l;
  l.SetCommaText("one,two,\"three four\"");
  l.SaveToFile(dir.File("list.txt"));
  TStringList back;
  back.LoadFromFile(dir.File("list.txt"));
  EXPECT_EQ(Lines(back), Lines(l));
  EXPECT_THROW(back.LoadFromFile(dir.File("missing.txt")), EFOpenError);

  TMemoryStream m;
  m.WriteBuffer("skip", 4);
  l.SaveToStream(m);
  // The list is read from the stream's position to the end. Starting at 0 would take "skip" in as
  // part of the text.
  m.SetPosition(4);
  back.LoadFromStream(m);
  EXPECT_EQ(Lines(back), Lines(l));
}

}  // namespace
}  // namespace platform
