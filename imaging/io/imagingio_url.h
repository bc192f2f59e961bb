// Downloads of http, https and ftp addresses, for TImagingIO::LoadFromURL.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/iedefs.h"
#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

// A download that failed; the message names the address (without its
// password) and the reason.
class EIEDownloadError : public EInOutError {
  using EInOutError::EInOutError;
};

// Bytes one download may bring at most; a longer answer fails.
extern int64_t IEMaxURLDownloadSize;
// The certificate authorities https downloads trust: empty trusts the
// system's certificate store; the name of a PEM file trusts the authorities
// in that file instead.
extern std::string IEURLCertificateAuthorities;

struct TIEDownloadOptions {
  // Empty for a direct connection; the user and password go to the proxy.
  std::string Proxy, ProxyUser, ProxyPassword;
  bool* AbortFlag = nullptr;    // polled while waiting and between blocks
  TIEProgressEvent OnProgress;  // percentages below 100, when the length is known
  platform::TObject* Sender = nullptr;
};

// Appends the whole resource at Url (scheme://[user:password@]host[:port]/path;
// a port that is no number is 80) to Destination, following at most 10
// redirections (an https address only to https addresses). False when the
// abort flag stopped it; raises EIEDownloadError when it cannot be had whole:
// an address of another scheme or without a path, an http answer other than
// 2xx, a redirection from https to an insecure address, a certificate that
// is not trusted, an answer longer than IEMaxURLDownloadSize, a broken
// connection.
bool DownloadURL(const std::string& url, platform::TMemoryStream& destination,
                 const TIEDownloadOptions& options);

}  // namespace imaging
