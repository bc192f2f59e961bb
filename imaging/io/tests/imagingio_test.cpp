/*
 * Exercises loading, saving, parameter reads, resolution adjustment, attached targets and the
 * previews dialog of TImagingIO, mostly through a small qpx test format whose pixels follow from
 * their position. Tests write files into a temporary folder, run an operation on io, and then look
 * at the target bitmap, Params() and the Aborting flag, while finished counts the finish events.
 * The loops over failing calls clear Aborting and finished before each pass, so that an earlier
 * failure cannot pass for a new one.
 */
#include "imaging/io/imagingio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TestFormat.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
namespace fs = std::filesystem;

namespace {

// The order of the members matters: dir is built from temp.Path(), so temp comes before it, and io
// is destroyed before the folder object is.
class ImagingIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeImageIO();
    qpx::Register();
    io.OnFinishWork = [this](platform::TObject*) { ++finished; };
  }
  // The format registry outlives a test. Closing and reopening the library drops the entries a
  // test added, such as its own BMP or TIFF, and leaves the library ready for the next test.
  void TearDown() override {
    FinalizeImageIO();
    InitializeImageIO();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& data) {
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is returned to a caller that loads it.
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), data.size());
    return (dir / name).string();
  }
  // Copies Width() * 3 bytes of each row and leaves out any padding, so two pictures can be
  // compared as vectors. This holds for 24-bit bitmaps only: an 8-bit row has fewer bytes than
  // that.
  static std::vector<uint8_t> Pixels(TIEBitmap& b) {
    std::vector<uint8_t> v;
    for (int y = 0; y < b.Height(); ++y) {
      uint8_t* r = b.GetScanline(y);
      v.insert(v.end(), r, r + b.Width() * 3);
    }
    return v;
  }
  bool Exists(const std::string& name) { return fs::exists(dir / name); }

  platform::testing::TempDir temp;
  fs::path dir{temp.Path()};
  TImagingIO io;
  int finished = 0;
};

}  // namespace

TEST_F(ImagingIOTest, FileStreamAndBufferGiveTheSamePicture) {
  auto data = qpx::Make(7, 5);
  std::string file = Write("pic.qpx", data);
  io.LoadFromFile(file);
  ASSERT_FALSE(io.Aborting);
  auto fromFile = Pixels(*io.TargetBitmap());
  EXPECT_EQ(io.Params().FileName, file);
  EXPECT_EQ(io.Params().FileType, qpx::kType);
  EXPECT_EQ(finished, 1);

  TImagingIO viaStream, viaBuffer;
  platform::TReadOnlyMemoryStream s(data.data(), static_cast<int64_t>(data.size()));
  viaStream.LoadFromStream(s);
  // The last argument names no format here, so the type checked below has to come from the
  // content.
  viaBuffer.LoadFromBuffer(data.data(), static_cast<int64_t>(data.size()), 0);
  for (TImagingIO* other : {&viaStream, &viaBuffer}) {
    ASSERT_FALSE(other->Aborting);
    EXPECT_EQ(other->TargetBitmap()->Width(), 7);
    EXPECT_EQ(Pixels(*other->TargetBitmap()), fromFile);
    EXPECT_EQ(other->Params().FileType, qpx::kType);
    EXPECT_TRUE(other->Params().FileName.empty());
  }
  // Byte 3 * (7 * 2 + 3) + 2 = 53 is the third byte of the pixel in column 3, row 2 of a picture 7
  // wide. The test format keeps column xor row there, here 1.
  EXPECT_EQ(fromFile[3 * (7 * 2 + 3) + 2], 3 ^ 2);
}

TEST_F(ImagingIOTest, ProgressRisesWithoutRepeatsToOneFinal100) {
  std::vector<int> seen;
  io.OnProgress = [&](platform::TObject*, int per) { seen.push_back(per); };
  io.LoadFromFile(Write("p.qpx", qpx::Make(3, 7)));
  ASSERT_FALSE(seen.empty());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
  EXPECT_EQ(seen.back(), 100);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 100), 1);
}

TEST_F(ImagingIOTest, UnknownExtensionAbortsAndLeavesTargetAlone) {
  io.LoadFromFile(Write("pic.qpx", qpx::Make(4, 4)));
  io.Params().JpegQuality = 42;
  // The second file holds a valid qpx picture under an extension that no format claims, so its
  // abort shows that a file load does not fall back on the content. Width 4 and quality 42 date
  // from before the loop and must survive both failures.
  for (std::string name : {std::string(), Write("pic.nothing", qpx::Make(2, 2))}) {
    SCOPED_TRACE(name);
    finished = 0;
    io.Aborting = false;
    io.LoadFromFile(name);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(io.TargetBitmap()->Width(), 4);
    EXPECT_EQ(io.Params().JpegQuality, 42);
  }
}

// Unknown content in a stream is not treated as a failure: no abort, no finish event, and FileType
// keeps the 77 set beforehand. A null buffer, in contrast, raises Aborting.
TEST_F(ImagingIOTest, UnrecognisedStreamChangesNothing) {
  std::vector<uint8_t> noise(300);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37 + 11);
  platform::TReadOnlyMemoryStream s(noise.data(), static_cast<int64_t>(noise.size()));
  io.Params().FileType = 77;
  io.LoadFromStream(s);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(io.Params().FileType, 77);
  io.LoadFromBuffer(nullptr, 10, 0);
  EXPECT_TRUE(io.Aborting);
}

TEST_F(ImagingIOTest, AbortFromProgressStopsTheReaderAndKeepsTargetValid) {
  std::string file = Write("big.qpx", qpx::Make(16, 200));
  int lastPercent = -1, calls = 0;
  bool rising = true;
  io.OnProgress = [&](platform::TObject*, int per) {
    rising = rising && per > lastPercent;
    lastPercent = per;
    ++calls;
    // The upper limit keeps the closing call with 100 from raising the flag, so an abort seen
    // afterwards comes from the middle of the read.
    if (per >= 50 && per < 100) io.Aborting = true;
  };
  io.LoadFromFile(file);
  EXPECT_TRUE(io.Aborting);
  EXPECT_TRUE(rising);
  // Whole percentages rising from 0 to 50 make at most 51 calls, and a closing 100 makes 52. A
  // read that ran on to the end could make up to 101.
  EXPECT_LE(calls, 60);
  TIEBitmap& t = *io.TargetBitmap();
  EXPECT_EQ(t.Width(), 16);
  EXPECT_EQ(t.Height(), 200);
  EXPECT_EQ(t.GetScanline(99)[1], 99);  // rows before the stop were decoded
  EXPECT_EQ(finished, 1);
}

TEST_F(ImagingIOTest, SavesThatNothingCanWriteAbortAndCreateNoFile) {
  io.LoadFromFile(Write("pic.qpx", qpx::Make(3, 3)));
  // An internal format that only reads, and one that only marks capabilities.
  auto cur = std::make_unique<TIEFileFormatInfo>();
  cur->FileType = ioCUR;
  cur->Extensions = "CUR";
  cur->Internal = true;
  cur->Reader = qpx::Read;
  RegisterFileFormat(std::move(cur));
  auto tiff = std::make_unique<TIEFileFormatInfo>();
  tiff->FileType = ioTIFF;
  tiff->Extensions = "TIF;XIF";
  tiff->Internal = true;
  tiff->Reader = qpx::Read;
  tiff->Writer = qpx::Write;  // stands for the placeholder of an internal entry
  RegisterFileFormat(std::move(tiff));
  // In turn: an entry with a reader but no writer, an extension without an entry, the second
  // extension of the internal TIFF entry, and a further name that cannot be saved.
  for (const char* name : {"out.cur", "out.unknown", "out.xif", "out.wmf"}) {
    SCOPED_TRACE(name);
    finished = 0;
    io.Aborting = false;
    io.SaveToFile((dir / name).string());
    EXPECT_TRUE(io.Aborting);
    EXPECT_FALSE(Exists(name));
    // A refused save sends no finish event, whereas a refused load sends one.
    EXPECT_EQ(finished, 0);
  }
  platform::TMemoryStream m;
  io.Aborting = false;
  io.SaveToStream(m, ioBMPRAW);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(m.Size(), 0);
}

TEST_F(ImagingIOTest, SaveRoundTripAndFailedWriteLeavesNoFile) {
  auto data = qpx::Make(6, 4, 150, 75);
  io.LoadFromFile(Write("in.qpx", data));
  std::string out = (dir / "out.qpx").string();
  io.SaveToFile(out);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileName, out);
  std::ifstream f(out, std::ios::binary);
  std::vector<uint8_t> back((std::istreambuf_iterator<char>(f)), {});
  // The comparison includes the header, so the unequal resolutions 150 and 75 must also survive
  // the round trip.
  EXPECT_EQ(back, data);

  // A writer stopped halfway: the old file stays as it was, nothing half-written.
  io.OnProgress = [&](platform::TObject*, int per) {
    if (per >= 50 && per < 100) io.Aborting = true;
  };
  io.LoadFromFile(Write("tall.qpx", qpx::Make(6, 100)));
  io.SaveToFile(out);
  EXPECT_TRUE(io.Aborting);
  std::ifstream again(out, std::ios::binary);
  std::vector<uint8_t> kept((std::istreambuf_iterator<char>(again)), {});
  EXPECT_EQ(kept, data);
  // The three entries are in.qpx, out.qpx and tall.qpx. A temporary file left behind by the
  // stopped save would be a fourth.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

TEST_F(ImagingIOTest, SaveConvertsPaletteTargetTo24Bits) {
  TIEBitmap& t = *io.TargetBitmap();
  ASSERT_TRUE(t.Allocate(2, 1, ie8g));
  t.GetScanline(0)[0] = 10;
  t.GetScanline(0)[1] = 200;
  platform::TMemoryStream m;
  io.SaveToStream(m, qpx::kType);
  ASSERT_FALSE(io.Aborting);
  // The conversion happens in the target itself, not in a copy made for the save.
  EXPECT_EQ(t.PixelFormat(), ie24RGB);
  // The header takes 12 bytes and a pixel 3, so byte 15 starts the second pixel, whose gray 200
  // must have been carried into the colour bytes.
  EXPECT_EQ(m.Memory()[12 + 3], 200);
}

TEST_F(ImagingIOTest, ParamsOnlyReadsLeavePixelsAndCheckContent) {
  io.LoadFromFile(Write("a.qpx", qpx::Make(5, 5)));
  auto before = Pixels(*io.TargetBitmap());
  // After a parameters read, Params() describes the file just examined (9 wide) while the target
  // still holds the earlier 5 x 5 picture, so the two may disagree.
  io.ParamsFromFile(Write("b.qpx", qpx::Make(9, 8)));
  EXPECT_EQ(io.Params().Width, 9);
  EXPECT_EQ(io.Params().FileType, qpx::kType);
  EXPECT_EQ(Pixels(*io.TargetBitmap()), before);
  // An added format's extension wins over content; unknown content gives 0.
  io.ParamsFromFile(Write("noise.qpx", std::vector<uint8_t>(40, 1)));
  EXPECT_EQ(io.Params().FileType, 0);
  std::vector<uint8_t> d = qpx::Make(3, 2);
  io.ParamsFromBuffer(d.data(), static_cast<int64_t>(d.size()), 0);
  EXPECT_EQ(io.Params().Height, 2);
  EXPECT_EQ(io.Params().FileType, qpx::kType);
}

TEST_F(ImagingIOTest, AutoAdjustDpiMakesResolutionsEqual) {
  struct Case {
    int w, h, dx, dy, ew, eh, edpi;
  };
  // The longer side is kept and the other is scaled to its resolution. For 300 x 100 at 200 x 100
  // dpi the height becomes 100 * 200 / 100 = 200; for 100 x 300 the width becomes 100 * 100 / 200
  // = 50. Equal resolutions change nothing.
  for (Case c : {Case{300, 100, 200, 100, 300, 200, 200}, Case{100, 300, 200, 100, 50, 300, 100},
                 Case{40, 30, 96, 96, 40, 30, 96}}) {
    SCOPED_TRACE(c.w);
    io.AutoAdjustDPI = true;
    io.LoadFromFile(Write("dpi.qpx", qpx::Make(c.w, c.h, c.dx, c.dy)));
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.TargetBitmap()->Width(), c.ew);
    EXPECT_EQ(io.TargetBitmap()->Height(), c.eh);
    EXPECT_EQ(io.Params().DpiX, c.edpi);
    EXPECT_EQ(io.Params().DpiY, c.edpi);
  }
}

TEST_F(ImagingIOTest, FilteredDpiAdjustmentInterpolates) {
  io.AutoAdjustDPI = true;
  io.FilteredAdjustDPI = true;
  // The width is the longer side, so the height grows to 2 * 100 / 50 = 4 rows, blended from two
  // source rows.
  io.LoadFromFile(Write("lin.qpx", qpx::Make(3, 2, 100, 50)));
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& t = *io.TargetBitmap();
  ASSERT_EQ(t.Width(), 3);
  ASSERT_EQ(t.Height(), 4);
  // Green holds the source row (0 or 1): the rows between blend the two.
  EXPECT_EQ(t.GetScanline(0)[1], 0);
  EXPECT_EQ(t.GetScanline(1)[1], 0);  // 1/3 rounds to 0
  EXPECT_EQ(t.GetScanline(3)[1], 1);
}

TEST_F(ImagingIOTest, AttachedViewIsToldAboutTheNewPicture) {
  auto view = std::make_unique<qpx::FakeView>();
  io.SetAttachedImaging(view.get());
  EXPECT_EQ(io.TargetBitmap(), &view->bitmap);
  EXPECT_EQ(view->RegistrationCount(), 1);
  io.LoadFromFile(Write("v.qpx", qpx::Make(4, 3, 120, 60)));
  EXPECT_EQ(view->bitmap.Width(), 4);
  EXPECT_GE(view->updates, 1);
  EXPECT_GE(view->imageChanges, 1);
  EXPECT_EQ(view->dpiX, 120);
  EXPECT_EQ(view->dpiY, 60);
  EXPECT_EQ(view->locks, 0);

  // While a view is attached, its own background counts: the 0xFF set here shows up neither in the
  // component nor in the view.
  io.SetBackground(0xFF);
  EXPECT_EQ(io.Background(), 0x123456);
  EXPECT_EQ(view->background, 0x123456);

  view.reset();  // the view goes first: the component forgets it
  EXPECT_EQ(io.AttachedImaging(), nullptr);
  // With the view gone the component has to supply another target, since later loads write through
  // this pointer.
  ASSERT_NE(io.TargetBitmap(), nullptr);
  io.LoadFromFile(Write("w.qpx", qpx::Make(2, 2)));
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.TargetBitmap()->Width(), 2);
}

TEST_F(ImagingIOTest, ComponentForCallersBitmapAndDefaultResolution) {
  TIEBitmap mine;
  auto forBitmap = TImagingIO::CreateForBitmap(&mine);
  forBitmap->LoadFromFile(Write("c.qpx", qpx::Make(3, 2, 0, 1)));
  EXPECT_EQ(mine.Width(), 3);
  // The registry path applies no default resolution: the reader's values stay.
  EXPECT_EQ(forBitmap->Params().DpiX, 0);
  // Resolutions below 2 count as missing, so the 0 and the 1 from the file both become 300.
  forBitmap->ApplyDefaultDPI();
  EXPECT_EQ(forBitmap->Params().DpiX, 300);
  EXPECT_EQ(forBitmap->Params().DpiY, 300);
  forBitmap.reset();
  EXPECT_EQ(mine.Width(), 3);  // not freed with the component
}

namespace {

// How the library's own formats plug in: an internal entry and per-format
// operations built on the shared load and save steps.
class FramedIO : public TImagingIO {
 protected:
  // Returning false leaves a type to the caller. True only says that the type was handled here; a
  // failure shows through Aborting or an exception.
  bool LoadInternalFile(int type, const std::string& name) override {
    if (type != ioBMP) return false;
    LoadFrameFile(name, type, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
      qpx::Read(s, TargetBitmap(), Params(), progress, false);
    });
    return true;
  }
  bool SaveInternalFile(int type, const std::string& name) override {
    if (type != ioBMP) return false;
    SaveFrameFile(name, type, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
      qpx::Write(s, TargetBitmap(), Params(), progress);
    });
    return true;
  }
};

}  // namespace

TEST_F(ImagingIOTest, PerFormatOperationsShareTheLoadAndSaveSteps) {
  auto bmp = std::make_unique<TIEFileFormatInfo>();
  bmp->FileType = ioBMP;
  bmp->Extensions = "BMP";
  bmp->Internal = true;
  RegisterFileFormat(std::move(bmp));
  FramedIO framed;
  int done = 0;
  framed.OnFinishWork = [&](platform::TObject*) { ++done; };
  // The old picture gets an alpha channel so that the check after the load can show that the
  // channel was dropped with it.
  framed.TargetBitmap()->Allocate(1, 1, ie24RGB);
  framed.TargetBitmap()->GetAlphaChannel();
  framed.LoadFromFile(Write("f.bmp", qpx::Make(5, 4, 1, 72)));
  ASSERT_FALSE(framed.Aborting);
  EXPECT_EQ(framed.TargetBitmap()->Width(), 5);
  EXPECT_FALSE(framed.TargetBitmap()->HasAlphaChannel());
  EXPECT_EQ(framed.Params().DpiX, 300);  // below 2: the default resolution
  EXPECT_EQ(framed.Params().DpiY, 72);
  EXPECT_EQ(framed.Params().FileType, ioBMP);
  EXPECT_EQ(done, 1);

  framed.SaveToFile((dir / "g.bmp").string());
  EXPECT_FALSE(framed.Aborting);
  EXPECT_TRUE(Exists("g.bmp"));
  EXPECT_EQ(done, 2);

  // A missing file raises to the caller, yet Aborting is set and the finish event still comes, and
  // the picture loaded before is kept.
  EXPECT_THROW(framed.LoadFromFile((dir / "missing.bmp").string()), platform::EStreamError);
  EXPECT_TRUE(framed.Aborting);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(framed.TargetBitmap()->Width(), 5);
}

TEST_F(ImagingIOTest, AttachedImageControlShowsTheLoadAndIsForgottenWhenFreed) {
  // Widgets need a running application object, so this comes before the control is created.
  platform::EnsureWidgetApplication();
  auto image = std::make_unique<platform::TImage>();
  int changes = 0;
  image->Picture().OnChange = [&](platform::TObject*) { ++changes; };
  io.SetAttachedTImage(image.get());
  EXPECT_EQ(io.AttachedTImage(), image.get());
  io.LoadFromFile(Write("i.qpx", qpx::Make(5, 4)));
  ASSERT_FALSE(io.Aborting);
  platform::TBitmap& shown = image->Picture().Bitmap();
  EXPECT_EQ(shown.Width(), 5);
  EXPECT_EQ(shown.Height(), 4);
  EXPECT_TRUE(shown.Modified());
  EXPECT_GE(changes, 1);
  EXPECT_FALSE(io.TargetBitmap()->HasAlphaChannel());

  // Attaching a view lets the control go; a caller's bitmap is never bound.
  TIEBitmap mine;
  io.SetAttachedBitmap(&mine);
  EXPECT_EQ(io.AttachedTImage(), nullptr);
  io.SetAttachedTImage(image.get());
  EXPECT_NE(io.TargetBitmap(), &mine);
  image.reset();
  EXPECT_EQ(io.AttachedTImage(), nullptr);
  io.LoadFromFile(Write("j.qpx", qpx::Make(3, 3)));
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.TargetBitmap()->Width(), 3);
  // The bitmap stayed empty through the last load, which shows that attaching the control had
  // replaced it as the target.
  EXPECT_EQ(mine.Width(), 0);
}

// The control's owner resizes its picture: a save takes the picture as it is
// now, and an alpha channel made before follows it, opaque again.
TEST_F(ImagingIOTest, AnImageControlItsOwnerResizedIsSavedAtItsNewSize) {
  platform::EnsureWidgetApplication();
  // Starting from 6 x 6, one size grows and the other shrinks, so both directions of the alpha
  // channel's resizing are covered.
  for (const auto& [width, height] : {std::pair{40, 30}, std::pair{3, 2}}) {
    SCOPED_TRACE(width);
    platform::TImage image;
    platform::TBitmap& shown = image.Picture().Bitmap();
    shown.SetPixelFormat(platform::pf24bit);
    shown.SetSize(6, 6);
    io.SetAttachedTImage(&image);
    // Fully transparent values are put in first; any that survived the resize would be counted
    // below.
    io.TargetBitmap()->GetAlphaChannel()->Fill(0);
    shown.SetSize(width, height);
    io.SaveToFile((dir / "resized.qpx").string());
    ASSERT_FALSE(io.Aborting);
    std::ifstream saved(dir / "resized.qpx", std::ios::binary);
    uint8_t head[12] = {};
    saved.read(reinterpret_cast<char*>(head), sizeof head);
    // Width and height are stored low byte first at offsets 4 and 6 of the header.
    EXPECT_EQ(head[4] | (head[5] << 8), width);
    EXPECT_EQ(head[6] | (head[7] << 8), height);
    TIEBitmap* target = io.TargetBitmap();
    ASSERT_TRUE(target->HasAlphaChannel());
    TIEBitmap* alpha = target->AlphaChannel();
    ASSERT_EQ(alpha->Width(), width);
    ASSERT_EQ(alpha->Height(), height);
    int transparent = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) transparent += alpha->GetScanline(y)[x] != 255;
    EXPECT_EQ(transparent, 0);
    // The control ends with this pass while io lives on into the next, so it is detached first.
    io.SetAttachedTImage(nullptr);
  }
}

TEST_F(ImagingIOTest, AdjustBitmapDpiGivesANewBitmapOnlyWhenNeeded) {
  TIEBitmap square(4, 2, ie24RGB);
  TIOParamsVals p;
  p.Width = 4;
  p.Height = 2;
  p.DpiX = p.DpiY = 72;
  // With equal resolutions the same pointer comes back, so a caller must compare it with the
  // source before freeing the result.
  EXPECT_EQ(AdjustBitmapDPI(&square, p, false), &square);
  p.DpiY = 36;
  square.GetAlphaChannel()->FillRect(0, 0, 1, 1, 0);
  // Here the result is a new bitmap that the caller owns. Its height is 2 * 72 / 36 = 4, and the
  // parameters are updated to match.
  std::unique_ptr<TIEBitmap> tall(AdjustBitmapDPI(&square, p, true));
  ASSERT_NE(tall.get(), &square);
  EXPECT_EQ(tall->Width(), 4);
  EXPECT_EQ(tall->Height(), 4);
  EXPECT_EQ(p.Height, 4);
  EXPECT_EQ(p.DpiY, 72);
  EXPECT_EQ(square.Height(), 2);  // the source stays as it was
  ASSERT_TRUE(tall->HasAlphaChannel());
  EXPECT_EQ(tall->GetAlphaChannel()->GetScanline(1)[0], 0);
  EXPECT_EQ(tall->GetAlphaChannel()->GetScanline(3)[3], 255);
}

namespace {

TIEPreviewsRequest gRequest;
int gDialogRuns = 0;
// Keeps a copy of the request for the test to examine. Params is a pointer, so the quality written
// here reaches the component's own parameters.
bool FakePreviewsDialog(TIEPreviewsRequest& r) {
  ++gDialogRuns;
  gRequest = r;
  if (r.OnShow) r.OnShow(nullptr);
  r.Params->JpegQuality = 42;
  return true;
}

}  // namespace

TEST_F(ImagingIOTest, DoPreviewsHandsTheSavingChoicesToTheDialog) {
  // A handler that sets handled replaces the dialog: the call succeeds although no dialog has been
  // installed by this test yet.
  io.OnDoPreviews = [](platform::TObject*, bool& handled) { handled = true; };
  EXPECT_TRUE(io.DoPreviews(4));
  io.OnDoPreviews = nullptr;

  IEPreviewsDialog = nullptr;
  EXPECT_THROW(io.DoPreviews(4), platform::EInvalidOperation);

  IEPreviewsDialog = FakePreviewsDialog;
  // An 8-bit target is used so that the last check can show it was converted to 24 bits, in place,
  // for the previews.
  io.TargetBitmap()->Allocate(3, 3, ie8g);
  io.PreviewsParams = ioppApplyButton;
  int shown = 0;
  io.OnIOPreview = [&](platform::TObject* sender, platform::TForm*) {
    EXPECT_EQ(sender, &io);
    ++shown;
  };
  EXPECT_TRUE(io.DoPreviews(4 | 128));
  // The hook is global, so it is cleared right after the call and later tests do not meet this
  // dialog.
  IEPreviewsDialog = nullptr;
  EXPECT_EQ(gDialogRuns, 1);
  EXPECT_EQ(gRequest.Pages, 4 | 128);
  EXPECT_EQ(gRequest.Picture, io.TargetBitmap());
  EXPECT_TRUE(gRequest.ApplyButton);
  EXPECT_FALSE(gRequest.LockPreview);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(io.Params().JpegQuality, 42);
  EXPECT_EQ(io.TargetBitmap()->PixelFormat(), ie24RGB);
}
