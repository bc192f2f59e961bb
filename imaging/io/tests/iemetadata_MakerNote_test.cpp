// Maker notes: each camera family's layout read into the neutral directory
// and written back, values bounded by the note, byte orders changed with the
// values intact.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/iemetadata.h"

using namespace imaging;

namespace {

struct Field {
  uint16_t tag, type;
  std::vector<uint64_t> numbers;  // one per number of the value (a rational has two)
};

int NumberBytes(uint16_t type) {
  switch (type) {
    case 3:
    case 8:
      return 2;
    case 4:
    case 5:
    case 9:
    case 10:
    case 11:
      return 4;
    case 12:
      return 8;
    default:
      return 1;
  }
}

uint32_t ValueCount(const Field& f) {
  const uint32_t n = static_cast<uint32_t>(f.numbers.size());
  return f.type == 5 || f.type == 10 ? n / 2 : n;
}

void Put(std::vector<uint8_t>& out, size_t at, uint64_t v, int bytes, bool little) {
  for (int i = 0; i < bytes; ++i)
    out[at + (little ? i : bytes - 1 - i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A note as a camera writes it: Lead (prefix and header) at its start, the
// directory of Fields in its byte order, a zero next-directory word, then
// the values of more than four bytes; their offsets are positions in the
// note plus OffsetShift.
std::vector<uint8_t> MakeNote(const std::string& lead, bool little,
                              const std::vector<Field>& fields, int64_t offsetShift) {
  std::vector<uint8_t> out(lead.begin(), lead.end());
  const size_t dir = out.size();
  out.resize(dir + 2 + fields.size() * 12 + 4, 0);
  Put(out, dir, fields.size(), 2, little);
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    const size_t slot = dir + 2 + i * 12;
    const int nb = NumberBytes(f.type);
    Put(out, slot, f.tag, 2, little);
    Put(out, slot + 2, f.type, 2, little);
    Put(out, slot + 4, ValueCount(f), 4, little);
    const size_t bytes = f.numbers.size() * nb;
    size_t at = slot + 8;
    if (bytes > 4) {
      Put(out, slot + 8, out.size() + offsetShift, 4, little);
      at = out.size();
      out.resize(out.size() + bytes + (bytes & 1), 0);
    }
    for (size_t k = 0; k < f.numbers.size(); ++k) Put(out, at + k * nb, f.numbers[k], nb, little);
  }
  return out;
}

// The numbers of entry I as the neutral directory holds them (little-endian).
std::vector<uint64_t> Numbers(const TIETagsHandler& h, size_t i) {
  const TIEMakerNoteEntry& e = h.Entries().at(i);
  const int nb = NumberBytes(e.Type);
  const int per = e.Type == 5 || e.Type == 10 ? 2 : 1;
  const size_t count = size_t(e.Count) * per;
  std::vector<uint8_t> bytes(4);
  if (count * nb > 4) {
    const uint8_t* d = h.Directory().Memory();
    bytes.assign(d + e.Value, d + e.Value + count * nb);
  } else {
    for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(e.Value >> (8 * k));
  }
  std::vector<uint64_t> out;
  for (size_t k = 0; k < count; ++k) {
    uint64_t v = 0;
    for (int b = 0; b < nb; ++b) v |= uint64_t(bytes[k * nb + b]) << (8 * b);
    out.push_back(v);
  }
  return out;
}

bool Read(TIETagsHandler& h, const std::vector<uint8_t>& note, bool little, int64_t before = 0) {
  platform::TMemoryStream s;
  std::vector<uint8_t> all(static_cast<size_t>(before), 0xAA);
  all.insert(all.end(), note.begin(), note.end());
  s.WriteBuffer(all.data(), static_cast<int64_t>(all.size()));
  s.SetPosition(before);
  return h.ReadFromStream(s, static_cast<int64_t>(note.size()), little);
}

std::vector<uint8_t> Write(TIETagsHandler& h, int64_t before = 0) {
  platform::TMemoryStream s;
  std::vector<uint8_t> lead(static_cast<size_t>(before), 0);
  s.WriteBuffer(lead.data(), before);
  const int n = h.WriteToStream(s);
  EXPECT_EQ(s.Position(), before + n);
  return std::vector<uint8_t>(s.Memory() + before, s.Memory() + s.Size());
}

const std::vector<Field> kFields = {
    {1, 3, {7}},                           // one SHORT, in the entry
    {2, 3, {1, 2, 3, 40000}},              // SHORTs out of line
    {3, 5, {300, 1, 17, 4}},               // two RATIONALs
    {4, 2, {'a', 'b', 'c', 'd', 'e', 0}},  // ASCII
    {5, 12, {0x400921FB54442D18ull}},      // one DOUBLE: 8 bytes, out of line
    {6, 4, {0x01020304}},                  // one LONG, in the entry
    {7, 7, {9, 8, 7, 6, 5, 4, 3, 2, 1}},   // UNDEFINED bytes, kept as they are
};

void ExpectFields(const TIETagsHandler& h) {
  ASSERT_EQ(h.Entries().size(), kFields.size());
  for (size_t i = 0; i < kFields.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(h.Entries()[i].Tag, kFields[i].tag);
    EXPECT_EQ(h.Entries()[i].Count, ValueCount(kFields[i]));
    EXPECT_EQ(Numbers(h, i), kFields[i].numbers);
  }
}

struct Family {
  const char* name;
  std::string lead;
  bool enclosingLittle;
  int64_t
      shiftFromNote;  // offsets = position in the note + this (+ where the note lies for base 0)
  bool baseZero;
  bool writtenLittle;
};

}  // namespace

TEST(MakerNote, EachFamilyIsReadAndWrittenBack) {
  const std::string nikon3 = std::string("Nikon\0\2\x10\0\0", 10);
  const std::vector<Family> families = {
      {"no prefix, little-endian TIFF", "", true, 0, true, true},
      {"SONY DSC", std::string("SONY DSC \0\0\0", 12), true, 0, true, true},
      {"Panasonic", std::string("Panasonic\0\0\0", 12), true, 0, true, true},
      {"EPSON", std::string("EPSON\0\1\0", 8), true, 0, true, true},
      {"QVC, big-endian whatever the TIFF", std::string("QVC\0\0\0", 6), true, 0, true, false},
      {"Nikon with an MM header", nikon3 + std::string("MM\0\x2a\0\0\0\x08", 8), true, -10, false,
       false},
      {"Nikon with an II header", nikon3 + std::string("II\x2a\0\x08\0\0\0", 8), false, -10, false,
       true},
      {"FUJIFILM", std::string("FUJIFILM\x0c\0\0\0", 12), false, 0, false, true},
  };
  const int64_t before = 100;  // where the note lies in its TIFF
  for (const Family& f : families) {
    SCOPED_TRACE(f.name);
    const bool noteLittle = f.lead.rfind("QVC", 0) == 0 ? false
                            : f.lead.rfind("Nikon", 0) == 0 && f.lead.size() > 10
                                ? f.lead[10] == 'I'
                            : f.lead.rfind("FUJI", 0) == 0 ? true
                                                           : f.enclosingLittle;
    const std::vector<uint8_t> note =
        MakeNote(f.lead, noteLittle, kFields, f.shiftFromNote + (f.baseZero ? before : 0));
    TIETagsHandler h;
    ASSERT_TRUE(Read(h, note, f.enclosingLittle, before));
    EXPECT_EQ(h.Device().Prefix, f.lead.substr(0, h.Device().Prefix.size()));
    EXPECT_EQ(h.RawData(), note);
    ExpectFields(h);

    // Written elsewhere, it says where its values now lie.
    const int64_t elsewhere = 36;
    const std::vector<uint8_t> written = Write(h, elsewhere);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(std::string(written.begin(), written.begin() + h.Device().Prefix.size()),
              h.Device().Prefix);
    if (h.Device().HeaderKind == 1) {
      const size_t at = h.Device().Prefix.size();
      EXPECT_EQ(written[at], f.writtenLittle ? 'I' : 'M');
      const uint8_t* o = written.data() + at + 4;
      EXPECT_EQ(f.writtenLittle ? o[0] : o[3], 8);  // the directory follows the header
    }
    if (h.Device().HeaderKind == 2) {
      EXPECT_EQ(written[8], 12);
    }
    TIETagsHandler back;
    ASSERT_TRUE(Read(back, written, true, elsewhere));
    ExpectFields(back);
    EXPECT_EQ(back.Device().Prefix, h.Device().Prefix);
    // The neutral directory does not depend on where or in which order the
    // note was stored.
    ASSERT_EQ(back.Directory().Size(), h.Directory().Size());
    EXPECT_EQ(std::memcmp(back.Directory().Memory(), h.Directory().Memory(),
                          static_cast<size_t>(h.Directory().Size())),
              0);
    // The number of entries stands in the writing byte order.
    const size_t n = h.Device().Prefix.size() + (h.Device().HeaderKind == 1   ? 8
                                                 : h.Device().HeaderKind == 2 ? 4
                                                                              : 0);
    EXPECT_EQ(f.writtenLittle ? written[n] : written[n + 1], kFields.size());
  }
}

TEST(MakerNote, ANoteOfABigEndianFileKeepsItsValuesInALittleEndianOne) {
  // A note without prefix takes the byte order of the TIFF it came from;
  // written into a new (little-endian) block, every number is turned round.
  const std::vector<uint8_t> note = MakeNote("", false, kFields, 0);
  TIETagsHandler h;
  ASSERT_TRUE(Read(h, note, false));
  ExpectFields(h);
  const std::vector<uint8_t> written = Write(h);
  EXPECT_EQ(written[0], kFields.size());  // little-endian count
  TIETagsHandler back;
  ASSERT_TRUE(Read(back, written, true));
  ExpectFields(back);
}

TEST(MakerNote, EdgesOfTheLayout) {
  TIETagsHandler h;
  // Two bytes holding no entries: a note, with a directory of its count alone.
  ASSERT_TRUE(Read(h, {0, 0}, true));
  EXPECT_EQ(h.Directory().Size(), 2);
  EXPECT_TRUE(h.Entries().empty());

  // Too short, too many entries, entries beyond the note: no note at all.
  const std::vector<uint8_t> many = MakeNote("", true, std::vector<Field>(257, {1, 3, {1}}), 0);
  std::vector<uint8_t> cut = MakeNote("", true, kFields, 0);
  cut.resize(30);
  const std::vector<std::vector<uint8_t>> broken = {
      {7}, many, cut, MakeNote(std::string("FUJIFILM\xf0\xff\0\0", 12), true, kFields, 0)};
  for (const auto& note : broken) {
    SCOPED_TRACE(note.size());
    h.SetRawData({1, 2, 3});
    EXPECT_FALSE(Read(h, note, true));
    EXPECT_TRUE(h.RawData().empty());
    EXPECT_EQ(h.Directory().Size(), 0);
    EXPECT_EQ(h.Device().Prefix, "");
  }

  // Values that lie before the note or beyond its end keep their entries,
  // with nothing in them.
  std::vector<uint8_t> note = MakeNote("", true, kFields, -200);
  ASSERT_TRUE(Read(h, note, true, 50));
  for (size_t i = 0; i < kFields.size(); ++i) {
    const bool outOfLine = kFields[i].numbers.size() * NumberBytes(kFields[i].type) > 4;
    EXPECT_EQ(h.Entries()[i].Count, outOfLine ? 0u : ValueCount(kFields[i])) << i;
  }
  note = MakeNote("", true, kFields, 5000);
  ASSERT_TRUE(Read(h, note, true));
  EXPECT_EQ(h.Entries()[1].Count, 0u);
  EXPECT_EQ(h.Entries()[1].Value, 0u);
}

TEST(MakerNote, EveryEntryPointingAtTheWholeNoteIsNotCopiedWithoutEnd) {
  // 200 entries that each claim the whole note as their value.
  std::vector<uint8_t> note =
      MakeNote("", true, std::vector<Field>(200, {1, 7, {0, 0, 0, 0, 0}}), 0);
  for (int i = 0; i < 200; ++i) {
    uint8_t* e = note.data() + 2 + i * 12;
    const uint32_t n = static_cast<uint32_t>(note.size());
    std::memcpy(e + 4, &n, 4);
    std::memset(e + 8, 0, 4);
  }
  TIETagsHandler h;
  ASSERT_TRUE(Read(h, note, true));
  EXPECT_LE(h.Directory().Size(), 2 + 200 * 12 + 2 * static_cast<int64_t>(note.size()));
}

TEST(MakerNote, ANoteTooLongToWriteIsNotWritten) {
  TIETagsHandler h;
  std::vector<Field> big(3, Field{9, 7, std::vector<uint64_t>(30000, 1)});
  const std::vector<uint8_t> note = MakeNote("", true, big, 0);
  ASSERT_TRUE(Read(h, note, true));
  platform::TMemoryStream s;
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(h.WriteToStream(s), 0);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.Size(), 3);
}

TEST(MakerNote, AssignCopiesDirectoryRawBytesAndDevice) {
  TIETagsHandler a, b;
  ASSERT_TRUE(Read(a, MakeNote(std::string("QVC\0\0\0", 6), false, kFields, 0), true));
  b.Assign(&a);
  EXPECT_EQ(b.RawData(), a.RawData());
  EXPECT_EQ(b.Device().Prefix, a.Device().Prefix);
  ExpectFields(b);
  // A handler without raw bytes (a directory made by a raw camera reader)
  // copies none.
  TIETagsHandler made, copy;
  const uint8_t empty[2] = {0, 0};
  made.Directory().WriteBuffer(empty, 2);
  made.LoadEntries();
  copy.SetRawData({1, 2});
  copy.Assign(&made);
  EXPECT_TRUE(copy.RawData().empty());
  EXPECT_EQ(copy.Directory().Size(), 2);
}
