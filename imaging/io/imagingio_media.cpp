// TImagingIO: frames of AVI and other video and media files, and the frame
// count of any file the library offers frame by frame.
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/iehdphoto.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/imagingio.h"
#include "platform/MediaFile.h"
#include "platform/PlainFile.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"

namespace imaging {

namespace {

constexpr uint16_t kMediaReadMode = platform::fmOpenRead | platform::fmShareDenyWrite;

// What stops the decoders of a file that IO opens: IO's abort flag, which
// another thread may raise.
std::function<bool()> AbortOf(const TIEAbortFlag& aborting) {
  return [&aborting] { return static_cast<bool>(aborting); };
}

// Milliseconds a frame, truncated; 0 when the file states no rate.
int FrameDelay(const platform::TMediaFile& media) {
  if (media.Rate() <= 0 || media.Scale() <= 0) return 0;
  return int(1000.0 / (double(media.Rate()) / media.Scale()));
}

}  // namespace

// The road of a video IO opens: its progress told to OnProgress, below 100
// (the opening's end, or DoFinishWork, tells 100).
platform::TMediaRoad TImagingIO::MediaRoad() {
  platform::TMediaRoad road;
  road.progress = [this](int64_t done, int64_t total) {
    DoProgress(this, int(std::min<int64_t>(done * 100 / total, 99)));
  };
  road.readsInFull = MediaFramesOfOneVideo;
  return road;
}

bool TImagingIO::ReadMediaFrameInto(platform::TMediaFile& media, int64_t index) {
  std::vector<uint8_t> pixels;
  try {
    media.ReadFrame(index, pixels);
  } catch (const platform::EMediaError& e) {
    mediaFailure_ = e.Message();
    return false;
  } catch (const platform::EAbort&) {
    return false;
  }
  const int w = media.Width(), h = media.Height();
  if (!target_->Allocate(w, h, ie24RGB)) return false;
  for (int y = 0; y < h; ++y)
    std::memcpy(target_->GetScanline(y), pixels.data() + size_t(y) * w * 3, size_t(w) * 3);
  TIOParamsVals& p = *params_;
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 3;
  p.SetDpiX(DefaultDpiX);
  p.SetDpiY(DefaultDpiY);
  p.Width = p.OriginalWidth = w;
  p.Height = p.OriginalHeight = h;
  p.FreeColorMap();
  return true;
}

// ---- AVI files

int TImagingIO::OpenAVIFile(const std::string& name) {
  Aborting = false;
  CloseAVIFile();
  TIOParamsVals& p = *params_;
  p.AviFrameCount = 0;
  p.FileName = name;
  p.FileType = ioUnknown;
  IEAviInitialized = true;
  mediaFailure_.clear();
  try {
    // A pipe's open would wait for a writer: refused before the decoders see it.
    if (const std::string why = platform::NotPlainFileReason(name); !why.empty())
      throw platform::EMediaError(why);
    auto media = std::make_unique<platform::TMediaFile>(name, AbortOf(Aborting), MediaFramePixels,
                                                        MediaRoad());
    const int64_t count = media->FrameCount();
    if (count <= 0 || count > INT32_MAX) throw platform::EMediaError("No frame count");
    avi_ = std::move(media);
  } catch (const platform::EMediaError& e) {
    mediaFailure_ = e.Message();
    Aborting = true;
    return 0;
  } catch (const platform::EAbort&) {
    Aborting = true;
    return 0;
  }
  p.AviFrameCount = int(avi_->FrameCount());
  p.AviFrameDelayTime = FrameDelay(*avi_);
  return p.AviFrameCount;
}

void TImagingIO::CloseAVIFile() {
  avi_.reset();
}

void TImagingIO::LoadFromAVI(uint32_t frameIndex) {
  if (HandOff([=, this] { LoadFromAVI(frameIndex); })) return;
  Aborting = false;
  if (!CheckTargetBitmap()) return;
  if (!avi_ || frameIndex >= avi_->FrameCount() || !ReadMediaFrameInto(*avi_, frameIndex)) {
    // Unlike a missing target, a frame that cannot be had is a failure the
    // caller must see.
    Aborting = true;
  } else {
    params_->AviFrameCount = int(avi_->FrameCount());
    params_->AviFrameDelayTime = FrameDelay(*avi_);
    UpdateAttached();
  }
  DoFinishWork();
}

void TImagingIO::LoadAVIFileFrame(const std::string& fileName) {
  if (!CheckTargetBitmap()) return;
  const int index = params_->ImageIndex;
  const bool opened = OpenAVIFile(fileName) > 0;
  const bool read = opened && index >= 0 && uint32_t(index) < avi_->FrameCount() &&
                    ReadMediaFrameInto(*avi_, index);
  CloseAVIFile();
  Aborting = !read;
  if (read) {
    params_->FileName = fileName;
    params_->FileType = ioAVI;
    UpdateAttached();
  }
  DoFinishWork();
}

// ---- Other media files

int TImagingIO::OpenMediaFile(const std::string& name) {
  CloseMediaFile();
  mediaCountEstimated_ = false;
  // Lowered while the file opens, so that another thread can stop the
  // opening by raising it; raised again unless frames are found.
  Aborting = false;
  mediaFailure_.clear();
  try {
    // Read to be shown small: a frame of more than a preview's pixels is
    // not decoded.
    // A pipe's open would wait for a writer: refused before the decoders see it.
    if (const std::string why = platform::NotPlainFileReason(name); !why.empty())
      throw platform::EMediaError(why);
    media_ = std::make_unique<platform::TMediaFile>(
        name, AbortOf(Aborting), platform::kMediaPreviewFramePixels, MediaRoad());
  } catch (const platform::EMediaError& e) {
    mediaFailure_ = e.Message();
    Aborting = true;
    return 0;
  } catch (const platform::EAbort&) {
    Aborting = true;
    return 0;
  }
  Aborting = true;
  // Media time is counted in units of 100 nanoseconds.
  const int64_t duration = media_->Duration();
  const int64_t count = media_->FrameCount();
  // Refused, the user reads why: a file the decoders opened may still
  // hold no frame to show.
  if (count <= 0)
    mediaFailure_ = "The video has no frames";
  else if (count > INT32_MAX)
    mediaFailure_ = "The video has more frames than can be counted";
  else if (duration <= 0)
    mediaFailure_ = "The video states no length";
  if (!mediaFailure_.empty()) return 0;
  mediaFrameTime_ = double(duration) / 10000000.0 / double(count) * 1000.0;
  mediaCountEstimated_ = media_->FrameCountEstimated();
  Aborting = false;
  TIOParamsVals& p = *params_;
  p.MediaFrameCount = int(count);
  p.FileType = ioUnknown;
  p.FileName = name;
  p.Width = p.OriginalWidth = media_->Width();
  p.Height = p.OriginalHeight = media_->Height();
  DoProgress(this, 100);
  return int(count);
}

void TImagingIO::LoadMediaFrame(int frameIndex) {
  if (!media_) return;
  Aborting = false;
  mediaFailure_.clear();
  params_->SetImageIndex(frameIndex);
  if (!target_ || !ReadMediaFrameInto(*media_, frameIndex)) {
    Aborting = true;
    return;
  }
  params_->MediaFrameDelayTime = int(std::lround(mediaFrameTime_));
  UpdateAttached();
}

void TImagingIO::CloseMediaFile() {
  media_.reset();
}

TIEDirectShow& TImagingIO::GetDShowParams() {
  if (dshow_) return *dshow_;
  dshow_ = std::make_unique<TIEDirectShow>();
  RelayDShowTo(view_);
  return *dshow_;
}

void TImagingIO::UpdateDirectShowNotifyWindow() {
  RelayDShowTo(view_);
}

void TImagingIO::RelayDShowTo(TIEAttachedView* view) {
  if (dshow_) dshow_->SetNotifyWindow(view, IEM_NEWFRAME, IEM_EVENT);
}

// ---- Frame counts by file name

int GetTiffFilePageCount(const std::string& name) {
  TIEWideFileStream file(name, kMediaReadMode);
  return GetTiffPageCount(file);
}

int GetGifFileFrameCount(const std::string& name) {
  try {
    return CountGifFileFrames(name, -1, false);
  } catch (const std::exception&) {
    return 0;
  }
}

int GetDcxFilePageCount(const std::string& name) {
  TIEWideFileStream file(name, kMediaReadMode);
  return GetDcxPageCount(file);
}

int GetIcoFileImageCount(const std::string& name) {
  TIEWideFileStream file(name, kMediaReadMode);
  return GetIcoImageCount(file);
}

int GetFileFrameCount(const std::string& name) {
  const TIEFileFormatInfo* info =
      FindFileFormatByExtension(platform::LowerCase(platform::ExtractFileExt(name)));
  if (!info) {
    TImagingIO io;
    const int count = io.OpenMediaFile(name);
    io.CloseMediaFile();
    return count;
  }
  switch (info->FileType) {
    case ioTIFF:
      return GetTiffFilePageCount(name);
    case ioGIF:
      return GetGifFileFrameCount(name);
    case ioICO:
      return GetIcoFileImageCount(name);
    case ioDCX:
      return GetDcxFilePageCount(name);
    case ioDICOM:
      return GetDicomFileFrameCount(name);
    case ioHDP:
      return GetHdPhotoFrameCount(name);
    default:
      return 1;
  }
}

}  // namespace imaging
