// The system's image-device manager over the scanner service. The service
// tells nothing by itself, so one thread for the process asks it afresh at
// intervals while anything is registered, and tells each scanner that
// appears as an item created and each one that goes as an item deleted, on
// the thread that registered.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Acquisition.h"
#include "platform/Scanner.h"
#include "platform/Threads.h"

namespace platform {

namespace {

struct TRegistration {
  TWiaEvent event;
  std::function<void(TWiaEvent)> callback;
  // Made and destroyed on the registering thread.
  std::unique_ptr<TPostTarget> post;
};

class TScannerWatch {
 public:
  void Add(TRegistration* r) {
    std::lock_guard l(lock_);
    registrations_.push_back(r);
    if (thread_.joinable()) return;
    stop_ = false;
    rounds_ = 0;
    thread_ = std::thread([this] { Run(); });
  }

  // The last registration to go waits for the thread, so nothing asks the
  // service once nothing listens.
  void Remove(TRegistration* r) {
    std::thread ending;
    {
      std::lock_guard l(lock_);
      registrations_.erase(std::find(registrations_.begin(), registrations_.end(), r));
      if (!registrations_.empty() || !thread_.joinable()) return;
      stop_ = true;
      ending = std::move(thread_);
    }
    wake_.notify_all();
    ending.join();
  }

  void SetInterval(std::chrono::milliseconds interval) {
    {
      std::lock_guard l(lock_);
      interval_ = interval;
    }
    wake_.notify_all();
  }

  int Rounds() {
    std::lock_guard l(lock_);
    return rounds_;
  }

 private:
  void Run() {
    std::vector<std::string> known;
    bool first = true;
    std::unique_lock l(lock_);
    while (!stop_) {
      l.unlock();
      std::vector<TScannerDevice> devices;
      bool asked = false;
      try {
        asked = ProbeScannerDevices(devices);
      } catch (const Exception&) {
        // A service that cannot start now may later; nothing is known.
      }
      std::vector<std::string> names;
      for (const TScannerDevice& d : devices) names.push_back(d.Name);
      std::sort(names.begin(), names.end());
      l.lock();
      if (asked && !stop_) {
        if (!first) {
          for (const std::string& n : names)
            if (!std::binary_search(known.begin(), known.end(), n)) Tell(TWiaEvent::ItemCreated);
          for (const std::string& n : known)
            if (!std::binary_search(names.begin(), names.end(), n)) Tell(TWiaEvent::ItemDeleted);
        }
        known = std::move(names);
        first = false;
        ++rounds_;
      }
      wake_.wait_for(l, interval_, [this] { return stop_; });
    }
  }

  // Hold the lock: a registration is not destroyed while it is posted to.
  void Tell(TWiaEvent event) {
    for (TRegistration* r : registrations_)
      if (r->event == event) r->post->Post([callback = r->callback, event] { callback(event); });
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<TRegistration*> registrations_;
  std::thread thread_;
  bool stop_ = false;
  std::chrono::milliseconds interval_{5000};
  int rounds_ = 0;
};

TScannerWatch& Watch() {
  // Never destroyed: registrations may outlive the static objects' end.
  static TScannerWatch* watch = new TScannerWatch;
  return *watch;
}

class TScannerDevMgr : public IWiaDevMgr {
 public:
  std::shared_ptr<void> RegisterEventCallbackInterface(
      TWiaEvent event, std::function<void(TWiaEvent event)> callback) override {
    auto* r = new TRegistration{event, std::move(callback), std::make_unique<TPostTarget>()};
    Watch().Add(r);
    return std::shared_ptr<TRegistration>(r, [](TRegistration* r) {
      Watch().Remove(r);
      delete r;
    });
  }
};

}  // namespace

std::unique_ptr<IWiaDevMgr> MakeScannerDevMgr() {
  return std::make_unique<TScannerDevMgr>();
}

void SetScannerWatchInterval(std::chrono::milliseconds interval) {
  Watch().SetInterval(interval);
}

int ScannerWatchRounds() {
  return Watch().Rounds();
}

}  // namespace platform
