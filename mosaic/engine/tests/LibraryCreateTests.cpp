/*
 * Follows the making of a tile library step by step: listing a folder's pictures, choosing a size,
 * measuring the pictures, writing resized copies and registering the list of paths. The tests that
 * need files write their own pictures and junk into a temporary folder, then compare the returned
 * result and often what is left on disk. A picture that cannot be read is expected to be reported
 * and passed over, while a copy that cannot be written or a refused registration raises.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "imaging/io/imagingio_registry.h"
#include "mosaic/engine/LibraryCreate.h"
#include "mosaic/engine/LibraryMgt.h"
#include "mosaic/engine/MainProgram_Lists.h"
#include "platform/AtomicFile.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"
#include "platform/tests/SaveLinks.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

namespace fs = std::filesystem;

// A picture of one colour written by Qt's own writers in the format its
// name asks for, and a file that only pretends to be a picture.
std::string MakePicture(const std::string& path, int w, int h, QColor color = QColor(200, 90, 30)) {
  fs::create_directories(fs::path(path).parent_path());
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  const std::string ext = path.substr(path.rfind('.') + 1);
  const char* format = (ext == "bmp" || ext == "BMP") ? "BMP" : "JPG";
  EXPECT_TRUE(image.save(QString::fromStdString(path), format)) << path;
  return path;
}
// Junk is enough for the listing tests, because listing goes by name alone; measuring and resizing
// use it as the picture that cannot be read.
std::string MakeJunk(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  platform::WriteFileAtomic(path, "not a picture at all");
  return path;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Qt gives a null image of size 0x0 for a file it cannot read, so a broken copy fails the size
// comparison.
QSize SizeOnDisk(const std::string& path) {
  return QImage(QString::fromStdString(path)).size();
}

// Only a name's last extension counts, in any case. Hidden files, hidden folders and names with a
// line break are left out; a library list holds one path per line, so such a name could not be
// stored in it.
TEST(LibraryCreate, ListsPicturesByExtensionKeepingNamesAsOnDisk) {
  platform::testing::TempDir dir;
  const std::string root = dir.File("Ferien Über");
  for (const char* name : {"a.JPG", "b.jpeg", "c.bmp", "d.png", "e.jpg.txt", ".hidden.jpg",
                           "sub/f.Jpeg", "sub/deeper/g.jpg", ".trash/h.jpg", "bad\nname.jpg"})
    MakeJunk(root + "/" + name);
  // A link back up the tree is walked once.
  fs::create_directory_symlink(root, root + "/sub/loop");

  struct {
    bool sub;
    std::vector<std::string> names;
  } cases[] = {
      {false, {"a.JPG", "b.jpeg", "c.bmp", "d.png"}},
      {true, {"a.JPG", "b.jpeg", "c.bmp", "d.png", "sub/deeper/g.jpg", "sub/f.Jpeg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sub ? "with subfolders" : "without subfolders");
    std::vector<std::string> paths;
    ListPictureFiles(root, c.sub, paths);
    std::vector<std::string> expected;
    for (const std::string& n : c.names) expected.push_back(root + "/" + n);
    // Comparing the whole list also catches a picture found twice through the loop link.
    EXPECT_EQ(Sorted(paths), expected);
    for (const std::string& p : paths) EXPECT_TRUE(platform::FileExists(p)) << p;
  }

  // Depth first: a sub-folder's pictures sit together, its own ones before
  // the next entry of its parent.
  std::vector<std::string> paths;
  ListPictureFiles(root + "/", true, paths);
  // The root was passed with a trailing slash. If that slash were doubled in the paths, these
  // lookups would miss and return the list's length.
  auto at = [&](const std::string& n) {
    return std::find(paths.begin(), paths.end(), root + "/" + n) - paths.begin();
  };
  EXPECT_EQ(std::abs(at("sub/f.Jpeg") - at("sub/deeper/g.jpg")), 1);

  // Each folder in name order, letters compared without case.
  const std::string mixed = dir.File("mixed");
  // Byte order would put B2 and C ahead of a. The folder B2 takes its place among the files by
  // name, so its picture lands between b.jpg and C.jpg.
  for (const char* name : {"b.jpg", "C.jpg", "a.JPG", "B2/d.jpg"}) MakeJunk(mixed + "/" + name);
  paths.clear();
  ListPictureFiles(mixed, true, paths);
  std::vector<std::string> expected;
  for (const char* n : {"a.JPG", "b.jpg", "B2/d.jpg", "C.jpg"}) expected.push_back(mixed + "/" + n);
  EXPECT_EQ(paths, expected);

  std::vector<std::string> none;
  // A missing folder and a path that names a file both add nothing and do not raise.
  ListPictureFiles(dir.File("missing"), true, none);
  ListPictureFiles(root + "/sub/deeper/g.jpg", true, none);
  EXPECT_TRUE(none.empty());
}

// Every format the image library reads is listed, whatever the case of its
// extension, so the scan grows with the readers; other files are not.
TEST(LibraryCreate, ListsEveryReadableExtension) {
  platform::testing::TempDir dir;
  const std::vector<std::string> extensions = imaging::GetReadableExtensions();
  // The expected files are built from the registry itself, so without this fixed minimum an empty
  // registry would pass.
  for (const char* ext : {".jpg", ".bmp", ".png", ".gif", ".tif"})
    EXPECT_NE(std::find(extensions.begin(), extensions.end(), ext), extensions.end()) << ext;
  std::vector<std::string> expected;
  for (size_t i = 0; i < extensions.size(); ++i) {
    const std::string ext = i % 2 ? platform::UpperCase(extensions[i]) : extensions[i];
    expected.push_back(MakeJunk(dir.File("p" + std::to_string(i) + ext)));
  }
  MakeJunk(dir.File("notes.txt"));
  MakeJunk(dir.File("picture.jpg.part"));
  std::vector<std::string> paths;
  ListPictureFiles(dir.Path(), false, paths);
  EXPECT_EQ(Sorted(paths), Sorted(expected));
}

TEST(LibraryCreate, ResizeSizeAndPreviewBands) {
  struct {
    int size, ratio, w, h;
  } cases[] = {{96, 0, 96, 96},
               {96, -20, 118, 78},
               {96, 20, 79, 116},
               {48, 0, 48, 48},
               {512, -20, 628, 417}};
  // A negative ratio gives a wide shape and a positive one a tall shape, while the area stays near
  // the size squared: 118 x 78 = 9204 against 96 x 96 = 9216.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " at " << c.ratio);
    const TResizeSize s = LibraryResizeSize(c.size, c.ratio);
    EXPECT_EQ(s.Width, c.w);
    EXPECT_EQ(s.Height, c.h);
  }
  // Wide: bands at top and bottom; tall: at left and right; square: none.
  TAspectBands wide = AspectPreviewBands(160, 100, LibraryResizeSize(96, -20));
  // The bands cover what the shape leaves free. Keeping 78/118 of 100 rows leaves about 66
  // visible, so 17 go at each end; keeping 79/116 of 160 columns leaves about 109, so 26 go at
  // each side.
  EXPECT_EQ(wide.First, platform::Rect(0, 0, 160, 17));
  EXPECT_EQ(wide.Second, platform::Rect(0, 83, 160, 100));
  TAspectBands tall = AspectPreviewBands(160, 100, LibraryResizeSize(96, 20));
  EXPECT_EQ(tall.First, platform::Rect(0, 0, 26, 100));
  EXPECT_EQ(tall.Second, platform::Rect(134, 0, 160, 100));
  TAspectBands square = AspectPreviewBands(160, 100, LibraryResizeSize(96, 0));
  EXPECT_EQ(square.First.Width(), 0);
  EXPECT_EQ(square.Second.Width(), 0);
}

TEST(LibraryCreate, NamesOfLibrariesAndCopies) {
  EXPECT_EQ(DefaultLibraryName("/home/u/Holiday", 120), "Holiday 120");
  EXPECT_EQ(DefaultLibraryName("/home/u/Fêtes d'été/", 3), "Fêtes d'été 3");
  // The copy's name is the picture's name less its last four characters, plus .jpg, so a.jpeg
  // keeps its dot and becomes a..jpg.
  EXPECT_EQ(ResizedPictureName("/out", "/in/a.jpeg"), "/out/a..jpg");
  EXPECT_EQ(ResizedPictureName("/out/", "/in/Bild Nr 1.BMP"), "/out/Bild Nr 1.jpg");

  struct {
    const char* name;
    bool valid;
  } names[] = {{"Holiday 120", true}, {"Été à Zürich", true}, {"", false},     {".", false},
               {"..", false},         {"a/b", false},         {"a\tb", false}, {"a\nb", false}};
  for (const auto& n : names) EXPECT_EQ(ValidLibraryName(n.name), n.valid) << n.name;
  // The limit leaves room for the .lst of the list file: 251 + 4 = 255 bytes, the usual longest
  // file name on Linux.
  EXPECT_TRUE(ValidLibraryName(std::string(251, 'x')));
  EXPECT_FALSE(ValidLibraryName(std::string(252, 'x')));
}

TEST(LibraryCreate, MeasureSkipsUnreadablePicturesAndStops) {
  platform::testing::TempDir dir;
  // The widest picture is wider than any fixed start value of the minimum.
  const std::vector<std::string> paths = {
      MakePicture(dir.File("a.jpg"), 30, 20), MakeJunk(dir.File("b.jpg")),
      MakePicture(dir.File("c.bmp"), 50, 10), MakePicture(dir.File("d.bmp"), 12000, 12)};
  std::vector<std::string> told;
  TFolderMeasure m = MeasureFolderPictures(
      paths, LoadTilePicture, nullptr,
      [&](const std::string& p, const std::string& why) { told.push_back(p + ": " + why); });
  EXPECT_TRUE(m.Completed);
  EXPECT_EQ(m.Measured, 3);
  EXPECT_EQ(m.Unreadable, std::vector<int>{1});
  EXPECT_EQ(m.UnreadableReasons, std::vector<std::string>{"the file is not a JPG picture"});
  EXPECT_EQ(told, std::vector<std::string>{paths[1] + ": the file is not a JPG picture"});
  // Width and height are tracked apart, so the two need not belong to one picture: 30 comes from
  // a.jpg and 10 from c.bmp.
  EXPECT_EQ(SizeText(m.MinWidth, m.MinHeight), "30 x 10");
  EXPECT_EQ(SizeText(m.MaxWidth, m.MaxHeight), "12000 x 20");

  std::vector<std::string> only{paths[3]};
  m = MeasureFolderPictures(only, LoadTilePicture, nullptr, nullptr);
  EXPECT_EQ(SizeText(m.MinWidth, m.MinHeight), "12000 x 12");

  m = MeasureFolderPictures(
      paths, LoadTilePicture, [](int i) { return i < 1; }, nullptr);
  EXPECT_FALSE(m.Completed);
  EXPECT_EQ(m.Measured, 1);

  m = MeasureFolderPictures({paths[1]}, LoadTilePicture, nullptr, nullptr);
  EXPECT_EQ(m.Measured, 0);
  // With nothing measured, the minimum reads as zero and not as some starting value.
  EXPECT_EQ(SizeText(m.MinWidth, m.MinHeight), "0 x 0");
}

TEST(LibraryCreate, ResizedCopiesAreCroppedNamedApartAndNeverOverwritten) {
  platform::testing::TempDir dir;
  const std::string in = dir.File("Urlaub 2024");
  const std::string out = dir.File("Kleine Bilder ÄÖÜ");
  fs::create_directories(out);
  // Three sources share the stem x, so their copies would collide in the one output folder; they
  // are numbered in list order as x, x-2 and x-3.
  const std::vector<std::string> paths = {
      MakePicture(in + "/x.jpg", 300, 100),   MakePicture(in + "/x.bmp", 90, 160),
      MakePicture(in + "/s/x.jpg", 80, 80),   MakeJunk(in + "/broken.jpg"),
      MakePicture(in + "/long.jpeg", 64, 64), MakePicture(in + "/kept.jpg", 64, 64)};
  // A file of the copy's name from an earlier run stays as it is.
  platform::WriteFileAtomic(out + "/kept.jpg", "earlier copy");

  std::vector<std::string> told;
  TResizeResult r = ResizeLibraryPictures(
      paths, out, 118, 78, false, LoadTilePicture, nullptr,
      [&](const std::string& p, const std::string& why) { told.push_back(p + ": " + why); });
  ASSERT_TRUE(r.Completed);
  const std::vector<std::string> expected = {out + "/x.jpg", out + "/x-2.jpg", out + "/x-3.jpg",
                                             out + "/long..jpg", out + "/kept.jpg"};
  // Paths includes the reused kept.jpg while Written counts only new files, hence 5 paths and 4
  // written. The broken picture has no entry, so positions after it no longer match those in the
  // input.
  EXPECT_EQ(r.Paths, expected);
  EXPECT_EQ(r.Written, 4);
  EXPECT_EQ(r.Unreadable, std::vector<int>{3});
  EXPECT_EQ(r.UnreadableReasons, std::vector<std::string>{"the file is not a JPG picture"});
  EXPECT_EQ(told, std::vector<std::string>{paths[3] + ": the file is not a JPG picture"});
  // Each copy has exactly the size asked for, whatever the shape of its source. The loop ends
  // before kept.jpg, which holds text and has no picture size.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(SizeOnDisk(expected[i]), QSize(118, 78)) << expected[i];
  std::string kept;
  ASSERT_TRUE(platform::ReadWholeFile(out + "/kept.jpg", kept));
  EXPECT_EQ(kept, "earlier copy");

  // A second run reuses every copy and writes nothing.
  r = ResizeLibraryPictures(paths, out, 118, 78, false, LoadTilePicture, nullptr, nullptr);
  EXPECT_EQ(r.Written, 0);
  EXPECT_EQ(r.Paths, expected);

  // The names a run would keep as they are, asked about before it.
  EXPECT_EQ(ExistingResizedCopies(paths, out), expected);
  platform::testing::TempDir other;
  const std::string before = other.File("x.jpg");
  platform::WriteFileAtomic(before, "there before");
  EXPECT_EQ(ExistingResizedCopies(paths, other.Path()), std::vector<std::string>{before});

  // Stopped before the third picture: the copies it wrote go again, the
  // file that was there stays.
  r = ResizeLibraryPictures(
      paths, other.Path(), 50, 50, true, LoadTilePicture, [](int i) { return i < 2; }, nullptr);
  EXPECT_FALSE(r.Completed);
  // The first picture finds x.jpg in place and reuses it. The second writes x-2.jpg, the one copy
  // counted here, which is removed again when the run stops.
  EXPECT_EQ(r.Written, 1);
  EXPECT_TRUE(r.Left.empty());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(other.Path())) left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{before});
}

// Unlike a picture that cannot be read, a copy that cannot be stored is not skipped: it ends the
// run with an exception.
TEST(LibraryCreate, ACopyThatCannotBeWrittenStopsTheRun) {
  platform::testing::TempDir dir;
  const std::vector<std::string> paths = {MakePicture(dir.File("a.jpg"), 20, 20)};
  // The folder for the copies is a file.
  const std::string notAFolder = MakeJunk(dir.File("plain file"));
  EXPECT_THROW(
      ResizeLibraryPictures(paths, notAFolder, 10, 10, false, LoadTilePicture, nullptr, nullptr),
      platform::Exception);
}

TEST(LibraryCreate, RegisteringWritesTheListAndDropsAStaleAnalysis) {
  platform::testing::TempDir dir;
  const std::string libs = dir.Path() + "/";
  TNameList list;
  list.Add("Colours.lst");
  const std::vector<std::string> paths = {"/p/Été 1.jpg", "/p/b c.bmp"};

  // A cache without its list, left from a library of the same name.
  platform::WriteFileAtomic(libs + "Fêtes.dat", "stale");
  // Registering removes the cache file of the same name, so an old analysis is not taken for that
  // of the new list. Entries count from 1, which puts the one after Colours.lst at 2.
  TLibraryRegistration reg = RegisterLibraryFiles(list, libs, "Fêtes", paths);
  EXPECT_TRUE(reg.Added);
  EXPECT_EQ(reg.Index, 2);
  EXPECT_EQ(list.Entry(2), "Fêtes.lst");
  EXPECT_FALSE(platform::FileExists(libs + "Fêtes.dat"));
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(libs + "Fêtes.lst", text));
  EXPECT_EQ(text, "/p/Été 1.jpg\r\n/p/b c.bmp\r\n");
  EXPECT_EQ(ReadLibraryList(libs + "Fêtes.lst"), paths);

  // The same name again replaces the list and its cache, keeping its place.
  platform::WriteFileAtomic(libs + "Fêtes.dat", "analysed");
  reg = RegisterLibraryFiles(list, libs, "Fêtes", {"/p/only.jpg"});
  // Added is false for a library that was replaced; its entry is reused, so the count stays at 2.
  EXPECT_FALSE(reg.Added);
  EXPECT_EQ(reg.Index, 2);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_FALSE(platform::FileExists(libs + "Fêtes.dat"));
  EXPECT_EQ(ReadLibraryList(libs + "Fêtes.lst"), std::vector<std::string>{"/p/only.jpg"});
}

// A library's list written again through each kind of link: the file the
// links name takes the list, and every name, the mode and the owner stay.
TEST(LibraryCreate, AListSavedThroughLinksReplacesTheFileTheyName) {
  platform::testing::TempDir dir;
  int n = 0;
  for (const platform::testing::TLinkWay& way : platform::testing::kLinkWays) {
    SCOPED_TRACE(way.name);
    const std::string folder = dir.File(std::to_string(n++));
    platform::testing::TLinkedFile file(folder, way.kind, folder + "/links/Fêtes.lst",
                                        "/p/old.jpg\r\n");
    TNameList list;
    // The name is listed beforehand, so registering takes the replacing path and writes over an
    // existing file.
    list.Add("Fêtes.lst");
    RegisterLibraryFiles(list, folder + "/links/", "Fêtes", {"/p/new.jpg"});
    EXPECT_EQ(file.Contents(), "/p/new.jpg\r\n");
    file.ExpectNamesKept();
  }
}

TEST(LibraryCreate, RegisteringRefusesWithoutWritingAnything) {
  platform::testing::TempDir dir;
  const std::string libs = dir.Path() + "/";
  // L0 is entry 1, so L7 is expected back as entry 8 at the end. The case below works on a copy,
  // so this list is still full by then.
  TNameList full;
  for (int i = 0; i < static_cast<int>(MaxListEntries); ++i)
    full.Add("L" + std::to_string(i) + ".lst");
  struct {
    const char* what;
    std::string name;
    std::vector<std::string> paths;
    TNameList list;
  } cases[] = {
      {"full list", "One more", {"/p/a.jpg"}, full},
      {"no pictures", "Empty", {}, TNameList{}},
      {"name with a folder", "../Up", {"/p/a.jpg"}, TNameList{}},
      {"path with a line break", "Broken", {"/p/a\r\n.jpg"}, TNameList{}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = c.list.Count();
    // A refusal has to come before any change, leaving neither a new entry nor a file. A path with
    // a line break would be read back from the list as two.
    EXPECT_THROW(RegisterLibraryFiles(c.list, libs, c.name, c.paths), ELibraryError);
    EXPECT_EQ(c.list.Count(), before);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
  // A name already on a full list is still replaced.
  EXPECT_EQ(RegisterLibraryFiles(full, libs, "L7", {"/p/a.jpg"}).Index, 8);
}

}  // namespace
}  // namespace mosaic
