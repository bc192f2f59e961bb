// The thumbnail grid's pictures: the two stores, synchronous loads, and the
// loader thread that starts background loads on workers, which post their
// pictures to the GUI thread.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "imaging/core/ieutils_Bands.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/processing/imagingproc_Canvas.h"
#include "imaging/views/imagingmview.h"
#include "platform/Classes.h"
#include "platform/Threads.h"

namespace imaging {

namespace {

// What a read needs, copied from the record so no thread touches it.
struct ReadOrder {
  std::string FileName;
  std::string FrameFile;
  int Frame = -1;
  platform::TColor Background = 0;
  TIEStoreType StoreType = ietNormal;
  int ThumbWidth = 100, ThumbHeight = 100;
  bool AutoAdjustDPI = false, FilteredAdjustDPI = false;
};

struct ReadOut {
  std::unique_ptr<TIEBitmap> Bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>();
  int OriginalWidth = 0, OriginalHeight = 0;
  int Delay = 0;
  platform::TColor Background = 0;
  bool Failed = false;
  std::string Failure;  // with Failed, why
};

bool IsMetafileName(const std::string& name) {
  std::string ext = std::filesystem::path(name).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".wmf" || ext == ".emf";
}

// The coefficient buffers that progressive JPEG files need whole while
// thumbnails are read (about 16 MB for 16 megapixels, their half-size
// chroma kept whole at 1/8) may take this much together, however many loads
// run at once.
constexpr int64_t kThumbCoefficientBudget = int64_t{96} << 20;

void SetReadOptions(TImagingIO& io, const ReadOrder& order) {
  io.SetBackground(order.Background);
  io.AutoAdjustDPI = order.AutoAdjustDPI;
  io.FilteredAdjustDPI = order.FilteredAdjustDPI;
  TIOParamsVals& p = io.Params();
  p.SetEnableAdjustOrientation(false);
  p.JpegEnableAdjustOrientation = false;
  if (order.StoreType == ietThumb) {
    p.JpegScale = 0;  // the largest reduction that keeps the requested size
    p.Width = order.ThumbWidth;
    p.Height = order.ThumbHeight;
    p.JpegDCTMethod = 1;
    p.JpegCoefficientBudget = kThumbCoefficientBudget;
    const bool small = order.ThumbWidth <= 200 && order.ThumbHeight <= 200;
    p.JpegLoadEXIFThumbnail = small;
    p.RawLoadThumbnail = small;
  } else {
    p.JpegScale = 1;
  }
}

// The words of a file the grid cannot read; a video's are followed by why,
// in the media road's words (a damaged stream, frames past a preview's
// bound, a file that is no video).
constexpr const char* kUnreadWords = "The file could not be read as a picture";

// What the cell's hint says of a read that failed: the reader's own words
// where it gave any, else what was raised.
std::string FailureWords(TImagingIO& io, const std::string& raised) {
  const TIOParamsVals& p = io.Params();
  if (p.TooLargeToPreview && !p.PreviewRefusal.empty()) return p.PreviewRefusal;
  if (!io.MediaFailure().empty()) return io.MediaFailure();
  if (!raised.empty()) return raised;
  return kUnreadWords;
}

void FinishRead(TImagingIO& io, ReadOut& out, const std::string& raised) {
  const TIOParamsVals& p = io.Params();
  out.Failed = io.Aborting || out.Bitmap->Width() <= 0 || out.Bitmap->Height() <= 0;
  if (out.Failed) out.Failure = FailureWords(io, raised);
  out.OriginalWidth = p.OriginalWidth > 0 ? p.OriginalWidth : out.Bitmap->Width();
  out.OriginalHeight = p.OriginalHeight > 0 ? p.OriginalHeight : out.Bitmap->Height();
  out.Background = io.Background();
  out.Params->Assign(p);
}

// A whole file that the grid shows by a video's first frame: AVI content
// under any name, or a name no picture format claims holding content no
// picture reader knows (the names whose frames the grid reads as a
// video's). Content first, so that a picture under a strange name stays a
// picture.
bool IsVideoFile(const std::string& name, int content) {
  if (content == ioAVI) return true;
  return content == ioUnknown &&
         FileTypeOfExtension(std::filesystem::path(name).extension().string()) == ioUnknown;
}

// Frame 0 of the video Name through the media road that the grid's frames
// take: frames past a preview's bound of pixels are not decoded, and a
// Cancel (IO's abort flag) stops the opening or the decode at once.
void ReadFirstFrame(TImagingIO& io, const std::string& name) {
  if (io.OpenMediaFile(name) > 0 && !io.Aborting) io.LoadMediaFrame(0);
  io.CloseMediaFile();
}

// Reads the picture of Order (a whole file) into Out. Published gets the
// component while it reads (and null before it goes) so that another thread
// can abort it.
void ReadPicture(const ReadOrder& order, ReadOut& out,
                 const std::function<void(TImagingIO*)>& published) {
  auto io = TImagingIO::CreateForBitmap(out.Bitmap.get());
  if (published) published(io.get());
  SetReadOptions(*io, order);
  std::string raised;
  bool video = false;
  try {
    if (IsMetafileName(order.FileName)) {
      // Drawn at the cell's width rather than reduced from its own size, so
      // thin lines stay; what it leaves unpainted shows the cell through.
      io->ImportMetafile(order.FileName, order.ThumbWidth, -1, true);
    } else {
      // Detection by content, falling back on the extension, as
      // LoadFromFileAuto reads; the content told once serves both.
      const int content = FindFileFormat(order.FileName, false);
      if ((video = IsVideoFile(order.FileName, content)))
        ReadFirstFrame(*io, order.FileName);
      else if (content != ioUnknown)
        io->LoadFromFileFormat(order.FileName, content);
      else
        io->LoadFromFile(order.FileName);
    }
  } catch (const std::exception& e) {
    io->Aborting = true;
    raised = e.what();
  }
  FinishRead(*io, out, raised);
  if (video && out.Failed) {
    const std::string why = io->MediaFailure().empty() ? raised : io->MediaFailure();
    out.Failure = why.empty() ? kUnreadWords : std::string(kUnreadWords) + ": " + why;
  }
  if (published) published(nullptr);
}

// Reads frame Frame of Order through IO, which keeps the file open: a
// picture file through Stream, a video (no Stream) as IO's media file.
void LoadFrame(TImagingIO& io, platform::TStream* stream, const ReadOrder& order, ReadOut& out) {
  io.SetAttachedBitmap(out.Bitmap.get());
  SetReadOptions(io, order);
  TIOParamsVals& p = io.Params();
  std::string raised;
  try {
    if (stream) {
      p.SetImageIndex(order.Frame);
      stream->SetPosition(0);
      io.LoadFromStream(*stream);
      p.FileName = order.FrameFile;
      if (p.FileType == ioGIF) out.Delay = p.GifDelayTime * 10;
    } else if (!io.IsMediaFileOpen() && io.OpenMediaFile(order.FrameFile) <= 0) {
      io.Aborting = true;
    } else {
      io.LoadMediaFrame(order.Frame);
      out.Delay = p.MediaFrameDelayTime;  // already in milliseconds
    }
  } catch (const std::exception& e) {
    io.Aborting = true;
    raised = e.what();
  }
  FinishRead(io, out, raised);
  io.SetAttachedBitmap(nullptr);
}

// The desktop's large icon size, drawn for files that cannot be read.
constexpr int kWrongIconSize = 32;

// Files whose frames are shown stay open between frames, up to this many.
constexpr size_t kMaxOpenFrameFiles = 8;

// The size a picture takes in a cell: scaled to fit, never below 1.
void FitSize(int w, int h, int cellW, int cellH, int& dw, int& dh) {
  if (w <= 0 || h <= 0) {
    dw = cellW;
    dh = cellH;
    return;
  }
  const double z = std::min(static_cast<double>(cellW) / w, static_cast<double>(cellH) / h);
  dw = std::max(1, static_cast<int>(std::lround(w * z)));
  dh = std::max(1, static_cast<int>(std::lround(h * z)));
}

// Whose picture goes into the store: one a caller gives, or one a
// background load read.
enum class TPictureFrom { Caller, Loader };

// The picture reduced (or enlarged) to fit the cell; null when it already
// fits. A caller's picture with alpha has its fully transparent 24-bit
// pixels grey for the filter, so that their colour (often black) does not
// seep into the edges, and stays as it is; one of a format the filter does
// not take keeps its format, sampled at the nearest pixel. A loaded picture
// goes through the filter whatever its format, in 24 bits where the filter
// does not take its own, so that no thumbnail of a deep or CMYK file has
// the jagged edges of nearest-pixel sampling. Raises EOutOfMemory when the
// thumbnail (or the greyed copy) cannot be had: the full picture is never
// handed on as if it fitted.
std::unique_ptr<TIEBitmap> ReduceToCell(TIEBitmap* src, int cellW, int cellH, TPictureFrom from) {
  int dw, dh;
  FitSize(src->Width(), src->Height(), cellW, cellH, dw, dh);
  if (dw == src->Width() && dh == src->Height()) return nullptr;
  std::unique_ptr<TIEBitmap> greyed;
  if (from == TPictureFrom::Caller && src->HasAlphaChannel() && src->PixelFormat() == ie24RGB) {
    greyed = std::make_unique<TIEBitmap>(src);
    if (greyed->Width() != src->Width() || greyed->Height() != src->Height())
      throw platform::EOutOfMemory("Out of memory for a thumbnail");
    SetTransparentToColor(greyed.get(), TRGB{128, 128, 128});
    src = greyed.get();
  }
  auto dst = std::make_unique<TIEBitmap>();
  const bool nearest = from == TPictureFrom::Caller && src->PixelFormat() != ie24RGB &&
                       src->PixelFormat() != ie1g && src->PixelFormat() != ie8g &&
                       src->PixelFormat() != ie8p;
  if (!dst->Allocate(dw, dh, nearest ? src->PixelFormat() : ie24RGB))
    throw platform::EOutOfMemory("Out of memory for a thumbnail");
  ResampleBitmap(src, dst.get(), nearest ? rfNone : rfFastLinear, nullptr, {});
  return dst;
}

}  // namespace

struct TImagingMView::LoadJob {
  uint64_t Key = 0;
  ReadOrder Order;
  // Guarded by the view's lock.
  bool Cancelled = false;
  TImagingIO* IO = nullptr;
};

struct TImagingMView::Result {
  uint64_t Key = 0;
  ReadOut Out;
};

// ---- Frames of multi-frame files ----

TImagingMView::FrameFile& TImagingMView::GetFrameFileIO(const std::string& file) {
  auto it = std::find_if(frameFiles_.begin(), frameFiles_.end(),
                         [&](auto& f) { return f->Name == file; });
  if (it != frameFiles_.end()) {
    // The most recently used stays last; the first is closed to make room.
    std::rotate(it, it + 1, frameFiles_.end());
    return *frameFiles_.back();
  }
  auto f = std::make_unique<FrameFile>();
  f->Name = file;
  f->IO = std::make_unique<TImagingIO>();
  // A video's cells read its frames one by one, any of them first: one
  // deep in a long key-frame interval decodes all those before it.
  f->IO->MediaFramesOfOneVideo = true;
  const int type = FileTypeOfExtension(std::filesystem::path(file).extension().string());
  if (type != ioUnknown && type != ioAVI && type != 22 && type != 23)
    f->Stream = std::make_unique<platform::TFileStream>(
        file, platform::fmOpenRead | platform::fmShareDenyNone);
  if (frameFiles_.size() >= kMaxOpenFrameFiles) frameFiles_.erase(frameFiles_.begin());
  frameFiles_.push_back(std::move(f));
  return *frameFiles_.back();
}

void TImagingMView::CloseFrameFileIfUnused(const std::string& file) {
  if (file.empty() || frameFiles_.empty()) return;
  for (auto& rec : records_)
    if (rec->FrameFile == file) return;
  std::erase_if(frameFiles_, [&](auto& f) { return f->Name == file; });
}

void TImagingMView::FreeFrameFileIOs() {
  frameFiles_.clear();
}

int TImagingMView::OpenFrameFiles() const {
  return static_cast<int>(frameFiles_.size());
}

// ---- Stores ----

void TImagingMView::SetImage(int index, TIEBitmap* bitmap) {
  if (!bitmap || index < 0 || index >= GetImageCount()) return;
  TIEMImageRecord& rec = *records_[index];
  // Reduced first: a thumbnail that cannot be had leaves the record as it was.
  std::unique_ptr<TIEBitmap> reduced;
  if (StoreType == ietThumb)
    reduced = ReduceToCell(bitmap, thumbWidth_, thumbHeight_, TPictureFrom::Caller);
  if (index == selectedImage_) ReleaseCurrent();
  DeleteEntries(rec);
  rec.Failure.clear();
  rec.CacheEntry = imageStore_->AddImage(reduced ? reduced.get() : bitmap);
  if (rec.CacheEntry) {
    imageStore_->SetOriginalWidth(rec.CacheEntry, bitmap->Width());
    imageStore_->SetOriginalHeight(rec.CacheEntry, bitmap->Height());
  }
  if (index == selectedImage_) CallBitmapChangeEvents();
  if (host_) host_->HostInvalidate();
}

void TImagingMView::SetImageFromTBitmap(int index, platform::TBitmap* bitmap) {
  if (!bitmap) return;
  TIEBitmap wrapped;
  wrapped.CopyFromTBitmap(bitmap);
  SetImage(index, &wrapped);
}

void TImagingMView::SetImageOriginalWidth(int index, int width) {
  const TIEMImageRecord* rec = Record(index);
  if (rec && rec->CacheEntry) imageStore_->SetOriginalWidth(rec->CacheEntry, width);
}

void TImagingMView::SetImageOriginalHeight(int index, int height) {
  const TIEMImageRecord* rec = Record(index);
  if (rec && rec->CacheEntry) imageStore_->SetOriginalHeight(rec->CacheEntry, height);
}

int TImagingMView::GetImageOriginalWidth(int index) const {
  const TIEMImageRecord* rec = Record(index);
  return rec && rec->CacheEntry ? imageStore_->GetOriginalWidth(rec->CacheEntry) : 0;
}

int TImagingMView::GetImageOriginalHeight(int index) const {
  const TIEMImageRecord* rec = Record(index);
  return rec && rec->CacheEntry ? imageStore_->GetOriginalHeight(rec->CacheEntry) : 0;
}

bool TImagingMView::IsHeld(int index) const {
  const TIEMImageRecord* rec = Record(index);
  return rec && rec->CacheEntry;
}

TIEBitmap* TImagingMView::GetBitmap(int index) {
  if (index < 0 || index >= GetImageCount()) return nullptr;
  if (!records_[index]->CacheEntry) LoadImageNow(index);
  TIEMImageRecord& rec = *records_[index];
  return rec.CacheEntry ? imageStore_->GetBitmap(rec.CacheEntry) : nullptr;
}

void TImagingMView::ReleaseBitmap(TIEBitmap* bitmap, bool writeBack) {
  if (bitmap) imageStore_->ReleaseBitmap(bitmap, writeBack);
}

void TImagingMView::ReleaseCurrent() {
  if (currentBitmap_) imageStore_->ReleaseBitmap(currentBitmap_, true);
  currentBitmap_ = nullptr;
}

TImagingMIO* TImagingMView::GetMIO() {
  if (!mio_) {
    mio_ = std::make_unique<TImagingMIO>(this);
    mio_->SetAttachedMView(this);
    mio_->OnProgress = onProgress_;
    mio_->OnFinishWork = onFinishWork_;
  }
  return mio_.get();
}

TImagingProc* TImagingMView::GetProc() {
  if (!proc_) {
    proc_ = std::make_unique<TImagingProc>(this);
    proc_->OnProgress = onProgress_;
    proc_->OnFinishWork = onFinishWork_;
    proc_->SetAttachedImaging(this);
  }
  if (selectedImage_ < 0) SetSelectedImage(0);
  if (!currentBitmap_) proc_->SetAttachedImaging(this);
  return proc_.get();
}

void TImagingMView::DetachProcFromCurrent() {
  if (proc_ && !destroying_) proc_->SetAttachedImaging(this);
}

void TImagingMView::SetOnProgress(TIEProgressEvent callback) {
  onProgress_ = std::move(callback);
  if (mio_) mio_->OnProgress = onProgress_;
  if (proc_) proc_->OnProgress = onProgress_;
}

void TImagingMView::SetOnFinishWork(platform::TNotifyEvent callback) {
  onFinishWork_ = std::move(callback);
  if (mio_) mio_->OnFinishWork = onFinishWork_;
  if (proc_) proc_->OnFinishWork = onFinishWork_;
}

platform::TBitmap* TImagingMView::GetTBitmap() {
  TIEBitmap* bitmap = GetIEBitmap();
  return bitmap ? bitmap->GetTBitmap() : nullptr;
}

TIEBitmap* TImagingMView::GetIEBitmap() {
  if (selectedImage_ < 0) return nullptr;
  if (!currentBitmap_) currentBitmap_ = GetBitmap(selectedImage_);
  return currentBitmap_;
}

void TImagingMView::StoreLoaded(int index, std::unique_ptr<TIEBitmap> bitmap, int origW, int origH,
                                bool failed, const std::string& failure,
                                const TIOParamsVals& params) {
  if (TIOParamsVals* kept = GetMIO()->GetParams(index)) kept->Assign(params);
  if (failed) PaintWrongImage(bitmap.get(), index);
  SetImage(index, bitmap.get());
  TIEMImageRecord& rec = *records_[index];
  if (failed) rec.Failure = failure.empty() ? "The picture could not be read" : failure;
  if (rec.CacheEntry && !failed) {
    imageStore_->SetOriginalWidth(rec.CacheEntry, origW);
    imageStore_->SetOriginalHeight(rec.CacheEntry, origH);
  }
}

bool TImagingMView::LoadImageNow(int index) {
  if (index < 0 || index >= GetImageCount()) return true;
  TIEMImageRecord& rec = *records_[index];
  if (rec.ID >= 0 && OnImageIDRequest) {
    platform::TBitmap* bitmap = nullptr;
    OnImageIDRequest(this, rec.ID, bitmap);
    SetImageFromTBitmap(index, bitmap);
    return true;
  }
  if (rec.ID >= 0 && OnImageIDRequestEx) {
    TIEBitmap* bitmap = nullptr;
    OnImageIDRequestEx(this, rec.ID, bitmap);
    SetImage(index, bitmap);
    return true;
  }
  if (rec.FileName.empty()) return true;
  ReadOrder order{rec.FileName, rec.FrameFile, rec.Frame,   rec.Background,
                  StoreType,    thumbWidth_,   thumbHeight_};
  if (mio_) {
    // Pictures read here follow the multi-image component's resolution
    // setting; background loads do not.
    order.AutoAdjustDPI = mio_->AutoAdjustDPI;
    order.FilteredAdjustDPI = mio_->FilteredAdjustDPI;
  }
  ReadOut out;
  if (rec.Frame >= 0) {
    FrameFile* f = nullptr;
    try {
      f = &GetFrameFileIO(rec.FrameFile);
    } catch (const std::exception& e) {
      out.Failed = true;  // the file cannot be opened
      out.Failure = e.what();
    }
    if (f) {
      f->IO->OnProgress = OnIOProgress;
      LoadFrame(*f->IO, f->Stream.get(), order, out);
    }
  } else {
    ReadPicture(order, out, [this](TImagingIO* io) {
      if (io) io->OnProgress = OnIOProgress;
    });
  }
  // Reduced before it is stored, as it would be there, so that a thumbnail
  // that cannot be had is a picture that could not be had, not an error
  // raised into the paint that asked for it.
  if (!out.Failed && StoreType == ietThumb) {
    try {
      if (auto reduced =
              ReduceToCell(out.Bitmap.get(), thumbWidth_, thumbHeight_, TPictureFrom::Caller))
        out.Bitmap = std::move(reduced);
    } catch (const std::exception& e) {
      out.Failed = true;
      out.Failure = e.what();
    }
  }
  if (!out.Failed) {
    rec.Background = out.Background;
    if (rec.Frame >= 0) rec.DelayTime = out.Delay;
  }
  StoreLoaded(index, std::move(out.Bitmap), out.OriginalWidth, out.OriginalHeight, out.Failed,
              out.Failure, *out.Params);
  return !out.Failed;
}

// The wrong-picture mark: the file's desktop icon in the middle of the
// picture's part of the cell, which shows through around it. Without an
// icon for the file's type (no icon theme installed) a drawn red cross in a
// frame marks it instead. The mark is made at the size the cell shows it
// at: one of the whole cell would be shrunk past the bottom caption, its
// lines thinned out by the nearest-pixel reduction and its sunken frame
// drawn as lines inside the cell.
void TImagingMView::PaintWrongImage(TIEBitmap* bitmap, int index) {
  const TIEMImageRecord* rec = Record(index);
  bitmap->RemoveAlphaChannel(false, 0);
  bitmap->Allocate(thumbWidth_, rec ? PictureHeight(*rec, thumbHeight_) : thumbHeight_, ie24RGB);
  bool handled = false;
  if (OnWrongImage) OnWrongImage(this, bitmap, index, handled);
  if (handled) return;
  const int w = bitmap->Width(), h = bitmap->Height();
  const TRGB face = TColorToTRGB(platform::ColorToRGB(ThumbnailsBackground));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bitmap->SetPixel24(x, y, face);
  const std::string file = !rec ? std::string() : rec->Frame >= 0 ? rec->FrameFile : rec->FileName;
  TIEBitmap icon;
  if (!file.empty() && LoadShellIconIntoBitmap(file, &icon, std::min({kWrongIconSize, w, h}))) {
    // The icon in the middle of the cell, which shows through around it.
    TIEBitmap* alpha = bitmap->GetAlphaChannel();
    alpha->Fill(0);
    const int x0 = (w - icon.Width()) / 2, y0 = (h - icon.Height()) / 2;
    icon.CopyRectTo(bitmap, 0, 0, x0, y0, icon.Width(), icon.Height());
    icon.GetAlphaChannel()->CopyRectTo(alpha, 0, 0, x0, y0, icon.Width(), icon.Height());
    alpha->SetFull(false);
    return;
  }
  // The cross's strokes, three pixels thick, run corner to corner inside
  // the frame, which is drawn whole around them.
  const TRGB red{40, 40, 200}, gray{128, 128, 128};
  const int s = std::min(w, h) / 2, x0 = (w - s) / 2, y0 = (h - s) / 2;
  for (int i = 1; i < s - 1; ++i)
    for (int t = -1; t <= 1; ++t) {
      const int y = y0 + i + t, y2 = y0 + s - 1 - i + t;
      if (y > y0 && y < y0 + s - 1) bitmap->SetPixel24(x0 + i, y, red);
      if (y2 > y0 && y2 < y0 + s - 1) bitmap->SetPixel24(x0 + i, y2, red);
    }
  for (int i = 0; i < s; ++i) {
    bitmap->SetPixel24(x0 + i, y0, gray);
    bitmap->SetPixel24(x0 + i, y0 + s - 1, gray);
    bitmap->SetPixel24(x0, y0 + i, gray);
    bitmap->SetPixel24(x0 + s - 1, y0 + i, gray);
  }
}

void TImagingMView::DropFarImages(int first, int last) {
  for (int i = 0; i < GetImageCount(); ++i) {
    if (i >= first - 15 && i <= last + 15) continue;
    TIEMImageRecord& rec = *records_[i];
    if (!rec.CacheEntry || i == selectedImage_ || !HasImageSource(rec)) continue;
    imageStore_->DeleteImage(rec.CacheEntry);
    rec.CacheEntry = nullptr;
  }
}

bool TImagingMView::HasImageSource(const TIEMImageRecord& rec) const {
  return !rec.FileName.empty() || (rec.ID >= 0 && (OnImageIDRequest || OnImageIDRequestEx));
}

// ---- Background loads ----

bool TImagingMView::QueueImageLoad(int index, int position) {
  if (index < 0 || index >= GetImageCount()) return false;
  TIEMImageRecord& rec = *records_[index];
  if (rec.Frame >= 0) return false;  // frames load on this thread
  if (rec.CacheEntry) return true;
  {
    std::lock_guard<std::mutex> l(lock_);
    poolSize_ = ThreadPoolSize;
    auto queued = std::find_if(waitQueue_.begin(), waitQueue_.end(),
                               [&](auto& j) { return j->Key == rec.Key; });
    if (queued != waitQueue_.end()) {
      if (position >= 0) {
        auto job = *queued;
        waitQueue_.erase(queued);
        position = std::min<int>(position, static_cast<int>(waitQueue_.size()));
        waitQueue_.insert(waitQueue_.begin() + position, job);
      }
      return true;
    }
    for (auto& j : running_)
      if (j->Key == rec.Key && !j->Cancelled) return true;
    if (std::find(delivering_.begin(), delivering_.end(), rec.Key) != delivering_.end())
      return true;
    if (rec.ID >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) return false;
    if (rec.FileName.empty()) return false;
    auto job = std::make_shared<LoadJob>();
    job->Key = rec.Key;
    job->Order =
        ReadOrder{rec.FileName, {}, -1, rec.Background, StoreType, thumbWidth_, thumbHeight_};
    if (position < 0 || position > static_cast<int>(waitQueue_.size()))
      waitQueue_.push_back(job);
    else
      waitQueue_.insert(waitQueue_.begin() + position, job);
  }
  wake_.notify_all();
  return true;
}

void TImagingMView::CancelImageLoad(int index) {
  const TIEMImageRecord* rec = Record(index);
  if (!rec) return;
  std::lock_guard<std::mutex> l(lock_);
  std::erase_if(waitQueue_, [&](auto& j) { return j->Key == rec->Key; });
  for (auto& j : running_)
    if (j->Key == rec->Key) {
      j->Cancelled = true;
      if (j->IO) j->IO->Aborting.Cancel();
    }
}

void TImagingMView::PruneLoads() {
  std::vector<uint64_t> keep;
  for (int i = 0; i < GetImageCount(); ++i)
    if (IsImageVisible(i)) keep.push_back(records_[i]->Key);
  std::sort(keep.begin(), keep.end());
  auto visible = [&](uint64_t key) { return std::binary_search(keep.begin(), keep.end(), key); };
  std::lock_guard<std::mutex> l(lock_);
  std::erase_if(waitQueue_, [&](auto& j) { return !visible(j->Key); });
  for (auto& j : running_)
    if (!visible(j->Key)) {
      j->Cancelled = true;
      if (j->IO) j->IO->Aborting.Cancel();
    }
}

int TImagingMView::PendingLoads() {
  std::lock_guard<std::mutex> l(lock_);
  return static_cast<int>(waitQueue_.size() + running_.size() + delivering_.size());
}

void TImagingMView::StopLoading() {
  std::unique_lock<std::mutex> l(lock_);
  waitQueue_.clear();
  for (auto& j : running_) {
    j->Cancelled = true;
    if (j->IO) j->IO->Aborting.Cancel();
  }
  // A reader that does not look at its abort flag may keep its worker for
  // a while: the caller gets on after a second, its load stays cancelled so
  // that nothing it reads is stored, and the view's end waits for it.
  wake_.wait_for(l, std::chrono::seconds(1), [&] { return running_.empty(); });
}

void TImagingMView::LoaderThread() {
  std::unique_lock<std::mutex> l(lock_);
  for (;;) {
    wake_.wait(l, [&] {
      return terminate_ || (!waitQueue_.empty() && static_cast<int>(running_.size()) < poolSize_);
    });
    if (terminate_) break;
    while (!waitQueue_.empty() && static_cast<int>(running_.size()) < poolSize_) {
      auto job = waitQueue_.front();
      waitQueue_.erase(waitQueue_.begin());
      running_.push_back(job);
      started_.push_back(job);
      // Every running load has its worker: the pool grows to the most loads
      // run at once, so the threads (and the memory each keeps for its
      // allocations) are bounded by ThreadPoolSize, not by the loads.
      if (workers_.size() < running_.size()) workers_.emplace_back([this] { Worker(); });
    }
    work_.notify_all();
  }
  for (auto& j : running_) {
    j->Cancelled = true;
    if (j->IO) j->IO->Aborting.Cancel();
  }
  l.unlock();
  work_.notify_all();
  for (auto& w : workers_) w.join();
}

void TImagingMView::Worker() {
  // The loads already run side by side, one a worker.
  TBandLimitOnThisThread serial(1);
  std::unique_lock<std::mutex> l(lock_);
  for (;;) {
    work_.wait(l, [&] { return terminate_ || !started_.empty(); });
    if (terminate_) return;  // loads not begun were cancelled with the rest
    auto job = std::move(started_.front());
    started_.pop_front();
    if (job->Cancelled) {  // it left the view while it waited
      std::erase(running_, job);
      wake_.notify_all();
      continue;
    }
    l.unlock();
    RunLoad(std::move(job));
    l.lock();
  }
}

std::function<void()> MViewLoadBeginHook;

void TImagingMView::RunLoad(std::shared_ptr<LoadJob> job) {
  auto result = std::make_shared<Result>();
  result->Key = job->Key;
  ReadPicture(job->Order, result->Out, [&](TImagingIO* io) {
    {
      std::lock_guard<std::mutex> l(lock_);
      job->IO = io;
      if (io && job->Cancelled) io->Aborting.Cancel();
    }
    if (io && MViewLoadBeginHook) MViewLoadBeginHook();
  });
  // Reduced here, off the GUI thread; storing waits for the GUI thread.
  ReadOut& out = result->Out;
  if (!out.Failed && job->Order.StoreType == ietThumb) {
    try {
      if (auto reduced = ReduceToCell(out.Bitmap.get(), job->Order.ThumbWidth,
                                      job->Order.ThumbHeight, TPictureFrom::Loader))
        out.Bitmap = std::move(reduced);
    } catch (const std::exception& e) {
      // The filter could not make the thumbnail (no memory for its 24-bit
      // working copy, say): the cell shows that the picture could not be
      // had, and the worker lives on.
      out.Failed = true;
      out.Failure = e.what();
    }
  }
  std::lock_guard<std::mutex> l(lock_);
  if (!job->Cancelled) {
    delivering_.push_back(job->Key);
    post_->Post([this, result] { LoaderFinished(result); });
  }
  std::erase(running_, job);
  wake_.notify_all();
}

void TImagingMView::LoaderFinished(std::shared_ptr<Result> result) {
  if (destroying_) return;
  {
    std::lock_guard<std::mutex> l(lock_);
    auto it = std::find(delivering_.begin(), delivering_.end(), result->Key);
    if (it != delivering_.end()) delivering_.erase(it);
  }
  // The record may have moved or gone while its picture was read.
  const int index = IndexOfKey(result->Key);
  if (index < 0) return;
  ReadOut& out = result->Out;
  if (!out.Failed) records_[index]->Background = out.Background;
  StoreLoaded(index, std::move(out.Bitmap), out.OriginalWidth, out.OriginalHeight, out.Failed,
              out.Failure, *out.Params);
}

}  // namespace imaging
