// The preview's read of the file dialogs: on a thread of its own, or through
// the caller's hook on the dialog's thread.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingdialogs.h"
#include "imaging/views/imagingdialogs_p.h"
#include "imaging/views/imagingmview.h"
#include "imaging/views/imagingmview_Widget.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Widget.h"
#include "platform/PlainFile.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"

namespace imaging {

// ---- TOpenImagingDialog: the preview's read

namespace {

// The pixels the preview's read of the picture whose header P holds gives:
// a JPEG decoded at the largest reduction that keeps the view's size either
// way round (a turned camera's picture is read turned), JPEG 2000 and HD
// Photo likewise at their own reductions (JPEG 2000 as far as the five
// levels its encoders write by default), a camera raw at half its size at
// most; anything else whole. 0 when the header tells no size.
int64_t PixelsReadForPreview(const TIOParamsVals& p, int viewWidth, int viewHeight) {
  const int64_t w = std::max(p.OriginalWidth, p.Width), h = std::max(p.OriginalHeight, p.Height);
  if (w <= 0 || h <= 0) return 0;
  auto reduced = [&](int halvings) {
    for (int n = halvings; n > 0; --n) {
      const int64_t rw = w >> n, rh = h >> n;
      if (rw >= std::max(viewWidth, viewHeight) && rh >= std::max(viewWidth, viewHeight))
        return (rw + 1) * (rh + 1);
    }
    return w * h;
  };
  switch (p.FileType) {
    case ioJPEG:
      return reduced(3);
    case ioJP2:
    case ioJ2K:
      return reduced(5);
    case ioHDP:
      return reduced(4);
    case ioRAW:
      return ((w + 1) / 2) * ((h + 1) / 2);
    default:
      return w * h;
  }
}

// The frames of Name, a picture of format FileType: pages, images of an
// icon, frames of an animation or a series; 1 for a single picture.
int PictureFrameCount(const std::string& name, int fileType) {
  switch (fileType) {
    case ioTIFF:
      return GetTiffFilePageCount(name);
    case ioGIF:
      return GetGifFileFrameCount(name);
    case ioDCX:
      return GetDcxFilePageCount(name);
    case ioICO:
      return GetIcoFileImageCount(name);
    case ioDICOM:
    case ioHDP:
      return GetFileFrameCount(name);
    default:
      return 1;
  }
}

}  // namespace

// One read for the preview: what it is asked, what it gave, and what the
// dialog's thread and the reading thread share.
struct TOpenImagingDialog::TPreviewJob {
  std::string Name;
  int ViewWidth = 1, ViewHeight = 1;
  bool ParamsOnly = false;
  bool AutoAdjustDPI = false, FilteredAdjustDPI = false;
  TMsgLanguage Language = msSystem;

  TIEBitmap Picture;
  std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>();
  bool Known = false;  // a picture or video the readers know: its information
  bool Shown = false;  // and Picture holds it
  int FrameCount = 1;
  bool FrameCountEstimated = false;  // a video's, worked out from its length and rate
  std::string FormatName;            // a video's format line

  std::atomic<bool> Cancelled{false};
  int Percent = -1;  // the last told, on the reading thread

  // Stops the read at its next row, and any read of the job not yet begun.
  void Cancel() {
    Cancelled = true;
    std::lock_guard<std::mutex> l(lock);
    if (io) io->Aborting.Cancel();
  }
  void Publish(TImagingIO* reading) {
    std::lock_guard<std::mutex> l(lock);
    io = reading;
    if (io && Cancelled) io->Aborting.Cancel();
  }

 private:
  std::mutex lock;
  TImagingIO* io = nullptr;
};

namespace {

using TPreviewProgress = std::function<void(int percent)>;

// Reads the picture (or the information alone) that Job asks for through
// IO, which reads into Job's picture.
void ReadPreviewWith(TImagingIO& io, TOpenImagingDialog::TPreviewJob& job) {
  const std::string& name = job.Name;
  if (dialogsdetail::IsPreviewVideo(name)) {
    // The first frame stands for the video and gives its information.
    if (io.OpenMediaFile(name) > 0) io.LoadMediaFrame(0);
    job.FrameCount = io.Params().MediaFrameCount;
    job.FrameCountEstimated = io.MediaFrameCountEstimated();
    job.FormatName = dialogsdetail::VideoFormatLineOf(name, job.Language);
    io.CloseMediaFile();
    job.Known = job.Shown = !io.Aborting && job.Picture.Width() > 0;
    // A file the decoders refuse (a still picture under a video's name, a
    // video too large to preview) is told in words where its format would
    // stand.
    if (!job.Shown && !job.Cancelled && !io.MediaFailure().empty()) {
      job.Known = true;
      job.FormatName = io.MediaFailure();
    }
    return;
  }
  // The header first: its size tells whether the picture is read at all.
  // Its read ends at 100, which the bar would show before the decode's 0.
  TIEProgressEvent progress = std::move(io.OnProgress);
  io.OnProgress = nullptr;
  // A picture under another kind's name (a JPEG named as a video) is its
  // content's reader's to describe, as the grid and the full read take it.
  const int verified = FindFileFormat(name, true);
  io.ParamsFromFileFormat(name, verified != ioUnknown ? verified : FindFileFormat(name, false));
  io.OnProgress = std::move(progress);
  // A header its reader will not walk for a look (a deflated data set of
  // millions of elements) is told in words where its format would stand.
  if (io.Aborting && io.Params().TooLargeToPreview && !job.Cancelled) {
    job.Known = true;
    job.FormatName = io.Params().PreviewRefusal;
    return;
  }
  if (io.Aborting || io.Params().FileType == ioUnknown || job.Cancelled) return;
  job.Known = true;
  job.FrameCount = std::max(PictureFrameCount(name, io.Params().FileType), 1);
  if (job.ParamsOnly || PixelsReadForPreview(io.Params(), job.ViewWidth, job.ViewHeight) >
                            TOpenImagingDialog::MaxPreviewPixels)
    return;
  // A quick look at the view's size: JPEGs decoded reduced, camera raw at
  // half size or as its preview, the EXIF thumbnail where there is one.
  TIOParamsVals& q = io.Params();
  q.Width = job.ViewWidth;
  q.Height = job.ViewHeight;
  q.JpegScale = 0;
  q.RawHalfSize = true;
  q.SetRawLoadThumbnail(true);
  q.SetLoadEXIFThumbnail(true);
  io.LoadFromFileAuto(name);
  job.Shown = !io.Aborting && job.Picture.Width() > 0 && !job.Cancelled;
  // A picture its reader cannot reduce within a look's budget is shown by
  // its information alone, as one too large to read whole for a look.
  job.Known = job.Shown || (io.Params().TooLargeToPreview && !job.Cancelled);
}

// Job read on this thread, Progress told of each new percent.
void ReadPreview(TOpenImagingDialog::TPreviewJob& job, const TPreviewProgress& progress) {
  if (TOpenImagingDialog::PreviewReadHook) TOpenImagingDialog::PreviewReadHook(job.Name);
  auto io = TImagingIO::CreateForBitmap(&job.Picture);
  io->AutoAdjustDPI = job.AutoAdjustDPI;
  io->FilteredAdjustDPI = job.FilteredAdjustDPI;
  io->OnProgress = [&job, &progress, raw = io.get()](platform::TObject*, int percent) {
    if (job.Cancelled) raw->Aborting.Cancel();
    percent = std::clamp(percent, 0, 100);
    if (percent == job.Percent) return;
    job.Percent = percent;
    if (progress) progress(percent);
  };
  job.Publish(io.get());
  try {
    ReadPreviewWith(*io, job);
  } catch (const std::exception&) {
    // A file that cannot be shown clears the panel; it is not an error.
    job.Known = job.Shown = false;
  }
  job.Publish(nullptr);
  job.Params->Assign(io->Params());
}

}  // namespace

// The preview's reads on a thread of their own, one at a time: a read asked
// for while another runs waits for it to stop, which the new one's asking
// makes it do at its next row. What a read gave, and its progress, come
// back through the dialog's thread's events; nothing comes of a read given
// up.
class TOpenImagingDialog::TPreviewReader {
 public:
  using TDeliver = std::function<void(const std::shared_ptr<TPreviewJob>& job)>;
  using TProgress = std::function<void(const std::shared_ptr<TPreviewJob>& job, int percent)>;
  TPreviewReader(TDeliver deliver, TProgress progress)
      : deliver_(std::move(deliver)), progress_(std::move(progress)), thread_([this] { Run(); }) {}
  // Waits for the thread, which has been told to end.
  ~TPreviewReader() {
    Stop();
    thread_.join();
  }
  TPreviewReader(const TPreviewReader&) = delete;
  TPreviewReader& operator=(const TPreviewReader&) = delete;

  // Tells the read under way to stop and the thread to end after it, and
  // delivers nothing more: the dialog may go. On the dialog's thread.
  void Stop() {
    {
      std::lock_guard<std::mutex> l(lock_);
      terminate_ = true;
      if (waiting_) waiting_->Cancel();
      if (running_) running_->Cancel();
    }
    wake_.notify_all();
    // The calls posted come on this thread, which clears them here.
    deliver_ = nullptr;
    progress_ = nullptr;
  }
  // Whether the thread has ended (its join returns at once).
  bool Ended() const { return ended_; }

  void Read(std::shared_ptr<TPreviewJob> job) {
    {
      std::lock_guard<std::mutex> l(lock_);
      if (running_) running_->Cancel();
      waiting_ = std::move(job);
    }
    wake_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
      wake_.wait(l, [&] { return terminate_ || waiting_; });
      if (terminate_) break;
      running_ = std::move(waiting_);
      std::shared_ptr<TPreviewJob> job = running_;
      l.unlock();
      if (!job->Cancelled) {
        ReadPreview(*job, [this, job](int percent) {
          post_.Post([this, job, percent] {
            if (progress_) progress_(job, percent);
          });
        });
        if (!job->Cancelled)
          post_.Post([this, job] {
            if (deliver_) deliver_(job);
          });
      }
      l.lock();
      running_.reset();
    }
    ended_ = true;
  }

  TDeliver deliver_;
  TProgress progress_;
  platform::TPostTarget post_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::shared_ptr<TPreviewJob> waiting_, running_;
  bool terminate_ = false;
  std::atomic<bool> ended_{false};
  std::thread thread_;  // last: it starts once the rest is made
};

namespace {

// The readers of the dialogs that have gone, each ending the read it was
// told to stop; on the dialogs' thread. Kept until their threads end, so
// that none runs on while the application ends.
std::vector<std::unique_ptr<TOpenImagingDialog::TPreviewReader>>& GivenUpReaders() {
  static std::vector<std::unique_ptr<TOpenImagingDialog::TPreviewReader>> readers;
  return readers;
}

// Lets go of the readers whose threads have ended.
void ForgetEndedReaders() {
  auto& readers = GivenUpReaders();
  readers.erase(std::remove_if(readers.begin(), readers.end(),
                               [](const auto& reader) { return reader->Ended(); }),
                readers.end());
}

}  // namespace

void TOpenImagingDialog::GiveUp(std::unique_ptr<TPreviewReader> reader) {
  ForgetEndedReaders();
  if (!reader) return;
  reader->Stop();
  if (reader->Ended()) return;
  static const bool waitedForAtTheEnd = [] {
    qAddPostRoutine(WaitForGivenUpReads);
    return true;
  }();
  static_cast<void>(waitedForAtTheEnd);
  GivenUpReaders().push_back(std::move(reader));
}

void TOpenImagingDialog::WaitForGivenUpReads() {
  // Each destroyed waits for its thread.
  GivenUpReaders().clear();
}

// Made and destroyed where the reader's type is whole.
TOpenImagingDialog::TOpenImagingDialog() {
  Filter = BuildFilter(false, MsgLanguage);
  BuildPanel();
}

TOpenImagingDialog::~TOpenImagingDialog() {
  // The read under way is told to stop, and its thread left to end it:
  // nothing of it comes to the panel, and closing waits for no reader,
  // whatever it reads.
  CancelPreview();
  GiveUp(std::move(reader_));
  // The views' widgets go with the panel, before the views they show.
  picturePanel_.reset();
}

// 48 megapixels, 150 MB in 24 bits: a camera's picture saved as PNG or TIFF
// is still shown.
int64_t TOpenImagingDialog::MaxPreviewPixels = int64_t{48} << 20;
std::function<void(const std::string& name)> TOpenImagingDialog::PreviewReadHook;

void TOpenImagingDialog::StartPreview(const std::string& name) {
  const std::shared_ptr<TPreviewJob> job = BeginPreview(name);
  if (!job) return;
  if (!reader_)
    reader_ = std::make_unique<TPreviewReader>(
        [this](const std::shared_ptr<TPreviewJob>& done) {
          if (done == previewJob_) EndPreview();
        },
        [this](const std::shared_ptr<TPreviewJob>& reading, int percent) {
          if (reading == previewJob_) progressBar_->setValue(percent);
        });
  reader_->Read(job);
}

void TOpenImagingDialog::PreviewFile(const std::string& name) {
  const std::shared_ptr<TPreviewJob> job = BeginPreview(name);
  if (!job) return;
  ReadPreview(*job, [bar = progressBar_](int percent) {
    // Read on this thread: the bar is painted at once to be seen at all.
    bar->setValue(percent);
    if (bar->isVisible()) bar->repaint();
  });
  EndPreview();
}

void TOpenImagingDialog::CancelPreview() {
  if (!previewJob_) return;
  previewJob_->Cancel();
  previewJob_.reset();
  progressBar_->hide();
}

std::shared_ptr<TOpenImagingDialog::TPreviewJob> TOpenImagingDialog::BeginPreview(
    const std::string& name) {
  CancelPreview();
  playButton_->setChecked(false);
  playButton_->setEnabled(false);
  zoomCombo_->setEnabled(true);
  previewButton_->setEnabled(false);
  selectedFrame_ = 0;
  formatName_.clear();
  frameCount_ = 1;
  frameCountEstimated_ = false;
  ShowFrames(false);
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_regular_file(name, ec)) {
    ShowPreviewCleared();
    // A named pipe, a socket or a device is never opened for a look (a
    // pipe's open waits for a writer): it is told in words where a
    // picture's format would stand.
    if (!name.empty()) {
      formatName_ = platform::NotPlainFileReason(name);
      infoLabel_[0]->setText(QString::fromStdString(formatName_));
    }
    return nullptr;
  }
  fileSize_ = static_cast<int64_t>(std::filesystem::file_size(name, ec));
  if (OnPreviewFile) {
    PreviewThroughHook(name);
    return nullptr;
  }
  auto job = std::make_shared<TPreviewJob>();
  job->Name = name;
  job->ParamsOnly = !previewCheck_->isChecked();
  job->ViewWidth = std::max(1, viewWidget_->width());
  job->ViewHeight = std::max(1, viewWidget_->height());
  job->AutoAdjustDPI = AutoAdjustDPI;
  job->FilteredAdjustDPI = FilteredAdjustDPI;
  job->Language = MsgLanguage;
  // What an earlier file showed goes at once: its lines would pass for
  // this one's while it is read.
  ShowImageInfo(nullptr);
  view_->Blank();
  if (!job->ParamsOnly) StartProgress(viewWidget_);
  previewJob_ = job;
  return job;
}

void TOpenImagingDialog::EndPreview() {
  const std::shared_ptr<TPreviewJob> job = std::move(previewJob_);
  previewJob_.reset();
  progressBar_->hide();
  if (!job || !job->Known) {
    ShowPreviewCleared();
    return;
  }
  frameCount_ = job->FrameCount;
  frameCountEstimated_ = job->FrameCountEstimated;
  formatName_ = job->FormatName;
  TImagingIO* io = view_->GetIO();
  io->Params().Assign(*job->Params);
  if (!job->Shown) {
    // The information alone: asked so, or a picture too large to read
    // whole for a look.
    view_->Blank();
    ShowImageInfo(&io->Params());
    return;
  }
  view_->RemoveAllLayers();
  job->Picture.MoveStorageTo(view_->GetIEBitmap());
  view_->LockUpdate();
  view_->SetDpi(io->Params().DpiX, io->Params().DpiY);
  view_->UnlockUpdateNoUpdate();
  view_->Update();
  view_->ImageChange();
  try {
    ShowPreviewOf(job->Name);
  } catch (const std::exception&) {
    ShowPreviewCleared();
  }
}

void TOpenImagingDialog::ShowPreviewOf(const std::string& name) {
  // An icon's images are sizes of one picture, not frames.
  if (frameCount_ > 1 && view_->GetIO()->Params().FileType != ioICO && ShowAllFrames) {
    previewed_ = name;
    StartProgress(mviewWidget_);
    if (OnPreviewFile)
      OnPreviewFile(this, mview_.get(), name, false);
    else
      mview_->FillWithFileFrames(name);
    // Frames that name no time of their own play at ten a second.
    for (int i = 0; i < mview_->GetImageCount(); ++i)
      if (mview_->GetImageDelayTime(i) <= 0) mview_->SetImageDelayTime(i, 100);
    if (mview_->GetImageCount() > 0) frameCount_ = mview_->GetImageCount();
    ShowFrames(mview_->GetImageCount() > 0);
  } else if (OnPreviewFile) {
    OnPreviewFile(this, view_.get(), name, false);
    if (view_->GetIO()->Aborting) throw platform::Exception("not a picture");
  }
  progressBar_->hide();
  ShowImageInfo(&view_->GetIO()->Params());
  if (!previewed_.empty()) {
    mview_->SetSelectedImage(0);
    playButton_->setEnabled(true);
    zoomCombo_->setEnabled(false);
    const std::string ext = platform::LowerCase(platform::ExtractFileExt(name));
    if (alwaysAnimate_ && (ext == ".gif" || ext == ".avi")) playButton_->setChecked(true);
  } else {
    ApplyZoomChoice();
  }
  previewButton_->setEnabled(true);
}

void TOpenImagingDialog::PreviewThroughHook(const std::string& name) {
  // The caller loads the view itself, on this thread, as before any read of
  // ours.
  TImagingIO* io = view_->GetIO();
  try {
    io->AutoAdjustDPI = AutoAdjustDPI;
    io->FilteredAdjustDPI = FilteredAdjustDPI;
    io->Aborting = false;
    if (!previewCheck_->isChecked()) {
      OnPreviewFile(this, view_.get(), name, true);
      view_->Blank();
      ShowImageInfo(io->Params().FileType != 0 ? &io->Params() : nullptr);
      return;
    }
    StartProgress(viewWidget_);
    // A name no reader claims may be the caller's own format, which its
    // hook reads: only a video's name (or AVI content) is read as a video.
    if (dialogsdetail::IsPreviewVideo(name) &&
        (dialogsdetail::VideoKindOf(name) || FindFileFormat(name, false) == ioAVI)) {
      // The first frame stands for the video and gives its information.
      if (io->OpenMediaFile(name) > 0) io->LoadMediaFrame(0);
      frameCount_ = io->Params().MediaFrameCount;
      frameCountEstimated_ = io->MediaFrameCountEstimated();
      formatName_ = dialogsdetail::VideoFormatLineOf(name, MsgLanguage);
      io->CloseMediaFile();
    } else {
      // The picture's parameters tell whether it has frames. A file only
      // the caller can read is previewed as one picture.
      io->ParamsFromFile(name);
      if (io->Aborting) io->Params().FileType = ioUnknown;
      io->Aborting = false;
      frameCount_ = PictureFrameCount(name, io->Params().FileType);
    }
    if (io->Aborting) throw platform::Exception("not a picture");
    frameCount_ = std::max(frameCount_, 1);
    ShowPreviewOf(name);
  } catch (const std::exception&) {
    ShowPreviewCleared();
  }
}

void TOpenImagingDialog::ShowPreviewCleared() {
  progressBar_->hide();
  ShowFrames(false);
  ShowImageInfo(nullptr);
  ShowNoFile();
  previewButton_->setEnabled(false);
}

}  // namespace imaging
