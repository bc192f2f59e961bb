// Running a helper program of ours as a child process: bytes go in on its
// standard input and come back from its standard output. Used where a codec
// library cannot be trusted inside this process with untrusted data: a crash
// or a runaway in the child costs a failed read, never the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct TProcessResult {
  enum TEnd {
    peExited,         // ExitCode holds its exit status
    peSignalled,      // ExitCode holds the signal that ended it
    peTimedOut,       // killed after the time allowed
    peTooMuchOutput,  // killed when its output passed the limit
    peNotStarted,     // the program could not be started
    peStopped,        // killed when its caller asked it to stop
  };
  TEnd End = peNotStarted;
  int ExitCode = -1;
  std::vector<uint8_t> Output;
  // True when the child ended by itself with status 0.
  bool Succeeded() const { return End == peExited && ExitCode == 0; }
};

// Runs Program (a full path) with Args, writing Input to its standard input
// and collecting at most MaxOutput bytes of its standard output. The child is
// killed when it writes more or is still running after TimeoutMs. Its
// standard error goes nowhere unless the options ask for its lines. Safe to
// call from any thread.
TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const uint8_t* input, size_t inputSize, size_t maxOutput, int timeoutMs);

// What a caller that waits for a child may ask besides its input and limits.
struct TProcessOptions {
  // Asked at least every StopPollMs (or PollMs when given) while the child
  // runs; true kills it, and the call returns at once: the child's end is
  // collected behind the caller's back (a child holding a large picture
  // takes the system a while to take down).
  std::function<bool()> Stop;
  // How often Stop is asked, in milliseconds, where a caller's stop must act
  // sooner than StopPollMs (0: StopPollMs).
  int PollMs = 0;
  // Shown the output collected so far whenever more arrives (it may set
  // room aside for what it learns is coming).
  std::function<void(std::vector<uint8_t>& output)> OnOutput;
  // The output the caller expects, set aside at once rather than grown.
  size_t ExpectedOutput = 0;
  // Shown each line the child writes to its standard error, without its
  // newline, as soon as the line is complete: a channel beside the output
  // for what the child has to tell while it works. A line longer than
  // MaxErrorLine is dropped whole, so that a child cannot make this side
  // hold more than that.
  std::function<void(const std::string& line)> OnErrorLine;
};
constexpr size_t MaxErrorLine = 4096;
constexpr int StopPollMs = 50;

TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const uint8_t* input, size_t inputSize, size_t maxOutput, int timeoutMs,
                          const TProcessOptions& options);

class TForkServer;

// A helper kept running for a session of requests: each request goes to
// its standard input and its answer comes back from its standard output,
// read as it arrives while the caller's Stop is asked. Ending the session
// (Kill, or the destructor) kills the child and waits for it, so that no
// process of it is left once it returns. The child is a program started
// for the session, or a child forked by a server (TForkServer), which waits
// for it and says how it ended. Used from one thread at a time.
class THelperSession {
 public:
  THelperSession() = default;
  ~THelperSession();
  THelperSession(const THelperSession&) = delete;
  THelperSession& operator=(const THelperSession&) = delete;

  // Starts Program with Args, its standard error going nowhere, and Shared
  // (when given) as its descriptor 3; false when it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& args, int shared = -1);
  // The same, the child forked by Server with Args. Stop is asked every
  // PollMs while the server is busy or starting: true, and it returns
  // false with Stopped set and nothing started. False with Failure's words
  // when no child could be had.
  bool StartForked(TForkServer& server, const std::vector<std::string>& args, int shared,
                   const std::function<bool()>& stop, int pollMs, bool& stopped,
                   std::string& failure);
  bool Running() const { return pid_ > 0; }
  int Pid() const { return pid_; }
  // Writes the whole of Data to the child's input; false once the child no
  // longer reads it.
  bool Send(const void* data, size_t n);
  // Fills Data with the next N bytes of the child's output, asking Stop at
  // least every PollMs while it waits.
  enum TReceived { srOk, srEnded, srStopped };
  TReceived Receive(void* data, size_t n, const std::function<bool()>& stop, int pollMs);
  // Kills the child, waits for it, and tells how it ended (peStopped when it
  // was still running).
  TProcessResult Kill();
  // Waits for a child whose output has ended to end, and tells how it did.
  TProcessResult Reap();

 private:
  int pid_ = -1;
  int in_ = -1, out_ = -1;
  // A forked child's: its process (kills go to exactly it) and the pipe
  // its server says how it ended on.
  int process_ = -1, status_ = -1;
  void CloseAll();
  TProcessResult AwaitEnd(int ms);
};

// The helper program Name of ours: the one beside the running program, else
// Built (where the build made it) when given.
std::string HelperProgramPath(const std::string& name, const char* built);

// How the child ended, to follow its name in a message: "crashed (signal
// 11)", "did not finish in time", "could not be started", ...
std::string ProcessFailureText(const TProcessResult& result);

}  // namespace platform
