// Running a helper program of ours as a child process: bytes go in on its
// standard input and come back from its standard output. Used where a codec
// library cannot be trusted inside this process with untrusted data: a crash
// or a runaway in the child costs a failed read, never the program.
#pragma once

#include <cstddef>
#include <cstdint>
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
// standard error goes nowhere. Safe to call from any thread.
TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const uint8_t* input, size_t inputSize, size_t maxOutput, int timeoutMs);

// How the child ended, to follow its name in a message: "crashed (signal
// 11)", "did not finish in time", "could not be started", ...
std::string ProcessFailureText(const TProcessResult& result);

}  // namespace platform
