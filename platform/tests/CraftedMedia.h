// Files under a video's name that the video decoders must not be handed:
// still pictures (a code stream stating 8192 x 8192 pixels in a few dozen
// bytes, pictures written by ffmpeg, a song whose only picture is its
// cover), and QuickTime/MP4 files made by ffmpeg whose sample tables and
// edit lists are then made to state samples the file cannot hold. Made in a
// test's folder; each maker returns the file's path, empty when ffmpeg
// could not make what it starts from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>

#include "platform/MediaFile.h"
#include "platform/tests/TempDir.h"

namespace platform::testing {

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The words the media file reader refuses Path with; empty when it opens.
inline std::string RefusalOf(const std::string& path,
                             int64_t mostPixels = platform::kMediaFramePixels) {
  try {
    platform::TMediaFile media(path, {}, mostPixels);
    return "";
  } catch (const platform::EMediaError& e) {
    return e.Message();
  }
}

inline bool Ffmpeg(const std::string& arguments) {
  const std::string command = "ffmpeg -nostdin -v error -y " + arguments;
  return std::system(command.c_str()) == 0;
}

// A JPEG 2000 code stream of 8192 x 8192 grey pixels with no decomposition
// levels and one empty packet: 82 bytes.
inline std::vector<uint8_t> HugeCodeStream() {
  return {0xFF, 0x4F,                                            // SOC
          0xFF, 0x51, 0x00, 0x29, 0x00, 0x00,                    // SIZ
          0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00,        // picture size
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // its origin
          0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00,        // one tile
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // at the origin
          0x00, 0x01, 0x07, 0x01, 0x01,                          // one 8-bit component
          0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00,  // COD: one layer
          0x00, 0x04, 0x04, 0x00, 0x01,                          // no levels, 5-3
          0xFF, 0x5C, 0x00, 0x04, 0x40, 0x48,                    // QCD
          0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x01,  // SOT
          0xFF, 0x93, 0x00,                                                        // SOD
          0xFF, 0xD9};
}

// A still picture of each kind under a video's name.
struct TStillFile {
  std::string path;
  std::string kind;
};
inline std::vector<TStillFile> MakeStillPictures(const TempDir& dir) {
  std::vector<TStillFile> files;
  const std::string codeStream = dir.File("stream.avi");
  WriteBytes(codeStream, HugeCodeStream());
  files.push_back({codeStream, "JPEG 2000 code stream"});
  // The pictures, and a song whose only picture is its cover, written by one
  // run of ffmpeg (its start costs more than all it writes). The picture's
  // source gives one frame, after which the song's picture is complete.
  const std::string jpeg = dir.File("photo.jpg");
  const bool made =
      Ffmpeg("-f lavfi -i testsrc=s=64x48:d=0.04 -f lavfi -i sine=d=1 -map 0:v -frames:v 1 " +
             jpeg + " -map 0:v -frames:v 1 " + dir.File("drawing.png") + " -map 0:v -frames:v 1 " +
             dir.File("page.tif") +
             " -map 1:a -map 0:v -c:a libmp3lame -c:v mjpeg -disposition:v attached_pic -f mp3 " +
             dir.File("song.avi"));
  if (!made) return files;
  // A JPEG whose frame header states 8192 x 8192 pixels.
  std::vector<uint8_t> b = ReadBytes(jpeg);
  for (size_t i = 0; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      b[i + 5] = b[i + 7] = 0x20;
      b[i + 6] = b[i + 8] = 0x00;
      break;
    }
  WriteBytes(dir.File("photo.mpg"), b);
  files.push_back({dir.File("photo.mpg"), "JPEG"});
  WriteBytes(dir.File("drawing.wmv"), ReadBytes(dir.File("drawing.png")));
  files.push_back({dir.File("drawing.wmv"), "PNG"});
  WriteBytes(dir.File("page.mpeg"), ReadBytes(dir.File("page.tif")));
  files.push_back({dir.File("page.mpeg"), "TIFF"});
  files.push_back({dir.File("song.avi"), "cover"});
  return files;
}

// ---- QuickTime and MP4 boxes

struct TBox {
  size_t at = 0, size = 0, header = 8;
};

inline uint32_t BoxU32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

// The first box down Path (types from the file's top level).
inline std::optional<TBox> FindBox(const std::vector<uint8_t>& b,
                                   std::initializer_list<const char*> path) {
  size_t start = 0, end = b.size();
  std::optional<TBox> found;
  for (const char* type : path) {
    found.reset();
    for (size_t at = start; at + 8 <= end;) {
      size_t size = BoxU32(b, at);
      if (size == 0) size = end - at;
      if (size < 8 || size > end - at) break;
      if (std::string(reinterpret_cast<const char*>(&b[at + 4]), 4) == type) {
        found = TBox{at, size, 8};
        break;
      }
      at += size;
    }
    if (!found) return found;
    start = found->at + 8;
    end = found->at + found->size;
  }
  return found;
}

// The first track states Samples samples of one byte each, one a time unit.
inline bool StateSamples(std::vector<uint8_t>& b, uint32_t samples) {
  const auto stsz = FindBox(b, {"moov", "trak", "mdia", "minf", "stbl", "stsz"});
  const auto stts = FindBox(b, {"moov", "trak", "mdia", "minf", "stbl", "stts"});
  if (!stsz || !stts) return false;
  PutU32(b, stsz->at + 12, 1);
  PutU32(b, stsz->at + 16, samples);
  PutU32(b, stts->at + 12, 1);
  PutU32(b, stts->at + 16, samples);
  PutU32(b, stts->at + 20, 1);
  return true;
}

// The first track's edit list made Edits edits, each showing the track from
// its start for a thousand units of the movie's time.
inline bool StateEdits(std::vector<uint8_t>& b, uint32_t edits) {
  const auto moov = FindBox(b, {"moov"});
  const auto trak = FindBox(b, {"moov", "trak"});
  const auto mdat = FindBox(b, {"mdat"});
  // The movie header must come after the samples, so that no offset moves.
  if (!moov || !trak || !mdat || mdat->at > moov->at) return false;
  std::vector<uint8_t> box(24 + size_t(edits) * 12, 0);
  PutU32(box, 0, uint32_t(box.size()));
  box[4] = 'e', box[5] = 'd', box[6] = 't', box[7] = 's';
  PutU32(box, 8, uint32_t(box.size() - 8));
  box[12] = 'e', box[13] = 'l', box[14] = 's', box[15] = 't';
  PutU32(box, 20, edits);
  for (uint32_t i = 0; i < edits; ++i) {
    PutU32(box, 24 + size_t(i) * 12, 1000);
    PutU32(box, 32 + size_t(i) * 12, 0x10000);
  }
  size_t at = trak->at + 8;
  ptrdiff_t grown = ptrdiff_t(box.size());
  if (const auto old = FindBox(b, {"moov", "trak", "edts"})) {
    at = old->at;
    grown -= ptrdiff_t(old->size);
    b.erase(b.begin() + ptrdiff_t(old->at), b.begin() + ptrdiff_t(old->at + old->size));
  }
  b.insert(b.begin() + ptrdiff_t(at), box.begin(), box.end());
  PutU32(b, trak->at, uint32_t(ptrdiff_t(trak->size) + grown));
  PutU32(b, moov->at, uint32_t(ptrdiff_t(moov->size) + grown));
  return true;
}

// The movie header compressed whole, as older writers of the kind stored
// it: the inflater's stated size and deflated stream are what Qt's
// compression gives.
inline bool CompressMovieHeader(std::vector<uint8_t>& b) {
  const auto moov = FindBox(b, {"moov"});
  if (!moov) return false;
  const QByteArray packed =
      qCompress(QByteArray(reinterpret_cast<const char*>(&b[moov->at]), qsizetype(moov->size)), 9);
  std::vector<uint8_t> box(36 + size_t(packed.size()));
  PutU32(box, 0, uint32_t(box.size()));
  std::copy_n("moov", 4, box.begin() + 4);
  PutU32(box, 8, uint32_t(box.size() - 8));
  std::copy_n("cmov", 4, box.begin() + 12);
  PutU32(box, 16, 12);
  std::copy_n("dcomzlib", 8, box.begin() + 20);
  PutU32(box, 28, uint32_t(8 + packed.size()));
  std::copy_n("cmvd", 4, box.begin() + 32);
  std::copy(packed.begin(), packed.end(), box.begin() + 36);
  b.erase(b.begin() + ptrdiff_t(moov->at), b.begin() + ptrdiff_t(moov->at + moov->size));
  b.insert(b.begin() + ptrdiff_t(moov->at), box.begin(), box.end());
  return true;
}

// An MP4 of 50 frames made by ffmpeg, its movie header last.
inline std::string MakeSmallMp4(const TempDir& dir, const std::string& name) {
  const std::string path = dir.File(name);
  if (!Ffmpeg("-f lavfi -i testsrc=s=64x48:r=25 -frames:v 50 -c:v mpeg4 " + path)) return "";
  return path;
}

// An MJPEG AVI of two flat grey frames of 4608 x 2592, past a preview's
// bound on a frame's pixels. The grey is made in the encoder's own pixel
// format: converted from another, the frames cost ffmpeg more than their
// encoding does.
inline bool MakeWideVideo(const std::string& path) {
  return Ffmpeg(
      "-f lavfi -i color=c=gray:s=4608x2592:r=25,format=yuvj420p -frames:v 2 -c:v mjpeg "
      "-q:v 31 " +
      path);
}

struct TCraftedIndex {
  std::string path;
  std::string words;  // what the refusal says
};
// Ten million samples stated in a file of a few kilobytes; 500 edits of a
// track stating 100,000 samples; 1,000 edits of the 50 samples it holds.
inline std::vector<TCraftedIndex> MakeCraftedIndexes(const TempDir& dir) {
  std::vector<TCraftedIndex> files;
  const std::string honest = MakeSmallMp4(dir, "honest.mp4");
  if (honest.empty()) return files;
  const std::vector<uint8_t> source = ReadBytes(honest);
  auto make = [&](const char* name, uint32_t samples, uint32_t edits, const char* words) {
    std::vector<uint8_t> b = source;
    if (samples && !StateSamples(b, samples)) return;
    if (edits && !StateEdits(b, edits)) return;
    WriteBytes(dir.File(name), b);
    files.push_back({dir.File(name), words});
  };
  // Under the names of the videos the open dialog lists: it is their
  // content, not their name, that makes them MP4 files to the decoders.
  make("stated.avi", 10000000, 0, "10000000 samples");
  make("edited.mpg", 100000, 500, "100000 samples");
  make("edits.wmv", 0, 1000, "edit lists");
  return files;
}

// ---- AVI chunks

// A chunk: its code, its length and its bytes, padded to an even length.
inline std::vector<uint8_t> AviChunk(const char* code, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> c(code, code + 4);
  for (int k = 0; k < 4; ++k) c.push_back(uint8_t(body.size() >> (8 * k)));
  c.insert(c.end(), body.begin(), body.end());
  if (body.size() % 2) c.push_back(0);
  return c;
}
inline std::vector<uint8_t> AviList(const char* kind, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> b(kind, kind + 4);
  b.insert(b.end(), body.begin(), body.end());
  return AviChunk("LIST", b);
}
inline void AviPut(std::vector<uint8_t>& b, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) b.push_back(k < 8 ? uint8_t(v >> (8 * k)) : 0);
}
inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An AVI of Streams streams of 8-bit sound, one byte a sample, whose
// OpenDML indexes each state one chunk of ChunkBytes at the start of the
// movie data, which holds four bytes: the decoders cut such a chunk into
// pieces of a kilobyte, one index entry each, whatever the file holds.
inline std::vector<uint8_t> AviStatingSplitAudio(int streams, uint32_t chunkBytes) {
  auto header = [&](const std::vector<uint64_t>& indexAt) {
    std::vector<uint8_t> avih;
    for (uint32_t v :
         {100000u, 0u, 0u, 0x10u, 1u, 0u, uint32_t(streams), 0u, 0u, 0u, 0u, 0u, 0u, 0u})
      AviPut(avih, v, 4);
    std::vector<uint8_t> lists = AviChunk("avih", avih);
    for (int i = 0; i < streams; ++i) {
      std::vector<uint8_t> strh = {'a', 'u', 'd', 's', 0, 0, 0, 0};
      for (uint32_t v : {0u, 0u, 0u, 1u, 8000u, 0u, 1u, 0u, 0xFFFFFFFFu, 1u}) AviPut(strh, v, 4);
      AviPut(strh, 0, 8);
      std::vector<uint8_t> strf;
      AviPut(strf, 1, 2);
      AviPut(strf, 1, 2);
      AviPut(strf, 8000, 4);
      AviPut(strf, 8000, 4);
      AviPut(strf, 1, 2);
      AviPut(strf, 8, 2);
      AviPut(strf, 0, 2);
      const std::string id = std::string(1, char('0' + i / 10)) + char('0' + i % 10) + "wb";
      std::vector<uint8_t> indx;
      AviPut(indx, 4, 2);  // longs an entry
      AviPut(indx, 0, 1);
      AviPut(indx, 0, 1);  // an index of indexes
      AviPut(indx, 1, 4);
      indx.insert(indx.end(), id.begin(), id.end());
      AviPut(indx, 0, 12);
      AviPut(indx, indexAt[size_t(i)], 8);
      AviPut(indx, 64, 4);
      AviPut(indx, 1, 4);
      lists = lists + AviList("strl", AviChunk("strh", strh) + AviChunk("strf", strf) +
                                          AviChunk("indx", indx));
    }
    return AviList("hdrl", lists);
  };
  const size_t moviAt = 12 + header(std::vector<uint64_t>(size_t(streams))).size();
  const std::vector<uint8_t> sound = AviChunk("00wb", {0x80, 0x80, 0x80, 0x80});
  std::vector<uint8_t> indexes;
  std::vector<uint64_t> indexAt;
  for (int i = 0; i < streams; ++i) {
    const std::string id = std::string(1, char('0' + i / 10)) + char('0' + i % 10) + "wb";
    std::vector<uint8_t> ix;
    AviPut(ix, 2, 2);
    AviPut(ix, 0, 1);
    AviPut(ix, 1, 1);  // an index of chunks
    AviPut(ix, 1, 4);
    ix.insert(ix.end(), id.begin(), id.end());
    AviPut(ix, moviAt + 8, 8);  // offsets count from the movie list's data
    AviPut(ix, 0, 4);
    AviPut(ix, 0, 4);
    AviPut(ix, chunkBytes, 4);
    indexAt.push_back(moviAt + 12 + sound.size() + indexes.size());
    const std::string code = "ix" + id.substr(0, 2);
    indexes = indexes + AviChunk(code.c_str(), ix);
  }
  std::vector<uint8_t> riff = {'A', 'V', 'I', ' '};
  riff = riff + header(indexAt) + AviList("movi", sound + indexes);
  return AviChunk("RIFF", riff);
}

}  // namespace platform::testing
