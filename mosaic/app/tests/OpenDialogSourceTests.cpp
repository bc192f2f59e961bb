// A source opened as the user opens one: File > New, the Open dialog, the
// name typed and Enter, on a JPEG 2000 picture in the smallest code blocks,
// whose decoder in its helper process tells nothing until it is done. The
// helper is held at its start while the test runs the progress window's
// beats, the seconds it counts being those of the test's clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "imaging/formats/iej2000.h"
#include "imaging/views/imagingdialogs.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/InstalledHome.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/Registry.h"
#include "platform/tests/TestMaterial.h"

namespace mosaic {
namespace {

class OpenDialogSourceTest : public testing::InstalledHomeTest {
 protected:
  ~OpenDialogSourceTest() override {
    imaging::Jpeg2000HelperProgram.clear();
    ProgressTextHook = nullptr;
    SourceReadBeatMs = 1000;
    SourceReadClock = [] { return std::chrono::steady_clock::now(); };
  }

  // A photo-like picture of W x H: smooth shades with grain.
  static QImage Photo(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    uint32_t seed = 11;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int grain = int(seed >> 28) - 8;
        image.setPixel(x, y,
                       qRgb(std::clamp(x * 255 / w + grain, 0, 255),
                            std::clamp(y * 255 / h - grain, 0, 255), (x * y + grain) & 255));
      }
    return image;
  }

  // The picture as opj_compress writes it losslessly in code blocks of 4 x 4.
  std::string Jpeg2000(const std::string& name, const QImage& image) {
    const std::string ppm = home_.File("pics/" + name + ".ppm");
    const std::string out = home_.File("pics/" + name);
    EXPECT_TRUE(image.save(QString::fromStdString(ppm), "PPM"));
    const std::string said =
        platform::testing::CommandOutput("opj_compress -b 4,4 -i '" + ppm + "' -o '" + out + "'");
    EXPECT_TRUE(std::filesystem::exists(out)) << said;
    std::filesystem::remove(ppm);
    return out;
  }

  // The decoder's helper behind a gate: while the file Hold exists, each
  // helper started writes its process id to Started and waits for a line
  // on a pipe of its own (Held) before it decodes.
  void GateTheHelper() {
    const std::string real = imaging::Jpeg2000HelperPath();
    hold_ = home_.File("hold");
    started_ = home_.File("started");
    const std::string gate = home_.File("gated-helper");
    std::ofstream(gate) << "#!/bin/sh\n"
                        << "if [ -e '" << hold_ << "' ]; then\n"
                        << "  f='" << home_.File("held.") << "'$$\n"
                        << "  mkfifo \"$f\" && exec 3<>\"$f\" || exit 99\n"
                        << "  echo $$ > '" << started_ << ".part'\n"
                        << "  mv '" << started_ << ".part' '" << started_ << "'\n"
                        << "  read go <&3\n"
                        << "fi\n"
                        << "exec '" << real << "' \"$@\"\n";
    std::filesystem::permissions(gate, std::filesystem::perms::owner_all);
    imaging::Jpeg2000HelperProgram = gate;
  }
  // The held helper's process id, 0 while none waits.
  int HeldHelper() const {
    std::ifstream in(started_);
    int pid = 0;
    return in >> pid ? pid : 0;
  }
  void ReleaseHelper(int pid) const {
    const int fd = ::open(home_.File("held." + std::to_string(pid)).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "go\n", 3), 3);
    ::close(fd);
  }

  // File > New; once the Open dialog is up, Name typed into its name box
  // and Enter pressed there.
  static void OpenThroughTheDialog(TForm1& form, const std::string& name) {
    bool typed = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dialog);
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(edit);
      edit->setFocus();
      QTest::keyClicks(edit, QString::fromStdString(name));
      QTest::keyClick(edit, Qt::Key_Return);
      typed = true;
    });
    form.MainWindow()->findChild<QAction*>("New1")->trigger();
    EXPECT_TRUE(typed);
  }

  static bool AnOpenDialogShows() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QFileDialog*>(w) && w->isVisible()) return true;
    return false;
  }

  std::string hold_, started_;
};

TEST_F(OpenDialogSourceTest,
       AJpeg2000ReadThroughTheDialogKeepsItsWindowMovingUntilDoneOrCancelled) {
  QP_REQUIRE_PROGRAMS("opj_compress", "libopenjp2-tools");
  std::filesystem::create_directories(home_.File("pics"));
  const QImage first = Photo(60, 40);
  const std::string firstName = home_.File("pics/first.png");
  ASSERT_TRUE(first.save(QString::fromStdString(firstName)));
  const QImage photo = Photo(96, 64);
  const std::string j2k = Jpeg2000("photo.jp2", photo);
  GateTheHelper();
  {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true));
    reg.WriteString("File_1", firstName);
    reg.CloseKey();
  }

  // Each beat is an event of its own; the clock goes on a second after each.
  // It outlives the forms, whose start reads it too.
  std::chrono::steady_clock::time_point now{};
  SourceReadClock = [&] { return now; };
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled at a beat" : "read to its end");
    now = {};
    std::filesystem::remove(started_);
    TForm1 form;
    form.show();  // shown, so the start loads its source at once
    form.DoCreate();
    ASSERT_EQ(SourceFileName, firstName);
    const std::string reading = Lang(389) + "... ";

    SourceReadBeatMs = 1;
    bool dialogAtRead = true, progressAtRead = false, givenUp = false;
    // Only keeps a build whose beats never come from hanging on the held
    // helper.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
      givenUp = true;
      if (const int held = HeldHelper()) ReleaseHelper(held);
    });
    form.OnSourceStep = [&](TForm1::TSourceStep step) {
      if (step != TForm1::TSourceStep::Reading) return;
      dialogAtRead = AnOpenDialogShows();
      progressAtRead = ProgressWindow && ProgressWindow->isVisible();
      // The dialog's look at the file, given up at the Enter, ends first:
      // only the source's read is held.
      imaging::TOpenImagingDialog::WaitForGivenUpReads();
      std::ofstream(hold_).flush();
      giveUp.start(60000);
    };
    std::vector<std::string> words;
    std::vector<QImage> looks;
    bool barRunning = true;
    int pid = 0;
    ProgressTextHook = [&](const std::string& text) {
      if (text.rfind(reading, 0) != 0) return;
      // Counted from the beat that finds the helper held on.
      if (!pid && !(pid = HeldHelper())) return;
      // Past the Cancel the window is going: what a beat shows then is not
      // the read's.
      if (cancel && words.size() >= 3) return;
      words.push_back(text);
      barRunning = barRunning && CurrentProgressBar && CurrentProgressBar->maximum() == 0 &&
                   CurrentProgressBar->isVisible();
      looks.push_back(ProgressWindow->grab().toImage());
      now += std::chrono::seconds(1);
      if (words.size() < 3) return;
      if (cancel) {
        // Once, as a user clicks: later beats may come before the loop ends.
        if (words.size() == 3)
          QTest::mouseClick(ProgressWindow->findChild<QPushButton*>(), Qt::LeftButton);
      } else if (words.size() == 3) {
        ReleaseHelper(pid);
      }
    };
    OpenThroughTheDialog(form, "photo.jp2");
    ProgressTextHook = nullptr;
    form.OnSourceStep = nullptr;
    std::filesystem::remove(hold_);
    giveUp.stop();
    EXPECT_FALSE(givenUp) << "the beats did not come";

    EXPECT_FALSE(dialogAtRead);
    EXPECT_TRUE(progressAtRead);
    ASSERT_GE(words.size(), 3u);
    // The words count the seconds of the clock from the read's start, one
    // more at each beat, and the window shows them: no two beats look alike.
    const int firstSecond = std::stoi(words[0].substr(reading.size()));
    for (size_t i = 0; i < words.size(); ++i)
      EXPECT_EQ(words[i], reading + std::to_string(firstSecond + int(i)) + " s");
    EXPECT_TRUE(barRunning);
    for (size_t i = 1; i < looks.size(); ++i) EXPECT_NE(looks[i], looks[i - 1]) << "beat " << i;
    EXPECT_FALSE(looks[0].isNull());

    EXPECT_FALSE(form.SourceBusy);
    EXPECT_TRUE(!ProgressWindow || !ProgressWindow->isVisible());
    EXPECT_TRUE(form.MainWindow()->findChild<QAction*>("New1")->isEnabled());
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(boxes_.empty());
    auto* viewer = form.MainWindow()->findChild<bm32::TImgView32*>("Viewer32");
    if (cancel) {
      // The read ended with its helper, and the picture in force stayed.
      EXPECT_NE(::kill(pid, 0), 0);
      EXPECT_EQ(SourceFileName, firstName);
      EXPECT_EQ(form.LoadedSource32->Width(), 60);
      EXPECT_EQ(viewer->Bitmap()->Width(), 60);
      EXPECT_EQ(StoredSources(), std::vector<std::string>{firstName});
    } else {
      EXPECT_EQ(SourceFileName, j2k);
      ASSERT_EQ(form.LoadedSource32->Width(), 96);
      ASSERT_EQ(form.LoadedSource32->Height(), 64);
      EXPECT_EQ(viewer->Bitmap()->Width(), 96);
      // Written without loss: the pixels are the photo's.
      for (const QPoint p : {QPoint(0, 0), QPoint(95, 63), QPoint(40, 17)})
        EXPECT_EQ(form.LoadedSource32->GetPixelUnchecked(p.x(), p.y()) & 0xFFFFFFu,
                  photo.pixel(p) & 0xFFFFFFu)
            << p.x() << ", " << p.y();
      EXPECT_EQ(StoredSources(), (std::vector<std::string>{j2k, firstName}));
    }
  }
}

}  // namespace
}  // namespace mosaic
