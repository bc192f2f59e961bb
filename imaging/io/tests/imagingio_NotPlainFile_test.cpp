// A named pipe under a picture's name, with no program writing to it: every
// road of the library that reads a file by its name refuses it at once, in
// words, instead of waiting for a writer, and the library reads on.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "platform/SysUtils.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/UnansweredFifo.h"

using namespace imaging;

namespace {

// What the operation said of its failure: what it raised, or else what the
// component holds of it.
std::string Said(TImagingIO& io, const std::function<void(TImagingIO&)>& operation) {
  try {
    operation(io);
  } catch (const std::exception& e) {
    return e.what();
  }
  if (!io.ParamsFailure().empty()) return io.ParamsFailure();
  return io.Aborting ? "(aborted without words)" : "(read)";
}

TEST(NotPlainFileTest, EveryReadByNameRefusesANamedPipeAtOnceInWords) {
  InitializeImageIO();
  platform::testing::TempDir dir;
  const char* names[] = {"photo.jpg", "photo.png", "photo.bmp", "photo.tif",
                         "photo.gif", "photo.jp2", "photo.dcm", "photo.psd"};
  for (const char* name : names) {
    platform::testing::UnansweredFifo fifo(dir.File(name));
    const std::string& path = fifo.Path();
    const int named =
        FindFileFormatByExtension(platform::LowerCase(platform::ExtractFileExt(path)))->FileType;
    struct TRoad {
      const char* what;
      std::function<void(TImagingIO&)> operation;
      bool wordsAsked;
    } roads[] = {
        {"LoadFromFile", [&](TImagingIO& io) { io.LoadFromFile(path); }, false},
        {"LoadFromFileAuto", [&](TImagingIO& io) { io.LoadFromFileAuto(path); }, false},
        {"LoadFromFileFormat", [&](TImagingIO& io) { io.LoadFromFileFormat(path, named); }, false},
        {"ParamsFromFileFormat", [&](TImagingIO& io) { io.ParamsFromFileFormat(path, named); },
         true},
    };
    for (const TRoad& road : roads) {
      TIEBitmap bitmap;
      auto io = TImagingIO::CreateForBitmap(&bitmap);
      const std::string said = Said(*io, road.operation);
      EXPECT_TRUE(io->Aborting || said.find("named pipe") != std::string::npos)
          << name << " " << road.what << ": " << said;
      EXPECT_LE(bitmap.Width(), 1) << name << " " << road.what;
      if (road.wordsAsked) {
        EXPECT_NE(said.find("It is a named pipe, not a plain file"), std::string::npos)
            << name << " " << road.what << ": " << said;
      }
    }
    EXPECT_EQ(FindFileFormat(path, false), ioUnknown) << name;
    EXPECT_EQ(FindFileFormat(path, true), ioUnknown) << name;
    EXPECT_FALSE(fifo.Unblocked()) << name << ": a read waited on the pipe";
  }
  // And the library reads on: a picture beside the pipes loads.
  const std::string plain = dir.File("plain.bmp");
  {
    TIEBitmap picture;
    picture.Allocate(4, 3, ie24RGB);
    auto io = TImagingIO::CreateForBitmap(&picture);
    io->SaveToFile(plain);
  }
  TIEBitmap back;
  auto io = TImagingIO::CreateForBitmap(&back);
  io->LoadFromFile(plain);
  EXPECT_FALSE(io->Aborting);
  EXPECT_EQ(back.Width(), 4);
}

// A video's name goes to the decoders, which open it themselves.
TEST(NotPlainFileTest, TheVideoRoadRefusesANamedPipeAtOnceInWords) {
  InitializeImageIO();
  platform::testing::TempDir dir;
  for (const char* name : {"clip.mp4", "clip.avi"}) {
    platform::testing::UnansweredFifo fifo(dir.File(name));
    TIEBitmap bitmap;
    auto io = TImagingIO::CreateForBitmap(&bitmap);
    EXPECT_EQ(io->OpenMediaFile(fifo.Path()), 0) << name;
    EXPECT_EQ(io->MediaFailure(), "It is a named pipe, not a plain file") << name;
    io->CloseMediaFile();
    EXPECT_EQ(io->OpenAVIFile(fifo.Path()), 0) << name;
    EXPECT_EQ(io->MediaFailure(), "It is a named pipe, not a plain file") << name;
    io->CloseAVIFile();
    EXPECT_FALSE(fifo.Unblocked()) << name << ": a read waited on the pipe";
  }
}

}  // namespace
