#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/tests/TempDir.h"

namespace platform {
namespace {

// A file that cannot be created is named as the caller named it, never by
// the temporary name written first.
TEST(WriteFileAtomic, AFileThatCannotBeCreatedIsNamedAsAsked) {
  testing::TempDir dir;
  std::ofstream(dir.File("plain")) << "x";
  std::filesystem::create_directories(dir.File("locked"));
  ::chmod(dir.File("locked").c_str(), 0555);
  struct Case {
    const char* why;
    std::string path;
  };
  std::vector<Case> cases = {{"missing folder", dir.File("gone/Libraries/Mine.lst")},
                             {"folder is a file", dir.File("plain/Mine.lst")}};
  // The superuser writes into read-only folders.
  if (::geteuid() != 0) cases.push_back({"read-only folder", dir.File("locked/Mine.lst")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      WriteFileAtomic(c.path, "data");
      ADD_FAILURE() << "written";
    } catch (const EFCreateError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("Cannot create file \"" + c.path + "\". ", 0), 0u) << message;
      EXPECT_EQ(message.find(".tmp"), std::string::npos) << message;
    }
  }
  ::chmod(dir.File("locked").c_str(), 0755);
}

}  // namespace
}  // namespace platform
