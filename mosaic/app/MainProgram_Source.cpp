// Reading a source picture with the progress window: the header first, so
// that a picture the machine cannot hold is refused before it is decoded;
// the decode on the image library's worker thread while this thread keeps
// the windows painted and watches the Cancel button; then the turn into
// 32-bit pixels, a band of rows at a time, into a picture whose memory is
// taken as its rows are written, so that a Cancel stops the taking too.
#include <QApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <new>
#include <utility>

#include "bitmap32/BM32.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/MainProgram_Source.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"

namespace mosaic {

int SourceReadBeatMs = 1000;
std::function<std::chrono::steady_clock::time_point()> SourceReadClock = [] {
  return std::chrono::steady_clock::now();
};

namespace {

// How often the Cancel button is looked at while the worker decodes.
constexpr int CancelPollMs = 50;

// The key of the reading step's words in the progress window.
constexpr int ReadingKey = 389;

void SetProgress(int value) {
  if (CurrentProgressBar) CurrentProgressBar->setValue(value);
}

// The load goes on until its Cancel is pressed or the program quits, which
// leaves no window to show the picture in.
bool Continues() {
  return ContinueFlag && !platform::Application.Terminated();
}

// Decodes FileName as FileType into Picture on a worker thread, the events
// of this thread running meanwhile. False when the read failed (Failure:
// what the reader raised, if anything) or the Cancel button stopped it
// (Cancelled tells which).
bool DecodeWithProgress(const std::string& fileName, int fileType, imaging::TIEBitmap& picture,
                        bool& damaged, std::string& leftOut, bool& cancelled,
                        std::string& failure) {
  auto io = imaging::TImagingIO::CreateForBitmap(&picture);
  // A photo taken with the camera turned is used as its owner saw it.
  io->Params().SetEnableAdjustOrientation(true);
  io->AsyncMode = true;
  QEventLoop loop;
  bool finished = false;
  bool told = false;
  io->OnProgress = [&told](platform::TObject*, int percent) {
    told = true;
    // Back from running to and fro (below) to the share read.
    if (CurrentProgressBar && CurrentProgressBar->maximum() == 0)
      CurrentProgressBar->setRange(0, 100);
    SetProgress(percent);
  };
  // A reader may tell nothing for long (a JPEG 2000 picture's decoder
  // hands the picture over only when it is done): the window still shows
  // that the read goes on, its bar running to and fro and its words
  // counting the seconds.
  const auto begun = SourceReadClock();
  QTimer beat;
  beat.setInterval(std::max(SourceReadBeatMs, 1));
  QObject::connect(&beat, &QTimer::timeout, &loop, [&] {
    if (std::exchange(told, false)) return;
    if (CurrentProgressBar) CurrentProgressBar->setRange(0, 0);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(SourceReadClock() - begun).count();
    SetProgressText(Lang(ReadingKey) + "... " + std::to_string(seconds) + " s");
  });
  io->OnFinishWork = [&](platform::TObject*) {
    finished = true;
    loop.quit();
  };
  // Stops the reader between rows and waits for its thread.
  auto cancel = [&] {
    io->WaitThreads(true);
    cancelled = true;
  };
  QTimer poll;
  poll.setInterval(CancelPollMs);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!Continues()) {
      cancel();
      loop.quit();
    }
  });
  // A click on Cancel ends the wait at once, not at the next look; the
  // reader is stopped once the loop is left.
  if (QPushButton* button = ProgressWindow ? ProgressWindow->findChild<QPushButton*>() : nullptr)
    QObject::connect(button, &QPushButton::clicked, &loop, &QEventLoop::quit);
  io->LoadFromFileFormat(fileName, fileType);
  poll.start();
  beat.start();
  if (!finished && !cancelled) loop.exec();
  poll.stop();
  beat.stop();
  if (CurrentProgressBar && CurrentProgressBar->maximum() == 0)
    CurrentProgressBar->setRange(0, 100);
  // The loop also ends when the program quits (and does not even run once
  // it has been asked to): the worker may still be writing the picture.
  if (!finished && !cancelled) cancel();
  if (cancelled) return false;
  damaged = io->Params().Damaged;
  leftOut = io->Params().LeftOut;
  failure = io->WorkerFailure();
  return !io->Aborting && failure.empty() && !picture.IsEmpty();
}

}  // namespace

void TForm1::RemakeWorkSourceShown() {
  // A build's progress window still up tells this step too; otherwise it
  // has a window of its own.
  const bool own = !ProgressWindow || !ProgressWindow->isVisible();
  if (own)
    ShowProgress(Lang(280) + ": " + std::filesystem::path(SourceFileName).filename().string(),
                 std::max(CropRect.Height(), 1));
  else
    SetProgressMax(std::max(CropRect.Height(), 1));
  // Its own window goes however the copy ends (the memory may not hold it).
  struct TCloser {
    bool own;
    ~TCloser() {
      if (own) CloseProgress();
    }
  } closer{own};
  SetProgressText(Lang(391) + "...");
  if (QPushButton* cancel = ProgressWindow->findChild<QPushButton*>()) cancel->setEnabled(false);
  CopyRect32(*WorkSource32, *LoadedSource32, CropRect, [](int rows) {
    SetProgress(rows);
    QApplication::processEvents();
    return true;
  });
}

TForm1::TSourceLoad TForm1::LoadSourcePicture(
    const std::string& fileName, bm32::TBitmap32& picture,
    const std::function<void(int width, int height)>& makeRoom) {
  SourceReadFailure.clear();
  const TSourceHeader header = ReadSourceHeader(fileName);
  if (!header.Read) {
    SourceReadFailure = SourceUnreadableReason(fileName, header.Failure);
    return TSourceLoad::Unreadable;
  }
  const int64_t need = SourceMemoryNeed(header.Width, header.Height);
  const int64_t limit = SourceMemoryLimit();
  if (need > limit) {
    platform::MessageDlg(SourceRefusalText(fileName, header.Width, header.Height, need, limit),
                         platform::TMsgDlgType::mtError, platform::mbOK);
    return TSourceLoad::Refused;
  }
  if (makeRoom) makeRoom(header.Width, header.Height);

  // The progress window stays up for what the caller does with the picture.
  ShowProgress(Lang(280) + ": " + std::filesystem::path(fileName).filename().string(), 100);
  BeginSourceStep(TSourceStep::Reading, 100);
  QApplication::processEvents();

  bool damaged = false, cancelled = false;
  {
    // In memory, or in a temporary file when larger than the container's
    // threshold; either way it goes as soon as its rows are turned.
    imaging::TIEBitmap decoded;
    SourceLeftOut.clear();
    std::string failure;
    if (!DecodeWithProgress(fileName, header.FileType, decoded, damaged, SourceLeftOut, cancelled,
                            failure)) {
      if (cancelled) return TSourceLoad::Cancelled;
      SourceReadFailure = SourceUnreadableReason(fileName, failure);
      return TSourceLoad::Unreadable;
    }
    // The header may have told another size than the pixels have.
    if (SourceMemoryNeed(decoded.Width(), decoded.Height()) > limit) {
      CloseProgress();
      platform::MessageDlg(
          SourceRefusalText(fileName, decoded.Width(), decoded.Height(),
                            SourceMemoryNeed(decoded.Width(), decoded.Height()), limit),
          platform::TMsgDlgType::mtError, platform::mbOK);
      return TSourceLoad::Refused;
    }
    BeginSourceStep(TSourceStep::Converting, std::max(decoded.Height(), 1));
    if (!CopySourcePicture(decoded, picture, [](int done) {
          SetProgress(done);
          QApplication::processEvents();
          return Continues();
        }))
      return TSourceLoad::Cancelled;
  }
  return damaged ? TSourceLoad::Damaged : TSourceLoad::Loaded;
}

void TForm1::RethrowSourceFailure(const std::string& fileName) {
  // The system's words ("Can't allocate the DIB handle") tell the user
  // nothing.
  const auto outOfMemory = [&] {
    KeepSourceForNextStart(fileName, false);
    return platform::EOutOfMemory(SourceOutOfMemoryText(fileName));
  };
  try {
    throw;
  } catch (const platform::EOutOfMemory&) {
    throw outOfMemory();
  } catch (const std::bad_alloc&) {
    throw outOfMemory();
  }
}

}  // namespace mosaic
