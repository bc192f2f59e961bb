// TBitmap32 and the framework's pictures: the canvas over the pixels,
// assignment from and to framework bitmaps, icons and pictures, loading a
// file through the picture registry and drawing onto a device canvas.
#include <QImage>
#include <QPainter>
#include <cstring>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Blend.h"

namespace bm32 {

using platform::TBitmap;
using platform::TCanvas;
using platform::TGraphic;
using platform::TPicture;

TColor32 ColorToColor32(platform::TColor c) {
  if (c < 0) c = platform::ColorToRGB(c);
  return 0xFF000000u | (TColor32{platform::GetRValue(c)} << 16) |
         (TColor32{platform::GetGValue(c)} << 8) | platform::GetBValue(c);
}

namespace {

// The pixels as a QImage without copying (rows are unpadded 32-bit words,
// which is what Format_ARGB32 holds on a little-endian machine).
QImage WrapPixels(const TBitmap32& b) {
  if (b.IsEmpty()) return QImage();
  return QImage(reinterpret_cast<uchar*>(b.Bits()), b.Width(), b.Height(), b.Width() * 4,
                QImage::Format_ARGB32);
}

// A framework canvas painting straight into the bitmap's memory.
class TPixelCanvas final : public TCanvasBinding {
 public:
  explicit TPixelCanvas(TBitmap32& bitmap) {
    canvas_.OnChange = [&bitmap](TObject*) { bitmap.Changed(); };
    Rebind(bitmap);
  }
  ~TPixelCanvas() override { Unbind(); }
  TCanvas& Canvas() override { return canvas_; }
  void Rebind(TBitmap32& bitmap) override {
    Unbind();
    image_ = WrapPixels(bitmap);
    if (image_.isNull()) return;
    painter_ = std::make_unique<QPainter>(&image_);
    canvas_.AttachPainter(painter_.get(), bitmap.Width(), bitmap.Height());
  }

 private:
  void Unbind() {
    canvas_.Detach();
    if (painter_) painter_->end();
    painter_.reset();
    image_ = QImage();
  }
  TCanvas canvas_;
  QImage image_;
  std::unique_ptr<QPainter> painter_;
};

}  // namespace

platform::TCanvas& TBitmap32::Canvas() {
  if (!canvas_) {
    platform::EnsureGuiApplication();
    canvas_ = std::make_unique<TPixelCanvas>(*this);
  }
  return canvas_->Canvas();
}

void TBitmap32::DrawToDC(platform::TCanvas& canvas, int x, int y) const {
  if (IsEmpty()) return;
  QPainter* p = canvas.Painter();
  if (!p) return;
  // A raw copy, alpha included, as a device transfer without blending does.
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->drawImage(QPoint(x, y), WrapPixels(*this));
  p->restore();
  canvas.Flush();
}

// ---- assignment from the framework ------------------------------------------------

void TBitmap32::AssignFromFramework(const TObject* source) {
  if (auto* picture = dynamic_cast<const TPicture*>(source)) {
    TGraphic* g = picture->Graphic();
    if (auto* bmp = dynamic_cast<const TBitmap*>(g)) {
      AssignFromFramework(bmp);
    } else if (dynamic_cast<const platform::TIcon*>(g)) {
      // Whatever the icon paints is the same on white and on red; the rest
      // shows the background and becomes transparent.
      SetSize(g->Width(), g->Height());
      if (IsEmpty()) return;
      Clear(0xFFFFFFFF);
      g->Draw(Canvas(), {0, 0, g->Width(), g->Height()});
      Canvas().Flush();
      TBitmap32 red;
      red.SetSize(Width(), Height());
      red.Clear(0xFFFF0000);
      g->Draw(red.Canvas(), {0, 0, g->Width(), g->Height()});
      red.Canvas().Flush();
      const TColor32* r = red.Bits();
      TColor32* p = Bits();
      for (int i = 0, n = Width() * Height(); i < n; ++i) {
        const TColor32 c = r[i] & 0x00FFFFFF;
        p[i] = c | ((p[i] & 0x00FFFFFF) == c ? 0xFF000000u : 0u);
      }
    } else if (g) {
      AssignFromFramework(g);
    } else {
      SetSize(0, 0);
    }
    return;
  }
  if (auto* bmp = dynamic_cast<const TBitmap*>(source)) {
    SetSize(bmp->Width(), bmp->Height());
    if (!IsEmpty()) {
      if (bmp->PixelFormat() == platform::pf32bit) {
        for (int y = 0; y < Height(); ++y)  // alpha bytes kept as they are
          std::memcpy(RowPointer(y), bmp->ScanLine(y), size_t(Width()) * 4);
      } else {
        // Straight into the pixels, opaque: a tile or a source photo is
        // read this way, and a picture in between would cost its size again.
        bmp->ReadArgbRows(Bits(), Width());
      }
      if (bmp->Transparent()) {
        // The default transparent colour is the bottom-left pixel's.
        platform::TColor tc = bmp->TransparentColor();
        const TColor32 key = tc == platform::clDefault
                                 ? GetPixelUnchecked(0, Height() - 1) & 0x00FFFFFF
                                 : ColorToColor32(tc) & 0x00FFFFFF;
        TColor32* p = Bits();
        for (int i = 0, n = Width() * Height(); i < n; ++i)
          if ((p[i] & 0x00FFFFFF) == key) p[i] &= 0x00FFFFFF;
      }
    }
    font_->Assign(const_cast<TBitmap*>(bmp)->Canvas().Font());
    return;
  }
  if (auto* g = dynamic_cast<const TGraphic*>(source)) {
    SetSize(g->Width(), g->Height());
    if (IsEmpty()) return;
    Clear(0);
    const_cast<TGraphic*>(g)->Draw(Canvas(), BoundsRect());
    Canvas().Flush();
    MakeOpaque();
    return;
  }
  TCustomMap::Assign(source);
}

// ---- assignment to the framework -------------------------------------------------------

void TBitmap32::AssignTo(TObject* dest) const {
  if (auto* picture = dynamic_cast<TPicture*>(dest)) {
    auto bmp = std::make_unique<TBitmap>();
    AssignTo(bmp.get());
    picture->SetGraphic(std::move(bmp));
    return;
  }
  if (auto* bmp = dynamic_cast<TBitmap*>(dest)) {
    bmp->SetPixelFormat(platform::pf32bit);
    bmp->Canvas().Font().Assign(*font_);
    bmp->SetSize(width_, height_);
    for (int y = 0; y < height_ && width_ > 0; ++y)
      std::memcpy(bmp->ScanLine(y), RowPointer(y), size_t(width_) * 4);
    return;
  }
  TCustomMap::AssignTo(dest);
}

void TBitmap32::LoadFromFile(const std::string& fileName) {
  TPicture picture;
  picture.LoadFromFile(fileName);
  Assign(&picture);
}

}  // namespace bm32
