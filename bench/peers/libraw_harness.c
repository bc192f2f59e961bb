/* Times LibRaw alone, in-process, with the settings our reader gives it:
 * the floor under our camera raw decode, which calls it and then develops
 * the picture itself. Built by the peer scripts (bench/peers/build.sh), not
 * by CMake.
 *
 *   libraw_harness RUNS IN.raw
 *
 * Prints "best MS cpu MS" (the fastest wall and processor times of RUNS,
 * common.h): the file's bytes in memory opened, unpacked and processed with
 * the quick (bilinear) demosaic and the library's own white balance (neither
 * the camera's nor an automatic one), the library's state freed again. */
#include <libraw.h>
#include <stdio.h>
#include <stdlib.h>

#define HARNESS "libraw_harness"
#include "common.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: libraw_harness RUNS IN.raw\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  size_t size;
  unsigned char* data = read_file(argv[2], &size);
  for (int r = 0; r < runs; ++r) {
    run_start();
    libraw_data_t* raw = libraw_init(0);
    if (!raw || libraw_open_buffer(raw, data, size) != LIBRAW_SUCCESS) {
      fprintf(stderr, "libraw_harness: cannot open %s\n", argv[2]);
      return 1;
    }
    raw->params.half_size = 0;
    raw->params.four_color_rgb = 0;
    raw->params.use_auto_wb = 0;
    raw->params.use_camera_wb = 0;
    raw->params.user_qual = 0;
    raw->params.use_fuji_rotate = 1;
    if (libraw_unpack(raw) != LIBRAW_SUCCESS || libraw_dcraw_process(raw) != LIBRAW_SUCCESS) {
      fprintf(stderr, "libraw_harness: cannot decode %s\n", argv[2]);
      return 1;
    }
    libraw_close(raw);
    run_end();
  }
  free(data);
  print_best();
  return 0;
}
