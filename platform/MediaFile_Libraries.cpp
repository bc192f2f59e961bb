#include "platform/MediaFile_Libraries.h"

#include <map>
#include <string>

extern "C" {
#include <libavcodec/version.h>
#include <libavdevice/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include "platform/MediaFile.h"
#include "platform/SharedLibrary.h"

namespace platform::media {

namespace {

// The library of the major version the headers describe, as its package
// installs it.
void* OpenLibrary(const std::string& base) {
  static const std::map<std::string, int> kMajor = {
      {"avutil", LIBAVUTIL_VERSION_MAJOR},     {"avcodec", LIBAVCODEC_VERSION_MAJOR},
      {"avformat", LIBAVFORMAT_VERSION_MAJOR}, {"avdevice", LIBAVDEVICE_VERSION_MAJOR},
      {"swscale", LIBSWSCALE_VERSION_MAJOR},   {"swresample", LIBSWRESAMPLE_VERSION_MAJOR}};
  return OpenSharedLibrary("lib" + base + ".so." + std::to_string(kMajor.at(base)),
                           "The video library");
}

// The video helper reads files only: the device library, which brings as
// many libraries again as the others (and the time to map them with every
// file the helper opens), is left out of it.
bool Wanted(const char* library) {
#ifdef QP_VIDEO_HELPER
  return std::string(library) != "avdevice";
#else
  (void)library;
  return true;
#endif
}

TLibraries Load() {
  std::map<std::string, void*> opened;
  TLibraries l;
  try {
#define QP_MEDIA_ENTRY(name)
#define QP_MEDIA_LIBRARY(library, name)                                    \
  if (Wanted(#library)) {                                                  \
    if (!opened.count(#library)) opened[#library] = OpenLibrary(#library); \
    BindSharedEntry(opened[#library], #name, l.name);                      \
  }
#include "platform/MediaFile_Entries.inc"
#undef QP_MEDIA_ENTRY
  } catch (const Exception& e) {
    throw EMediaError(e.Message());
  }
  return l;
}

}  // namespace

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  Libraries().av_strerror(code, text, sizeof text);
  return text;
}

const TLibraries& Libraries() {
  // A function-local static: loaded once, by whichever thread comes first;
  // a load that raised is tried again on the next call.
  static const TLibraries libraries = Load();
  return libraries;
}

}  // namespace platform::media
