// Pictures from http and https addresses, served on the loopback by the
// test: what arrives whole loads as the file would, everything else fails
// with its reason.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "TestFormat.h"
#include "imaging/io/imagingio.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestHttpServer.h"
#include "platform/tests/TestMaterial.h"

extern char** environ;

using namespace imaging;
using platform::testing::TempDir;
using platform::testing::TestHttpServer;

namespace {

std::string Ok(const std::string& body, const std::string& type = "image/x-test") {
  return "HTTP/1.0 200 OK\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Bytes(const std::vector<uint8_t>& v) {
  return std::string(v.begin(), v.end());
}

// Runs a program with its output read through a pipe; ended by the destructor.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& folder) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The first line that starts with Prefix, or "" when the program ends or
  // a minute passes first.
  std::string WaitForLine(const std::string& prefix) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string text;
    char c;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (::read(out_, &c, 1) != 1) return "";
      if (c != '\n') {
        text += c;
        continue;
      }
      if (text.rfind(prefix, 0) == 0) return text;
      text.clear();
    }
    return "";
  }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A certificate for the loopback and its key, Name.pem and Name.key in
// Folder; false when openssl could not make them.
bool MakeCertificate(const TempDir& folder, const std::string& name) {
  Child make({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
              "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
              "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", name + ".key",
              "-out", name + ".pem"},
             folder.Path());
  make.WaitForLine("never printed");  // until it ends
  return std::ifstream(folder.File(name + ".pem")).good();
}

// An https server on the loopback with Name's certificate, serving the files
// of Folder: as bodies with Mode "-WWW", as whole answers (status line and
// headers included) with "-HTTP". Its port, empty when it did not start.
std::pair<std::unique_ptr<Child>, std::string> ServeTls(const TempDir& folder,
                                                        const std::string& name,
                                                        const std::string& mode) {
  auto server = std::make_unique<Child>(
      std::vector<std::string>{"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                               name + ".pem", "-key", name + ".key", mode},
      folder.Path());
  const std::string line = server->WaitForLine("ACCEPT");
  return {std::move(server), line.empty() ? "" : line.substr(line.rfind(':') + 1)};
}

// Just enough of an FTP server on the loopback to hand out one file in
// passive mode; it keeps the commands it was sent.
class TinyFtpServer {
 public:
  explicit TinyFtpServer(std::string file) : file_(std::move(file)) {
    control_ = Listen(port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TinyFtpServer() {
    ::shutdown(control_, SHUT_RDWR);
    ::close(control_);
    thread_.join();
  }
  int Port() const { return port_; }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> l(m_);
    return commands_;
  }

 private:
  static int Listen(int& port) { return platform::testing::ListenOnLoopback(1, port); }
  static void Say(int c, const std::string& line) {
    const std::string l = line + "\r\n";
    ::send(c, l.data(), l.size(), MSG_NOSIGNAL);
  }
  void Serve() {
    const int c = ::accept(control_, nullptr, nullptr);
    if (c < 0) return;
    Say(c, "220 ready");
    int data = -1, dataPort = 0;
    std::string line;
    char ch;
    while (::recv(c, &ch, 1, 0) == 1) {
      if (ch != '\n') {
        if (ch != '\r') line += ch;
        continue;
      }
      {
        std::lock_guard<std::mutex> l(m_);
        commands_.push_back(line);
      }
      const std::string verb = line.substr(0, line.find(' '));
      if (verb == "USER")
        Say(c, "331 password please");
      else if (verb == "PASS")
        Say(c, "230 in");
      else if (verb == "PWD")
        Say(c, "257 \"/\"");
      else if (verb == "TYPE")
        Say(c, "200 ok");
      else if (verb == "EPSV") {
        data = Listen(dataPort);
        Say(c, "229 passive (|||" + std::to_string(dataPort) + "|)");
      } else if (verb == "SIZE")
        Say(c, "213 " + std::to_string(file_.size()));
      else if (verb == "RETR" && data >= 0) {
        Say(c, "150 here it comes");
        const int d = ::accept(data, nullptr, nullptr);
        ::send(d, file_.data(), file_.size(), MSG_NOSIGNAL);
        ::close(d);
        ::close(data);
        data = -1;
        Say(c, "226 done");
      } else if (verb == "QUIT") {
        Say(c, "221 bye");
        break;
      } else
        Say(c, "502 not here");
      line.clear();
    }
    if (data >= 0) ::close(data);
    ::close(c);
  }

  std::string file_;
  int control_ = -1, port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> commands_;
};

class URLTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::EnsureWidgetApplication(); }
  void SetUp() override {
    InitializeImageIO();
    qpx::Register();
    io.OnFinishWork = [this](platform::TObject*) { ++finished; };
    picture = Bytes(qpx::Make(9, 7, 150, 75));
  }
  void TearDown() override {
    IEMaxURLDownloadSize = int64_t(512) << 20;
    IEURLCertificateAuthorities.clear();
    FinalizeImageIO();
    InitializeImageIO();
  }
  std::string Address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
  }
  // The picture as a load of its own bytes gives it.
  std::vector<uint8_t> Expected() {
    TImagingIO fromBytes;
    fromBytes.LoadFromBuffer(picture.data(), static_cast<int64_t>(picture.size()), 0);
    return Pixels(*fromBytes.TargetBitmap());
  }
  // The bytes of the pixels, without the rows' padding.
  static std::vector<uint8_t> Pixels(TIEBitmap& b) {
    const size_t n = (size_t(b.Width()) * b.BitCount() + 7) / 8;
    std::vector<uint8_t> v;
    for (int y = 0; y < b.Height(); ++y) v.insert(v.end(), b.GetScanline(y), b.GetScanline(y) + n);
    return v;
  }

  TestHttpServer server;
  TImagingIO io;
  int finished = 0;
  std::string picture;
};

}  // namespace

TEST_F(URLTest, APictureFromAnAddressEqualsItsBytesLoaded) {
  server.Set("/pic.qpx", Ok(picture));
  std::vector<int> progress;
  io.OnProgress = [&](platform::TObject*, int per) { progress.push_back(per); };
  io.LoadFromFile(Address("/pic.qpx"));  // the file load takes addresses too
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(Pixels(*io.TargetBitmap()), Expected());
  EXPECT_EQ(io.Params().DpiX, 150);
  EXPECT_EQ(io.Params().FileType, qpx::kType);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // Every request asks past caches.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].find("Cache-Control: no-cache"), std::string::npos);

  // An address ending in "/" right after the host asks for the root document.
  server.Set("/", Ok(picture));
  TImagingIO root;
  root.LoadFromURL(Address("/"));
  EXPECT_FALSE(root.Aborting);
  EXPECT_EQ(root.TargetBitmap()->Width(), 9);

  // One redirection is followed, and an answer without a length loads too.
  server.Set("/moved", "HTTP/1.0 302 Found\r\nLocation: /plain\r\nContent-Length: 0\r\n\r\n");
  server.SetWithoutLength("/plain", picture);
  TImagingIO other;
  other.LoadFromURL(Address("/moved"));
  ASSERT_FALSE(other.Aborting);
  EXPECT_EQ(Pixels(*other.TargetBitmap()), Expected());
}

TEST_F(URLTest, APictureFromAnFtpAddressLoadsWithItsUser) {
  TinyFtpServer ftp(picture);
  io.LoadFromURL("ftp://reader:pw@127.0.0.1:" + std::to_string(ftp.Port()) + "/pic.qpx");
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(Pixels(*io.TargetBitmap()), Expected());
  const auto commands = ftp.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "USER reader"), commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), "RETR pic.qpx"), commands.end());
}

TEST_F(URLTest, FailuresNameTheirReason) {
  IEMaxURLDownloadSize = 1 << 20;
  server.Set("/loop", "HTTP/1.0 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
  server.SetEndless("/endless");
  server.Set("/text", Ok("just some words, no picture", "text/plain"));
  server.Set("/pic", Ok(picture));
  const std::string port = std::to_string(server.Port());
  struct Case {
    const char* name;
    std::string url, reason;
  };
  const Case cases[] = {
      {"not found", Address("/missing.qpx"), "404 Not Found"},
      {"redirection loop", Address("/loop"), "redirections"},
      {"endless body", Address("/endless"), "longer than 1048576 bytes"},
      {"no picture", Address("/text"), "No picture"},
      {"no path", "http://127.0.0.1:" + port, "no path"},
      {"user without password", "http://someone@127.0.0.1:" + port + "/pic", "password"},
      {"nobody listening", "http://127.0.0.1:1/pic", "Cannot download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    finished = 0;
    io.Aborting = false;
    try {
      io.LoadFromURL(c.url);
      ADD_FAILURE() << "no error";
    } catch (const EIEDownloadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(io.TargetBitmap()->Width(), 0);  // nothing was loaded
  }
}

TEST_F(URLTest, CredentialsGoToTheServerAndProxyCredentialsToTheProxy) {
  server.Set("/pic", Ok(picture));
  io.LoadFromURL("http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/pic");
  ASSERT_FALSE(io.Aborting);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].find("Authorization: Basic dXNlcjpzZWNyZXQ="), std::string::npos);

  // The server stands in for a proxy: it gets the whole address.
  server.Set("http://picture.invalid/pic", Ok(picture));
  io.ProxyAddress = "127.0.0.1:" + std::to_string(server.Port());
  io.ProxyUser = "proxyuser";
  io.ProxyPassword = "proxysecret";
  io.LoadFromURL("http://user:secret@picture.invalid/pic");
  ASSERT_FALSE(io.Aborting);
  const std::string head = server.Requests().back();
  EXPECT_NE(head.find("Proxy-Authorization: Basic cHJveHl1c2VyOnByb3h5c2VjcmV0"),
            std::string::npos);
  EXPECT_NE(head.find("\r\nAuthorization: Basic dXNlcjpzZWNyZXQ="), std::string::npos);
  EXPECT_EQ(Pixels(*io.TargetBitmap()), Expected());
}

TEST_F(URLTest, AbortingStopsADownloadWithoutLoadingWhatCame) {
  // From the progress, on the caller's thread.
  server.Set("/big", Ok(picture + std::string(4 << 20, '\0')));
  io.OnProgress = [&](platform::TObject*, int per) {
    if (per < 100) io.Aborting = true;
  };
  io.LoadFromURL(Address("/big"));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(io.TargetBitmap()->Width(), 0);

  // From the caller, while a worker thread reads an endless answer.
  server.SetEndless("/endless");
  TIEBitmap target;
  auto async = TImagingIO::CreateForBitmap(&target);
  async->AsyncMode = true;
  async->LoadFromURL(Address("/endless"));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server.Requests().size() < 2 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  async->WaitThreads(true);
  EXPECT_TRUE(async->Aborting);
  EXPECT_EQ(target.Width(), 0);
}

TEST_F(URLTest, AsynchronousLoadFromAnAddressArrivesOnTheCallersThread) {
  server.Set("/pic", Ok(picture));
  TIEBitmap target;
  auto async = TImagingIO::CreateForBitmap(&target);
  async->AsyncMode = true;
  std::vector<std::thread::id> threads;
  async->OnFinishWork = [&](platform::TObject*) { threads.push_back(std::this_thread::get_id()); };
  async->LoadFromURL(Address("/pic"));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (threads.empty() && std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0], std::this_thread::get_id());
  EXPECT_FALSE(async->Aborting);
  EXPECT_EQ(Pixels(target), Expected());
}

TEST_F(URLTest, AsynchronousFailureReachesTheCallerWithItsReason) {
  // The load finishes before it raises; its one finish event carries why.
  TIEBitmap target;
  auto async = TImagingIO::CreateForBitmap(&target);
  async->AsyncMode = true;
  int finishes = 0;
  std::string reason;
  async->OnFinishWork = [&](platform::TObject*) {
    ++finishes;
    reason = async->WorkerFailure();
  };
  async->LoadFromURL(Address("/missing.qpx"));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (finishes == 0 && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents();
  async->WaitThreads(false);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(finishes, 1);
  EXPECT_TRUE(async->Aborting);
  EXPECT_NE(reason.find("404 Not Found"), std::string::npos) << reason;
}

TEST_F(URLTest, HttpsTrustsOnlyTheCertificatesItIsGiven) {
  TempDir folder;
  if (!MakeCertificate(folder, "trusted") || !MakeCertificate(folder, "stranger")) {
    if (platform::testing::MaterialRequired())
      GTEST_FAIL() << "openssl could not make a certificate";
    GTEST_SKIP() << "openssl is not installed (scripts/setup.sh installs it)";
  }
  std::ofstream(folder.File("pic.qpx"), std::ios::binary) << picture;
  auto serve = [&](const std::string& name) { return ServeTls(folder, name, "-WWW"); };
  auto [trusted, trustedPort] = serve("trusted");
  auto [stranger, strangerPort] = serve("stranger");
  ASSERT_FALSE(trustedPort.empty());
  ASSERT_FALSE(strangerPort.empty());

  // The system's store knows neither certificate.
  EXPECT_THROW(io.LoadFromURL("https://127.0.0.1:" + trustedPort + "/pic.qpx"), EIEDownloadError);
  EXPECT_TRUE(io.Aborting);

  IEURLCertificateAuthorities = folder.File("trusted.pem");
  io.LoadFromURL("https://127.0.0.1:" + trustedPort + "/pic.qpx");
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(Pixels(*io.TargetBitmap()), Expected());

  TImagingIO other;
  try {
    other.LoadFromURL("https://127.0.0.1:" + strangerPort + "/pic.qpx");
    ADD_FAILURE() << "a certificate nobody trusts was taken";
  } catch (const EIEDownloadError& e) {
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(other.Aborting);
  EXPECT_EQ(other.TargetBitmap()->Width(), 0);
}

TEST_F(URLTest, ASecureDownloadIsNeverRedirectedToAnInsecureAddress) {
  TempDir folder;
  if (!MakeCertificate(folder, "site")) {
    if (platform::testing::MaterialRequired())
      GTEST_FAIL() << "openssl could not make a certificate";
    GTEST_SKIP() << "openssl is not installed (scripts/setup.sh installs it)";
  }
  IEURLCertificateAuthorities = folder.File("site.pem");
  server.Set("/pic.qpx", Ok(picture));
  const std::string plain = "127.0.0.1:" + std::to_string(server.Port()) + "/pic.qpx";
  auto moved = [](const std::string& to) {
    return "HTTP/1.0 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n";
  };
  std::ofstream(folder.File("pic.qpx"), std::ios::binary) << Ok(picture);
  std::ofstream(folder.File("here"), std::ios::binary) << moved("/pic.qpx");
  std::ofstream(folder.File("down"), std::ios::binary) << moved("http://" + plain);
  std::ofstream(folder.File("downcaps"), std::ios::binary) << moved("HTTP://" + plain);
  std::ofstream(folder.File("downuser"), std::ios::binary) << moved("http://who:pw@" + plain);
  auto [site, port] = ServeTls(folder, "site", "-HTTP");
  ASSERT_FALSE(port.empty());
  const std::string secure = "https://127.0.0.1:" + port + "/";

  // Within the secure site, a redirection is followed.
  io.LoadFromURL(secure + "here");
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(Pixels(*io.TargetBitmap()), Expected());

  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"to http", "down"}, {"scheme in capitals", "downcaps"}, {"with a user", "downuser"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TImagingIO other;
    try {
      other.LoadFromURL(secure + c.path);
      ADD_FAILURE() << "no error";
    } catch (const EIEDownloadError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("insecure address"), std::string::npos) << what;
      EXPECT_EQ(what.find("pw"), std::string::npos) << what;
    }
    EXPECT_TRUE(other.Aborting);
    EXPECT_EQ(other.TargetBitmap()->Width(), 0);
  }
  // The insecure address was never asked for.
  EXPECT_TRUE(server.Requests().empty());
}
