// What the program and the video helper (quiltorpro-video) say to each
// other. The helper is started for one file, named on its command line with
// the road's limits; it opens the file and answers, then answers each
// request that comes on its standard input until that input ends. Both ends
// are built from the same source on the same machine: the records go as
// they lie in memory.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/MediaFile.h"

namespace platform::media {

constexpr uint32_t kVideoRequestMagic = 0x52565051;  // "QPVR"
constexpr uint32_t kVideoAnswerMagic = 0x41565051;   // "QPVA"

enum TVideoOp : uint32_t {
  voFrame = 1,  // the frame of Index
  voNext = 2,   // the frame after the last one read
  voSound = 3,  // the sound after the last sound read (a helper started with "sound")
  // The first sound after the last read that ends past Index (100 ns from
  // the stream's start): what ends before is passed over in the helper.
  voSoundFrom = 4,
};

struct TVideoRequest {
  uint32_t magic = kVideoRequestMagic;
  uint32_t op = voFrame;
  int64_t index = 0;
};

enum TVideoStatus : uint32_t {
  vsOk = 0,       // opened, or a frame follows
  vsRefused = 1,  // the words follow
  vsEnd = 2,      // no frame after the last one read
  // How far the opening has come (reached of fileBytes), sent while it
  // runs; its own answer still follows.
  vsProgress = 3,
};

// What the helper answers: the file as the reading left it, then Text
// (the pixel format's name, or the words of a refusal). A frame's pixels
// go into the memory file the program hands the helper as its descriptor
// kVideoFrameFd, from its start: a frame of megabytes is copied once each
// way, where a pipe would take it in turns of its own size.
struct TVideoAnswer {
  uint32_t magic = kVideoAnswerMagic;
  uint32_t status = vsOk;
  int32_t width = 0, height = 0, rate = 0, scale = 0;
  int64_t statedFrameCount = 0, duration = 0, averageFrameTime = 0;
  int64_t statedAverageFrameTime = 0, frameCount = 0, startTime = 0;
  int64_t time = 0;  // the frame's, for voNext
  uint32_t textBytes = 0;
  uint32_t frameCountEstimated = 0;
  uint64_t pixelBytes = 0;
  int64_t reached = 0, fileBytes = 0;  // vsProgress's
};
static_assert(std::is_trivially_copyable_v<TVideoAnswer>);
static_assert(std::is_trivially_copyable_v<TVideoRequest>);

constexpr int kVideoFrameFd = 3;

// The longest text an answer may carry.
constexpr uint32_t kVideoMostText = 4096;

// How the helper ends besides its answers.
// The process name of a helper forked to read a file's sound.
inline const char* const kSoundHelperName = "quiltorpro-snd";

constexpr int kVideoHelperUsage = 2;     // arguments it does not know
constexpr int kVideoHelperNoMemory = 3;  // past its memory

// A read in full: the processor seconds of the opening (which may count
// the frames by reading up to 256 MB of the file through) and of each read
// after it, as the clock's bounds of the same work allow, with a second to
// spare; the decoding runs on one thread, so it spends no more of the
// processor than of the clock.
constexpr int kVideoOpenSeconds = 31;
constexpr int kVideoReadSeconds = 11;

// The memory of a read in full, beyond what the helper holds as it starts
// (and, once the file is open, beyond what it holds then, at its own
// frames' pixels):
// a fixed share for the decoders and the container's reader, the index the
// container's reader builds (the measured containers' own hold no more than
// an entry of some 32 bytes for each 64 bytes of the file: half the file),
// and the frames a decoder keeps for reference (up to 16 and the one being
// made, in up to 16 bits of 4:4:4 samples) and the converted one, at the
// most pixels the road lets a frame have.
inline uint64_t VideoFullMemory(uint64_t fileBytes, int64_t framePixels) {
  const uint64_t pixels = framePixels > 0 ? uint64_t(framePixels) : 0;
  return (uint64_t{256} << 20) + fileBytes / 2 + pixels * (17 * 6 + 3);
}

// A helper started with the argument "sound" reads the file's sound
// instead of its video: it answers its opening and each voSound request
// with a TSoundAnswer, then Text (the words of a refusal), then the
// samples (16-bit, interleaved) through the same pipe: a second of sound
// is some 200 KB, which a pipe carries in a few turns.
constexpr uint32_t kSoundAnswerMagic = 0x41535051;  // "QPSA"

struct TSoundAnswer {
  uint32_t magic = kSoundAnswerMagic;
  uint32_t status = vsOk;  // vsEnd: no sound after the last read
  int32_t sampleRate = 0, channels = 0;
  int64_t startTime = 0;  // the stream's first sound, 100 ns units
  int64_t time = 0;       // the samples', from the stream's start
  uint32_t textBytes = 0;
  uint32_t sampleBytes = 0;
};
static_assert(std::is_trivially_copyable_v<TSoundAnswer>);

// The most sound one answer may carry: a decoded frame of the longest a
// sound decoder gives (well under a second of 8 channels at 384 kHz)
// mixed down to two channels.
constexpr uint32_t kSoundMostBytes = uint32_t{8} << 20;

// The most sound one voSoundFrom request passes over: ten minutes of the
// costliest honest sound decode in well under a read's processor time.
constexpr int64_t kSoundPassStep = int64_t{600} * 10000000;

// The memory of a file's sound read in full: the video's fixed share for
// the decoders and the container's reader, the container's index (half
// the file, as for its video), and the sound decoder's own buffers, which
// for the largest frames of the widest honest sound are a few tens of
// megabytes. The video stream is never decoded by the sound's read.
inline uint64_t SoundFullMemory(uint64_t fileBytes) {
  return (uint64_t{256} << 20) + fileBytes / 2 + (uint64_t{96} << 20);
}

// The helper's words for a road past its budget.
inline const char* const kVideoTooLargeToPreview = "The video is too large to preview";

}  // namespace platform::media
