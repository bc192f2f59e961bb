// The image view's capture and playback: the capture object's playing
// thread posts its messages, and the view fires them as events on its own
// thread; video the object renders is painted into the current layer's
// visible part.
#include <QPainter>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Layer.h"
#include "platform/Threads.h"

namespace imaging {

using platform::TRect;

platform::TPostTarget* TImagingView::DShowPoster() {
  // Made only when a capture object asks for it: a view that plays nothing
  // needs no event loop.
  if (!dshowPost_) dshowPost_ = std::make_unique<platform::TPostTarget>();
  return dshowPost_.get();
}

void TImagingView::DShowMessage(int message, TIEDirectShow& source, int param) {
  if (!source.IsGraphCreated()) return;
  if (message == IEM_NEWFRAME && OnDShowNewFrame) OnDShowNewFrame(this, &source);
  if (message == IEM_EVENT && OnDShowEvent) OnDShowEvent(this, &source, param);
}

TIEDirectShow* TImagingView::ShownVideo() const {
  TIEDirectShow* video = io_ ? io_->DShowParamsIfMade() : nullptr;
  return video && video->RenderVideo && video->GetState() != 0 ? video : nullptr;
}

void TImagingView::InvalidateVideo() {
  // The back buffer stays as it is: only the video's part of the window is
  // painted again.
  TIELayer* layer = GetCurrentLayer();
  if (host_ && layer) host_->HostInvalidateRects({layer->ScreenRect});
}

void TImagingView::PaintVideo(TIEDirectShow& video, platform::TCanvas& canvas) {
  TIELayer* layer = GetCurrentLayer();
  if (!layer || !layer->Bitmap) return;
  int vw = 0, vh = 0;
  video.GetNativeVideoSize(vw, vh);
  const int bw = layer->Bitmap->Width(), bh = layer->Bitmap->Height();
  if (vw <= 0 || vh <= 0 || bw <= 0 || bh <= 0) return;
  // The layer's visible part of its bitmap, in the video's pixels.
  const double sx = double(vw) / bw, sy = double(vh) / bh;
  const int32_t* s = layer->LastSource;
  const TRect source{int(s[0] * sx), int(s[1] * sy), int((s[0] + s[2]) * sx),
                     int((s[1] + s[3]) * sy)};
  const int32_t* d = layer->LastDest;
  const TRect destination{d[0], d[1], d[0] + d[2], d[1] + d[3]};
  video.SetVideoPosition(source, destination);
  // Only the layer's part of the window shows the video.
  QPainter* painter = canvas.Painter();
  if (!painter) return;
  const TRect& r = layer->ScreenRect;
  painter->save();
  painter->setClipRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), Qt::IntersectClip);
  video.RepaintVideo(this, canvas);
  painter->restore();
}

}  // namespace imaging
