#include "platform/Process.h"

#include <gtest/gtest.h>

#include <string>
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
