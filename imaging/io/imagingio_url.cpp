// Downloads over libcurl, and TImagingIO::LoadFromURL.
#include "imaging/io/imagingio_url.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/io/imagingio.h"
#include "platform/NetworkLibrary.h"
#include "platform/SysUtils.h"

namespace imaging {

// Fetches a resource into memory over libcurl, then has it recognised and loaded as a picture. The
// address is split first, so a malformed one fails before the network library is touched. One
// Transfer record links the C callbacks to the C++ side: a callback that ends the transfer notes
// the reason there and returns a refusing value, and DownloadURL turns the note into a false
// result or an EIEDownloadError once curl has returned. The two settings here are read without a
// lock, so set them before a download starts.
int64_t IEMaxURLDownloadSize = int64_t(512) << 20;
std::string IEURLCertificateAuthorities;

namespace {

constexpr long kMaxRedirections = 10;
constexpr long kConnectTimeoutSeconds = 30;
// A connection that brings less than a byte a second for this long is broken.
constexpr long kStallSeconds = 60;

// A platform exception leaves here as EIEDownloadError with the same text, so it reaches callers
// like the other download failures.
const platform::net::TCurl& Network() {
  try {
    return platform::net::Curl();
  } catch (const platform::Exception& e) {
    throw EIEDownloadError(e.Message());
  }
}

// The parts of an address, split as the address forms of this library have
// always been: the first "/" after the scheme starts the path, an "@" in the
// host part brings a user and password, a ":" after the host a port.
struct TURLParts {
  // 1 is http, 2 https and 3 ftp; SplitURL throws on 0.
  int kind = 0;
  std::string user, password, host, path;
  bool hasUser = false;
  int port = 0;
  std::string Shown() const {  // without the password, for messages
    static const char* const kSchemes[] = {"", "http://", "https://", "ftp://"};
    return kSchemes[kind] + host + ":" + std::to_string(port) + path;
  }
};

TURLParts SplitURL(const std::string& url) {
  TURLParts u;
  u.kind = URLKind(url);
  if (u.kind == 0) throw EIEDownloadError("Not an http, https or ftp address: " + url);
  const std::string rest = url.substr(u.kind == 1 ? 7 : u.kind == 2 ? 8 : 6);
  const size_t slash = rest.find('/');
  std::string hostPart = rest.substr(0, slash);
  // The last "@" ends the password, so a password may itself hold one. It cannot hold a "/",
  // because the first slash has already cut off the host part.
  const size_t at = hostPart.rfind('@');
  if (at != std::string::npos) {
    const size_t colon = hostPart.find(':');
    // A colon after the "@" belongs to the port: "user@host:80" has its first colon at 9 and the
    // "@" at 4, so it counts as a user without a password.
    if (colon == std::string::npos || colon > at)
      throw EIEDownloadError("The address gives a user without a password: " +
                             url.substr(0, url.size() - rest.size()) + hostPart.substr(at + 1));
    u.user = hostPart.substr(0, colon);
    u.password = hostPart.substr(colon + 1, at - colon - 1);
    u.hasUser = true;
    hostPart.erase(0, at + 1);
  }
  const size_t colon = hostPart.find(':');
  if (colon != std::string::npos) {
    // A port that does not parse or lies outside 1 to 65535 becomes 80 whatever the scheme; the
    // scheme's own default applies only when there is no colon.
    if (!platform::TryStrToInt(hostPart.substr(colon + 1), u.port) || u.port <= 0 || u.port > 65535)
      u.port = 80;
    hostPart.erase(colon);
  } else {
    u.port = u.kind == 2 ? 443 : u.kind == 3 ? 21 : 80;
  }
  u.host = hostPart;
  // Checked only now because Shown needs the host and port filled in.
  if (slash == std::string::npos) throw EIEDownloadError("The address has no path: " + u.Shown());
  u.path = rest.substr(slash);
  return u;
}

// What the transfer callbacks share; curl_easy_perform must not see an
// exception, so they only record.
struct Transfer {
  platform::TMemoryStream* destination = nullptr;
  const TIEDownloadOptions* options = nullptr;
  bool tooLong = false, stopped = false;
  // Starts at -1 so that 0 percent counts as a change and is reported.
  int lastPercent = -1;
  std::string statusLine;      // of the last answer, for the message
  bool secure = false;         // the transfer started on https
  std::string insecureTarget;  // where a refused redirection led, shown

  // Read atomically, since another thread may raise the flag during the transfer. Without a flag
  // the transfer cannot be aborted this way.
  bool Aborted() const {
    return options->AbortFlag && std::atomic_ref<bool>(*options->AbortFlag).load();
  }
};

// Returning fewer bytes than were offered makes curl end the transfer; the flag set beforehand
// tells DownloadURL why.
size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const int64_t n = static_cast<int64_t>(size * count);
  if (t.Aborted()) {
    t.stopped = true;
    return 0;
  }
  // Tested before writing, so a block that would pass the limit is not stored even in part.
  if (t.destination->Size() + n > IEMaxURLDownloadSize) {
    t.tooLong = true;
    return 0;
  }
  try {
    t.destination->WriteBuffer(data, n);
  } catch (...) {
    t.tooLong = true;  // no memory for it
    return 0;
  }
  return static_cast<size_t>(n);
}

// The address without a user and password, for messages.
std::string WithoutUser(const std::string& address) {
  const size_t start = address.find("://");
  if (start == std::string::npos) return address;
  const size_t end = address.find_first_of("/?#", start + 3);
  const size_t at = address.rfind('@', end == std::string::npos ? address.size() : end);
  if (at == std::string::npos || at < start) return address;
  return address.substr(0, start + 3) + address.substr(at + 1);
}

// True when Location names an address of its own scheme other than https;
// a relative one ("/x", "//host/x", "x") stays on the scheme it came from.
bool LeavesHttps(const std::string& location) {
  const size_t colon = location.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  // A character that no scheme may hold before the colon, such as the slash in "a/b:c", shows that
  // the colon is part of a relative address.
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(location[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  if (!std::isalpha(static_cast<unsigned char>(location[0]))) return false;
  return platform::LowerCase(location.substr(0, colon)) != "https";
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string line(data, n);
  // Each answer in a chain of redirections begins with its own status line, so the latest one
  // replaces the one before.
  if (line.rfind("HTTP/", 0) == 0) {
    t.statusLine = platform::Trim(line);
    return n;
  }
  // A secure transfer ends before a redirection to an insecure address is
  // followed, so nothing of it (cookies, credentials, the address asked
  // for) goes out in clear text.
  const int code =
      std::atoi(t.statusLine.c_str() + std::min(t.statusLine.find(' '), t.statusLine.size()));
  // 304 means "not modified" and redirects nowhere. Header names are compared in lower case
  // because their case carries no meaning.
  if (t.secure && code >= 300 && code <= 399 && code != 304 &&
      platform::LowerCase(line.substr(0, 9)) == "location:") {
    const std::string to = platform::Trim(line.substr(9));
    if (LeavesHttps(to)) {
      t.insecureTarget = WithoutUser(to);
      return 0;
    }
  }
  return n;
}

// A nonzero result makes curl end the transfer. The total is 0 while the length is unknown, and
// then no percentage is reported.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.Aborted()) {
    t.stopped = true;
    return 1;
  }
  if (total > 0 && t.options->OnProgress) {
    // 512 of 2048 bytes gives 25; further calls at 25 are not passed on.
    const int per = static_cast<int>(now * 100 / total);
    if (per != t.lastPercent && per < 100) {
      t.lastPercent = per;
      // An exception from the event must not pass through curl's C code, so it ends the download
      // as if it had been aborted.
      try {
        t.options->OnProgress(t.options->Sender, per);
      } catch (...) {
        t.stopped = true;
        return 1;
      }
    }
  }
  return 0;
}

// The status line's text after its code ("404 Not Found"), or the code.
std::string StatusText(const Transfer& t, long code) {
  const size_t sp = t.statusLine.find(' ');
  // "HTTP/1.1 404 Not Found" has its first space at 8, and the three characters after it must
  // match the code curl reports before the text is used.
  if (sp != std::string::npos && t.statusLine.compare(sp + 1, 3, std::to_string(code)) == 0)
    return t.statusLine.substr(sp + 1);
  return std::to_string(code);
}

}  // namespace

bool DownloadURL(const std::string& url, platform::TMemoryStream& destination,
                 const TIEDownloadOptions& options) {
  const TURLParts u = SplitURL(url);
  const platform::net::TCurl& net = Network();
  platform::net::TEasyHandle curl(net.curl_easy_init());
  if (!curl) throw EIEDownloadError("Cannot download " + u.Shown() + ": no network handle");
  CURL* c = curl.get();
  // Rebuilt without the user and password, which are set as options of their own and so need no
  // escaping. The port is written out even when it is the default.
  const std::string address = std::string(u.kind == 1   ? "http://"
                                          : u.kind == 2 ? "https://"
                                                        : "ftp://") +
                              u.host + ":" + std::to_string(u.port) + u.path;
  platform::net::THeaderList headers(net.curl_slist_append(nullptr, "Cache-Control: no-cache"));
  // Appending returns the head of the list, so ownership is released for the call and taken back
  // from its result. The list must outlive the transfer, as curl does not copy it.
  headers.reset(net.curl_slist_append(headers.release(), "Pragma: no-cache"));
  Transfer t;
  t.destination = &destination;
  t.options = &options;
  t.secure = u.kind == 2;
  char error[CURL_ERROR_SIZE] = {};
  net.curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  net.curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  net.curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, t.secure ? "https" : "http,https");
  net.curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  net.curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirections);
  // Answers of 400 and above fail without their error page being delivered to OnData as if it were
  // the picture.
  net.curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps curl from using signals for timeouts, which matters because downloads may run on worker
  // threads.
  net.curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  net.curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/4.*");
  net.curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  net.curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  net.curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  net.curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // Refuses an answer whose announced length is too great; OnData catches one that announces none.
  net.curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(IEMaxURLDownloadSize));
  net.curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  if (u.hasUser) {
    net.curl_easy_setopt(c, CURLOPT_USERNAME, u.user.c_str());
    net.curl_easy_setopt(c, CURLOPT_PASSWORD, u.password.c_str());
  }
  if (!options.Proxy.empty()) {
    net.curl_easy_setopt(c, CURLOPT_PROXY, options.Proxy.c_str());
    if (!options.ProxyUser.empty()) {
      net.curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, options.ProxyUser.c_str());
      net.curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, options.ProxyPassword.c_str());
    }
  } else {
    // Only the proxy asked for here, never one from the environment.
    net.curl_easy_setopt(c, CURLOPT_PROXY, "");
  }
  if (!IEURLCertificateAuthorities.empty()) {
    net.curl_easy_setopt(c, CURLOPT_CAINFO, IEURLCertificateAuthorities.c_str());
    // Clears the default certificate directory, so that only the authorities in the named file
    // count.
    net.curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  net.curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
  net.curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  net.curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  net.curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  net.curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  net.curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Progress calls are off by default; without them the abort flag would not be polled while no
  // data arrives.
  net.curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = net.curl_easy_perform(c);
  // The callbacks' own reasons are looked at before curl's code, which would report only that a
  // callback refused to go on.
  if (t.stopped) return false;
  const std::string cannot = "Cannot download " + u.Shown() + ": ";
  if (!t.insecureTarget.empty())
    throw EIEDownloadError(cannot + "the secure address was redirected to the insecure address " +
                           t.insecureTarget);
  if (t.tooLong || code == CURLE_FILESIZE_EXCEEDED)
    throw EIEDownloadError(cannot + "the answer is longer than " +
                           std::to_string(IEMaxURLDownloadSize) + " bytes");
  if (code == CURLE_TOO_MANY_REDIRECTS)
    throw EIEDownloadError(cannot + "more than " + std::to_string(kMaxRedirections) +
                           " redirections");
  long status = 0;
  net.curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Ftp reply codes follow other rules and are left to curl's result. The range test also catches
  // an answer such as 304, which curl itself counts as a success.
  if (u.kind != 3 &&
      (code == CURLE_HTTP_RETURNED_ERROR || (code == CURLE_OK && (status < 200 || status > 299))))
    throw EIEDownloadError(cannot + "the server answered " + StatusText(t, status));
  // The error buffer was zeroed, so an empty one means curl left no details and its general text
  // for the code is used.
  if (code != CURLE_OK)
    throw EIEDownloadError(cannot + (error[0] ? std::string(error) : net.curl_easy_strerror(code)));
  return true;
}

void TImagingIO::LoadFromURL(const std::string& url) {
  // On the worker thread this method runs again from the top; HandOff then returns false and the
  // work goes on below.
  if (HandOff([=, this] { LoadFromURL(url); })) return;
  Aborting = false;
  platform::TMemoryStream data;
  TIEDownloadOptions options;
  options.Proxy = ProxyAddress;
  options.ProxyUser = ProxyUser;
  options.ProxyPassword = ProxyPassword;
  // The download polls the component's own flag, so it must be cleared before this point and not
  // after.
  options.AbortFlag = Aborting.Get();
  options.OnProgress = [this](platform::TObject* sender, int per) { DoProgress(sender, per); };
  options.Sender = this;
  bool complete = false;
  try {
    complete = DownloadURL(url, data, options);
  } catch (...) {
    // The operation is finished before the exception goes on, so a failed download ends like any
    // other operation.
    Aborting = true;
    DoFinishWork();
    throw;
  }
  // A stopped download is no error: it finishes as aborted without an exception.
  if (!complete) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  // Writing left the position at the end, and the format is to be recognised from the first byte.
  data.SetPosition(0);
  const int type = FindStreamFormat(data);
  // A recognised AVI is refused as well, like a type that has no registered format.
  if (type == ioAVI || !GetFileFormatInfo(type)) {
    Aborting = true;
    DoFinishWork();
    throw EIEDownloadError("No picture this library reads was found at " + SplitURL(url).Shown());
  }
  LoadFromStreamFormat(data, type);
}

}  // namespace imaging
