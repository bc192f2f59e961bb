// The installer of the user's data, scripts/install-data.sh, run as
// scripts/run.sh runs it, into a temporary home; and the credits its starter
// tool writes from a package's copyright file.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <filesystem>
#include <fstream>

#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/tests/InstalledHome.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/Projects.h"
#include "platform/AtomicFile.h"

namespace mosaic {
namespace {

namespace fs = std::filesystem;

std::string FileContents(const std::string& file) {
  std::string text;
  platform::ReadWholeFile(file, text);
  return text;
}

void WriteFixture(const std::string& file, const std::string& text) {
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A small photograph-like picture: a gradient, so its tiles differ.
void WriteGradient(const std::string& file, int w = 96, int h = 64) {
  fs::create_directories(fs::path(file).parent_path());
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 2, y * 3, 128));
  ASSERT_TRUE(image.save(QString::fromStdString(file)));
}

struct TRun {
  int ExitCode;
  std::string Output;
};

// Runs a program with the test's home; the tools the installer would fetch
// packages with fail at once, so no test reaches a package server.
TRun RunTool(const std::string& home, const QString& program, const QStringList& arguments) {
  const std::string bin = home + "/no-network-bin";
  for (const char* tool : {"apt-get", "sudo"}) {
    WriteFixture(bin + "/" + tool, "#!/bin/sh\nexit 1\n");
    fs::permissions(bin + "/" + tool, fs::perms::owner_all);
  }
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", QString::fromStdString(home));
  env.insert("PATH", QString::fromStdString(bin) + ":" + env.value("PATH"));
  env.insert("QP_STARTER_CACHE", QString::fromStdString(home + "/starter-cache"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // Generous: the installer cuts about 1,200 tiles.
  if (!process.waitForFinished(600000)) return {-1, "did not end"};
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAll().toStdString()};
}

class InstallDataTest : public testing::InstalledHomeTest {
 protected:
  InstallDataTest() {
    // The installation as CMake's install step lays it out.
    const std::string program = prefix_ + "/lib/quiltorpro/";
    fs::create_directories(program + "Projects");
    fs::create_symlink(QP_STARTER, program + "quiltorpro-starter");
    fs::copy_file(DefaultProjectSource(), program + "Projects/Default.qzt");
  }

  static std::string DefaultProjectSource() {
    return std::string(QP_SOURCE_DIR) + "/mosaic/app/Projects/Default.qzt";
  }
  std::string DataFolder() const { return home_.Path() + "/data/Varnex/Quiltor Pro 8/"; }

  TRun InstallData() {
    return RunTool(
        home_.Path(), "bash",
        {QString(QP_SOURCE_DIR) + "/scripts/install-data.sh", QString::fromStdString(prefix_)});
  }

  std::string prefix_ = home_.Path() + "/prefix";
};

// The default project is copied into the user's projects folder, where
// Projects > Reset to default finds it; a project the user changed there
// stays as it is on the next run. The starter library is there already, so
// nothing is downloaded.
TEST_F(InstallDataTest, InstallsTheDefaultProjectThatResetBringsBack) {
  WriteFixture(DataFolder() + "Libraries/Starter.lst", "");
  WriteFixture(DataFolder() + "Libraries/Starter/Credits.txt", "credits");
  WriteGradient(DataFolder() + "Sources/Yellow flower.jpg");
  const TRun first = InstallData();
  ASSERT_EQ(first.ExitCode, 0) << first.Output;
  const std::string installed = DataFolder() + "Projects/Default.qzt";
  ASSERT_TRUE(fs::is_regular_file(installed)) << first.Output;
  EXPECT_EQ(FileContents(installed), FileContents(DefaultProjectSource()));
  EXPECT_FALSE(fs::is_empty(DataFolder() + "Masks"));
  EXPECT_FALSE(fs::is_empty(DataFolder() + "Textures"));

  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  auto* amount = form.MainWindow()->findChild<bm32::TGaugeBar*>("AmountBar");
  const int stored = ReadProjectFile(installed, form.CaptureSettings())[ssAmountBar];
  amount->SetPosition(stored == 100 ? 90 : 100);
  boxes_.clear();
  form.MainWindow()->findChild<QAction*>("Resettodefault1")->trigger();
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(amount->Position(), stored);

  // The user's own default project is kept.
  WriteFixture(installed, "[Project]\nVar1=64\n");
  const TRun second = InstallData();
  ASSERT_EQ(second.ExitCode, 0) << second.Output;
  EXPECT_EQ(FileContents(installed), "[Project]\nVar1=64\n");
}

// A Debian package of the given files (path below the root: content) with
// its copyright file, in the starter cache as the installer downloads it.
void WritePackage(const std::string& home, const std::string& name, const std::string& copyright,
                  const std::vector<std::string>& pictures,
                  const std::vector<std::pair<std::string, std::string>>& texts = {}) {
  const std::string root = home + "/package-" + name;
  WriteFixture(root + "/DEBIAN/control", "Package: " + name +
                                             "\nVersion: 1.0\nArchitecture: all\n"
                                             "Maintainer: Test <test@example.org>\n"
                                             "Description: pictures for a test\n");
  WriteFixture(root + "/usr/share/doc/" + name + "/copyright", copyright);
  for (const std::string& p : pictures) WriteGradient(root + p);
  for (const auto& [path, text] : texts) WriteFixture(root + path, text);
  fs::create_directories(home + "/starter-cache");
  // Packed with gzip, which some packages are: made at a fraction of the
  // default's processor time, and unpacked as any other.
  const TRun built =
      RunTool(home, "dpkg-deb",
              {"-Zgzip", "--build", "--root-owner-group", QString::fromStdString(root),
               QString::fromStdString(home + "/starter-cache/" + name + "_1.0_all.deb")});
  ASSERT_EQ(built.ExitCode, 0) << built.Output;
}

constexpr const char* Dep5Header =
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: pictures\n\n";

// The starter library is cut from the pictures of the packages in the cache,
// and the credits beside it name each picture, its author and its licence as
// its package's copyright file (or the picture's own description) gives
// them; the source picture is among them. Once all is made the packages go.
TEST_F(InstallDataTest, CreditsNameEveryStarterPictureItsAuthorAndLicence) {
  const std::string home = home_.Path();
  // The drawn masks, textures and icon are there already: the installer
  // draws none of them again, and the test above sees them drawn.
  WriteFixture(DataFolder() + "Masks/o32_star.bmp", "mask");
  WriteFixture(DataFolder() + "Textures/Linen.jpg", "texture");
  WriteFixture(home + "/data/icons/hicolor/256x256/apps/quiltorpro.png", "icon");
  WritePackage(home, "mate-backgrounds",
               std::string(Dep5Header) +
                   "Files: *\nCopyright: 2010, Group of painters\nLicense: GPL-2+\n\n"
                   "Files: nature/Aqua.jpg\nCopyright: 2008, Ann Painter <ann@example.org>\n"
                   "License: GPL-2+\nComment: from the authors file\n\n"
                   "License: GPL-2+\n This program is free software.\n",
               {"/usr/share/backgrounds/mate/nature/Aqua.jpg",
                "/usr/share/backgrounds/mate/nature/YellowFlower.jpg"});
  // Its pictures lie in another folder of the source than installed.
  WritePackage(home, "lomiri-wallpapers-16.04",
               std::string(Dep5Header) +
                   "Files: 16.04/Bridge_by_Bo.jpg\nCopyright: Bo Builder, 2018\n"
                   "License: CC-BY-SA-4.0\n\n"
                   "Files: debian/*\nCopyright: 2018, Packager\nLicense: Expat\n",
               {"/usr/share/backgrounds/Bridge_by_Bo.jpg"});
  WritePackage(
      home, "palapeli-data",
      std::string(Dep5Header) + "Files: *\nCopyright: 2014, Game Author\nLicense: GPL-2+\n",
      {"/usr/share/palapeli/collection/castle.jpg"},
      {{"/usr/share/palapeli/collection/castle.desktop",
        "[Desktop Entry]\nName=Castle\nX-KDE-PluginInfo-Author=Eve Walker\n"
        "X-KDE-PluginInfo-Website=http://pictures.example/castle\n"
        "X-KDE-PluginInfo-License=Public Domain\n"}});
  // A package without pictures is credited with none; the packages that
  // could not be downloaded are left out, and the installer goes on without
  // them.
  WritePackage(home, "tuxpaint-data",
               std::string(Dep5Header) + "Files: *\nCopyright: 2020, Someone\nLicense: GPL-2+\n",
               {});

  const TRun run = InstallData();
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const std::string tiles = DataFolder() + "Libraries/Starter/";
  ASSERT_TRUE(fs::is_regular_file(DataFolder() + "Libraries/Starter.lst")) << run.Output;
  ASSERT_TRUE(fs::is_regular_file(DataFolder() + "Sources/Yellow flower.jpg")) << run.Output;
  ASSERT_TRUE(fs::is_regular_file(tiles + "Credits.txt")) << run.Output;
  const std::string credits = FileContents(tiles + "Credits.txt");
  const std::string body = credits.substr(credits.find("\n\nPicture: ") + 2);
  EXPECT_EQ(body,
            "Picture: /usr/share/backgrounds/mate/nature/Aqua.jpg\n"
            "Package: mate-backgrounds\n"
            "Copyright: 2008, Ann Painter <ann@example.org>\n"
            "License: GPL-2+\n\n"
            "Picture: /usr/share/backgrounds/mate/nature/YellowFlower.jpg\n"
            "Package: mate-backgrounds\n"
            "Copyright: 2010, Group of painters\n"
            "License: GPL-2+\n\n"
            "Picture: /usr/share/backgrounds/Bridge_by_Bo.jpg\n"
            "Package: lomiri-wallpapers-16.04\n"
            "Copyright: Bo Builder, 2018\n"
            "License: CC-BY-SA-4.0\n\n"
            "Picture: /usr/share/palapeli/collection/castle.jpg\n"
            "Package: palapeli-data\n"
            "Copyright: Eve Walker\n"
            "License: Public Domain\n"
            "Source: http://pictures.example/castle\n\n");
  // The licences' texts beside them, and nothing left in the cache.
  EXPECT_EQ(FileContents(tiles + "mate-backgrounds.copyright").rfind(Dep5Header, 0), 0u);
  EXPECT_TRUE(fs::is_empty(home + "/starter-cache")) << run.Output;

  // An installation whose library has no credits yet gets them on the next
  // run, and its tiles stay as they are.
  fs::remove(tiles + "Credits.txt");
  const auto tileTime = fs::last_write_time(tiles + "tile0001.jpg");
  WritePackage(home, "mate-backgrounds",
               std::string(Dep5Header) + "Files: *\nCopyright: 2010, Group\nLicense: GPL-2+\n",
               {"/usr/share/backgrounds/mate/nature/Aqua.jpg",
                "/usr/share/backgrounds/mate/nature/YellowFlower.jpg"});
  const TRun again = InstallData();
  ASSERT_EQ(again.ExitCode, 0) << again.Output;
  EXPECT_NE(FileContents(tiles + "Credits.txt")
                .find("Picture: /usr/share/backgrounds/mate/nature/"
                      "Aqua.jpg\nPackage: mate-backgrounds\n"
                      "Copyright: 2010, Group\n"),
            std::string::npos)
      << again.Output;
  EXPECT_EQ(fs::last_write_time(tiles + "tile0001.jpg"), tileTime);
}

// How the credits maker reads a copyright file: the last paragraph whose
// patterns match the end of the installed path wins; a pattern's file name
// alone serves when no folder matches; a copyright over several lines is
// kept whole; a picture nothing covers is said to be so.
TEST_F(InstallDataTest, CreditsFollowTheCopyrightFilesParagraphs) {
  const std::string root = home_.Path() + "/root";
  const std::string copyright = home_.Path() + "/copyright";
  WriteFixture(
      copyright,
      std::string(Dep5Header) +
          "Files: pictures/*\nCopyright: 2001, Picture Group\nLicense: CC-BY-3.0\n\n"
          "Files: pictures/sea/*.jpg\n  pictures/lake.png\n"
          "Copyright: 2005, Sam Sailor\n           2007, Ida Islander\n"
          "License: CC-BY-SA-4.0\n Some words of the licence.\n\n"
          "Files: pictures/sea/storm.jpg\nCopyright: 2009, Stan Storm\nLicense: CC0-1.0\n\n"
          "Files: art/star\\*.png\nCopyright: 2010, Star Painter\nLicense: GPL-3+\n\n"
          "Files: debian/*\nCopyright: 2012, Packager\nLicense: Expat\n");
  const struct {
    const char* Picture;
    const char* Credit;
  } cases[] = {
      {"/usr/share/pictures/forest.jpg", "Copyright: 2001, Picture Group\nLicense: CC-BY-3.0\n"},
      {"/usr/share/pictures/sea/waves.jpg",
       "Copyright: 2005, Sam Sailor\n           2007, Ida Islander\nLicense: CC-BY-SA-4.0\n"},
      {"/usr/share/pictures/lake.png",
       "Copyright: 2005, Sam Sailor\n           2007, Ida Islander\nLicense: CC-BY-SA-4.0\n"},
      {"/usr/share/pictures/sea/storm.jpg", "Copyright: 2009, Stan Storm\nLicense: CC0-1.0\n"},
      {"/usr/share/backgrounds/star*.png", "Copyright: 2010, Star Painter\nLicense: GPL-3+\n"},
      {"/usr/share/backgrounds/starry.png",
       "Comment: the package's copyright file names no author or licence for it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Picture);
    const std::string credits = home_.Path() + "/credits.txt";
    fs::remove(credits);
    const TRun run = RunTool(
        home_.Path(), QP_STARTER,
        {"credits", QString::fromStdString(credits), "pictures", QString::fromStdString(copyright),
         QString::fromStdString(root), QString::fromStdString(root + c.Picture)});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(FileContents(credits),
              std::string("Picture: ") + c.Picture + "\nPackage: pictures\n" + c.Credit + "\n");
  }
  // A copyright file that cannot be read is a failure, and nothing is written.
  const std::string credits = home_.Path() + "/none.txt";
  const TRun missing =
      RunTool(home_.Path(), QP_STARTER,
              {"credits", QString::fromStdString(credits), "pictures",
               QString::fromStdString(home_.Path() + "/no-such-file"), QString::fromStdString(root),
               QString::fromStdString(root + "/a.jpg")});
  EXPECT_NE(missing.ExitCode, 0);
  EXPECT_FALSE(fs::exists(credits));
}

}  // namespace
}  // namespace mosaic
