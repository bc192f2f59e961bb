/*
 * Exercises the pointer map with its iterator and deletion hook, the rectangle list, the class
 * list and the integer map. The map files a pointer under bits 8 to 15 of its address, so the
 * tests pick addresses that collide or fall into chosen buckets. Expected orders and capacities
 * are exact, which ties the tests to how buckets are walked and how storage grows.
 */
#include "bitmap32/BM32_Containers.h"

#include <gtest/gtest.h>

#include <set>

namespace bm32 {
namespace {

// Makes a pointer from a number. These serve as keys and data and are never dereferenced here.
void* P(uintptr_t v) {
  return reinterpret_cast<void*>(v);
}

TEST(PointerMap, AddFindRemove) {
  TPointerMap map;
  bool isNew = false;
  *map.AddWithData(P(0x1000), P(1), isNew) = P(1);
  EXPECT_TRUE(isNew);
  // Adding a key again returns the slot already there and clears isNew.
  void** slot = map.AddWithData(P(0x1000), P(2), isNew);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(*slot, P(1));  // the first data stays
  // Same bucket: differing only above bit 15 or below bit 8.
  map.AddWithData(P(0x51000), P(3), isNew);
  map.AddWithData(P(0x10FF), P(4), isNew);
  EXPECT_EQ(map.Count(), 3);
  EXPECT_EQ(map.Bucket(0x10).Count, 3);
  EXPECT_EQ(map.GetData(P(0x51000)), P(3));
  EXPECT_EQ(map.GetData(P(0x10FF)), P(4));
  // Removing in the middle keeps the order of the others.
  EXPECT_EQ(map.Remove(P(0x51000)), P(3));
  EXPECT_EQ(map.Bucket(0x10).Items[0].Item, P(0x1000));
  EXPECT_EQ(map.Bucket(0x10).Items[1].Item, P(0x10FF));
  EXPECT_EQ(map.Remove(P(0x9999)), nullptr);
  // GetData throws for an absent key, whereas Remove returns null.
  try {
    map.GetData(P(0xABC0));
    FAIL();
  } catch (const platform::EListError& e) {
    EXPECT_STREQ(e.what(), "Item not found ($0abc0)");
  }
  // The only item of a bucket: its array goes.
  map.AddWithData(P(0x2200), P(5), isNew);
  map.Remove(P(0x2200));
  EXPECT_TRUE(map.Bucket(0x22).Items.empty());
}

TEST(PointerMap, IteratorVisitsEveryBucketLastItemFirst) {
  TPointerMap map;
  bool isNew;
  // Adding 0x10000 keeps the first key from being null without changing its bucket. The keys fall
  // into buckets 0, 0xFF, 0xFF and 1.
  for (uintptr_t v : {0x0000u, 0xFF00u, 0x1FF00u, 0x0100u}) map.Add(P(v + 0x10000), isNew);
  TPointerMapIterator it(map);
  std::vector<void*> seen;
  while (it.Next()) seen.push_back(it.Item());
  EXPECT_EQ(seen, (std::vector<void*>{P(0x10000), P(0x10100), P(0x2FF00), P(0x1FF00)}));
}

// Growth of the bucket arrays and the subclass hook that frees data.
class TCountingMap : public TPointerMap {
 public:
  // Clear must run in this destructor: once the base destructor starts, virtual calls no longer
  // reach this class's Delete.
  ~TCountingMap() override { Clear(); }
  int deleted = 0;

 protected:
  void* Delete(int b, int i) override {
    ++deleted;
    return TPointerMap::Delete(b, i);
  }
};

TEST(PointerMap, ClearCallsDeleteForEveryItem) {
  TCountingMap map;
  bool isNew;
  // Multiples of 0x10000 have zero in bits 8 to 15, so they all share bucket 0.
  for (uintptr_t i = 0; i < 100; ++i) map.Add(P(0x10000 * (i + 1)), isNew);
  EXPECT_EQ(map.Bucket(0).Count, 100);
  EXPECT_GE(map.Bucket(0).Items.size(), 100u);
  map.Clear();
  EXPECT_EQ(map.deleted, 100);
  EXPECT_EQ(map.Count(), 0);
}

TEST(RectList, GrowthAndAccess) {
  TRectList list;
  std::vector<int> capacities;
  for (int i = 0; i < 250; ++i) {
    const int before = list.Capacity();
    list.Add({i, 0, i + 1, 1});
    if (list.Capacity() != before) capacities.push_back(list.Capacity());
  }
  // Steps are 8 up to 16, then 32 up to 144, then a quarter of the capacity: 144 + 36 = 180, 180 +
  // 45 = 225, 225 + 56 = 281.
  EXPECT_EQ(capacities, (std::vector<int>{8, 16, 48, 80, 112, 144, 180, 225, 281}));
  EXPECT_EQ(list.Get(-1), nullptr);
  EXPECT_EQ(list.Get(list.Count()), nullptr);
  list.Delete(0);
  EXPECT_EQ(list.Get(0)->Left, 1);
  // Raising the count from 249 must leave the new entries zeroed.
  list.SetCount(260);
  EXPECT_EQ(*list.Get(259), TRect{});
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Clear leaves a capacity of 10, a value the growth steps do not produce.
  EXPECT_EQ(list.Capacity(), 10);
}

TEST(ClassList, FindIsExact) {
  TClassList list;
  TMetaClass a("TNearestResampler"), b("TLinearResampler");
  list.Add(&a);
  list.Add(&b);
  EXPECT_EQ(list.Find("TLinearResampler"), &b);
  EXPECT_EQ(list.Find("tnearestresampler"), nullptr);
}

TEST(IntegerMap, SizeAndAddressing) {
  TIntegerMap m;
  EXPECT_TRUE(m.IsEmpty());
  m.SetSize(3, 2);
  EXPECT_EQ(m.Bits().size(), 6u);
  // Storage runs row by row: 1 + 1 * 3 = 4.
  EXPECT_EQ(m.ValuePointer(1, 1), m.Bits().data() + 4);
  *m.ValuePointer(2, 1) = 9;
  EXPECT_EQ(m.Bits()[5], 9);
}

}  // namespace
}  // namespace bm32
