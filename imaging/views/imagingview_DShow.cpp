// The image view's capture and playback events: the capture object's
// playing thread posts its notices, and the view fires them on its own thread.
#include "imaging/io/iedshow.h"
#include "imaging/views/imagingview.h"
#include "platform/Threads.h"

namespace imaging {

platform::TPostTarget* TImagingView::DShowPoster() {
  // Made only when a capture object asks for it: a view that plays nothing
  // needs no event loop.
  if (!dshowPost_) dshowPost_ = std::make_unique<platform::TPostTarget>();
  return dshowPost_.get();
}

void TImagingView::DShowNewFrame(TIEDirectShow& source) {
  if (source.IsGraphCreated() && OnDShowNewFrame) OnDShowNewFrame(this, &source);
}

void TImagingView::DShowEvent(TIEDirectShow& source, int event) {
  if (source.IsGraphCreated() && OnDShowEvent) OnDShowEvent(this, &source, event);
}

}  // namespace imaging
