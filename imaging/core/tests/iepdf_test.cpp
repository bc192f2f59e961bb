// The PDF object model: each object's syntax, the cross-reference table and
// the page tree.
#include "imaging/core/iepdf.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace imaging;

namespace {

// Writes the object to a fresh stream, so the text starts with the object's own first byte.
std::string Text(TIEPDFObject& o) {
  platform::TMemoryStream s;
  o.Write(s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// Reads the whole buffer from its start, whatever the stream position, so a test can look at a
// stream in the middle of writing.
std::string Text(platform::TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// Tells when it is freed.
struct Watched : TIEPDFBooleanObject {
  // The flag belongs to the caller and must outlive the object, since the destructor writes to it.
  explicit Watched(bool* freed) : TIEPDFBooleanObject(true), freed_(freed) {}
  ~Watched() override { *freed_ = true; }
  bool* freed_;
};

}  // namespace

TEST(PdfObjects, EachKindWritesItsSyntax) {
  struct Case {
    const char* name;
    // The unique_ptr makes Case movable but not copyable, so the vector is filled with push_back;
    // a braced list would have to copy.
    std::unique_ptr<TIEPDFObject> object;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"reference", std::make_unique<TIEPDFRefObject>(5, 0), "5 0 R"});
  cases.push_back({"false", std::make_unique<TIEPDFBooleanObject>(false), "false"});
  cases.push_back({"true", std::make_unique<TIEPDFBooleanObject>(true), "true"});
  cases.push_back({"half", std::make_unique<TIEPDFNumericObject>(0.5), "0.5"});
  cases.push_back({"whole", std::make_unique<TIEPDFNumericObject>(595), "595"});
  cases.push_back({"negative", std::make_unique<TIEPDFNumericObject>(-12.25), "-12.25"});
  cases.push_back(
      {"huge, no exponent", std::make_unique<TIEPDFNumericObject>(1e20), "100000000000000000000"});
  cases.push_back({"escapes", std::make_unique<TIEPDFStringObject>("a(b)c\\\r\t\n\b\f"),
                   "(a\\(b\\)c\\\\\\r\\t\\n\\b\\f)"});
  cases.push_back({"other bytes as they are", std::make_unique<TIEPDFStringObject>("\xFE\xFF\x01"),
                   "(\xFE\xFF\x01)"});
  cases.push_back({"name with a blank", std::make_unique<TIEPDFNameObject>("A B"), "/A#20B"});
  // A "#" or a delimiter left as it stands would read back as another name.
  cases.push_back({"name with number sign and delimiters",
                   std::make_unique<TIEPDFNameObject>("A#(/)"), "/A#23#28#2F#29"});
  cases.push_back({"name beyond ASCII", std::make_unique<TIEPDFNameObject>("\xE9"), "/#E9"});
  cases.push_back({"empty array", std::make_unique<TIEPDFArrayObject>(), "[]"});
  cases.push_back({"empty dictionary", std::make_unique<TIEPDFDictionaryObject>(), "<< >>"});
  auto box = std::make_unique<TIEPDFArrayObject>();
  // The array takes over the raw pointers. Each element is followed by a blank, which explains the
  // one before the closing bracket, while an empty array has none.
  for (int v : {0, 0, 595, 842}) box->Add(new TIEPDFNumericObject(v));
  cases.push_back({"array", std::move(box), "[0 0 595 842 ]"});
  auto dict = std::make_unique<TIEPDFDictionaryObject>();
  dict->Add("Type", new TIEPDFNameObject("Page"));
  dict->Add("Count", new TIEPDFNumericObject(1));
  // Entries are written in list order, not sorted, so inserting at 0 puts First ahead of Type.
  dict->Insert(0, "First", new TIEPDFBooleanObject(true));
  cases.push_back({"dictionary", std::move(dict), "<< /First true\n/Type /Page\n/Count 1\n>>"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(*c.object), c.text);
  }
}

TEST(PdfObjects, NumbersThatPdfCannotHoldRaise) {
  // Creating the object with a NaN is accepted; the exception comes only when it is written.
  TIEPDFNumericObject nan(std::nan(""));
  EXPECT_THROW(Text(nan), platform::EInvalidOperation);
}

TEST(PdfObjects, StreamLengthIsTheDataSizeWhenWritten) {
  TIEPDFStreamObject s;
  // The data is set after construction, so a length fixed by the constructor would be wrong here.
  s.Data() = {1, 2, 3};
  EXPECT_EQ(Text(s), "<< /Length 3\n>>\nstream\n\x01\x02\x03\nendstream");
  const uint8_t bytes[] = {'a', 'b'};
  TIEPDFStreamObject copied(bytes, 2);
  // Length stays in front of Filter, although Filter is added before the stream is written.
  copied.Dictionary().Add("Filter", new TIEPDFNameObject("DCTDecode"));
  EXPECT_EQ(Text(copied), "<< /Length 2\n/Filter /DCTDecode\n>>\nstream\nab\nendstream");
}

TEST(PdfObjects, ContainersLeaveElementsTheyDoNotOwn) {
  // Declared before kept, whose destructor still writes to keptFreed when the test ends.
  bool keptFreed = false, ownedFreed = false;
  auto kept = std::make_unique<Watched>(&keptFreed);
  // Two containers and the unique_ptr all point to this object; without the flag it would be freed
  // more than once.
  kept->NotOwned = true;
  {
    TIEPDFArrayObject array;
    array.Add(kept.get());
    array.Add(new Watched(&ownedFreed));
    TIEPDFDictionaryObject dict;
    dict.Add("K", kept.get());
  }
  EXPECT_FALSE(keptFreed);
  EXPECT_TRUE(ownedFreed);
}

TEST(PdfDocument, CrossReferenceTableAndTrailer) {
  TIEPDFObjectList objects;
  // Adding an object also numbers it, counting from 1, so the number is the list index plus one.
  for (int i = 0; i < 3; ++i) PDFAddObject(objects, std::make_unique<TIEPDFDictionaryObject>());
  const int64_t offsets[] = {15, 100, 2048};
  for (int i = 0; i < 3; ++i) objects[static_cast<size_t>(i)]->Offset = offsets[i];
  EXPECT_EQ(objects[2]->ObjectNumber, 3);
  platform::TMemoryStream s;
  // Stands for 7 bytes already written. The table then starts at 7, the value expected after
  // startxref.
  s.SetSize(7);
  s.SetPosition(7);
  // Only the info dictionary is passed; the root is written as object 1, so the catalog has to be
  // first in the list. Size is 4 because the free entry 0 counts along with the three objects.
  PDFWriteXRefAndTrailer(s, objects, static_cast<TIEPDFDictionaryObject&>(*objects[2]));
  const std::string text = Text(s).substr(7);
  EXPECT_EQ(text,
            "xref\n0 4\n0000000000 65535 f \n"
            "0000000015 00000 n \n0000000100 00000 n \n0000002048 00000 n \n"
            "trailer\n<< /Size 4\n/Root 1 0 R\n/Info 3 0 R\n>>\nstartxref\n7\n%%EOF\n");
}

TEST(PdfDocument, ObjectsNoteWhereTheyStartAndPagesLinkBack) {
  TIEPDFObjectList objects;
  TIEPDFPageList pages;
  TIEPDFDictionaryObject* catalog = PDFCreateCatalog(objects);
  auto box = std::make_unique<TIEPDFArrayObject>();
  box->Add(new TIEPDFNumericObject(0));
  // The third argument becomes the page's Resources, here simply the catalog, and 9 is written as
  // the Contents reference although the list holds no object 9.
  PDFCreatePage(objects, pages, catalog, std::move(box), 9);
  // The root of the page tree is created last and becomes object 3. The catalog's Pages and the
  // page's Parent both have to name it, so this call must come before the objects are written.
  TIEPDFDictionaryObject* root = PDFCreatePages(objects, pages);
  platform::TMemoryStream s;
  PDFWriteHeader(s);
  EXPECT_EQ(Text(s), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  // Sets the Offset of each object as it is written. The header went into the same stream first,
  // and its 15 bytes count towards these offsets.
  PDFWriteObjects(s, objects);
  const std::string text = Text(s);
  EXPECT_EQ(text.substr(static_cast<size_t>(objects[0]->Offset)),
            "1 0 obj\n<< /Type /Catalog\n/Pages 3 0 R\n>>\nendobj\n"
            "2 0 obj\n<< /Type /Page\n/Resources 1 0 R\n/MediaBox [0 ]\n/Contents 9 0 R\n"
            "/Parent 3 0 R\n>>\nendobj\n"
            "3 0 obj\n<< /Type /Pages\n/Kids [2 0 R ]\n/Count 1\n>>\nendobj\n");
  EXPECT_EQ(text.compare(static_cast<size_t>(root->Offset), 7, "3 0 obj"), 0);
}
