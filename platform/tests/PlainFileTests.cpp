// A name that leads to no plain file (a named pipe no program writes to, a
// socket, a device) is refused at once, in words, when opened as a file to
// read; a link to a plain file opens as the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/Classes.h"
#include "platform/PlainFile.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/UnansweredFifo.h"

namespace platform {
namespace {

// A listening socket bound to Path, closed with the object.
struct TBoundSocket {
  int fd = -1;
  explicit TBoundSocket(const std::string& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      ADD_FAILURE() << "cannot bind a socket at " << path;
  }
  ~TBoundSocket() {
    if (fd >= 0) ::close(fd);
  }
};

std::string OpenFailure(const std::string& name, uint16_t mode) {
  try {
    TFileStream f(name, mode);
  } catch (const EFOpenError& e) {
    return e.Message();
  }
  return "";
}

TEST(PlainFileTest, NamesOfNoPlainFileAreRefusedAtOnceInWords) {
  testing::TempDir dir;
  testing::UnansweredFifo fifo(dir.File("photo.jpg"));
  std::filesystem::create_symlink(fifo.Path(), dir.File("link.jpg"));
  TBoundSocket socket(dir.File("socket.jpg"));
  struct TCase {
    std::string name;
    uint16_t mode;
    const char* words;
  } cases[] = {
      {fifo.Path(), fmOpenRead | fmShareDenyWrite, "It is a named pipe, not a plain file"},
      {dir.File("link.jpg"), fmOpenRead, "It is a named pipe, not a plain file"},
      // Opened to write, a pipe with no reader fails at once; it is told as
      // what it is all the same.
      {fifo.Path(), fmOpenWrite, "It is a named pipe, not a plain file"},
      {fifo.Path(), fmOpenReadWrite, "It is a named pipe, not a plain file"},
      {dir.File("socket.jpg"), fmOpenRead, "It is a socket, not a plain file"},
      {"/dev/zero", fmOpenRead, "It is a character device, not a plain file"},
  };
  for (const TCase& c : cases) {
    const std::string failure = OpenFailure(c.name, c.mode);
    EXPECT_NE(failure.find(c.words), std::string::npos) << c.name << ": " << failure;
    EXPECT_NE(failure.find(c.name), std::string::npos) << failure;
    std::string refusal;
    EXPECT_EQ(OpenPlainFile(c.name, O_RDONLY, refusal), -1) << c.name;
    EXPECT_EQ(refusal, c.words);
  }
  EXPECT_FALSE(fifo.Unblocked());
}

TEST(PlainFileTest, PlainFilesAndLinksToThemOpenAsBefore) {
  testing::TempDir dir;
  std::ofstream(dir.File("a.jpg")) << "bytes";
  std::filesystem::create_symlink(dir.File("a.jpg"), dir.File("b.jpg"));
  for (const std::string& name : {dir.File("a.jpg"), dir.File("b.jpg")}) {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    char buffer[5];
    f.ReadBuffer(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "bytes");
    // The descriptor reads as a plain open's would: it does not return
    // early on a file that has nothing yet.
    EXPECT_EQ(::fcntl(f.Handle(), F_GETFL) & O_NONBLOCK, 0);
  }
  // A folder and a missing name keep the system's words.
  EXPECT_NE(OpenFailure(dir.Path(), fmOpenRead).find(std::strerror(EISDIR)), std::string::npos);
  EXPECT_NE(OpenFailure(dir.File("none.jpg"), fmOpenRead).find(std::strerror(ENOENT)),
            std::string::npos);
}

}  // namespace
}  // namespace platform
