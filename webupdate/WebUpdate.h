// TWebUpdate: asks the maker's web server whether a newer version exists,
// downloads the installer the product-information page names and starts it.
// The page is plain HTML whose META tags carry the values, one per line:
//   <META NAME="wuVersion" CONTENT="8.1.0.84">
// Everything runs on the GUI thread; while data arrive the component fires
// OnDownload and lets the message loop run after every piece, and while it
// waits for the server it lets the loop run every few hundredths of a
// second, so handlers (and Cancel) run in the middle of a transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Classes.h"

namespace webupdate {

enum TmxUpdateOption : uint8_t {
  uoRunUpdate = 1,  // start the downloaded file
  uoTerminate = 2,  // end the application after starting it
  uoOverwrite = 4,  // replace an existing file of the installer's name
};
using TmxUpdateOptions = uint8_t;

enum class TmxVersionFormat { vfStandard, vfString, vfNumber };

// The page's address and the installed version.
class TmxProductInfo {
 public:
  const std::string& URL() const { return url_; }
  // Puts "http://" in front unless the value begins with it (in any case).
  void SetURL(const std::string& url);
  std::string Version = "1.0";
  TmxVersionFormat VersionFormat = TmxVersionFormat::vfStandard;

 private:
  std::string url_ = "http://";
};

// The META names looked for on the page.
struct TmxTagInfo {
  std::string Author = "wuAuthor";
  std::string Email = "wuEmail";
  std::string ClientFileName = "wuClientSideName";
  std::string Download = "wuDownload";
  std::string ProductName = "wuProduct";
  std::string Redirection = "wuRedirection";
  std::string RunParameters = "wuRunParameters";
  std::string Version = "wuVersion";
};

// Captions of an information dialog; kept with the settings, read by no
// operation here.
struct TmxInfoCaption {
  std::string OkButton = "&OK";
  std::string CancelButton = "&Cancel";
  std::string CheckForUpdate = "C&heck for updates in the future";
};

using TSenderEvent = std::function<void(platform::TObject* sender)>;
// Total is the length the server announced and Downloaded the bytes come
// so far; both pass 2 GiB for a large installer.
using TDownloadEvent =
    std::function<void(platform::TObject* sender, int64_t total, int64_t downloaded)>;
using TFileNameEvent = std::function<void(platform::TObject* sender, const std::string& fileName)>;
using TGetFileNameEvent = std::function<void(platform::TObject* sender, std::string& fileName)>;
using TClientFileExistsEvent =
    std::function<void(platform::TObject* sender, std::string& fileName, bool& overwrite)>;
using TBeforeShowInfoEvent =
    std::function<void(platform::TObject* sender, bool& showInfo, bool& checkForUpdate)>;
using TUpdateAvailableEvent =
    std::function<void(platform::TObject* sender, const std::string& actualVersion,
                       const std::string& newVersion, bool& canUpdate)>;

// Redirections a check follows before it gives up with a failed page; a page
// that names itself would otherwise be fetched without end.
constexpr int MaxRedirections = 8;

// The most a product-information page may hold. The page is a few META
// lines kept in memory while they arrive: an answer longer than this, or
// one that never ends, is a failed read.
constexpr int64_t MaxPageSize = int64_t{1} << 20;

// How long a transfer waits for its connection, and then for any byte of
// the answer, before it gives up as a failed one (OnDownloadError, with
// ErrorMessage saying which wait ran out).
constexpr std::chrono::seconds ConnectTimeout{15};
constexpr std::chrono::seconds IdleTimeout{20};

using TUpdateClock = std::function<std::chrono::steady_clock::time_point()>;

class TWebUpdate : public platform::TObject {
 public:
  TWebUpdate();
  ~TWebUpdate() override;
  TWebUpdate(const TWebUpdate&) = delete;
  TWebUpdate& operator=(const TWebUpdate&) = delete;

  // -- settings
  TmxProductInfo ProductInfo;
  TmxTagInfo TagInfo;
  TmxInfoCaption InfoCaption;
  TmxUpdateOptions Options = uoRunUpdate | uoTerminate;
  std::string UserName, Password;
  // Where the installer goes; the temporary folder when it does not exist.
  std::string TargetFolder;
  // The port of an address that names none (one that does is reached on
  // its own); only the low 16 bits reach the connection.
  uint32_t HTTPPort = 80;
  // The time the waits are measured in; empty, as it starts: the system's
  // steady clock. Tests give a clock they drive.
  TUpdateClock Clock;
  // The component's own version; there is nothing to set.
  std::string Version() const;
  void SetVersion(const std::string&) {}

  // -- operations
  // True when a newer version is offered and the owner agreed. A failed
  // check fires OnDownloadError once, with ErrorMessage saying why; a
  // cancelled one fires none. Not re-entrant: while a check or a download runs, and after a check
  // that returned true until DownloadAndRun has run, it returns false at once.
  bool CheckUpdate();
  // True when the installer file was received completely. It is written
  // under a temporary name beside its own and takes its name only once
  // whole, so a failed download leaves a file of that name as it was.
  // False at once, with no event, while a check or another download runs;
  // false, with nothing downloaded, when the page is not read whole or
  // names no product, version or file to download (OnDownloadError tells
  // which, unless the page's read was cancelled).
  bool DownloadAndRun();
  // A transfer under way stops at its next piece. A transfer stops as well
  // once the application is terminating.
  void Cancel() { cancel_ = true; }
  bool Busy() const { return busy_; }

  // -- what the last check read (empty when the page lacked the tag)
  std::string PageProductName, PageVersion, PageDownload, PageClientFileName, PageRedirection,
      PageRunParameters, PageAuthor, PageEmail;
  std::string ClientFilePath;
  bool Succeeded = false;
  int64_t ContentLength = 0;
  int64_t Downloaded = 0;
  int LastRead = 0;
  std::vector<std::string> InfoLines;
  // Why the last OnDownloadError came, in words for the user.
  std::string ErrorMessage;

  // -- events
  TDownloadEvent OnDownload;
  TSenderEvent OnDownloadError, OnNoUpdateFound, OnBeforeGetInfo, OnAfterGetInfo, OnCannotExecute;
  TBeforeShowInfoEvent OnBeforeShowInfo;
  TFileNameEvent OnBeforeDownload, OnAfterDownload;
  TGetFileNameEvent OnGetClientFileName;
  TClientFileExistsEvent OnClientFileExists;
  TUpdateAvailableEvent OnUpdateAvailable;

  // -- steps, open to tests and to descendants
  virtual void DoDownload();
  virtual void DoDownloadError();
  virtual void DoBeforeDownload(const std::string& fileName);
  virtual void DoAfterDownload(const std::string& fileName);
  virtual void DoNoUpdateFound();
  virtual void DoAfterGetInfo();
  virtual void DoBeforeGetInfo();
  virtual void DoCannotExecute();
  virtual bool DoBeforeShowInfo();
  virtual std::string GetClientFilePath();
  // Host without the scheme and without a trailing "/"; Object from the
  // first "/" on (the whole text when there is none).
  virtual void SplitURL(const std::string& url, std::string& host, std::string& object);

  // One GET of URL (a page of at most MaxPageSize bytes into InfoLines, or
  // the installer into FileName, replaced only by a whole file). A failure
  // fires OnDownloadError once, with ErrorMessage saying why; a Cancel, or
  // the application's end, stops it without one.
  void HttpGet(const std::string& url, const std::string& userName, const std::string& password,
               bool needLength, bool toFile, const std::string& fileName);
  void FetchInfo();
  void ParseInfo();
  std::string MetaContentValue(const std::string& line) const;
  // Fires OnNoUpdateFound whenever the answer is no.
  bool IsNewerVersion();
  void DownloadClientFile();

 private:
  void FetchInfo(int depth);
  bool busy_ = false;
  bool running_ = false;
  bool cancel_ = false;
};

// The versions alone, as IsNewerVersion compares them (no event).
bool VersionIsNewer(const std::string& installed, const std::string& offered,
                    TmxVersionFormat format);

}  // namespace webupdate
