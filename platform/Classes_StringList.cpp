/*
 * Builds the list operations on a few storage primitives: the TStrings code reaches its lines
 * through virtual Count, Strings, Insert and Delete, while TStringList supplies them from a vector
 * of text and object pairs. Changes end in Changed, which fires OnChange at once or, between
 * BeginUpdate and EndUpdate, leaves a flag for the outermost EndUpdate to act on. Text and comma
 * text are parsed by clearing the list and adding piece by piece inside such a bracket. A sorted
 * TStringList finds strings by binary search, so its items must stay ordered by CompareStrings;
 * inserting at an index or replacing text is refused there.
 */
#include "platform/Classes_StringList.h"

#include <algorithm>

namespace platform {

// --- TStrings

void TStrings::IndexError(int index) {
  throw EStringListError(Format("List index out of bounds (%d)", index));
}

int TStrings::CompareStrings(const std::string& a, const std::string& b) const {
  return CompareText(a, b);
}

// Inside an update bracket the change is just remembered, however many follow, so a long batch
// costs one notification.
void TStrings::Changed() {
  if (updateCount_ > 0) {
    changedWhileUpdating_ = true;
    return;
  }
  if (OnChange) OnChange(this);
}

// Brackets nest: the count must fall back to 0 before anything fires, and an EndUpdate with no
// open bracket does nothing. The flag is cleared before Changed runs, so an OnChange handler that
// opens its own bracket starts with a clean state.
void TStrings::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0 && changedWhileUpdating_) {
    changedWhileUpdating_ = false;
    Changed();
  }
}

// Default replacement for a descendant without in-place storage: the line is removed and put back
// at the same index. The object is read first because Delete takes it away with the line.
void TStrings::SetStrings(int index, const std::string& s) {
  TObject* obj = Objects(index);
  BeginUpdate();
  Delete(index);
  InsertObject(index, s, obj);
  EndUpdate();
}

void TStrings::InsertObject(int index, const std::string& s, TObject* obj) {
  BeginUpdate();
  Insert(index, s);
  SetObjects(index, obj);
  EndUpdate();
}

int TStrings::Add(const std::string& s) {
  int index = Count();
  Insert(index, s);
  return index;
}

// The object goes to the index Add returns, not to the last line, since an override of Add may
// place the string elsewhere.
int TStrings::AddObject(const std::string& s, TObject* obj) {
  BeginUpdate();
  int index = Add(s);
  SetObjects(index, obj);
  EndUpdate();
  return index;
}

void TStrings::AddStrings(const TStrings& other) {
  BeginUpdate();
  for (int i = 0; i < other.Count(); ++i) AddObject(other.Strings(i), other.Objects(i));
  EndUpdate();
}

// Assigning a list to itself must stop here, as Clear would empty the source before it is copied.
void TStrings::Assign(const TStrings& other) {
  if (&other == this) return;
  BeginUpdate();
  Clear();
  AddStrings(other);
  EndUpdate();
}

// The target index counts in the list after the removal, so the line ends up exactly at that
// index: moving 0 to 2 in a, b, c, d gives b, c, d and then b, c, a, d.
void TStrings::Move(int from, int to) {
  if (from == to) return;
  std::string s = Strings(from);
  TObject* obj = Objects(from);
  BeginUpdate();
  Delete(from);
  InsertObject(to, s, obj);
  EndUpdate();
}

void TStrings::Exchange(int a, int b) {
  // Both lines and both objects are copied out before the first write, which would otherwise
  // overwrite one side of the swap.
  std::string sa = Strings(a), sb = Strings(b);
  TObject *oa = Objects(a), *ob = Objects(b);
  BeginUpdate();
  SetStrings(a, sb);
  SetObjects(a, ob);
  SetStrings(b, sa);
  SetObjects(b, oa);
  EndUpdate();
}

int TStrings::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Strings(i), s) == 0) return i;
  return -1;
}

int TStrings::IndexOfObject(const TObject* obj) const {
  for (int i = 0; i < Count(); ++i)
    if (Objects(i) == obj) return i;
  return -1;
}

std::string TStrings::Names(int index) const {
  std::string s = Strings(index);
  size_t p = s.find('=');
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

// Splits at the first equals sign, so "a=b=c" has the name "a" and the value "b=c". A line without
// one gives an empty value.
std::string TStrings::ValueFromIndex(int index) const {
  std::string s = Strings(index);
  size_t p = s.find('=');
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

// Lines without an equals sign are skipped, even when the name sought is empty. Names are compared
// through CompareStrings, so a case-sensitive TStringList matches them by case too.
int TStrings::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    std::string s = Strings(i);
    size_t p = s.find('=');
    if (p != std::string::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
  }
  return -1;
}

// An empty result means either that the name is absent or that its value is empty; IndexOfName
// tells the two apart.
std::string TStrings::Values(const std::string& name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValues(const std::string& name, const std::string& value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  if (i < 0) {
    Add(name + "=" + value);
    return;
  }
  // A sorted list refuses SetStrings; deleting and adding keeps it ordered.
  if (auto* list = dynamic_cast<TStringList*>(this); list && list->Sorted()) {
    BeginUpdate();
    // Fetched before Delete so that the object stays attached to the name when its value changes.
    TObject* obj = Objects(i);
    Delete(i);
    AddObject(name + "=" + value, obj);
    EndUpdate();
    return;
  }
  SetStrings(i, name + "=" + value);
}

std::string TStrings::Text() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    out += Strings(i);
    out += '\n';
  }
  return out;
}

// A line ends at a break or at the end of the text, so "a\n" gives one line, while "a\n\nb" gives
// three with an empty one in the middle. Empty text leaves an empty list.
void TStrings::SetText(const std::string& text) {
  BeginUpdate();
  Clear();
  size_t p = 0, n = text.size();
  while (p < n) {
    size_t start = p;
    while (p < n && text[p] != '\r' && text[p] != '\n') ++p;
    Add(text.substr(start, p - start));
    // A CR and an LF directly after it are consumed together as one break. In the reverse order
    // they count as two, giving an empty line between.
    if (p < n && text[p] == '\r') ++p;
    if (p < n && text[p] == '\n') ++p;
  }
  EndUpdate();
}

namespace {

bool IsBlank(char c) {
  return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::string TStrings::CommaText() const {
  // A lone empty string needs its quotes: written bare it would give the same empty text as a list
  // with no lines.
  if (Count() == 1 && Strings(0).empty()) return "\"\"";
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    std::string s = Strings(i);
    // Every character up to the space counts, control characters included, because the parser ends
    // an unquoted item at them. For example, the lines x y and c"d become "x y","c""d".
    bool quote = std::any_of(s.begin(), s.end(), [](char c) {
      return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',';
    });
    if (quote) {
      std::string q = "\"";
      for (char c : s) {
        if (c == '"') q += '"';
        q += c;
      }
      q += '"';
      s = std::move(q);
    }
    if (i > 0) out += ',';
    out += s;
  }
  return out;
}

// Blanks separate items just as commas do, so a b,c gives three lines. Quotes matter only at the
// start of an item; later in an unquoted item they are ordinary characters.
void TStrings::SetCommaText(const std::string& text) {
  BeginUpdate();
  Clear();
  size_t p = 0, n = text.size();
  while (p < n && IsBlank(text[p])) ++p;
  while (p < n) {
    std::string s;
    if (text[p] == '"') {
      // A doubled quote stands for one; an unclosed string runs to the end.
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            s += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s += text[p++];
      }
    } else {
      size_t start = p;
      while (p<n&& static_cast<unsigned char>(text[p])> ' ' && text[p] != ',') ++p;
      s = text.substr(start, p - start);
    }
    Add(s);
    while (p < n && IsBlank(text[p])) ++p;
    if (p < n && text[p] == ',') {
      // A comma as the very last character announces one more, empty item, which the loop would
      // not reach. Thus a lone comma reads back as two empty lines, matching what CommaText writes
      // for them.
      if (p + 1 == n) Add(std::string());
      do ++p;
      while (p < n && IsBlank(text[p]));
    }
  }
  EndUpdate();
}

void TStrings::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TStrings::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// Reads what lies between the position and the end; with nothing left, the list is simply cleared.
// The size is held at 0 or above before the cast, as a negative one would turn into a huge
// unsigned length.
void TStrings::LoadFromStream(TStream& stream) {
  int64_t n = stream.Size() - stream.Position();
  std::string text(static_cast<size_t>(std::max<int64_t>(n, 0)), '\0');
  if (n > 0) stream.ReadBuffer(text.data(), n);
  SetText(text);
}

void TStrings::SaveToStream(TStream& stream) const {
  std::string text = Text();
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// --- TStringList

void TStringList::CheckIndex(int index, bool allowEnd) const {
  // The index equal to Count is valid just for insertion, where it means appending.
  if (index < 0 || index > Count() || (index == Count() && !allowEnd)) IndexError(index);
}

// The case-sensitive order is that of std::string, reduced to -1, 0 or 1.
int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
  if (!caseSensitive_) return CompareText(a, b);
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string TStringList::Strings(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].text;
}

void TStringList::SetStrings(int index, const std::string& s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted string list");
  CheckIndex(index);
  items_[static_cast<size_t>(index)].text = s;
  Changed();
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].object;
}

void TStringList::SetObjects(int index, TObject* obj) {
  CheckIndex(index);
  items_[static_cast<size_t>(index)].object = obj;
  Changed();
}

// Does no checks of its own: callers pass an index from 0 to Count, and on a sorted list one that
// keeps the order.
void TStringList::InsertItem(int index, const std::string& s, TObject* obj) {
  items_.insert(items_.begin() + index, Item{s, obj});
  Changed();
}

void TStringList::Insert(int index, const std::string& s) {
  InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(int index, const std::string& s, TObject* obj) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted string list");
  CheckIndex(index, true);
  InsertItem(index, s, obj);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list changes nothing, so OnChange stays silent.
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

// With dupIgnore the index of the existing string is returned, and that item keeps its old object.
// With dupAccept the new string goes in front of its equals, as Find gives the first match.
int TStringList::AddSorted(const std::string& s, TObject* obj) {
  int index;
  if (Find(s, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(index, s, obj);
  return index;
}

int TStringList::Add(const std::string& s) {
  return AddObject(s, nullptr);
}

int TStringList::AddObject(const std::string& s, TObject* obj) {
  if (sorted_) return AddSorted(s, obj);
  InsertItem(Count(), s, obj);
  return Count() - 1;
}

// Meaningful only while the items are ordered by the current CompareStrings. In a, c the string b
// is not found and index becomes 1; for a string beyond the last, index becomes Count.
bool TStringList::Find(const std::string& s, int& index) const {
  auto it = std::lower_bound(
      items_.begin(), items_.end(), s,
      [this](const Item& a, const std::string& b) { return CompareStrings(a.text, b) < 0; });
  index = static_cast<int>(it - items_.begin());
  return it != items_.end() && CompareStrings(it->text, s) == 0;
}

int TStringList::IndexOf(const std::string& s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  int index;
  return Find(s, index) ? index : -1;
}

void TStringList::Sort() {
  // Stable, so equal strings keep their order from one run to the next.
  std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
    return CompareStrings(a.text, b.text) < 0;
  });
  Changed();
}

// Sorting comes before the flag is set, so the list is in order by the time lookups rely on it.
// Switching off keeps the present order, and duplicates already in the list are not removed.
void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  if (sorted) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool c) {
  if (c == caseSensitive_) return;
  caseSensitive_ = c;
  // The comparison has just changed, and a binary search over the old order could miss strings.
  if (sorted_) Sort();
}

}  // namespace platform
