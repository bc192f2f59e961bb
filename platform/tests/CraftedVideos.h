// Videos of a few bytes to a few megabytes whose containers ask the
// decoders' readers for gigabytes or for minutes as they open: a Matroska
// file of a thousand tracks each stating 3800 x 2100 pixels, a thousand
// H.264 tracks, an MPEG transport stream of 990 H.264 streams, Matroska
// chapters and cue points in descending order, MP4 segment indexes in
// descending offsets and times empty tracks, and a Matroska file of
// one-byte laced frames. Each is made here, in a folder the caller gives,
// by MakeCraftedVideo; ffmpeg makes the honest parts some start from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::testing::crafted {

using TBytes = std::vector<uint8_t>;

inline TBytes FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline bool PutFile(const std::string& path, const TBytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

inline bool RunFfmpeg(const std::string& arguments) {
  const std::string command = "ffmpeg -nostdin -v error -y " + arguments;
  return std::system(command.c_str()) == 0;
}

inline void Add(TBytes& to, const TBytes& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// ---- Matroska, element by element (sizes in their shortest form)

inline TBytes Vint(uint64_t n) {
  int length = 1;
  while (length < 8 && n >= (uint64_t{1} << (7 * length)) - 1) ++length;
  const uint64_t v = n | (uint64_t{1} << (7 * length));
  TBytes b;
  for (int i = length - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}

inline TBytes Ebml(TBytes id, const TBytes& payload) {
  Add(id, Vint(payload.size()));
  Add(id, payload);
  return id;
}

inline TBytes EbmlUint(TBytes id, uint64_t value) {
  TBytes b;
  int bytes = 1;
  while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
  for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(value >> (8 * i)));
  return Ebml(std::move(id), b);
}

inline TBytes EbmlText(TBytes id, const std::string& text) {
  return Ebml(std::move(id), TBytes(text.begin(), text.end()));
}

inline TBytes MatroskaHeader() {
  TBytes h;
  Add(h, EbmlUint({0x42, 0x86}, 1));
  Add(h, EbmlUint({0x42, 0xF7}, 1));
  Add(h, EbmlUint({0x42, 0xF2}, 4));
  Add(h, EbmlUint({0x42, 0xF3}, 8));
  Add(h, EbmlText({0x42, 0x82}, "matroska"));
  Add(h, EbmlUint({0x42, 0x87}, 4));
  Add(h, EbmlUint({0x42, 0x85}, 2));
  return Ebml({0x1A, 0x45, 0xDF, 0xA3}, h);
}

// A video track of the system's video kind stating Width x Height pixels
// of a codec that sets aside its frames as it opens.
inline TBytes PictureTrack(uint64_t number, uint32_t width, uint32_t height) {
  TBytes bitmap(40, 0);
  const uint32_t fields[] = {40, width, height};
  for (int f = 0; f < 3; ++f)
    for (int b = 0; b < 4; ++b) bitmap[size_t(4 * f + b)] = uint8_t(fields[f] >> (8 * b));
  bitmap[12] = 1;   // planes
  bitmap[14] = 24;  // bits
  bitmap[16] = 'Z';
  bitmap[17] = 'M';
  bitmap[18] = 'B';
  bitmap[19] = 'V';
  TBytes video;
  Add(video, EbmlUint({0xB0}, width));
  Add(video, EbmlUint({0xBA}, height));
  TBytes entry;
  Add(entry, EbmlUint({0xD7}, number));
  Add(entry, EbmlUint({0x73, 0xC5}, number));
  Add(entry, EbmlUint({0x83}, 1));
  Add(entry, EbmlText({0x86}, "V_MS/VFW/FOURCC"));
  Add(entry, Ebml({0x63, 0xA2}, bitmap));
  Add(entry, Ebml({0xE0}, video));
  return Ebml({0xAE}, entry);
}

// A block of Track holding Data, at the cluster's time.
inline TBytes SimpleBlock(uint64_t track, const TBytes& data) {
  TBytes block = Vint(track);
  Add(block, {0, 0, 0x80});
  Add(block, data);
  return Ebml({0xA3}, block);
}

// A segment of Info, Tracks, what comes Before the cluster (chapters,
// cues), and one cluster of Blocks.
inline TBytes MatroskaFile(const TBytes& tracks, const TBytes& before, const TBytes& blocks) {
  TBytes segment;
  Add(segment, Ebml({0x15, 0x49, 0xA9, 0x66}, EbmlUint({0x2A, 0xD7, 0xB1}, 1000000)));
  Add(segment, Ebml({0x16, 0x54, 0xAE, 0x6B}, tracks));
  Add(segment, before);
  TBytes cluster = EbmlUint({0xE7}, 0);
  Add(cluster, blocks);
  Add(segment, Ebml({0x1F, 0x43, 0xB6, 0x75}, cluster));
  TBytes file = MatroskaHeader();
  Add(file, Ebml({0x18, 0x53, 0x80, 0x67}, segment));
  return file;
}

// Tracks video tracks each stating Width x Height pixels, each with one
// packet of no picture: a few kilobytes for which the decoders' look at the
// streams opens a decoder of every track.
inline TBytes ManyTrackMatroska(int tracks, uint32_t width, uint32_t height) {
  TBytes entries, blocks;
  for (int i = 1; i <= tracks; ++i) {
    Add(entries, PictureTrack(uint64_t(i), width, height));
    Add(blocks, SimpleBlock(uint64_t(i), TBytes(8, 0)));
  }
  return MatroskaFile(entries, {}, blocks);
}

// Tracks H.264 tracks, each with one frame of Stream (an H.264 stream of
// start codes, its parameter sets in it).
inline TBytes ManyH264Matroska(int tracks, const TBytes& stream) {
  TBytes entries, blocks;
  for (int i = 1; i <= tracks; ++i) {
    TBytes video;
    Add(video, EbmlUint({0xB0}, 64));
    Add(video, EbmlUint({0xBA}, 64));
    TBytes entry;
    Add(entry, EbmlUint({0xD7}, uint64_t(i)));
    Add(entry, EbmlUint({0x73, 0xC5}, uint64_t(i)));
    Add(entry, EbmlUint({0x83}, 1));
    Add(entry, EbmlText({0x86}, "V_MPEG4/ISO/AVC"));
    Add(entry, Ebml({0xE0}, video));
    Add(entries, Ebml({0xAE}, entry));
    Add(blocks, SimpleBlock(uint64_t(i), stream));
  }
  return MatroskaFile(entries, {}, blocks);
}

// One small track and Chapters chapters whose times rise while their
// identities fall: the container's reader looks each one up among all
// those before it.
inline TBytes DescendingChaptersMatroska(int chapters) {
  TBytes edition;
  for (int i = 0; i < chapters; ++i) {
    TBytes atom;
    Add(atom, EbmlUint({0x73, 0xC4}, uint64_t(chapters - i)));
    Add(atom, EbmlUint({0x91}, uint64_t(i + 1) * 1000));
    Add(edition, Ebml({0xB6}, atom));
  }
  const TBytes before = Ebml({0x10, 0x43, 0xA7, 0x70}, Ebml({0x45, 0xB9}, edition));
  return MatroskaFile(PictureTrack(1, 64, 64), before, SimpleBlock(1, TBytes(8, 0)));
}

// One small track and Points cue points in descending time: each goes to
// the front of the index, moving every one before it.
inline TBytes DescendingCuesMatroska(int points) {
  TBytes cues;
  for (int i = 0; i < points; ++i) {
    TBytes positions;
    Add(positions, EbmlUint({0xF7}, 1));
    Add(positions, EbmlUint({0xF1}, uint64_t(i)));
    TBytes point;
    Add(point, EbmlUint({0xB3}, uint64_t(points - i)));
    Add(point, Ebml({0xB7}, positions));
    Add(cues, Ebml({0xBB}, point));
  }
  const TBytes before = Ebml({0x1C, 0x53, 0xBB, 0x6B}, cues);
  return MatroskaFile(PictureTrack(1, 64, 64), before, SimpleBlock(1, TBytes(8, 0)));
}

// ---- MPEG transport stream

inline uint32_t MpegCrc(const TBytes& b) {
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t byte : b) {
    crc ^= uint32_t(byte) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

// A section (table id to its end, its CRC added) cut into packets of Pid.
inline void AddSection(TBytes& to, uint16_t pid, TBytes section) {
  const uint32_t crc = MpegCrc(section);
  for (int k = 3; k >= 0; --k) section.push_back(uint8_t(crc >> (8 * k)));
  TBytes data = {0};  // pointer field
  Add(data, section);
  uint8_t counter = 0;
  for (size_t at = 0; at < data.size(); at += 184) {
    TBytes packet = {0x47, uint8_t((at == 0 ? 0x40 : 0) | pid >> 8), uint8_t(pid),
                     uint8_t(0x10 | (counter++ & 15))};
    const size_t n = std::min<size_t>(184, data.size() - at);
    packet.insert(packet.end(), data.begin() + std::ptrdiff_t(at),
                  data.begin() + std::ptrdiff_t(at + n));
    packet.resize(188, 0xFF);
    Add(to, packet);
  }
}

// Programs programs of Each H.264 streams, stated in their tables alone.
inline TBytes ManyStreamTransport(int programs, int each) {
  TBytes file;
  TBytes pat = {0x00, 0, 0, 0x00, 0x01, 0xC1, 0x00, 0x00};
  for (int p = 0; p < programs; ++p) Add(pat, {0, uint8_t(p + 1), 0xE0, uint8_t(0x10 + p)});
  const size_t patLength = pat.size() - 3 + 4;
  pat[1] = uint8_t(0xB0 | patLength >> 8);
  pat[2] = uint8_t(patLength);
  AddSection(file, 0, pat);
  for (int p = 0; p < programs; ++p) {
    const uint16_t pcr = uint16_t(0x100 + p * each);
    TBytes pmt = {0x02,         0,    0,   0, uint8_t(p + 1), 0xC1, 0, 0, uint8_t(0xE0 | pcr >> 8),
                  uint8_t(pcr), 0xF0, 0x00};
    for (int s = 0; s < each; ++s) {
      const uint16_t pid = uint16_t(pcr + s);
      Add(pmt, {0x1B, uint8_t(0xE0 | pid >> 8), uint8_t(pid), 0xF0, 0x00});
    }
    const size_t length = pmt.size() - 3 + 4;
    pmt[1] = uint8_t(0xB0 | length >> 8);
    pmt[2] = uint8_t(length);
    AddSection(file, uint16_t(0x10 + p), pmt);
  }
  return file;
}

// ---- MP4 boxes

inline TBytes Box(const char* type, const TBytes& payload) {
  const uint32_t size = uint32_t(payload.size() + 8);
  TBytes b = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
  b.insert(b.end(), type, type + 4);
  Add(b, payload);
  return b;
}

inline void AddU32(TBytes& b, uint32_t v) {
  Add(b, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// A segment index of track 1 whose references start First bytes past its
// end, each Size bytes long.
inline TBytes SegmentIndex(uint32_t first, int references, uint32_t size) {
  TBytes p = {0, 0, 0, 0};
  AddU32(p, 1);      // track
  AddU32(p, 25);     // time scale
  AddU32(p, 0);      // earliest time
  AddU32(p, first);  // first offset
  Add(p, {0, 0, uint8_t(references >> 8), uint8_t(references)});
  for (int i = 0; i < references; ++i) {
    AddU32(p, size);
    AddU32(p, 1);           // duration
    AddU32(p, 0x90000000);  // starts with a key frame
  }
  return Box("sidx", p);
}

// A track of no samples: its header alone.
inline TBytes EmptyTrack(uint32_t id) {
  TBytes tkhd(84, 0);
  tkhd[3] = 3;  // enabled, in the movie
  for (int k = 0; k < 4; ++k) tkhd[size_t(12 + k)] = uint8_t(id >> (24 - 8 * k));
  return Box("trak", Box("tkhd", tkhd));
}

// An honest MP4 of ffmpeg's (its index after its samples) at Path, then
// Tracks empty tracks added to its movie and Indexes after it.
inline bool AddToMp4(const std::string& path, int tracks, const TBytes& indexes) {
  if (!RunFfmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 5 -pix_fmt yuv420p -c:v "
                 "libx264 -preset ultrafast " +
                 path))
    return false;
  TBytes b = FileBytes(path);
  // The movie box is the file's last.
  size_t at = 0, moov = b.size();
  while (at + 8 <= b.size()) {
    const size_t size =
        size_t(b[at]) << 24 | size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | b[at + 3];
    if (size < 8 || at + size > b.size()) return false;
    if (std::string(reinterpret_cast<const char*>(&b[at + 4]), 4) == "moov") moov = at;
    at += size;
  }
  if (moov == b.size()) return false;
  TBytes more;
  for (int t = 0; t < tracks; ++t) Add(more, EmptyTrack(uint32_t(t + 2)));
  const size_t end = b.size();
  b.insert(b.end(), more.begin(), more.end());
  const size_t size = end - moov + more.size();
  for (int k = 0; k < 4; ++k) b[moov + size_t(k)] = uint8_t(size >> (24 - 8 * k));
  Add(b, indexes);
  return PutFile(path, b);
}

// Indexes segment indexes of one reference each, every one further on
// than the next: each reference goes to the front of the reader's list of
// fragments, moving every one before it.
inline bool DescendingSegmentsMp4(const std::string& path, int indexes) {
  TBytes all;
  for (int i = 0; i < indexes; ++i) Add(all, SegmentIndex(uint32_t(indexes - i) * 1000, 1, 1));
  return AddToMp4(path, 0, all);
}

// Tracks empty tracks and segment indexes of References references: the
// reader keeps a record of every track for every reference.
inline bool SegmentsTimesTracksMp4(const std::string& path, int tracks, int indexes,
                                   int references) {
  TBytes all;
  for (int i = 0; i < indexes; ++i)
    Add(all, SegmentIndex(uint32_t(i) * uint32_t(references) * 2, references, 1));
  return AddToMp4(path, tracks, all);
}

// An honest Matroska stream of 25 frames written as a live stream (no
// size, no index) by ffmpeg, followed by Megabytes of clusters of blocks of
// 256 one-byte frames each: the decoders' look at the streams ends in the
// honest frames, a count of its frames reads on through every packet.
inline bool LacedFramesMatroska(const std::string& path, int64_t megabytes) {
  if (!RunFfmpeg("-f lavfi -i testsrc=s=64x64:r=25 -frames:v 25 -c:v mpeg4 -live 1 -f matroska " +
                 path))
    return false;
  std::ofstream out(path, std::ios::binary | std::ios::app);
  TBytes block = {0x81, 0x00, 0x00, 0x84, 0xFF};
  block.resize(block.size() + 256, 0);
  const TBytes simple = Ebml({0xA3}, block);
  TBytes body;
  for (int i = 0; i < 4000; ++i) Add(body, simple);
  for (int64_t t = 2000, written = 0; written < (megabytes << 20); t += 1000) {
    TBytes payload;
    Add(payload, {0xE7, 0x84, uint8_t(t >> 24), uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t)});
    Add(payload, body);
    const TBytes cluster = Ebml({0x1F, 0x43, 0xB6, 0x75}, payload);
    out.write(reinterpret_cast<const char*>(cluster.data()), std::streamsize(cluster.size()));
    written += int64_t(cluster.size());
  }
  return bool(out);
}

// ---- The crafted files by kind

enum TCraftedKind {
  ckTracks1000,     // 1,000 Matroska tracks of 3800 x 2100
  ckH264Tracks,     // 1,000 H.264 tracks
  ckTransport,      // a transport stream of 990 H.264 streams
  ckChapters,       // Matroska chapters in descending order
  ckCues,           // Matroska cue points in descending time
  ckSegments,       // MP4 segment indexes in descending offsets
  ckSegmentTracks,  // segment index references times empty tracks
  ckLaced,          // 20 MB of one-byte laced frames
};

inline constexpr TCraftedKind kCraftedKinds[] = {ckTracks1000,    ckH264Tracks, ckTransport,
                                                 ckChapters,      ckCues,       ckSegments,
                                                 ckSegmentTracks, ckLaced};

inline const char* CraftedName(TCraftedKind kind) {
  switch (kind) {
    case ckTracks1000:
      return "tracks1000";
    case ckH264Tracks:
      return "h264tracks";
    case ckTransport:
      return "transport";
    case ckChapters:
      return "chapters";
    case ckCues:
      return "cues";
    case ckSegments:
      return "segments";
    case ckSegmentTracks:
      return "segmenttracks";
    case ckLaced:
      return "laced";
  }
  return "";
}

// Writes the file of Kind into Folder (a name under a video's extension);
// its path, or empty when ffmpeg could not make what it starts from.
inline std::string MakeCraftedVideo(TCraftedKind kind, const std::string& folder) {
  const std::string base = folder + "/" + CraftedName(kind);
  switch (kind) {
    case ckTracks1000:
      return PutFile(base + ".mkv", ManyTrackMatroska(1000, 3800, 2100)) ? base + ".mkv" : "";
    case ckH264Tracks: {
      const std::string one = base + "-one.h264";
      if (!RunFfmpeg("-f lavfi -i testsrc=size=64x64:rate=25 -frames:v 1 -pix_fmt yuv420p "
                     "-c:v libx264 -preset ultrafast -bsf:v filter_units=remove_types=6 " +
                     one))
        return "";
      const TBytes stream = FileBytes(one);
      std::remove(one.c_str());
      return PutFile(base + ".mkv", ManyH264Matroska(1000, stream)) ? base + ".mkv" : "";
    }
    case ckTransport:
      return PutFile(base + ".ts", ManyStreamTransport(5, 198)) ? base + ".ts" : "";
    case ckChapters:
      return PutFile(base + ".mkv", DescendingChaptersMatroska(80000)) ? base + ".mkv" : "";
    case ckCues:
      return PutFile(base + ".mkv", DescendingCuesMatroska(400000)) ? base + ".mkv" : "";
    case ckSegments:
      return DescendingSegmentsMp4(base + ".mp4", 100000) ? base + ".mp4" : "";
    case ckSegmentTracks:
      return SegmentsTimesTracksMp4(base + ".mp4", 990, 1, 65535) ? base + ".mp4" : "";
    case ckLaced:
      return LacedFramesMatroska(base + ".mkv", 20) ? base + ".mkv" : "";
  }
  return "";
}

}  // namespace platform::testing::crafted
