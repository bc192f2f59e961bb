/*
 * Turns dynamic loader failures into exceptions: OpenSharedLibrary yields the handle in which
 * SharedEntry looks up symbols.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

#include "platform/SysUtils.h"

namespace platform {

void* OpenSharedLibrary(const std::string& name, const std::string& purpose) {
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Reading dlerror clears it, so the text is fetched once and kept.
    const char* why = dlerror();
    throw Exception(purpose + " " + name + " cannot be loaded" +
                    (why ? std::string(": ") + why : std::string()));
  }
  return handle;
}

namespace detail {

void* SharedEntry(void* library, const char* name) {
  dlerror();
  void* entry = dlsym(library, name);
  // A symbol found at a null address counts as lacking too.
  if (!entry) throw Exception(std::string("A loaded library lacks ") + name);
  return entry;
}

}  // namespace detail

}  // namespace platform
