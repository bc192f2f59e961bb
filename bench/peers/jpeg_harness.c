/* Times the JPEG library alone, in-process, with the settings our reader
 * and writer give it: the floor under any JPEG decode or encode that calls
 * it. Built by the peer scripts (bench/peers/build.sh), not by CMake.
 *
 *   jpeg_harness RUNS decode IN.jpg
 *   jpeg_harness RUNS encode IN.ppm QUALITY
 *
 * Prints "best MS cpu MS" (the fastest wall and processor times of RUNS,
 * common.h). Decode: the file's bytes in memory to blue-green-red rows in a
 * fresh picture buffer, the library's default (slow integer) transform and
 * smooth chroma upsampling. Encode: blue-green-red rows in memory to a small
 * buffer whose bytes are dropped, baseline, 4:2:0 chroma, slow integer
 * transform, standard Huffman tables. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
/* jpeglib.h needs size_t and FILE first. */
#include <jpeglib.h>

#define HARNESS "jpeg_harness"
#include "common.h"

/* The encoded bytes go through a small buffer and are dropped, as our
 * benchmark's writer drops them into a null stream. */
static JOCTET sink[65536];
static void sink_init(j_compress_ptr c) {
  c->dest->next_output_byte = sink;
  c->dest->free_in_buffer = sizeof sink;
}
static boolean sink_empty(j_compress_ptr c) {
  sink_init(c);
  return TRUE;
}
static void sink_term(j_compress_ptr c) {
  (void)c;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: jpeg_harness RUNS decode|encode FILE [QUALITY]\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  struct jpeg_error_mgr err;
  if (!strcmp(argv[2], "decode") && argc == 4) {
    size_t size;
    unsigned char* data = read_file(argv[3], &size);
    for (int r = 0; r < runs; ++r) {
      run_start();
      struct jpeg_decompress_struct c;
      c.err = jpeg_std_error(&err);
      jpeg_create_decompress(&c);
      jpeg_mem_src(&c, data, size);
      jpeg_read_header(&c, TRUE);
      c.out_color_space = JCS_EXT_BGR;
      jpeg_start_decompress(&c);
      const size_t stride = (size_t)c.output_width * 3;
      /* A fresh picture each time, as our decode makes. */
      const size_t bytes = stride * c.output_height;
      unsigned char* pixels = fresh_picture(bytes);
      while (c.output_scanline < c.output_height) {
        JSAMPROW row = pixels + stride * c.output_scanline;
        jpeg_read_scanlines(&c, &row, 1);
      }
      jpeg_finish_decompress(&c);
      jpeg_destroy_decompress(&c);
      munmap(pixels, bytes);
      run_end();
    }
    free(data);
  } else if (!strcmp(argv[2], "encode") && argc == 5) {
    int w, h;
    unsigned char* bgr = read_ppm_bgr(argv[3], &w, &h);
    struct jpeg_destination_mgr dest = {.init_destination = sink_init,
                                        .empty_output_buffer = sink_empty,
                                        .term_destination = sink_term};
    for (int r = 0; r < runs; ++r) {
      run_start();
      struct jpeg_compress_struct c;
      c.err = jpeg_std_error(&err);
      jpeg_create_compress(&c);
      c.dest = &dest;
      c.image_width = w;
      c.image_height = h;
      c.input_components = 3;
      c.in_color_space = JCS_EXT_BGR;
      jpeg_set_defaults(&c);
      c.dct_method = JDCT_ISLOW;
      c.optimize_coding = FALSE;
      jpeg_set_quality(&c, atoi(argv[4]), TRUE);
      c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
      jpeg_start_compress(&c, TRUE);
      while (c.next_scanline < c.image_height) {
        JSAMPROW row = bgr + (size_t)w * 3 * c.next_scanline;
        jpeg_write_scanlines(&c, &row, 1);
      }
      jpeg_finish_compress(&c);
      jpeg_destroy_compress(&c);
      run_end();
    }
    free(bgr);
  } else {
    fprintf(stderr, "jpeg_harness: bad arguments\n");
    return 2;
  }
  print_best();
  return 0;
}
