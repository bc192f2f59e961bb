// The thumbnail grid's painting: the background, then each visible cell with
// its picture (from the cell-sized display cache when it has one), captions,
// frames and the selection; painting also asks for the pictures not held.
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <optional>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingmview.h"
#include "imaging/views/imagingview_Background.h"
#include "imaging/views/imagingview_p.h"
#include "platform/Forms.h"

namespace imaging {

namespace {

QFont ToQFont(const platform::TFont& f) {
  QFont q(QString::fromStdString(f.Name()));
  q.setPointSize(std::max(f.Size(), 1));
  q.setBold(f.Style() & 1);
  q.setItalic(f.Style() & 2);
  return q;
}

int TextHeight(const TIEMText& t) {
  return t.Caption.empty() ? 0 : QFontMetrics(ToQFont(t.Font)).height();
}

}  // namespace

// Shortens Text to Width: "..." and the end with TruncSide 1, the start and
// "..." with 0, dropping one more character each step from the second.
QString FitCaption(const QString& text, const QFontMetrics& fm, int width, int truncSide) {
  if (fm.horizontalAdvance(text) <= width) return text;
  QString out = text;
  for (int k = truncSide == 1 ? 1 : 2; k < text.size(); ++k) {
    const QString kept = truncSide == 1 ? text.mid(k) : text.left(text.size() - k);
    if (kept.isEmpty()) break;
    out = truncSide == 1 ? "..." + kept : kept + "...";
    if (fm.horizontalAdvance(out) <= width || kept.size() < 2) break;
  }
  return out;
}

void TImagingMView::SetChessboardStyle(int size, platform::TBrushStyle style) {
  chessboardSize_ = size;
  chessboardBrushStyle_ = style;
}

TIEBackgroundPaint TImagingMView::BackgroundPaint(uint8_t style, platform::TColor color) const {
  TIEBackgroundPaint bg;
  bg.Style = style;
  bg.Color = color;
  bg.ChessboardSize = chessboardSize_;
  bg.ChessboardBrushStyle = chessboardBrushStyle_;
  bg.GradientEndColor = GradientEndColor();
  return bg;
}

bool TImagingMView::PaletteChanged(bool) {
  // Pictures reach the screen in true colour, so realizing the colours on
  // the main window changes some only on a screen of 8 bits or fewer.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const bool realizes = platform::Application.MainForm() != nullptr;
  if ((!realizes || (screen && screen->depth() <= 8)) && host_) host_->HostInvalidate();
  return true;
}

// The picture (Copy, DW x DH) with its soft shadow, at the same size; Rect
// gets the part that shows the picture.
void TImagingMView::AddShadow(TIEBitmap& copy, int dw, int dh, platform::TRect& rect) {
  TIEBitmap work;
  work.Allocate(dw, dh, ie24RGB);
  ResampleBitmap(&copy, &work, copy.PixelFormat() == ie24RGB ? rfNone : rfFastLinear, nullptr, {});
  const auto& c = SoftShadow.ShadowColor;
  AddSoftShadowToBitmap(&work, SoftShadow.Radius, SoftShadow.OffsetX, SoftShadow.OffsetY,
                        SoftShadow.Intensity, true, uint32_t(c[2]) | c[1] << 8 | c[0] << 16, {},
                        nullptr);
  const int sw = work.Width(), sh = work.Height();
  copy.RemoveAlphaChannel(false, 0);
  copy.Allocate(dw, dh, ie24RGB);
  ResampleBitmap(&work, &copy, rfTriangle, nullptr, {});
  const double sx = static_cast<double>(dw) / sw, sy = static_cast<double>(dh) / sh;
  const int ox = (sw - dw) / 2, oy = (sh - dh) / 2;
  rect = {static_cast<int>(std::lround(ox * sx)), static_cast<int>(std::lround(oy * sy)),
          static_cast<int>(std::lround((dw + ox) * sx)) + 1,
          static_cast<int>(std::lround((dh + oy) * sy)) + 1};
}

bool TImagingMView::PaintBackBuffer() {
  const int cw = ClientWidth(), ch = ClientHeight();
  if (paintLock_ > 0 || cw <= 0 || ch <= 0) return false;
  if (backImage_.width() != cw || backImage_.height() != ch) {
    backImage_ = QImage(cw, ch, QImage::Format_BGR888);
    if (!backBuffer_) backBuffer_ = std::make_unique<TIEBitmap>();
    backBuffer_->AttachMemory(backImage_.bits(), cw, ch, ie24RGB, true, true);
    if (backBuffer_->RowLen() != backImage_.bytesPerLine())
      throw platform::EInvalidOperation("The back buffer's rows do not match the window's");
  }
  TIEBackgroundPaint bg = BackgroundPaint(backgroundStyle_, Background());
  bg.Area = {0, 0, cw, ch};
  QImage wall;
  if (wallPaper_.Graphic() && wallPaper_.Width() > 0 && wallPaper_.Height() > 0) {
    wall = wallPaper_.Graphic()->ToImage();
    bg.WallPaper = &wall;
    bg.WallPaperStyle = wallPaperStyle_;
  }
  DrawViewBackground(backBuffer_.get(), bg);

  bool prev = allShown_;
  for (bool restart = true; restart;) {
    restart = false;
    const int count = GetImageCount();
    const bool single = displayMode_ == mdSingle || playing_;
    const int n = single && count > 0 ? 1 : count;
    int index = 0;
    if (single && count > 0)
      index = std::clamp(playing_ ? shownIndex_ : std::max(selectedImage_, 0), 0, count - 1);
    allShown_ = true;
    int first = -1, last = count - 1, drawn = 0;
    for (int k = 0; k < n; ++k, index = (index + 1) % std::max(count, 1)) {
      // Halves to even: the second of eight cells is 12 percent.
      if (OnDrawProgress && n > 1) OnDrawProgress(this, viewsdetail::Nearest(k * 100.0 / n), index);
      if (!single && !IsImageVisible(index)) {
        if (first >= 0 && last == count - 1) last = index - 1;
        continue;
      }
      if (first < 0) first = index;
      TIEMImageRecord& rec = *records_[index];
      if (!rec.CacheEntry && !rec.DisplayEntry) {
        prev = false;
        const bool now = index == selectedImage_ || ThreadPoolSize <= 0 || single ||
                         !QueueImageLoad(index, drawn);
        if (now && !LoadImageNow(index) && removeCorrupted_) {
          DeleteImage(index);
          UpdateLayout();
          restart = true;
          break;
        }
        if (!rec.CacheEntry) allShown_ = false;
      }
      const bool selected =
          IsSelected(index) && visibleSelection_ && displayMode_ == mdGrid && !playing_;
      DrawThumbnail(backBuffer_.get(), rec, index, selected);
      ++drawn;
    }
    if (restart) continue;
    if (OnDrawProgress && n > 1) OnDrawProgress(this, 100, 0);
    if (!single) {
      PruneLoads();
      if (first >= 0) DropFarImages(first, last);
    }
  }
  if (allShown_ && !prev && OnAllDisplayed) OnAllDisplayed(this);
  if (OnPainted) OnPainted(this);
  return true;
}

int TImagingMView::PictureHeight(const TIEMImageRecord& rec, int cellHeight) const {
  return std::max(cellHeight - bottomGap_ - upperGap_ - TextHeight(rec.BottomText), 1);
}

void TImagingMView::DrawThumbnail(TIEBitmap* target, TIEMImageRecord& rec, int index,
                                  bool selected) {
  const bool single = displayMode_ == mdSingle || playing_;
  int l = rec.X - viewX_, t = rec.Y - viewY_, w = thumbWidth_, h = thumbHeight_;
  if (single) {
    // One picture fills the control.
    l = t = 0;
    w = ClientWidth();
    h = ClientHeight();
  }
  // What a handler draws goes straight into the buffer; the painter is ended
  // before pixels are set directly.
  auto onCanvas = [&](const std::function<void(platform::TCanvas*)>& call) {
    QPainter painter(&backImage_);
    platform::TCanvas canvas;
    canvas.AttachPainter(&painter, backImage_.width(), backImage_.height());
    call(&canvas);
    canvas.Detach();
  };
  if (OnBeforeImageDraw)
    onCanvas([&](platform::TCanvas* c) { OnBeforeImageDraw(this, index, l, t, c); });
  if (OnBeforeImageDrawEx) {
    platform::TRect thumb{0, 0, w, h};
    OnBeforeImageDrawEx(this, index, l, t, target, thumb);
    w = thumb.Width();
    h = thumb.Height();
    l += thumb.Left;
    t += thumb.Top;
  }
  const int u = upperGap_, b = bottomGap_;
  const int th = TextHeight(rec.BottomText);
  const int ph = PictureHeight(rec, h);
  const bool acdSel = selected && selectionStyle_ == iessACD;
  const platform::TColor cellColor = acdSel                 ? platform::clHighlight
                                     : drawImageBackground_ ? rec.Background
                                                            : ThumbnailsBackground;
  if (fillThumbnail_) {
    TIEBackgroundPaint bg = BackgroundPaint(thumbnailsBackgroundStyle_, cellColor);
    bg.Area = {l, t, l + w, t + h};
    bg.Image = {l, t, l + w, t + h};
    DrawViewBackground(target, bg);
  }

  // The picture, from the display cache or made for it from the store.
  int dw = 0, dh = 0, x0 = l, y0 = t + u;
  bool drawnPicture = false;
  if (rec.DisplayEntry) {
    TIEBitmap* cached = displayCache_->GetBitmap(rec.DisplayEntry);
    if (cached) {
      dw = cached->Width();
      dh = cached->Height();
      x0 = l + std::abs(w - dw) / 2;
      y0 = t + u + std::abs(ph - dh) / 2;
      // The copy keeps the picture's transparency: drawn through it only as
      // the picture itself was, else a repaint would bring back what
      // EnableAlphaChannel turned off.
      cached->RenderToTIEBitmap(target, nullptr, nullptr, nullptr, nullptr, x0, y0, dw, dh, 0, 0,
                                dw, dh, enableAlphaChannel_, false, 255, rfNone, true, 0);
      displayCache_->ReleaseBitmap(cached, false);
      drawnPicture = true;
    }
  } else if (rec.CacheEntry) {
    TIEBitmap* full = imageStore_->GetBitmap(rec.CacheEntry);
    if (full && full->Width() > 0 && full->Height() > 0) {
      const double z = std::min(static_cast<double>(w) / full->Width(),
                                static_cast<double>(ph) / full->Height());
      dw = std::max(1, static_cast<int>(std::lround(full->Width() * z)));
      dh = std::max(1, static_cast<int>(std::lround(full->Height() * z)));
      x0 = l + std::abs(w - dw) / 2;
      y0 = t + u + std::abs(ph - dh) / 2;
      TIEBitmap copy;
      const bool bw = full->PixelFormat() == ie1g && (dw < full->Width() || dh < full->Height());
      copy.Allocate(dw, dh, bw ? ie24RGB : full->PixelFormat());
      ResampleBitmap(full, &copy, bw ? rfFastLinear : rfNone, nullptr, {});
      rec.ImageRect = {0, 0, dw, dh};
      if (SoftShadow.Enabled) AddShadow(copy, dw, dh, rec.ImageRect);
      copy.RenderToTIEBitmap(target, nullptr, nullptr, nullptr, nullptr, x0, y0, dw, dh, 0, 0, dw,
                             dh, enableAlphaChannel_, false, 255, rfNone, true, 0);
      rec.DisplayEntry = displayCache_->AddImage(&copy);
      drawnPicture = true;
    }
    if (full) imageStore_->ReleaseBitmap(full, false);
  }
  if (!drawnPicture) rec.ImageRect = {};

  // A painter only for what needs one (texts, round corners): the frames are
  // set pixel by pixel.
  std::optional<QPainter> painter;
  auto P = [&]() -> QPainter& {
    if (!painter) painter.emplace(&backImage_);
    return *painter;
  };
  if (drawnPicture && thumbnailsInternalBorder_) {
    QPainter& p = P();
    p.setPen(platform::ToQColor(thumbnailsInternalBorderColor_));
    const platform::TRect& r = rec.ImageRect;
    p.drawRect(x0 + r.Left, y0 + r.Top, r.Width(), r.Height());
  }
  // Captions: their backgrounds before the frames, their letters after, as
  // the frames share the cell's first and last rows with the letters'
  // highest and lowest pixels (accents, underscores, descenders).
  auto caption = [&](const TIEMText& text, int y, bool info, bool letters) {
    if (text.Caption.empty()) return;
    const QFont font = ToQFont(text.Font);
    const QFontMetrics fm(font);
    QPainter& p = P();
    if (!letters) {
      if (text.BackgroundStyle != platform::bsClear && (info || style_ == iemsFlat))
        p.fillRect(l, y, w, info ? h - (y - t) : fm.height(),
                   acdSel ? platform::ToQColor(platform::clHighlight)
                          : platform::ToQColor(text.Background));
      return;
    }
    const QString s = FitCaption(QString::fromStdString(text.Caption), fm, w, text.TruncSide);
    const int textW = fm.horizontalAdvance(s);
    p.setFont(font);
    p.setPen(acdSel ? platform::ToQColor(platform::clHighlightText)
                    : platform::ToQColor(text.Font.Color()));
    const int x = info ? l + 1 + (w - textW - 2) / 2 : l + (w - textW) / 2;
    p.drawText(x, y + fm.ascent(), s);
  };
  const int ih = TextHeight(rec.InfoText);
  const int infoBand = rec.InfoText.Caption.empty() ? 0 : ih + 3;
  auto captions = [&](bool letters) {
    caption(rec.TopText, t, false, letters);
    caption(rec.BottomText, t + h - b - th, false, letters);
    caption(rec.InfoText, t + h - ih - 1, true, letters);
  };
  captions(false);
  painter.reset();  // its drawing is in the buffer before pixels are set
  // Frames of the 3D look.
  const int bw = target->Width(), bh = target->Height();
  auto line = [&](int x1, int y1, int x2, int y2, TRGB c) {  // across or down only
    for (int y = std::max(y1, 0); y <= std::min(y2, bh - 1); ++y)
      for (int x = std::max(x1, 0); x <= std::min(x2, bw - 1); ++x) target->SetPixel24(x, y, c);
  };
  auto frame = [&](int x1, int y1, int x2, int y2, TRGB topLeft, TRGB bottomRight) {
    line(x1, y1, x1, y2, topLeft);
    line(x1, y1, x2, y1, topLeft);
    line(x2, y1, x2, y2, bottomRight);
    line(x1, y2, x2, y2, bottomRight);
  };
  if (style_ == iemsACD) {
    const TRGB gray{128, 128, 128}, white{255, 255, 255}, black{0, 0, 0};
    if (drawnPicture) frame(x0, y0, x0 + dw - 1, y0 + dh - 1, gray, white);
    if (u + b > 0 || !rec.BottomText.Caption.empty())
      frame(l, t, l + w - 1, t + h - 1 - infoBand, black, white);
    if (!rec.InfoText.Caption.empty())
      frame(l, t + h - infoBand + 2, l + w - 1, t + h - 1, gray, white);
  }
  captions(true);
  painter.reset();
  if (OnImageDraw) onCanvas([&](platform::TCanvas* c) { OnImageDraw(this, index, l, t, c); });
  if (OnImageDraw2)
    onCanvas([&](platform::TCanvas* c) {
      OnImageDraw2(this, index, l, t, {x0, y0, x0 + dw, y0 + dh}, c);
    });
  const TRGB border = TColorToTRGB(platform::ColorToRGB(thumbnailsBorderColor_));
  for (int i = 1; i <= thumbnailsBorderWidth_; ++i)
    frame(l - i, t - i, l + w - 1 + i, t + h - 1 + i, border, border);
  // A handler that moves or resizes the cell's drawing draws its own mark of
  // the selection; the highlight colours of iessACD stay.
  if (selected && selectionStyle_ == iessAround && !OnBeforeImageDrawEx) {
    const int pw = HasFocus ? selectionWidth_ : 1;
    QPainter& p = P();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(platform::ToQColor(selectionColor_));
    pen.setWidth(pw);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(l - pw / 2, t - pw / 2, w + 2 * (pw / 2) - 1, h + 2 * (pw / 2) - 1), 2,
                      2);
  }
}

}  // namespace imaging
