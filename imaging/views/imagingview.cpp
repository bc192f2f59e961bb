// The image view's object: its picture and legacy bitmap, locks, blank,
// assign and the alpha channel.
#include "imaging/views/imagingview.h"

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/iecanvas.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/imagingview_p.h"
#include "platform/ExtCtrls.h"
#include "platform/Graphics.h"
#include "platform/Threads.h"

#include <QGuiApplication>
#include <QScreen>

namespace imaging {

// Holds the view's picture, its layers' bitmaps and the components that work on it, and sets the
// screen defaults at start-up. image_ points to the bitmap of the current layer, while ownership
// stays with the layer or with the caller who supplied the bitmap. Methods that change the picture
// finish with Update, and nested locks count down to zero before unlocking asks for one. The
// input/output and processing components are made on first request and get copies of the callbacks
// stored in the view.
int ScreenBitsPerPixel = 24;

void ImageViewStaticInit() {
  // Without a display the usual desktop values stand in.
  ScreenDpiX = ScreenDpiY = 96;
  ScreenBitsPerPixel = 24;
  // The cast gives null without an application object and also for a plain QCoreApplication, so a
  // console program keeps 96 dpi and 24 bits.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      // The cast drops the fraction: 96.7 dpi is stored as 96.
      ScreenDpiX = static_cast<int>(screen->logicalDotsPerInchX());
      ScreenDpiY = static_cast<int>(screen->logicalDotsPerInchY());
      ScreenBitsPerPixel = screen->depth();
    }
  }
  DefaultDpiX = DefaultDpiY = 300;
  // The input/output component recognises a layers file by its content.
  IsLayersStreamProc = [](platform::TStream& stream) { return IsLayersStream(stream); };
  PsdLayersStaticInit();
}

void ImageViewStaticFinal() {
  IsLayersStreamProc = nullptr;
  PsdLayersStaticFinal();
}

TImagingView::TImagingView(platform::TObject* owner) : TIEView(owner) {
  // Held until the end of the constructor, so setting the dpi and colours does not bring the count
  // to zero before the layer, back buffer and selection mask exist.
  LockUpdate();
  LoadGdiPlus();
  // The image lives in a framework bitmap that it owns, so writing into
  // that bitmap changes the image (the legacy bitmap).
  image_ = new TIEBitmap();
  image_->SetLocation(ieTBitmap);
  image_->Allocate(1, 1, ie24RGB);
  imageWidth_ = image_->Width();
  imageHeight_ = image_->Height();
  auto* layer0 = new TIELayer(this, true, image_);
  layer0->ShowBox = false;
  layer0->Fixed = true;
  layers_.push_back(layer0);
  currentLayer_ = 0;
  SetDpi(300, 300);
  wallPaper_ = std::make_unique<platform::TPicture>();
  backBuffer_ = std::make_unique<TIEBitmap>();
  viewsdetail::FillColor(image_, Background());
  selMask_.AllocateBits(imageWidth_, imageHeight_, 1);
  SetOutlineColor1(0);
  SetOutlineColor2(0xFFFFFF);
  UnlockUpdate();
}

TImagingView::~TImagingView() {
  smoothTimer_.reset();
  selTimer_.reset();
  SetNavigator(nullptr);
  // The link runs both ways: the line before drops this view's own navigator, and this one makes
  // the view it navigates let go of it.
  if (navigated_) navigated_->SetNavigator(nullptr);
  SyncLayers();
  transition_.reset();
  // Components first: they take their own registrations back.
  io_.reset();
  proc_.reset();
  // Clients are told while the image still exists.
  NotifyDestroying();
  for (TIELayer* layer : layers_) delete layer;
  layers_.clear();
  // Only cleared, not deleted: the bitmap belongs to its layer or, where OwnsBitmap is false, to
  // the caller.
  image_ = nullptr;
  UnloadGdiPlus();
}

void TImagingView::SetImage(TIEBitmap* bitmap) {
  image_ = bitmap;
}

// Gives the framework bitmap only while legacy mode is on and the image is really located in one.
// Callers must expect null, for example after SetLegacyBitmap(false) or with an external bitmap
// located elsewhere.
platform::TBitmap* TImagingView::GetTBitmap() {
  if (!legacy_ || !image_ || image_->Location() != ieTBitmap) return nullptr;
  return image_->GetTBitmap();
}

// ---- Host and bounds ----

void TImagingView::SetHost(TIEViewHost* host) {
  host_ = host;
  hShown_ = vShown_ = false;
  backBufferDirty_ = true;
  Update();
}

int TImagingView::Width() const {
  return host_ ? host_->HostWidth() : width_;
}
int TImagingView::Height() const {
  return host_ ? host_->HostHeight() : height_;
}

void TImagingView::SetBounds(int width, int height) {
  const bool resized = width != width_ || height != height_;
  width_ = width;
  height_ = height;
  // Without a host the stored size is the one in use, so a change goes to ClientResized. With a
  // host, Width() and Height() ask the host, and the stored values count again only once it is
  // detached.
  if (resized && !host_) {
    ClientResized();
    return;
  }
  updateReason_ = 4;
  Update();
}

void TImagingView::BorderChanged() {
  if (host_) host_->HostBorderChanged();
}

// ---- Image ----

TIEBitmap* TImagingView::GetAlphaChannel() {
  return image_->GetAlphaChannel();
}

bool TImagingView::HasAlphaChannel() {
  return image_->HasAlphaChannel();
}

void TImagingView::RemoveAlphaChannel(bool merge) {
  image_->RemoveAlphaChannel(merge, Background());
  Update();
}

void TImagingView::SetEnableAlphaChannel(bool value) {
  enableAlphaChannel_ = value;
  Update();
}

bool TImagingView::IsEmptyImage() {
  // Both sides must be below 2, so the 1 by 1 image left by Blank counts as empty while a 1 by 5
  // image does not.
  return image_->Width() < 2 && image_->Height() < 2;
}

void TImagingView::ClearImage() {
  viewsdetail::FillColor(image_, Background());
  // The size stays as it was. The alpha channel goes without merging, since the pixels have just
  // been filled with the background.
  image_->RemoveAlphaChannel(false, Background());
  Update();
}

void TImagingView::Blank() {
  StopTransition();
  // Read before the image shrinks to 1 by 1 so that its pixel format is kept; an image with no
  // format yet gets 24-bit RGB.
  const TIEPixelFormat format = image_->PixelFormat() == ieNone ? ie24RGB : image_->PixelFormat();
  image_->Allocate(1, 1, format);
  ClearImage();
}

void TImagingView::SetBackground(platform::TColor color) {
  TIEView::SetBackground(color);
  updateReason_ = 4;
  Update();
  ImageChange();
}

void TImagingView::ImageChange() {
  if (OnImageChange) OnImageChange(this);
}

void TImagingView::SetLegacyBitmap(bool value) {
  if (value == LegacyBitmap()) return;
  if (value) {
    image_->SetLocation(ieTBitmap);
  } else {
    image_->SetLocation(ieFile);  // memory or temporary file by size
  }
  // Set after the move and before the events, so a listener that calls GetTBitmap already gets the
  // answer for the new mode.
  legacy_ = value;
  CallBitmapChangeEvents();
  Update();
}

// Replaces the bitmap of the current layer and moves image_ along with it. A bitmap passed in
// stays the caller's, so it must outlive its use by the layer.
void TImagingView::SetExternalBitmap(TIEBitmap* bitmap) {
  TIELayer* layer = GetCurrentLayer();
  if (!layer) return;
  if (!bitmap) {
    // The caller's bitmap stays the caller's; the layer gets one of its own.
    // A bitmap the layer owned is freed rather than leaked.
    if (layer->OwnsBitmap) delete layer->Bitmap;
    auto* own = new TIEBitmap();
    layer->Bitmap = own;
    layer->OwnsBitmap = true;
    SetImage(own);
    return;
  }
  // The layer already has this bitmap, so nothing is freed and OwnsBitmap stays as it is; the
  // other branch could delete the very bitmap being set.
  if (layer->Bitmap == bitmap) {
    SetImage(bitmap);
  } else {
    if (layer->OwnsBitmap) delete layer->Bitmap;
    layer->Bitmap = bitmap;
    layer->OwnsBitmap = false;
    SetImage(bitmap);
  }
  CallBitmapChangeEvents();
  Update();
}

void TImagingView::Assign(TImagingView* source) {
  if (!source) {
    ClearImage();
    return;
  }
  if (source == this) return;
  image_->Assign(source->GetIEBitmap());
  // The base class setter is called directly, which leaves the repaint and the change event to the
  // single pair at the end.
  TIEView::SetBackground(source->Background());
  SetDpi(source->DpiX(), source->DpiY());
  Update();
  ImageChange();
}

void TImagingView::Assign(platform::TBitmap* source) {
  if (!source) {
    ClearImage();
    return;
  }
  viewsdetail::CopyFromTBitmap(image_, source);
  Update();
  ImageChange();
}

// ---- Locks ----

int TImagingView::UnlockPaint() {
  // The count stops at zero, so a surplus unlock does no harm to later locks. After two locks the
  // first unlock returns 1 without a repaint, and the second returns 0 and updates.
  if (paintLock_ > 0) --paintLock_;
  if (paintLock_ == 0) Update();
  return paintLock_;
}

int TImagingView::UnlockPaintNoUpdate() {
  if (paintLock_ > 0) --paintLock_;
  return paintLock_;
}

void TImagingView::UnlockUpdate() {
  if (updateLock_ > 0) --updateLock_;
  if (updateLock_ == 0) Update();
}

// Lowers the count without refreshing, even when it reaches zero, which leaves the Update to the
// caller.
int TImagingView::UnlockUpdateNoUpdate() {
  if (updateLock_ > 0) --updateLock_;
  return updateLock_;
}

// ---- Components ----

TImagingIO* TImagingView::GetIO() {
  if (!io_) {
    io_ = std::make_unique<TImagingIO>(this);
    io_->SetAttachedImaging(this);
    io_->OnProgress = onProgress_;
    io_->OnFinishWork = onFinishWork_;
  }
  return io_.get();
}

TImagingProc* TImagingView::GetProc() {
  if (!proc_) {
    proc_ = std::make_unique<TImagingProc>(this);
    // Attached and given the callbacks before it is returned, so the first caller already has a
    // component that reports progress and undo.
    proc_->SetAttachedImaging(this);
    proc_->OnProgress = onProgress_;
    proc_->OnFinishWork = onFinishWork_;
    proc_->OnSaveUndo = onSaveUndo_;
  }
  return proc_.get();
}

void TImagingView::SetOnSaveUndo(TIESaveUndoEvent callback) {
  onSaveUndo_ = std::move(callback);
  if (proc_) proc_->OnSaveUndo = onSaveUndo_;
}

TIEBitmap* TImagingView::LayerBitmap(int index) {
  if (index < 0 || index >= GetLayerCount()) return nullptr;
  // SetImage changes image_ without touching the layer, so for the current layer image_ is the
  // pointer to go by. An index out of range gives null.
  return index == currentLayer_ ? image_ : layers_[index]->Bitmap;
}

void TImagingView::ComponentsProgressChanged() {
  if (io_) {
    io_->OnProgress = onProgress_;
    io_->OnFinishWork = onFinishWork_;
  }
  if (proc_) {
    proc_->OnProgress = onProgress_;
    proc_->OnFinishWork = onFinishWork_;
  }
}

// ---- Component callbacks ----

void TImagingView::SetOnProgress(TIEProgressCallback callback) {
  // Stored first because ComponentsProgressChanged reads the member. It updates only components
  // that exist; one made later copies the stored callback in GetIO or GetProc, so callbacks can be
  // set at any time.
  onProgress_ = std::move(callback);
  ComponentsProgressChanged();
}

void TImagingView::SetOnFinishWork(platform::TNotifyEvent callback) {
  onFinishWork_ = std::move(callback);
  ComponentsProgressChanged();
}

IE_STARTUP_UNIT(iessImageView, ImageViewStaticInit, ImageViewStaticFinal);
// Declared here so that the vector and text units come with every image view.
IE_STARTUP_UNIT(iessVect, VectStaticInit, VectStaticFinal);
IE_STARTUP_UNIT(iessTextControl, TextControlStaticInit, TextControlStaticFinal);

}  // namespace imaging
