// Objects and layers streams whose deflated part holds a gigabyte of zeros
// in a megabyte, as a file of the open dialog may: each is refused having
// inflated no more than its counts and headers need, and no more than a
// block of objects may take. Objects blocks of one box over and over, packed
// as tightly, are refused once they outrun what their packed bytes read so
// far allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/tests/DeflatedZeros.h"
#include "imaging/views/tests/ManyObjects.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Classes.h"
#include "platform/tests/PeakMemory.h"
#include "platform/tests/TempDir.h"

namespace imaging {
namespace {

using platform::TMemoryStream;

// What a read may hold at most, the crafted stream's own copy included.
constexpr int64_t kMostHeld = int64_t(8) << 20;

TMemoryStream StreamOf(const std::string& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  return s;
}

// Runs Read, which must refuse its stream by a false result or an
// exception, and checks what it held meanwhile where that can be counted.
void ExpectRefusedCheaply(const std::function<bool()>& read) {
  bool taken = true;
  const auto guarded = [&] {
    try {
      taken = read();
    } catch (const platform::Exception&) {
      taken = false;
    }
  };
  if (platform::testing::InstallHooks()) {
    const int64_t peak = platform::testing::PeakOf(guarded);
    EXPECT_LT(peak, kMostHeld);
  } else {
    guarded();
  }
  EXPECT_FALSE(taken);
}

// Reads File as a stream into a view holding one object: the stream is
// refused cheaply and the object is left as it was.
void ExpectStreamRefusedKeepingTheView(const std::string& file) {
  TMemoryStream s = StreamOf(file);
  TImagingVect view;
  view.AddObject(TIEVRecord{});
  view.GetObjectRecord(0)->X1 = 17;
  ExpectRefusedCheaply([&] { return view.LoadObjectsFromStream(s); });
  ASSERT_EQ(view.ObjectsCount(), 1);
  EXPECT_EQ(view.GetObjectRecord(0)->X1, 17);
}

// The crafted parts are whole zlib streams, check value included: a reader
// refuses them for what they hold, not for a flaw of their making.
TEST(DeflatedStreamsTest, TheCraftedPartsInflateToWhatTheyClaim) {
  const std::string lead = "lead";
  const std::string packed = crafted::DeflatedZeros(4 * crafted::kZeroChunk, lead);
  std::vector<uint8_t> out;
  ZDecompressBuffer(packed.data(), static_cast<int64_t>(packed.size()), out, 0, 5 << 20);
  ASSERT_EQ(out.size(), lead.size() + 4 * crafted::kZeroChunk);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), lead);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), 4 * crafted::kZeroChunk);
  EXPECT_LT(crafted::DeflatedZeros(crafted::kGigabyte).size(), 1100000u);
}

TEST(DeflatedStreamsTest, ObjectsOverAGigabyteOfZerosAreRefusedCheaply) {
  const struct {
    const char* what;
    std::string records;
  } cases[] = {
      {"no objects", ""},
      {"one box", viewtest::OneBoxRecords()},
      // Zeros read as empty groups, each of which adds nothing.
      {"twenty million objects", crafted::Le32(20000000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = crafted::ObjectsOverZeros(c.records);
    EXPECT_LT(file.size(), 2u << 20);
    ExpectStreamRefusedKeepingTheView(file);
  }
}

// A megabyte of alike boxes deflated at the tightest level holds a
// gigabyte of records; with the bound scaled down to a megabyte (and its
// 128 bytes for each packed byte), it is refused having held about that
// megabyte, read from a stream or opened as a picture. Trusting the whole
// block's packed size, a reader held 128 MB before it refused it.
TEST(DeflatedStreamsTest, BoxesPackedTightlyAreRefusedOnceTheyOutrunThePackedBytesRead) {
  const viewtest::ObjectBudget budget;
  const std::string file = crafted::ObjectsPackedTightly(viewtest::OneBoxRecord(), 1 << 20);
  ASSERT_LT(file.size(), 1100000u);
  ExpectStreamRefusedKeepingTheView(file);
  platform::testing::TempDir dir;
  const std::string path = dir.Path() + "/boxes.iev";
  {
    TMemoryStream s = StreamOf(file);
    s.SaveToFile(path);
  }
  TIEBitmap picture;
  ExpectRefusedCheaply([&] {
    auto io = TImagingIO::CreateForBitmap(&picture);
    io->LoadFromFile(path);
    return !io->Aborting;
  });
}

TEST(DeflatedStreamsTest, LayersAndObjectsOverAGigabyteOfZerosAreRefusedCheaply) {
  TImagingVect source;
  viewtest::MakePattern(source, 8, 6);
  TMemoryStream all;
  source.SaveAllToStream(all);
  int32_t offset;
  std::memcpy(&offset, all.Memory(), 4);
  const std::string layers(reinterpret_cast<const char*>(all.Memory()), offset);
  TMemoryStream s = StreamOf(layers + crafted::ObjectsOverZeros());
  TImagingVect view;
  viewtest::MakePattern(view, 3, 3);
  view.AddObject(TIEVRecord{});
  ExpectRefusedCheaply([&] { return view.LoadAllFromStream(s); });
  EXPECT_EQ(view.GetIEBitmap()->Width(), 3);
  EXPECT_EQ(view.ObjectsCount(), 1);
}

TEST(DeflatedStreamsTest, ALayerOverAGigabyteOfZerosIsRefusedCheaply) {
  // A picture the raw header of which asks for 4 x 4 pixels, the zeros
  // following it.
  TIEBitmap small(4, 4, ie24RGB);
  TMemoryStream raw;
  small.SaveRawToStream(nullptr, &raw);
  const struct {
    const char* what;
    std::string lead;
  } cases[] = {
      {"zeros alone", ""},
      {"zeros behind a small picture",
       std::string(reinterpret_cast<const char*>(raw.Memory()), raw.Size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s = StreamOf(crafted::LayersOverZeros(c.lead));
    TImagingView view;
    viewtest::MakePattern(view, 3, 3);
    ExpectRefusedCheaply([&] { return view.LoadLayersFromStream(s); });
    EXPECT_EQ(view.GetLayerCount(), 1);
    EXPECT_EQ(view.GetIEBitmap()->Width(), 3);
  }
}

}  // namespace
}  // namespace imaging
