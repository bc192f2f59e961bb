// The framework's string lists: TStrings (the abstract list that controls
// expose) and TStringList (the list kept in memory).
//
// Comparisons ignore ASCII case, as the framework's CompareText. Text joins
// lines with a line feed and splits on CR, LF or CRLF; CommaText follows the
// framework's quoting (a string with a blank, comma or quote is written in
// double quotes, a quote inside doubled).
#pragma once

#include <string>
#include <vector>

#include "platform/Classes.h"

namespace platform {

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TObject {
 public:
  // The storage a descendant provides.
  virtual int Count() const = 0;
  virtual std::string Strings(int index) const = 0;
  virtual void SetStrings(int index, const std::string& s);
  virtual TObject* Objects(int index) const {
    (void)index;
    return nullptr;
  }
  virtual void SetObjects(int index, TObject* obj) {
    (void)index;
    (void)obj;
  }
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void InsertObject(int index, const std::string& s, TObject* obj);
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  virtual int Add(const std::string& s);
  virtual int AddObject(const std::string& s, TObject* obj);
  void AddStrings(const TStrings& other);
  void Assign(const TStrings& other);
  void Move(int from, int to);
  void Exchange(int a, int b);
  // Case-insensitive; -1 when absent.
  virtual int IndexOf(const std::string& s) const;
  int IndexOfObject(const TObject* obj) const;

  // "Name=Value" lines. A line without "=" has an empty name.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(const std::string& name) const;
  // An empty value deletes the line; a new name is added at the end.
  void SetValues(const std::string& name, const std::string& value);
  int IndexOfName(const std::string& name) const;

  std::string Text() const;  // every line followed by a line feed
  void SetText(const std::string& text);
  std::string CommaText() const;
  void SetCommaText(const std::string& text);

  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  void LoadFromStream(TStream& stream);  // from the position to the end
  void SaveToStream(TStream& stream) const;

  // Brackets a series of changes so OnChange fires once, at the end.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();

  TNotifyEvent OnChange;

 protected:
  virtual int CompareStrings(const std::string& a, const std::string& b) const;
  void Changed();
  bool Updating() const { return updateCount_ > 0; }
  [[noreturn]] static void IndexError(int index);

 private:
  int updateCount_ = 0;
  bool changedWhileUpdating_ = false;
};

class TStringList : public TStrings {
 public:
  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Strings(int index) const override;
  void SetStrings(int index, const std::string& s) override;  // not on a sorted list
  TObject* Objects(int index) const override;
  void SetObjects(int index, TObject* obj) override;
  void Insert(int index, const std::string& s) override;  // not on a sorted list
  void InsertObject(int index, const std::string& s, TObject* obj) override;
  void Delete(int index) override;
  void Clear() override;
  // On a sorted list the string goes to its place; Duplicates decides what a
  // string already present does.
  int Add(const std::string& s) override;
  int AddObject(const std::string& s, TObject* obj) override;
  int IndexOf(const std::string& s) const override;

  // Binary search of a sorted list: true with the index of the first match,
  // else false with the index where the string would go.
  bool Find(const std::string& s, int& index) const;
  void Sort();
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool c);

 protected:
  int CompareStrings(const std::string& a, const std::string& b) const override;

 private:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };
  void CheckIndex(int index, bool allowEnd = false) const;
  int AddSorted(const std::string& s, TObject* obj);
  void InsertItem(int index, const std::string& s, TObject* obj);

  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

}  // namespace platform
