#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/Forms.h"
#include "platform/Shell.h"
#include "platform/Threads.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/ScopedEnv.h"
#include "platform/tests/TempDir.h"
#include "webupdate/WebUpdate.h"
#include "webupdate/tests/TestHttpServer.h"

namespace webupdate {
namespace {

using platform::testing::PumpUntil;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;
using testing::InfoPage;
using testing::TestHttpServer;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WebUpdateSettings, UrlGetsSchemeUnlessItHasOne) {
  const struct {
    const char* set;
    const char* read;
  } cases[] = {{"server/page.htm", "http://server/page.htm"},
               {"HTTP://Server/Page.htm", "HTTP://Server/Page.htm"},
               {"http://a/b", "http://a/b"},
               {"", "http://"}};
  TmxProductInfo info;
  EXPECT_EQ(info.URL(), "http://");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    info.SetURL(c.set);
    EXPECT_EQ(info.URL(), c.read);
  }
}

TEST(WebUpdateSettings, DefaultsAndOwnVersion) {
  TWebUpdate w;
  EXPECT_EQ(w.Version(), "1.21");
  w.SetVersion("9.9");
  EXPECT_EQ(w.Version(), "1.21");
  EXPECT_EQ(w.Options, uoRunUpdate | uoTerminate);
  EXPECT_EQ(w.HTTPPort, 80u);
  EXPECT_EQ(w.ProductInfo.Version, "1.0");
  EXPECT_EQ(w.TagInfo.ClientFileName, "wuClientSideName");
}

TEST(WebUpdateAddress, SplitURL) {
  const struct {
    const char* url;
    const char* host;
    const char* object;
  } cases[] = {
      {"http://www.example.test/Updates/Page.htm", "www.example.test", "/Updates/Page.htm"},
      {"HTTP://host/", "host", "/"},
      {"/files/setup.bin", "", "/files/setup.bin"},
      {"http://hostonly", "", "hostonly"},
      {"page.htm", "", "page.htm"},
      // A later "http://" in the text is part of the object.
      {"/go?to=http://elsewhere/x", "", "/go?to=http://elsewhere/x"},
  };
  TWebUpdate w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string host = "?", object = "?";
    w.SplitURL(c.url, host, object);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(object, c.object);
  }
}

TEST(WebUpdateVersion, Comparison) {
  using F = TmxVersionFormat;
  const struct {
    const char* installed;
    const char* offered;
    F format;
    bool newer;
  } cases[] = {
      {"8.1.0.83", "8.1.0.84", F::vfStandard, true},
      {"8.1.0.83", "8.1.0.83", F::vfStandard, false},
      {"8.1.0.83", "8.1.0.83.1", F::vfStandard, false},  // four passes only
      {"8.1.0.83", "9", F::vfStandard, true},
      {"8.1.0.83", "8.0.9.99", F::vfStandard, false},
      {"8.1.0.83", "8.1", F::vfStandard, true},  // its last part 1 against the installed 0
      {"8.1.0.83", "7.9", F::vfStandard, false},
      {"8.1.0.83", "x.2", F::vfStandard, false},  // "x" counts as 0
      {"1.9", "1.10", F::vfString, false},
      {"a", "b", F::vfString, true},
      {"a", "B", F::vfString, false},
      {"8.10", "8.2", F::vfNumber, true},
      {"8.1", "8.2beta", F::vfNumber, false},
      {"8.1", "8.05", F::vfNumber, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.installed) + " vs " + c.offered);
    EXPECT_EQ(VersionIsNewer(c.installed, c.offered, c.format), c.newer);
    TWebUpdate w;
    int noUpdate = 0;
    w.OnNoUpdateFound = [&](platform::TObject*) { ++noUpdate; };
    w.ProductInfo.Version = c.installed;
    w.ProductInfo.VersionFormat = c.format;
    w.PageVersion = c.offered;
    EXPECT_EQ(w.IsNewerVersion(), c.newer);
    EXPECT_EQ(noUpdate, c.newer ? 0 : 1);
  }
}

TEST(WebUpdatePage, MetaLines) {
  TWebUpdate w;
  w.InfoLines = {
      "<META NAME=\"wuProduct\" CONTENT=\"Quiltor Pro\">",
      "<meta name=\"wuVersion\" content=\"9.9\">",  // the name is looked for in capitals only
      "<META NAME=\"wuVersion\" CONTENT=\"8.1\">",
      "<META NAME=\"wuVersion\" content=\"8.2\">",  // CONTENT in any case; later wins
      "<META NAME=\"wuAuthor",                      // no closing quote: no tag
      "<META NAME=\"wuEmail\" VALUE=\"x\">",        // no CONTENT=: from the ninth character
      "<META NAME=\"wuClientSideName\" CONTENT=\"setup.bin\">",
      "<META NAME=\"WUDOWNLOAD\" CONTENT=\"/x\">",  // tag names compared with case
  };
  w.PageDownload = "stale";
  w.ParseInfo();
  EXPECT_EQ(w.PageProductName, "Quiltor Pro");
  EXPECT_EQ(w.PageVersion, "8.2");
  EXPECT_EQ(w.PageAuthor, "");
  EXPECT_EQ(w.PageEmail, "ME=");
  EXPECT_EQ(w.PageClientFileName, "setup.bin");
  EXPECT_EQ(w.PageDownload, "");
  EXPECT_EQ(w.MetaContentValue("CONTENT=\"" + std::string(300, 'a') + "\""), "");
}

// A component aimed at the test server, with every event written down.
class WebUpdateServer : public ::testing::Test {
 protected:
  void SetUp() override {
    w.ProductInfo.SetURL(server.Url("/Updates/QuiltorProUpdate.htm"));
    w.ProductInfo.Version = "8.1.0.83";
    w.HTTPPort = static_cast<uint32_t>(server.Port());
    w.Options = uoRunUpdate | uoOverwrite;
    w.TargetFolder = dir.Path();
    w.OnBeforeGetInfo = [this](platform::TObject*) { log += "BeforeGetInfo "; };
    w.OnAfterGetInfo = [this](platform::TObject*) { log += "AfterGetInfo "; };
    w.OnDownload = [this](platform::TObject*, int64_t, int64_t) {
      if (!log.ends_with("Download* ")) log += "Download* ";
    };
    w.OnDownloadError = [this](platform::TObject*) { log += "Error "; };
    w.OnNoUpdateFound = [this](platform::TObject*) { log += "NoUpdate "; };
    w.OnUpdateAvailable = [this](platform::TObject*, const std::string& actual,
                                 const std::string& offered, bool& can) {
      log += "UpdateAvailable(" + actual + "," + offered + ") ";
      can = canUpdate;
    };
    w.OnBeforeShowInfo = [this](platform::TObject*, bool&, bool&) { log += "BeforeShowInfo "; };
    w.OnGetClientFileName = [this](platform::TObject*, std::string&) { log += "GetName "; };
    w.OnBeforeDownload = [this](platform::TObject*, const std::string&) {
      log += "BeforeDownload ";
    };
    w.OnAfterDownload = [this](platform::TObject*, const std::string&) { log += "AfterDownload "; };
    w.OnCannotExecute = [this](platform::TObject*) { log += "CannotExecute "; };
    platform::ShellExecuteHook = [this](const std::string& target, const std::string& params) {
      shell.push_back(target + "|" + params);
      return shellAnswer;
    };
  }
  void TearDown() override { platform::ShellExecuteHook = nullptr; }

  void Offer(const std::string& version, const std::string& download = "/files/setup.bin",
             const std::string& fileName = "setup.bin") {
    server.SetOk("/Updates/QuiltorProUpdate.htm", InfoPage({{"wuProduct", "Quiltor Pro"},
                                                            {"wuVersion", version},
                                                            {"wuClientSideName", fileName},
                                                            {"wuDownload", download},
                                                            {"wuRunParameters", "/quiet"}}));
  }

  // No proxy of the machine stands between the test and its server.
  ScopedEnv noProxy_{"no_proxy", "*"};
  TempDir dir;
  TestHttpServer server;
  TWebUpdate w;
  std::string log;
  bool canUpdate = true;
  std::vector<std::string> shell;
  int shellAnswer = 42;
};

TEST_F(WebUpdateServer, NewerVersionIsOfferedOnce) {
  Offer("8.1.0.84");
  EXPECT_TRUE(w.CheckUpdate());
  EXPECT_EQ(log,
            "BeforeGetInfo Download* AfterGetInfo UpdateAvailable(8.1.0.83,8.1.0.84) "
            "BeforeShowInfo ");
  EXPECT_EQ(w.PageProductName, "Quiltor Pro");
  EXPECT_EQ(w.PageClientFileName, "setup.bin");
  EXPECT_EQ(w.PageRunParameters, "/quiet");
  // The request as the maker's server expects it.
  const std::string head = server.Requests().at(0);
  EXPECT_EQ(head.rfind("GET /Updates/QuiltorProUpdate.htm HTTP/1.0\r\n", 0), 0u);
  EXPECT_NE(head.find("User-Agent: TWebUpdate\r\n"), std::string::npos);
  EXPECT_NE(head.find("Accept: */*\r\n"), std::string::npos);
  // Asked once per offer: busy until the download has run.
  log.clear();
  EXPECT_FALSE(w.CheckUpdate());
  EXPECT_EQ(log, "");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(WebUpdateServer, CheckOutcomes) {
  const struct {
    const char* name;
    std::string page;  // empty: nothing served at the address
    bool withLength;
    bool canUpdate;
    const char* log;
    const char* message;  // why the error came
  } cases[] = {
      {"same version", InfoPage({{"wuProduct", "Quiltor Pro"}, {"wuVersion", "8.1.0.83"}}), true,
       true, "BeforeGetInfo Download* AfterGetInfo NoUpdate ", ""},
      {"no version tag", InfoPage({{"wuProduct", "Quiltor Pro"}}), true, true,
       "BeforeGetInfo Download* AfterGetInfo Error ", "The page names no product or no version"},
      {"not a page at all", "garbage without tags", true, true,
       "BeforeGetInfo Download* AfterGetInfo Error ", "The page names no product or no version"},
      {"page missing", "", true, true, "BeforeGetInfo Error AfterGetInfo ",
       "The server answered with status 404"},
      {"owner declines", InfoPage({{"wuProduct", "Q"}, {"wuVersion", "9"}}), true, false,
       "BeforeGetInfo Download* AfterGetInfo UpdateAvailable(8.1.0.83,9) ", ""},
      {"page without length", InfoPage({{"wuProduct", "Q"}, {"wuVersion", "8.1.0.83"}}), false,
       true, "BeforeGetInfo Download* AfterGetInfo NoUpdate ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.page.empty())
      server.Set("/Updates/QuiltorProUpdate.htm",
                 "HTTP/1.0 404 Not Found\r\n"
                 "Content-Length: 4\r\n\r\nGone");
    else if (c.withLength)
      server.SetOk("/Updates/QuiltorProUpdate.htm", c.page);
    else
      server.SetWithoutLength("/Updates/QuiltorProUpdate.htm", c.page);
    canUpdate = c.canUpdate;
    log.clear();
    EXPECT_FALSE(w.CheckUpdate());
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(w.ErrorMessage, c.message);
    EXPECT_FALSE(w.Busy());
  }
}

TEST_F(WebUpdateServer, UnreachableServerIsAFailedCheck) {
  w.HTTPPort = 1;  // nothing listens there
  Offer("9");
  EXPECT_FALSE(w.CheckUpdate());
  EXPECT_EQ(log, "BeforeGetInfo Error AfterGetInfo ");
}

TEST_F(WebUpdateServer, RedirectionIsFollowedAndBounded) {
  server.SetOk("/Updates/QuiltorProUpdate.htm",
               InfoPage({{"wuProduct", "old"}, {"wuRedirection", server.Url("/new.htm")}}));
  server.SetOk("/new.htm", InfoPage({{"wuProduct", "Quiltor Pro"}, {"wuVersion", "9"}}));
  EXPECT_TRUE(w.CheckUpdate());
  EXPECT_EQ(w.PageProductName, "Quiltor Pro");
  EXPECT_EQ(server.Requests().size(), 2u);

  // A page that names itself ends as a failed check.
  TWebUpdate loop;
  loop.ProductInfo.SetURL(server.Url("/self.htm"));
  loop.HTTPPort = w.HTTPPort;
  server.SetOk("/self.htm", InfoPage({{"wuProduct", "Q"},
                                      {"wuVersion", "9"},
                                      {"wuRedirection", server.Url("/self.htm")}}));
  int errors = 0;
  loop.OnDownloadError = [&](platform::TObject*) { ++errors; };
  EXPECT_FALSE(loop.CheckUpdate());
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(server.Requests().size(), 2u + MaxRedirections + 1);
}

TEST_F(WebUpdateServer, DownloadAndRunSavesAndStartsTheInstaller) {
  const std::string installer(5000, 'I');
  Offer("8.1.0.84");
  server.SetOk("/files/setup.bin", installer);
  ASSERT_TRUE(w.CheckUpdate());
  log.clear();
  EXPECT_TRUE(w.DownloadAndRun());
  EXPECT_EQ(log,
            "BeforeGetInfo Download* AfterGetInfo UpdateAvailable(8.1.0.83,8.1.0.84) GetName "
            "BeforeDownload Download* AfterDownload ");
  EXPECT_EQ(w.ClientFilePath, dir.File("setup.bin"));
  EXPECT_EQ(ReadFile(w.ClientFilePath), installer);
  EXPECT_EQ(w.ContentLength, 5000);
  EXPECT_EQ(w.Downloaded, 5000);
  // A path-only download address is fetched from the page's server.
  EXPECT_EQ(server.Requests().back().rfind("GET /files/setup.bin HTTP/1.0", 0), 0u);
  ASSERT_EQ(shell.size(), 1u);
  EXPECT_EQ(shell[0], dir.File("setup.bin") + "|/quiet");
  EXPECT_FALSE(w.Busy());
  EXPECT_FALSE(platform::Application.Terminated());
}

TEST_F(WebUpdateServer, ShellFailureStillCountsAsDownloaded) {
  Offer("9");
  server.SetOk("/files/setup.bin", "data");
  shellAnswer = 2;
  EXPECT_TRUE(w.DownloadAndRun());
  EXPECT_TRUE(log.ends_with("AfterDownload CannotExecute "));
}

TEST_F(WebUpdateServer, FailedInstallerDownloadsLeaveTheFolderAsItWas) {
  const std::string half(8000, 'n');
  const struct {
    const char* name;
    std::string answer;
    bool reset;  // the connection breaks instead of closing
  } cases[] = {
      {"no length", "HTTP/1.0 200 OK\r\n\r\nsetup", false},
      {"shorter than its length", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart", false},
      {"error page", "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\nGone", false},
      {"connection broken halfway", "HTTP/1.0 200 OK\r\nContent-Length: 16000\r\n\r\n" + half,
       true},
  };
  for (const auto& c : cases)
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", over a whole file" : ""));
      std::filesystem::remove(dir.File("setup.bin"));
      // Overwriting is allowed: only a whole download may replace the file.
      if (existing) std::ofstream(dir.File("setup.bin")) << "the installer of last time";
      Offer("9");
      if (c.reset)
        server.SetBroken("/files/setup.bin", c.answer);
      else
        server.Set("/files/setup.bin", c.answer);
      log.clear();
      shell.clear();
      EXPECT_FALSE(w.DownloadAndRun());
      EXPECT_NE(log.find("BeforeDownload "), std::string::npos) << log;
      EXPECT_TRUE(log.ends_with("Error AfterDownload ")) << log;
      EXPECT_TRUE(shell.empty());
      if (existing) {
        EXPECT_EQ(ReadFile(dir.File("setup.bin")), "the installer of last time");
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"setup.bin"});
      } else {
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{});
      }
    }
}

TEST_F(WebUpdateServer, AWholeDownloadReplacesTheFileOfItsName) {
  std::ofstream(dir.File("setup.bin")) << "the installer of last time";
  ::chmod(dir.File("setup.bin").c_str(), 0750);
  Offer("9");
  server.SetOk("/files/setup.bin", "the new installer");
  EXPECT_TRUE(w.DownloadAndRun());
  EXPECT_EQ(ReadFile(dir.File("setup.bin")), "the new installer");
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"setup.bin"});
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("setup.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST_F(WebUpdateServer, ExistingFileNeedsLeaveToOverwrite) {
  Offer("9");
  server.SetOk("/files/setup.bin", "new");
  std::ofstream(dir.File("setup.bin")) << "old";
  w.Options = uoRunUpdate;
  EXPECT_FALSE(w.DownloadAndRun());
  EXPECT_TRUE(log.ends_with("GetName Error ")) << log;
  EXPECT_EQ(ReadFile(dir.File("setup.bin")), "old");

  // The handler may give leave, or another name.
  w.OnClientFileExists = [&](platform::TObject*, std::string& name, bool& overwrite) {
    name = dir.File("other.bin");
    overwrite = true;
  };
  EXPECT_TRUE(w.DownloadAndRun());
  EXPECT_EQ(ReadFile(dir.File("other.bin")), "new");
  EXPECT_EQ(ReadFile(dir.File("setup.bin")), "old");
}

TEST_F(WebUpdateServer, InstallerStaysInItsFolder) {
  TempDir temp;
  ScopedEnv tmp("TMPDIR", temp.Path().c_str());
  server.SetOk("/files/setup.bin", "x");
  const struct {
    const char* target;
    const char* pageName;
    std::string expected;
  } cases[] = {
      {"", "setup.bin", temp.File("setup.bin")},
      {"/no/such/folder", "setup.bin", temp.File("setup.bin")},
      {nullptr, "../../escape.bin", dir.File("escape.bin")},
      {nullptr, "C:\\Setup\\setup.exe", dir.File("setup.exe")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pageName);
    w.TargetFolder = c.target ? c.target : dir.Path();
    Offer("9", "/files/setup.bin", c.pageName);
    EXPECT_TRUE(w.DownloadAndRun());
    EXPECT_EQ(w.ClientFilePath, c.expected);
    EXPECT_EQ(ReadFile(c.expected), "x");
  }
  // A page that names no file downloads nothing.
  Offer("9", "/files/setup.bin", "");
  log.clear();
  EXPECT_FALSE(w.DownloadAndRun());
  EXPECT_TRUE(log.ends_with("GetName Error ")) << log;
}

// The download takes only a page read whole that names a product, a
// version and a file: otherwise the download address is empty, and the
// server's root page, which this server has, would be saved and started
// as the installer.
TEST_F(WebUpdateServer, DownloadsOnlyFromAPageThatOffersAFile) {
  server.SetOk("/", "<HTML>the maker's home page</HTML>");
  const struct {
    const char* name;
    std::string page;  // empty: nothing served at the address
    const char* log;
    const char* message;
  } cases[] = {
      {"no file named",
       InfoPage({{"wuProduct", "Quiltor Pro"}, {"wuVersion", "9"}, {"wuClientSideName", "s.bin"}}),
       "BeforeGetInfo Download* AfterGetInfo Error ", "The page names no file to download"},
      {"no version", InfoPage({{"wuProduct", "Quiltor Pro"}, {"wuDownload", "/files/setup.bin"}}),
       "BeforeGetInfo Download* AfterGetInfo Error ", "The page names no product or no version"},
      {"page missing", "", "BeforeGetInfo Error AfterGetInfo ",
       "The server answered with status 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.page.empty())
      server.Set("/Updates/QuiltorProUpdate.htm",
                 "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\nGone");
    else
      server.SetOk("/Updates/QuiltorProUpdate.htm", c.page);
    const size_t requests = server.Requests().size();
    log.clear();
    EXPECT_FALSE(w.DownloadAndRun());
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(w.ErrorMessage, c.message);
    EXPECT_EQ(server.Requests().size(), requests + 1);  // the page alone
    EXPECT_TRUE(shell.empty());
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{});
    EXPECT_FALSE(w.Busy());
  }
}

// A handler that runs while a check or a download waits (their transfers
// run the events) cannot start the other inside it: the nested call answers
// false at once, with no event and no request, and the outer one ends as it
// would have, its busy flag kept.
TEST_F(WebUpdateServer, NoCheckOrDownloadRunsInsideAnother) {
  Offer("9");
  server.SetOk("/files/setup.bin", "the installer");
  bool called = false;
  std::optional<bool> nested;
  std::string nestedLog;
  // Call, once, from the first piece of the transfer under way.
  auto nestOnce = [&](const std::function<bool()>& call) {
    w.OnDownload = [&, call](platform::TObject*, int64_t, int64_t) {
      if (!log.ends_with("Download* ")) log += "Download* ";
      if (called) return;
      called = true;
      const size_t before = log.size();
      nested = call();
      nestedLog = log.substr(before);
    };
    called = false;
    nested.reset();
  };
  nestOnce([&] { return w.DownloadAndRun(); });
  EXPECT_TRUE(w.CheckUpdate());
  EXPECT_EQ(nested, std::optional<bool>(false));
  EXPECT_EQ(nestedLog, "");
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(w.Busy());
  EXPECT_TRUE(shell.empty());

  // Inside a download, neither another download nor a check (the second
  // with the offer taken, so that only the download under way could refuse
  // it).
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "a check inside a download" : "a download inside a download");
    nestOnce([&, check] { return check ? w.CheckUpdate() : w.DownloadAndRun(); });
    const size_t requests = server.Requests().size();
    shell.clear();
    EXPECT_TRUE(w.DownloadAndRun());
    EXPECT_EQ(nested, std::optional<bool>(false));
    EXPECT_EQ(nestedLog, "");
    EXPECT_EQ(server.Requests().size(), requests + 2);  // the page and the installer
    EXPECT_EQ(shell.size(), 1u);
    EXPECT_FALSE(w.Busy());
  }
}

TEST_F(WebUpdateServer, CancelStopsTheTransferWithoutError) {
  Offer("9");
  server.SetOk("/files/setup.bin", std::string(20000, 'x'));
  int pieces = 0;
  w.OnDownload = [&](platform::TObject*, int64_t total, int64_t) {
    if (total == 20000 && ++pieces == 2) w.Cancel();
  };
  EXPECT_FALSE(w.DownloadAndRun());
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  EXPECT_EQ(pieces, 2);
  EXPECT_EQ(w.Downloaded, 2 * 1025);
  EXPECT_TRUE(shell.empty());
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{});
}

TEST_F(WebUpdateServer, APageIsReadUpToItsLimit) {
  const std::string page = InfoPage({{"wuProduct", "Quiltor Pro"}, {"wuVersion", "8.1.0.83"}});
  const std::string atLimit =
      page + std::string(static_cast<size_t>(MaxPageSize) - page.size(), ' ');
  const std::string overLimit = atLimit + " ";
  const struct {
    const char* name;
    const std::string* body;  // null: a body without end
    bool withLength;
    const char* log;
  } cases[] = {
      {"at the limit, with length", &atLimit, true,
       "BeforeGetInfo Download* AfterGetInfo NoUpdate "},
      {"at the limit, without length", &atLimit, false,
       "BeforeGetInfo Download* AfterGetInfo NoUpdate "},
      // Refused from its length, before a byte is kept.
      {"over the limit, with length", &overLimit, true, "BeforeGetInfo Error AfterGetInfo "},
      {"over the limit, without length", &overLimit, false,
       "BeforeGetInfo Download* Error AfterGetInfo "},
      {"never ending", nullptr, false, "BeforeGetInfo Download* Error AfterGetInfo "},
  };
  int64_t most = 0;
  w.OnDownload = [&](platform::TObject*, int64_t, int64_t downloaded) {
    if (!log.ends_with("Download* ")) log += "Download* ";
    most = std::max(most, downloaded);
    // Keeps a reader without a limit from running for ever.
    if (downloaded > 8 * MaxPageSize) w.Cancel();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer pages;  // a path once endless stays so
    w.HTTPPort = static_cast<uint32_t>(pages.Port());
    if (!c.body)
      pages.SetEndless("/Updates/QuiltorProUpdate.htm");
    else if (c.withLength)
      pages.SetOk("/Updates/QuiltorProUpdate.htm", *c.body);
    else
      pages.SetWithoutLength("/Updates/QuiltorProUpdate.htm", *c.body);
    log.clear();
    most = 0;
    EXPECT_FALSE(w.CheckUpdate());
    EXPECT_EQ(log, c.log);
    EXPECT_LE(most, MaxPageSize);
  }
}

// A download counts past 4 GiB: the served length says 5 GB, and the
// component's counter is moved on as if 4.5 GB had come (the test sends
// only ten bytes, so the download ends short).
TEST_F(WebUpdateServer, ByteCountsPassFourGigabytes) {
  constexpr int64_t skipped = 4'500'000'000;
  class TSkipping : public TWebUpdate {
   public:
    void DoDownload() override {
      if (Downloaded < skipped) Downloaded += skipped;
      TWebUpdate::DoDownload();
    }
  } big;
  big.ProductInfo = w.ProductInfo;
  big.HTTPPort = w.HTTPPort;
  big.TargetFolder = dir.Path();
  big.Options = uoRunUpdate;
  std::vector<std::pair<int64_t, int64_t>> events;
  big.OnDownload = [&](platform::TObject*, int64_t total, int64_t downloaded) {
    events.emplace_back(total, downloaded);
  };
  Offer("9");
  server.Set("/files/setup.bin", "HTTP/1.0 200 OK\r\nContent-Length: 5000000010\r\n\r\n0123456789");
  EXPECT_FALSE(big.DownloadAndRun());
  EXPECT_EQ(big.ContentLength, 5'000'000'010);
  EXPECT_EQ(big.Downloaded, 4'500'000'010);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), std::make_pair(int64_t{5'000'000'010}, int64_t{4'500'000'010}));
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{});
}

// The clock of the waits, driven by the test: each look moves it a second
// on, unless Stand says the time is to stand.
struct SteppingClock {
  std::chrono::steady_clock::time_point now{};
  std::optional<std::chrono::steady_clock::time_point> first;
  std::function<bool()> stand;
  std::chrono::steady_clock::time_point Look() {
    if (!stand || !stand()) now += std::chrono::seconds(1);
    if (!first) first = now;
    return now;
  }
  // From the first look to the last.
  std::chrono::steady_clock::duration Elapsed() const { return first ? now - *first : now - now; }
};

// The events run while the transfer waits: a server that accepts and never
// answers, and one whose connection is never made, end the check once with
// the wait that ran out, naming the address waited for once: the page's
// own port where its address names one (HTTPPort then naming a port where
// nothing listens), else HTTPPort. The clock stands until the request has come, so
// that only the wait for the answer is counted there.
TEST_F(WebUpdateServer, AServerThatKeepsTheCheckWaitingIsGivenUpWithItsReason) {
  platform::EnsureWidgetApplication();
  platform::testing::FullListener unreachable;
  const std::string port = std::to_string(server.Port());
  const std::string never = std::to_string(unreachable.Port());
  const struct {
    const char* name;
    bool connects, ownPort;
    std::chrono::seconds limit;
    std::string message;
  } cases[] = {
      {"accepts, never answers", true, false, IdleTimeout,
       "127.0.0.1:" + port + " sent nothing for 20 seconds"},
      {"never accepts", false, false, ConnectTimeout,
       "No connection to 127.0.0.1:" + never + " within 15 seconds"},
      {"accepts on the address's port", true, true, IdleTimeout,
       "127.0.0.1:" + port + " sent nothing for 20 seconds"},
      {"never accepts on the address's port", false, true, ConnectTimeout,
       "No connection to 127.0.0.1:" + never + " within 15 seconds"},
  };
  server.SetSilent("/Updates/QuiltorProUpdate.htm");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int to = c.connects ? server.Port() : unreachable.Port();
    // Nothing listens on port 1: a connection made there fails at once.
    w.HTTPPort = static_cast<uint32_t>(c.ownPort ? 1 : to);
    w.ProductInfo.SetURL(c.ownPort ? "http://127.0.0.1:" + std::to_string(to) +
                                         "/Updates/QuiltorProUpdate.htm"
                                   : server.Url("/Updates/QuiltorProUpdate.htm"));
    const size_t requests = server.Requests().size();
    SteppingClock clock;
    clock.stand = [&] { return c.connects && server.Requests().size() == requests; };
    w.Clock = [&clock] { return clock.Look(); };
    // Something of the program's own, posted as the transfer starts.
    platform::TPostTarget post;
    bool ranDuringTheWait = false;
    w.OnBeforeGetInfo = [&](platform::TObject*) {
      log += "BeforeGetInfo ";
      post.Post([&] { ranDuringTheWait = w.Busy(); });
    };
    log.clear();
    EXPECT_FALSE(w.CheckUpdate());
    EXPECT_EQ(log, "BeforeGetInfo Error AfterGetInfo ");
    EXPECT_EQ(w.ErrorMessage, c.message);
    EXPECT_TRUE(ranDuringTheWait);
    // Given up once the wait reached its limit, not a look later.
    EXPECT_EQ(clock.Elapsed(), c.limit);
    EXPECT_FALSE(w.Busy());
  }
  // The silent server saw both connections go.
  EXPECT_TRUE(PumpUntil([&] { return server.HangUps() == 2; }));
}

// Every failed download is told once, its reason in ErrorMessage as the
// event comes, also where the failure is not the server's: a length that
// is no number, an installer's file that cannot be made, a handler that
// raises.
TEST_F(WebUpdateServer, EachFailureIsToldOnceWithItsReason) {
  std::vector<std::string> told;
  w.OnDownloadError = [&](platform::TObject*) { told.push_back(w.ErrorMessage); };
  const std::string whole = "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\ninstaller";
  const std::string missing = dir.File("missing/setup.bin");
  const struct {
    const char* name;
    std::string answer;
    TGetFileNameEvent name_;
    TDownloadEvent progress;
    std::string message;
  } cases[] = {
      {"a length that is no number", "HTTP/1.0 200 OK\r\nContent-Length: 9x\r\n\r\ninstaller",
       nullptr, nullptr, "The server's length of the file is no number"},
      {"a file that cannot be made", whole,
       [&](platform::TObject*, std::string& name) { name = missing; }, nullptr,
       "Cannot create file \"" + missing + "\". " + std::strerror(ENOENT)},
      {"a handler that raises", whole, nullptr,
       [](platform::TObject*, int64_t total, int64_t) {
         if (total == 9) throw platform::Exception("The handler gave up");
       },
       "The handler gave up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Offer("9");
    server.Set("/files/setup.bin", c.answer);
    w.OnGetClientFileName = c.name_;
    w.OnDownload = c.progress;
    told.clear();
    EXPECT_FALSE(w.DownloadAndRun());
    EXPECT_EQ(told, std::vector<std::string>{c.message});
    EXPECT_TRUE(shell.empty());
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{});
  }
}

// A byte every five seconds: the wait for the answer is counted from the
// last byte, so a download that takes longer in all than the limit, with
// no gap as long, succeeds.
TEST_F(WebUpdateServer, AByteEveryFewSecondsKeepsTheDownloadGoing) {
  platform::EnsureWidgetApplication();
  const std::string body = "12345678";
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\n";
  // The head and the first byte go at once, every later byte when the test
  // lets it; the clock stands while a byte is on its way.
  server.SetTrickle("/files/setup.bin", head + body, head.size() + 1);
  size_t released = 1;
  SteppingClock clock;
  auto lastRelease = clock.now;
  clock.stand = [&] {
    return w.Downloaded < static_cast<int64_t>(released) || released == body.size();
  };
  w.Clock = [&] {
    const auto now = clock.Look();
    if (released < body.size() && now - lastRelease >= std::chrono::seconds(5)) {
      server.Release();
      ++released;
      lastRelease = now;
    }
    return now;
  };
  const std::string file = dir.File("setup.bin");
  w.HttpGet(server.Url("/files/setup.bin"), "", "", true, true, file);
  EXPECT_TRUE(w.Succeeded) << w.ErrorMessage;
  EXPECT_EQ(w.ErrorMessage, "");
  EXPECT_EQ(ReadFile(file), body);
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  EXPECT_GT(clock.Elapsed(), IdleTimeout);
}

// The status window's Cancel while the server keeps the check waiting: an
// event posted as the request arrives cancels, and the transfer ends at
// once, without the error of a failed transfer. The clock stands, so no
// wait could end it instead.
TEST_F(WebUpdateServer, CancelEndsATransferThatHangs) {
  platform::EnsureWidgetApplication();
  server.SetSilent("/Updates/QuiltorProUpdate.htm");
  platform::TPostTarget post;
  server.SetOnRequest([&](const std::string&) { post.Post([&] { w.Cancel(); }); });
  w.Clock = [] { return std::chrono::steady_clock::time_point{}; };
  EXPECT_FALSE(w.CheckUpdate());
  EXPECT_EQ(log, "BeforeGetInfo AfterGetInfo ");
  EXPECT_EQ(w.ErrorMessage, "");
  EXPECT_FALSE(w.Busy());
  EXPECT_TRUE(PumpUntil([&] { return server.HangUps() == 1; }));
  server.SetOnRequest(nullptr);
}

// The application asked to end while the server keeps the check waiting:
// the transfer ends at once, as a cancelled one, without the error of a
// failed one, and starts no other. The clock stands until the end is asked
// and then moves a second a look, so a transfer that went on would end by
// its wait's limit instead, with that reason.
TEST_F(WebUpdateServer, ATransferEndsWhenTheApplicationEnds) {
  platform::EnsureWidgetApplication();
  struct TAfter {
    ~TAfter() { platform::Application.ResetTerminated(); }
  } after;
  server.SetSilent("/Updates/QuiltorProUpdate.htm");
  platform::TPostTarget post;
  server.SetOnRequest(
      [&](const std::string&) { post.Post([] { platform::Application.Terminate(); }); });
  SteppingClock clock;
  clock.stand = [] { return !platform::Application.Terminated(); };
  w.Clock = [&clock] { return clock.Look(); };
  EXPECT_FALSE(w.CheckUpdate());
  EXPECT_EQ(log, "BeforeGetInfo AfterGetInfo ");
  EXPECT_EQ(w.ErrorMessage, "");
  EXPECT_FALSE(w.Busy());
  EXPECT_TRUE(PumpUntil([&] { return server.HangUps() == 1; }));
  server.SetOnRequest(nullptr);

  // Nor does a download start while it ends.
  Offer("9");
  server.SetOk("/files/setup.bin", "the installer");
  const size_t requests = server.Requests().size();
  log.clear();
  EXPECT_FALSE(w.DownloadAndRun());
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  EXPECT_LE(server.Requests().size(), requests + 1);
  EXPECT_TRUE(shell.empty());
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace webupdate
