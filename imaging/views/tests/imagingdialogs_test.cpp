#include "imaging/views/imagingdialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_Helpers.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingdialogs_p.h"
#include "imaging/views/imagingmview.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Widget.h"
#include "imaging/views/tests/DeflatedZeros.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"
#include "platform/Metafile.h"
#include "platform/tests/CraftedMetafiles.h"
#include "platform/tests/EmfWriter.h"
#include "platform/tests/FileUse.h"
#include "platform/tests/TempDir.h"

namespace imaging {
namespace {

class ImagingDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::EnsureWidgetApplication();
    FillLocalizedMessages();
    InitializeImageIO();
  }
  // The reads of the dialogs a test closed end within it.
  void TearDown() override { TOpenImagingDialog::WaitForGivenUpReads(); }
  platform::testing::TempDir dir_;
};

using D = TOpenImagingDialog;

// The selection's read, made on the reading thread, is shown: the events
// run until it is.
void WaitForPreview(const TOpenImagingDialog& d) {
  while (d.PreviewPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Holds the reads of one name made off this thread until released, and
// tells the names read (a read made on this thread is not held: the test
// would wait for itself).
class THeldReads {
 public:
  explicit THeldReads(std::string held) : held_(std::move(held)) {
    TOpenImagingDialog::PreviewReadHook = [this](const std::string& name) {
      std::unique_lock<std::mutex> l(lock_);
      read_.push_back(name);
      changed_.notify_all();
      if (name == held_ && std::this_thread::get_id() != tester_)
        changed_.wait(l, [&] { return released_; });
    };
  }
  ~THeldReads() {
    Release();
    // A closed dialog's read may still be in the hook.
    TOpenImagingDialog::WaitForGivenUpReads();
    TOpenImagingDialog::PreviewReadHook = nullptr;
  }
  // Until the reading thread has begun the read of the held name.
  void WaitUntilHeld() {
    std::unique_lock<std::mutex> l(lock_);
    changed_.wait(l, [&] { return std::find(read_.begin(), read_.end(), held_) != read_.end(); });
  }
  void Release() {
    std::lock_guard<std::mutex> l(lock_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> Read() {
    std::lock_guard<std::mutex> l(lock_);
    return read_;
  }

 private:
  std::string held_;
  const std::thread::id tester_ = std::this_thread::get_id();
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> read_;
  bool released_ = false;
};

TEST_F(ImagingDialogsTest, FiltersListTheRegistrysFormats) {
  for (bool saving : {false, true}) {
    SCOPED_TRACE(saving);
    const std::string filter = D::BuildFilter(saving, msEnglish);
    // One pair per registered format that reads (or writes) and has extensions.
    int expected = 0;
    for (int i = 0; i < FileFormatCount(); ++i) {
      const TIEFileFormatInfo* f = FileFormatAt(i);
      if (!f->Extensions.empty() && (saving ? f->Writer != nullptr : f->Reader != nullptr)) {
        ++expected;
        const std::string pair = f->Description + " (";
        EXPECT_NE(filter.find(pair), std::string::npos) << f->Description;
      }
    }
    int pairs = 0;
    while (!D::FilterPatterns(filter, pairs + 1).empty()) ++pairs;
    // Opening adds the all-pictures and all-files pairs and three video pairs.
    EXPECT_EQ(pairs, expected + (saving ? 0 : 5));
  }
  const std::string save = D::BuildFilter(true, msEnglish);
  EXPECT_EQ(save.rfind("TIFF Bitmap (*.tif;*.tiff;", 0), 0u);
  EXPECT_EQ(D::FilterPatterns(save, 3), "*.jpg;*.jpeg;*.jpe;*.jif");
  const std::string open = D::BuildFilter(false, msEnglish);
  EXPECT_EQ(open.rfind("Common Graphic Files (*.tif;*.gif;*.jpg;", 0), 0u);
  const std::string all = open.substr(0, open.find('|'));
  EXPECT_NE(all.find("*.tif;"), std::string::npos);
  EXPECT_EQ(all.find("*.tiff"), std::string::npos);  // only each format's first
  EXPECT_EQ(D::FilterPatterns(open, 2), "*.*");
  EXPECT_NE(all.find(";*.avi;*.mpg;*.wmv"), std::string::npos);
  const int mpeg = D::FilterIndexFromName(open, "clip.mpeg");
  EXPECT_EQ(D::FilterPatterns(open, mpeg), "*.mpeg;*.mpg");
  EXPECT_EQ(D::FilterPatterns(open, mpeg - 1), "*.avi");
  EXPECT_EQ(D::FilterPatterns(open, mpeg + 1), "*.wmv");
  EXPECT_EQ(D::FilterPatterns(open, mpeg + 2), "");
  EXPECT_EQ(save.find("*.avi"), std::string::npos);  // never written
  // Formats nobody can write are not offered for saving.
  EXPECT_EQ(save.find("*.wmf"), std::string::npos);
  EXPECT_EQ(save.find("*.cur"), std::string::npos);
}

TEST_F(ImagingDialogsTest, FilterHelpers) {
  const std::string filter = "TIFF (*.tif;*.tiff)|*.tif;*.tiff|JPEG (*.jpg)|*.jpg|All (*.*)|*.*";
  const struct {
    const char* name;
    int index;
  } byName[] = {{"photo.jpg", 2}, {"/a/b.TIFF", 1}, {"none", 1}, {"x.png", 1}, {".jpg", 1}};
  for (const auto& c : byName) EXPECT_EQ(D::FilterIndexFromName(filter, c.name), c.index) << c.name;
  EXPECT_EQ(D::FilterPatterns(filter, 2), "*.jpg");
  EXPECT_EQ(D::FilterPatterns(filter, 4), "");
  EXPECT_EQ(D::FilterPatterns(filter, 0), "");
  EXPECT_EQ(D::PatternDefaultExt("*.tif;*.tiff"), ".tif");
  EXPECT_EQ(D::PatternDefaultExt("*.*"), "");
  TOpenImagingDialog d;
  d.SetInitialDir("/pictures/");
  EXPECT_EQ(d.InitialDir(), "/pictures");
  d.SetInitialDir("/");
  EXPECT_EQ(d.InitialDir(), "/");
}

TEST_F(ImagingDialogsTest, PreviewShowsSizeFormatAndClearsForUnreadableFiles) {
  TImagingView source;
  viewtest::MakePattern(source, 30, 20);
  const std::string png = dir_.File("p.png");
  source.GetIO()->SaveToFile(png);
  TOpenImagingDialog d;
  d.MsgLanguage = msEnglish;
  d.PreviewFile(png);
  EXPECT_EQ(d.InfoText(0), "30 x 20 pixel");
  EXPECT_EQ(d.InfoText(1), "16777216 Colors (24 bit)");
  const auto bytes = std::filesystem::file_size(png);
  EXPECT_EQ(
      d.InfoText(4).toStdString(),
      "File: " +
          (bytes < 1024 ? std::to_string(bytes) + " byte" : std::to_string(bytes / 1024) + " KB") +
          "   Mem: 1 KB");  // 20 rows of 92 bytes
  EXPECT_FALSE(d.InfoText(3).isEmpty());
  EXPECT_EQ(d.PreviewView()->GetIEBitmap()->Width(), 30);
  const std::string junk = dir_.File("junk.png");
  std::ofstream(junk) << "not a picture";
  for (const std::string& bad : {dir_.File("missing.png"), junk}) {
    d.PreviewFile(png);
    d.PreviewFile(bad);
    for (int line = 0; line < 5; ++line) EXPECT_TRUE(d.InfoText(line).isEmpty()) << bad;
  }
}

// While a preview loads a bar over the view that gets the picture climbs
// from 0; it is hidden once the picture is shown or found unreadable.
TEST_F(ImagingDialogsTest, PreviewLoadShowsProgressOverItsView) {
  TImagingView source;
  viewtest::MakePattern(source, 300, 200);
  TOpenImagingDialog d;
  auto* bar = d.PreviewPanel()->findChild<QProgressBar*>("ProgressBar");
  ASSERT_TRUE(bar);
  std::vector<int> seen;
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->parentWidget(), d.PreviewPanel()->findChild<QWidget*>("ImagingView"));
    seen.push_back(v);
  });
  const std::string junk = dir_.File("junk.bmp");
  std::ofstream(junk) << "BM not a picture";
  for (const char* ext : {".bmp", ".png", ".jpg"}) {
    SCOPED_TRACE(ext);
    const std::string name = dir_.File(std::string("p") + ext);
    source.GetIO()->SaveToFile(name);
    seen.clear();
    d.PreviewFile(name);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(d.PreviewView()->GetIEBitmap()->Width(), 300);
    ASSERT_FALSE(seen.empty());
    EXPECT_GT(*std::max_element(seen.begin(), seen.end()), 0);
    d.PreviewFile(junk);
    EXPECT_TRUE(bar->isHidden());
  }
}

TEST_F(ImagingDialogsTest, PreviewWindowShowsThePictureAsLargeAsItIs) {
  TOpenImagingDialog d;
  const struct {
    int width, height;
    QSize window;  // the screen here is larger than the pictures
  } cases[] = {{300, 200, {300, 200}}, {30, 20, {100, 100}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    TImagingView source;
    viewtest::MakePattern(source, c.width, c.height);
    const std::string png = dir_.File("big.png");
    source.GetIO()->SaveToFile(png);
    d.PreviewFile(png);
    ASSERT_TRUE(d.PreviewButton()->isEnabled());
    QSize shown;
    int pictureWidth = 0;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "PreviewForm" && w->isVisible()) {
          shown = w->size();
          if (auto* v = w->findChild<TImagingViewWidget*>())
            pictureWidth = v->View()->GetIEBitmap()->Width();
          QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          QCoreApplication::sendEvent(w, &esc);
        }
    });
    d.PreviewButton()->click();  // returns once Esc closed the window
    EXPECT_EQ(shown, c.window);
    EXPECT_EQ(pictureWidth, c.width);
  }
  d.PreviewFile(dir_.File("missing.png"));
  EXPECT_FALSE(d.PreviewButton()->isEnabled());
}

TEST_F(ImagingDialogsTest, OpenDialogPreviewsTheFileThatBecameCurrent) {
  for (int width : {30, 50}) {
    TImagingView source;
    viewtest::MakePattern(source, width, 10);
    source.GetIO()->SaveToFile(dir_.File(std::to_string(width) + ".png"));
  }
  TOpenImagingDialog d;
  d.SetInitialDir(dir_.File(""));
  d.SetFileName("50.png");  // the proposed file is shown from the start
  std::vector<int> shown;
  QPoint at, centred;
  d.OnShow = [&](platform::TObject*) {
    QTimer::singleShot(0, [&] {
      QFileDialog& dialog = *d.Dialog();
      // Centred across the monitor, a third of the room above it.
      const QRect m = dialog.screen()->geometry();
      const platform::TPoint p =
          CenteredWindowPosition(platform::Rect(m.left(), m.top(), m.right() + 1, m.bottom() + 1),
                                 dialog.frameGeometry().width(), dialog.frameGeometry().height());
      at = dialog.pos();
      centred = QPoint(p.X, p.Y);
      WaitForPreview(d);
      shown.push_back(d.PreviewView()->GetIEBitmap()->Width());
      for (const char* name : {"30.png", "50.png"}) {
        emit dialog.currentChanged(QString::fromStdString(dir_.File(name)));
        WaitForPreview(d);
        shown.push_back(d.PreviewView()->GetIEBitmap()->Width());
      }
      dialog.reject();
    });
  };
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(shown, (std::vector<int>{50, 30, 50}));
  EXPECT_EQ(at, centred);
}

// A selection is read off the dialog's thread. Enter in the name box while
// a picture is being read opens it at once, and the read is given up: its
// picture is never shown, and the next read on that thread comes after it.
TEST_F(ImagingDialogsTest, EnterWhileAPreviewIsReadOpensAtOnce) {
  TImagingView source;
  viewtest::MakePattern(source, 600, 400);
  const std::string big = dir_.File("big.png");
  source.GetIO()->SaveToFile(big);
  viewtest::MakePattern(source, 30, 20);
  const std::string small = dir_.File("small.png");
  source.GetIO()->SaveToFile(small);
  THeldReads reads(big);
  TOpenImagingDialog d;
  d.SetInitialDir(dir_.File(""));
  std::vector<int> shown;
  d.PreviewView()->OnImageChange = [&](platform::TObject*) {
    if (d.PreviewView()->GetIEBitmap()->Width() > 1)
      shown.push_back(d.PreviewView()->GetIEBitmap()->Width());
  };
  bool pendingAtEnter = false;
  d.OnShow = [&](platform::TObject*) {
    QTimer::singleShot(0, [&] {
      QFileDialog& dialog = *d.Dialog();
      emit dialog.currentChanged(QString::fromStdString(big));
      reads.WaitUntilHeld();
      pendingAtEnter = d.PreviewPending();
      QLineEdit* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(edit);
      edit->setText("big.png");
      QTest::keyClick(edit, Qt::Key_Return);
    });
  };
  // Returns with the read still held on its thread.
  EXPECT_TRUE(d.Execute());
  EXPECT_TRUE(pendingAtEnter);
  EXPECT_EQ(d.FileName(), big);
  EXPECT_FALSE(d.PreviewPending());
  reads.Release();

  // The next run previews the file it proposes on the same thread.
  d.SetFileName(small);
  d.OnShow = [&](platform::TObject*) {
    QTimer::singleShot(0, [&] {
      WaitForPreview(d);
      d.Dialog()->reject();
    });
  };
  EXPECT_FALSE(d.Execute());
  // (The name typed may make the dialog tell the big file current again.)
  const std::vector<std::string> read = reads.Read();
  ASSERT_GE(read.size(), 2u);
  EXPECT_EQ(read.front(), big);
  EXPECT_EQ(read.back(), small);
  EXPECT_EQ(std::count(read.begin(), read.end(), small), 1);
  EXPECT_EQ(shown, std::vector<int>{30});
}

// Closing the dialog waits for no read, whatever reads the file and for
// however long, and the read it gives up ends soon after. A metafile's
// drawing read for the preview holds a hundred bitmaps, each a PNG file
// that a reader of the test's reads: it holds the first, where no Cancel
// is heard, until the dialog has gone, and counts the others the drawing
// still read once let go (none: the drawing was told to stop).
TEST_F(ImagingDialogsTest, ClosingTheDialogWaitsForNoRead) {
  QImage tile(4, 4, QImage::Format_RGB32);
  tile.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(tile.save(&buffer, "PNG"));
  platform::testing::TEmfWriter w;
  for (int i = 0; i < 100; ++i)
    w.StretchPictureFile(i, i, 100, 100, 4, 4, 5, std::vector<uint8_t>(png.begin(), png.end()));
  const std::string path = dir_.File("bitmaps.emf");
  const std::vector<uint8_t> bytes = platform::testing::CraftedBytes(w, 200);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  std::mutex lock;
  std::condition_variable changed;
  int reads = 0;
  bool released = false, gone = false;
  platform::SetMetafilePictureReader([&](platform::TMetafilePicture kind, const uint8_t* data,
                                         size_t size, const std::function<void(int, int)>& accept) {
    std::unique_lock<std::mutex> l(lock);
    ++reads;
    changed.notify_all();
    changed.wait(l, [&] { return released; });
    l.unlock();
    return ReadMetafilePicture(kind, data, size, accept);
  });
  struct TRestore {
    ~TRestore() { platform::SetMetafilePictureReader(ReadMetafilePicture); }
  } restore;
  // Lets the read go only once the dialog has gone; a dialog that waited
  // for it would wait for ever, so after a minute it is let go all the
  // same, and the dialog is found to have gone only after.
  std::thread releaser([&] {
    std::unique_lock<std::mutex> l(lock);
    changed.wait_for(l, std::chrono::minutes(1), [&] { return gone; });
    released = true;
    changed.notify_all();
  });
  bool heldWhenGone = false;
  {
    TOpenImagingDialog d;
    d.SetInitialDir(dir_.File(""));
    d.OnShow = [&](platform::TObject*) {
      QTimer::singleShot(0, [&] {
        emit d.Dialog()->currentChanged(QString::fromStdString(path));
        {
          std::unique_lock<std::mutex> l(lock);
          changed.wait(l, [&] { return reads > 0; });
        }
        d.Dialog()->reject();
      });
    };
    EXPECT_FALSE(d.Execute());
  }
  {
    std::lock_guard<std::mutex> l(lock);
    heldWhenGone = !released;
    gone = true;
    changed.notify_all();
  }
  releaser.join();
  TOpenImagingDialog::WaitForGivenUpReads();
  EXPECT_TRUE(heldWhenGone);
  EXPECT_EQ(reads, 1);
}

// Another file chosen while one is read gives the first read up: only the
// file chosen last is shown, its lines with it; the bar over the view
// climbs meanwhile and is gone once it is shown.
TEST_F(ImagingDialogsTest, AnotherSelectionGivesUpTheReadUnderWay) {
  TImagingView source;
  viewtest::MakePattern(source, 600, 400);
  const std::string big = dir_.File("big.png");
  source.GetIO()->SaveToFile(big);
  viewtest::MakePattern(source, 300, 200);
  const std::string other = dir_.File("other.bmp");
  source.GetIO()->SaveToFile(other);
  THeldReads reads(big);
  TOpenImagingDialog d;
  d.MsgLanguage = msEnglish;
  d.SetInitialDir(dir_.File(""));
  auto* bar = d.PreviewPanel()->findChild<QProgressBar*>("ProgressBar");
  std::vector<int> shown, climbed;
  d.PreviewView()->OnImageChange = [&](platform::TObject*) {
    if (d.PreviewView()->GetIEBitmap()->Width() > 1)
      shown.push_back(d.PreviewView()->GetIEBitmap()->Width());
  };
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { climbed.push_back(v); });
  QString lines;
  bool barHidden = false;
  d.OnShow = [&](platform::TObject*) {
    QTimer::singleShot(0, [&] {
      QFileDialog& dialog = *d.Dialog();
      emit dialog.currentChanged(QString::fromStdString(big));
      reads.WaitUntilHeld();
      emit dialog.currentChanged(QString::fromStdString(other));
      EXPECT_TRUE(d.InfoText(0).isEmpty());  // nothing of the first file
      reads.Release();
      WaitForPreview(d);
      lines = d.InfoText(0);
      barHidden = bar->isHidden();
      dialog.reject();
    });
  };
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(shown, std::vector<int>{300});
  EXPECT_EQ(lines, "300 x 200 pixel");
  EXPECT_TRUE(barHidden);
  ASSERT_FALSE(climbed.empty());
  EXPECT_GT(*std::max_element(climbed.begin(), climbed.end()), 0);
  EXPECT_EQ(reads.Read(), (std::vector<std::string>{big, other}));
}

// A picture larger than a preview reads whole (a format with no reduced
// read) shows its information, not its picture, and is never decoded: no
// progress of a decode, no picture in the view. A JPEG as large is read
// reduced and shown.
TEST_F(ImagingDialogsTest, APictureTooLargeToReadForALookShowsItsInformation) {
  // 16383 x 16384 grey pixels, all zero: a quarter of a gigabyte of rows
  // deflated into a few hundred kilobytes.
  const int w = 16383, h = 16384;
  std::string png("\x89PNG\r\n\x1a\n", 8);
  auto chunk = [&](const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    const uint32_t size = static_cast<uint32_t>(data.size());
    for (int shift : {24, 16, 8, 0}) png += static_cast<char>((size >> shift) & 0xFF);
    png += body;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    for (int shift : {24, 16, 8, 0}) png += static_cast<char>((crc >> shift) & 0xFF);
  };
  std::string header;
  for (uint32_t v : {uint32_t(w), uint32_t(h)})
    for (int shift : {24, 16, 8, 0}) header += static_cast<char>((v >> shift) & 0xFF);
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
  chunk("IHDR", header);
  chunk("IDAT", crafted::DeflatedZeros(int64_t{w + 1} * h));
  chunk("IEND", "");
  const std::string name = dir_.File("huge.png");
  std::ofstream(name, std::ios::binary) << png;

  TOpenImagingDialog d;
  d.MsgLanguage = msEnglish;
  auto* bar = d.PreviewPanel()->findChild<QProgressBar*>("ProgressBar");
  // A decode climbs row by row; reading the header alone ends at 100 at once.
  int climbing = 0;
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { climbing += v > 0 && v < 100; });
  d.PreviewFile(name);
  EXPECT_EQ(d.InfoText(0), "16383 x 16384 pixel");
  EXPECT_EQ(d.InfoText(1), "256 Colors (8 bit)");
  EXPECT_LE(d.PreviewView()->GetIEBitmap()->Width(), 1);
  EXPECT_FALSE(d.PreviewButton()->isEnabled());
  EXPECT_EQ(climbing, 0);
  EXPECT_TRUE(bar->isHidden());

  // With the bound lowered below a 2000 x 1500 picture: as a PNG it shows
  // its lines alone, as a JPEG, JPEG 2000 or HD Photo it is read reduced
  // and shown.
  const int64_t bound = TOpenImagingDialog::MaxPreviewPixels;
  TOpenImagingDialog::MaxPreviewPixels = int64_t{1} << 20;
  TImagingView source;
  viewtest::MakePattern(source, 2000, 1500);
  for (const char* ext : {".png", ".jpg", ".jp2", ".wdp"}) {
    SCOPED_TRACE(ext);
    const std::string file = dir_.File(std::string("large") + ext);
    source.GetIO()->SaveToFile(file);
    climbing = 0;
    d.PreviewFile(file);
    EXPECT_EQ(d.InfoText(0), "2000 x 1500 pixel");
    const bool jpeg = std::string(ext) != ".png";
    if (jpeg) {
      EXPECT_LT(d.PreviewView()->GetIEBitmap()->Width(), 2000);
    }
    EXPECT_EQ(d.PreviewButton()->isEnabled(), jpeg);
    EXPECT_EQ(d.PreviewView()->GetIEBitmap()->Width() > 1, jpeg);
    // An HD Photo's helper sends so small a picture back in one piece.
    EXPECT_EQ(climbing > 0, jpeg && std::string(ext) != ".wdp");
  }
  TOpenImagingDialog::MaxPreviewPixels = bound;
}

// A JPEG 2000 code stream without decomposition levels cannot be read
// reduced: one of 89 bytes stating 8192 x 8192 is refused by its reader as
// too large for a look (the reader's tests see it refused before the
// helper starts), and the preview shows its information alone as for any
// picture too large to read for a look.
TEST_F(ImagingDialogsTest, AJpeg2000PictureThatCannotBeReducedShowsItsInformation) {
  std::string j2k("\xFF\x4F\xFF\x51\x00\x29\x00\x00", 8);
  auto be32 = [&](uint32_t v) {
    for (int shift : {24, 16, 8, 0}) j2k += static_cast<char>((v >> shift) & 0xFF);
  };
  for (uint32_t v : {8192u, 8192u, 0u, 0u, 8192u, 8192u, 0u, 0u}) be32(v);
  j2k += std::string("\x00\x01\x07\x01\x01", 5);  // one component of 8 bits
  // No levels, one layer, code blocks of 64 x 64, reversible.
  j2k += std::string("\xFF\x52\x00\x0C\x00\x00\x00\x01\x00\x00\x04\x04\x00\x01", 14);
  j2k += std::string("\xFF\x5C\x00\x04\x40\x48", 6);
  j2k += std::string("\xFF\x90\x00\x0A\x00\x00\x00\x00\x00\x16\x00\x01", 12);
  j2k += std::string("\xFF\x93", 2) + std::string(8, '\0') + std::string("\xFF\xD9", 2);
  const std::string file = dir_.File("forged.j2k");
  std::ofstream(file, std::ios::binary) << j2k;
  TOpenImagingDialog d;
  d.PreviewFile(file);
  EXPECT_EQ(d.InfoText(0), "8192 x 8192 pixel");
  EXPECT_LE(d.PreviewView()->GetIEBitmap()->Width(), 1);
  EXPECT_FALSE(d.PreviewButton()->isEnabled());
}

TEST_F(ImagingDialogsTest, HelpButtonOpensTheDialogsTopicThroughTheApplication) {
  struct Case {
    TOpenOptions options;
    int context;
    bool known;  // the application has the topic
    bool button, enabled;
    std::vector<int> opened;
    std::string message;
  };
  const Case cases[] = {
      {ofHideReadOnly, 12, true, false, false, {}, ""},
      {ofHideReadOnly | ofShowHelp, 12, true, true, true, {12}, ""},
      {ofShowHelp, 0, true, true, false, {}, ""},
      {ofShowHelp, 7, false, true, true, {7}, "No help is found for topic 7."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    std::vector<int> opened;
    std::string message;
    platform::Application.OnHelp = [&](int topic) {
      opened.push_back(topic);
      return c.known;
    };
    platform::Application.ShowMessageHook = [&](const std::string& m) { message = m; };
    TOpenImagingDialog d;
    d.Options = c.options;
    d.HelpContext = c.context;
    bool button = false, enabled = false, openAfter = false;
    d.OnShow = [&](platform::TObject*) {
      QTimer::singleShot(0, [&] {
        QFileDialog& dialog = *d.Dialog();
        QTimer::singleShot(0, [&] {
          openAfter = dialog.isVisible();
          dialog.reject();
        });
        QPushButton* help =
            dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Help);
        button = help != nullptr;
        if (!help) return;
        enabled = help->isEnabled();
        help->click();
      });
    };
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(button, c.button);
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(openAfter);  // a topic that cannot be shown leaves the dialog open
  }
  platform::Application.OnHelp = nullptr;
  platform::Application.ShowMessageHook = nullptr;
}

// Three pages of Source's picture.
void WriteThreePages(TImagingView& source, const std::string& dcx) {
  platform::TMemoryStream pages;
  for (int page = 0; page < 3; ++page) {
    TIOParamsVals p;
    p.DcxImageIndex = page;  // each page goes after the last
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    WriteDcxStream(pages, source.GetIEBitmap(), p, progress);
    ASSERT_FALSE(aborted);
  }
  pages.SaveToFile(dcx);
}

TEST_F(ImagingDialogsTest, MultiFrameFilesShowAThumbnailPerFrameAndPlay) {
  TImagingView source;
  viewtest::MakePattern(source, 24, 16);
  const std::string dcx = dir_.File("pages.dcx");
  TImagingIO& io = *source.GetIO();
  WriteThreePages(source, dcx);
  TOpenImagingDialog d;
  d.MsgLanguage = msEnglish;
  d.PreviewFile(dcx);
  EXPECT_EQ(d.FramesView()->GetImageCount(), 3);
  auto* bar = d.PreviewPanel()->findChild<QProgressBar*>("ProgressBar");
  EXPECT_EQ(bar->parentWidget(), d.PreviewPanel()->findChild<QWidget*>("ImagingMView"));
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(d.InfoText(0), "24 x 16 pixel   3 frames");
  ASSERT_TRUE(d.PlayButton()->isEnabled());
  for (int step = 0; step < 2; ++step) d.FramesView()->KeyDown(39, 0);  // right arrow
  EXPECT_EQ(d.SelectedFrame(), 2);
  d.PlayButton()->click();
  EXPECT_TRUE(d.FramesView()->Playing());
  EXPECT_FALSE(d.PreviewButton()->isEnabled());
  d.PlayButton()->click();
  EXPECT_FALSE(d.FramesView()->Playing());
  EXPECT_EQ(d.FramesView()->ThumbWidth(), 175);
  // Without ShowAllFrames, and for a single picture, the one picture is shown.
  d.ShowAllFrames = false;
  d.PreviewFile(dcx);
  EXPECT_EQ(d.FramesView()->GetImageCount(), 0);
  EXPECT_FALSE(d.PlayButton()->isEnabled());
  EXPECT_EQ(d.PreviewView()->GetIEBitmap()->Width(), 24);
  d.ShowAllFrames = true;
  d.PreviewFile(dcx);
  const std::string png = dir_.File("one.png");
  io.SaveToFile(png);
  d.PreviewFile(png);
  EXPECT_EQ(d.FramesView()->GetImageCount(), 0);
  EXPECT_FALSE(d.PlayButton()->isEnabled());
}

// HD Photo files are read by a helper program, reduced to the view's size for
// the preview; the information still gives the picture's own size, and a
// file of one frame shows as one picture.
TEST_F(ImagingDialogsTest, OpenDialogKeepsItsSizeWhilePreviewing) {
  TImagingView source;
  viewtest::MakePattern(source, 240, 160);
  const std::string dcx = dir_.File("pages.dcx");
  WriteThreePages(source, dcx);
  const std::string png = dir_.File("one.png");
  source.GetIO()->SaveToFile(png);
  TOpenImagingDialog d;
  d.SetInitialDir(dir_.File(""));
  std::vector<std::pair<std::string, QSize>> sizes;
  d.OnShow = [&](platform::TObject*) {
    QTimer::singleShot(0, [&] {
      QFileDialog& dialog = *d.Dialog();
      auto look = [&](const std::string& step) {
        WaitForPreview(d);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        sizes.push_back({step, dialog.size()});
      };
      look("opened");
      // Frames, one picture, frames again: the views take turns.
      for (const std::string& name : {dcx, png, dcx}) {
        emit dialog.currentChanged(QString::fromStdString(name));
        look(name);
      }
      d.PlayButton()->setChecked(true);
      look("playing");
      d.PlayButton()->setChecked(false);
      look("stopped");
      dialog.reject();
    });
  };
  EXPECT_FALSE(d.Execute());
  ASSERT_EQ(sizes.size(), 6u);
  for (const auto& [step, size] : sizes) {
    SCOPED_TRACE(step);
    EXPECT_EQ(size, sizes.front().second);
  }
}

// The preview decodes for the view's size: a large JPEG comes reduced by the
// codec (while its information tells the size in the file), and what the
// view held before (extra layers) is gone.
TEST_F(ImagingDialogsTest, PreviewDecodesLargePicturesForTheViewsSize) {
  TImagingView source;
  viewtest::MakePattern(source, 2000, 1500);
  const std::string jpeg = dir_.File("large.jpg");
  source.GetIO()->SaveToFile(jpeg);
  TOpenImagingDialog d;
  d.MsgLanguage = msEnglish;
  d.PreviewView()->AddLayer();
  ASSERT_EQ(d.PreviewView()->GetLayerCount(), 2);
  d.PreviewFile(jpeg);
  EXPECT_EQ(d.PreviewView()->GetLayerCount(), 1);
  const int w = d.PreviewView()->GetIEBitmap()->Width();
  const int h = d.PreviewView()->GetIEBitmap()->Height();
  EXPECT_LT(w, 2000);
  EXPECT_EQ(w * 3, h * 4);
  // Reduced no further than the view needs.
  QWidget* view = d.PreviewPanel()->findChild<QWidget*>("ImagingView");
  ASSERT_TRUE(view);
  EXPECT_TRUE(w >= view->width() && h >= view->height()) << w << " x " << h;
  EXPECT_EQ(d.InfoText(0), "2000 x 1500 pixel");
  EXPECT_EQ(d.PreviewView()->GetIO()->Params().JpegScaleUsed * w, 2000);
}

TEST_F(ImagingDialogsTest, HdPhotoFilesPreviewThroughTheHelperWithTheirOwnSize) {
  TImagingView source;
  viewtest::MakePattern(source, 600, 400);
  const std::string wdp = dir_.File("photo.wdp");
  source.GetIO()->SaveToFile(wdp);
  ASSERT_FALSE(source.GetIO()->Aborting);
  ASSERT_EQ(GetFileFrameCount(wdp), 1);
  TOpenImagingDialog d;
  d.MsgLanguage = msEnglish;
  d.PreviewFile(wdp);
  EXPECT_EQ(d.InfoText(0), "600 x 400 pixel");
  EXPECT_TRUE(d.InfoText(3).startsWith("Microsoft HD Photo")) << d.InfoText(3).toStdString();
  EXPECT_EQ(d.FramesView()->GetImageCount(), 0);
  EXPECT_FALSE(d.PlayButton()->isEnabled());
  EXPECT_GT(d.PreviewView()->GetIEBitmap()->Width(), 0);
  EXPECT_TRUE(d.PreviewButton()->isEnabled());
}

TEST_F(ImagingDialogsTest, PreviewHookLoadsTheViewThatShowsTheFile) {
  TImagingView source;
  viewtest::MakePattern(source, 24, 16);
  const std::string dcx = dir_.File("pages.dcx");
  WriteThreePages(source, dcx);
  const std::string png = dir_.File("one.png");
  source.GetIO()->SaveToFile(png);
  // A name of the caller's own, which the library cannot read.
  const std::string own = dir_.File("picture.own");
  std::ofstream(own) << "caller's format";
  TOpenImagingDialog d;
  d.MsgLanguage = msEnglish;
  std::vector<platform::TObject*> viewers;
  d.OnPreviewFile = [&](platform::TObject* sender, platform::TObject* viewer,
                        const std::string& name, bool paramsOnly) {
    EXPECT_EQ(sender, &d);
    EXPECT_FALSE(paramsOnly);
    viewers.push_back(viewer);
    if (auto* frames = dynamic_cast<TImagingMView*>(viewer)) {
      // Two of the three pages, to tell the hook's work from the built-in one.
      frames->FillWithFileFrames(name);
      frames->DeleteImage(2);
    } else {
      static_cast<TImagingView*>(viewer)->GetIO()->LoadFromFile(png);
    }
  };
  d.PreviewFile(dcx);
  EXPECT_EQ(d.FramesView()->GetImageCount(), 2);
  EXPECT_EQ(d.InfoText(0), "24 x 16 pixel   2 frames");
  EXPECT_TRUE(d.PlayButton()->isEnabled());
  for (const std::string& name : {png, own}) {
    SCOPED_TRACE(name);
    d.PreviewFile(name);
    EXPECT_EQ(d.FramesView()->GetImageCount(), 0);
    EXPECT_EQ(d.PreviewView()->GetIEBitmap()->Width(), 24);
    EXPECT_EQ(d.InfoText(0), "24 x 16 pixel");
  }
  const std::vector<platform::TObject*> expected = {d.FramesView(), d.PreviewView(),
                                                    d.PreviewView()};
  EXPECT_EQ(viewers, expected);
}

TEST_F(ImagingDialogsTest, VideosShowAThumbnailPerFrameAndAviFilesPlayAtOnce) {
  constexpr int kFrames = 6;
  struct {
    const char* name;
    const char *codec, *container;
    const char* format;  // the format line, as the filter names the kind
  } const videos[] = {{"clip.avi", "mpeg4", "avi", "Video for Windows (AVI)"},
                      {"clip.mpg", "mpeg1video", "mpeg", "Mpeg (MPEG)"},
                      {"clip.wmv", "wmv2", "asf", "Windows Media Video (WMV)"},
                      // An AVI file is known by its content, whatever its name.
                      {"clip.avi.bin", "mpeg4", "avi", "Video for Windows (AVI)"}};
  TOpenImagingDialog d;
  d.MsgLanguage = msEnglish;
  d.SetAlwaysAnimate(true);
  for (const auto& v : videos) {
    SCOPED_TRACE(v.name);
    const std::string path = dir_.File(v.name);
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=64x48:r=25 -frames:v " +
        std::to_string(kFrames) + " -c:v " + v.codec + " -pix_fmt yuv420p -f " + v.container + " " +
        path;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Streams that state no frame count get the decoders' estimate.
    const int frames = GetFileFrameCount(path);
    ASSERT_GT(frames, 1);
    d.PreviewFile(path);
    EXPECT_EQ(d.FramesView()->GetImageCount(), frames);
    EXPECT_EQ(d.InfoText(0), QString("64 x 48 pixel   %1 frames").arg(frames));
    // The registry does not describe videos: the filter's entry stands
    // there, for the file and for any frame chosen.
    EXPECT_EQ(d.InfoText(3).toStdString(), v.format);
    EXPECT_TRUE(d.PlayButton()->isEnabled());
    // Only AVI files start playing by themselves.
    EXPECT_EQ(d.FramesView()->Playing(), std::string(v.name) == "clip.avi");
    d.PlayButton()->setChecked(false);
    d.FramesView()->KeyDown(39, 0);  // right arrow
    EXPECT_EQ(d.SelectedFrame(), 1);
    EXPECT_EQ(d.InfoText(3).toStdString(), v.format);
    // The frames themselves are decoded into the thumbnails.
    TIEBitmap* frame = d.FramesView()->GetBitmap(frames - 1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Width(), 64);
    EXPECT_EQ(frame->Height(), 48);
    d.FramesView()->ReleaseBitmap(frame, false);
    EXPECT_EQ(d.FramesView()->GetImageDelayTime(frames - 1), 40);  // 25 a second
  }
  // A file that only claims to be a video shows no picture, and says so
  // where the format would stand.
  const std::string fake = dir_.File("fake.wmv");
  std::ofstream(fake) << "not a video";
  d.PreviewFile(fake);
  EXPECT_EQ(d.FramesView()->GetImageCount(), 0);
  EXPECT_EQ(d.InfoText(0), "");
  EXPECT_EQ(d.InfoText(3).toStdString(), "The media file is of no kind the video decoders know");
  EXPECT_FALSE(d.PlayButton()->isEnabled());
}

TEST_F(ImagingDialogsTest, SaveDialogNeedsAnAttachedComponent) {
  TSaveImagingDialog d;
  bool created = false;
  d.OnCreateCustomControls = [&](platform::TObject*) { created = true; };
  EXPECT_THROW(d.Execute(), EInOutError);
  EXPECT_FALSE(created);
  platform::TObject other;
  d.SetAttachedImagingIO(&other);  // not a picture component
  d.SetAttachedImagingIO(nullptr);
  EXPECT_EQ(d.AttachedImagingIO(), nullptr);
  TImagingIO io;
  d.SetAttachedImagingIO(&io);
  d.SetAttachedImagingIO(nullptr);  // null leaves it attached
  EXPECT_EQ(d.AttachedImagingIO(), &io);
  d.Notification(&io);
  EXPECT_EQ(d.AttachedImagingIO(), nullptr);
}

// Runs the save dialog with Steps done while it is open.
bool RunSave(TSaveImagingDialog& d, std::function<void(QFileDialog&)> steps) {
  d.OnShow = [&](platform::TObject*) { QTimer::singleShot(0, [&] { steps(*d.Dialog()); }); };
  return d.Execute();
}

TEST_F(ImagingDialogsTest, SaveDialogTakesAThumbnailViewAndCancelKeepsItsChoices) {
  TImagingMView thumbs;
  TSaveImagingDialog d;
  d.SetAttachedImagingIO(&thumbs);
  ASSERT_EQ(d.AttachedImagingIO(), &thumbs);
  bool shown = false;
  d.OnShow = [&](platform::TObject*) { shown = true; };
  EXPECT_FALSE(d.Execute());  // no pictures: nothing to save, nothing shown
  EXPECT_FALSE(shown);
  thumbs.InsertImage(0);
  TIOParamsVals* params = thumbs.GetMIO()->GetParams(0);
  ASSERT_NE(params, nullptr);
  params->JpegQuality = 42;
  EXPECT_FALSE(RunSave(d, [&](QFileDialog& dialog) {
    params->JpegQuality = 7;
    static_cast<QDialog&>(dialog).reject();
  }));
  EXPECT_EQ(params->JpegQuality, 42);
}

// The save dialog's panel shows the picture being saved while the name is
// no picture yet; an existing picture chosen shows itself, a new name the
// saved one again, and with the preview turned off the panel stays empty.
TEST_F(ImagingDialogsTest, SaveDialogPreviewsThePictureBeingSaved) {
  TImagingView view;
  viewtest::MakePattern(view, 40, 30);
  TImagingView other;
  viewtest::MakePattern(other, 12, 10);
  const std::string existing = dir_.File("existing.png");
  other.GetIO()->SaveToFile(existing);
  TSaveImagingDialog d;
  d.SetAttachedImagingIO(view.GetIO());
  d.SetFileName(dir_.File("new.png"));
  // The width of the picture shown, and its pixel (13, 11) where it has one.
  struct TSeen {
    int Width;
    TRGB Pixel;
  };
  auto seen = [&] {
    TIEBitmap* shown = d.PreviewView()->GetIEBitmap();
    const int w = d.PreviewView()->IsEmptyImage() ? 0 : shown->Width();
    return TSeen{w, w > 13 ? shown->GetPixelRGB(13, 11) : TRGB{}};
  };
  std::vector<TSeen> steps;
  auto* check = d.PreviewPanel()->findChild<QCheckBox*>("PreviewCheck");
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(RunSave(d, [&](QFileDialog& dialog) {
    steps.push_back(seen());
    d.PreviewFile(existing);
    steps.push_back(seen());
    d.PreviewFile(dir_.File("another new.png"));
    steps.push_back(seen());
    check->setChecked(false);
    steps.push_back(seen());
    check->setChecked(true);
    dialog.reject();
  }));
  ASSERT_EQ(steps.size(), 4u);
  const int widths[] = {40, 12, 40, 0};
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].Width, widths[i]) << i;
  const TRGB saved = view.GetIEBitmap()->GetPixelRGB(13, 11);
  for (size_t i : {size_t(0), size_t(2)}) EXPECT_TRUE(steps[i].Pixel == saved) << i;
}

void ChooseFilter(QFileDialog& dialog, int oneBased) {
  auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
  ASSERT_NE(combo, nullptr);
  combo->setCurrentIndex(oneBased - 1);
  // As a user's choice does: both signals.
  emit combo->activated(oneBased - 1);
  emit combo->textActivated(combo->currentText());
}

TEST_F(ImagingDialogsTest, SaveDialogKeepsTypeAndExtensionInStep) {
  TImagingView view;
  viewtest::MakePattern(view, 8, 8);
  TImagingIO* io = view.GetIO();
  bool advanced = false;
  io->OnDoPreviews = [&](platform::TObject*, bool& handled) { handled = advanced = true; };
  TSaveImagingDialog d;
  d.SetAttachedImagingIO(io);
  const int png = D::FilterIndexFromName(d.Filter, "x.png");
  const int jpeg = D::FilterIndexFromName(d.Filter, "x.jpg");
  const int pnm = D::FilterIndexFromName(d.Filter, "x.ppm");
  d.SetFileName(dir_.File("my.photo.jpg"));
  d.SetFilterIndex(jpeg);
  QString afterPng, afterEmpty;
  int typeAfterPng = 0;
  bool advancedOnPnm = true;
  ASSERT_TRUE(RunSave(d, [&](QFileDialog& dialog) {
    auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
    auto* button = d.AdvancedButton();
    EXPECT_TRUE(button->isEnabled());  // JPEG has saving choices
    button->click();
    ChooseFilter(dialog, png);
    afterPng = edit->text();
    typeAfterPng = io->Params().FileType;
    ChooseFilter(dialog, pnm);
    advancedOnPnm = button->isEnabled();
    edit->clear();
    ChooseFilter(dialog, png);
    afterEmpty = edit->text();
    dialog.selectFile("photo");  // typed without an extension
    static_cast<QDialog&>(dialog).accept();
  }));
  EXPECT_TRUE(advanced);
  EXPECT_EQ(afterPng, "my.png");
  EXPECT_EQ(typeAfterPng, ioPNG);
  EXPECT_FALSE(advancedOnPnm);  // no saving choices for that format
  EXPECT_EQ(afterEmpty, ".png");
  EXPECT_EQ(d.FileName(), dir_.File("photo.png"));
  EXPECT_EQ(d.FilterIndex(), png);
  EXPECT_EQ(io->Params().FileType, ioPNG);

  // Cancelling undoes what was changed meanwhile.
  io->Params().JpegQuality = 40;
  ASSERT_FALSE(RunSave(d, [&](QFileDialog& dialog) {
    io->Params().JpegQuality = 90;
    dialog.reject();
  }));
  EXPECT_EQ(io->Params().JpegQuality, 40);
}

}  // namespace
}  // namespace imaging

namespace imaging {

// A video's preview read cancelled (by the next selection) before its read
// begins: the decoders never open the video; only the looks that tell it a
// video and name its kind do.
TEST_F(ImagingDialogsTest, APreviewCancelledBeforeItsReadBeginsOpensNoVideo) {
  const std::string video = dir_.File("clip.mkv");
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=64x48:r=25 -frames:v 6 -c:v mpeg4 " +
      video;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string other = dir_.File("other.pcx");
  {
    TImagingView source;
    source.GetIEBitmap()->Allocate(8, 8, ie24RGB);
    source.GetIO()->SaveToFile(other);
  }
  int detection = 0;
  {
    platform::testing::TFileUse use(video);
    ASSERT_TRUE(dialogsdetail::IsPreviewVideo(video));
    dialogsdetail::VideoFormatLineOf(video, msEnglish);
    detection = use.Opens();
  }
  ASSERT_GT(detection, 0);
  platform::testing::TFileUse use(video);
  THeldReads reads(video);
  TOpenImagingDialog d;
  d.SetInitialDir(dir_.File(""));
  int beforeRead = -1;
  d.OnShow = [&](platform::TObject*) {
    QTimer::singleShot(0, [&] {
      QFileDialog& dialog = *d.Dialog();
      emit dialog.currentChanged(QString::fromStdString(video));
      reads.WaitUntilHeld();
      emit dialog.currentChanged(QString::fromStdString(other));
      // What the dialog did so far is no part of the read.
      beforeRead = use.Opens();

      reads.Release();
      WaitForPreview(d);
      d.Dialog()->reject();
    });
  };
  EXPECT_FALSE(d.Execute());
  TOpenImagingDialog::WaitForGivenUpReads();
  ASSERT_GE(beforeRead, 0);
  EXPECT_EQ(use.Opens(), detection);
}

}  // namespace imaging
