// The layers stream: round trips of several layers in every image format,
// damaged streams that must cost nothing, and streams inside streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/AtomicFile.h"
#include "platform/SysUtils.h"
#include "platform/tests/FileSizeLimit.h"
#include "platform/tests/SaveLinks.h"
#include "platform/tests/TempDir.h"

namespace imaging {
namespace {

std::vector<uint8_t> Pixels(TIEBitmap* b) {
  std::vector<uint8_t> v;
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) {
      const TRGB c = b->GetPixelRGB(x, y);
      v.insert(v.end(), {c.r, c.g, c.b});
    }
  return v;
}

std::vector<uint8_t> AlphaPixels(TIEBitmap* b) {
  std::vector<uint8_t> v;
  if (!b->HasAlphaChannel()) return v;
  TIEBitmap* a = b->GetAlphaChannel();
  for (int y = 0; y < a->Height(); ++y)
    v.insert(v.end(), a->GetScanline(y), a->GetScanline(y) + a->Width());
  return v;
}

// Three layers: a patterned background, a layer with alpha, a name, user
// data and settings of every kind, and a grey mask layer above it.
void MakeLayers(TImagingView& view) {
  viewtest::MakePattern(view, 40, 30);
  view.AddLayer();
  TIELayer* top = view.GetLayer(1);
  TIEBitmap* b = top->Bitmap;
  b->Allocate(16, 12, ie24RGB);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      b->SetPixel24(x, y, TRGB{static_cast<uint8_t>(x * 9), 200, static_cast<uint8_t>(y * 11)});
      b->SetAlphaPixel(x, y, static_cast<uint8_t>((x + y) * 10));
    }
  top->OffsetX = -3;
  top->OffsetY = 5;
  top->Transparency = 180;
  top->BlendOperation = 4;
  top->Name = "layer \xC3\xA9t\xC3\xA9";
  top->Magnifier.Enabled = true;
  top->Magnifier.Rate = 3.5;
  top->Magnifier.Shape = 1;
  top->Filter = rfLanczos3;
  top->UseOwnFilter = true;
  top->Pickable = false;
  top->DimOutside = true;
  top->ClipToImage = true;
  top->UserData = std::malloc(5);
  std::memcpy(top->UserData, "hello", 5);
  top->UserDataSize = 5;
  view.AddLayer();
  TIELayer* mask = view.GetLayer(2);
  mask->Bitmap->Allocate(10, 10, ie8g);
  for (int y = 0; y < 10; ++y) std::memset(mask->Bitmap->GetScanline(y), y * 25, 10);
  mask->IsMaskLayer = true;
  mask->WidthOverride = 20;
  view.Update();
}

void ExpectSameLayers(TImagingView& a, TImagingView& b, bool exactPixels) {
  ASSERT_EQ(a.GetLayerCount(), b.GetLayerCount());
  for (int i = 0; i < a.GetLayerCount(); ++i) {
    SCOPED_TRACE(i);
    TIELayer* x = a.GetLayer(i);
    TIELayer* y = b.GetLayer(i);
    EXPECT_EQ(x->OffsetX, y->OffsetX);
    EXPECT_EQ(x->OffsetY, y->OffsetY);
    EXPECT_EQ(x->Transparency, y->Transparency);
    EXPECT_EQ(x->BlendOperation, y->BlendOperation);
    EXPECT_EQ(x->Name, y->Name);
    EXPECT_EQ(x->Magnifier.Enabled, y->Magnifier.Enabled);
    EXPECT_EQ(x->Magnifier.Rate, y->Magnifier.Rate);
    EXPECT_EQ(x->Magnifier.Shape, y->Magnifier.Shape);
    EXPECT_EQ(x->Filter, y->Filter);
    EXPECT_EQ(x->UseOwnFilter, y->UseOwnFilter);
    EXPECT_EQ(x->Pickable, y->Pickable);
    EXPECT_EQ(x->DimOutside, y->DimOutside);
    EXPECT_EQ(x->ClipToImage, y->ClipToImage);
    EXPECT_EQ(x->IsMaskLayer, y->IsMaskLayer);
    EXPECT_EQ(x->WidthOverride, y->WidthOverride);
    ASSERT_EQ(x->UserDataSize, y->UserDataSize);
    if (x->UserDataSize > 0) {
      EXPECT_EQ(std::memcmp(x->UserData, y->UserData, x->UserDataSize), 0);
    }
    EXPECT_EQ(x->Bitmap->Width(), y->Bitmap->Width());
    EXPECT_EQ(x->Bitmap->Height(), y->Bitmap->Height());
    if (exactPixels) {
      EXPECT_EQ(Pixels(x->Bitmap), Pixels(y->Bitmap));
      EXPECT_EQ(AlphaPixels(x->Bitmap), AlphaPixels(y->Bitmap));
    }
  }
}

TEST(LayersStreamTest, RoundTripKeepsEveryLayerInEachFormat) {
  for (int format : {-1, -2, 1}) {
    SCOPED_TRACE(format);
    TImagingView source;
    MakeLayers(source);
    platform::TMemoryStream s;
    source.SaveLayersToStream(s, format);
    s.SetPosition(0);
    ASSERT_TRUE(IsLayersStream(s));
    EXPECT_EQ(s.Position(), 0);
    int32_t header[3];
    std::memcpy(header, s.Memory() + 13, 12);
    EXPECT_EQ(header[0], 6);
    EXPECT_EQ(header[1], format == 1 ? 8 : format);  // format 1 is written as PNG
    EXPECT_EQ(header[2], 3);
    TImagingView target;
    viewtest::MakePattern(target, 5, 5);
    ASSERT_TRUE(target.LoadLayersFromStream(s));
    // The raw layouts keep every byte; PNG keeps the pixels too.
    ExpectSameLayers(source, target, true);
    EXPECT_EQ(target.CurrentLayerIndex(), 2);
    EXPECT_EQ(target.ImageWidth(), 40);
  }
}

TEST(LayersStreamTest, APendingRotationIsWrittenAsShown) {
  TImagingView view;
  viewtest::MakePattern(view, 40, 30);
  view.AddLayer();
  TIELayer* layer = view.GetLayer(1);
  layer->Bitmap->Allocate(20, 10, ie24RGB);
  layer->Bitmap->Fill(0x0000FF);
  layer->OffsetX = 10;
  layer->OffsetY = 10;
  layer->SetAngle(90);
  platform::TMemoryStream s;
  view.SaveLayersToStream(s, -1);
  // The view is left as it was.
  EXPECT_EQ(view.GetLayer(1)->Angle(), 90);
  EXPECT_EQ(view.GetLayer(1)->Bitmap->Width(), 20);
  s.SetPosition(0);
  TImagingView target;
  ASSERT_TRUE(target.LoadLayersFromStream(s));
  TIELayer* turned = target.GetLayer(1);
  EXPECT_EQ(turned->Angle(), 0);
  EXPECT_EQ(turned->Bitmap->Width(), 10);
  EXPECT_EQ(turned->Bitmap->Height(), 20);
  // Turned about its centre (20, 15): the box keeps its centre.
  EXPECT_EQ(turned->OffsetX, 15);
  EXPECT_EQ(turned->OffsetY, 5);
}

TEST(LayersStreamTest, DamagedStreamsLeaveTheLayersAsTheyWere) {
  TImagingView source;
  MakeLayers(source);
  platform::TMemoryStream good;
  source.SaveLayersToStream(good, -1);
  const std::vector<uint8_t> bytes(good.Memory(), good.Memory() + good.Size());
  // The first record starts at 25; its name length lies at 63.
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    bool readsAsNotLayers;
  } cases[] = {
      {"another magic", [](auto& b) { b[0] = 'X'; }, true},
      {"cut in the header", [](auto& b) { b.resize(20); }, true},
      {"layer count beyond the data", [](auto& b) { b[23] = 0x7F; }, false},
      {"no layers", [](auto& b) { std::memset(&b[21], 0, 4); }, false},
      {"name longer than the data", [](auto& b) { b[66] = 0x7F; }, false},
      {"negative name length", [](auto& b) { b[66] = 0xFF; }, false},
      {"cut in the last picture", [](auto& b) { b.resize(b.size() - 20); }, false},
      {"damaged deflate data",
       [](auto& b) {
         for (size_t i = b.size() - 40; i < b.size() - 20; ++i) b[i] ^= 0x5A;
       },
       false},
      {"picture position past the end",
       [](auto& b) {
         // Layer 0's record (no name, no user data) ends with its position.
         const uint64_t far = uint64_t(1) << 40;
         std::memcpy(&b[74], &far, 8);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> spoiled = bytes;
    c.spoil(spoiled);
    TImagingView view;
    MakeLayers(view);
    platform::TMemoryStream bad;
    bad.WriteBuffer(spoiled.data(), static_cast<int64_t>(spoiled.size()));
    bad.SetPosition(0);
    TImagingView reference;
    MakeLayers(reference);
    if (c.readsAsNotLayers) {
      EXPECT_FALSE(view.LoadLayersFromStream(bad));
    } else {
      EXPECT_THROW(view.LoadLayersFromStream(bad), platform::Exception);
    }
    ExpectSameLayers(reference, view, true);
  }
}

TEST(LayersStreamTest, APictureWithASizeAndNoPixelFormatIsRefused) {
  TImagingView source;
  MakeLayers(source);
  platform::TMemoryStream good;
  source.SaveLayersToStream(good, -2);
  std::vector<uint8_t> b(good.Memory(), good.Memory() + good.Size());
  // The raw header's format byte follows its magic, version, palette count,
  // palette, width and height.
  const std::string magic = "TIEBITMAPRAW";
  const auto at = std::search(b.begin(), b.end(), magic.begin(), magic.end()) - b.begin();
  int32_t count;
  std::memcpy(&count, &b[at + 16], 4);
  b[at + 28 + 3 * count] = 0;
  platform::TMemoryStream bad;
  bad.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  bad.SetPosition(0);
  TImagingView view, reference;
  MakeLayers(view);
  MakeLayers(reference);
  EXPECT_THROW(view.LoadLayersFromStream(bad), platform::Exception);
  ExpectSameLayers(reference, view, true);
}

TEST(LayersStreamTest, PositionsCountFromTheOuterStream) {
  TImagingView source;
  MakeLayers(source);
  platform::TMemoryStream s;
  s.WriteBuffer("ABCD", 4);
  source.SaveLayersToStream(s, -2);
  s.SetPosition(4);
  EXPECT_TRUE(IsLayersStream(s));
  EXPECT_EQ(s.Position(), 4);
  TImagingView target;
  ASSERT_TRUE(target.LoadLayersFromStream(s));
  ExpectSameLayers(source, target, true);
}

TEST(LayersStreamTest, IsLayersStreamWantsTheMagicAndAtLeastOneLayer) {
  platform::TMemoryStream none;
  none.WriteBuffer("IMAGINGLAYERS", 13);
  const int32_t fields[3] = {6, -1, 0};
  none.WriteBuffer(fields, 12);
  none.SetPosition(0);
  EXPECT_FALSE(IsLayersStream(none));
  EXPECT_EQ(none.Position(), 0);
  platform::TMemoryStream shortStream;
  shortStream.WriteBuffer("IMAGING", 7);
  shortStream.SetPosition(0);
  EXPECT_FALSE(IsLayersStream(shortStream));
}

TEST(LayersStreamTest, LayerUndoRecordKeepsAngleAndUserData) {
  TImagingView view;
  MakeLayers(view);
  TIELayer* layer = view.GetLayer(1);
  layer->SetAngle(30);
  layer->PivotX = 0.25;
  platform::TMemoryStream s;
  layer->SaveToStream(s, true);
  TIELayer copy(&view, false, nullptr);
  s.SetPosition(0);
  copy.LoadFromStream(s);
  EXPECT_EQ(copy.Angle(), 30);
  EXPECT_EQ(copy.PivotX, 0.25);
  EXPECT_EQ(std::memcmp(copy.Guid, layer->Guid, 16), 0);
  ASSERT_EQ(copy.UserDataSize, 5);
  EXPECT_EQ(std::memcmp(copy.UserData, "hello", 5), 0);
  EXPECT_EQ(Pixels(copy.Bitmap), Pixels(layer->Bitmap));
  // A record cut short changes nothing.
  platform::TMemoryStream cut;
  cut.WriteBuffer(s.Memory(), 60);
  cut.SetPosition(0);
  TIELayer other(&view, false, nullptr);
  other.Name = "kept";
  EXPECT_THROW(other.LoadFromStream(cut), platform::EReadError);
  EXPECT_EQ(other.Name, "kept");
}

// A layers file may hold raw pictures of any row alignment the format
// allows, while a view's own picture lives in a framework bitmap with rows
// of 32 bits. Opened there, the picture keeps its pixels; one pixel wide with
// 16-byte rows, the raw file is the 226-byte one that wrote past the
// framework bitmap's pixels. A layer's undo record takes the same road.
TEST(LayersStreamTest, RawPicturesOfAnyRowAlignmentOpenInAFrameworkBitmap) {
  platform::testing::TempDir dir;
  const std::string file = dir.Path() + "/layers.lyr";
  for (int align : {8, 16, 32, 64, 128})
    for (int format : {-2, -1}) {
      SCOPED_TRACE(testing::Message() << "alignment " << align << ", format " << format);
      TImagingView writer;
      writer.SetLegacyBitmap(false);
      TIEBitmap* b = writer.GetIEBitmap();
      b->SetRowAlignment(align);
      ASSERT_TRUE(b->Allocate(1, 4, ie24RGB));
      for (int y = 0; y < 4; ++y) b->SetPixel24(0, y, TRGB{uint8_t(y * 50), 9, uint8_t(250 - y)});
      writer.Update();
      writer.SaveLayersToFile(file, format);
      if (align == 128 && format == -2) {
        EXPECT_EQ(platform::FileSize(file), 226);
      }
      TImagingView view;
      ASSERT_EQ(view.GetIEBitmap()->Location(), ieTBitmap);
      ASSERT_TRUE(view.LoadLayersFromFile(file));
      EXPECT_EQ(view.GetIEBitmap()->RowAlign(), 32);
      EXPECT_EQ(Pixels(view.GetIEBitmap()), Pixels(b));
      platform::TMemoryStream record;
      writer.GetLayer(0)->SaveToStream(record, true);
      TImagingView undone;
      record.SetPosition(0);
      undone.GetLayer(0)->LoadFromStream(record);
      EXPECT_EQ(Pixels(undone.GetIEBitmap()), Pixels(b));
    }
}

// A save that runs out of room (here the process may write no file past
// 4 KB, as a full disk stops it) raises naming the file and the system's
// reason, in every image format, whatever the format's writer made of the
// short write; the file saved before stays whole and nothing is left
// beside it.
TEST(LayersStreamTest, ASaveThatRunsOutOfRoomKeepsThePreviousFileAndSaysWhy) {
  platform::testing::TempDir dir;
  const std::string file = dir.Path() + "/layers.lyr";
  TImagingView view;
  // Noise: no format packs it into 4 KB.
  TIEBitmap* b = view.GetIEBitmap();
  ASSERT_TRUE(b->Allocate(96, 96, ie24RGB));
  uint32_t seed = 1;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      seed = seed * 1664525u + 1013904223u;
      b->SetPixel24(x, y, TRGB{uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8)});
    }
  view.Update();
  view.SaveLayersToFile(file, -2);
  std::string before;
  ASSERT_TRUE(platform::ReadWholeFile(file, before));
  ASSERT_GT(before.size(), 4096u);
  // The limit holds for the save alone: a write past it fails with EFBIG
  // instead of ending the process.
  for (int format : {-2, -1, 1}) {
    SCOPED_TRACE(format);
    std::string message;
    {
      const platform::testing::TFileSizeLimit limit(4096);
      try {
        view.SaveLayersToFile(file, format);
      } catch (const platform::EWriteError& e) {
        message = e.Message();
      }
    }
    EXPECT_EQ(message, "Cannot write file \"" + file + "\". " + std::strerror(EFBIG));
    std::string now;
    ASSERT_TRUE(platform::ReadWholeFile(file, now));
    EXPECT_EQ(now, before);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
      ++entries;
      EXPECT_EQ(e.path(), file);
    }
    EXPECT_EQ(entries, 1);
  }
  // With room, the save replaces the file, and the layers read back.
  view.SaveLayersToFile(file, 1);
  TImagingView back;
  ASSERT_TRUE(back.LoadLayersFromFile(file));
  EXPECT_EQ(Pixels(back.GetIEBitmap()), Pixels(b));
}

// A layers file saved through each kind of link: the file the links name
// takes the layers, in each image format, and every name, the mode and the
// owner stay.
TEST(LayersStreamTest, ASaveThroughLinksReplacesTheFileTheyName) {
  platform::testing::TempDir dir;
  TImagingView view;
  MakeLayers(view);
  int n = 0;
  for (int format : {-1, -2, 1})
    for (const platform::testing::TLinkWay& way : platform::testing::kLinkWays) {
      SCOPED_TRACE(::testing::Message() << "format " << format << " through " << way.name);
      const std::string folder = dir.File(std::to_string(n++));
      platform::testing::TLinkedFile file(folder, way.kind, folder + "/links/layers.lyr");
      view.SaveLayersToFile(file.SavePath(), format);
      platform::TMemoryStream plain;
      view.SaveLayersToStream(plain, format);
      EXPECT_EQ(file.Contents(), std::string(reinterpret_cast<const char*>(plain.Memory()),
                                             static_cast<size_t>(plain.Size())));
      file.ExpectNamesKept();
    }
}

}  // namespace
}  // namespace imaging
