// A small object model for writing PDF 1.4 files: objects that write their
// own syntax, the list of indirect objects (an object's number is its place
// in the list, from 1), and the routines that write the header, the objects,
// the cross-reference table and the trailer, and build the catalog, the page
// tree and the pages. Nothing here reads PDF.
//
// Every write goes through TStream::WriteBuffer, so a short write raises
// platform::EWriteError and nothing after it is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Classes.h"

namespace imaging {

class TIEPDFObject {
 public:
  TIEPDFObject() = default;
  virtual ~TIEPDFObject() = default;
  TIEPDFObject(const TIEPDFObject&) = delete;
  TIEPDFObject& operator=(const TIEPDFObject&) = delete;

  // Writes the object's PDF syntax; first notes the position in Offset.
  virtual void Write(platform::TStream& stream) = 0;

  int32_t ObjectNumber = 0;  // 0 for a direct object
  int64_t Offset = 0;        // where the object was last written
  // Arrays and dictionaries leave an element with this flag alive when they
  // are freed: its owner is someone else.
  bool NotOwned = false;
};

class TIEPDFRefObject : public TIEPDFObject {
 public:
  TIEPDFRefObject(int32_t objectNumber, int32_t generation)
      : Number(objectNumber), Generation(generation) {}
  void Write(platform::TStream& stream) override;
  int32_t Number, Generation;
};

class TIEPDFBooleanObject : public TIEPDFObject {
 public:
  explicit TIEPDFBooleanObject(bool value) : Value(value) {}
  void Write(platform::TStream& stream) override;
  bool Value;
};

// Written in plain decimal with a dot, the shortest text that reads back as
// the same double, never with an exponent (PDF has none).
class TIEPDFNumericObject : public TIEPDFObject {
 public:
  explicit TIEPDFNumericObject(double value) : Value(value) {}
  void Write(
      platform::TStream& stream) override;  // raises EInvalidOperation for NaN and infinities
  double Value;
};

// Bytes between parentheses, with the escapes that keep them apart from the
// syntax around them.
class TIEPDFStringObject : public TIEPDFObject {
 public:
  explicit TIEPDFStringObject(std::string text) : Text(std::move(text)) {}
  void Write(platform::TStream& stream) override;
  std::string Text;
};

// The name without its slash; bytes that cannot stand in a name as they are
// (outside "!" to "~", the delimiters and "#" itself) are written as "#" and
// two hexadecimal digits, so the name reads back as it was given.
class TIEPDFNameObject : public TIEPDFObject {
 public:
  explicit TIEPDFNameObject(std::string name) : Name(std::move(name)) {}
  void Write(platform::TStream& stream) override;
  std::string Name;
};

class TIEPDFArrayObject : public TIEPDFObject {
 public:
  TIEPDFArrayObject() = default;
  ~TIEPDFArrayObject() override;
  void Write(platform::TStream& stream) override;
  // Takes the element (unless it is flagged NotOwned); returns it.
  TIEPDFObject* Add(TIEPDFObject* item);
  template <class T>
  T* Add(std::unique_ptr<T> item) {
    return static_cast<T*>(Add(static_cast<TIEPDFObject*>(item.release())));
  }
  int Count() const { return static_cast<int>(items_.size()); }
  TIEPDFObject* Item(int index) const { return items_[static_cast<size_t>(index)]; }

 private:
  std::vector<TIEPDFObject*> items_;
};

class TIEPDFDictionaryObject : public TIEPDFObject {
 public:
  TIEPDFDictionaryObject() = default;
  ~TIEPDFDictionaryObject() override;
  void Write(platform::TStream& stream) override;
  // Appends the pair, or inserts it before pair Index; the dictionary takes
  // the value unless it is flagged NotOwned. Returns the value.
  TIEPDFObject* Add(const std::string& key, TIEPDFObject* value);
  TIEPDFObject* Insert(int index, const std::string& key, TIEPDFObject* value);
  template <class T>
  T* Add(const std::string& key, std::unique_ptr<T> value) {
    return static_cast<T*>(Add(key, static_cast<TIEPDFObject*>(value.release())));
  }
  // Replaces the value of Key (the first pair with it), or appends the pair.
  TIEPDFObject* Set(const std::string& key, TIEPDFObject* value);
  // The value of the first pair with Key, or null.
  TIEPDFObject* Find(const std::string& key) const;
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Key(int index) const { return items_[static_cast<size_t>(index)].first; }

 private:
  std::vector<std::pair<std::string, TIEPDFObject*>> items_;
};

// Its dictionary holds "Length", which Write sets to the data's size.
class TIEPDFStreamObject : public TIEPDFObject {
 public:
  TIEPDFStreamObject();
  // A copy of the bytes.
  TIEPDFStreamObject(const void* buffer, int64_t length);
  // Takes the bytes over without copying them.
  explicit TIEPDFStreamObject(std::vector<uint8_t>&& data);
  void Write(platform::TStream& stream) override;
  TIEPDFDictionaryObject& Dictionary() { return dictionary_; }
  std::vector<uint8_t>& Data() { return data_; }

 private:
  TIEPDFDictionaryObject dictionary_;
  std::vector<uint8_t> data_;
};

// The indirect objects of one document, which it owns; object n is at index n - 1.
using TIEPDFObjectList = std::vector<std::unique_ptr<TIEPDFObject>>;
// The page dictionaries of a document, in page order (owned by its object list).
using TIEPDFPageList = std::vector<TIEPDFDictionaryObject*>;

void PDFWriteText(platform::TStream& stream, const std::string& text);
void PDFWriteLine(platform::TStream& stream, const std::string& text);  // Text and a line feed

// Appends Object, numbers it with the new count and returns it.
template <class T>
T* PDFAddObject(TIEPDFObjectList& objects, std::unique_ptr<T> object) {
  T* raw = object.get();
  objects.push_back(std::move(object));
  raw->ObjectNumber = static_cast<int32_t>(objects.size());
  return raw;
}

// "%PDF-1.4" and a comment of four bytes above 127, which tells file
// transfers that the file is binary.
void PDFWriteHeader(platform::TStream& stream);
// Each object as "n 0 obj", its text and "endobj"; each notes the start of
// its "obj" line as its Offset for the cross-reference table.
void PDFWriteObjects(platform::TStream& stream, TIEPDFObjectList& objects);
// The cross-reference table of the objects as written, and the trailer with
// the catalog (object 1) as root and Info as the information dictionary.
void PDFWriteXRefAndTrailer(platform::TStream& stream, const TIEPDFObjectList& objects,
                            const TIEPDFDictionaryObject& info);

// The catalog, registered; it must be the first object.
TIEPDFDictionaryObject* PDFCreateCatalog(TIEPDFObjectList& objects);
// The page tree root over every page, registered; gives each page its
// "Parent" and the catalog its "Pages".
TIEPDFDictionaryObject* PDFCreatePages(TIEPDFObjectList& objects, const TIEPDFPageList& pages);
// A page dictionary ("Resources" only when Resources is given), registered
// and appended to Pages; it takes MediaBox.
TIEPDFDictionaryObject* PDFCreatePage(TIEPDFObjectList& objects, TIEPDFPageList& pages,
                                      const TIEPDFObject* resources,
                                      std::unique_ptr<TIEPDFArrayObject> mediaBox,
                                      int32_t contentsNumber);

}  // namespace imaging
