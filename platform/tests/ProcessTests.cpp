#include "platform/Process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using platform::RunProcess;
using platform::TProcessResult;

namespace {

TProcessResult Shell(const std::string& script, const std::vector<uint8_t>& input = {},
                     size_t maxOutput = 1 << 20, int timeoutMs = 60000) {
  return RunProcess("/bin/sh", {"-c", script}, input.data(), input.size(), maxOutput, timeoutMs);
}

}  // namespace

TEST(RunProcess, EveryWayAChildEndsIsToldApart) {
  struct Case {
    const char* name;
    TProcessResult r;
    TProcessResult::TEnd end;
    int code;
  };
  const Case cases[] = {
      {"exit status", Shell("exit 3"), TProcessResult::peExited, 3},
      {"crash", Shell("kill -SEGV $$"), TProcessResult::peSignalled, 11},
      {"hang", Shell("exec sleep 30", {}, 1 << 20, 200), TProcessResult::peTimedOut, -1},
      {"closes its output and hangs", Shell("exec >&-; exec sleep 30", {}, 1 << 20, 200),
       TProcessResult::peTimedOut, -1},
      {"endless output", Shell("while :; do echo 0123456789; done", {}, 5000),
       TProcessResult::peTooMuchOutput, -1},
      {"missing program", RunProcess("/nonexistent/quiltorpro-helper", {}, nullptr, 0, 100, 1000),
       TProcessResult::peNotStarted, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.r.End, c.end);
    if (c.code >= 0) {
      EXPECT_EQ(c.r.ExitCode, c.code);
    }
    EXPECT_FALSE(c.r.Succeeded());
    EXPECT_LE(c.r.Output.size(), 5000u);
    EXPECT_FALSE(platform::ProcessFailureText(c.r).empty());
  }
}

TEST(RunProcess, InputAndOutputFlowTogetherAndAnEarlyExitIsNoFault) {
  // Larger than any pipe buffer both ways: writing all before reading would
  // stall on a child that echoes as it reads.
  std::vector<uint8_t> big(3 << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  const TProcessResult echoed = Shell("exec cat", big, big.size());
  ASSERT_TRUE(echoed.Succeeded());
  EXPECT_TRUE(echoed.Output == big);
  // A child that stops reading must not take this process down with SIGPIPE.
  const TProcessResult early = Shell("echo done", big);
  ASSERT_TRUE(early.Succeeded());
  EXPECT_EQ(std::string(early.Output.begin(), early.Output.end()), "done\n");
}

// A caller that asks a child to stop has it killed at once, however long it
// would have run; the output it wrote before stays.
TEST(RunProcess, AChildIsStoppedWhenItsCallerAsks) {
  bool started = false;
  size_t seen = 0;
  platform::TProcessOptions options;
  options.OnOutput = [&](std::vector<uint8_t>& output) {
    seen = output.size();
    started = true;
  };
  options.Stop = [&] { return started; };
  options.ExpectedOutput = 6;
  const TProcessResult r = RunProcess("/bin/sh", {"-c", "echo ready; exec sleep 600"}, nullptr, 0,
                                      1 << 20, 60000, options);
  EXPECT_EQ(r.End, TProcessResult::peStopped);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_EQ(std::string(r.Output.begin(), r.Output.end()), "ready\n");
  EXPECT_EQ(seen, 6u);
  EXPECT_EQ(platform::ProcessFailureText(r), "was stopped");
}

// A stop asked at the caller's own period (as a reader whose Cancel must act
// within a tenth of a second asks it) kills the child and returns without
// waiting for the system to take the child down; the child's end is still
// collected, so that no zombie is left behind.
TEST(RunProcess, AStoppedChildIsKilledAndCollectedBehindTheCaller) {
  std::atomic<bool> raise{false};
  int asked = 0;
  platform::TProcessOptions options;
  options.PollMs = 1;
  options.OnOutput = [&](std::vector<uint8_t>& output) {
    if (!output.empty() && output.back() == '\n') raise = true;
  };
  // Raised from the test, then asked a few more times: a stop that only
  // output woke would never be seen, the child writing nothing more.
  options.Stop = [&] { return raise && ++asked >= 3; };
  const TProcessResult r = RunProcess("/bin/sh", {"-c", "echo $$; exec sleep 600"}, nullptr, 0,
                                      1 << 20, 600000, options);
  EXPECT_EQ(r.End, TProcessResult::peStopped);
  EXPECT_EQ(asked, 3);
  const pid_t pid = static_cast<pid_t>(std::stol(std::string(r.Output.begin(), r.Output.end())));
  ASSERT_GT(pid, 0);
  // Gone, not a zombie (which a signal of 0 still reaches): waited for as an
  // event, however long the system takes.
  while (::kill(pid, 0) == 0) std::this_thread::yield();
  EXPECT_EQ(errno, ESRCH);
}

// A child's standard error reaches its caller as lines beside its output,
// however its writes cut them; a line past the longest allowed is dropped
// whole, one of just that length is not, and an unended last line is no
// line.
TEST(RunProcess, TheChildsErrorLinesArriveBesideItsOutput) {
  std::vector<std::string> lines;
  platform::TProcessOptions options;
  options.OnErrorLine = [&](const std::string& line) { lines.push_back(line); };
  const std::string script =
      "echo one >&2; printf out; printf t >&2; printf 'wo\\n' >&2;"
      "head -c 4097 /dev/zero | tr '\\0' x >&2; echo >&2;"
      "head -c 4096 /dev/zero | tr '\\0' y >&2; echo >&2;"
      "echo >&2; echo three >&2; printf unended >&2";
  const TProcessResult r =
      RunProcess("/bin/sh", {"-c", script}, nullptr, 0, 1 << 20, 60000, options);
  ASSERT_TRUE(r.Succeeded());
  EXPECT_EQ(std::string(r.Output.begin(), r.Output.end()), "out");
  ASSERT_EQ(platform::MaxErrorLine, 4096u);
  const std::vector<std::string> expected = {"one", "two", std::string(4096, 'y'), "", "three"};
  EXPECT_EQ(lines, expected);
}

// A helper kept for a session answers request after request; a Stop asked
// while the caller waits for an answer is heard; ending the session kills
// the child and waits for it (no process of it is left), and a child that
// ends by itself is told apart. A descriptor handed over is its 3.
TEST(HelperSession, AnswersStopsAndEndsWithItsChildReaped) {
  using platform::THelperSession;
  THelperSession s;
  ASSERT_TRUE(s.Start("/bin/cat", {}));
  const int pid = s.Pid();
  for (const std::string request : {"one", "two"}) {
    ASSERT_TRUE(s.Send(request.data(), request.size()));
    std::string got(request.size(), '\0');
    EXPECT_EQ(s.Receive(got.data(), got.size(), {}, 20), THelperSession::srOk);
    EXPECT_EQ(got, request);
  }
  char byte = 0;
  int asks = 0;
  EXPECT_EQ(s.Receive(
                &byte, 1, [&] { return ++asks == 3; }, 5),
            THelperSession::srStopped);
  EXPECT_EQ(asks, 3);
  EXPECT_EQ(s.Kill().End, TProcessResult::peStopped);
  EXPECT_FALSE(s.Running());
  EXPECT_NE(::kill(pid, 0), 0);

  ASSERT_TRUE(s.Start("/bin/sh", {"-c", "exit 7"}));
  EXPECT_EQ(s.Receive(&byte, 1, {}, 20), THelperSession::srEnded);
  const TProcessResult ended = s.Reap();
  EXPECT_EQ(ended.End, TProcessResult::peExited);
  EXPECT_EQ(ended.ExitCode, 7);

  FILE* shared = std::tmpfile();
  ASSERT_NE(shared, nullptr);
  ASSERT_TRUE(s.Start("/bin/sh", {"-c", "printf shared >&3; printf x"}, ::fileno(shared)));
  EXPECT_EQ(s.Receive(&byte, 1, {}, 20), THelperSession::srOk);
  EXPECT_EQ(s.Reap().ExitCode, 0);
  char text[7] = {};
  EXPECT_EQ(::pread(::fileno(shared), text, 6, 0), 6);
  EXPECT_STREQ(text, "shared");
  std::fclose(shared);
  EXPECT_FALSE(platform::THelperSession().Start("/nonexistent/quiltorpro-helper", {}));
}
