// The system's video libraries, opened the first time a video file or a
// capture device is: they bring some two hundred shared libraries with
// them, which every process of the program would otherwise map and relocate
// at start-up although most never touch a video.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform::media {

// The entry points the media file reader calls, named as the libraries name
// them.
struct TLibraries {
#define QP_MEDIA_ENTRY(name) decltype(&::name) name = nullptr;
#include "platform/MediaFile_Entries.inc"
#undef QP_MEDIA_ENTRY
};

// The libraries with every entry point bound. Raises EMediaError, naming the
// library or entry point, when one cannot be loaded; a later call tries
// again.
const TLibraries& Libraries();
inline const TLibraries& Av() {
  return Libraries();
}

// The libraries' words for one of their error codes.
std::string ErrorText(int code);

}  // namespace platform::media

#include "platform/MediaFile.h"

namespace platform::media {

// Makes Format a context that reads through Read (which must outlive it),
// with the decoders' reader of it in Io, for avformat_open_input. Raises
// EOutOfMemory.
void PrepareReadInput(AVFormatContext*& format, AVIOContext*& io, TMediaFile::TReadFunction& read);
// Frees what PrepareReadInput made for reading (null does nothing).
void FreeReadInput(AVIOContext*& io);

// What a file named by its name is opened as for its sound (null: as the
// decoders probe it), with the demuxers it may be opened by in Demuxers;
// raises EMediaError where its video's opening refuses the file.
const AVInputFormat* SoundFileKind(const std::string& fileName, std::string& demuxers);

}  // namespace platform::media
