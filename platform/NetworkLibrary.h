// The system's network transfer library, opened and started the first time
// something is downloaded: it brings some twenty-five libraries (secure
// connections, name services) that a process which never downloads would
// otherwise map at start-up.
#pragma once

// Plain functions, so that the entry points can be taken by address.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <memory>

namespace platform::net {

// The entry points the downloaders call, named as the library names them.
struct TCurl {
  decltype(&::curl_global_init) curl_global_init = nullptr;
  decltype(&::curl_easy_init) curl_easy_init = nullptr;
  decltype(&::curl_easy_setopt) curl_easy_setopt = nullptr;
  decltype(&::curl_easy_perform) curl_easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) curl_easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) curl_easy_strerror = nullptr;
  decltype(&::curl_easy_cleanup) curl_easy_cleanup = nullptr;
  decltype(&::curl_slist_append) curl_slist_append = nullptr;
  decltype(&::curl_slist_free_all) curl_slist_free_all = nullptr;
  decltype(&::curl_multi_init) curl_multi_init = nullptr;
  decltype(&::curl_multi_add_handle) curl_multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) curl_multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) curl_multi_perform = nullptr;
  decltype(&::curl_multi_poll) curl_multi_poll = nullptr;
  decltype(&::curl_multi_info_read) curl_multi_info_read = nullptr;
  decltype(&::curl_multi_cleanup) curl_multi_cleanup = nullptr;
};

// The library loaded and its global state started, once for the process.
// Raises Exception saying why when it cannot be; a later call tries again.
const TCurl& Curl();

struct TEasyDeleter {
  void operator()(CURL* c) const { Curl().curl_easy_cleanup(c); }
};
struct TListDeleter {
  void operator()(curl_slist* s) const { Curl().curl_slist_free_all(s); }
};
struct TMultiDeleter {
  void operator()(CURLM* m) const { Curl().curl_multi_cleanup(m); }
};
using TEasyHandle = std::unique_ptr<CURL, TEasyDeleter>;
using TMultiHandle = std::unique_ptr<CURLM, TMultiDeleter>;
using THeaderList = std::unique_ptr<curl_slist, TListDeleter>;

}  // namespace platform::net
