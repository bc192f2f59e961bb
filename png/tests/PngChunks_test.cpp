// The chunk stream: CRC, registry, the small chunk types, and the header
// checks that guard the storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "PngTestUtil.h"
#include "platform/tests/PeakMemory.h"
#include "png/PngPicture.h"

namespace png {
namespace {

using pngtest::Bytes;

// Builds small PNG files chunk by chunk, loads them into a TPNGPicture and checks the chunks, the
// exceptions raised or the file saved again. FileWith wraps extra chunks in a valid gray picture,
// whose pixels Flat sets to one value, so chunk tests need not care about image data; header tests
// assemble the whole file themselves. The storage tests skip files and call PrepareImage on a
// header directly. Where allocation hooks can be installed, two tests also bound the peak memory
// of a load.
uint8_t Flat(int, int) {
  return 9;
}

// A valid 4 x 2 gray file with Extra chunks before the image data.
Bytes FileWith(const std::function<void(pngtest::RawPng&)>& extra,
               const std::function<void(pngtest::RawPng&)>& after = nullptr) {
  pngtest::RawPng f;
  f.Ihdr(4, 2, 8, 0);
  extra(f);
  f.Chunk("IDAT", pngtest::Zlib(pngtest::GrayRows(4, 2, Flat)));
  if (after) after(f);
  f.Chunk("IEND", {});
  return f.bytes;
}

TEST(PngChunkTest, CrcIsThePngCrc) {
  const uint8_t iend[] = {'I', 'E', 'N', 'D'};
  // UpdateCrc works on the running register: the caller starts it with all ones and inverts the
  // result. The expected value is the CRC that ends every PNG file, as IEND has no data.
  EXPECT_EQ(~UpdateCrc(0xFFFFFFFFu, iend, 4), 0xAE426082u);
}

TEST(PngChunkTest, RegistryFindsClassesByWholeTypeName) {
  TPNGPicture pic;
  EXPECT_NE(dynamic_cast<TChunkzTXt*>(NewChunkOfType(&pic, ChunkName("zTXt")).get()), nullptr);
  auto text = NewChunkOfType(&pic, ChunkName("tEXt"));
  EXPECT_EQ(dynamic_cast<TChunkzTXt*>(text.get()), nullptr);
  EXPECT_NE(dynamic_cast<TChunktEXt*>(text.get()), nullptr);
  auto plain = NewChunkOfType(&pic, ChunkName("bKGD"));
  const TChunk& plainChunk = *plain;
  // typeid through a reference gives the dynamic type, so this also fails if bKGD gets a class of
  // its own, which a dynamic_cast to TChunk would not show.
  EXPECT_EQ(typeid(plainChunk), typeid(TChunk));
  EXPECT_EQ(plain->Name(), ChunkName("bKGD"));
}

TEST(PngChunkTest, SmallChunksReadAndWriteTheirFields) {
  TPNGPicture pic;
  Bytes packedText = pngtest::Zlib({'h', 'e', 'l', 'l', 'o'});
  // Keyword, terminating zero, compression method 0; the packed text follows.
  Bytes ztxt = {'K', 0, 0};
  ztxt.insert(ztxt.end(), packedText.begin(), packedText.end());
  Bytes emptyText = {'E', 0, 0};
  Bytes packedEmpty = pngtest::Zlib({});
  emptyText.insert(emptyText.end(), packedEmpty.begin(), packedEmpty.end());
  pngtest::Load(pic, FileWith([&](auto& f) {
                  f.Chunk("tIME", {7, 0xE6, 12, 31, 23, 59});  // 6 bytes: ignored
                  f.Chunk("tEXt", {'a', 0});                   // too short to parse
                  f.Chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'a', 'b', 'c'});
                  f.Chunk("zTXt", ztxt);
                  f.Chunk("zTXt", emptyText);  // the writer gives it a space
                  f.Chunk("bKGD", {0, 3});
                  f.Chunk("cHRM", Bytes(32, 1));
                }));
  auto& list = pic.Chunks();
  auto* time = dynamic_cast<TChunktIME*>(list.Item(1));
  ASSERT_NE(time, nullptr);
  // The six bytes begin 7, 0xE6, which would read as 2022; 0 shows that the year was not taken.
  EXPECT_EQ(time->Year, 0);
  auto* shortText = dynamic_cast<TChunktEXt*>(list.Item(2));
  EXPECT_EQ(shortText->Keyword, "");
  EXPECT_EQ(shortText->Text, "");
  auto* text = dynamic_cast<TChunktEXt*>(list.Item(3));
  EXPECT_EQ(text->Keyword, "Title");
  EXPECT_EQ(text->Text, "abc");
  EXPECT_EQ(dynamic_cast<TChunkzTXt*>(list.Item(4))->Text, "hello");

  auto saved = pngtest::ChunksOf(pngtest::Save(pic));
  std::vector<std::string> types;
  for (auto& c : saved) types.push_back(c.first);
  const std::vector<std::string> expected = {"IHDR", "tIME", "tEXt", "tEXt", "zTXt",
                                             "zTXt", "bKGD", "IDAT", "IEND"};
  EXPECT_EQ(types, expected);  // cHRM dropped
  EXPECT_EQ(saved[1].second.size(), 7u);
  // Skips the letter E, its terminator and the method byte, leaving the zlib stream.
  Bytes space(saved[5].second.begin() + 3, saved[5].second.end());
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(InflateBuffer(space.data(), space.size(), out, error, 100));
  EXPECT_EQ(std::string(out.begin(), out.end()), " ");
  EXPECT_EQ(saved[6].second, (Bytes{0, 3}));
}

// The texts of a picture, keyword and text, as its chunks hold them
// (international texts as stored).
std::vector<std::pair<std::string, std::string>> TextsOf(TPNGPicture& pic) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (int i = 0; i < pic.Chunks().Count(); ++i) {
    TChunk* c = pic.Chunks().Item(i);
    // The zTXt chunks pass this cast as well, their class being derived from TChunktEXt, and Text
    // is already inflated.
    if (auto* t = dynamic_cast<TChunktEXt*>(c))
      texts.emplace_back(t->Keyword, t->Text);
    else if (c->Name() == ChunkName("iTXt"))
      texts.emplace_back("iTXt", std::string(c->Data(), c->Data() + c->DataSize()));
  }
  return texts;
}

// Texts are kept, however many, while their total stays within
// kMaxTextBytes, each compressed one inflated only as far as the room left:
// 100 texts of 8 MB packed in 818 KB keep three, a single text past the
// total none, 300 ordinary texts of every kind all of them, through a save
// too. What is left out is said; the picture loads whole either way.
TEST(PngChunkTest, TextsAreKeptWithinATotalAndThoseFurtherAreLeftOut) {
  // Three of these fit the total, 24 MB, and a fourth would not; inflating all 100 would take 800
  // MB.
  const Bytes eightMegabytes = pngtest::Zlib(Bytes(size_t{8} << 20, 'q'), 9);
  auto zText = [](const std::string& key, const Bytes& packed) {
    Bytes b(key.begin(), key.end());
    b.push_back(0);
    b.push_back(0);
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
  };
  const struct {
    const char* name;
    Bytes file;
    size_t kept;
    const char* leftOut;
  } cases[] = {
      {"one text past the total", FileWith([&](auto& f) {
         f.Chunk("zTXt", zText("B", pngtest::Zlib(Bytes(kMaxTextBytes, 'x'), 9)));
       }),
       0, "1 of 1 texts left out"},
      {"100 texts of 8 MB", FileWith([&](auto& f) {
         for (int i = 0; i < 100; ++i) f.Chunk("zTXt", zText("Comment", eightMegabytes));
       }),
       3, "97 of 100 texts left out"},
      {"300 ordinary texts", FileWith([](auto& f) {
         for (int i = 0; i < 300; ++i) {
           const std::string key = "Key " + std::to_string(i);
           // Lengths run from 25 to 1000 bytes and add up to about 149 KB, so only the number of
           // texts could get in the way.
           const std::string text(size_t(i % 40 + 1) * 25, char('a' + i % 26));
           Bytes b(key.begin(), key.end());
           b.push_back(0);
           if (i % 3 == 0) {
             b.insert(b.end(), text.begin(), text.end());
             f.Chunk("tEXt", b);
           } else if (i % 3 == 1) {
             b.push_back(0);
             const Bytes z = pngtest::Zlib(Bytes(text.begin(), text.end()));
             b.insert(b.end(), z.begin(), z.end());
             f.Chunk("zTXt", b);
           } else {
             // Compression flag 0, method 0, language en, and an empty translated keyword, each
             // string ended by a zero.
             b.insert(b.end(), {0, 0, 'e', 'n', 0, 0});
             b.insert(b.end(), text.begin(), text.end());
             f.Chunk("iTXt", b);
           }
         }
       }),
       300, ""},
  };
  const bool counted = platform::testing::InstallHooks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPNGPicture pic;
    const int64_t peak = platform::testing::PeakOf([&] { pngtest::Load(pic, c.file); });
    EXPECT_EQ(pic.Width(), 4);
    const auto texts = TextsOf(pic);
    EXPECT_EQ(texts.size(), c.kept);
    EXPECT_EQ(pic.LeftOut().substr(0, std::string(c.leftOut).size()), c.leftOut);
    if (counted) {
      // Far below the 800 MB of 100 inflated texts, so the limit has to act during inflation, not
      // after all texts are unpacked.
      EXPECT_LT(peak, int64_t{80} << 20);
    }
    if (c.kept == 0) continue;
    // A save writes every text kept, in its order, and loads back as it was.
    TPNGPicture back;
    pngtest::Load(back, pngtest::Save(pic));
    EXPECT_EQ(TextsOf(back), texts);
    EXPECT_EQ(back.LeftOut(), "");
  }
}

TEST(PngChunkTest, ChunkOrderRules) {
  TPNGPicture pic;
  // Chunks after IEND are never read.
  Bytes tail = FileWith([](auto&) {});
  pngtest::RawPng junk;
  junk.Chunk("CRIT", {1});
  // RawPng starts with the 8 signature bytes, which have no place in the middle of a file. An
  // upper-case first letter marks a chunk as critical, so CRIT would raise if it were read.
  tail.insert(tail.end(), junk.bytes.begin() + 8, junk.bytes.end());
  pngtest::Load(pic, tail);
  EXPECT_EQ(pic.Chunks().Count(), 3);

  // When the first IDAT held the whole image, a later one is skipped.
  pngtest::Load(pic, FileWith([](auto&) {},
                              [](auto& f) {
                                f.Chunk("tEXt", {'k', 0, 'v'});
                                // These bytes are no zlib stream; the load succeeds only because
                                // they are not inflated. The count of 4 is IHDR, the first IDAT,
                                // tEXt and IEND.
                                f.Chunk("IDAT", {1, 2, 3});
                              }));
  EXPECT_EQ(pic.Chunks().Count(), 4);

  pngtest::RawPng noHeader;
  noHeader.Chunk("gAMA", pngtest::Be32(45455));
  EXPECT_THROW(pngtest::Load(pic, noHeader.bytes), EPNGIHDRNotFirst);
  // The picture held an image from the load before; a failed load must not leave it behind.
  EXPECT_TRUE(pic.Empty());

  EXPECT_THROW(pngtest::Load(pic, FileWith([](auto& f) { f.Chunk("CRIT", {1}); })),
               EPNGUnknownCriticalChunk);
  EXPECT_THROW(pngtest::Load(pic, FileWith([](auto& f) {
                               f.ChunkBadCrc("tEXt", {'a', 0});
                             })),
               EPngInvalidCRC);
}

TEST(PngChunkTest, HeadersThatTheStorageCannotHoldAreRefused) {
  struct Case {
    const char* name;
    std::function<void(pngtest::RawPng&)> header;
    std::function<void(const Bytes&)> expect;
  };
  auto raises = [](auto tag) {
    return [](const Bytes& b) {
      TPNGPicture pic;
      EXPECT_THROW(pngtest::Load(pic, b), decltype(tag));
    };
  };
  const Case cases[] = {
      {"short IHDR", [](auto& f) { f.Chunk("IHDR", Bytes(12, 1)); }, raises(EPngInvalidIHDR())},
      {"width 0", [](auto& f) { f.Ihdr(0, 4, 8, 0); }, raises(EPngInvalidIHDR())},
      {"rgb depth 4", [](auto& f) { f.Ihdr(4, 4, 4, 2); }, raises(EPngInvalidIHDR())},
      {"palette depth 16", [](auto& f) { f.Ihdr(4, 4, 16, 3); }, raises(EPngInvalidIHDR())},
      {"colour type 5", [](auto& f) { f.Ihdr(4, 4, 8, 5); }, raises(EPngInvalidIHDR())},
      {"width 70000", [](auto& f) { f.Ihdr(70000, 4, 8, 0); }, raises(EPNGSizeExceeds())},
      {"compression 1", [](auto& f) { f.Ihdr(4, 4, 8, 0, 0, 1); },
       raises(EPNGUnknownCompression())},
      {"interlace 2", [](auto& f) { f.Ihdr(4, 4, 8, 0, 2); }, raises(EPNGUnknownInterlace())},
      // The size is legal, but the file is far too small to hold it.
      {"65535 square", [](auto& f) { f.Ihdr(65535, 65535, 16, 6); }, raises(EPngUnexpectedEnd())},
      {"length past the end",
       [](auto& f) {
         // The length is positive as a signed 32-bit number but far beyond the file. The header
         // itself passes, as its 4 * 4 + 4 = 20 raw bytes need almost no image data, so the error
         // comes from this chunk.
         f.Ihdr(4, 4, 8, 0);
         Bytes len = pngtest::Be32(0x7FFFFFF0);
         f.bytes.insert(f.bytes.end(), len.begin(), len.end());
         f.bytes.insert(f.bytes.end(), {'t', 'E', 'X', 't', 0, 0, 0, 0});
       },
       raises(EPngUnexpectedEnd())},
      {"palette of 7 bytes", [](auto& f) { f.Ihdr(4, 4, 8, 3).Chunk("PLTE", Bytes(7, 0)); },
       raises(EPNGInvalidPalette())},
      {"palette of 257 entries", [](auto& f) { f.Ihdr(4, 4, 8, 3).Chunk("PLTE", Bytes(771, 0)); },
       raises(EPNGInvalidPalette())},
      {"tRNS of 257 bytes",
       [](auto& f) { f.Ihdr(4, 4, 8, 3).Chunk("PLTE", Bytes(6, 0)).Chunk("tRNS", Bytes(257, 0)); },
       raises(EPNGInvalidPalette())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pngtest::RawPng f;
    c.header(f);
    f.Chunk("IDAT", pngtest::Zlib(Bytes(100, 0))).Chunk("IEND", {});
    c.expect(f.bytes);
  }
}

// Deflate packs at most about 1,032 bytes into one: a header is refused
// before its storage is made when the file's image data could not fill its
// rows, however long the file's other chunks are. Image data packed as
// tightly as deflate can still loads.
TEST(PngChunkTest, AHeaderItsImageDataCannotFillIsRefusedBeforeItsStorage) {
  const Bytes tiny = pngtest::Zlib(Bytes(10, 0));
  // The 8192 square RGB rows need 201334784 / 1032 = 195091 bytes of image data. At 262144 bytes
  // this chunk is longer, so a check on the whole file size would wrongly let them through.
  const Bytes padding(256 * 1024, 'p');
  const struct {
    const char* name;
    uint32_t size;
    int depth, colorType;
    std::function<void(pngtest::RawPng&)> before, after;
  } refused[] = {
      // 3 GB of storage from 68 bytes.
      {"32768 square RGB, under 100 bytes", 32768, 8, 2, nullptr, nullptr},
      {"32768 square grey", 32768, 8, 0, nullptr, nullptr},
      {"16-bit RGBA, interlaced", 32768, 16, 6, nullptr, nullptr},
      // 192 MB of storage; the chunks around the image data would hold its
      // rows, the image data does not.
      {"8192 square RGB behind a long chunk", 8192, 8, 2,
       [&](pngtest::RawPng& f) { f.Chunk("pdDg", padding); }, nullptr},
      {"8192 square RGB before a long chunk", 8192, 8, 2, nullptr,
       [&](pngtest::RawPng& f) { f.Chunk("pdDg", padding); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    pngtest::RawPng f;
    f.Ihdr(c.size, c.size, c.depth, c.colorType, c.colorType == 6 ? 1 : 0);
    if (c.before) c.before(f);
    f.Chunk("IDAT", tiny);
    if (c.after) c.after(f);
    f.Chunk("IEND", {});
    if (!c.before && !c.after) {
      EXPECT_LT(f.bytes.size(), 100u);
    }
    TPNGPicture pic;
    const auto load = [&] { EXPECT_THROW(pngtest::Load(pic, f.bytes), EPngUnexpectedEnd); };
    if (platform::testing::InstallHooks()) {
      // The smallest picture here would take 192 MB, so 4 MB leaves room for the load's own work
      // but not for pixel storage.
      EXPECT_LT(platform::testing::PeakOf(load), 4 << 20);
    } else {
      load();
    }
    EXPECT_FALSE(pic.HasHeader() && pic.Header()->HasImage());
  }
  // 16 MB of zeros packed at the tightest level, in one chunk or in many
  // and with other chunks about them.
  const Bytes rows(4096 * 4097, 0);
  const Bytes packed = pngtest::Zlib(rows, 9);
  // Without a ratio above 1000 the data would not come near the limit of 1032 and the loads below
  // would prove little.
  ASSERT_LT(packed.size() * 1000, rows.size());
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "in chunks of 1000 bytes" : "in one chunk");
    pngtest::RawPng f;
    f.Ihdr(4096, 4096, 8, 0).Chunk("pdDg", padding);
    // Unsplit, the step is the whole size and the loop runs once; split, the last chunk takes what
    // remains. The IDAT chunks follow one another directly, since the reader measures just the
    // first run of them.
    for (size_t at = 0; at < packed.size(); at += split ? 1000 : packed.size())
      f.Chunk("IDAT",
              Bytes(packed.begin() + at,
                    packed.begin() + std::min(packed.size(), at + (split ? 1000 : packed.size()))));
    f.Chunk("pdDg", padding).Chunk("IEND", {});
    TPNGPicture pic;
    pngtest::Load(pic, f.bytes);
    EXPECT_EQ(pic.Width(), 4096);
    EXPECT_EQ(pic.PixelRow(4095)[4095], 0);
  }
}

TEST(PngChunkTest, StorageBeyondTheLimitIsOutOfMemory) {
  TPNGPicture pic;
  TChunkIHDR h(&pic);
  h.Width = 65535, h.Height = 65535, h.BitDepth = 16, h.ColorType = 6;
  // Called directly, as a file with this header would be refused earlier for lack of image data.
  // Two 24-bit planes and an alpha plane come to about 30 GB, and the size is checked before
  // anything is allocated, so the header stays without an image.
  EXPECT_THROW(h.PrepareImage(), EPNGOutMemory);
  EXPECT_FALSE(h.HasImage());
}

TEST(PngChunkTest, HeaderStorageLayout) {
  struct Case {
    int width, depth, colorType, stride;
  };
  // Rows are padded to 4 bytes: 5 RGB pixels take 15 bytes and become 16. Nine 2-bit pixels are
  // stored 4 bits wide, so 36 bits round up to 8 bytes. A 16-bit gray row keeps only its high
  // bytes here, 3 bytes padded to 4.
  const Case cases[] = {{1, 1, 0, 4}, {3, 8, 2, 12}, {5, 8, 2, 16}, {9, 2, 3, 8}, {3, 16, 0, 4}};
  for (const Case& c : cases) {
    TPNGPicture pic;
    TChunkIHDR h(&pic);
    h.Width = uint32_t(c.width), h.Height = 2, h.BitDepth = uint8_t(c.depth);
    h.ColorType = uint8_t(c.colorType);
    h.PrepareImage();
    EXPECT_EQ(h.RowStride(), c.stride) << c.width << " " << c.depth;
    EXPECT_EQ(h.LowBytePlane().empty(), c.depth != 16);
  }
}

TEST(PngChunkTest, PaletteEntriesAndTransparency) {
  TPNGPicture pic;
  pngtest::RawPng f;
  f.Ihdr(2, 1, 8, 3).Chunk("PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90});
  f.Chunk("tRNS", {255, 255, 0});
  f.Chunk("IDAT", pngtest::Zlib({0, 0, 2})).Chunk("IEND", {});
  pngtest::Load(pic, f.bytes);
  auto* plte = pic.Chunks().FindByClass<TChunkPLTE>();
  ASSERT_NE(plte, nullptr);
  // Entry packs red highest: 40, 50, 60 are 0x28, 0x32, 0x3C.
  EXPECT_EQ(plte->Entry(1), 0x28323Cu);
  EXPECT_THROW(plte->Entry(3), EPngError);
  auto* trns = pic.Chunks().FindByClass<TChunktRNS>();
  // Exactly one alpha differs from 255, which is what ReadChunk calls simple; the colour key is
  // then the colour of index 2.
  EXPECT_TRUE(trns->SimpleTransparency);
  EXPECT_EQ(pic.TransparencyMode(), ttColorKey);
  EXPECT_EQ(pic.TransparentColor(), platform::RGB(70, 80, 90));

  pngtest::RawPng g;
  g.Ihdr(2, 1, 8, 3).Chunk("PLTE", Bytes(6, 5)).Chunk("tRNS", {0, 128});
  g.Chunk("IDAT", pngtest::Zlib({0, 0, 1})).Chunk("IEND", {});
  pngtest::Load(pic, g.bytes);
  // Both alphas, 0 and 128, are below 255, so no single colour can stand for the transparency.
  EXPECT_FALSE(pic.Chunks().FindByClass<TChunktRNS>()->SimpleTransparency);
  EXPECT_EQ(pic.TransparencyMode(), ttAlpha);
}

TEST(PngChunkTest, TransparentColorWithoutAPaletteEntryWritesNoChunk) {
  TPNGPicture pic;
  pngtest::RawPng f;
  f.Ihdr(2, 1, 8, 3).Chunk("PLTE", {1, 2, 3, 4, 5, 6});
  f.Chunk("tRNS", {0}).Chunk("IDAT", pngtest::Zlib({0, 0, 1})).Chunk("IEND", {});
  pngtest::Load(pic, f.bytes);
  auto* trns = pic.Chunks().FindByClass<TChunktRNS>();
  EXPECT_TRUE(trns->SetTransparentColor(platform::RGB(4, 5, 6)));
  // The colour is entry 1, so the data is resized to index + 1 bytes: 255 for entry 0, then 0 for
  // the match.
  EXPECT_EQ(trns->DataSize(), 2);
  EXPECT_EQ(pngtest::ChunksOf(pngtest::Save(pic))[2].second, (Bytes{255, 0}));
  EXPECT_FALSE(trns->SetTransparentColor(platform::RGB(9, 9, 9)));
  // The failed call emptied the chunk, and WriteChunk leaves an empty one out of the file.
  for (auto& c : pngtest::ChunksOf(pngtest::Save(pic))) EXPECT_NE(c.first, "tRNS");
}

}  // namespace
}  // namespace png
