// Libraries opened when first needed instead of at start-up: a library
// that brings many others with it costs every process the time to map and
// relocate them, although most processes never call it.
#pragma once

#include <string>

namespace platform {

// Opens the library by its installed name ("libcurl.so.4"), with every
// symbol resolved now; it stays open for the life of the process. Raises
// Exception with Purpose ("The video library") and the loader's reason.
void* OpenSharedLibrary(const std::string& name, const std::string& purpose);

namespace detail {
void* SharedEntry(void* library, const char* name);
}

// Entry = the library's entry point Name. Raises Exception naming it when
// the library lacks it.
template <class F>
void BindSharedEntry(void* library, const char* name, F& entry) {
  entry = reinterpret_cast<F>(detail::SharedEntry(library, name));
}

}  // namespace platform
