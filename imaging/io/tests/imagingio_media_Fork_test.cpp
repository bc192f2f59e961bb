// Each video's helper is forked by one server, started on the first video
// read with the video libraries loaded: a second file forks from the same
// server rather than starting a program, a Cancel ends that file's helper
// and not the server, a server that dies is started again on the next
// read, the server and its helpers end with the program, and each helper
// keeps its road's limits, which the server does not take on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/formats/helper/helper_p.h"
#include "imaging/io/imagingio.h"
#include "platform/MediaFile.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/VideoHelperProcesses.h"

namespace {

using platform::testing::ParentOf;
using platform::testing::ProcessExists;
using platform::testing::RunningVideoHelpers;
using platform::testing::RunningVideoServers;
using platform::testing::TempDir;

// A small honest video of Frames frames of 160 x 120.
std::string SmallVideo(const TempDir& dir, const std::string& name, int frames = 10) {
  const std::string path = dir.File(name);
  EXPECT_TRUE(platform::testing::Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -frames:v " +
                                        std::to_string(frames) + " -pix_fmt yuv420p " + path));
  return path;
}

// Whether process Pid has ended: gone, or ended and not yet collected (an
// orphan waits for the system's first process to collect it).
bool Ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Waits for process Pid to end: true once it has, false only past a bound
// no working run comes near.
bool EndsSoon(int pid) {
  for (int i = 0; i < 2000; ++i) {
    if (Ended(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The soft limit Name ("Max cpu time", "Max address space") of process Pid
// as the system lists it; -1 when unlimited.
long long LimitOf(int pid, const std::string& name) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line))
    if (line.rfind(name, 0) == 0) {
      const std::string soft = line.substr(26, 21);
      if (soft.find("unlimited") != std::string::npos) return -1;
      return std::atoll(soft.c_str());
    }
  return -2;
}

// A field of process Pid's status ("VmSize", "VmRSS"), in bytes.
uint64_t StatusBytes(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0)
      return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) << 10;
  return 0;
}

size_t ThreadsOf(int pid) {
  size_t n = 0;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    (void)e;
    ++n;
  }
  return n;
}

}  // namespace

// The second file's helper, and the third's opened beside it, are forked by
// the server the first file's read started: its pid stays, and it is every
// helper's parent. It runs one thread (a fork copies only the thread that
// forks), and it is not held to any road's limits.
TEST(MediaHelperServer, EachFilesHelperIsForkedFromTheOneServer) {
  TempDir dir;
  const std::string a = SmallVideo(dir, "a.mp4"), b = SmallVideo(dir, "b.mkv");
  std::vector<int> server;
  {
    platform::TMediaFile first(a, {}, platform::kMediaPreviewFramePixels);
    server = RunningVideoServers();
    ASSERT_EQ(server.size(), 1u);
    const std::vector<int> helpers = RunningVideoHelpers();
    ASSERT_EQ(helpers.size(), 1u);
    EXPECT_EQ(ParentOf(helpers[0]), server[0]);
  }
  EXPECT_TRUE(RunningVideoHelpers().empty());
  platform::TMediaFile second(b);
  platform::TMediaFile third(a, {}, platform::kMediaPreviewFramePixels);
  EXPECT_EQ(RunningVideoServers(), server);
  const std::vector<int> helpers = RunningVideoHelpers();
  ASSERT_EQ(helpers.size(), 2u);
  for (const int helper : helpers) EXPECT_EQ(ParentOf(helper), server[0]);
  std::vector<uint8_t> pixels, again;
  second.ReadFrame(9, pixels);
  third.ReadFrame(9, again);
  EXPECT_EQ(pixels.size(), size_t(160 * 120 * 3));
  EXPECT_EQ(again.size(), pixels.size());
  EXPECT_EQ(ThreadsOf(server[0]), 1u);
  EXPECT_EQ(LimitOf(server[0], "Max cpu time"), LimitOf(::getpid(), "Max cpu time"));
  EXPECT_EQ(LimitOf(server[0], "Max address space"), LimitOf(::getpid(), "Max address space"));
}

// A forked helper is held to its road's limits, set in it before it touches
// the file: a preview's processor time, and an address space of what the
// server mapped (which the helper inherits) and a preview's memory beyond
// it, less what the server holds (the helper holds as much once it has
// touched the libraries' pages again, though it starts holding less).
TEST(MediaHelperServer, AForkedHelperKeepsItsRoadsLimits) {
  TempDir dir;
  const std::string a = SmallVideo(dir, "a.mp4");
  platform::TMediaFile preview(a, {}, platform::kMediaPreviewFramePixels);
  const std::vector<int> helpers = RunningVideoHelpers(), server = RunningVideoServers();
  ASSERT_EQ(helpers.size(), 1u);
  ASSERT_EQ(server.size(), 1u);
  const long long seconds = LimitOf(helpers[0], "Max cpu time");
  EXPECT_GE(seconds, platform::kMediaReducedSeconds);
  // A sanitizer's build of the helper has ten times the time and no
  // address-space limit.
  const bool relaxed = !imaging::helper::kLimitAddressSpace;
  EXPECT_LE(seconds, (platform::kMediaReducedSeconds + 1) * (relaxed ? 10 : 1));
  if (!relaxed) {
    const long long bytes = LimitOf(helpers[0], "Max address space");
    ASSERT_GT(bytes, 0);
    const uint64_t mapped = StatusBytes(server[0], "VmSize");
    const uint64_t held = StatusBytes(server[0], "VmRSS");
    ASSERT_GT(held, 0u);
    EXPECT_GT(uint64_t(bytes), mapped);
    // A few megabytes to spare for what the helper maps before it sets its
    // limit.
    EXPECT_LE(uint64_t(bytes),
              mapped + uint64_t(platform::kMediaReducedBytes) - held + (uint64_t{4} << 20));
  }
}

// How a forked helper ended reaches the program through its server, in the
// words a helper of its own had: here a helper waiting for a file that
// never comes is ended from outside by the signal the system sends past the
// processor time, or by an abort's (a crash that a sanitizer's build does
// not take for its own).
TEST(MediaHelperServer, HowAForkedHelperEndedIsSaidInTheRoadsWords) {
  TempDir dir;
  const std::string pipe = dir.File("never.mp4");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct TCase {
    int signal;
    int64_t pixels;
    const char* words;
  };
  const TCase cases[] = {
      {SIGXCPU, platform::kMediaPreviewFramePixels, "more than a preview's 1 s of processor time"},
      {SIGXCPU, platform::kMediaFramePixels, "takes longer to read than a video of its size may"},
      {SIGABRT, platform::kMediaPreviewFramePixels, "failed within a preview's budget (signal 6)"},
      {SIGABRT, platform::kMediaFramePixels, "crashed (signal 6)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.words);
    int ended = -1;
    auto endIt = [&] {
      if (ended < 0)
        for (const int helper : RunningVideoHelpers()) {
          ended = helper;
          ::kill(helper, c.signal);
        }
      return false;
    };
    try {
      platform::TMediaFile never(pipe, endIt, c.pixels);
      ADD_FAILURE() << "opened";
    } catch (const platform::EMediaError& e) {
      EXPECT_NE(std::string(e.Message()).find(c.words), std::string::npos) << e.Message();
    }
    EXPECT_GT(ended, 0);
    EXPECT_FALSE(ProcessExists(ended));
  }
  EXPECT_EQ(RunningVideoServers().size(), 1u);
}

// A Cancel kills the file's helper, which is gone when the call returns,
// and leaves the server running for the next file.
TEST(MediaHelperServer, ACancelEndsTheHelperAndNotTheServer) {
  TempDir dir;
  const std::string pipe = dir.File("never.mp4");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string a = SmallVideo(dir, "a.mp4");
  std::vector<int> seen;
  auto abort = [&] {
    if (seen.empty()) seen = RunningVideoHelpers();
    return !seen.empty();
  };
  EXPECT_THROW(platform::TMediaFile(pipe, abort, platform::kMediaPreviewFramePixels),
               platform::EAbort);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(ProcessExists(seen[0]));
  const std::vector<int> server = RunningVideoServers();
  ASSERT_EQ(server.size(), 1u);
  platform::TMediaFile next(a);
  EXPECT_EQ(next.FrameCount(), 10);
  EXPECT_EQ(RunningVideoServers(), server);
}

// A server killed under a read ends that read's helper with it (the read
// says so in words); the next read starts a server again and reads the
// frame, and the dead server is waited for.
TEST(MediaHelperServer, AServersDeathIsSurvivedByTheNextRead) {
  TempDir dir;
  const std::string a = SmallVideo(dir, "a.mp4");
  platform::TMediaFile file(a);
  std::vector<uint8_t> before, after;
  file.ReadFrame(3, before);
  const std::vector<int> server = RunningVideoServers(), helpers = RunningVideoHelpers();
  ASSERT_EQ(server.size(), 1u);
  ASSERT_EQ(helpers.size(), 1u);
  ASSERT_EQ(::kill(server[0], SIGKILL), 0);
  EXPECT_TRUE(EndsSoon(helpers[0]));
  EXPECT_THROW(file.ReadFrame(4, after), platform::EMediaError);
  file.ReadFrame(3, after);
  EXPECT_EQ(after, before);
  const std::vector<int> restarted = RunningVideoServers();
  ASSERT_EQ(restarted.size(), 1u);
  EXPECT_NE(restarted[0], server[0]);
  EXPECT_FALSE(ProcessExists(server[0]));
  // Killed while no file was open, it is found dead by the next opening.
  ASSERT_EQ(::kill(restarted[0], SIGKILL), 0);
  platform::TMediaFile another(a, {}, platform::kMediaPreviewFramePixels);
  EXPECT_EQ(another.FrameCount(), 10);
  ASSERT_EQ(RunningVideoServers().size(), 1u);
  EXPECT_NE(RunningVideoServers()[0], restarted[0]);
  EXPECT_FALSE(ProcessExists(restarted[0]));
}

// The server ends with the program's process, not with the thread that
// happened to start it: a grid's loader thread that read the first video
// and ended leaves it running for the next.
TEST(MediaHelperServer, TheServerOutlivesTheThreadThatStartedIt) {
  TempDir dir;
  const std::string a = SmallVideo(dir, "a.mp4");
  for (const int running : RunningVideoServers()) {
    ASSERT_EQ(::kill(running, SIGKILL), 0);
  }
  std::vector<int> server;
  std::thread([&] {
    platform::TMediaFile first(a, {}, platform::kMediaPreviewFramePixels);
    server = RunningVideoServers();
  }).join();
  ASSERT_EQ(server.size(), 1u);
  platform::TMediaFile next(a, {}, platform::kMediaPreviewFramePixels);
  EXPECT_EQ(RunningVideoServers(), server);
}

// The program gone, its server and the helpers it forked go too.
TEST(MediaHelperServer, TheServerAndItsHelpersEndWithTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  // The program below runs this test again up to its end: it writes where
  // this one said.
  ::setenv("QP_TEST_SERVER_PIDS", dir.File("pids").c_str(), 0);
  const std::string pids = std::getenv("QP_TEST_SERVER_PIDS");
  const std::string pipe = dir.File("never.mp4");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EXIT(
      {
        std::thread([&] {
          try {
            platform::TMediaFile never(pipe);
          } catch (...) {
          }
        }).detach();
        std::vector<int> helpers;
        while (helpers.empty()) {
          helpers = RunningVideoHelpers();
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::ofstream(pids) << RunningVideoServers().at(0) << " " << helpers.at(0) << "\n";
        std::filesystem::remove_all(dir.Path());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  int server = -1, helper = -1;
  std::ifstream(pids) >> server >> helper;
  ASSERT_GT(server, 0);
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(EndsSoon(server));
  EXPECT_TRUE(EndsSoon(helper));
}

// Many files opened at once from several threads (a grid's cells): each
// gets a helper of its own from the one server, reads its frame, and no
// helper is left once they are closed.
TEST(MediaHelperServer, ManyFilesOpenedAtOnceFromSeveralThreads) {
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) files.push_back(SmallVideo(dir, std::to_string(i) + ".mp4", 5 + i));
  std::atomic<int> read{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        const std::string& name = files[size_t(t + i) % files.size()];
        imaging::TImagingIO io;
        if (io.OpenMediaFile(name) == 5 + int(size_t(t + i) % files.size())) {
          io.LoadMediaFrame(0);
          if (!io.Aborting) ++read;
        }
        io.CloseMediaFile();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(read.load(), 24);
  EXPECT_EQ(RunningVideoServers().size(), 1u);
  EXPECT_TRUE(RunningVideoHelpers().empty());
}
