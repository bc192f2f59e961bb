// The scans of a JPEG file as the codec reads them: their entropy-coded
// data measured against the blocks they claim, their number bounded, and
// a progressive file read at 1/8 handed over without the AC scans it does
// not need.
#include <algorithm>
#include <cstring>

// clang-format off
#include <jerror.h>
// clang-format on

#include "imaging/formats/jpegfilt_p.h"

namespace imaging::jpeg_p {

// ---- Entropy-coded bytes of the scans

namespace {

constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kRestartInterval = 0xDD;

bool IsRestart(uint8_t code) {
  return code >= JPEG_RST0 && code <= JPEG_RST0 + 7;
}

}  // namespace

void TScanDataCount::StartInScan(unsigned restartInterval) {
  interval_ = restartInterval;
  bytes_.push_back(0);
  state_ = kData;
}

void TScanDataCount::Marker(uint8_t code) {
  code_ = code;
  if (code == 0xFF) {
    state_ = kCode;  // a fill byte: the marker's code follows
  } else if (code == 0x00) {
    state_ = kSeek;  // stray bytes, which the codec passes over
  } else if (code == JPEG_EOI) {
    state_ = kDone;
  } else if (code == 0xD8 || code == 0x01 || IsRestart(code)) {
    state_ = kSeek;  // a marker without a segment
  } else {
    state_ = kLength1;
  }
}

void TScanDataCount::Take(const uint8_t* p, const uint8_t* end) {
  while (p < end) {
    switch (state_) {
      case kSeek: {
        const auto* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, size_t(end - p)));
        if (!ff) return;
        p = ff + 1;
        state_ = kCode;
        break;
      }
      case kCode:
        Marker(*p++);
        break;
      case kLength1:
        length_ = unsigned{*p++} << 8;
        state_ = kLength2;
        break;
      case kLength2:
        length_ |= *p++;
        left_ = length_ >= 2 ? length_ - 2 : 0;
        if (code_ == kRestartInterval) interval_ = intervalAt_ = 0;
        state_ = kSegment;
        break;
      case kSegment: {
        for (; code_ == kRestartInterval && intervalAt_ < 2 && left_ > 0 && p < end;
             ++intervalAt_) {
          interval_ = interval_ << 8 | *p++;
          --left_;
        }
        const int64_t n = std::min<int64_t>(left_, end - p);
        p += n;
        left_ -= n;
        break;
      }
      case kData: {
        const auto* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, size_t(end - p)));
        const uint8_t* stop = ff ? ff : end;
        bytes_.back() += stop - p;
        p = stop;
        if (ff) {
          ++p;
          state_ = kDataFF;
        }
        break;
      }
      case kDataFF: {
        const uint8_t code = *p++;
        if (code == 0xFF) break;  // fill bytes before a marker
        if (code == 0x00) {
          ++bytes_.back();  // the 0xFF was data, the zero stuffed after it
          state_ = kData;
        } else if (IsRestart(code)) {
          state_ = interval_ > 0 ? kData : kSeek;
        } else {
          Marker(code);
        }
        break;
      }
      case kDone:
        return;
    }
    if (state_ == kSegment && left_ == 0) {
      if (code_ == kStartOfScan) {
        bytes_.push_back(0);
        state_ = kData;
      } else {
        state_ = kSeek;
      }
    }
  }
}

// ---- The blocks a scan claims

namespace {

// A Huffman-coded block takes at least two bits in a sequential scan (its
// DC difference and the end of the block), one in a DC scan of a
// progressive frame (first or refining), and an AC scan may end up to
// 32,767 blocks with one run of 15 bits (a code and 14 bits of its length).
TScanKind KindOf(const jpeg_decompress_struct& c) {
  return !c.progressive_mode ? skSequential : c.Ss == 0 ? skDc : skAc;
}

// The most blocks Bytes bytes of a scan of that kind cover.
int64_t BlocksCovered(TScanKind kind, int64_t bytes) {
  switch (kind) {
    case skSequential:
      return bytes * 4;
    case skDc:
      return bytes * 8;
    case skAc:
      return (bytes * 8 + 14) / 15 * 32767;
  }
  return 0;
}

// Blocks the codec may make up for data that is missing (a file cut short,
// a scan broken off at a stray marker): any number while they come to no
// more than the blocks of a picture of 8 megapixels, which the codec makes
// up in a fraction of a second; past that, no more than the blocks the
// data fills. A damaged file is read as far as its data goes, however little it
// has, when what is made up costs little, and otherwise only while what it
// has is as much as what it lacks: a few kilobytes never have hundreds of
// megapixels made up for them.
constexpr int64_t kFreeMadeUpPixels = int64_t{8} << 20;

// The blocks of C's components that a picture of kFreeMadeUpPixels holds.
int64_t FreeMadeUpBlocks(const jpeg_decompress_struct& c) {
  int64_t perMcu = 0;
  for (int i = 0; i < c.num_components; ++i)
    perMcu += int64_t{c.comp_info[i].h_samp_factor} * c.comp_info[i].v_samp_factor;
  const int64_t mcuPixels =
      int64_t{DCTSIZE2} * std::max(1, c.max_h_samp_factor) * std::max(1, c.max_v_samp_factor);
  return kFreeMadeUpPixels / mcuPixels * std::max<int64_t>(1, perMcu);
}

// True when MadeUp blocks may be made up beside Filled blocks that data filled.
bool MayMakeUp(int64_t madeUp, int64_t filled, int64_t free) {
  return madeUp <= std::max(free, filled);
}

thread_local int64_t tMadeUpBlocks = 0;

// The blocks of the scan under way in C.
TScanShape ShapeOf(const jpeg_decompress_struct& c) {
  TScanShape s;
  if (c.comps_in_scan == 1) {
    const jpeg_component_info& comp = *c.cur_comp_info[0];
    s.unitRows = comp.height_in_blocks;
    s.rowsPerImcuRow = std::max(1, comp.v_samp_factor);
    s.blocksPerRow = comp.width_in_blocks;
    return s;
  }
  const int64_t mcuW = int64_t{DCTSIZE} * std::max(1, c.max_h_samp_factor);
  const int64_t mcuH = int64_t{DCTSIZE} * std::max(1, c.max_v_samp_factor);
  int64_t perMcu = 0;
  for (int i = 0; i < c.comps_in_scan; ++i)
    perMcu += int64_t{c.cur_comp_info[i]->h_samp_factor} * c.cur_comp_info[i]->v_samp_factor;
  s.unitRows = (int64_t{c.image_height} + mcuH - 1) / mcuH;
  s.blocksPerRow = (int64_t{c.image_width} + mcuW - 1) / mcuW * perMcu;
  return s;
}

// ---- Scans heard as they are read
// A file of several scans is read whole inside jpeg_start_decompress, each
// scan over every block of its components: a scan of a few bytes (an
// end-of-band run over a whole component, or no data at all, which the
// codec makes up) costs the codec as much as a real one. The codec calls
// its progress monitor between the steps of that reading (a row of blocks,
// a marker) and before each row it puts out: there the abort flag is
// heard, the scans' data is measured against the blocks they have been
// over, and once a component is in more scans than a real encoder writes
// the rest of the stream is cut off. The codec then ends the scan under
// way as data that stopped early and puts out the picture the scans before
// it made, which the reader gives as a damaged one. The codec's own tool
// takes at most 100 scans in a script, so no component of its files is in
// more; the scans read are then at most 100 passes over the picture's
// blocks. A DC coefficient is in one first scan and in one refining scan
// for each bit its point transform left out, at most 13, and DC scans
// cost the codec most, so a component is in at most 14 DC scans.
constexpr int kMaxScansPerComponent = 100;
constexpr int kMaxDcScansPerComponent = 14;

[[noreturn]] void Stop(j_common_ptr c) {
  std::longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1);
}

// Progress while the scans are read, from the codec's own count of the
// iMCU rows of the scans it expects (which it raises when more come).
// False when the callback failed.
bool ReportScans(const jpeg_decompress_struct& c, ScanMonitor& m) {
  if (c.progress->pass_limit <= 0) return true;
  const double done = std::min(1.0, double(c.progress->pass_counter) / c.progress->pass_limit);
  // The count of rows to come grows with scans the codec did not expect:
  // the share done never goes back.
  m.unitsDone = std::max(m.unitsDone, static_cast<int>(done * m.units));
  try {
    IEProgressStep(*m.progress, m.unitsDone);
  } catch (...) {
    return false;
  }
  return true;
}

// True when the scan just begun takes a component past the scans it may be in.
bool PastTheScansLimit(const jpeg_decompress_struct& c, ScanMonitor& m) {
  bool over = false;
  for (int i = 0; i < c.comps_in_scan; ++i) {
    const int k = c.cur_comp_info[i]->component_index;
    over = ++m.scans[size_t(k)] > kMaxScansPerComponent || over;
    if (c.Ss == 0) over = ++m.dcScans[size_t(k)] > kMaxDcScansPerComponent || over;
  }
  return over;
}

void HearScans(j_common_ptr cc) {
  auto& m = *reinterpret_cast<ScanMonitor*>(cc->progress);
  const auto& c = *reinterpret_cast<j_decompress_ptr>(cc);
  if (m.progress->Aborted()) Stop(cc);
  if (m.reporting && !ReportScans(c, m)) {
    m.progress->Abort();
    Stop(cc);
  }
  if (m.cut) return;
  StreamSource& s = *m.source;
  s.CountTaken();
  if (c.input_scan_number != m.lastScan) {
    if (m.measured && m.lastScan > 0) {
      const int64_t covered = BlocksCovered(m.kind, s.data.Bytes(m.lastScan));
      m.madeUpBefore += std::max<int64_t>(0, m.shape.Blocks() - covered);
      m.filledBefore += std::min(m.shape.Blocks(), covered);
    }
    m.lastScan = c.input_scan_number;
    if (PastTheScansLimit(c, m)) {
      m.cut = true;
      s.Cut();
      return;
    }
    m.shape = ShapeOf(c);
    m.kind = KindOf(c);
  }
  if (!m.measured) return;
  const int64_t covered = BlocksCovered(m.kind, s.data.Bytes(m.lastScan));
  const int64_t done = m.shape.BlocksDone(c.input_iMCU_row);
  const int64_t madeUp = m.madeUpBefore + std::max<int64_t>(0, done - covered);
  tMadeUpBlocks = madeUp;
  if (!MayMakeUp(madeUp, m.filledBefore + std::min(done, covered), m.freeMadeUp)) {
    m.progress->Abort();
    Stop(cc);
  }
}

}  // namespace

void InstallScanMonitor(jpeg_decompress_struct& c, ScanMonitor& m, StreamSource& source,
                        TIEProgressRecord& progress) {
  m.progress = &progress;
  m.source = &source;
  m.measured = !c.arith_code;
  m.freeMadeUp = FreeMadeUpBlocks(c);
  tMadeUpBlocks = 0;
  m.pub.progress_monitor = HearScans;
  c.progress = &m.pub;
}

bool FirstScanBacked(const jpeg_decompress_struct& c, StreamSource& s,
                     const TIEProgressRecord& progress) {
  if (c.arith_code) return true;
  const TScanShape shape = ShapeOf(c);
  const TScanKind kind = KindOf(c);
  TScanDataCount count;
  count.StartInScan(c.restart_interval);
  const int64_t free = FreeMadeUpBlocks(c);
  const auto backed = [&](int64_t bytes) {
    const int64_t covered = BlocksCovered(kind, bytes);
    return MayMakeUp(std::max<int64_t>(0, shape.Blocks() - covered),
                     std::min(shape.Blocks(), covered), free);
  };
  // Read on until the scan's data ends or covers enough of its blocks.
  const auto decided = [&] {
    const int64_t bytes = count.Bytes(1);
    return count.ScanEnded() || backed(bytes);
  };
  count.Take(s.pub.next_input_byte, s.pub.next_input_byte + s.pub.bytes_in_buffer);
  if (!decided()) {
    platform::TStream& stream = *s.stream;
    int64_t at = 0;
    try {
      at = stream.Position();
    } catch (...) {
      return true;  // nothing to read ahead in: measured as the codec reads
    }
    std::vector<uint8_t> buffer(kBufferSize);
    while (!decided() && !progress.Aborted()) {
      int64_t n = 0;
      try {
        n = stream.Read(buffer.data(), kBufferSize);
      } catch (...) {
        n = 0;  // the codec's own reads meet the same failure
      }
      if (n <= 0) break;
      count.Take(buffer.data(), buffer.data() + n);
    }
    try {
      stream.SetPosition(at);
    } catch (...) {
      return false;  // the codec would go on from the wrong place
    }
  }
  return backed(count.Bytes(1));
}

int64_t LastMadeUpBlocks() {
  return tMadeUpBlocks;
}

// ---- Scans of DC coefficients only
// Decoded at 1/8, a block of a component at full resolution gives one pixel,
// its DC coefficient's: the AC scans of such components in a progressive
// file change nothing seen then, yet they hold most of its data. Past the
// first scan's header, the rest of the file is read at once and handed to
// the codec without them. (The codec decodes subsampled chroma at 2 x 2 or
// more from a block, which takes AC coefficients: their scans are kept.)
// Scans are decoded apart from one another, arithmetic-coded ones with
// statistics of their own, so those left out change none of the others.

namespace {

// The rest of a stream from where a source stands, a buffer at a time,
// through the source's own buffer (the codec reads it again from the start
// when it is given back). An abort ends it as the stream's end does.
class SourceBytes {
 public:
  SourceBytes(StreamSource& s, const TIEProgressRecord& progress)
      : s_(s),
        progress_(progress),
        begin_(s.pub.next_input_byte),
        at_(begin_),
        end_(begin_ + s.pub.bytes_in_buffer) {}

  // Bytes taken so far.
  int64_t Taken() const { return before_ + (at_ - begin_); }

  // The next byte; -1 at the end of the stream or when it fails.
  int Next() {
    if (at_ == end_ && !Fill()) return -1;
    return *at_++;
  }

  // Takes the bytes through the next 0xFF, appending them to Out when Keep;
  // false when the stream ends first.
  bool ThroughFF(bool keep, std::vector<uint8_t>& out) {
    for (;;) {
      if (at_ == end_ && !Fill()) return false;
      const auto* ff = static_cast<const uint8_t*>(std::memchr(at_, 0xFF, end_ - at_));
      const uint8_t* stop = ff ? ff + 1 : end_;
      if (keep) out.insert(out.end(), at_, stop);
      at_ = stop;
      if (ff) return true;
    }
  }

  // Takes Count bytes into Out; false when the stream ends first.
  bool Take(size_t count, std::vector<uint8_t>& out) {
    while (count > 0) {
      if (at_ == end_ && !Fill()) return false;
      const size_t n = std::min(count, static_cast<size_t>(end_ - at_));
      out.insert(out.end(), at_, at_ + n);
      at_ += n;
      count -= n;
    }
    return true;
  }

 private:
  bool Fill() {
    if (progress_.Aborted()) return false;
    before_ += at_ - begin_;
    int64_t n = 0;
    try {
      n = s_.stream->Read(s_.buffer, kBufferSize);
    } catch (...) {
      n = 0;  // the codec's own reads meet the same failure
    }
    begin_ = at_ = s_.buffer;
    end_ = at_ + std::max<int64_t>(n, 0);
    return n > 0;
  }

  StreamSource& s_;
  const TIEProgressRecord& progress_;
  const uint8_t* begin_;
  const uint8_t* at_;
  const uint8_t* end_;
  int64_t before_ = 0;
};

// Appends to Out the scans of In (which stands in the entropy data of a DC
// scan) that start at the DC coefficient or cover a component of KeepAC,
// with every marker segment between them, through the end-of-image marker.
// False for data that does not end in that marker or breaks the marker
// syntax: the codec then gets the file as it is.
bool KeepDcScans(SourceBytes& in, const std::array<bool, 256>& keepAC, std::vector<uint8_t>& out) {
  bool keep = true;
  std::vector<uint8_t> segment;
  for (;;) {
    if (!in.ThroughFF(keep, out)) return false;
    int code = in.Next();
    int fill = 0;
    while (code == 0xFF) {
      ++fill;
      code = in.Next();
    }
    if (code < 0) return false;
    if (code == 0x00 || IsRestart(static_cast<uint8_t>(code))) {
      if (keep) {
        out.insert(out.end(), fill, 0xFF);
        out.push_back(static_cast<uint8_t>(code));
      }
      continue;
    }
    if (keep) out.pop_back();  // the marker's 0xFF goes with the marker
    if (code == JPEG_EOI) {
      out.push_back(0xFF);
      out.push_back(JPEG_EOI);
      return true;
    }
    if (code < 0xC0 || code == 0xD8) return false;  // reserved, TEM or a second start of image
    const int hi = in.Next(), lo = in.Next();
    if (hi < 0 || lo < 0) return false;
    const size_t length = size_t(hi) << 8 | size_t(lo);
    if (length < 2) return false;
    segment.clear();
    if (!in.Take(length - 2, segment)) return false;
    keep = true;
    if (code == kStartOfScan) {
      const size_t components = segment.empty() ? 0 : segment[0];
      if (components == 0 || length < 6 + 2 * components) return false;
      keep = segment[1 + 2 * components] == 0;
      for (size_t k = 0; k < components; ++k) keep = keep || keepAC[segment[1 + 2 * k]];
    }
    if (keep) {
      out.insert(out.end(), {0xFF, static_cast<uint8_t>(code), static_cast<uint8_t>(hi),
                             static_cast<uint8_t>(lo)});
      out.insert(out.end(), segment.begin(), segment.end());
    }
  }
}

// Files longer than this are decoded as they come.
constexpr int64_t kMaxHeldBytes = int64_t{256} << 20;

}  // namespace

// The stream is left just past the end-of-image marker. Nothing changes
// when the rest is too long, cannot be read or does not end cleanly (the
// codec then reads it as it is, so a cut-off file still reads as cut off).
// The rest is read a buffer at a time: a whole file held at once would be
// fresh memory, which costs more to fault in than the scans take to decode.
bool HoldDcScansOnly(jpeg_decompress_struct& c, StreamSource& s,
                     const TIEProgressRecord& progress) {
  std::array<bool, 256> keepAC{};
  for (int k = 0; k < c.num_components; ++k)
    if (c.comp_info[k].DCT_scaled_size > 1) keepAC[c.comp_info[k].component_id & 0xFF] = true;
  platform::TStream& stream = *s.stream;
  int64_t start = 0, rest = 0;
  try {
    start = stream.Position() - static_cast<int64_t>(s.pub.bytes_in_buffer);
    rest = stream.Size() - start;
  } catch (...) {
    return false;
  }
  if (rest <= 0 || rest > kMaxHeldBytes || start < 0) return false;
  s.CountTaken();
  s.held.clear();
  s.held.reserve(static_cast<size_t>(rest / 4));
  SourceBytes in(s, progress);
  bool kept = KeepDcScans(in, keepAC, s.held);
  try {
    stream.SetPosition(kept ? start + in.Taken() : start);
  } catch (...) {
    kept = false;  // the codec's own reads meet the same failure
  }
  if (kept) {
    c.do_block_smoothing = FALSE;  // it would only guess AC values never used
    s.SetBlock(s.held.data(), s.held.size());
  } else {
    s.held.clear();
    s.SetBlock(s.buffer, 0);
  }
  return kept;
}

}  // namespace imaging::jpeg_p
