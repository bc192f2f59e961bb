/*
 * Exercises the growing containers and the records kept beside them: typed lists, a hash set, a
 * byte array, DICOM tags and the defaults of view settings. Capacity is checked along with
 * content, because growth and shrinking follow fixed steps. The copy tests make sure that a copy
 * has its own data.
 */
#include "imaging/core/ieutils_Lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace imaging {
namespace {

TEST(ListsTest, TypedListsGrowDeleteAndCopy) {
  TIEDoubleList d;
  EXPECT_EQ(d.ItemSize(), 8);
  EXPECT_EQ(d.Count(), 0);
  const int caps[] = {1, 2, 4};
  for (int i = 0; i < 3; ++i) {
    d.Add(i + 0.5);
    EXPECT_EQ(d.Capacity(), caps[i]);
  }
  EXPECT_TRUE(d.Flags & 1);
  // An index past the end is ignored, and the count stays.
  d.Delete(5);
  EXPECT_EQ(d.Count(), 3);
  d.Delete(0);
  EXPECT_EQ(d.Count(), 2);
  // Deleting also shrinks the storage, from 4 to 2 once two items are left.
  EXPECT_EQ(d.Capacity(), 2);
  EXPECT_EQ(d.Get(0), 1.5);
  d.ExtraDouble[1] = 7;
  TIEDoubleList e;
  e.Assign(&d);
  EXPECT_EQ(e.Count(), 2);
  EXPECT_EQ(e.Capacity(), 2);
  EXPECT_EQ(e.Get(1), 2.5);
  EXPECT_EQ(e.ExtraDouble[1], 7);
  e.Clear();
  EXPECT_EQ(e.Count(), 0);
  EXPECT_EQ(e.ItemSize(), 8);
  // Clear resets the extra values too, but keeps the item size.
  EXPECT_EQ(e.ExtraDouble[1], 0);

  TIERecordList r(16);
  const int32_t span[4] = {1, 2, 3, -1};
  EXPECT_EQ(r.AddRecord(span), 0);
  EXPECT_EQ(std::memcmp(r.GetRecord(0), span, 16), 0);
  TIEIntegerList n;
  n.Add(-4);
  EXPECT_EQ(n.Get(0), -4);
}

TEST(ListsTest, HashSetChainsCollidingKeys) {
  // 13 is the number of bits, giving 8192 buckets. Keys 1, 8193 and 16385 differ by multiples of
  // 8192 and share one bucket, whose state goes from 1 for a single key to 2 for a chain.
  THash1 h(13);
  EXPECT_EQ(h.BucketCount(), 8192);
  EXPECT_TRUE(h.Insert(1));
  EXPECT_FALSE(h.Insert(1));
  EXPECT_EQ(h.Count(), 1);
  EXPECT_EQ(h.BucketState(1), 1);
  EXPECT_TRUE(h.Insert(8193));
  EXPECT_EQ(h.BucketState(1), 2);
  EXPECT_TRUE(h.Insert(16385));
  EXPECT_FALSE(h.Insert(8193));
  EXPECT_FALSE(h.Insert(1));
  EXPECT_EQ(h.Count(), 3);
}

TEST(ListsTest, ByteArrayGrowsByBlocks) {
  TIEByteArray a(4096);
  EXPECT_EQ(a.Capacity(), 4096);
  for (int i = 0; i < 5000; ++i) {
    a.AddByte(static_cast<uint8_t>(i));
    if (i + 1 == 4097) {
      // The first byte that does not fit makes room for itself plus a whole block: 4097 + 4096.
      EXPECT_EQ(a.Capacity(), 8193);
    }
  }
  EXPECT_EQ(a.Size(), 5000);
  EXPECT_EQ(a.Data()[4999], static_cast<uint8_t>(4999));
  platform::TMemoryStream s;
  s.SetSize(40);
  s.SetPosition(0);
  // The stream holds fewer bytes than asked for; the result is the number really added.
  EXPECT_EQ(a.AppendFromStream(s, 100), 40);
  EXPECT_EQ(a.Size(), 5040);
  a.SetSize(10);
  EXPECT_EQ(a.Capacity(), 10 + 4096);
}

TEST(ListsTest, ByteArrayRefusesToGrowPastTheIntRange) {
  TIEByteArray a(16);
  a.AddByte(7);
  platform::TMemoryStream s;
  s.SetSize(40);
  s.SetPosition(0);
  // One byte held plus the largest count no longer fits the array's size.
  EXPECT_THROW(a.AppendFromStream(s, INT32_MAX), platform::EOutOfMemory);
  // The refusal comes before anything is touched, so the array and the stream position are
  // unchanged and a smaller request still works.
  EXPECT_EQ(a.Size(), 1);
  EXPECT_EQ(a.Data()[0], 7);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(a.AppendFromStream(s, 100), 40);
  EXPECT_EQ(a.Size(), 41);
}

TEST(ListsTest, DicomTagsOwnAndCopyTheirData) {
  TIEDICOMTags t;
  // AddTag takes over this array, so the test does not delete it.
  auto* data = new uint8_t[3]{1, 2, 3};
  t.AddTag(0x10, 0x20, "OB", data, 3);
  // A negative length is stored as 0, and a VR that is not two letters long, like the one below,
  // is left empty.
  t.AddTag(0x11, 0x21, "", nullptr, -5);
  t.AddTag(0x12, 0x22, "UNK", nullptr, 0);
  EXPECT_EQ(t.Tag(0).VR[0], 'O');
  EXPECT_EQ(t.Tag(1).VR[0], 0);
  EXPECT_EQ(t.Tag(1).DataLength, 0);
  EXPECT_EQ(t.Tag(2).VR[0], 0);
  TIEDICOMTags c;
  c.Assign(t);  // the source block has no terminating byte: never read past it
  ASSERT_EQ(c.Count(), 3);
  EXPECT_EQ(c.Tag(0).Data[2], 3);
  // The copy gets a zero byte after its data, so its index 3 can be read although the length is 3.
  EXPECT_EQ(c.Tag(0).Data[3], 0);
  EXPECT_NE(c.Tag(0).Data.get(), t.Tag(0).Data.get());
  EXPECT_EQ(c.Tag(1).Data, nullptr);
}

TEST(ListsTest, ViewSettingsDefaults) {
  TIEScrollBarParams s;
  EXPECT_EQ(s.LineStepCount, -1);
  EXPECT_EQ(s.PageStepCount, -1);
  EXPECT_TRUE(s.ThumbTracking);
  TIEMouseWheelParams w;
  EXPECT_EQ(w.WheelAction, 2);
  EXPECT_EQ(w.WheelStepKind, 1);
  EXPECT_EQ(w.WheelStep, 8);
}

}  // namespace
}  // namespace imaging
