#include "webupdate/WebUpdate.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/Forms.h"
#include "platform/NetworkLibrary.h"
#include "platform/Shell.h"
#include "platform/SysUtils.h"
#include "platform/System.h"

namespace webupdate {

namespace {

// Stored as high byte 1, low byte 21.
constexpr int ComponentVersion = 277;
// The most a tag name or a value may run before its closing quote.
constexpr size_t QuoteWindow = 255;
constexpr size_t PieceSize = 1025;
// The longest the transfer waits for the network before the message loop
// runs again: a click on Cancel is heard within it.
constexpr int EventTurnMs = 40;

using TimePoint = std::chrono::steady_clock::time_point;

// Text from Start up to the next double quote within the window; empty when
// there is none.
std::string UpToQuote(const std::string& line, size_t start) {
  if (start >= line.size()) return {};
  const size_t end = line.find('"', start);
  if (end == std::string::npos || end - start >= QuoteWindow) return {};
  return line.substr(start, end - start);
}

bool StartsWithHttp(const std::string& url) {
  return platform::LowerCase(url.substr(0, 7)) == "http://";
}

std::string BeforeDot(const std::string& s) {
  const size_t dot = s.find('.');
  return dot == std::string::npos ? s : s.substr(0, dot);
}

std::string AfterDot(const std::string& s) {
  const size_t dot = s.find('.');
  return dot == std::string::npos ? s : s.substr(dot + 1);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// A content length: decimal digits alone, as HTTP writes it.
bool ParseLength(const std::string& text, int64_t& value) {
  const std::string digits = platform::Trim(text);
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  return ec == std::errc() && ptr == end && value >= 0;
}

// Whether Host ends with a port of its own ("server:8080", "[::1]:8080").
bool HasOwnPort(const std::string& host) {
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos || colon + 1 == host.size()) return false;
  if (host.find(']', colon) != std::string::npos) return false;
  return host.find_first_not_of("0123456789", colon + 1) == std::string::npos;
}

// The words of the exception being handled, never empty.
std::string CaughtMessage() {
  std::string message;
  try {
    throw;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  return message.empty() ? "An error ended the transfer" : message;
}

enum class TWait { None, Connection, Answer };

// What the transfer callbacks share; the transfer runs inside
// curl_multi_perform, which must not see an exception.
struct Transfer {
  Transfer(TWebUpdate* w, const bool* c, bool length, bool file, const std::string* name)
      : self(w), cancel(c), needLength(length), toFile(file), fileName(name) {}
  TWebUpdate* self;
  const bool* cancel;
  bool needLength, toFile;
  const std::string* fileName;
  int status = 0;
  bool lengthKnown = false, started = false, stopped = false, failed = false;
  std::string lengthText, text;
  // Why a failed transfer failed, when it was not the connection or a wait.
  std::string why;
  std::optional<platform::TAtomicFileWriter> file;
  // Set when the connection is made and each time bytes come.
  bool connected = false;
  TimePoint lastByte{};
  TWait timedOut = TWait::None;
  TimePoint Now() const { return self->Clock ? self->Clock() : std::chrono::steady_clock::now(); }
  // Ends the transfer as a failed one, for Why.
  void Fail(std::string reason) {
    why = std::move(reason);
    failed = true;
  }
  // Cancelled, or the application is ending: its windows are gone, and a
  // transfer left to run would keep the process alive unseen until the
  // server finished or its waits ran out.
  bool Stopping() const { return *cancel || platform::Application.Terminated(); }
};

std::string PageTooLong() {
  return platform::Format("The page is longer than %lld bytes",
                          static_cast<long long>(MaxPageSize));
}

// Runs once the headers are complete: the length answer and the target.
bool StartTransfer(Transfer& t) {
  t.started = true;
  TWebUpdate& w = *t.self;
  if (t.Stopping()) {
    t.stopped = true;
    return false;
  }
  w.Succeeded = t.lengthKnown;
  // An error page is neither the page nor the installer: nothing of it is
  // kept or written.
  if (t.status < 200 || t.status > 299) {
    t.Fail(platform::Format("The server answered with status %d", t.status));
    return false;
  }
  if (!t.lengthKnown && t.needLength) {
    t.Fail("The server did not say how long the file is");
    return false;
  }
  if (t.lengthKnown) {
    int64_t value = 0;
    if (!ParseLength(t.lengthText, value)) {
      t.Fail("The server's length of the file is no number");
      return false;
    }
    w.ContentLength = value;
    if (!t.toFile && value > MaxPageSize) {
      t.Fail(PageTooLong());
      return false;
    }
  }
  w.Downloaded = 0;
  if (t.toFile) {
    try {
      t.file.emplace(*t.fileName);
    } catch (const platform::Exception& e) {
      t.Fail(e.Message());
      return false;
    }
  }
  return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    t.lastByte = t.Now();
  } catch (...) {
    t.Fail(CaughtMessage());
    return 0;
  }
  const std::string line(data, size * count);
  const std::string upper = platform::UpperCase(line);
  if (upper.rfind("HTTP/", 0) == 0) {
    t.lengthKnown = false;  // a new answer starts
    const size_t space = line.find(' ');
    t.status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
  } else if (upper.rfind("CONTENT-LENGTH:", 0) == 0) {
    t.lengthKnown = true;
    t.lengthText = line.substr(15);
  }
  return size * count;
}

// Hands the data on in pieces of at most PieceSize bytes, each with its
// event and its turn of the message loop.
size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  TWebUpdate& w = *t.self;
  const size_t total = size * count;
  try {
    t.lastByte = t.Now();
    if (!t.started && !StartTransfer(t)) return 0;
    for (size_t done = 0; done < total;) {
      if (t.Stopping()) {
        t.stopped = true;
        return 0;
      }
      const size_t n = std::min(PieceSize, total - done);
      if (t.toFile) {
        t.file->Write(data + done, n);
      } else if (t.text.size() + n > static_cast<size_t>(MaxPageSize)) {
        t.Fail(PageTooLong());
        return 0;
      } else {
        t.text.append(data + done, n);
      }
      done += n;
      w.LastRead = static_cast<int>(n);
      w.Downloaded += static_cast<int64_t>(n);
      w.DoDownload();
      platform::Application.ProcessMessages();
    }
  } catch (...) {
    // What a handler raises ends the transfer like any error inside it.
    t.Fail(CaughtMessage());
    return 0;
  }
  return total;
}

// The connection is made: from now on the wait is for the answer's bytes.
int OnConnected(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    t.lastByte = t.Now();
  } catch (...) {
    t.Fail(CaughtMessage());
    return CURL_PREREQFUNC_ABORT;
  }
  t.connected = true;
  return CURL_PREREQFUNC_OK;
}

// Runs the transfer on the calling thread, its caller waiting as before;
// between short waits for the network the message loop runs, so that Cancel
// is heard and the program's window lives while a server keeps it waiting,
// and the waits for the connection and for the answer are bounded.
CURLcode Perform(const platform::net::TCurl& net, CURL* c, Transfer& t) {
  platform::net::TMultiHandle multi(net.curl_multi_init());
  if (!multi || net.curl_multi_add_handle(multi.get(), c) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode code = CURLE_OK;
  try {
    const TimePoint start = t.Now();
    for (;;) {
      int running = 0;
      if (net.curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        code = CURLE_OUT_OF_MEMORY;
        break;
      }
      if (running == 0) {
        int left = 0;
        while (CURLMsg* m = net.curl_multi_info_read(multi.get(), &left))
          if (m->msg == CURLMSG_DONE) code = m->data.result;
        break;
      }
      platform::Application.ProcessMessages();
      if (t.Stopping()) {
        t.stopped = true;
        break;
      }
      const TimePoint now = t.Now();
      if (!t.connected && now - start >= ConnectTimeout) {
        t.timedOut = TWait::Connection;
        break;
      }
      if (t.connected && now - t.lastByte >= IdleTimeout) {
        t.timedOut = TWait::Answer;
        break;
      }
      net.curl_multi_poll(multi.get(), nullptr, 0, EventTurnMs, nullptr);
    }
  } catch (...) {
    // A clock that raises ends the call as an error inside it does.
    t.Fail(CaughtMessage());
  }
  net.curl_multi_remove_handle(multi.get(), c);
  if (t.stopped || t.timedOut != TWait::None || t.failed) return CURLE_ABORTED_BY_CALLBACK;
  return code;
}

// Marks a check or a download under way for its whole run.
struct TRunning {
  explicit TRunning(bool& flag) : flag_(flag) { flag_ = true; }
  ~TRunning() { flag_ = false; }
  TRunning(const TRunning&) = delete;
  TRunning& operator=(const TRunning&) = delete;
  bool& flag_;
};

}  // namespace

// -- settings

void TmxProductInfo::SetURL(const std::string& url) {
  url_ = StartsWithHttp(url) ? url : "http://" + url;
}

TWebUpdate::TWebUpdate() = default;

TWebUpdate::~TWebUpdate() {
  Cancel();
}

std::string TWebUpdate::Version() const {
  return platform::Format("%d.%d", ComponentVersion >> 8, ComponentVersion & 0xFF);
}

// -- events

void TWebUpdate::DoDownload() {
  if (OnDownload) OnDownload(this, ContentLength, Downloaded);
}
void TWebUpdate::DoDownloadError() {
  if (OnDownloadError) OnDownloadError(this);
}
void TWebUpdate::DoBeforeDownload(const std::string& fileName) {
  if (OnBeforeDownload) OnBeforeDownload(this, fileName);
}
void TWebUpdate::DoAfterDownload(const std::string& fileName) {
  if (OnAfterDownload) OnAfterDownload(this, fileName);
}
void TWebUpdate::DoNoUpdateFound() {
  if (OnNoUpdateFound) OnNoUpdateFound(this);
}
void TWebUpdate::DoAfterGetInfo() {
  if (OnAfterGetInfo) OnAfterGetInfo(this);
}
void TWebUpdate::DoBeforeGetInfo() {
  if (OnBeforeGetInfo) OnBeforeGetInfo(this);
}
void TWebUpdate::DoCannotExecute() {
  if (OnCannotExecute) OnCannotExecute(this);
}
bool TWebUpdate::DoBeforeShowInfo() {
  bool showInfo = true, checkForUpdate = true;
  if (OnBeforeShowInfo) OnBeforeShowInfo(this, showInfo, checkForUpdate);
  return true;
}

// -- addresses and the page

void TWebUpdate::SplitURL(const std::string& url, std::string& host, std::string& object) {
  // Only a leading scheme goes: an address that carries "http://" further on
  // (a query naming another page) keeps its own start.
  const std::string rest = StartsWithHttp(url) ? url.substr(7) : url;
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    host.clear();
    object = rest;
    return;
  }
  host = rest.substr(0, slash);
  object = rest.substr(slash);
}

std::string TWebUpdate::MetaContentValue(const std::string& line) const {
  const size_t c = platform::UpperCase(line).find("CONTENT=");
  // Without CONTENT= the value starts where it would after a tag at the
  // line's start.
  return UpToQuote(line, c == std::string::npos ? 8 : c + 9);
}

void TWebUpdate::ParseInfo() {
  PageProductName.clear();
  PageClientFileName.clear();
  PageVersion.clear();
  PageAuthor.clear();
  PageEmail.clear();
  PageDownload.clear();
  PageRedirection.clear();
  PageRunParameters.clear();
  const std::pair<const std::string*, std::string*> fields[] = {
      {&TagInfo.ProductName, &PageProductName},
      {&TagInfo.ClientFileName, &PageClientFileName},
      {&TagInfo.Version, &PageVersion},
      {&TagInfo.Author, &PageAuthor},
      {&TagInfo.Email, &PageEmail},
      {&TagInfo.Download, &PageDownload},
      {&TagInfo.Redirection, &PageRedirection},
      {&TagInfo.RunParameters, &PageRunParameters}};
  for (const std::string& line : InfoLines) {
    const size_t m = line.find("META NAME");
    if (m == std::string::npos) continue;
    const std::string tag = UpToQuote(line, m + 11);
    for (const auto& [name, value] : fields)
      if (tag == *name) {
        *value = MetaContentValue(line);
        break;
      }
  }
}

// -- transfer

void TWebUpdate::HttpGet(const std::string& url, const std::string& userName,
                         const std::string& password, bool needLength, bool toFile,
                         const std::string& fileName) {
  cancel_ = false;
  Succeeded = false;
  LastRead = 0;
  ErrorMessage.clear();
  std::string host, object;
  SplitURL(url, host, object);
  if (host.empty()) {
    std::string object2;
    SplitURL(ProductInfo.URL(), host, object2);
  }
  if (object.empty() || object[0] != '/') object = "/" + object;

  Transfer t{this, &cancel_, needLength, toFile, &fileName};
  const platform::net::TCurl* net = nullptr;
  try {
    net = &platform::net::Curl();
  } catch (const platform::Exception& e) {
    // No network library: the download fails as a broken connection does.
    ErrorMessage = e.Message();
  }
  platform::net::TEasyHandle curl(net ? net->curl_easy_init() : nullptr);
  if (!curl) {
    Succeeded = false;
    if (ErrorMessage.empty()) ErrorMessage = "The network library could not start a transfer";
    DoDownloadError();
    return;
  }
  const std::string address = "http://" + host + object;
  // An address that names its port is reached there; any other on HTTPPort.
  const bool ownPort = HasOwnPort(host);
  const std::string server = ownPort ? host : host + ":" + std::to_string(HTTPPort & 0xFFFF);
  platform::net::THeaderList headers(net->curl_slist_append(nullptr, "Accept: */*"));
  // Straight from the server, never from a cache on the way.
  headers.reset(net->curl_slist_append(headers.release(), "Pragma: no-cache"));
  headers.reset(net->curl_slist_append(headers.release(), "Cache-Control: no-cache"));
  CURL* c = curl.get();
  net->curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  if (!ownPort) net->curl_easy_setopt(c, CURLOPT_PORT, static_cast<long>(HTTPPort & 0xFFFF));
  net->curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  net->curl_easy_setopt(c, CURLOPT_USERAGENT, "TWebUpdate");
  net->curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  net->curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (!userName.empty()) net->curl_easy_setopt(c, CURLOPT_USERNAME, userName.c_str());
  if (!password.empty()) net->curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  net->curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  net->curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  net->curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
  net->curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  net->curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, OnConnected);
  net->curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  const CURLcode code = Perform(*net, c, t);
  // A body-less answer never reached the data callback.
  if (code == CURLE_OK && !t.started) StartTransfer(t);
  if (t.stopped || (code == CURLE_OK && t.Stopping())) {
    // Cancelled, or the application is ending: no error. The installer's
    // temporary file goes with the transfer.
    Succeeded = false;
    return;
  }
  if (t.timedOut == TWait::Connection) {
    ErrorMessage = platform::Format("No connection to %s within %d seconds", server.c_str(),
                                    static_cast<int>(ConnectTimeout.count()));
  } else if (t.timedOut == TWait::Answer) {
    ErrorMessage = platform::Format("%s sent nothing for %d seconds", server.c_str(),
                                    static_cast<int>(IdleTimeout.count()));
  } else if (t.failed) {
    ErrorMessage = t.why;
  } else if (code != CURLE_OK) {
    // A broken connection gives no page and no installer, however many
    // bytes came.
    ErrorMessage = "The connection to " + server + " failed: " + net->curl_easy_strerror(code);
  } else if (toFile && Downloaded != ContentLength) {
    ErrorMessage =
        platform::Format("The file ended after %lld of %lld bytes",
                         static_cast<long long>(Downloaded), static_cast<long long>(ContentLength));
  } else if (!toFile && Downloaded == 0) {
    ErrorMessage = "The page is empty";
  }
  if (ErrorMessage.empty() && t.file) {
    try {
      t.file->Commit();
    } catch (const platform::Exception& e) {
      ErrorMessage = e.Message();
    }
  }
  Succeeded = ErrorMessage.empty();
  t.file.reset();
  if (!Succeeded) {
    DoDownloadError();
    return;
  }
  if (!toFile) InfoLines = SplitLines(t.text);
}

void TWebUpdate::FetchInfo() {
  FetchInfo(0);
}

void TWebUpdate::FetchInfo(int depth) {
  PageVersion.clear();
  PageDownload.clear();
  PageAuthor.clear();
  PageEmail.clear();
  PageProductName.clear();
  PageRunParameters.clear();
  if (depth > MaxRedirections) {
    Succeeded = false;
    ErrorMessage = platform::Format(
        "The page passes the check on to other pages more than %d times", MaxRedirections);
    DoDownloadError();
    return;
  }
  HttpGet(PageRedirection.empty() ? ProductInfo.URL() : PageRedirection, UserName, Password, false,
          false, std::string());
  if (!Succeeded) return;
  ParseInfo();
  if (!PageRedirection.empty()) FetchInfo(depth + 1);
}

// -- versions

bool VersionIsNewer(const std::string& installed, const std::string& offered,
                    TmxVersionFormat format) {
  switch (format) {
    case TmxVersionFormat::vfStandard: {
      std::string a = installed, b = offered;
      for (;;) {
        const int ia = platform::StrToIntDef(BeforeDot(a), 0);
        const int ib = platform::StrToIntDef(BeforeDot(b), 0);
        if (ia < ib) return true;
        if (ib < ia) return false;
        const bool more = a.find('.') != std::string::npos;
        a = AfterDot(a);
        b = AfterDot(b);
        if (!more) return false;
      }
    }
    case TmxVersionFormat::vfString:
      return offered > installed;
    case TmxVersionFormat::vfNumber: {
      double a = 0, b = 0;
      if (!platform::TryStrToFloat(installed, a) || !platform::TryStrToFloat(offered, b))
        return false;
      return b > a;
    }
  }
  return false;
}

bool TWebUpdate::IsNewerVersion() {
  const bool newer = VersionIsNewer(ProductInfo.Version, PageVersion, ProductInfo.VersionFormat);
  if (!newer) DoNoUpdateFound();
  return newer;
}

// -- check, download, run

bool TWebUpdate::CheckUpdate() {
  if (busy_ || running_) return false;
  const TRunning running(running_);
  busy_ = true;
  PageRedirection.clear();
  DoBeforeGetInfo();
  FetchInfo();
  DoAfterGetInfo();
  // A page that could not be read has told why, or was cancelled.
  if (Succeeded && (PageProductName.empty() || PageVersion.empty())) {
    ErrorMessage = "The page names no product or no version";
    DoDownloadError();
    Succeeded = false;
  }
  if (!Succeeded || !IsNewerVersion()) {
    busy_ = false;
    return false;
  }
  bool canUpdate = true;
  if (OnUpdateAvailable) OnUpdateAvailable(this, ProductInfo.Version, PageVersion, canUpdate);
  if (!canUpdate) {
    busy_ = false;
    return false;
  }
  DoBeforeShowInfo();
  // Busy until DownloadAndRun: the owner is asked once per offer.
  return true;
}

std::string TWebUpdate::GetClientFilePath() {
  // The page names a file, never a place: a folder part in it would write
  // outside the target folder.
  std::string name = PageClientFileName;
  const size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return {};
  if (!TargetFolder.empty() && platform::DirectoryExists(TargetFolder))
    return platform::IncludeTrailingPathDelimiter(TargetFolder) + name;
  const std::string temp = platform::GetTempPath();
  return temp.empty() ? std::string() : temp + name;
}

void TWebUpdate::DownloadClientFile() {
  ClientFilePath = GetClientFilePath();
  if (OnGetClientFileName) OnGetClientFileName(this, ClientFilePath);
  Succeeded = false;
  if (ClientFilePath.empty()) {
    ErrorMessage = "There is no place to save the installer in";
    DoDownloadError();
    return;
  }
  if (platform::FileExists(ClientFilePath)) {
    bool overwrite = (Options & uoOverwrite) != 0;
    if (OnClientFileExists) OnClientFileExists(this, ClientFilePath, overwrite);
    if (!overwrite) {
      ErrorMessage = ClientFilePath + " exists and is not to be replaced";
      DoDownloadError();
      return;
    }
  }
  DoBeforeDownload(ClientFilePath);
  HttpGet(PageDownload, UserName, Password, true, true, ClientFilePath);
  DoAfterDownload(ClientFilePath);
}

bool TWebUpdate::DownloadAndRun() {
  // Called from a handler while a check or a download runs (their transfers
  // run the events), it would take the page and the busy flag from under
  // them: it waits for its turn instead.
  if (running_) return false;
  const TRunning running(running_);
  PageRedirection.clear();
  DoBeforeGetInfo();
  FetchInfo();
  DoAfterGetInfo();
  // Only a page read whole that offers a file is downloaded: without one
  // the download address would be empty, and the server's root page would
  // be saved and started as the installer.
  if (Succeeded && (PageProductName.empty() || PageVersion.empty())) {
    ErrorMessage = "The page names no product or no version";
    DoDownloadError();
    Succeeded = false;
  } else if (Succeeded && PageDownload.empty()) {
    ErrorMessage = "The page names no file to download";
    DoDownloadError();
    Succeeded = false;
  }
  if (!Succeeded) {
    busy_ = false;
    return false;
  }
  bool canUpdate = true;
  if (OnUpdateAvailable) OnUpdateAvailable(this, ProductInfo.Version, PageVersion, canUpdate);
  DownloadClientFile();
  if (!Succeeded) {
    busy_ = false;
    return false;
  }
  if (Options & uoRunUpdate) {
    if (platform::ShellExecute(ClientFilePath, PageRunParameters) <= 32) DoCannotExecute();
    if (Options & uoTerminate) platform::Application.Terminate();
  }
  busy_ = false;
  return true;
}

}  // namespace webupdate
