/* Times the PNG library alone, in-process, with the settings our reader and
 * writer give it: the floor under any PNG decode, and beside our encode
 * (which deflates through zlib itself), the library's own. Built by the
 * peer scripts (bench/peers/build.sh), not by CMake.
 *
 *   png_harness RUNS decode IN.png
 *   png_harness RUNS encode IN.ppm LEVEL
 *
 * Prints "best MS cpu MS" (the fastest wall and processor times of RUNS,
 * common.h). Decode: the file's bytes in memory to blue-green-red rows, one
 * row a call, in a fresh picture buffer mapped and hinted to large pages as
 * our picture container's storage is. Encode: blue-green-red rows in memory,
 * 8-bit RGB, no row filter, zlib at LEVEL with the library's default
 * strategy, window and memory, to a sink whose bytes are dropped, as our
 * benchmark's writer drops them into a null stream. */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define HARNESS "png_harness"
#include "common.h"

struct source {
  const unsigned char* at;
  size_t left;
};

static void read_data(png_structp png, png_bytep out, png_size_t n) {
  struct source* s = png_get_io_ptr(png);
  if (n > s->left) png_error(png, "short file");
  memcpy(out, s->at, n);
  s->at += n;
  s->left -= n;
}

static void write_data(png_structp png, png_bytep data, png_size_t n) {
  size_t* written = png_get_io_ptr(png);
  (void)data;
  *written += n;
}

static void flush_data(png_structp png) {
  (void)png;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: png_harness RUNS decode|encode FILE [LEVEL]\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  if (!strcmp(argv[2], "decode") && argc == 4) {
    size_t size;
    unsigned char* data = read_file(argv[3], &size);
    for (int r = 0; r < runs; ++r) {
      run_start();
      png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
      png_infop info = png_create_info_struct(png);
      if (setjmp(png_jmpbuf(png))) {
        fprintf(stderr, "png_harness: cannot decode %s\n", argv[3]);
        return 1;
      }
      struct source src = {data, size};
      png_set_read_fn(png, &src, read_data);
      png_read_info(png, info);
      if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB ||
          png_get_bit_depth(png, info) != 8) {
        fprintf(stderr, "png_harness: %s is no 8-bit RGB picture\n", argv[3]);
        return 1;
      }
      png_set_bgr(png);
      png_read_update_info(png, info);
      const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
      const size_t stride = (size_t)w * 3, bytes = stride * h;
      unsigned char* pixels = fresh_picture(bytes);
      for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, pixels + stride * y, NULL);
      png_read_end(png, NULL);
      png_destroy_read_struct(&png, &info, NULL);
      munmap(pixels, bytes);
      run_end();
    }
    free(data);
  } else if (!strcmp(argv[2], "encode") && argc == 5) {
    int w, h;
    unsigned char* bgr = read_ppm_bgr(argv[3], &w, &h);
    const int level = atoi(argv[4]);
    for (int r = 0; r < runs; ++r) {
      run_start();
      size_t written = 0;
      png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
      png_infop info = png_create_info_struct(png);
      if (setjmp(png_jmpbuf(png))) {
        fprintf(stderr, "png_harness: cannot encode\n");
        return 1;
      }
      png_set_write_fn(png, &written, write_data, flush_data);
      png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
      png_set_compression_level(png, level);
      png_write_info(png, info);
      png_set_bgr(png);
      for (int y = 0; y < h; ++y) png_write_row(png, bgr + (size_t)w * 3 * y);
      png_write_end(png, NULL);
      png_destroy_write_struct(&png, &info);
      run_end();
      if (!written) return 1;
    }
    free(bgr);
  } else {
    fprintf(stderr, "png_harness: bad arguments\n");
    return 2;
  }
  print_best();
  return 0;
}
