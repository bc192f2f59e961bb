// A helper program started once that forks a child of itself for each
// session: what it costs to start (loading its libraries) is paid once, not
// per session. The program's side (TForkServer) and the records both ends
// exchange over the server's control socket; the server's side is in
// platform/helper/ForkServe.h.
//
// The server is started on the first request, by a thread of the program's
// that lives as long as the program: the system's signal at a parent's death
// (which the server and its children ask for, so that neither outlives the
// program) follows the thread that started the child, not the process. The
// server reads no file itself; each child it forks gets the descriptors the
// program hands over with the request, the request's arguments, and its own
// process, and the program learns its pid and a descriptor of that process
// (kills go to exactly that child). The server waits for each child and
// writes how it ended into the child's status pipe, whose other end the
// program keeps. A server found dead is waited for and started again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace fork_server {

constexpr uint32_t kReadyMagic = 0x59525351;  // "QSRY"
constexpr uint32_t kForkMagic = 0x4B465351;   // "QSFK"
constexpr uint32_t kChildMagic = 0x48435351;  // "QSCH"
constexpr uint32_t kEndMagic = 0x44455351;    // "QSED"

// The descriptors a request hands over: those the child is given (at
// Places) and last the write end of its status pipe, which the server keeps.
constexpr int kMostPlaced = 3;

// The most bytes of a request's arguments (a file name and a few flags).
constexpr uint32_t kMostArgumentBytes = 65536;

// The server's first word once its libraries are loaded (Failed: the words
// of why not follow, TextBytes of them, and it ends).
struct TReady {
  uint32_t magic = kReadyMagic;
  uint32_t failed = 0;
  uint32_t textBytes = 0;
};

// A fork: Placed descriptors given to the child at Places, then the status
// pipe; ArgumentBytes of arguments follow, each ended by a zero byte.
struct TForkRequest {
  uint32_t magic = kForkMagic;
  uint32_t placed = 0;
  int32_t places[kMostPlaced] = {};
  uint32_t argumentBytes = 0;
};

// The server's answer: the child's pid and, as a descriptor, the process
// (none when Error, the system's error number of the fork, is not 0).
struct TChildRecord {
  uint32_t magic = kChildMagic;
  int32_t pid = 0;
  int32_t error = 0;
};

// Written into the child's status pipe once the server has waited for it:
// its wait status as the system gives it.
struct TEndRecord {
  uint32_t magic = kEndMagic;
  int32_t pid = 0;
  int32_t status = 0;
};

// The descriptors left open in a child past the ones placed.
constexpr int kFirstUnplaced = 4;

}  // namespace fork_server

// A child forked by the server.
struct TForkedChild {
  int pid = -1;
  int process = -1;  // its pidfd
  int status = -1;   // the read end of its status pipe
};

class TForkServer {
 public:
  // Program is started as "Program Args... parent=PID" with its control
  // socket as its standard input.
  TForkServer(std::string program, std::vector<std::string> args);
  ~TForkServer();
  TForkServer(const TForkServer&) = delete;
  TForkServer& operator=(const TForkServer&) = delete;

  enum TResult { frOk, frStopped, frFailed };
  // Forks a child with Args, Fds placed at Places in it, filling Child;
  // Stop is asked every PollMs while this waits for another caller or the
  // server's start (frStopped, nothing forked). frFailed with Failure's
  // words when the server cannot be started or cannot fork. Safe to call
  // from any thread.
  TResult Fork(const std::vector<std::string>& args, const std::vector<int>& fds,
               const std::vector<int>& places, TForkedChild& child, std::string& failure,
               const std::function<bool()>& stop, int pollMs);

 private:
  std::string program_;
  std::vector<std::string> args_;
  // Held only to take or leave Busy: a caller forks (or waits for the
  // server's start) with Busy set and the lock left, so that another
  // waiting caller can be stopped meanwhile. What follows Busy is the
  // busy caller's alone.
  std::mutex lock_;
  std::condition_variable free_;
  bool busy_ = false;
  int pid_ = -1;
  int control_ = -1;
  // Started, but its first word not yet read (its starter stopped).
  bool readyOwed_ = false;

  bool Start(std::string& failure);
  enum TReadyWait { rwReady, rwStopped, rwFailed };
  TReadyWait AwaitReady(std::string& failure, const std::function<bool()>& stop, int pollMs);
  void Lose();
  enum TAsk { akOk, akLost, akFailed };
  TAsk Ask(const std::vector<std::string>& args, const std::vector<int>& fds,
           const std::vector<int>& places, int statusWrite, TForkedChild& child,
           std::string& failure);
};

}  // namespace platform
