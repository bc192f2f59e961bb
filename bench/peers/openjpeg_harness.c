/* Times OpenJPEG alone, in-process, with the settings our reader gives it:
 * the floor under our JPEG 2000 decode, which calls it. Built by the peer
 * scripts (bench/peers/build.sh), not by CMake.
 *
 *   openjpeg_harness RUNS IN.j2k|IN.jp2
 *
 * Prints "best MS cpu MS" (the fastest wall and processor times of RUNS,
 * common.h): the file's bytes in memory through a stream of 64 KB reads, the
 * codec's default decoder parameters and thread count (OPJ_NUM_THREADS),
 * header, decode and end of the code stream, and the decoded picture (a
 * 32-bit integer a sample, as the codec hands it over) freed again. */
#include <openjpeg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define HARNESS "openjpeg_harness"
#include "common.h"

struct source {
  const unsigned char* data;
  OPJ_UINT64 size, at;
};

static OPJ_SIZE_T read_fn(void* buffer, OPJ_SIZE_T count, void* user) {
  struct source* s = user;
  if (s->at >= s->size) return (OPJ_SIZE_T)-1;
  if (count > s->size - s->at) count = (OPJ_SIZE_T)(s->size - s->at);
  memcpy(buffer, s->data + s->at, count);
  s->at += count;
  return count;
}

static OPJ_OFF_T skip_fn(OPJ_OFF_T count, void* user) {
  struct source* s = user;
  if (count < 0 && (OPJ_UINT64)-count > s->at) return -1;
  s->at += count;
  return count;
}

static OPJ_BOOL seek_fn(OPJ_OFF_T offset, void* user) {
  struct source* s = user;
  if (offset < 0 || (OPJ_UINT64)offset > s->size) return OPJ_FALSE;
  s->at = (OPJ_UINT64)offset;
  return OPJ_TRUE;
}

static void quiet(const char* msg, void* user) {
  (void)msg;
  (void)user;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: openjpeg_harness RUNS IN.j2k|IN.jp2\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  const char* name = argv[2];
  size_t size;
  unsigned char* data = read_file(name, &size);
  const size_t n = strlen(name);
  const OPJ_CODEC_FORMAT format =
      n > 4 && !strcmp(name + n - 4, ".jp2") ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K;
  for (int r = 0; r < runs; ++r) {
    run_start();
    struct source src = {data, size, 0};
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_TRUE);
    opj_stream_set_user_data(stream, &src, NULL);
    opj_stream_set_user_data_length(stream, size);
    opj_stream_set_read_function(stream, read_fn);
    opj_stream_set_skip_function(stream, skip_fn);
    opj_stream_set_seek_function(stream, seek_fn);
    opj_codec_t* codec = opj_create_decompress(format);
    opj_set_info_handler(codec, quiet, NULL);
    opj_set_warning_handler(codec, quiet, NULL);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    opj_image_t* image = NULL;
    if (!opj_setup_decoder(codec, &params) || !opj_read_header(stream, codec, &image) ||
        !opj_decode(codec, stream, image) || !opj_end_decompress(codec, stream)) {
      fprintf(stderr, "openjpeg_harness: cannot decode %s\n", name);
      return 1;
    }
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    run_end();
  }
  free(data);
  print_best();
  return 0;
}
