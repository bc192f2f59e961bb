// The JPEG 2000 decoding helper: runs the codec on one picture in a process
// of its own, so that a read the user stops ends at once however deep in the
// codec's decode it is (the codec has no way to be stopped), and so that
// its memory and time are held by the system's limits. What it reads and
// writes is described in iej2000_p.h.
#include <openjpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/helper/helper_p.h"
#include "imaging/formats/iej2000_p.h"

using namespace imaging::j2k_p;
using namespace imaging::helper;

namespace {

// The codec reads the input from memory.
struct Source {
  const std::vector<uint8_t>* bytes = nullptr;
  size_t at = 0;
};

OPJ_SIZE_T ReadFn(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<Source*>(user);
  if (s->at >= s->bytes->size()) return static_cast<OPJ_SIZE_T>(-1);
  n = std::min<OPJ_SIZE_T>(n, s->bytes->size() - s->at);
  std::memcpy(buffer, s->bytes->data() + s->at, n);
  s->at += n;
  return n;
}

OPJ_OFF_T SkipFn(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<Source*>(user);
  const int64_t to = static_cast<int64_t>(s->at) + n;
  if (to < 0) return -1;
  s->at = static_cast<size_t>(to);
  return n;
}

OPJ_BOOL SeekFn(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<Source*>(user);
  if (n < 0) return OPJ_FALSE;
  s->at = static_cast<size_t>(n);
  return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

// The codec decodes every tile of a picture in its one decode call and says
// so only in its messages; they are what the reader's progress hears. Lines
// go out when the thousandth of the tiles done changes, so that a picture of
// tens of thousands of tiles does not cost as many writes.
struct TileCount {
  uint32_t done = 0;
  uint32_t lastPermille = 0;
};

void HearTile(const char* message, void* user) {
  unsigned index = 0, of = 0;
  int end = -1;
  if (!message || std::sscanf(message, "Tile %u/%u has been decoded.%n", &index, &of, &end) != 2 ||
      end < 0 || of == 0)
    return;
  auto* count = static_cast<TileCount*>(user);
  count->done = std::min<uint32_t>(count->done + 1, of);
  const auto permille = static_cast<uint32_t>(uint64_t{count->done} * 1000 / of);
  if (permille == count->lastPermille && count->done < of) return;
  count->lastPermille = permille;
  const std::string line = J2kTilesLine(count->done, of) + "\n";
  // A line that cannot be written costs the reader its progress, not its
  // picture: the decode goes on.
  [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
}

int Run(int argc, char** argv) {
  bool deep = false, narrow = false, words = false, tiles = false;
  uint32_t reduce = 0;
  uint64_t memory = 0, seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "deep")
      deep = true;
    else if (flag == "narrow")
      narrow = true;
    else if (flag == "words")
      words = true;
    else if (flag == "tiles")
      tiles = true;
    else if (flag.rfind("reduce=", 0) == 0)
      reduce = static_cast<uint32_t>(std::strtoul(flag.c_str() + 7, nullptr, 10));
    else if (flag.rfind("memory=", 0) == 0)
      memory = std::strtoull(flag.c_str() + 7, nullptr, 10);
    else if (flag.rfind("seconds=", 0) == 0)
      seconds = std::strtoull(flag.c_str() + 8, nullptr, 10);
    else
      return j2kUsage;
  }
  if (reduce > 32 || int(deep) + int(narrow) + int(words) > 1) return j2kUsage;
  // The caller's limits hold from here on, while the input is read too.
  LimitResources(memory, seconds);

  std::vector<uint8_t> data;
  if (!ReadAll(data) || data.size() < 4) return j2kRefused;
  const bool jp2 = data.size() >= 12 && std::memcmp(data.data() + 4, "jP  ", 4) == 0;
  Source source{&data, 0};
  opj_stream_t* in = opj_stream_create(1 << 16, OPJ_TRUE);
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (!in || !codec) return j2kNoMemory;
  opj_stream_set_user_data(in, &source, nullptr);
  opj_stream_set_user_data_length(in, data.size());
  opj_stream_set_read_function(in, ReadFn);
  opj_stream_set_skip_function(in, SkipFn);
  opj_stream_set_seek_function(in, SeekFn);
  TileCount tileCount;
  if (tiles)
    opj_set_info_handler(codec, HearTile, &tileCount);
  else
    opj_set_info_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_error_handler(codec, Quiet, nullptr);
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  opj_image_t* img = nullptr;
  // Cut-off or broken data fails the decode, as it does for the codec's own
  // tools: nothing half-decoded is handed on as a picture.
  if (!opj_setup_decoder(codec, &dp) || !opj_read_header(in, codec, &img) || !img ||
      (reduce > 0 && !opj_set_decoded_resolution_factor(codec, reduce)) ||
      !opj_decode(codec, in, img) || !opj_end_decompress(codec, in))
    return j2kRefused;
  if (img->numcomps == 0 || img->numcomps > kJ2kMaxComponents) return j2kRefused;
  for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
    if (!img->comps[i].data) return j2kRefused;
    if ((narrow && img->comps[i].prec > 8) || (words && img->comps[i].prec > 16)) return j2kTooDeep;
  }

  std::vector<uint8_t> header(kJ2kHeaderSize + kJ2kComponentSize * img->numcomps);
  std::memcpy(header.data(), kJ2kMagic, 4);
  J2kPut32(&header[4], img->numcomps);
  J2kPut32(&header[8], static_cast<uint32_t>(img->color_space));
  for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
    const opj_image_comp_t& c = img->comps[i];
    const uint32_t fields[] = {c.w,  c.h,    c.x0,   c.y0,    c.dx,
                               c.dy, c.prec, c.sgnd, c.alpha, deep ? 4u : words ? 2u : 1u};
    for (int k = 0; k < 10; ++k)
      J2kPut32(&header[kJ2kHeaderSize + kJ2kComponentSize * i + 4 * k], fields[k]);
  }
  if (!WriteAll(header.data(), header.size())) return j2kRefused;
  for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
    const opj_image_comp_t& c = img->comps[i];
    const size_t samples = size_t{c.w} * c.h;
    if (deep) {
      if (!WriteAll(c.data, samples * sizeof(OPJ_INT32))) return j2kRefused;
      continue;
    }
    if (words) {
      std::vector<uint16_t> row(c.w);
      for (OPJ_UINT32 y = 0; y < c.h; ++y) {
        const OPJ_INT32* in = c.data + size_t{y} * c.w;
        for (OPJ_UINT32 x = 0; x < c.w; ++x)
          row[x] = J2kWord(in[x], static_cast<int>(c.prec), c.sgnd != 0);
        if (!WriteAll(row.data(), row.size() * sizeof(uint16_t))) return j2kRefused;
      }
      continue;
    }
    std::vector<uint8_t> row(c.w);
    for (OPJ_UINT32 y = 0; y < c.h; ++y) {
      const OPJ_INT32* in = c.data + size_t{y} * c.w;
      for (OPJ_UINT32 x = 0; x < c.w; ++x)
        row[x] = narrow ? J2kNarrow(in[x], static_cast<int>(c.prec), c.sgnd != 0)
                        : J2kTo8(in[x], static_cast<int>(c.prec), c.sgnd != 0);
      if (!WriteAll(row.data(), row.size())) return j2kRefused;
    }
  }
  return j2kOk;
}

}  // namespace

int main(int argc, char** argv) {
  FinishRun(Run, argc, argv, j2kNoMemory);
}
