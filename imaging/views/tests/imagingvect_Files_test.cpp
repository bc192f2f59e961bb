// Files of vector objects, layers and both, recognised by the input/output
// component and read into a view that holds them or drawn flat into a plain
// picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Classes.h"

namespace imaging {
namespace {

namespace fs = std::filesystem;
using platform::TMemoryStream;

// A 30 x 20 white picture, a red layer over part of it, and a black
// filled box reaching (49, 39).
void MakeScene(TImagingVect& v) {
  v.GetIEBitmap()->Allocate(30, 20, ie24RGB);
  v.GetIEBitmap()->Fill(0xFFFFFF);
  v.Update();
  v.AddLayer();
  TIEBitmap* top = v.GetLayer(1)->Bitmap;
  top->Allocate(4, 4, ie24RGB);
  top->Fill(0x0000FF);
  v.GetLayer(1)->OffsetX = 2;
  v.GetLayer(1)->OffsetY = 2;
  TIEVRecord box;
  box.Kind = vkBox;
  box.X1 = 20;
  box.Y1 = 10;
  box.X2 = 49;
  box.Y2 = 39;
  box.BrushStyle = platform::bsSolid;
  box.BrushColor = platform::clBlack;
  v.AddObject(box);
}

class VectFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LibraryStaticInit();
    dir_ = fs::temp_directory_path() / ("vectfiles-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    TImagingVect v;
    MakeScene(v);
    v.SaveObjectsToStream(objects_);
    v.SaveLayersToStream(layers_);
    v.SaveAllToStream(all_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, TMemoryStream& s) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(s.Memory()), static_cast<std::streamsize>(s.Size()));
    return p.string();
  }

  fs::path dir_;
  TMemoryStream objects_, layers_, all_;
};

TEST_F(VectFilesTest, RecognisedByTheirContent) {
  const struct {
    TMemoryStream* stream;
    int type;
  } cases[] = {{&objects_, ioIEV}, {&layers_, ioLYR}, {&all_, ioALL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    c.stream->SetPosition(0);
    EXPECT_EQ(FindStreamFormat(*c.stream), c.type);
    EXPECT_EQ(FindFileFormat(Write("x.bin", *c.stream), false), c.type);
  }
}

// The objects go into the view and float over its own picture, which stays:
// reading them once replaced a 200 x 100 picture by the objects' extent.
TEST_F(VectFilesTest, ReadIntoAViewThatHoldsThem) {
  const struct {
    const char* name;
    TMemoryStream* stream;
    int type, layers;
  } cases[] = {{"o.iev", &objects_, ioIEV, 1}, {"a.all", &all_, ioALL, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TImagingVect v;
    v.GetIEBitmap()->Allocate(200, 100, ie24RGB);
    v.GetIEBitmap()->Fill(0x336699);
    v.Update();
    TImagingIO io;
    io.SetAttachedImaging(&v);
    io.LoadFromFile(Write(c.name, *c.stream));
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileType, c.type);
    EXPECT_EQ(v.ObjectsCount(), 1);
    EXPECT_EQ(v.GetLayerCount(), c.layers);
    if (c.type == ioIEV) {
      EXPECT_EQ(v.GetIEBitmap()->Width(), 200);
      EXPECT_EQ(v.GetIEBitmap()->Height(), 100);
      EXPECT_EQ(v.GetIEBitmap()->GetPixel24(150, 80), (TRGB{0x33, 0x66, 0x99}));
      EXPECT_FALSE(v.GetIEBitmap()->HasAlphaChannel());
      EXPECT_EQ(io.Params().Width, 200);
    }
  }
}

TEST_F(VectFilesTest, TheViewReadsItsFilesByName) {
  const std::string objectsFile = Write("o.iev", objects_), allFile = Write("a.all", all_);
  const std::string layersFile = Write("l.lyr", layers_);
  const struct {
    bool all;
    std::string name;
    bool taken;
    int objects, layers;
  } cases[] = {
      {false, objectsFile, true, 1, 1}, {true, allFile, true, 1, 2},
      {false, layersFile, false, 0, 1}, {true, objectsFile, false, 0, 1},
      {false, "", false, 0, 1},         {true, "", false, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.all ? "all " : "objects ") + c.name);
    TImagingVect v;
    v.GetIEBitmap()->Allocate(200, 100, ie24RGB);
    v.Update();
    EXPECT_EQ(c.all ? v.LoadAllFromFile(c.name) : v.LoadObjectsFromFile(c.name), c.taken);
    EXPECT_EQ(v.ObjectsCount(), c.objects);
    EXPECT_EQ(v.GetLayerCount(), c.layers);
    EXPECT_EQ(v.GetLayer(0)->Bitmap->Width(), c.all && c.taken ? 30 : 200);
  }
  TImagingVect v;
  EXPECT_THROW(v.LoadObjectsFromFile((dir_ / "missing.iev").string()), platform::EFOpenError);
  EXPECT_THROW(v.LoadAllFromFile((dir_ / "missing.all").string()), platform::EFOpenError);
}

TEST_F(VectFilesTest, DrawnFlatIntoAPlainPicture) {
  const struct {
    const char* name;
    TMemoryStream* stream;
    int width, height;
    bool layer, box;
  } cases[] = {{"o.iev", &objects_, 50, 40, false, true},
               {"l.lyr", &layers_, 30, 20, true, false},
               {"a.all", &all_, 30, 20, true, true}};
  // Objects alone lie on the component's background; layers bring their
  // own white picture.
  const TRGB green{0x40, 0xC0, 0x20}, white{255, 255, 255};  // TRGB is blue first
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap picture(3, 3, ie24RGB);
    TImagingIO io;
    io.SetAttachedBitmap(&picture);
    io.SetBackground(0x40C020);
    io.LoadFromFile(Write(c.name, *c.stream));
    EXPECT_FALSE(io.Aborting);
    ASSERT_EQ(picture.Width(), c.width);
    ASSERT_EQ(picture.Height(), c.height);
    const TRGB ground = c.layer ? white : green;
    EXPECT_EQ(picture.GetPixel24(1, 1), ground);
    EXPECT_EQ(picture.GetPixel24(3, 3), c.layer ? (TRGB{0, 0, 255}) : ground);
    EXPECT_EQ(picture.GetPixel24(25, 15), c.box ? (TRGB{0, 0, 0}) : ground);
  }
}

TEST_F(VectFilesTest, RefusedWhereNothingCanHoldThem) {
  // A stream has no flat picture to give back: only a view takes it.
  TIEBitmap picture(3, 3, ie24RGB);
  TImagingIO io;
  io.SetAttachedBitmap(&picture);
  objects_.SetPosition(0);
  io.LoadFromStream(objects_);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(picture.Width(), 3);

  // A damaged file raises and changes nothing.
  TImagingVect v;
  TIEVRecord keep;
  keep.X1 = 17;
  v.AddObject(keep);
  TImagingIO vio;
  vio.SetAttachedImaging(&v);
  TMemoryStream cut;
  cut.WriteBuffer(objects_.Memory(), objects_.Size() - 8);
  EXPECT_THROW(vio.LoadFromFile(Write("cut.iev", cut)), platform::Exception);
  ASSERT_EQ(v.ObjectsCount(), 1);
  EXPECT_EQ(v.GetObjectRecord(0)->X1, 17);

  // Objects far out would ask for a picture larger than any reader makes.
  TImagingVect far;
  TIEVRecord huge;
  huge.Kind = vkBox;
  huge.X2 = 2000000000;
  huge.Y2 = 2000000000;
  far.AddObject(huge);
  TMemoryStream farStream;
  far.SaveObjectsToStream(farStream);
  EXPECT_THROW(io.LoadFromFile(Write("far.iev", farStream)), platform::Exception);
  EXPECT_EQ(picture.Width(), 3);
}

}  // namespace
}  // namespace imaging
