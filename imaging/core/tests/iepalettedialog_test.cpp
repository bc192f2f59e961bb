/*
 * Tests the palette dialog by sending it mouse and key events and reading back its state and its
 * picture. Entries lie in rows of 32 cells of 16 pixels, starting one pixel in; moving the pointer
 * selects a cell, and a click ends Execute with that colour chosen. Execute blocks, so events
 * meant for it are queued first.
 */
#include "imaging/core/iepalettedialog.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace imaging {
namespace {

// Gives each entry its own colour for up to 256 entries; beyond that the bytes would wrap and
// repeat.
std::vector<TRGB> Ramp(int n) {
  std::vector<TRGB> p(n);
  for (int i = 0; i < n; ++i)
    p[i] =
        TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)};
  return p;
}

// sendEvent handles the event before it returns, so the selection can be read straight afterwards.
void Move(QWidget& w, int x, int y) {
  QMouseEvent e(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, Qt::NoButton,
                Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &e);
}

TEST(PaletteDialogTest, PointingSelectsACellAndClickingChoosesIt) {
  platform::EnsureWidgetApplication();
  const std::vector<TRGB> palette = Ramp(40);
  TImagingPaletteDialog d;
  d.SetPalette(palette.data(), 40);
  // The index is (y - 1) / 16 * 32 + (x - 1) / 16: (113, 17) gives 32 + 7 = 39, the last entry,
  // and (200, 17) would be 44, so -1.
  const struct {
    int x, y, index;
  } cells[] = {{1, 1, 0}, {17, 1, 1},    {1, 17, 32},   {16, 16, 0},
               {0, 0, 0}, {113, 17, 39}, {200, 17, -1}, {1, 200, -1}};
  for (const auto& c : cells) EXPECT_EQ(d.CellAt(c.x, c.y), c.index) << c.x << "," << c.y;
  Move(d, 17, 17);
  EXPECT_EQ(d.SelectedIndex(), 33);
  Move(d, 300, 100);  // past the last entry: the selection stays
  EXPECT_EQ(d.SelectedIndex(), 33);

  // Entry 33 is drawn at (17, 17)-(32, 32) with a black frame, as selected.
  const QImage shot = d.grab().toImage();
  const TRGB& e = palette[33];
  EXPECT_EQ(shot.pixelColor(24, 24), QColor(e.r, e.g, e.b));
  EXPECT_EQ(shot.pixelColor(17, 24), QColor(Qt::black));
  EXPECT_EQ(shot.pixelColor(1, 8), QColor(Qt::white));  // entry 0's frame

  // The timer fires once Execute runs its event loop.
  QTimer::singleShot(0, [&] {
    Move(d, 40, 20);  // entry 34
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 20), QPointF(40, 20), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, 20), QPointF(40, 20),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &press);
    QCoreApplication::sendEvent(&d, &release);
  });
  ASSERT_TRUE(d.Execute());
  // Red is in the low byte, as in a TColor.
  EXPECT_EQ(d.ChosenColor(), palette[34].r | (palette[34].g << 8) | (palette[34].b << 16));
}

TEST(PaletteDialogTest, CancelAndEscapeChooseNothing) {
  platform::EnsureWidgetApplication();
  const std::vector<TRGB> palette = Ramp(256);
  TImagingPaletteDialog d;
  d.SetPalette(palette.data(), 256);
  EXPECT_EQ(d.CellAt(512, 128), 255);  // 8 full rows
  QTimer::singleShot(0, [&] { d.CancelButton()->click(); });
  EXPECT_FALSE(d.Execute());
  QTimer::singleShot(0, [&] {
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &esc);
  });
  EXPECT_FALSE(d.Execute());
}

}  // namespace
}  // namespace imaging
