// A main window started on a small library of flat tiles and a two-coloured
// source, for the tests that build mosaics through the form.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_RangeBars.h"
#include "bitmap32/BM32_StorageHook.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/tests/InstalledHome.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"

namespace mosaic {

// An installed main window in a temporary home, with a library of three
// flat tiles and a source whose left half is red and right half blue.
class FormBuildTest : public testing::InstalledHomeTest {
 protected:
  FormBuildTest() { Library = TTileLibrary(); }
  ~FormBuildTest() override {
    Library = TTileLibrary();
    bm32::PixelStorageHook = nullptr;
  }

  std::string Picture(const std::string& folder, const std::string& name, QImage image) {
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(image.save(QString::fromStdString(folder + name)));
    return folder + name;
  }
  QImage Flat(QColor color, int w = 40, int h = 40) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
  }

  // Library, source and the form started on them.
  void Prepare(TForm1& form) {
    form.DoCreate();
    ASSERT_TRUE(form.InstallationOk);
    const std::string pics = home_.Path() + "/pics/";
    tiles_ = {Picture(pics, "red.png", Flat(QColor(220, 20, 20))),
              Picture(pics, "grey.png", Flat(QColor(128, 128, 128))),
              Picture(pics, "blue.png", Flat(QColor(20, 20, 220)))};
    std::filesystem::create_directories(form.LibrariesFolder);
    platform::WriteFileAtomic(form.LibrariesFolder + "Flat.lst",
                              tiles_[0] + "\r\n" + tiles_[1] + "\r\n" + tiles_[2] + "\r\n");
    QImage source = Flat(QColor(20, 20, 220), 300, 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 150; ++x) source.setPixelColor(x, y, QColor(220, 20, 20));
    const std::string src = Picture(pics, "source.png", source);
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true));
    reg.WriteString("File_1", src);
    reg.CloseKey();
    form.BuildStartupLists();
    ASSERT_TRUE(form.LibraryChange(1));
    ASSERT_TRUE(form.SourceChange(1));
    // Variety 1: every cell takes its nearest tile.
    Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(1);
    Find<QComboBox>(form, "MethodBox")->setCurrentIndex(0);
  }

  // The fewest and smallest cells the bars allow: a build goes through the
  // same steps as at the installed size at a fortieth of its pixels.
  void SmallMosaic(TForm1& form) {
    Find<bm32::TGaugeBar>(form, "AmountBar")->SetPosition(16);
    Find<bm32::TGaugeBar>(form, "CellsizeBar")->SetPosition(24);
  }

  // Colorizing and blending may move a flat colour by a few levels.
  static bool Near(bm32::TColor32 a, bm32::TColor32 b) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 8) return false;
    return true;
  }

  // Shift over the substitutes strip of the cell on display at the first
  // rank whose tile is not the one Cell shows: that rank, or 0 when there
  // is none.
  int PreviewAnotherTile(TForm1& form, int cell) {
    const int shown = BuiltMosaic.CellTiles[cell];
    int rank = 1;
    while (SubstituteTile(BuiltMosaic, cell, rank) == shown) ++rank;
    if (SubstituteTile(BuiltMosaic, cell, rank) == 0) return 0;
    const QSize strip = Find<QLabel>(form, "EditImage")->pixmap().size();
    if (strip.isEmpty()) return 0;
    // The strip of variety 3 has 2 x 2 places.
    form.PreviewSubstitute(((rank - 1) % 2 * 2 + 1) * strip.width() / 4,
                           ((rank - 1) / 2 * 2 + 1) * strip.height() / 4);
    return rank;
  }

  // Runs Handler once the events run, as often as they run, until Stop.
  static void WhileEventsRun(const std::function<void()>& handler, const bool& stop) {
    QMetaObject::invokeMethod(
        qApp,
        [handler, &stop] {
          if (stop) return;
          handler();
          WhileEventsRun(handler, stop);
        },
        Qt::QueuedConnection);
  }

  template <class T>
  T* Find(TForm1& form, const char* name) {
    return form.MainWindow()->findChild<T*>(name);
  }

  std::vector<std::string> tiles_;
};

}  // namespace mosaic
