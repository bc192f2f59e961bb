#include "platform/Scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

namespace {

// Rows of an acquisition whose length the device does not know before the
// end are capped, so a device that never ends cannot eat the memory.
constexpr size_t kMaxScanBytes = size_t(1) << 30;

std::string StatusText(SANE_Status status) {
  return sane_strstatus(status);
}

// Every call into the service holds this lock, since the service is not
// made for calls from several threads at once. It is recursive because a
// scan's progress runs the window's events, whose handlers may list the
// devices.
std::recursive_mutex& ServiceLock() {
  static std::recursive_mutex lock;
  return lock;
}
bool started = false;

// The service is set up on first use and stays until a probe starts it
// afresh; every device is let go after each call. Hold the lock.
void StartService() {
  if (started) return;
  SANE_Int version = 0;
  const SANE_Status status = sane_init(&version, nullptr);
  if (status != SANE_STATUS_GOOD)
    throw EScannerError("The scanner service cannot start: " + StatusText(status));
  started = true;
}

// Hold the lock.
std::vector<TScannerDevice> ListDevices() {
  StartService();
  const SANE_Device** list = nullptr;
  const SANE_Status s = sane_get_devices(&list, SANE_TRUE);
  if (s != SANE_STATUS_GOOD) throw EScannerError("The scanners cannot be listed: " + StatusText(s));
  std::vector<TScannerDevice> devices;
  for (int i = 0; list && list[i]; ++i) {
    const SANE_Device* d = list[i];
    devices.push_back({d->name ? d->name : "", d->vendor ? d->vendor : "", d->model ? d->model : "",
                       d->type ? d->type : ""});
  }
  return devices;
}

// The kernel numbers of this process's threads, in order.
std::vector<long> ProcessThreads() {
  std::vector<long> threads;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') threads.push_back(std::strtol(entry->d_name, nullptr, 10));
    closedir(dir);
  }
  std::sort(threads.begin(), threads.end());
  return threads;
}

// The threads of After that Before does not hold.
std::vector<long> NewThreads(const std::vector<long>& before, const std::vector<long>& after) {
  std::vector<long> started;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(started));
  return started;
}

// True when the thread has ended, or sleeps writing to the pipe its rows
// reach us through (the pipe is full).
bool QuietReader(long thread) {
  std::ifstream state("/proc/self/task/" + std::to_string(thread) + "/syscall");
  if (!state) return true;
  std::string call;
  return !(state >> call) || call == std::to_string(SYS_write);
}

// Backends read the device on a thread they start in sane_start and stop it
// by asynchronous cancellation: in sane_cancel, however the scan ends, and
// in any read that finds the thread's pipe closed, which it closes on its
// way to its end. A thread cancelled while it ends can die inside the C
// library holding one of its locks (the locale's, the dynamic loader's, a
// memory arena's), and the program then waits for it forever: at the next
// thread start, message text or library unload, or at its exit. So before
// each call into the scan the threads sane_start began are given time to
// end or to sleep on the pipe (it is full: the call will find data), the
// only states in which the cancellation cannot catch them so. The wait is
// for data the call would wait for anyway, but for a thread that keeps
// reading a slow device past the limit.
void AwaitQuietReaders(const std::vector<long>& threads) {
  constexpr auto kLimit = std::chrono::seconds(2);
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  for (const long thread : threads)
    while (!QuietReader(thread) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// True when a string option lists Value among its choices.
bool Offers(const SANE_Option_Descriptor* d, const char* value) {
  if (d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return true;
  for (const SANE_String_Const* v = d->constraint.string_list; *v; ++v)
    if (std::strcmp(*v, value) == 0) return true;
  return false;
}

class TSaneDevice {
 public:
  explicit TSaneDevice(const std::string& name) {
    const SANE_Status s = sane_open(name.c_str(), &handle_);
    if (s != SANE_STATUS_GOOD)
      throw EScannerError("The scanner \"" + name + "\" cannot be opened: " + StatusText(s));
  }
  ~TSaneDevice() {
    sane_cancel(handle_);
    sane_close(handle_);
  }
  TSaneDevice(const TSaneDevice&) = delete;
  TSaneDevice& operator=(const TSaneDevice&) = delete;
  SANE_Handle Handle() const { return handle_; }

  // The option's number and description; -1 when the device has none.
  int Find(const char* name, const SANE_Option_Descriptor** descriptor) const {
    for (int i = 1;; ++i) {
      const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
      if (!d) return -1;
      if (d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap) &&
          SANE_OPTION_IS_SETTABLE(d->cap)) {
        *descriptor = d;
        return i;
      }
    }
  }

  void SetResolution(int dpi) {
    const SANE_Option_Descriptor* d = nullptr;
    const int option = Find(SANE_NAME_SCAN_RESOLUTION, &d);
    if (option < 0) throw EScannerError("The scanner has no resolution to set");
    SANE_Word value = d->type == SANE_TYPE_FIXED ? SANE_FIX(dpi) : dpi;
    if (d->type != SANE_TYPE_FIXED && d->type != SANE_TYPE_INT)
      throw EScannerError("The scanner's resolution is not a number");
    Set(option, &value, "resolution " + std::to_string(dpi));
  }

  void SetMode(TScanMode mode) {
    const SANE_Option_Descriptor* d = nullptr;
    const int option = Find(SANE_NAME_SCAN_MODE, &d);
    if (option < 0 || d->type != SANE_TYPE_STRING || d->size <= 0)
      throw EScannerError("The scanner has no mode to set");
    const char* name = mode == TScanMode::Color  ? SANE_VALUE_SCAN_MODE_COLOR
                       : mode == TScanMode::Gray ? SANE_VALUE_SCAN_MODE_GRAY
                                                 : SANE_VALUE_SCAN_MODE_LINEART;
    // A device without a line-art mode gives it as grey of one bit.
    const bool oneBitGray = mode == TScanMode::LineArt && !Offers(d, name);
    if (oneBitGray) name = SANE_VALUE_SCAN_MODE_GRAY;
    std::string value(size_t(d->size), '\0');
    std::strncpy(value.data(), name, value.size() - 1);
    Set(option, value.data(), std::string("mode ") + name);
    // Devices keep their settings from one use to the next, so the depth
    // is set either way; a depth refused shows in the picture's format.
    if (mode == TScanMode::LineArt && !oneBitGray) return;
    const int depth = Find(SANE_NAME_BIT_DEPTH, &d);
    if (depth >= 0 && d->type == SANE_TYPE_INT) {
      SANE_Word bits = oneBitGray ? 1 : 8;
      sane_control_option(handle_, depth, SANE_ACTION_SET_VALUE, &bits, nullptr);
    } else if (oneBitGray) {
      throw EScannerError("The scanner has no line-art mode");
    }
  }

 private:
  void Set(int option, void* value, const std::string& what) {
    SANE_Int info = 0;
    const SANE_Status s = sane_control_option(handle_, option, SANE_ACTION_SET_VALUE, value, &info);
    if (s != SANE_STATUS_GOOD)
      throw EScannerError("The scanner refuses " + what + ": " + StatusText(s));
  }

  SANE_Handle handle_ = nullptr;
};

// The resolution in effect, for the picture's record; 0 when unknown.
int CurrentResolution(const TSaneDevice& device) {
  const SANE_Option_Descriptor* d = nullptr;
  const int option = device.Find(SANE_NAME_SCAN_RESOLUTION, &d);
  if (option < 0 || (d->type != SANE_TYPE_FIXED && d->type != SANE_TYPE_INT)) return 0;
  SANE_Word value = 0;
  if (sane_control_option(device.Handle(), option, SANE_ACTION_GET_VALUE, &value, nullptr) !=
      SANE_STATUS_GOOD)
    return 0;
  return d->type == SANE_TYPE_FIXED ? int(SANE_UNFIX(value) + 0.5) : value;
}

}  // namespace

std::vector<TScannerDevice> ScannerDevices() {
  std::lock_guard l(ServiceLock());
  return ListDevices();
}

bool ProbeScannerDevices(std::vector<TScannerDevice>& devices) {
  std::unique_lock l(ServiceLock(), std::try_to_lock);
  if (!l.owns_lock()) return false;
  if (started) {
    sane_exit();
    started = false;
  }
  devices = ListDevices();
  return true;
}

TScannedImage Scan(const std::string& name, const TScanSettings& settings,
                   const std::function<bool(int percent)>& progress) {
  std::lock_guard l(ServiceLock());
  StartService();
  TSaneDevice device(name);
  device.SetMode(settings.Mode);
  if (settings.Resolution > 0) device.SetResolution(settings.Resolution);
  const std::vector<long> threadsBefore = ProcessThreads();
  SANE_Status s = sane_start(device.Handle());
  if (s != SANE_STATUS_GOOD) throw EScannerError("The scan cannot start: " + StatusText(s));
  const std::vector<long> readers = NewThreads(threadsBefore, ProcessThreads());
  // However the scan ends, the device's sane_cancel waits for them first.
  struct TQuietOnLeaving {
    const std::vector<long>& Readers;
    ~TQuietOnLeaving() { AwaitQuietReaders(Readers); }
  } quietOnLeaving{readers};
  SANE_Parameters p{};
  AwaitQuietReaders(readers);
  s = sane_get_parameters(device.Handle(), &p);
  if (s != SANE_STATUS_GOOD) throw EScannerError("The scan has no format: " + StatusText(s));
  const int bits = p.format == SANE_FRAME_RGB && p.depth == 8    ? 24
                   : p.format == SANE_FRAME_GRAY && p.depth == 8 ? 8
                   : p.format == SANE_FRAME_GRAY && p.depth == 1 ? 1
                                                                 : 0;
  if (bits == 0 || p.pixels_per_line <= 0 || p.bytes_per_line <= 0)
    throw EScannerError("The scanner sends pictures in a format that is not read");
  if (p.bytes_per_line < (int64_t(p.pixels_per_line) * bits + 7) / 8)
    throw EScannerError("The scanner sends rows shorter than their pixels");
  const size_t expected = p.lines > 0 ? size_t(p.lines) * size_t(p.bytes_per_line) : 0;
  if (expected > kMaxScanBytes) throw EScannerError("The scan is too large");

  std::vector<uint8_t> data;
  data.reserve(expected);
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    AwaitQuietReaders(readers);
    SANE_Int got = 0;
    s = sane_read(device.Handle(), buffer.data(), SANE_Int(buffer.size()), &got);
    if (s == SANE_STATUS_EOF) break;
    if (s != SANE_STATUS_GOOD) throw EScannerError("The scan failed: " + StatusText(s));
    if (data.size() + size_t(got) > kMaxScanBytes) throw EScannerError("The scan is too large");
    data.insert(data.end(), buffer.begin(), buffer.begin() + got);
    if (progress && expected > 0 && !progress(int(data.size() * 100 / expected)))
      throw EScannerError("The scan was stopped");
  }
  const size_t rows = data.size() / size_t(p.bytes_per_line);
  if (rows == 0 || (p.lines > 0 && rows < size_t(p.lines)))
    throw EScannerError("The scan ended before its last row");

  TScannedImage image;
  image.Width = p.pixels_per_line;
  image.Height = int(rows);
  image.BitsPerPixel = bits;
  image.Resolution = CurrentResolution(device);
  const size_t row = (size_t(image.Width) * bits + 7) / 8;
  image.Pixels.resize(row * rows);
  for (size_t y = 0; y < rows; ++y)
    std::memcpy(image.Pixels.data() + y * row, data.data() + y * size_t(p.bytes_per_line), row);
  return image;
}

}  // namespace platform
