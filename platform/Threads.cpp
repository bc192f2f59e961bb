#include "platform/Threads.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QtGlobal>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace platform {

TPostTarget::TPostTarget() : owner_(std::this_thread::get_id()) {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) throw EOutOfMemory("No descriptor left to post calls with");
  notifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { RunPosted(); });
}

TPostTarget::~TPostTarget() {
  notifier_.reset();
  ::close(wakeFd_);
}

void TPostTarget::Post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> l(lock_);
    calls_.push_back(std::move(call));
  }
  const uint64_t one = 1;
  // A full counter already wakes the owner: nothing is lost when this fails.
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void TPostTarget::RunPosted() {
  uint64_t count;
  [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
  std::function<void()> call;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (calls_.empty()) return;
    call = std::move(calls_.front());
    calls_.pop_front();
    // One call a wake-up, the rest asked for again first: the call may run
    // an event loop of its own (a modal window) or destroy this receiver,
    // so nothing here touches the receiver after it.
    if (!calls_.empty()) {
      const uint64_t one = 1;
      n = ::write(wakeFd_, &one, sizeof one);
    }
  }
  // Nothing may unwind through the event loop: without the window layer's
  // handler, the failure is told on the error output.
  try {
    RunHandler(call);
  } catch (const std::exception& e) {
    qWarning("%s", e.what());
  } catch (...) {
    qWarning("A posted call failed");
  }
}

}  // namespace platform
