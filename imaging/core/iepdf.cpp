/*
 * Builds the objects of a PDF document and writes them out as a file. Arrays and dictionaries own
 * their values and write them recursively, while objects in the document's list refer to each
 * other by number. A document is assembled with the catalog first, then its pages, then the page
 * tree that links them. Writing goes header, objects, then cross-reference table and trailer,
 * because the table needs the offsets recorded while the objects were written.
 */
#include "imaging/core/iepdf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/SysUtils.h"

namespace imaging {

namespace {

void Put(platform::TStream& s, const char* text, size_t n) {
  s.WriteBuffer(text, static_cast<int64_t>(n));
}

void Put(platform::TStream& s, const std::string& text) {
  Put(s, text.data(), text.size());
}

// Null is accepted, and an object marked NotOwned is left to whoever holds it, so a container can
// point to it without deleting it.
void DeleteOwned(TIEPDFObject* o) {
  if (o && !o->NotOwned) delete o;
}

// The characters that end a name or start another token.
bool IsDelimiter(unsigned char c) {
  // strchr also matches the terminating zero, hence the separate test for it.
  return std::strchr("()<>[]{}/%", c) != nullptr && c != 0;
}

}  // namespace

// ---- Simple objects

void TIEPDFRefObject::Write(platform::TStream& stream) {
  Offset = stream.Position();
  Put(stream, std::to_string(Number) + " " + std::to_string(Generation) + " R");
}

void TIEPDFBooleanObject::Write(platform::TStream& stream) {
  Offset = stream.Position();
  Put(stream, Value ? "true" : "false");
}

void TIEPDFNumericObject::Write(platform::TStream& stream) {
  Offset = stream.Position();
  // Infinity and NaN have no PDF notation, and to_chars would write them as words.
  if (!std::isfinite(Value)) throw platform::EInvalidOperation("A PDF number must be finite");
  // In fixed notation the largest double takes 309 digits, so the buffer must be far longer than
  // for a shortest form.
  char buf[400];
  // Fixed notation: a shortest form with an exponent ("1e+20") is no PDF number.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed);
  if (ec != std::errc()) throw platform::EInvalidOperation("A PDF number is too long");
  Put(stream, buf, static_cast<size_t>(end - buf));
}

// Parentheses and backslashes are escaped so they cannot end the string early or start an escape:
// a(b) is written as (a\(b\)). A raw carriage return would be read back as a line feed, so line
// ends are escaped too. Other bytes pass unchanged.
void TIEPDFStringObject::Write(platform::TStream& stream) {
  Offset = stream.Position();
  std::string out;
  out.reserve(Text.size() + 2);
  out += '(';
  for (char c : Text) {
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '(':
      case ')':
      case '\\':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
  }
  out += ')';
  Put(stream, out);
}

void TIEPDFNameObject::Write(platform::TStream& stream) {
  Offset = stream.Position();
  std::string out = "/";
  // Taking the bytes as unsigned keeps values above 127 to two hex digits. The name "A B#" becomes
  // /A#20B#23; the '#' itself must be escaped because it introduces such a code.
  for (unsigned char c : Name) {
    if (c >= '!' && c <= '~' && c != '#' && !IsDelimiter(c)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "#%02X", c);
      out += hex;
    }
  }
  Put(stream, out);
}

// ---- Arrays

TIEPDFArrayObject::~TIEPDFArrayObject() {
  for (TIEPDFObject* o : items_) DeleteOwned(o);
}

// The array deletes the item later unless it is NotOwned. Write calls every item, so null must not
// be added.
TIEPDFObject* TIEPDFArrayObject::Add(TIEPDFObject* item) {
  items_.push_back(item);
  return item;
}

void TIEPDFArrayObject::Write(platform::TStream& stream) {
  Offset = stream.Position();
  Put(stream, "[", 1);
  for (TIEPDFObject* o : items_) {
    o->Write(stream);
    // The space keeps neighbouring items such as two numbers from running together.
    Put(stream, " ", 1);
  }
  Put(stream, "]", 1);
}

// ---- Dictionaries

TIEPDFDictionaryObject::~TIEPDFDictionaryObject() {
  for (auto& [key, value] : items_) DeleteOwned(value);
}

// Appends without looking for the key, so a repeated key is written twice and Find returns the
// first; Set is the one that replaces.
TIEPDFObject* TIEPDFDictionaryObject::Add(const std::string& key, TIEPDFObject* value) {
  items_.emplace_back(key, value);
  return value;
}

TIEPDFObject* TIEPDFDictionaryObject::Insert(int index, const std::string& key,
                                             TIEPDFObject* value) {
  // A negative index inserts at the front, and one past the end appends.
  const size_t at = std::min(static_cast<size_t>(std::max(index, 0)), items_.size());
  items_.emplace(items_.begin() + static_cast<std::ptrdiff_t>(at), key, value);
  return value;
}

TIEPDFObject* TIEPDFDictionaryObject::Set(const std::string& key, TIEPDFObject* value) {
  for (auto& [k, v] : items_)
    if (k == key) {
      // Setting the value already stored must not delete it, or the entry would point to freed
      // memory.
      if (v != value) DeleteOwned(v);
      v = value;
      return value;
    }
  return Add(key, value);
}

TIEPDFObject* TIEPDFDictionaryObject::Find(const std::string& key) const {
  for (const auto& [k, v] : items_)
    if (k == key) return v;
  return nullptr;
}

void TIEPDFDictionaryObject::Write(platform::TStream& stream) {
  Offset = stream.Position();
  Put(stream, "<< ", 3);
  for (auto& [key, value] : items_) {
    Put(stream, "/" + key + " ");
    value->Write(stream);
    Put(stream, "\n", 1);
  }
  Put(stream, ">>", 2);
}

// ---- Streams

TIEPDFStreamObject::TIEPDFStreamObject() {
  // Reserves the Length entry as the first one; Write replaces its value with the real size.
  dictionary_.Add("Length", new TIEPDFNumericObject(0));
}

TIEPDFStreamObject::TIEPDFStreamObject(const void* buffer, int64_t length) : TIEPDFStreamObject() {
  const auto* p = static_cast<const uint8_t*>(buffer);
  // A zero or negative length leaves the stream empty, and the buffer is then not read.
  if (length > 0) data_.assign(p, p + length);
}

TIEPDFStreamObject::TIEPDFStreamObject(std::vector<uint8_t>&& data) : TIEPDFStreamObject() {
  data_ = std::move(data);
}

void TIEPDFStreamObject::Write(platform::TStream& stream) {
  Offset = stream.Position();
  // Counts only the data, not the line break written before endstream.
  dictionary_.Set("Length", new TIEPDFNumericObject(static_cast<double>(data_.size())));
  dictionary_.Write(stream);
  Put(stream, "\nstream\n", 8);
  if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
  Put(stream, "\nendstream", 10);
}

// ---- Documents

void PDFWriteText(platform::TStream& stream, const std::string& text) {
  Put(stream, text);
}

void PDFWriteLine(platform::TStream& stream, const std::string& text) {
  Put(stream, text + "\n");
}

void PDFWriteHeader(platform::TStream& stream) {
  PDFWriteLine(stream, "%PDF-1.4");
  // Bytes above 127 in a comment near the start tell programs that the file is binary, not text.
  PDFWriteLine(stream, "%\xC8\xD2\xF0\xFE");
}

void PDFWriteObjects(platform::TStream& stream, TIEPDFObjectList& objects) {
  for (auto& o : objects) {
    const int64_t start = stream.Position();
    PDFWriteLine(stream, std::to_string(o->ObjectNumber) + " 0 obj");
    o->Write(stream);
    PDFWriteLine(stream, "");
    PDFWriteLine(stream, "endobj");
    // Each object's own Write set Offset to the start of its body. The cross-reference table must
    // point to the "N 0 obj" line instead, so the earlier position is stored last.
    o->Offset = start;
  }
}

// Call this after PDFWriteObjects has set the offsets. Entries carry no numbers and follow list
// order, so the objects must be numbered 1, 2, 3 and so on in that order. The text is gathered
// first, so an offset that is too large throws before any of the table is written.
void PDFWriteXRefAndTrailer(platform::TStream& stream, const TIEPDFObjectList& objects,
                            const TIEPDFDictionaryObject& info) {
  const int64_t xref = stream.Position();
  // One more than the objects, for the free entry with number 0 that heads the table.
  const std::string size = std::to_string(objects.size() + 1);
  std::string table = "xref\n0 " + size + "\n0000000000 65535 f \n";
  for (const auto& o : objects) {
    // The table's entries have room for ten digits.
    if (o->Offset < 0 || o->Offset > 9999999999LL)
      throw platform::EInvalidOperation(
          "A PDF file cannot hold an object past 9,999,999,999 bytes");
    char entry[24];
    // Every entry must be exactly 20 bytes, including the space before the line break, since
    // readers find entries by multiplication.
    std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(o->Offset));
    table += entry;
  }
  // The root is fixed as object 1, which is why the catalog has to be created before any other
  // object.
  table += "trailer\n<< /Size " + size + "\n/Root 1 0 R\n/Info " +
           std::to_string(info.ObjectNumber) + " 0 R\n>>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
  Put(stream, table);
}

TIEPDFDictionaryObject* PDFCreateCatalog(TIEPDFObjectList& objects) {
  auto catalog = std::make_unique<TIEPDFDictionaryObject>();
  catalog->Add("Type", new TIEPDFNameObject("Catalog"));
  return PDFAddObject(objects, std::move(catalog));
}

// Call this once all pages exist, as Kids and Count are taken from the list as it stands. The root
// joins the objects before the loop because each page's Parent refers to its number.
TIEPDFDictionaryObject* PDFCreatePages(TIEPDFObjectList& objects, const TIEPDFPageList& pages) {
  TIEPDFDictionaryObject* root = PDFAddObject(objects, std::make_unique<TIEPDFDictionaryObject>());
  root->Add("Type", new TIEPDFNameObject("Pages"));
  auto kids = std::make_unique<TIEPDFArrayObject>();
  for (TIEPDFDictionaryObject* page : pages) {
    kids->Add(new TIEPDFRefObject(page->ObjectNumber, 0));
    page->Set("Parent", new TIEPDFRefObject(root->ObjectNumber, 0));
  }
  root->Add("Kids", std::move(kids));
  root->Add("Count", new TIEPDFNumericObject(static_cast<double>(pages.size())));
  auto* catalog = dynamic_cast<TIEPDFDictionaryObject*>(objects.front().get());
  if (!catalog) throw platform::EInvalidOperation("The first PDF object must be the catalog");
  catalog->Set("Pages", new TIEPDFRefObject(root->ObjectNumber, 0));
  return root;
}

// The object list owns the page, and pages only keeps a pointer to it. Null resources leave the
// entry out. The page has no Parent until PDFCreatePages runs.
TIEPDFDictionaryObject* PDFCreatePage(TIEPDFObjectList& objects, TIEPDFPageList& pages,
                                      const TIEPDFObject* resources,
                                      std::unique_ptr<TIEPDFArrayObject> mediaBox,
                                      int32_t contentsNumber) {
  auto page = std::make_unique<TIEPDFDictionaryObject>();
  page->Add("Type", new TIEPDFNameObject("Page"));
  if (resources) page->Add("Resources", new TIEPDFRefObject(resources->ObjectNumber, 0));
  page->Add("MediaBox", std::move(mediaBox));
  page->Add("Contents", new TIEPDFRefObject(contentsNumber, 0));
  TIEPDFDictionaryObject* raw = PDFAddObject(objects, std::move(page));
  pages.push_back(raw);
  return raw;
}

}  // namespace imaging
