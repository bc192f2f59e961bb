// The processing component's picture on the system clipboard: the library's
// own block with everything the picture holds, and a plain picture for
// other programs.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/processing/tests/ProcTestUtil.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

using test::NoiseBitmap;
using test::PixelBytes;

class ProcClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureWidgetApplication();
    LibraryStaticInit();
    QGuiApplication::clipboard()->clear();
  }
  void TearDown() override { LibraryStaticFinal(); }

  static void Post(QMimeData* data) { QGuiApplication::clipboard()->setMimeData(data); }
};

TEST_F(ProcClipboardTest, TheFormatStartsAndStopsWithTheLibrary) {
  EXPECT_EQ(ProcClipboardFormat(), "IMAGING RAW FORMAT");
  const int held = LibraryStartupCount();
  for (int i = 0; i < held; ++i) LibraryStaticFinal();
  EXPECT_EQ(ProcClipboardFormat(), "");
  auto picture = NoiseBitmap(4, 4);
  auto proc = TImagingProc::CreateFromBitmap(picture.get());
  EXPECT_THROW(proc->CopyToClipboard(), platform::Exception);
  for (int i = 0; i < held; ++i) LibraryStaticInit();
  EXPECT_EQ(ProcClipboardFormat(), "IMAGING RAW FORMAT");
}

// Palette pictures and pictures with alpha come back whole between
// components; other programs get the picture as they show it, in 24 bits
// for the formats a framework bitmap cannot hold.
TEST_F(ProcClipboardTest, PicturesRoundTripWithFormatPaletteAndAlpha) {
  for (TIEPixelFormat format : {ie8p, ie24RGB, ie1g, ie16g, ieCMYK, ieRGB48, ieCIELab}) {
    SCOPED_TRACE(format);
    auto source = NoiseBitmap(13, 7, format, 5);
    if (format == ie8p)
      for (int i = 0; i < 256; ++i)
        source->SetPaletteEntry(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
    if (format == ie24RGB) {
      TIEBitmap* alpha = source->AlphaChannel();
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) alpha->GetScanline(y)[x] = uint8_t(x * 19 + y);
      alpha->SetFull(false);
    }
    auto from = TImagingProc::CreateFromBitmap(source.get());
    ASSERT_TRUE(from->CopyToClipboard());
    const QMimeData* posted = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(posted->hasFormat("IMAGING RAW FORMAT"));
    ASSERT_TRUE(posted->hasImage());
    const QImage plain = qvariant_cast<QImage>(posted->imageData());
    ASSERT_EQ(plain.size(), QSize(13, 7));
    int unlike = 0;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        const TRGB shown = source->GetPixelRGB(x, y);
        unlike += plain.pixel(x, y) != qRgb(shown.r, shown.g, shown.b);
      }
    EXPECT_EQ(unlike, 0);

    TImagingProc to;
    ASSERT_TRUE(to.PasteFromClipboard());
    TIEBitmap* got = to.IEBitmap();
    ASSERT_EQ(got->PixelFormat(), format);
    EXPECT_EQ(PixelBytes(got), PixelBytes(source.get()));
    if (format == ie8p)
      for (int i : {0, 77, 255}) {
        EXPECT_EQ(got->GetPaletteEntry(i).g, 255 - i);
        EXPECT_EQ(got->GetPaletteEntry(i).b, i);
      }
    ASSERT_EQ(got->HasAlphaChannel(), format == ie24RGB);
    if (format == ie24RGB) {
      EXPECT_EQ(PixelBytes(got->AlphaChannel()), PixelBytes(source->AlphaChannel()));
    }
  }
}

TEST_F(ProcClipboardTest, APlainPictureOfAnotherProgramIsPastedWithAnUndoStep) {
  QImage image(5, 3, QImage::Format_RGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) image.setPixel(x, y, qRgb(x * 50, y * 100, 7));
  auto* data = new QMimeData();
  data->setImageData(image);
  Post(data);

  platform::TObject owner;
  TImagingProc proc(&owner);
  auto before = NoiseBitmap(4, 4, ie8g);
  proc.IEBitmap()->Assign(before.get());
  int finished = 0;
  proc.OnFinishWork = [&](platform::TObject*) { ++finished; };
  ASSERT_TRUE(proc.PasteFromClipboard());
  TIEBitmap* got = proc.IEBitmap();
  ASSERT_EQ(got->PixelFormat(), ie24RGB);
  ASSERT_EQ(got->Width(), 5);
  ASSERT_EQ(got->Height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const TRGB p = got->GetPixel24(x, y);
      EXPECT_EQ(p.r, x * 50);
      EXPECT_EQ(p.g, y * 100);
      EXPECT_EQ(p.b, 7);
    }
  EXPECT_EQ(finished, 1);
  ASSERT_EQ(proc.UndoCount(), 1);
  proc.Undo(false);
  EXPECT_EQ(PixelBytes(proc.IEBitmap()), PixelBytes(before.get()));
}

TEST_F(ProcClipboardTest, NothingToTakeOrAnythingDamagedLeavesThePictureAlone) {
  TImagingProc proc;
  auto before = NoiseBitmap(6, 5);
  proc.IEBitmap()->Assign(before.get());
  // An empty clipboard, and text only.
  EXPECT_FALSE(proc.PasteFromClipboard());
  auto* text = new QMimeData();
  text->setText("no picture");
  Post(text);
  EXPECT_FALSE(proc.PasteFromClipboard());
  // A block cut short, and one that is no picture at all.
  TImagingProc other;
  other.AttachIEBitmap(before.get());
  ASSERT_TRUE(other.CopyToClipboard());
  const QByteArray whole = QGuiApplication::clipboard()->mimeData()->data("IMAGING RAW FORMAT");
  for (const QByteArray& bad : {whole.left(whole.size() / 2), QByteArray("garbage")}) {
    auto* data = new QMimeData();
    data->setData("IMAGING RAW FORMAT", bad);
    Post(data);
    EXPECT_THROW(proc.PasteFromClipboard(), platform::EReadError);
  }
  EXPECT_EQ(PixelBytes(proc.IEBitmap()), PixelBytes(before.get()));
  // An empty picture posts nothing.
  TImagingProc empty;
  EXPECT_FALSE(empty.CopyToClipboard());
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("IMAGING RAW FORMAT"),
            QByteArray("garbage"));
}

// A block may name any row alignment the format allows, while a picture
// kept in a framework bitmap has rows of 32 bits: pasted there, the block's
// rows are copied as long as they are, never as long as the block names.
// One pixel wide with 16-byte rows it is the 140-byte block that wrote past
// the framework bitmap's pixels.
TEST_F(ProcClipboardTest, ABlockOfAnyRowAlignmentPastesIntoAFrameworkBitmap) {
  for (int align : {8, 16, 32, 64, 128}) {
    SCOPED_TRACE(align);
    TIEBitmap source;
    source.SetRowAlignment(align);
    ASSERT_TRUE(source.Allocate(1, 4, ie24RGB));
    for (int y = 0; y < 4; ++y) source.SetPixel24(0, y, TRGB{uint8_t(200 - y), 7, uint8_t(y * 60)});
    platform::TMemoryStream block;
    source.SaveRawToStream(nullptr, &block);
    if (align == 128) {
      ASSERT_EQ(block.Size(), 140);
    }
    const QByteArray bytes(reinterpret_cast<const char*>(block.Memory()),
                           static_cast<qsizetype>(block.Size()));
    // A picture that lives in a framework bitmap, as a view's does, and a
    // picture component's bitmap.
    TIEBitmap framed;
    framed.SetLocation(ieTBitmap);
    ASSERT_TRUE(framed.Allocate(3, 3, ie24RGB));
    platform::TPicture picture;
    picture.Bitmap().SetPixelFormat(platform::pf24bit);
    picture.Bitmap().SetSize(3, 3);
    for (bool component : {false, true}) {
      SCOPED_TRACE(component ? "picture component" : "framework bitmap");
      auto* data = new QMimeData();
      data->setData("IMAGING RAW FORMAT", bytes);
      Post(data);
      TImagingProc proc;
      if (component)
        proc.SetAttachedTImage(&picture);
      else
        proc.AttachIEBitmap(&framed);
      ASSERT_TRUE(proc.PasteFromClipboard());
      TIEBitmap* got = proc.IEBitmap();
      ASSERT_EQ(got->Location(), ieTBitmap);
      EXPECT_EQ(got->RowAlign(), 32);
      EXPECT_EQ(PixelBytes(got), PixelBytes(&source));
    }
    EXPECT_EQ(picture.Bitmap().Width(), 1);
    EXPECT_EQ(picture.Bitmap().ScanLine(3)[2], 180);
  }
}

}  // namespace
}  // namespace imaging
