/*
 * Exercises the marker list and the IPTC dataset list through in-memory buffers. The marker tests
 * check lookup, the length limit and the order after sorting. The IPTC tests save a list to a
 * block, bare or inside a Photoshop wrapper, and load blocks back, including one cut short.
 */
#include "imaging/io/iemetadata.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;

TEST(MarkerList, AddFindDeleteAndLengthLimit) {
  TIEMarkerList m;
  EXPECT_EQ(m.IndexOf(0xE1), -1);
  const char data[] = "0123456789";
  m.AddMarker(0xE1, data, 10);
  EXPECT_EQ(m.IndexOf(0xE1), 0);
  EXPECT_EQ(m.MarkerLength(0), 10);
  // One byte more than 16 bits can count: the marker is still added, at index 1, but with length
  // 0.
  std::vector<uint8_t> big(65536, 1);
  m.AddMarker(0xE2, big.data(), 65536);
  EXPECT_EQ(m.MarkerLength(1), 0);
  m.DeleteMarker(0);
  EXPECT_EQ(m.Count(), 1);
  EXPECT_EQ(m.MarkerType(0), 0xE2);
  EXPECT_THROW(m.DeleteMarker(5), platform::EListError);
}

TEST(MarkerList, SortPutsExifFirstAndIccChunksInSequence) {
  auto icc = [](uint8_t seq) {
    std::vector<uint8_t> v(20, 0);
    // Twelve bytes take in the literal's closing zero, which puts the sequence number at offset
    // 12.
    std::memcpy(v.data(), "ICC_PROFILE", 12);
    v[12] = seq;
    return v;
  };
  std::vector<uint8_t> xmp(30, 'x'), exif(30, 0), app13(5, 0);
  std::memcpy(exif.data(), "Exif", 4);
  TIEMarkerList m;
  m.AddMarker(0xED, app13.data(), 5);
  m.AddMarker(0xE2, icc(2).data(), 20);
  m.AddMarker(0xE1, xmp.data(), 30);
  m.AddMarker(0xE2, icc(1).data(), 20);
  m.AddMarker(0xE1, exif.data(), 30);
  m.SortMarkers();
  ASSERT_EQ(m.Count(), 5);
  const uint8_t types[] = {0xE1, 0xE1, 0xE2, 0xE2, 0xED};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m.MarkerType(i), types[i]) << i;
  EXPECT_TRUE(IsExifHeader(m.MarkerData(0), m.MarkerLength(0)));
  EXPECT_EQ(m.MarkerData(1)[0], 'x');
  EXPECT_EQ(m.MarkerData(2)[12], 1);
  EXPECT_EQ(m.MarkerData(3)[12], 2);
}

TEST(IPTCInfoList, BlockLayoutAndRoundTrip) {
  TIEIPTCInfoList l;
  l.AddItem(2, 120, "abc", 3);
  auto plain = l.SaveToBuffer(false);
  EXPECT_EQ(plain.size(), 16u);
  auto wrapped = l.SaveToBuffer(true);
  // 34 = 14 of signature, 12 of resource header ending in the big-endian size (bytes 22 to 25),
  // and 8 of data: a 5-byte dataset header and "abc".
  ASSERT_EQ(wrapped.size(), 34u);
  EXPECT_EQ(std::memcmp(wrapped.data(), "Photoshop 3.0", 14), 0);
  EXPECT_EQ(wrapped[22], 0);
  EXPECT_EQ(wrapped[25], 8);

  // Over 32767, the most a standard dataset's two-byte length can state.
  std::vector<uint8_t> large(40000, 7);
  l.AddItem(2, 25, large.data(), 40000);
  for (bool wrap : {false, true}) {
    SCOPED_TRACE(wrap);
    auto block = l.SaveToBuffer(wrap);
    TIEIPTCInfoList back;
    ASSERT_TRUE(back.LoadFromBuffer(block.data(), static_cast<int>(block.size())));
    EXPECT_FALSE(back.UserChanged());
    int first = wrap ? 0 : 1;  // without the wrapper the version dataset reads back as 2:0
    ASSERT_EQ(back.Count(), first + 2);
    EXPECT_EQ(back.DatasetNumber(first), 120);
    EXPECT_EQ(back.Data(first).size(), 3u);
    EXPECT_EQ(back.Data(first + 1).size(), 40000u);
  }
}

TEST(IPTCInfoList, TruncatedLastDatasetKeepsEarlierOnes) {
  const uint8_t block[] = {0x1C, 2, 5, 0, 2, 'h', 'i', 0x1C, 2, 6, 0, 50, 'x'};
  TIEIPTCInfoList l;
  EXPECT_TRUE(l.LoadFromBuffer(block, sizeof block));
  EXPECT_EQ(l.Count(), 1);
  // Starting at the second dataset, which claims 50 bytes but has one, nothing loads and the item
  // from the earlier load is gone.
  EXPECT_FALSE(l.LoadFromBuffer(block + 7, 6));
  EXPECT_EQ(l.Count(), 0);
}
