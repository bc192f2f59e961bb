/*
 * Starts a helper process and asks it over a socket to fork children. Fork takes its turn through
 * busy_, starts the server if there is none, reads its first message if that is still owed, and
 * has Ask send the request and take the answer. Lose ends the server and clears its state, so that
 * the next attempt starts a new one.
 */
#include "platform/ForkServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/Process.h"

extern char** environ;

namespace platform {

namespace {

using namespace fork_server;

// How long a started server may take to load its libraries, and a running
// one to answer a request (it forks and answers, nothing more), before it
// is taken for hung and ended.
constexpr int kReadyMs = 60000;
constexpr int kAnswerMs = 10000;

// Runs work on a thread that lives as long as the program, and waits for
// it: a process started there keeps its parent thread while the program
// runs, whichever thread asked.
void RunOnLastingThread(const std::function<void()>& work) {
  struct TLasting {
    std::mutex lock;
    std::condition_variable posted, done;
    std::deque<const std::function<void()>*> queue;
    uint64_t finished = 0, posts = 0;
  };
  // Never destroyed: its thread waits on it until the program ends.
  static TLasting* const lasting = [] {
    auto* l = new TLasting;
    std::thread([l] {
      std::unique_lock<std::mutex> hold(l->lock);
      for (;;) {
        l->posted.wait(hold, [l] { return !l->queue.empty(); });
        const std::function<void()>* w = l->queue.front();
        l->queue.pop_front();
        // The lock is left while the work runs, so that other callers can post meanwhile.
        hold.unlock();
        (*w)();
        hold.lock();
        ++l->finished;
        // Callers wait for different tickets, so all are woken and each checks its own.
        l->done.notify_all();
      }
    }).detach();
    return l;
  }();
  std::unique_lock<std::mutex> hold(lasting->lock);
  // One thread serves the queue in order, so a post is done once finished reaches its ticket:
  // after 3 posts the next gets ticket 4 and waits for finished to be 4.
  const uint64_t ticket = ++lasting->posts;
  // Only the address is queued; work stays alive because its caller blocks below until it has run.
  lasting->queue.push_back(&work);
  lasting->posted.notify_one();
  lasting->done.wait(hold, [&] { return lasting->finished >= ticket; });
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits up to Ms for Fd to be readable; false past it.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    // A hang-up or error also counts as readable; the read that follows then reports it.
    return n > 0;
  }
}

}  // namespace

// Starts no process; the first Fork does.
TForkServer::TForkServer(std::string program, std::vector<std::string> args)
    : program_(std::move(program)), args_(std::move(args)) {}

// Takes no lock, so no Fork may still be running.
TForkServer::~TForkServer() {
  Lose();
}

bool TForkServer::Start(std::string& failure) {
  int sv[2];
  // SOCK_SEQPACKET keeps message bounds, so one receive takes one record. SOCK_CLOEXEC keeps both
  // ends out of other programs started meanwhile.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    failure = std::string("no control socket: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> args = args_;
  args.push_back("parent=" + std::to_string(::getpid()));
  // argv points into program_ and args, so args must not change or go away before the spawn.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program_.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = 0;
  RunOnLastingThread([&] {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made on descriptor 0 stays open across the exec, while the original closes.
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    spawned = ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
  });
  ::close(sv[1]);
  if (spawned != 0) {
    ::close(sv[0]);
    // posix_spawn returns its error number and does not set errno.
    failure = std::string("not started: ") + std::strerror(spawned);
    return false;
  }
  pid_ = pid;
  control_ = sv[0];
  // Start does not wait for the server; AwaitReady reads its first message, perhaps for a later
  // caller.
  readyOwed_ = true;
  return true;
}

// Ends the server (when it still runs) and waits for it.
void TForkServer::Lose() {
  CloseFd(control_);
  // AwaitReady may have waited for the server already and left -1 here; kill with -1 would signal
  // every process the program may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  readyOwed_ = false;
}

TForkServer::TReadyWait TForkServer::AwaitReady(std::string& failure,
                                                const std::function<bool()>& stop, int pollMs) {
  // With a stop to ask, the wait runs in slices of pollMs until this deadline; without one it is a
  // single poll of kReadyMs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyMs);
  while (!Readable(control_, stop ? pollMs : kReadyMs)) {
    // The server keeps running and readyOwed_ stays set, so the next Fork takes up the wait with a
    // new deadline.
    if (stop && stop()) return rwStopped;
    if (std::chrono::steady_clock::now() >= deadline) {
      failure = "did not start in time";
      return rwFailed;
    }
  }
  std::vector<char> message(sizeof(TReady) + 4096);
  ssize_t got = ::recv(control_, message.data(), message.size(), 0);
  while (got < 0 && errno == EINTR) got = ::recv(control_, message.data(), message.size(), 0);
  TReady ready;
  if (got >= ssize_t(sizeof ready)) std::memcpy(&ready, message.data(), sizeof ready);
  // ready is made with kReadyMagic already in it, so the magic proves nothing after a short read;
  // the length has to be tested too.
  if (got < ssize_t(sizeof ready) || ready.magic != kReadyMagic) {
    // Ended (or spoke out of turn) before it was ready: how it ended says why.
    ::kill(pid_, SIGKILL);
    TProcessResult end;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    end.End = WIFSIGNALED(status) ? TProcessResult::peSignalled : TProcessResult::peExited;
    end.ExitCode = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
    // The server has been waited for here, so the Lose that Fork calls next must find no pid to
    // kill.
    pid_ = -1;
    failure = got == 0 ? ProcessFailureText(end) : "answered what it may not";
    return rwFailed;
  }
  if (ready.failed) {
    // The text is limited to what arrived: with textBytes 100 and 40 bytes received, 12 of them
    // the record, 28 are taken.
    const size_t n = std::min<size_t>(ready.textBytes, size_t(got) - sizeof ready);
    failure.assign(message.data() + sizeof ready, n);
    return rwFailed;
  }
  return rwReady;
}

// Makes one exchange with the server. akLost means the connection was found broken, and Fork may
// try again with a new server; akFailed ends the Fork. Fork has checked that fds fits kMostPlaced
// and matches places in length, which the fixed arrays here rely on.
TForkServer::TAsk TForkServer::Ask(const std::vector<std::string>& args,
                                   const std::vector<int>& fds, const std::vector<int>& places,
                                   int statusWrite, TForkedChild& child, std::string& failure) {
  TForkRequest request;
  request.placed = uint32_t(fds.size());
  for (size_t i = 0; i < fds.size(); ++i) request.places[i] = places[i];
  std::vector<char> message(sizeof request);
  for (const std::string& a : args) {
    // The arguments "a" and "bc" take 5 bytes, zero bytes included.
    message.insert(message.end(), a.begin(), a.end());
    message.push_back('\0');
  }
  request.argumentBytes = uint32_t(message.size() - sizeof request);
  // The record's room was set aside first; it is filled last because argumentBytes is known only
  // now.
  std::memcpy(message.data(), &request, sizeof request);
  int handed[kMostPlaced + 1];
  for (size_t i = 0; i < fds.size(); ++i) handed[i] = fds[i];
  handed[fds.size()] = statusWrite;
  const size_t handedBytes = sizeof(int) * (fds.size() + 1);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof handed)] = {};
  iovec io{message.data(), message.size()};
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  // The buffer has room for the most descriptors, but the lengths count those sent: one placed and
  // the status pipe make 8 bytes of data.
  m.msg_controllen = CMSG_SPACE(handedBytes);
  cmsghdr* c = CMSG_FIRSTHDR(&m);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(handedBytes);
  std::memcpy(CMSG_DATA(c), handed, handedBytes);
  // MSG_NOSIGNAL turns a dead server into EPIPE; a SIGPIPE could end the program.
  ssize_t sent = ::sendmsg(control_, &m, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR) sent = ::sendmsg(control_, &m, MSG_NOSIGNAL);
  if (sent < 0) {
    if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return akLost;
    failure = std::string("not asked: ") + std::strerror(errno);
    return akFailed;
  }
  // The answer: the child's record and its process's descriptor.
  if (!Readable(control_, kAnswerMs)) {
    failure = "did not answer in time";
    // A late answer would be taken for that of the next request, so this server is given up.
    Lose();
    return akFailed;
  }
  TChildRecord record;
  alignas(cmsghdr) char got[CMSG_SPACE(sizeof(int))] = {};
  iovec in{&record, sizeof record};
  msghdr r{};
  r.msg_iov = &in;
  r.msg_iovlen = 1;
  r.msg_control = got;
  r.msg_controllen = sizeof got;
  ssize_t n = ::recvmsg(control_, &r, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR) n = ::recvmsg(control_, &r, MSG_CMSG_CLOEXEC);
  if (n == 0 || (n < 0 && errno == ECONNRESET)) return akLost;
  int process = -1;
  for (cmsghdr* h = CMSG_FIRSTHDR(&r); h; h = CMSG_NXTHDR(&r, h))
    if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS &&
        h->cmsg_len == CMSG_LEN(sizeof(int)) && process < 0)
      std::memcpy(&process, CMSG_DATA(h), sizeof(int));
  // record also starts with its magic set, hence the size test. MSG_CTRUNC means that descriptors
  // were cut off. After such an answer the two ends may be out of step, so the server is ended.
  if (n != ssize_t(sizeof record) || record.magic != kChildMagic ||
      (record.error == 0 && (record.pid <= 0 || process < 0)) || (r.msg_flags & MSG_CTRUNC)) {
    CloseFd(process);
    failure = "answered what it may not";
    Lose();
    return akFailed;
  }
  // Only this fork failed; the server stays in use.
  if (record.error != 0) {
    CloseFd(process);
    failure = std::string("could not start a reader: ") + std::strerror(record.error);
    return akFailed;
  }
  child.pid = record.pid;
  // The descriptor is the caller's to close from here on.
  child.process = process;
  return akOk;
}

TForkServer::TResult TForkServer::Fork(const std::vector<std::string>& args,
                                       const std::vector<int>& fds, const std::vector<int>& places,
                                       TForkedChild& child, std::string& failure,
                                       const std::function<bool()>& stop, int pollMs) {
  if (fds.size() > size_t(kMostPlaced) || places.size() != fds.size()) {
    failure = "asked for more descriptors than it hands over";
    return frFailed;
  }
  // Callers fork one at a time (a fork is a few milliseconds), or wait for
  // the server's start; a stop is heard meanwhile.
  {
    std::unique_lock<std::mutex> hold(lock_);
    while (busy_) {
      if (stop) {
        free_.wait_for(hold, std::chrono::milliseconds(pollMs));
        // stop is asked only if the turn is still taken, and with lock_ held, so it must not call
        // Fork on this server.
        if (busy_ && stop()) return frStopped;
      } else {
        free_.wait(hold);
      }
    }
    busy_ = true;
  }
  // Gives the turn back on every return below; without it later callers would wait forever.
  struct TLeave {
    TForkServer* server;
    ~TLeave() {
      std::lock_guard<std::mutex> hold(server->lock_);
      server->busy_ = false;
      server->free_.notify_all();
    }
  } leave{this};
  // A server found dead is started again once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (pid_ < 0 && !Start(failure)) return frFailed;
    if (readyOwed_) {
      const TReadyWait w = AwaitReady(failure, stop, pollMs);
      if (w == rwStopped) return frStopped;
      if (w == rwFailed) {
        Lose();
        return frFailed;
      }
      readyOwed_ = false;
    }
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
      failure = std::string("no status pipe: ") + std::strerror(errno);
      return frFailed;
    }
    // The server receives its own copy of the write end. Ours is closed whatever the answer, or
    // the read end would never come to its end.
    const TAsk asked = Ask(args, fds, places, status[1], child, failure);
    ::close(status[1]);
    if (asked == akOk) {
      child.status = status[0];
      return frOk;
    }
    ::close(status[0]);
    // Only akLost leads to a second attempt, with a new server and a new pipe.
    if (asked == akFailed) return frFailed;
    Lose();
  }
  failure = "ended each time it was asked for a reader";
  return frFailed;
}

}  // namespace platform
