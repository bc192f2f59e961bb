// The analysis of a tile library on every processor: workers read and sign
// the tiles while the calling thread reports the progress in tile order and
// takes the cancel.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LibraryMgt.h"
#include "mosaic/engine/MainProgram_Source.h"
#include "platform/Graphics.h"
#include "platform/MediaFile.h"
#include "platform/SysUtils.h"
#include "platform/System.h"

namespace mosaic {

namespace {

thread_local TTileReadStop* CurrentReadStop = nullptr;

// What a read the memory could not hold says; a whole read adds the size.
constexpr const char* kNoMemoryWords = "the memory free now cannot hold the picture";

// One read through the image library, by the name's extension or, with
// FileType, as that format. False when the picture was not read; Failure
// then holds the reader's words for it, if it gave any, and Irreducible
// tells a reduced read refused because the picture's coding allows none
// within the reader's budget. Stop, when given, ends the read at once.
bool ReadTilePicture(const std::string& fileName, int fileType, platform::TBitmap& picture,
                     int minWidth, int minHeight, bool& damaged, std::string& failure,
                     bool& irreducible, TTileReadStop* stop) {
  irreducible = false;
  // A bitmap and reader of its own (no view), so workers can load at once.
  imaging::TIEBitmap image;
  image.SetLocation(imaging::ieTBitmap);
  auto io = imaging::TImagingIO::CreateForBitmap(&image);
  // A photo taken with the camera turned is signed and placed as its owner
  // saw it; a reduced read asks its size of the upright picture.
  io->Params().SetEnableAdjustOrientation(true);
  // A video among the tiles is signed and placed small, never seen whole:
  // its frames are held to a preview's bound like every other small view.
  io->MediaFramePixels = platform::kMediaPreviewFramePixels;
  if (minWidth > 0 && minHeight > 0) {
    io->Params().JpegScale = 0;
    io->Params().Width = minWidth;
    io->Params().Height = minHeight;
  }
  failure.clear();
  struct TWatch {
    TTileReadStop* stop;
    imaging::TIEAbortFlag* flag;
    ~TWatch() {
      if (stop) stop->Unwatch(flag);
    }
  } watch{stop, &io->Aborting};
  if (stop && !stop->Watch(&io->Aborting)) {
    failure = "the read was stopped";
    return false;
  }
  try {
    if (fileType == imaging::ioUnknown)
      io->LoadFromFile(fileName);
    else
      io->LoadFromFileFormat(fileName, fileType);
  } catch (const std::bad_alloc&) {
    failure = kNoMemoryWords;
    return false;
  } catch (const std::exception& e) {
    failure = e.what();
    return false;
  }
  if (io->Aborting || !image.GetTBitmap()) {
    const imaging::TIOParamsVals& p = io->Params();
    if (p.TooLargeToPreview && !p.PreviewRefusal.empty())
      failure = p.PreviewRefusal;
    else
      failure = io->MediaFailure();
    irreducible = minWidth > 0 && minHeight > 0 && p.TooLargeToPreview && p.CodingCannotReduce;
    return false;
  }
  picture.Assign(image.GetTBitmap());
  damaged = io->Params().Damaged;
  return true;
}

// The memory the whole reads under way hold between them, and the end of
// one, which a read waiting for room (or a stop) is told of.
std::mutex WholeReadsLock;
std::condition_variable WholeReadsChanged;
int64_t WholeReadsHeld = 0;
int WholeReadsRunning = 0;

// FileName read whole (as FileType) where a reduced read was refused for a
// coding that allows none: as a source is read, the memory its size needs
// checked first against the machine's, and the memory of the reads at once
// held within the machine's between them.
TTileRead ReadTileWhole(const std::string& fileName, int fileType, platform::TBitmap& picture) {
  const TSourceHeader header = ReadSourceHeader(fileName);
  if (!header.Read) return TTileRead::Refused(SourceUnreadableReason(fileName, header.Failure));
  const int64_t need = SourceMemoryNeed(header.Width, header.Height);
  const int64_t limit = SourceMemoryLimit();
  const std::string size = std::to_string(header.Width) + " x " + std::to_string(header.Height);
  if (need > limit)
    return TTileRead::Refused("the picture of " + size + " needs " + MemoryAmountText(need) +
                              " to be read whole, more than the " + MemoryAmountText(limit) +
                              " of the machine");
  TTileReadStop* stop = CurrentReadStop;
  {
    std::unique_lock<std::mutex> guard(WholeReadsLock);
    WholeReadsChanged.wait(guard, [&] {
      return (stop && stop->Stopped()) || WholeReadsRunning == 0 || WholeReadsHeld + need <= limit;
    });
    if (stop && stop->Stopped()) return TTileRead::Refused("the read was stopped");
    WholeReadsHeld += need;
    ++WholeReadsRunning;
  }
  struct TRelease {
    int64_t need;
    ~TRelease() {
      {
        std::lock_guard<std::mutex> guard(WholeReadsLock);
        WholeReadsHeld -= need;
        --WholeReadsRunning;
      }
      WholeReadsChanged.notify_all();
    }
  } release{need};
  bool damaged = false, irreducible = false;
  std::string failure;
  try {
    if (!ReadTilePicture(fileName, fileType, picture, 0, 0, damaged, failure, irreducible, stop))
      return TTileRead::Refused(SourceUnreadableReason(fileName, failure));
  } catch (const std::bad_alloc&) {
    // The picture's own copy, past the decode.
    return TTileRead::Refused(std::string(kNoMemoryWords) + " of " + size);
  }
  return TTileRead(true, damaged);
}

}  // namespace

void TTileReadStop::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    for (imaging::TIEAbortFlag* flag : watched_) *flag = true;
  }
  // A read waiting for the memory of others gives up too.
  { std::lock_guard<std::mutex> guard(WholeReadsLock); }
  WholeReadsChanged.notify_all();
}

bool TTileReadStop::Stopped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stopped_;
}

bool TTileReadStop::Watch(imaging::TIEAbortFlag* flag) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopped_) {
    *flag = true;
    return false;
  }
  watched_.push_back(flag);
  return true;
}

void TTileReadStop::Unwatch(imaging::TIEAbortFlag* flag) {
  std::lock_guard<std::mutex> guard(lock_);
  std::erase(watched_, flag);
}

TTileReadStopScope::TTileReadStopScope(TTileReadStop* stop) : previous_(CurrentReadStop) {
  CurrentReadStop = stop;
}

TTileReadStopScope::~TTileReadStopScope() {
  CurrentReadStop = previous_;
}

TTileRead LoadTilePictureAtLeast(const std::string& fileName, platform::TBitmap& picture,
                                 int minWidth, int minHeight) {
  if (fileName.empty()) return TTileRead::Refused("the picture has no file name");
  bool damaged = false, irreducible = false;
  std::string failure;
  if (ReadTilePicture(fileName, imaging::ioUnknown, picture, minWidth, minHeight, damaged, failure,
                      irreducible, CurrentReadStop))
    return TTileRead(true, damaged);
  if (irreducible) return ReadTileWhole(fileName, imaging::ioUnknown, picture);
  // A picture saved under another format's extension is read as what it
  // holds; one whose content names no other format stays unread.
  const int content = imaging::FindFileFormat(fileName, false);
  const imaging::TIEFileFormatInfo* named =
      imaging::FindFileFormatByExtension(platform::LowerCase(platform::ExtractFileExt(fileName)));
  if (content == imaging::ioUnknown || content == imaging::ioAVI ||
      (named && named->FileType == content))
    return TTileRead::Refused(SourceUnreadableReason(fileName, failure));
  if (!ReadTilePicture(fileName, content, picture, minWidth, minHeight, damaged, failure,
                       irreducible, CurrentReadStop))
    return irreducible ? ReadTileWhole(fileName, content, picture)
                       : TTileRead::Refused(SourceUnreadableReason(fileName, failure));
  return TTileRead(true, damaged);
}

TTileRead LoadTilePicture(const std::string& fileName, platform::TBitmap& picture) {
  return LoadTilePictureAtLeast(fileName, picture, 0, 0);
}

TTileLoader AnalysisTileLoader(float cellAspect) {
  // The crop of a W x H picture is min(W, H a) x min(H, W / a).
  const double a = cellAspect > 0 ? cellAspect : 1.0;
  const int minWidth = static_cast<int>(std::ceil(ReducedTileMinSide * std::max(1.0, a)));
  const int minHeight = static_cast<int>(std::ceil(ReducedTileMinSide * std::max(1.0, 1 / a)));
  return [minWidth, minHeight](const std::string& fileName, platform::TBitmap& picture) {
    return LoadTilePictureAtLeast(fileName, picture, minWidth, minHeight);
  };
}

int AnalysisThreads() {
  // The processors this process may run on, so an affinity mask is respected.
  return platform::ProcessorCount();
}

namespace {

// The signature of one tile, or an invalid one when its picture cannot be
// read (Failure says why). A picture read in part is signed as it was read,
// and Damaged says so.
TColorGrid SignTile(const std::string& name, float cellAspect, const TTileLoader& loader,
                    platform::TBitmap& picture, uint8_t& damaged, std::string& failure) {
  TTileRead read;
  try {
    read = loader(name, picture);
  } catch (const platform::Exception& e) {
    read = TTileRead::Refused(e.Message());
  }
  damaged = read.Read && read.Damaged;
  if (!read) {
    failure = read.Failure.empty() ? "the picture could not be read" : read.Failure;
    return TColorGrid{};
  }
  const platform::TRect r = AspectCropRect(picture.Width(), picture.Height(), cellAspect);
  return MeasureColorGrid(picture, r.Left, r.Top, r.Width(), r.Height());
}

// Tiles handed out to the workers one at a time, and the run of finished
// tiles from the first, which is what the progress may report.
struct TSharedWork {
  std::atomic<int> next{1};
  std::atomic<bool> stop{false};
  TTileReadStop readStop;  // raised with stop, for the reads under way
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint8_t> finished;  // by tile number
  int finishedRun = 0;            // tiles 1..finishedRun are all finished
  int workersLeft = 0;
  std::exception_ptr error;
};

void RunWorker(TSharedWork& shared, std::vector<TColorGrid>& grids, std::vector<uint8_t>& damaged,
               std::vector<std::string>& failures, const std::vector<std::string>& names,
               float cellAspect, const TTileLoader& loader) {
  platform::TBitmap picture;
  const int count = static_cast<int>(grids.size()) - 1;
  TTileReadStopScope scope(&shared.readStop);
  try {
    for (int i = shared.next++; i <= count && !shared.stop; i = shared.next++) {
      grids[i] = SignTile(names[i], cellAspect, loader, picture, damaged[i], failures[i]);
      std::lock_guard<std::mutex> guard(shared.lock);
      shared.finished[i] = 1;
      while (shared.finishedRun < count && shared.finished[shared.finishedRun + 1])
        ++shared.finishedRun;
      shared.changed.notify_one();
    }
  } catch (...) {
    std::lock_guard<std::mutex> guard(shared.lock);
    if (!shared.error) shared.error = std::current_exception();
    shared.stop = true;
  }
  if (shared.stop) shared.readStop.Stop();
  std::lock_guard<std::mutex> guard(shared.lock);
  --shared.workersLeft;
  shared.changed.notify_one();
}

// Signs tiles 1..Count into Grids, marking Damaged those read in part and
// giving the Failures of those not read; false when Progress asked to stop.
bool SignAllTiles(std::vector<TColorGrid>& grids, std::vector<uint8_t>& damaged,
                  std::vector<std::string>& failures, const std::vector<std::string>& names,
                  float cellAspect, const TTileLoader& loader, const TTileProgress& progress,
                  int threads) {
  const int count = static_cast<int>(grids.size()) - 1;
  // Even one thread reads apart from the caller, whose events (and Cancel)
  // go on while a picture read whole takes seconds.
  threads = std::clamp(threads > 0 ? threads : AnalysisThreads(), 1, std::max(count, 1));
  TSharedWork shared;
  shared.finished.assign(count + 1, 0);
  shared.workersLeft = threads;
  std::vector<std::thread> workers;
  // Whatever ends this function (a progress or a thread start that raises
  // included), no worker outlives it.
  struct TJoiner {
    TSharedWork& shared;
    std::vector<std::thread>& workers;
    ~TJoiner() {
      shared.stop = true;
      shared.readStop.Stop();
      for (std::thread& w : workers)
        if (w.joinable()) w.join();
    }
  } joiner{shared, workers};
  workers.reserve(threads);
  for (int t = 0; t < threads; ++t)
    workers.emplace_back(RunWorker, std::ref(shared), std::ref(grids), std::ref(damaged),
                         std::ref(failures), std::cref(names), cellAspect, std::cref(loader));
  bool completed = true;
  int reported = 0;
  std::unique_lock<std::mutex> guard(shared.lock);
  while (reported < count && !shared.error) {
    // A slow tile still lets the caller see its events and the cancel.
    const bool moved = shared.changed.wait_for(guard, std::chrono::milliseconds(50), [&] {
      return shared.finishedRun > reported || shared.workersLeft == 0;
    });
    if (shared.error) break;
    const int upTo = shared.finishedRun;
    guard.unlock();
    if (!moved && progress && !progress(reported)) completed = false;
    while (completed && reported < upTo) {
      ++reported;
      if (progress && !progress(reported)) completed = false;
    }
    guard.lock();
    if (!completed) break;
  }
  guard.unlock();
  shared.stop = true;
  // A Cancel or a failure ends a picture still being read at once.
  if (!completed || shared.error) shared.readStop.Stop();
  for (std::thread& w : workers) w.join();
  if (shared.error) std::rethrow_exception(shared.error);
  return completed;
}

}  // namespace

TAnalysisResult AnalyseLibrary(TTileLibrary& library, const std::string& cacheFileName,
                               float cellAspect, const TTileLoader& loader,
                               const TTileProgress& progress, int threads) {
  TAnalysisResult result;
  if (ReadWriteLibraryCache(library, cacheFileName, 0)) {
    result.Completed = result.FromCache = true;
    return result;
  }
  // Signed into a copy, so that a cancel leaves the caller's tables whole.
  TTileLibrary work = library;
  work.SetTileCount(library.TileCount);
  std::vector<TColorGrid> grids(work.TileCount + 1);
  std::vector<uint8_t> damaged(work.TileCount + 1, 0);
  std::vector<std::string> failures(work.TileCount + 1);
  if (!SignAllTiles(grids, damaged, failures, work.TileNames, cellAspect, loader, progress,
                    threads))
    return result;
  for (int i = 1; i <= work.TileCount; ++i) {
    if (grids[i].Valid) {
      work.StoreSignature(i, grids[i]);
      if (damaged[i]) result.Damaged.push_back(i);
    } else {
      work.MarkUnusable(i);
      result.Unreadable.push_back(i);
      result.UnreadableReasons.push_back(std::move(failures[i]));
    }
  }
  work.SortAndIndex();
  // A cache that did not match the list is replaced, not kept.
  if (platform::FileExists(cacheFileName)) std::remove(cacheFileName.c_str());
  ReadWriteLibraryCache(work, cacheFileName, 1);
  library = std::move(work);
  result.Completed = true;
  return result;
}

}  // namespace mosaic
