// Helpers that draw through the framework's canvas, and the clipboard.
#include <QClipboard>
#include <QGuiApplication>
#include <QThread>

#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_Lab.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_Streams.h"

namespace imaging {

using platform::Rect;

// The second colour starts again at (x1, y2), so it is the one left on the bottom-left corner. The
// canvas pen keeps the settings made here.
void DrawFrame3D(platform::TCanvas& canvas, int x1, int y1, int x2, int y2, int32_t topLeftColor,
                 int32_t bottomRightColor) {
  platform::TPen& pen = canvas.Pen();
  pen.SetMode(platform::pmCopy);
  pen.SetStyle(platform::psSolid);
  pen.SetColor(topLeftColor);
  pen.SetWidth(1);
  canvas.MoveTo(x1, y2);
  canvas.LineTo(x1, y1);
  canvas.LineTo(x2, y1);
  pen.SetColor(bottomRightColor);
  canvas.MoveTo(x1, y2);
  canvas.LineTo(x2, y2);
  canvas.LineTo(x2, y1);
}

void DrawTextBox(platform::TCanvas& canvas, int& x, int& y, const std::string& text,
                 platform::TFont& font, platform::TBrush& brush, platform::TBitmap& saveBitmap,
                 int clientWidth, int clientHeight, platform::TColor frameColor1,
                 platform::TColor frameColor2) {
  canvas.Font().Assign(font);
  canvas.Brush().SetColor(brush.Color());
  canvas.Brush().SetStyle(brush.Style());
  // Of the 12 extra pixels, 6 at the left and top stay outside the painted box and 3 pad the text
  // on each side.
  const int w = canvas.TextWidth(text) + 12;
  const int h = canvas.TextHeight(text) + 12;
  // x and y are references: the caller gets back the position really used, which it needs to
  // restore the saved pixels.
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  x = std::min(x, clientWidth - w - 1);
  y = std::min(y, clientHeight - h - 1);
  saveBitmap.SetPixelFormat(platform::pf24bit);
  saveBitmap.SetSize(w, h);
  saveBitmap.Canvas().SetCopyMode(platform::cmSrcCopy);
  // The copy must come before the fill, or SaveBitmap would hold the box itself.
  saveBitmap.Canvas().CopyRect(Rect(0, 0, w, h), canvas, Rect(x, y, x + w, y + h));
  canvas.FillRect(Rect(x + 6, y + 6, x + w, y + h));
  DrawFrame3D(canvas, x + 6, y + 6, x + w - 1, y + h - 1, frameColor1, frameColor2);
  canvas.TextOut(x + 9, y + 9, text);
}

// A window of 800 x 600 on a 1920 x 1080 monitor lands 560 from the left and 160 from the top.
platform::TPoint CenteredWindowPosition(const platform::TRect& monitor, int width, int height) {
  return platform::Point(monitor.Left + (monitor.Width() - width) / 2,
                         monitor.Top + (monitor.Height() - height) / 3);
}

// Reports only that the clipboard can be reached; nothing is held open afterwards. Ten failed
// tries sleep about 200 ms in the calling thread.
bool OpenClipboardRetry() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::clipboard())
      return true;
    QThread::msleep(20);
  }
  return false;
}

}  // namespace imaging
