/*
 * Checks the item collection behind a skin store: unique names, copies between stores, and the
 * byte stream an item is written to and read from. Fill puts bytes into an item's memory stream
 * and ItemBytes takes them out again, so the tests can compare whole contents. A call that fails
 * is expected to throw and leave the item as it was.
 */
#include "skinning/SkinStore.h"

#include <gtest/gtest.h>

using namespace skinning;

namespace {
void Fill(TSkinCollectionItem& item, const std::string& bytes) {
  // Clearing first keeps no tail of longer old data, as when "changed" replaces "archive-a".
  item.Data().Clear();
  item.Data().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}
std::string ItemBytes(TSkinCollectionItem& item) {
  return std::string(reinterpret_cast<const char*>(item.Data().Memory()),
                     static_cast<size_t>(item.DataSize()));
}
}  // namespace

TEST(SkinStore, NamesAreUniqueWithLetterCase) {
  TSkinStore store;
  auto& a = store.Store().Add();
  auto& b = store.Store().Add();
  EXPECT_EQ(a.Name(), "SkinItem0");
  EXPECT_EQ(b.Name(), "SkinItem1");
  EXPECT_EQ(b.DataSize(), 0);
  EXPECT_EQ(a.SkinData(), "Load Skin");
  a.SetName("Dark");
  a.SetName("Dark");  // its own name again
  b.SetName("dark");  // differs in case only
  try {
    b.SetName("Dark");
    FAIL() << "a duplicate name was taken";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "The name Dark is already used.");
  }
  EXPECT_EQ(b.Name(), "dark");
  EXPECT_THROW(store.Store().Items(2), platform::EListError);
  EXPECT_THROW(store.Store().Items(-1), platform::EListError);
}

TEST(SkinStore, CopiesOwnTheirData) {
  TSkinStore source, target;
  auto& a = source.Store().Add();
  a.SetName("Flat");
  Fill(a, "archive-a");
  // A position in the middle shows that the copy takes all nine bytes, not just those from 3 on.
  a.Data().SetPosition(3);
  target.Store().Add().SetName("Flat");  // cleared before the copy, so no clash
  target.SetStore(&source.Store());
  ASSERT_EQ(target.Store().Count(), 1);
  auto& copy = target.Store().Items(0);
  EXPECT_EQ(copy.Name(), "Flat");
  EXPECT_EQ(ItemBytes(copy), "archive-a");
  EXPECT_EQ(a.Data().Position(), 3);  // the source keeps its place
  Fill(a, "changed");
  EXPECT_EQ(ItemBytes(copy), "archive-a");
}

TEST(SkinStore, DataStreamRoundTripAndDamage) {
  TSkinStore store;
  auto& a = store.Store().Add();
  // The length is given because of the zero byte; a count of 4 bytes and the data make 8.
  Fill(a, std::string("\x01\x02\x00\x03", 4));
  platform::TMemoryStream form;
  a.WriteDataStream(form);
  EXPECT_EQ(form.Size(), 8);
  form.SetPosition(0);
  auto& b = store.Store().Add();
  b.ReadDataStream(form);
  EXPECT_EQ(ItemBytes(b), ItemBytes(a));

  // Only four bytes follow each count, so none of these can be met.
  for (int32_t count : {-1, 5, 0x7FFFFFFF}) {
    SCOPED_TRACE(count);
    platform::TMemoryStream bad;
    bad.WriteBuffer(&count, 4);
    bad.WriteBuffer("abcd", 4);
    bad.SetPosition(0);
    EXPECT_THROW(b.ReadDataStream(bad), platform::EReadError);
    EXPECT_EQ(ItemBytes(b), ItemBytes(a));
  }
}
