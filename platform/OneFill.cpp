// Where a drawing pass runs: on a thread of Qt's global pool, where the
// raster painter fills every span itself, started at once however busy the
// pool is, and kept a moment for the next pass.
#include "platform/OneFill.h"

#include <QCoreApplication>
#include <QPainter>
#include <QRect>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>

namespace platform {
namespace {

// How long a runner waits for the next pass before it leaves the pool: a
// window painted again and again while the mouse drags keeps its runner,
// and a program that waits for the pool's work to end waits at most this
// long for a runner.
constexpr std::chrono::milliseconds kLinger{200};

// One pass: the work and what the runner leaves for the caller. Its mutex
// also orders, for checkers of threads (Qt's own locks are unseen by
// them), what the work left for the caller.
struct TPass {
  explicit TPass(const std::function<void()>& work) : Work(work) {}

  const std::function<void()>& Work;
  std::mutex M;
  std::condition_variable Cv;
  bool Done = false;
  std::exception_ptr Error;

  void Run() {
    try {
      Work();
    } catch (...) {
      Error = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(M);
    Done = true;
    Cv.notify_one();
  }
};

// The threads of Qt's global pool that run the passes. Work given to a
// full pool waits in its queue for a thread to come free, which may never
// happen when the pool's tasks wait for the thread that draws (Qt 6.4
// starts even a reserved thread only under the pool's limit). So a runner
// is queued first in line and the pool told that a thread of its own went
// to sleep, which starts the first queued work at once; as long as the
// runner lives the pool counts one thread less, so that the program's
// tasks get all the threads its limit gives them and no more, and the
// pool's limit and count read as the program left them. Before its thread
// goes back to the pool, the runner is counted again: at the limit the
// pool then lets that thread go, or it takes the next runner, first in
// line. Runners leave when the application ends, before it waits for the
// pool's work.
class TRunners {
 public:
  // Hands Pass to a waiting runner, or to a new one.
  void Run(TPass& pass, QThreadPool& pool) {
    const std::lock_guard<std::mutex> lock(m_);
    queue_.push_back(&pass);
    if (queue_.size() <= waiting_) {
      cv_.notify_one();
      return;
    }
    if (!stopAtExitSet_) {
      stopAtExitSet_ = true;
      stop_ = false;
      qAddPostRoutine([] { Instance().StopAll(); });
    }
    pool.start([this, &pool] { Serve(pool); }, std::numeric_limits<int>::max());
    pool.releaseThread();
  }

  static TRunners& Instance() {
    // Never destroyed: a runner may still wait when the program's statics go.
    static TRunners* runners = new TRunners;
    return *runners;
  }

 private:
  void Serve(QThreadPool& pool) {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      ++waiting_;
      const bool more = cv_.wait_for(lock, kLinger, [this] { return !queue_.empty() || stop_; });
      --waiting_;
      if (!more || queue_.empty()) break;
      TPass* pass = queue_.front();
      queue_.pop_front();
      lock.unlock();
      pass->Run();
      lock.lock();
    }
    pool.reserveThread();
  }

  void StopAll() {
    const std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
    stopAtExitSet_ = false;
    cv_.notify_all();
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<TPass*> queue_;
  size_t waiting_ = 0;
  bool stop_ = false, stopAtExitSet_ = false;
};

// Rows of the window's device in one band: 64 spans at most where a clip
// leaves two pieces of each row.
constexpr int kWindowBandDeviceRows = 32;

}  // namespace

void InWindowBands(QPainter& painter, const QRect& area, const std::function<void()>& draw) {
  if (area.isEmpty()) return;
  // The bands are cut along the device's rows, not the painter's: at a
  // fractional ratio a seam between rows of the painter falls inside a row
  // of the device, whose pixels the bands on either side each took or left
  // as their clips rounded it, and a line drawn across it lost pixels there.
  // Each band's clip is set where the painter's coordinates are the
  // device's, then Draw paints in the painter's own.
  const QTransform world = painter.worldTransform();
  const QTransform toDevice = painter.deviceTransform();
  bool invertible = false;
  const QTransform fromDevice = toDevice.inverted(&invertible);
  if (!invertible) {
    // A transform that flattens everything lays no spans to band.
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    draw();
    painter.restore();
    return;
  }
  const QTransform onDevice = fromDevice * world;
  // A device pixel more each way: a thin line whose end falls on the edge
  // between two device rows lays its end pixel on the row before it.
  const QRect rows = toDevice.mapRect(QRectF(area)).toAlignedRect().adjusted(-1, -1, 1, 1);
  for (int y = rows.top(); y <= rows.bottom(); y += kWindowBandDeviceRows) {
    painter.save();
    painter.setWorldTransform(onDevice);
    painter.setClipRect(
        QRect(rows.left(), y, rows.width(), std::min(kWindowBandDeviceRows, rows.bottom() + 1 - y)),
        Qt::IntersectClip);
    painter.setWorldTransform(world);
    draw();
    painter.restore();
  }
}

void RunAsOneFill(const std::function<void()>& work) {
  QThreadPool* pool = QThreadPool::globalInstance();
  if (!pool || pool->contains(QThread::currentThread()) || !QCoreApplication::instance()) {
    work();
    return;
  }
  TPass pass(work);
  TRunners::Instance().Run(pass, *pool);
  std::unique_lock<std::mutex> lock(pass.M);
  pass.Cv.wait(lock, [&] { return pass.Done; });
  if (pass.Error) std::rethrow_exception(pass.Error);
}

}  // namespace platform
