#include "platform/helper/ForkServe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
// The system header leaves out the C linkage its functions have.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ForkServer.h"

namespace platform::fork_server {

uint64_t ServerResidentBytes = 0;

namespace {

struct TChild {
  pid_t pid = -1;
  int process = -1;  // its pidfd, readable once it has ended
  int status = -1;   // the write end of its status pipe
};

uint64_t ResidentBytes() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  uint64_t kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) {
      kb = std::strtoull(line + 6, nullptr, 10);
      break;
    }
  std::fclose(f);
  return kb << 10;
}

bool SendRecord(const void* data, size_t n, int fd = -1) {
  iovec io{const_cast<void*>(data), n};
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  ssize_t sent = ::sendmsg(0, &m, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR) sent = ::sendmsg(0, &m, MSG_NOSIGNAL);
  return sent == ssize_t(n);
}

// In the child, from the fork on: it ends with the server, takes its
// descriptors to their places and lets go of every other one the server
// holds (the control socket, the other children's), and runs.
[[noreturn]] void BecomeChild(pid_t server, const char* name, const std::vector<int>& fds,
                              const int32_t* places, const std::vector<std::string>& args,
                              void (*child)(int, char**)) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != server) ::_exit(1);
  ::signal(SIGPIPE, SIG_DFL);
  ::prctl(PR_SET_NAME, name);
  // Out of the way of the places first: a descriptor received may sit on
  // one.
  std::vector<int> high(fds.size());
  for (size_t i = 0; i < fds.size(); ++i) {
    high[i] = ::fcntl(fds[i], F_DUPFD, 64);
    if (high[i] < 0) ::_exit(1);
  }
  bool placed[kFirstUnplaced] = {};
  for (size_t i = 0; i < fds.size(); ++i) {
    if (::dup2(high[i], places[i]) < 0) ::_exit(1);
    placed[places[i]] = true;
  }
  // Standard error stays where the server's goes (nowhere); the control
  // socket, on standard input, is not the child's.
  for (int p = 0; p < kFirstUnplaced; ++p)
    if (!placed[p] && p != 2) {
      ::close(p);
      if (p < 2) ::open("/dev/null", p == 0 ? O_RDONLY : O_WRONLY);
    }
  ::close_range(kFirstUnplaced, ~0U, 0);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(name));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  child(int(argv.size() - 1), argv.data());
  ::_exit(1);
}

// One request off the control socket: a child forked, or the reason not
// answered. False once the program is gone.
bool TakeRequest(std::vector<TChild>& children, const char* name, void (*child)(int, char**)) {
  std::vector<char> message(sizeof(TForkRequest) + kMostArgumentBytes);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (kMostPlaced + 1))] = {};
  iovec io{message.data(), message.size()};
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ssize_t n = ::recvmsg(0, &m, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR) n = ::recvmsg(0, &m, MSG_CMSG_CLOEXEC);
  if (n <= 0) return false;
  std::vector<int> fds;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        fds.push_back(fd);
      }
    }
  auto refuse = [&](int error) {
    for (const int fd : fds) ::close(fd);
    TChildRecord record;
    record.error = error;
    return SendRecord(&record, sizeof record);
  };
  TForkRequest request;
  if (size_t(n) < sizeof request || (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) return refuse(EINVAL);
  std::memcpy(&request, message.data(), sizeof request);
  if (request.magic != kForkMagic || request.placed > uint32_t(kMostPlaced) ||
      fds.size() != request.placed + 1 || request.argumentBytes != size_t(n) - sizeof request ||
      (request.argumentBytes > 0 && message[size_t(n) - 1] != '\0'))
    return refuse(EINVAL);
  bool taken[kFirstUnplaced] = {};
  for (uint32_t i = 0; i < request.placed; ++i) {
    const int p = request.places[i];
    if (p < 0 || p >= kFirstUnplaced || p == 2 || taken[p]) return refuse(EINVAL);
    taken[p] = true;
  }
  std::vector<std::string> args;
  for (size_t at = sizeof request; at < size_t(n);) {
    const size_t end =
        size_t(static_cast<const char*>(std::memchr(message.data() + at, '\0', size_t(n) - at)) -
               message.data());
    args.emplace_back(message.data() + at, end - at);
    at = end + 1;
  }
  const int status = fds.back();
  fds.pop_back();
  ServerResidentBytes = ResidentBytes();
  const pid_t server = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) BecomeChild(server, name, fds, request.places, args, child);
  const int forkError = pid < 0 ? errno : 0;
  for (const int fd : fds) ::close(fd);
  if (pid < 0) {
    ::close(status);
    TChildRecord record;
    record.error = forkError;
    return SendRecord(&record, sizeof record);
  }
  const int process = ::pidfd_open(pid, 0);
  TChildRecord record;
  record.pid = pid;
  if (process < 0) {
    // Without a handle on exactly that process the program could not end
    // it safely: it is not handed over.
    record.error = errno;
    ::kill(pid, SIGKILL);
    int ended = 0;
    while (::waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
    }
    ::close(status);
    return SendRecord(&record, sizeof record);
  }
  children.push_back({pid, process, status});
  return SendRecord(&record, sizeof record, process);
}

// Waits for a child that has ended and tells the program how it did.
void Reap(TChild& c) {
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  TEndRecord end;
  end.pid = c.pid;
  end.status = status;
  // The program may have let go of it already (then SIGPIPE is ignored).
  ssize_t w = ::write(c.status, &end, sizeof end);
  while (w < 0 && errno == EINTR) w = ::write(c.status, &end, sizeof end);
  ::close(c.status);
  ::close(c.process);
}

}  // namespace

int Serve(int argc, char** argv, bool (*prepare)(std::string& failure),
          void (*child)(int argc, char** argv), const char* serverName, const char* name) {
  pid_t parent = 0;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "parent=", 7) == 0) parent = pid_t(std::atoi(argv[i] + 7));
  if (parent <= 0) return 2;
  // Ends with the program: the system's signal when it goes, and a look that
  // it has not already gone before the signal was asked for.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) return 1;
  ::prctl(PR_SET_NAME, serverName);
  // Nothing of the program's but the control socket: a descriptor it left
  // open by mistake would otherwise stay open as long as the server.
  ::close_range(3, ~0U, 0);
  // A child's status pipe whose reader has gone must not end the server.
  ::signal(SIGPIPE, SIG_IGN);
  std::string failure;
  const bool ready = prepare(failure);
  TReady word;
  word.failed = ready ? 0 : 1;
  std::vector<char> said(sizeof word);
  if (!ready) {
    failure = failure.substr(0, 4096);
    word.textBytes = uint32_t(failure.size());
    said.insert(said.end(), failure.begin(), failure.end());
  }
  std::memcpy(said.data(), &word, sizeof word);
  if (!SendRecord(said.data(), said.size()) || !ready) return 0;
  std::vector<TChild> children;
  std::vector<pollfd> watched;
  for (;;) {
    watched.assign(1, pollfd{0, POLLIN, 0});
    for (const TChild& c : children) watched.push_back({c.process, POLLIN, 0});
    const int n = ::poll(watched.data(), watched.size(), -1);
    if (n < 0 && errno != EINTR) return 1;
    if (n <= 0) continue;
    // Ended children first: the program waits for their word.
    for (size_t i = watched.size(); i-- > 1;)
      if (watched[i].revents) {
        Reap(children[i - 1]);
        children.erase(children.begin() + long(i - 1));
      }
    if (watched[0].revents & POLLIN) {
      if (!TakeRequest(children, name, child)) return 0;
    } else if (watched[0].revents) {
      // The program has gone: its children go with the server.
      return 0;
    }
  }
}

}  // namespace platform::fork_server
