// TImagingIO, the component through which pictures are loaded and saved by
// file name, stream, buffer and address: it picks the format by extension or
// content, runs the format's reader or writer with progress and abort, keeps
// the parameter record and tells an attached view about the new picture. It
// can run its loads and saves on worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/core/iedefs_Messages.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_contract.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/io/imagingio_settings.h"
#include "imaging/io/imagingio_url.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/MediaFile.h"

namespace platform {
class TBitmap;
class TMediaFile;
class TMetafile;
class TForm;
class TImage;
class TPostTarget;
}  // namespace platform

namespace imaging {

class TIEBitmap;
class TIEDirectShow;

// Options of the parameters-preview dialog.
enum TIOPreviewsParamsItems : uint8_t { ioppDefaultLockPreview = 1, ioppApplyButton = 2 };
enum class TIEDialogsMeasureUnit : uint8_t {
  ieduInches,
  ieduCm,
  ieduSelectableDefInches,
  ieduSelectableDefCm
};

// A PSD load asked for the document's layers (PsdLoadLayers) with an image
// view attached, but the views have not started up and so cannot take them:
// the load is refused rather than giving the merged picture in their place.
class EIEPsdLayersNotLoaded : public platform::Exception {
 public:
  EIEPsdLayersNotLoaded();
};

// A PSD save with an image view attached, but the views have not started up
// and so cannot hand over their layers: nothing is written rather than the
// merged picture alone.
class EIEPsdLayersNotSaved : public platform::Exception {
 public:
  EIEPsdLayersNotSaved();
};

// A bool that one thread may raise while another reads it: every access
// is atomic. Readers and writers get it through their progress record.
class TIEAbortFlag {
 public:
  TIEAbortFlag() = default;
  TIEAbortFlag(const TIEAbortFlag&) = delete;
  TIEAbortFlag& operator=(const TIEAbortFlag&) = delete;
  operator bool() const { return std::atomic_ref<bool>(value_).load(std::memory_order_relaxed); }
  // Lowered by each read as it begins (what failed before is no reason to
  // stop it), but never once cancelled.
  TIEAbortFlag& operator=(bool v) {
    std::atomic_ref<bool>(value_).store(v || Cancelled(), std::memory_order_relaxed);
    return *this;
  }
  // Raises it for good: the read under way stops, and any the component
  // begins after it stops as it begins, a Cancel given before a read began
  // included.
  void Cancel() {
    std::atomic_ref<bool>(cancelled_).store(true, std::memory_order_relaxed);
    std::atomic_ref<bool>(value_).store(true, std::memory_order_relaxed);
  }
  bool Cancelled() const {
    return std::atomic_ref<bool>(cancelled_).load(std::memory_order_relaxed);
  }
  // For a progress record's AbortFlag.
  bool* Get() { return &value_; }

 private:
  mutable bool value_ = false;
  mutable bool cancelled_ = false;
};

using TIEAcquireBitmapEvent =
    std::function<void(platform::TObject* sender, TIEBitmap* bitmap, bool& handled)>;
using TIEDoPreviewsEvent = std::function<void(platform::TObject* sender, bool& handled)>;
using TIEIOPreviewEvent = std::function<void(platform::TObject* sender, platform::TForm* form)>;

// What a component hands to the save-parameters preview dialog.
struct TIEPreviewsRequest {
  platform::TObject* Owner = nullptr;
  TIEBitmap* Picture = nullptr;     // shown, not changed
  TIOParamsVals* Params = nullptr;  // the saving choices the dialog edits
  uint16_t Pages = 0;               // TIEFileFormatInfo::DialogPages bits
  bool LockPreview = false, ApplyButton = false, Simplified = true;
  uint8_t MonoConversionMode = 1;
  TMsgLanguage Language = msSystem;
  const platform::TFont* Font = nullptr;
  double SimplifiedHeightInches = 3.75;
  // Fired with the form before it is shown.
  std::function<void(platform::TForm* form)> OnShow;
};
// Runs the dialog modally; true when it closed with OK, false without
// showing anything when it has none of the pages asked for. The dialog's
// unit sets it; null while the library has no such dialog.
using TIEPreviewsDialogProc = bool (*)(TIEPreviewsRequest& request);
extern TIEPreviewsDialogProc IEPreviewsDialog;

// The picture of Params' size with equal resolutions in both directions:
// the lower resolution is raised to the higher one and the picture stretched
// the same way (nearest pixel, or with Filtered a linear filter on 24 bits),
// its alpha channel with it; Params takes the new size and resolution. Bitmap
// itself when nothing needs doing, else a new bitmap the caller owns.
TIEBitmap* AdjustBitmapDPI(TIEBitmap* bitmap, TIOParamsVals& params, bool filtered);

class TImagingIO : public platform::TObject {
 public:
  explicit TImagingIO(platform::TObject* owner = nullptr);
  // A component working on the caller's bitmap.
  static std::unique_ptr<TImagingIO> CreateForBitmap(TIEBitmap* bitmap);
  // Waits for the worker threads first; events not yet delivered are
  // dropped. Destroy the component on the thread its events are delivered on.
  ~TImagingIO() override;
  TImagingIO(const TImagingIO&) = delete;
  TImagingIO& operator=(const TImagingIO&) = delete;

  // ---- Target and attachment ----
  TIEBitmap* TargetBitmap() const { return target_; }
  TIEAttachedView* AttachedImaging() const { return view_; }
  void SetAttachedImaging(TIEAttachedView* view);
  void SetAttachedBitmap(TIEBitmap* bitmap);
  void SetIEBitmap(TIEBitmap* bitmap);
  // A framework image control whose picture bitmap the target is bound to;
  // loads mark that bitmap modified, so the control repaints. Null releases
  // the target's pixels.
  platform::TImage* AttachedTImage() const { return tImage_; }
  void SetAttachedTImage(platform::TImage* image);
  // The target's own framework bitmap when it lives in one, else the attached one.
  platform::TBitmap* GetTBitmap();

  // ---- Properties ----
  TIOParamsVals& Params() { return *params_; }
  TIETWainParams& TWainParams() { return twainParams_; }
  TIOPrintPreviewParams& PrintPreviewParams() { return printPreviewParams_; }
  platform::TColor Background() const;
  void SetBackground(platform::TColor color);
  uint8_t MonoConversionMode() const { return monoConversionMode_; }
  void SetMonoConversionMode(uint8_t mode);
  bool NativePixelFormat() const { return params_ && params_->NativePixelFormat; }
  void SetNativePixelFormat(bool v) { params_->NativePixelFormat = v; }
  // Settings of the picture dialogs, which read them from here.
  TMsgLanguage MsgLanguage = msSystem;
  uint8_t PreviewsParams = 0;  // TIOPreviewsParamsItems bits
  bool SimplifiedParamsDialogs = true;
  TIEDialogsMeasureUnit DialogsMeasureUnit = TIEDialogsMeasureUnit::ieduInches;
  platform::TFont& PreviewFont() { return previewFont_; }
  void SetPreviewFont(const platform::TFont& font) { previewFont_.Assign(font); }
  bool StreamHeaders = false;
  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  // The failure flag of every operation: readers, writers and callers raise
  // it; callers test it afterwards. Raising it while an operation runs stops
  // that operation, also from another thread than the operation's.
  TIEAbortFlag Aborting;
  // Loads and saves run on worker threads, one operation of the component
  // after another in the order they were asked for, while the target is not
  // the component's own (a view's or the caller's bitmap, which the caller
  // reads when OnFinishWork arrives; the component's own picture is loaded
  // on the caller's thread as before). The operations then return at once;
  // OnProgress, OnFinishWork and the view's updates arrive later, from the
  // event loop of the thread that asked for the component's first
  // asynchronous operation (the GUI thread, as a rule). The target,
  // Params and the streams and buffers passed in must be left alone until
  // then, or until WaitThreads returns. An operation that raises on a
  // worker thread sets Aborting and WorkerFailure. Operations that do not run on a worker
  // (the parameters-only reads, or any operation while this is off) first
  // wait for the workers.
  bool AsyncMode = false;
  // Why the operation whose OnFinishWork arrives last from a worker thread
  // failed: the message of what it raised, empty when it raised nothing.
  // An operation that raised before finishing still sends OnFinishWork, so
  // the caller always hears of it.
  const std::string& WorkerFailure() const { return workerFailure_; }
  // Why the last parameters-only read of a file or stream failed: the
  // message of what it raised (a file that cannot be opened, a reader's own
  // reason), empty when it raised nothing (a reader that finds no picture
  // of its format gives up without one).
  const std::string& ParamsFailure() const { return paramsFailure_; }
  // Why the last opening of a video or media file (OpenAVIFile,
  // OpenMediaFile) or read of its frame failed, in the decoders' words (a
  // still picture, a file too large to preview, ...); empty when it did not.
  const std::string& MediaFailure() const { return mediaFailure_; }
  // Whether the frame count of the media file OpenMediaFile opened was
  // worked out from its length and rate: it has more packets than a
  // preview counts.
  bool MediaFrameCountEstimated() const { return mediaCountEstimated_; }

  // ---- Loading from addresses ----
  // Proxy for LoadFromURL: empty for a direct connection, else
  // "host:port" or a URL; its user and password authenticate with the
  // proxy only.
  std::string ProxyAddress, ProxyUser, ProxyPassword;

  TIEProgressEvent OnProgress;
  platform::TNotifyEvent OnFinishWork;
  TIEAcquireBitmapEvent OnAcquireBitmap;
  TIEDoPreviewsEvent OnDoPreviews;
  TIEIOPreviewEvent OnIOPreview;

  // ---- Loading ----
  virtual void LoadFromFile(const std::string& fileName);
  virtual void LoadFromFileAuto(const std::string& fileName);
  virtual void LoadFromFileFormat(const std::string& fileName, int fileType);
  virtual void LoadFromStream(platform::TStream& stream);
  virtual void LoadFromStreamFormat(platform::TStream& stream, int fileType);
  virtual void LoadFromBuffer(const void* buffer, int64_t size, int fileType);
  // An http, https or ftp address: downloaded whole, then loaded by content.
  // A failed download (an answer other than 2xx, too many redirections, a
  // redirection from https to an insecure address, a certificate that is not
  // trusted, more than IEMaxURLDownloadSize bytes, a broken connection) or
  // content of no known format sets Aborting and, on the caller's thread,
  // raises EIEDownloadError after OnFinishWork (on a worker thread, its
  // message is WorkerFailure when OnFinishWork arrives).
  virtual void LoadFromURL(const std::string& url);

  // ---- Saving ----
  virtual void SaveToFile(const std::string& fileName);
  virtual void SaveToStream(platform::TStream& stream, int fileType);
  // The picture as program source text: TextKind 0 an array-constant
  // declaration, 1 a list of hexadecimal bytes, 2 base64 (each of the picture
  // encoded as FileType), 3 ASCII art of a 24-bit picture (one character a
  // pixel, darkest "W" to brightest blank). A picture of another pixel format,
  // or an encoding that fails, gives an empty file and Aborting. The list of
  // kind 1 opens with a "// Size=" comment line.
  virtual void SaveToText(const std::string& fileName, int fileType, int textKind);

  // ---- The library's own formats, one operation per source and target ----
  // Each begins with HandOff, so it runs on a worker thread in AsyncMode.
  void LoadFromFileJpeg(const std::string& fileName);
  void LoadFromStreamJpeg(platform::TStream& stream);
  void SaveToFileJpeg(const std::string& fileName);
  void SaveToStreamJpeg(platform::TStream& stream);
  void LoadFromFileBMP(const std::string& fileName);
  void LoadFromStreamBMP(platform::TStream& stream);
  void SaveToFileBMP(const std::string& fileName);
  void SaveToStreamBMP(platform::TStream& stream);
  void LoadFromFilePNG(const std::string& fileName);
  void LoadFromStreamPNG(platform::TStream& stream);
  void SaveToFilePNG(const std::string& fileName);
  void SaveToStreamPNG(platform::TStream& stream);
  // An animation loads frames 0 to GifImageIndex composed (all of them for a
  // negative index); the result is the file's frame count (-1 when handed
  // to a worker thread).
  int LoadFromFileGIF(const std::string& fileName);
  int LoadFromStreamGIF(platform::TStream& stream);
  void SaveToFileGIF(const std::string& fileName);
  void SaveToStreamGIF(platform::TStream& stream);
  // Page TiffImageIndex (the record's ImageIndex); the result is the file's
  // page count. The stream operations frame the data with the "TIFF" stream
  // header when StreamHeaders is set.
  int LoadFromFileTIFF(const std::string& fileName);
  int LoadFromStreamTIFF(platform::TStream& stream);
  void SaveToFileTIFF(const std::string& fileName);
  void SaveToStreamTIFF(platform::TStream& stream);
  void LoadFromFileTGA(const std::string& fileName);
  void LoadFromStreamTGA(platform::TStream& stream);
  void SaveToFileTGA(const std::string& fileName);
  void SaveToStreamTGA(platform::TStream& stream);
  void LoadFromFilePCX(const std::string& fileName);
  void LoadFromStreamPCX(platform::TStream& stream);
  void SaveToFilePCX(const std::string& fileName);
  void SaveToStreamPCX(platform::TStream& stream);
  void LoadFromFileDCX(const std::string& fileName);
  void LoadFromStreamDCX(platform::TStream& stream);
  // A page goes in before page DcxImageIndex; the stream save starts from
  // an empty stream, so there the index must be 0 or past the end.
  void SaveToFileDCX(const std::string& fileName);
  void SaveToStreamDCX(platform::TStream& stream);
  void LoadFromFilePNM(const std::string& fileName);
  void LoadFromStreamPNM(platform::TStream& stream);
  void SaveToFilePNM(const std::string& fileName);
  void SaveToStreamPNM(platform::TStream& stream);
  void LoadFromFileWBMP(const std::string& fileName);
  void LoadFromStreamWBMP(platform::TStream& stream);
  void SaveToFileWBMP(const std::string& fileName);
  void SaveToStreamWBMP(platform::TStream& stream);
  void LoadFromFileICO(const std::string& fileName);
  void LoadFromStreamICO(platform::TStream& stream);
  void LoadFromFileCUR(const std::string& fileName);
  void LoadFromStreamCUR(platform::TStream& stream);
  // One image per leading IcoSizes pair of width above 0, at its IcoBitCounts.
  void SaveToFileICO(const std::string& fileName);
  void SaveToStreamICO(platform::TStream& stream);
  // One page holding the picture, laid out by the record's Ps and Pdf fields.
  void SaveToFilePS(const std::string& fileName);
  void SaveToStreamPS(platform::TStream& stream);
  void SaveToFilePDF(const std::string& fileName);
  void SaveToStreamPDF(platform::TStream& stream);
  // Into the target as it is sized and formatted, by the record's Raw fields.
  void LoadFromFileRawBitmap(const std::string& fileName);
  void LoadFromStreamRawBitmap(platform::TStream& stream);
  // JPEG 2000 files (JP2) and code streams (J2K): one reader for both, the
  // type set by the operation called; the saves write 24-bit pictures.
  void LoadFromFileJP2(const std::string& fileName);
  void LoadFromFileJ2K(const std::string& fileName);
  void LoadFromStreamJP2(platform::TStream& stream);
  void LoadFromStreamJ2K(platform::TStream& stream);
  void SaveToFileJP2(const std::string& fileName);
  void SaveToFileJ2K(const std::string& fileName);
  void SaveToStreamJP2(platform::TStream& stream);
  void SaveToStreamJ2K(platform::TStream& stream);
  // The merged picture of a PSD document. With PsdLoadLayers and a full
  // image view attached a load makes the document's layers the view's layers
  // (PsdReplaceLayers: in place of the view's own, else after them); when the
  // views have not started up it raises EIEPsdLayersNotLoaded and changes
  // nothing. A save with a full image view attached writes the view's layers
  // and all of them drawn into one as the merged picture (raising
  // EIEPsdLayersNotSaved when the views have not started up); otherwise the
  // target alone.
  void LoadFromFilePSD(const std::string& fileName);
  void LoadFromStreamPSD(platform::TStream& stream);
  void SaveToFilePSD(const std::string& fileName);
  void SaveToStreamPSD(platform::TStream& stream);
  // An HD Photo picture, saved at HdpImageQuality or losslessly.
  void LoadFromFileHDP(const std::string& fileName);
  void LoadFromStreamHDP(platform::TStream& stream);
  void SaveToFileHDP(const std::string& fileName);
  void SaveToStreamHDP(platform::TStream& stream);
  // Vector objects (ioIEV), layers (ioLYR) or both (ioALL): into the
  // attached view when it is of the class that holds them; a file is
  // otherwise drawn flat into the target, a stream is refused. Aborting
  // when nothing was taken; a damaged file or stream raises.
  void LoadFromFileVectorsLayers(const std::string& fileName, int fileType);
  void LoadFromStreamVectorsLayers(platform::TStream& stream, int fileType);
  // A camera raw picture (read only), by the record's Raw fields.
  void LoadFromFileRAW(const std::string& fileName);
  void LoadFromStreamRAW(platform::TStream& stream);
  // Frame ImageIndex of a DICOM file (read only).
  void LoadFromFileDICOM(const std::string& fileName);
  void LoadFromStreamDICOM(platform::TStream& stream);

  // ---- Metafiles ----
  // Draws Metafile into the target at Width x Height: a negative side
  // follows the other in the metafile's proportions, both negative keep its
  // natural size, and neither side passes IEMetafileRasterLimit. With
  // WithAlpha what the metafile does not paint is transparent. A metafile
  // without size sets Aborting; a zero side leaves everything as it was.
  // Raises EInvalidGraphic when the player fails, the picture unchanged.
  void RenderMetafile(const platform::TMetafile& metafile, int width, int height, bool withAlpha);
  // The same from a file or from the stream's position; they raise
  // EInvalidGraphic (with Aborting, after OnFinishWork) for data that is not
  // a metafile the player reads (enhanced metafiles have none here).
  void ImportMetafile(const std::string& name, int width, int height, bool withAlpha);
  void ImportMetafileStream(platform::TStream& stream, int width, int height, bool withAlpha);
  // Params of a metafile at its natural size, the target untouched.
  void ReadMetafileParams(platform::TStream& stream);

  // ---- Video and media files, one frame at a time ----
  // AVI files: OpenAVIFile answers the frame count (0 and Aborting when the
  // file cannot be opened or has no video stream) and sets AviFrameCount and
  // AviFrameDelayTime; LoadFromAVI reads frame FrameIndex into the target
  // (Aborting when there is no such frame or it cannot be decoded; the
  // target is then unchanged); CloseAVIFile lets the file go.
  int OpenAVIFile(const std::string& name);
  // The most pixels a frame of a video that OpenAVIFile (and so
  // LoadFromFile) decodes may have: a video's whole bound for a picture the
  // user opens; readers that only show or sign a video small give the
  // preview's (platform::kMediaPreviewFramePixels). Past it MediaFailure
  // says the frames are too large.
  int64_t MediaFramePixels = platform::kMediaFramePixels;
  void CloseAVIFile();
  void LoadFromAVI(uint32_t frameIndex);
  // Any other video or media file the system's decoders read: the frame
  // count (0 and Aborting when there is none), MediaFrameCount and the frame
  // size in Params; LoadMediaFrame reads frame FrameIndex into the target and
  // sets ImageIndex and MediaFrameDelayTime (Aborting when the frame cannot
  // be had). Both run on the caller's thread. These serve the roads that
  // show a video small (previews, thumbnails, frame counts): frames past a
  // preview's bound of pixels are not decoded (MediaFailure says so).
  // Both openings tell OnProgress how far they have read the file (a
  // file that states no frame count is read through to count them), a
  // Cancel (Aborting raised, from OnProgress too) ending them at once.
  int OpenMediaFile(const std::string& name);
  // Set by a view that shows the frames of one video the user opened:
  // each frame's read has a read in full's processor time, since a frame
  // deep in a long key-frame interval decodes every frame before it; the
  // frames' pixels and the memory stay a preview's.
  bool MediaFramesOfOneVideo = false;
  void LoadMediaFrame(int frameIndex);
  void CloseMediaFile();
  bool IsMediaFileOpen() const { return media_ != nullptr; }
  // The component's capture and playback object, made on first use. While a
  // view that takes them is attached, that view is its notify window: its
  // new frames (IEM_NEWFRAME) and graph events (IEM_EVENT) reach the view on
  // the view's own thread (TIEAttachedView::DShowMessage), and video it
  // renders shows there.
  TIEDirectShow& GetDShowParams();
  // The capture object, or null when none was made yet.
  TIEDirectShow* DShowParamsIfMade() const { return dshow_.get(); }
  // Tells the capture object the attached view again as its notify window.
  void UpdateDirectShowNotifyWindow();

  // ---- Parameters only ----
  virtual void ParamsFromFile(const std::string& fileName);
  virtual void ParamsFromFileFormat(const std::string& fileName, int fileType);
  virtual void ParamsFromStream(platform::TStream& stream);
  virtual void ParamsFromStreamFormat(platform::TStream& stream, int fileType);
  virtual void ParamsFromBuffer(const void* buffer, int64_t size, int fileType);

  // ---- Progress, completion, views ----
  virtual void DoProgress(platform::TObject* sender, int percent);
  virtual void DoFinishWork();
  virtual void UpdateViewDPI();
  void UpdateAttached();
  // Whether a PSD load puts the document's layers into the attached image
  // view; raises EIEPsdLayersNotLoaded when it should but the views did not
  // start up.
  bool PsdLayersIntoView();
  void ReadPsd(platform::TStream& stream, TIEProgressRecord& progress, bool intoView);
  void WritePsd(platform::TStream& stream, TIEProgressRecord& progress);
  // Returns when no worker thread of the component is left. RaiseAbort stops
  // the running operation and drops those still waiting (they end with
  // Aborting and OnFinishWork). Never call it from an operation of the
  // component's own: it would wait for itself.
  void WaitThreads(bool raiseAbort);
  // True on a worker thread of this component.
  bool IsInsideIOThread() const;
  int ThreadCount() const;
  // The save-parameters preview dialog for the pages given (DialogPages
  // bits): true when it closed with OK, or when OnDoPreviews handled it.
  // Raises EInvalidOperation when the library has no such dialog.
  virtual bool DoPreviews(uint16_t pages);

  // ---- Acquisition ----
  virtual void ReceiveAcquiredBitmap(TIEBitmap* acquired, TIOParamsVals*& paramsRef);
  virtual void DoAcquireBitmap(TIEBitmap* bitmap, bool& handled);
  // The image-device object, made on first use; its progress goes to
  // OnProgress and it is told to stop while Aborting is raised.
  virtual TIEWia& GetWIAParams();

  // ---- Resolution ----
  void ApplyDefaultDPI();
  void AdjustDPI();

 protected:
  // Every public load and save starts with this: when AsyncMode applies it
  // hands Operation (the same call, with copies of its arguments) to a new
  // worker thread and answers true, and the caller returns at once (an
  // operation with a result answers -1). Otherwise it waits for the worker
  // threads still running and answers false, and the caller does the work.
  bool HandOff(std::function<void()> operation);
  // Runs Call on the component's own thread when the caller is a worker,
  // else at once.
  void OnOwnThread(std::function<void()> call);
  // On a worker thread of the component: notes a finish for the end of the
  // operation and answers true.
  bool HoldFinish() const;
  // Sends one held finish with the operation's failure (empty: none).
  void PostFinish(const std::string& failure);

  // The steps every per-format load and save shares. Read runs the format's
  // reader on the prepared stream; Write its writer. The file variants open
  // or create the file themselves (a file that cannot be opened raises).
  // Without Resolution a load leaves the record's resolution as the reader
  // left it (no default, no adjustment, nothing told to the view).
  using TReadStep = std::function<void(platform::TStream& stream, TIEProgressRecord& progress)>;
  using TWriteStep = std::function<void(platform::TStream& stream, TIEProgressRecord& progress)>;
  void LoadFrameFile(const std::string& fileName, int fileType, bool buffered,
                     const TReadStep& read, bool resolution = true);
  void LoadFrameStream(platform::TStream& stream, int fileType, bool buffered,
                       const TReadStep& read, bool resolution = true);
  void SaveFrameFile(const std::string& fileName, int fileType, bool convertTo24,
                     const TWriteStep& write);
  void SaveFrameStream(platform::TStream& stream, int fileType, bool convertTo24,
                       const TWriteStep& write);

  // The library's own per-format operations, by type id; false when the
  // format has none yet, so the caller falls back to what the registry offers.
  virtual bool LoadInternalFile(int fileType, const std::string& fileName);
  virtual bool LoadInternalStream(int fileType, platform::TStream& stream);
  virtual bool SaveInternalFile(int fileType, const std::string& fileName);
  virtual bool SaveInternalStream(int fileType, platform::TStream& stream);
  virtual bool ParamsInternal(int fileType, platform::TStream& stream);
  // Reads a TIFF page into the target, its alpha samples into its alpha
  // channel; the result is the page count.
  int ReadTiffPage(platform::TStream& stream, TIEProgressRecord& progress, bool relativeOffsets);

  TIEProgressRecord MakeProgress();
  int ComposeGifFrames(platform::TStream& stream, TIEProgressRecord& progress);
  // False (after DoFinishWork when asked) when there is no target.
  bool CheckTargetBitmap(bool finishWhenMissing = true);
  void ConvertTargetTo24();

 private:
  struct TThreadList;
  friend class TIEIOThread;
  static std::shared_ptr<TThreadList> NewThreadList();
  void ViewBitmapChanged(platform::TObject* sender, bool destroying);
  void Unregister();
  // Sends the capture object's notices to View (null: nowhere); returns once
  // the playing thread has stopped posting to the view it had.
  void RelayDShowTo(TIEAttachedView* view);
  void FreeOwnTarget();
  void NewOwnTarget();
  void DetachTImage();
  void SaveToTextNow(const std::string& fileName, int fileType, int textKind);
  void RegistryLoadFile(const std::string& fileName, const TIEFileFormatInfo& info);
  void ParamsFromStreamWith(platform::TStream& stream, int fileType);
  void SetGifBackground();
  void WriteIcoSizes(platform::TStream& stream, TIEProgressRecord& progress);
  // Frame Index of Media into the target as a 24-bit picture with the
  // default resolution; false (target unchanged) when it cannot be had.
  bool ReadMediaFrameInto(platform::TMediaFile& media, int64_t index);
  platform::TMediaRoad MediaRoad();
  void LoadAVIFileFrame(const std::string& fileName);

  platform::TObject* owner_;
  TIEBitmap* target_ = nullptr;
  bool ownsTarget_ = false;
  platform::TBitmap* attachedTBitmap_ = nullptr;
  TIEAttachedView* view_ = nullptr;
  void* viewRegistration_ = nullptr;
  platform::TColor background_ = 0;
  uint8_t monoConversionMode_ = 1;
  platform::TImage* tImage_ = nullptr;
  // Gives the control's free notification back; set while one is attached.
  std::function<void()> detachTImage_;
  std::unique_ptr<TIOParamsVals> params_;
  // Shared with the worker threads, which may still be leaving it after the
  // component has gone.
  std::shared_ptr<TThreadList> threads_;
  std::unique_ptr<platform::TPostTarget> poster_;
  std::string workerFailure_;  // written on the component's own thread only
  std::string paramsFailure_;
  std::string mediaFailure_;
  bool mediaCountEstimated_ = false;
  TIETWainParams twainParams_{this, false};
  TIOPrintPreviewParams printPreviewParams_;
  platform::TFont previewFont_;
  std::unique_ptr<TIEWia> wia_;
  std::unique_ptr<platform::TMediaFile> avi_, media_;
  std::unique_ptr<TIEDirectShow> dshow_;
  // Shared with the capture object's callbacks and the calls they posted.
  double mediaFrameTime_ = 0;  // milliseconds a frame of media_
};

// How many pages, frames or images the file of that name holds: by its
// extension, the page count of TIFF, DCX and DICOM files and the image count
// of icons (these raise when the file cannot be opened), the frame count of
// GIF files (0 when unreadable), of HD Photo files (0 when the codec refuses
// the file, raising when it cannot be opened or the helper gives no answer), 1 for the other
// registered formats without opening the file, and for any other name the frame count of it as a
// video or media file (0 when the decoders cannot read it).
int GetFileFrameCount(const std::string& name);
int GetTiffFilePageCount(const std::string& name);
int GetGifFileFrameCount(const std::string& name);
int GetDcxFilePageCount(const std::string& name);
int GetIcoFileImageCount(const std::string& name);

}  // namespace imaging
