// Shows gauge bars in both styles, an image with a rotation layer and a
// scrolling image view. With a file name, saves the window as a picture
// after a moment and quits; otherwise runs until closed.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <cmath>

#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"

using namespace bm32;

namespace {

// Red grows from left to right, green from top to bottom, and blue alternates in squares of 16
// pixels, so scaling and scrolling are easy to see.
void FillPicture(TBitmap32& b, int w, int h) {
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The last column gets exactly 255: at width 64, x = 63 gives 255 and x = 32 gives 129. The
      // lower bound of 1 avoids a division by zero for a picture one pixel wide.
      const uint8_t r = uint8_t(255 * x / std::max(1, w - 1));
      const uint8_t g = uint8_t(255 * y / std::max(1, h - 1));
      const uint8_t bl = ((x / 16 + y / 16) & 1) ? 200 : 60;
      b.SetPixelUnchecked(x, y, MakeColor32(r, g, bl));
    }
}

QLabel* Caption(QWidget* parent, const char* text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->move(x, y);
  l->show();
  return l;
}

}  // namespace

// The controls are created with the window as parent, so Qt deletes them with it. The window is
// declared after the application object and is therefore destroyed before it, as Qt requires.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Bitmap32 controls");
  window.resize(700, 460);
  window.setStyleSheet("background-color: rgb(212, 208, 200);");

  Caption(&window, "Gauge bars (classic)", 12, 8);
  const int positions[] = {0, 25, 60, 100};
  for (int i = 0; i < 4; ++i) {
    auto* g = new TGaugeBar(&window);
    g->setGeometry(12, 30 + i * 24, 200, 16);
    g->SetPosition(positions[i]);
  }
  auto* disabled = new TGaugeBar(&window);
  disabled->setGeometry(12, 126, 200, 16);
  disabled->SetPosition(40);
  disabled->setEnabled(false);

  Caption(&window, "Flat style", 12, 150);
  for (int i = 0; i < 2; ++i) {
    auto* g = new TGaugeBar(&window);
    g->SetStyle(rbsMac);
    g->SetBackgnd(i == 0 ? bgPattern : bgSolid);
    g->SetHandleSize(i == 0 ? 0 : 24);
    g->setGeometry(12, 172 + i * 24, 200, 16);
    g->SetPosition(30 + 40 * i);
  }
  auto* vert = new TGaugeBar(&window);
  vert->SetKind(sbVertical);
  vert->setGeometry(224, 30, 16, 180);
  vert->SetPosition(70);
  auto* vertMac = new TGaugeBar(&window);
  vertMac->SetKind(sbVertical);
  vertMac->SetStyle(rbsMac);
  vertMac->setGeometry(248, 30, 16, 180);
  vertMac->SetPosition(30);

  Caption(&window, "Image with rotation layer", 12, 226);
  auto* image = new TImage32(&window);
  image->setGeometry(12, 248, 200, 200);
  image->SetColor(platform::clWhite);
  image->SetScaleMode(smStretch);
  FillPicture(*image->Bitmap(), 64, 64);
  auto* layer = image->Layers()->Add<TRotLayer>();
  layer->Bitmap()->SetSize(80, 30);
  layer->Bitmap()->Clear(0xC0FFFFFF);
  layer->Bitmap()->FillRectClipped(4, 4, 76, 26, 0xE0D02020);
  layer->Bitmap()->SetDrawMode(dmBlend);
  // The middle of the 80 x 30 layer bitmap is its turning point, and it is placed at the middle of
  // the 200 x 200 control.
  layer->SetBitmapCenter({40, 15});
  layer->SetPosition({100, 100});
  layer->SetAngle(30);

  Caption(&window, "Image view (zoom 3, scroll bars)", 290, 8);
  auto* view = new TImgView32(&window);
  view->setGeometry(290, 30, 396, 300);
  FillPicture(*view->Bitmap(), 160, 120);
  // At this zoom the 160 x 120 picture measures 480 x 360, more than the view, so there is
  // something to scroll.
  view->SetScale(3);
  view->ScrollByOffset(60, 40);

  auto* range = new TRangeBar(&window);
  range->setGeometry(290, 350, 396, 16);
  range->SetParams(1000, 300);
  range->SetPosition(250);
  Caption(&window, "Range bar (window 300 of 1000)", 290, 370);

  window.show();
  if (argc > 1) {
    const QString out = QString::fromLocal8Bit(argv[1]);
    // The wait lets the event loop show and paint the window before it is grabbed. The path is
    // captured by value because it goes out of scope before the timer fires.
    QTimer::singleShot(800, [&window, &app, out] {
      window.grab().save(out);
      app.quit();
    });
  }
  return app.exec();
}
