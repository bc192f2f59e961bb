#include "platform/Threads.h"

#include <QObject>
#include <QThread>
#include <QtGlobal>

#include "platform/Classes.h"

namespace platform {

TPostTarget::TPostTarget() : receiver_(std::make_unique<QObject>()) {}

// Deleting the receiver removes the events still posted to it.
TPostTarget::~TPostTarget() = default;

void TPostTarget::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(
      receiver_.get(),
      [call = std::move(call)] {
        // Nothing may unwind through Qt's event loop: without the window
        // layer's handler, the failure is told on the error output.
        try {
          RunHandler(call);
        } catch (const std::exception& e) {
          qWarning("%s", e.what());
        } catch (...) {
          qWarning("A posted call failed");
        }
      },
      Qt::QueuedConnection);
}

bool TPostTarget::OnOwnerThread() const {
  return receiver_->thread() == QThread::currentThread();
}

}  // namespace platform
