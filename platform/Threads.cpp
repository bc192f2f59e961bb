#include "platform/Threads.h"

#include <QObject>
#include <QThread>

#include "platform/Forms.h"

namespace platform {

TPostTarget::TPostTarget() : receiver_(std::make_unique<QObject>()) {}

// Deleting the receiver removes the events still posted to it.
TPostTarget::~TPostTarget() = default;

void TPostTarget::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(
      receiver_.get(), [call = std::move(call)] { RunHandler(call); }, Qt::QueuedConnection);
}

bool TPostTarget::OnOwnerThread() const {
  return receiver_->thread() == QThread::currentThread();
}

}  // namespace platform
