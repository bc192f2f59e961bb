// What the decoders' reading of a video leaves for the reader to do so that
// its frames come out as the video plays: turned and flipped as its display
// matrix says, counted as the frames that play, and the kinds of file that
// look like videos to the decoders but are not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVStream;
struct AVInputFormat;
struct AVFormatContext;

namespace platform::media {

// How a stream's frames are turned for display, by quarter turns and a
// mirror: the shown pixel of a stored one at column P, row Q (rows counted
// down) is at column A P + C Q, row B P + D Q, moved back into the frame.
struct TOrientation {
  int a = 1, b = 0, c = 0, d = 1;
  bool Upright() const { return a == 1 && b == 0 && c == 0 && d == 1; }
  // A quarter turn: the shown frame is as wide as the stored one is high.
  bool Turned() const { return a == 0; }
};

// The orientation the stream's display matrix states, to the nearest
// quarter turn; upright when it states none or one that turns nothing.
TOrientation OrientationOf(const AVStream& stream);

// Turns Pixels, a frame of W x H 24-bit pixels, as O says, in place: a
// quarter turn leaves it H pixels wide and W high.
void Orient(const TOrientation& o, int w, int h, std::vector<uint8_t>& pixels,
            std::vector<uint8_t>& spare);

// The frames of a QuickTime or MP4 video stream that play, once the
// decoders have applied its edit lists: the samples of its index that are
// not dropped before (or between) the edits. 0 when its index is empty.
int64_t PlayedIndexEntries(AVStream& stream);

// The demuxers that show a text file as pictures of its characters: no
// video, and any text file is taken for one.
bool IsTextArtKind(const AVInputFormat& format);

// Whether the file holds more than one JPEG picture one after another (a
// motion-JPEG stream), walked by its markers; a single picture, or a still
// picture of several images (one that states its other images), is not.
bool HoldsJpegFrames(const std::string& fileName);

// Sets aside every stream of the file but the one of Type (an AVMediaType)
// that will be read, before the decoders look at the streams: their look
// opens a decoder for each stream the header states, so that a few
// kilobytes stating a thousand large tracks would take gigabytes. The one
// kept is the first of Type that is not an attached picture, else the
// first of Type. Streams of no known kind are left to be looked at, as
// they may turn out to be the one.
void LookOnlyAtOneStream(AVFormatContext& format, int type);

}  // namespace platform::media
