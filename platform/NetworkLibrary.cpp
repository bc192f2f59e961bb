/*
 * Fills one table of function pointers from libcurl at run time and starts the library through
 * that same table, so whoever gets the table from Curl() can create handles at once.
 */
#include "platform/NetworkLibrary.h"

#include "platform/SharedLibrary.h"
#include "platform/SysUtils.h"

namespace platform::net {

namespace {

TCurl Load() {
  // The library's interface has kept this name since 2006.
  void* library = OpenSharedLibrary("libcurl.so.4", "The network library");
  TCurl c;
  BindSharedEntry(library, "curl_global_init", c.curl_global_init);
  BindSharedEntry(library, "curl_easy_init", c.curl_easy_init);
  BindSharedEntry(library, "curl_easy_setopt", c.curl_easy_setopt);
  BindSharedEntry(library, "curl_easy_perform", c.curl_easy_perform);
  BindSharedEntry(library, "curl_easy_getinfo", c.curl_easy_getinfo);
  BindSharedEntry(library, "curl_easy_strerror", c.curl_easy_strerror);
  BindSharedEntry(library, "curl_easy_cleanup", c.curl_easy_cleanup);
  BindSharedEntry(library, "curl_slist_append", c.curl_slist_append);
  BindSharedEntry(library, "curl_slist_free_all", c.curl_slist_free_all);
  BindSharedEntry(library, "curl_multi_init", c.curl_multi_init);
  BindSharedEntry(library, "curl_multi_add_handle", c.curl_multi_add_handle);
  BindSharedEntry(library, "curl_multi_remove_handle", c.curl_multi_remove_handle);
  BindSharedEntry(library, "curl_multi_perform", c.curl_multi_perform);
  BindSharedEntry(library, "curl_multi_poll", c.curl_multi_poll);
  BindSharedEntry(library, "curl_multi_info_read", c.curl_multi_info_read);
  BindSharedEntry(library, "curl_multi_cleanup", c.curl_multi_cleanup);
  // Called through the table, so it has to follow the binding; curl wants it done before other
  // calls, and no caller sees the table until it has succeeded.
  if (c.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    throw Exception("The network library could not be started");
  return c;
}

}  // namespace

const TCurl& Curl() {
  // Threads that arrive together wait here for one Load; an exception leaves the static
  // uninitialised, which is why the next call loads afresh.
  static const TCurl curl = Load();
  return curl;
}

}  // namespace platform::net
