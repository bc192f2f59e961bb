#include "platform/Process.h"

#include "platform/ForkServer.h"
#include "platform/System.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
// The system header leaves out the C linkage its functions have.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Closes a descriptor once, on every path.
struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Starts Program with Args, the descriptors Actions places given to it
// (Actions is destroyed); 0 when it could not be started.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            posix_spawn_file_actions_t& actions) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : 0;
}

// Waits for the child until the deadline, then kills it; fills the end.
void Reap(pid_t pid, Clock::time_point deadline, TProcessResult& r) {
  int status = 0;
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return;
    if (w == 0 && MsLeft(deadline) == 0) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (r.End != TProcessResult::peTooMuchOutput && r.End != TProcessResult::peStopped)
        r.End = TProcessResult::peTimedOut;
      return;
    }
    if (w == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (r.End == TProcessResult::peTooMuchOutput || r.End == TProcessResult::peTimedOut ||
      r.End == TProcessResult::peStopped)
    return;
  if (WIFSIGNALED(status)) {
    r.End = TProcessResult::peSignalled;
    r.ExitCode = WTERMSIG(status);
  } else {
    r.End = TProcessResult::peExited;
    r.ExitCode = WEXITSTATUS(status);
  }
}

// The child's standard error cut into lines for the caller; the part of a
// line not yet ended is all it keeps.
struct ErrorLines {
  const std::function<void(const std::string&)>* deliver = nullptr;
  std::string pending;
  bool overlong = false;

  void Take(const uint8_t* data, size_t n) {
    while (n > 0) {
      const auto* end = static_cast<const uint8_t*>(std::memchr(data, '\n', n));
      const size_t part = end ? static_cast<size_t>(end - data) : n;
      if (!overlong && pending.size() + part <= MaxErrorLine)
        pending.append(reinterpret_cast<const char*>(data), part);
      else
        overlong = true;
      if (!end) return;
      if (!overlong) (*deliver)(pending);
      pending.clear();
      overlong = false;
      data += part + 1;
      n -= part + 1;
    }
  }
  // Reads what the pipe holds now, at most Reads chunks of it, so that a
  // child that never stops writing cannot hold the caller here; false once
  // the child has closed it.
  bool Read(int fd, std::vector<uint8_t>& chunk, int reads) {
    for (int i = 0; i < reads; ++i) {
      const ssize_t got = ::read(fd, chunk.data(), chunk.size());
      if (got > 0) {
        Take(chunk.data(), static_cast<size_t>(got));
        continue;
      }
      return got < 0 && (errno == EAGAIN || errno == EINTR);
    }
    return true;
  }
};

}  // namespace

TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const uint8_t* input, size_t inputSize, size_t maxOutput, int timeoutMs) {
  return RunProcess(program, args, input, inputSize, maxOutput, timeoutMs, TProcessOptions{});
}

TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const uint8_t* input, size_t inputSize, size_t maxOutput, int timeoutMs,
                          const TProcessOptions& options) {
  TProcessResult r;
  // The child's input is a socket, not a pipe: a send with MSG_NOSIGNAL to a
  // child that died early fails with EPIPE instead of raising SIGPIPE here.
  int sv[2], out[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return r;
  Fd inParent{sv[0]}, inChild{sv[1]};
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  Fd outParent{out[0]}, outChild{out[1]};
  Fd errParent, errChild;
  if (options.OnErrorLine) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return r;
    errParent.fd = err[0];
    errChild.fd = err[1];
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inChild.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, outChild.fd, 1);
  if (errChild.fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, errChild.fd, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const pid_t pid = Spawn(program, args, actions);
  if (pid == 0) return r;
  inChild.Close();
  outChild.Close();
  errChild.Close();
  ErrorLines lines;
  lines.deliver = &options.OnErrorLine;

  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  ::fcntl(inParent.fd, F_SETFL, O_NONBLOCK);
  ::fcntl(outParent.fd, F_SETFL, O_NONBLOCK);
  if (errParent.fd >= 0) ::fcntl(errParent.fd, F_SETFL, O_NONBLOCK);
  size_t sent = 0;
  if (inputSize == 0) inParent.Close();
  r.End = TProcessResult::peExited;
  std::vector<uint8_t> chunk(65536);
  const int pollMs = options.PollMs > 0 ? options.PollMs : StopPollMs;
  if (options.ExpectedOutput > 0) r.Output.reserve(std::min(options.ExpectedOutput, maxOutput));
  while (outParent.fd >= 0) {
    if (options.Stop && options.Stop()) {
      r.End = TProcessResult::peStopped;
      ::kill(pid, SIGKILL);
      break;
    }
    const int left = MsLeft(deadline);
    if (left == 0) break;
    // A closed descriptor (-1) is passed over by poll.
    pollfd fds[3] = {
        {outParent.fd, POLLIN, 0}, {inParent.fd, POLLOUT, 0}, {errParent.fd, POLLIN, 0}};
    const int n = ::poll(fds, 3, options.Stop ? std::min(left, pollMs) : left);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    if (errParent.fd >= 0 && fds[2].revents && !lines.Read(errParent.fd, chunk, 1))
      errParent.Close();
    if (inParent.fd >= 0 && fds[1].revents) {
      const ssize_t w =
          ::send(inParent.fd, input + sent, inputSize - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) sent += static_cast<size_t>(w);
      // A child that stops reading early has said what it will say.
      if (sent == inputSize || (w < 0 && errno != EAGAIN && errno != EINTR)) inParent.Close();
    }
    if (fds[0].revents) {
      const ssize_t got = ::read(outParent.fd, chunk.data(), chunk.size());
      if (got == 0) {
        outParent.Close();
      } else if (got > 0) {
        if (r.Output.size() + static_cast<size_t>(got) > maxOutput) {
          r.End = TProcessResult::peTooMuchOutput;
          ::kill(pid, SIGKILL);
          break;
        }
        r.Output.insert(r.Output.end(), chunk.begin(), chunk.begin() + got);
        if (options.OnOutput) options.OnOutput(r.Output);
      } else if (errno != EAGAIN && errno != EINTR) {
        break;
      }
    }
  }
  inParent.Close();
  outParent.Close();
  // Lines the child wrote just before its output ended are still owed: the
  // most a pipe holds.
  if (errParent.fd >= 0 && r.End == TProcessResult::peExited) lines.Read(errParent.fd, chunk, 16);
  errParent.Close();
  if (r.End == TProcessResult::peStopped) {
    // Killed: its end is collected on a thread of its own, so that the
    // caller's stop does not wait while the system frees the child's memory.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return r;
  }
  Reap(pid, deadline, r);
  return r;
}

THelperSession::~THelperSession() {
  Kill();
}

void THelperSession::CloseAll() {
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  in_ = out_ = -1;
}

bool THelperSession::Start(const std::string& program, const std::vector<std::string>& args,
                           int shared) {
  Kill();
  // A socket for the child's input, as for RunProcess: a send to a child
  // that died fails instead of raising SIGPIPE here.
  int sv[2], out[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  Fd inParent{sv[0]}, inChild{sv[1]};
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  Fd outParent{out[0]}, outChild{out[1]};
  // Frames are megabytes: a wider pipe takes fewer turns between the two
  // processes (the system may grant less, which only costs speed).
  ::fcntl(outParent.fd, F_SETPIPE_SZ, 1 << 20);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inChild.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, outChild.fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Placed as 3 by a copy: a descriptor copied onto itself would keep its
  // close-on-exec.
  Fd sharedCopy;
  if (shared >= 0) {
    sharedCopy.fd = ::fcntl(shared, F_DUPFD_CLOEXEC, 10);
    if (sharedCopy.fd < 0) {
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    posix_spawn_file_actions_adddup2(&actions, sharedCopy.fd, 3);
  }
  const pid_t pid = Spawn(program, args, actions);
  if (pid == 0) return false;
  pid_ = pid;
  in_ = inParent.fd;
  out_ = outParent.fd;
  inParent.fd = outParent.fd = -1;
  return true;
}

bool THelperSession::Send(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0 && in_ >= 0) {
    const ssize_t w = ::send(in_, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return n == 0;
}

THelperSession::TReceived THelperSession::Receive(void* data, size_t n,
                                                  const std::function<bool()>& stop, int pollMs) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    if (out_ < 0) return srEnded;
    if (stop && stop()) return srStopped;
    pollfd fd{out_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, stop ? pollMs : -1);
    if (ready < 0 && errno != EINTR) return srEnded;
    if (ready <= 0) continue;
    const ssize_t got = ::read(out_, p, n);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return srEnded;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return srOk;
}

// A forked child's end as its server tells it, waiting up to Ms for the
// word; peNotStarted when it has not come. Once the server itself has gone
// (its end of the pipe closed unsaid) the child, which ends with it, is
// waited for through its process's handle and told as stopped.
TProcessResult THelperSession::AwaitEnd(int ms) {
  TProcessResult r;
  pollfd p{status_, POLLIN, 0};
  int n = ::poll(&p, 1, ms);
  while (n < 0 && errno == EINTR) n = ::poll(&p, 1, ms);
  if (n <= 0) return r;
  fork_server::TEndRecord end;
  ssize_t got = ::read(status_, &end, sizeof end);
  while (got < 0 && errno == EINTR) got = ::read(status_, &end, sizeof end);
  if (got == ssize_t(sizeof end) && end.magic == fork_server::kEndMagic && end.pid == pid_) {
    if (WIFSIGNALED(end.status)) {
      r.End = TProcessResult::peSignalled;
      r.ExitCode = WTERMSIG(end.status);
    } else {
      r.End = TProcessResult::peExited;
      r.ExitCode = WEXITSTATUS(end.status);
    }
    return r;
  }
  // Unsaid: the server has gone, and the child goes with it (the signal
  // is sent again in case it had not yet asked for it), so it is worth
  // waiting for whatever the caller allowed.
  ::pidfd_send_signal(process_, SIGKILL, nullptr, 0);
  pollfd gone{process_, POLLIN, 0};
  while (::poll(&gone, 1, std::max(ms, 2000)) < 0 && errno == EINTR) {
  }
  r.End = TProcessResult::peStopped;
  return r;
}

TProcessResult THelperSession::Kill() {
  TProcessResult r;
  if (pid_ <= 0) {
    CloseAll();
    return r;
  }
  if (process_ >= 0) {
    // Forked: the kill goes to exactly that process (its handle), and the
    // session ends once its server has waited for it.
    r = AwaitEnd(0);
    if (r.End == TProcessResult::peNotStarted) {
      ::pidfd_send_signal(process_, SIGKILL, nullptr, 0);
      r = AwaitEnd(10000);
      r.End = TProcessResult::peStopped;
      r.ExitCode = -1;
    }
    ::close(process_);
    ::close(status_);
    process_ = status_ = -1;
    pid_ = -1;
    CloseAll();
    return r;
  }
  int status = 0;
  pid_t w = ::waitpid(pid_, &status, WNOHANG);
  while (w < 0 && errno == EINTR) w = ::waitpid(pid_, &status, WNOHANG);
  if (w == 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    r.End = TProcessResult::peStopped;
  } else if (w == pid_ && WIFSIGNALED(status)) {
    r.End = TProcessResult::peSignalled;
    r.ExitCode = WTERMSIG(status);
  } else if (w == pid_) {
    r.End = TProcessResult::peExited;
    r.ExitCode = WEXITSTATUS(status);
  }
  pid_ = -1;
  CloseAll();
  return r;
}

TProcessResult THelperSession::Reap() {
  TProcessResult r;
  if (pid_ <= 0) return r;
  // Its output ended: the child is ending, or has closed its output only
  // (then it is ended here).
  CloseAll();
  if (process_ >= 0) {
    r = AwaitEnd(2000);
    if (r.End == TProcessResult::peNotStarted) {
      ::pidfd_send_signal(process_, SIGKILL, nullptr, 0);
      AwaitEnd(10000);
      r.End = TProcessResult::peTimedOut;
    }
    ::close(process_);
    ::close(status_);
    process_ = status_ = -1;
    pid_ = -1;
    return r;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  platform::Reap(pid_, deadline, r);
  pid_ = -1;
  return r;
}

bool THelperSession::StartForked(TForkServer& server, const std::vector<std::string>& args,
                                 int shared, const std::function<bool()>& stop, int pollMs,
                                 bool& stopped, std::string& failure) {
  Kill();
  stopped = false;
  int sv[2], out[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 ||
      ::pipe2(out, O_CLOEXEC) != 0) {
    failure = std::string("no pipes: ") + std::strerror(errno);
    return false;
  }
  Fd inParent{sv[0]}, inChild{sv[1]}, outParent{out[0]}, outChild{out[1]};
  ::fcntl(outParent.fd, F_SETPIPE_SZ, 1 << 20);
  std::vector<int> fds{inChild.fd, outChild.fd}, places{0, 1};
  if (shared >= 0) {
    fds.push_back(shared);
    places.push_back(3);
  }
  TForkedChild child;
  const TForkServer::TResult forked = server.Fork(args, fds, places, child, failure, stop, pollMs);
  if (forked != TForkServer::frOk) {
    stopped = forked == TForkServer::frStopped;
    return false;
  }
  pid_ = child.pid;
  process_ = child.process;
  status_ = child.status;
  in_ = inParent.fd;
  out_ = outParent.fd;
  inParent.fd = outParent.fd = -1;
  return true;
}

std::string HelperProgramPath(const std::string& name, const char* built) {
  const std::string beside = ExeFolder() + name;
  if (built && ::access(beside.c_str(), X_OK) != 0) return built;
  return beside;
}

std::string ProcessFailureText(const TProcessResult& r) {
  switch (r.End) {
    case TProcessResult::peExited:
      return r.ExitCode == 0 ? "finished"
                             : "failed (exit status " + std::to_string(r.ExitCode) + ")";
    case TProcessResult::peSignalled:
      return "crashed (signal " + std::to_string(r.ExitCode) + ")";
    case TProcessResult::peTimedOut:
      return "did not finish in time";
    case TProcessResult::peTooMuchOutput:
      return "wrote more output than allowed";
    case TProcessResult::peStopped:
      return "was stopped";
    case TProcessResult::peNotStarted:
      break;
  }
  return "could not be started";
}

}  // namespace platform
