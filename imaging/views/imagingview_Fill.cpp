// Where a drawing pass runs: on a thread of Qt's global pool, where the
// raster painter fills every span itself, started at once however busy the
// pool is.
#include <QCoreApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "imaging/views/imagingview_p.h"

namespace imaging::viewsdetail {
namespace {

// Qt 6.4 starts work on a reserved thread of its pool only while the pool's
// busy and reserved threads are fewer than its limit; else the work waits in
// the pool's queue for a thread to come free, which may never happen when
// the pool's tasks wait for the thread that draws. So each pass raises the
// limit by one while it runs, for its own thread, and lowers it again before
// that thread goes back to the pool, which then finds itself over the
// program's limit and leaves, or takes the next pass from the queue where a
// thread of the pool's own would still be busy: the program's tasks never
// get more threads than its limit gives them. A limit the program sets
// meanwhile stands, and what the passes added is forgotten.
class TPoolLimit {
 public:
  // Starts Work on a reserved thread of Pool, reserved first: the raised
  // limit then lets no waiting task of the program start in its place.
  void Start(QThreadPool& pool, std::function<void()> work) {
    const std::lock_guard<std::mutex> lock(m_);
    pool.reserveThread();
    const int limit = pool.maxThreadCount();
    if (added_ > 0 && limit != setTo_) added_ = 0;
    ++added_;
    setTo_ = limit + 1;
    pool.setMaxThreadCount(setTo_);
    pool.startOnReservedThread(std::move(work));
  }

  void Lower(QThreadPool& pool) {
    const std::lock_guard<std::mutex> lock(m_);
    if (added_ == 0) return;
    if (pool.maxThreadCount() != setTo_) {
      added_ = 0;
      return;
    }
    --added_;
    --setTo_;
    pool.setMaxThreadCount(setTo_);
  }

 private:
  std::mutex m_;
  int added_ = 0, setTo_ = 0;
};

TPoolLimit& PoolLimit() {
  static TPoolLimit limit;
  return limit;
}

// One pass handed to a thread of the pool. Its mutex also orders, for
// checkers of threads (Qt's own locks are unseen by them), what the caller
// set up before the work and what the work left for the caller.
struct TPass {
  TPass(const std::function<void()>& work, QThreadPool& pool) : Work(work), Pool(pool) {}

  const std::function<void()>& Work;
  QThreadPool& Pool;
  std::mutex M;
  std::condition_variable Cv;
  bool Done = false;
  std::exception_ptr Error;

  void Run() {
    { const std::lock_guard<std::mutex> lock(M); }
    try {
      Work();
    } catch (...) {
      Error = std::current_exception();
    }
    PoolLimit().Lower(Pool);
    const std::lock_guard<std::mutex> lock(M);
    Done = true;
    Cv.notify_one();
  }
};

}  // namespace

void RunAsOneFill(const std::function<void()>& work) {
  QThreadPool* pool = QThreadPool::globalInstance();
  if (!pool || pool->contains(QThread::currentThread()) || !QCoreApplication::instance()) {
    work();
    return;
  }
  TPass pass(work, *pool);
  std::unique_lock<std::mutex> lock(pass.M);
  PoolLimit().Start(*pool, [&pass] { pass.Run(); });
  pass.Cv.wait(lock, [&] { return pass.Done; });
  if (pass.Error) std::rethrow_exception(pass.Error);
}

void RunAsOneFill(QPainter& painter, const std::function<void()>& work) {
  const QPaintEngine* engine = painter.paintEngine();
  if (engine && engine->type() == QPaintEngine::Raster)
    RunAsOneFill(work);
  else
    work();
}

}  // namespace imaging::viewsdetail
