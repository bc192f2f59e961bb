// What the JPEG reader and writer share between their units: the error
// manager, the stream source, the count of each scan's entropy-coded bytes
// taken from the stream, and the monitor that hears the scans as the codec
// reads them (jpegfilt_Scans.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <vector>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging::jpeg_p {

constexpr int kBufferSize = 65536;

// ---- Error manager
// Codec failures jump back to the frame that called into the codec, which
// then raises (writer) or sets the abort flag (reader); no exception ever
// crosses the codec's own frames.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool* abortFlag = nullptr;
  // A warning that pixels were lost: the decoder filled them with grey.
  bool damaged = false;
  // The code of the last warning: the codec's own last message is often a
  // trace message that came after it.
  int lastWarning = 0;
  char message[JMSG_LENGTH_MAX] = {};
};

// Puts E on the codec's standard manager with callbacks of our own that
// print nothing (jpegfilt_Errors.cpp). AbortFlag (may be null) is raised at
// a failure.
void InitErrorManager(ErrorManager& e, bool* abortFlag);

// The record's choice of DCT (0 exact integers, 1 fast integers, 2 floating
// point) on the codec's settings; any other leaves the codec's default.
inline void SetDctMethod(J_DCT_METHOD& method, int choice) {
  switch (choice) {
    case 0:
      method = JDCT_ISLOW;
      break;
    case 1:
      method = JDCT_IFAST;
      break;
    case 2:
      method = JDCT_FLOAT;
      break;
    default:
      break;
  }
}

// ---- Entropy-coded bytes of the scans
// Counted from the bytes themselves, in stream order, with the codec's own
// reading of markers: a zero stuffed after 0xFF, fill bytes, restart
// markers, marker segments (tables, comments, application data) and all
// that follows the end of the image are not data. Bytes after a restart
// marker in a scan without a restart interval are not either: the codec
// skips them to the next marker.
class TScanDataCount {
 public:
  // Takes bytes [P, End) of the stream, the next after those taken before.
  void Take(const uint8_t* p, const uint8_t* end);
  // Counts from the entropy-coded data of a scan on, as when the stream
  // stands just past the scan's header, with the restart interval in force.
  void StartInScan(unsigned restartInterval);
  // Start-of-scan markers taken.
  int Scans() const { return static_cast<int>(bytes_.size()); }
  // Entropy-coded bytes taken of scan N (counted from 1).
  int64_t Bytes(int n) const { return n >= 1 && n <= Scans() ? bytes_[size_t(n - 1)] : 0; }
  // True once the data of the last scan taken has ended at a marker.
  bool ScanEnded() const { return state_ != kData && state_ != kDataFF; }

 private:
  enum TState { kSeek, kCode, kLength1, kLength2, kSegment, kData, kDataFF, kDone };
  void Marker(uint8_t code);
  TState state_ = kSeek;
  uint8_t code_ = 0;
  int64_t left_ = 0;                        // bytes of the segment under way
  unsigned length_ = 0;                     // of the segment under way, as it is read
  unsigned interval_ = 0, intervalAt_ = 0;  // the restart interval and its bytes read
  std::vector<int64_t> bytes_;
};

// ---- Stream source manager

struct StreamSource {
  jpeg_source_mgr pub;
  platform::TStream* stream = nullptr;
  bool startOfFile = false;
  bool ranDry = false;  // an end-of-image marker had to be made up
  bool cut = false;     // gives nothing more of the stream: end-of-image markers only
  bool* abortFlag = nullptr;
  JOCTET buffer[kBufferSize];
  std::vector<JOCTET> held;  // the rest of the file, read at once and given as one block
  // The block the codec reads from (Buffer or Held) and how far its bytes
  // are counted.
  const JOCTET* blockEnd = nullptr;
  const JOCTET* countedTo = nullptr;
  TScanDataCount data;

  // Counts the bytes of the block the codec has taken.
  void CountTaken() { CountTo(pub.next_input_byte); }
  void CountTo(const JOCTET* to) {
    if (countedTo && to > countedTo) data.Take(countedTo, to);
    countedTo = to;
  }
  // Gives the codec nothing more of the stream from where it stands.
  void Cut() {
    CountTaken();
    cut = true;
    pub.bytes_in_buffer = 0;
    blockEnd = pub.next_input_byte;
  }
  // The codec reads Bytes bytes at P from now on.
  void SetBlock(const JOCTET* p, size_t bytes) {
    pub.next_input_byte = p;
    pub.bytes_in_buffer = bytes;
    blockEnd = p + bytes;
    countedTo = p;
  }
};

// ---- Scans heard as they are read

// What the data of a Huffman-coded scan must hold at the least
// (jpegfilt_Scans.cpp).
enum TScanKind { skSequential, skDc, skAc };

// The blocks of a scan: rows of units (MCUs of an interleaved scan, blocks
// of a scan of one component), how many such rows an iMCU row holds, and
// the blocks a row of units holds.
struct TScanShape {
  int64_t unitRows = 0, rowsPerImcuRow = 1, blocksPerRow = 0;
  int64_t Blocks() const { return unitRows * blocksPerRow; }
  // Blocks that ImcuRows whole iMCU rows of the scan cover.
  int64_t BlocksDone(int64_t imcuRows) const {
    return std::min(imcuRows * rowsPerImcuRow, unitRows) * blocksPerRow;
  }
};

struct ScanMonitor {
  jpeg_progress_mgr pub{};
  TIEProgressRecord* progress = nullptr;
  StreamSource* source = nullptr;
  int lastScan = 0;
  std::array<int, MAX_COMPONENTS> scans{}, dcScans{};  // by component
  bool cut = false;                                    // the scans past a limit were left unread
  // The scans' entropy-coded data against the blocks they claim
  // (Huffman-coded frames).
  bool measured = false;
  TScanShape shape;  // of the scan under way
  TScanKind kind = skSequential;
  int64_t madeUpBefore = 0;  // blocks of the scans before it decoded from no data
  int64_t filledBefore = 0;  // blocks of the scans before it their data may fill
  int64_t freeMadeUp = 0;    // blocks that may be made up whatever the data
  // Progress while the scans are read: units 0 to Units.
  bool reporting = false;
  int units = 0, unitsDone = 0;
};

// Installs M on C (after its header is read, before its decompression
// starts), hearing Progress's abort flag and measuring the data of
// Huffman-coded scans.
void InstallScanMonitor(jpeg_decompress_struct& c, ScanMonitor& m, StreamSource& source,
                        TIEProgressRecord& progress);

// True when the first scan's data, read ahead from where the source stands
// without moving it, leaves no more of its blocks to be made up than may be
// (always for arithmetic-coded frames, which have no least size a block
// takes). Call after the header is read.
bool FirstScanBacked(const jpeg_decompress_struct& c, StreamSource& s,
                     const TIEProgressRecord& progress);

// The blocks the codec made up for missing data in the last read of a
// Huffman-coded frame on this thread, as far as its scans were heard (at
// least as many as its data cannot have filled).
int64_t LastMadeUpBlocks();

// Hands the codec the rest of the file without the AC scans of components
// its output takes at one sample a block (a progressive file read at 1/8).
// True when they are held back. Call after the output size is worked out.
bool HoldDcScansOnly(jpeg_decompress_struct& c, StreamSource& s, const TIEProgressRecord& progress);

}  // namespace imaging::jpeg_p
