#include "platform/Shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/Graphics.h"
#include "platform/tests/ScopedEnv.h"
#include "platform/tests/TempDir.h"

namespace {

using platform::testing::ScopedEnv;
using platform::testing::TempDir;

// The desktop's opener as a script on the path that keeps what it was given
// and answers as the case says.
void InstallOpener(const TempDir& dir, const std::string& answer) {
  const std::string path = dir.File("xdg-open");
  std::ofstream(path) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << dir.File("given") << "'\n"
                      << answer << "\n";
  ::chmod(path.c_str(), 0755);
}

std::string Given(const TempDir& dir) {
  std::ifstream in(dir.File("given"));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ShellExecute, AnAddressCountsAsOpenedOnlyWhenAProgramTookIt) {
  platform::EnsureGuiApplication();
  const struct Restore {
    ~Restore() { platform::ShellOpenerAnswerMs = 5000; }
  } restore;
  struct Case {
    const char* name;
    const char* answer;
    bool opened;
  };
  const Case cases[] = {
      {"handed to a program", "exit 0", true},
      {"no program set up for it", "exit 3", false},
      {"the program set up failed", "exit 4", false},
      {"the opener crashed", "kill -SEGV $$", false},
      // An opener that waits for the program it started.
      {"the program runs", "exec /bin/sleep 30", true},
  };
  const std::string mail = "mailto:someone@example.org?subject=Hi%20there&body=A%2C";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    InstallOpener(dir, c.answer);
    ScopedEnv path("PATH", dir.Path().c_str());
    // Only the opener that waits is given little time: the others give
    // their own answer however long a busy machine takes to start them.
    platform::ShellOpenerAnswerMs = std::string(c.name) == "the program runs" ? 300 : 120000;
    EXPECT_EQ(platform::ShellExecute(mail) > 32, c.opened);
    EXPECT_EQ(Given(dir), mail);
  }
  platform::ShellOpenerAnswerMs = 120000;
  // A document goes the same way, as a file address.
  TempDir dir;
  InstallOpener(dir, "exit 3");
  ScopedEnv path("PATH", dir.Path().c_str());
  const std::string document = dir.File("notes.txt");
  std::ofstream(document) << "x";
  EXPECT_EQ(platform::ShellExecute(document), 0);
  EXPECT_EQ(Given(dir), "file://" + document);
  EXPECT_EQ(platform::ShellExecute(dir.File("missing.txt")), 2);
}

}  // namespace
