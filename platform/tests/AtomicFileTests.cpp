#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/IniFiles.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "platform/tests/FileSizeLimit.h"
#include "platform/tests/SaveLinks.h"
#include "platform/tests/ScopedEnv.h"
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
  std::vector<Case> cases = {
      {"missing folder", dir.File("gone/Libraries/Mine.lst")},
      {"folder is a file", dir.File("plain/Mine.lst")},
      {"a name longer than a folder holds", dir.File(std::string(256, 'n'))}};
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
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2)
      << "a temporary file is left";
}

// Every name in Folder.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The ways of this layer to save a file that do not read it first.
struct TWriteRoad {
  const char* name;
  std::function<void(const std::string& path)> save;
};
const TWriteRoad kWriteRoads[] = {
    {"a whole file", [](const std::string& path) { WriteFileAtomic(path, "new contents"); }},
    {"a writer of pieces",
     [](const std::string& path) {
       TAtomicFileWriter file(path);
       file.Write("new ", 4);
       file.Write("contents", 8);
       file.Commit();
     }},
    {"a stream",
     [](const std::string& path) {
       TAtomicFileStream s(path);
       s.WriteBuffer("new contents", 12);
       s.Commit();
     }},
};

// A save to a named pipe, a socket or a device, or through a link to one,
// is refused before anything is written, saying what the name is. The pipe
// has a reader from the start, so that a save that opened it would not wait
// but write into it, and the verdict needs no clock.
TEST(WriteFileAtomic, ANameOfNoPlainFileIsRefusedAtOnceWithWhatItIs) {
  testing::TempDir dir;
  const std::string pipe = dir.File("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0) << std::strerror(errno);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  std::filesystem::create_symlink("pipe", dir.File("to-pipe"));
  const std::string socketName = dir.File("socket");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketName.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketName.c_str(), socketName.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  std::filesystem::create_symlink("/dev/null", dir.File("to-device"));
  const std::vector<std::string> names = NamesIn(dir.Path());

  struct Case {
    const char* name;
    std::string what;
  };
  const Case cases[] = {{"pipe", "a named pipe"},
                        {"to-pipe", "a named pipe"},
                        {"socket", "a socket"},
                        {"to-device", "a character device"}};
  for (const TWriteRoad& road : kWriteRoads)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(road.name) + " to " + c.name);
      const std::string path = dir.File(c.name);
      try {
        road.save(path);
        ADD_FAILURE() << "written";
      } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + path + "\". It is " + c.what + ", not a plain file");
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      char byte;
      EXPECT_LE(::read(reader, &byte, 1), 0) << "written into the pipe";
      EXPECT_EQ(NamesIn(dir.Path()), names);
    }
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  ::close(listener);
  ::close(reader);
}

// A name as long as a folder holds, or nearly, saves and is saved over,
// though the temporary name beside it could not be longer: that name is
// cut, at a whole character, and removed when the save fails.
TEST(WriteFileAtomic, ANameNearTheLimitSavesAndIsSavedOver) {
  testing::TempDir dir;
  std::string umlauts;
  for (int i = 0; i < 127; ++i) umlauts += "\u00fc";
  const std::string names[] = {std::string(250, 'a'), std::string(255, 'b'), umlauts};
  int n = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes starting " + name.substr(0, 2));
    const std::string folder = dir.File(std::to_string(n++));
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name;
    std::string temp;
    AtomicWriteBeforeRenameHook = [&](const std::string& t) { temp = t; };
    for (const TWriteRoad& road : kWriteRoads) {
      SCOPED_TRACE(road.name);
      std::filesystem::remove(path);
      WriteFileAtomic(path, "first");
      road.save(path);
      std::string text;
      EXPECT_TRUE(ReadWholeFile(path, text));
      EXPECT_EQ(text, "new contents");
      EXPECT_EQ(NamesIn(folder), std::vector<std::string>{name});
    }
    AtomicWriteBeforeRenameHook = nullptr;
    const std::string tempName = ExtractFileName(temp);
    EXPECT_LE(tempName.size(), 255u);
    const std::string kept = tempName.substr(0, tempName.rfind(".tmp"));
    EXPECT_TRUE(name.starts_with(kept)) << tempName;
    EXPECT_NE(static_cast<unsigned char>(name[kept.size()]) & 0xC0, 0x80) << "a character cut";

    // Files may grow to 4 KB: the save fails and leaves nothing beside.
    {
      testing::TFileSizeLimit limit(4096);
      EXPECT_THROW(WriteFileAtomic(path, std::string(6000, 'n')), EWriteError);
    }
    std::string text;
    EXPECT_TRUE(ReadWholeFile(path, text));
    EXPECT_EQ(text, "new contents");
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{name});
  }
}

// Every save of this layer, through each kind of link: the file the links
// name takes the new contents, and every name, the mode and the owner stay.
TEST(WriteFileAtomic, ASaveThroughLinksReplacesTheFileTheyName) {
  testing::TempDir dir;
  const std::string settings = "[Software\\Varnex\\QuiltorPro8]\nKept=sz:yes\n";
  struct Road {
    const char* name;
    std::string old;
    // Saves to Path in Folder; the contents the file should then hold.
    std::function<std::string(const std::string& folder, const std::string& path)> save;
    // Where the road saves within Folder.
    std::function<std::string(const std::string& folder)> where;
  };
  const auto inFolder = [](const std::string& folder) { return folder + "/links/saved.ini"; };
  const Road roads[] = {
      {"a whole file", "what the file held",
       [](const std::string&, const std::string& path) {
         WriteFileAtomic(path, "new contents");
         return std::string("new contents");
       },
       inFolder},
      {"a stream that goes back over what it wrote", "what the file held",
       [](const std::string&, const std::string& path) {
         TAtomicFileStream s(path);
         s.WriteBuffer("xxxx contents", 13);
         s.SetPosition(0);
         s.WriteBuffer("new ", 4);
         s.Commit();
         return std::string("new  contents");
       },
       inFolder},
      {"an ini file", "[Old]\nKept=1\n",
       [](const std::string&, const std::string& path) {
         TIniFile ini(path);
         ini.WriteString("New", "Value", "2");
         return std::string("[Old]\nKept=1\n\n[New]\nValue=2\n");
       },
       inFolder},
      {"an ini file kept in memory", "[Old]\nKept=1\n",
       [](const std::string&, const std::string& path) {
         TMemIniFile ini(path);
         ini.WriteString("Old", "Kept", "3");
         ini.UpdateFile();
         return std::string("[Old]\nKept=3\n");
       },
       inFolder},
      {"the settings store", settings,
       [&](const std::string& folder, const std::string&) {
         testing::ScopedEnv config("XDG_CONFIG_HOME", (folder + "/config").c_str());
         TRegistry reg;
         EXPECT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8", false));
         reg.WriteInteger("Skin", 2);
         return settings + "Skin=dword:2\n";
       },
       [](const std::string& folder) {
         return folder + "/config/QuiltorPro8/HKEY_CURRENT_USER.ini";
       }},
  };
  int n = 0;
  for (const Road& road : roads)
    for (const testing::TLinkWay& way : testing::kLinkWays) {
      SCOPED_TRACE(std::string(road.name) + " through " + way.name);
      const std::string folder = dir.File(std::to_string(n++));
      testing::TLinkedFile file(folder, way.kind, road.where(folder), road.old);
      const std::string want = road.save(folder, file.SavePath());
      EXPECT_EQ(file.Contents(), want);
      file.ExpectNamesKept();
    }
}

// A link to a file not there yet makes it there; a chain of links that
// loops is refused as the system refuses it, naming the file asked for.
TEST(WriteFileAtomic, ALinkToNoFileMakesItAndALoopIsRefused) {
  testing::TempDir dir;
  std::filesystem::create_symlink("made.txt", dir.File("link"));
  WriteFileAtomic(dir.File("link"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link")));
  std::string text;
  EXPECT_TRUE(ReadWholeFile(dir.File("made.txt"), text));
  EXPECT_EQ(text, "new");

  std::filesystem::create_symlink("b", dir.File("a"));
  std::filesystem::create_symlink("a", dir.File("b"));
  try {
    WriteFileAtomic(dir.File("a"), "new");
    ADD_FAILURE() << "written";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + dir.File("a") + "\". " + std::strerror(ELOOP));
  }
}

// A file of two names receives its new contents in place, only once they
// are whole beside it and the room for them is taken: a save that stops
// before (a crash before they are put in place, a disk that cannot give the
// room) leaves the file and its names as they were.
TEST(WriteFileAtomic, AFileOfTwoNamesIsChangedOnlyByWholeContents) {
  testing::TempDir dir;
  const std::string old(1000, 'o');
  testing::TLinkedFile file(dir.File("f"), testing::TLinkKind::Hard, dir.File("f/saved.txt"), old);
  std::string leftover;
  AtomicWriteBeforeRenameHook = [&](const std::string& temp) {
    leftover = temp;
    throw EAbort();
  };
  EXPECT_THROW(WriteFileAtomic(file.SavePath(), "new"), EAbort);
  AtomicWriteBeforeRenameHook = nullptr;
  EXPECT_EQ(file.Contents(), old);
  std::string text;
  EXPECT_TRUE(ReadWholeFile(leftover, text));
  EXPECT_EQ(text, "new");
  std::filesystem::remove(leftover);
  file.ExpectNamesKept();

  // Files may grow to 4 KB from the moment the new contents are whole.
  std::optional<testing::TFileSizeLimit> limit;
  AtomicWriteBeforeRenameHook = [&](const std::string&) { limit.emplace(4096); };
  try {
    WriteFileAtomic(file.SavePath(), std::string(6000, 'n'));
    ADD_FAILURE() << "written";
  } catch (const EWriteError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot write file \"" + file.SavePath() + "\". " + std::strerror(EFBIG));
  }
  limit.reset();
  AtomicWriteBeforeRenameHook = nullptr;
  EXPECT_EQ(file.Contents(), old);
  file.ExpectNamesKept();

  // A shorter save leaves nothing of the longer file behind it.
  WriteFileAtomic(file.SavePath(), "new");
  EXPECT_EQ(file.Contents(), "new");
  file.ExpectNamesKept();
}

}  // namespace
}  // namespace platform
