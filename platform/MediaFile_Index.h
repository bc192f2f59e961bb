// The index a QuickTime, MP4 or AVI file makes in the video decoders,
// measured against the bytes the file holds before they open it: the
// QuickTime/MP4 demuxer builds one entry for every sample the sample
// tables, fragments and edit lists state, at once and without hearing any
// bound, and a table of a few bytes can state millions of samples; the AVI
// demuxer cuts a stream stored in one chunk into an entry a kilobyte of the
// length the chunk states.
#pragma once

#include <cstdint>
#include <string>

namespace platform::media {

// What a measure of a file's index found: the entries the decoders would
// build (every sample of every track, each edit's samples counted again),
// and why the file is refused (empty when it is not).
struct TIndexMeasure {
  uint64_t Entries = 0;
  std::string Refusal;
};

// Walks the boxes of FileName (its movie header, tracks' sample tables and
// edit lists, and every movie fragment's runs): the entries must not pass
// one a byte of the file, and no table may state more entries than its box
// holds. The walk is bounded in depth and in boxes.
TIndexMeasure MeasureIsoIndex(const std::string& fileName);

// Reads the stream headers and the indexes of the AVI file FileName as the
// decoders do (to the file's end, no index twice, a bounded number and
// depth of indexes) and counts the entries they would make, a stream
// indexed by one chunk counted in the pieces they cut it into: the entries
// must not pass one a byte of the file.
TIndexMeasure MeasureAviIndex(const std::string& fileName);

}  // namespace platform::media
