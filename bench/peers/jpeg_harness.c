/* Times the JPEG library alone, in-process, with the settings our reader
 * and writer give it: the floor under any JPEG decode or encode that calls
 * it. Built by the peer scripts (bench/peers/build.sh), not by CMake.
 *
 *   jpeg_harness RUNS decode IN.jpg
 *   jpeg_harness RUNS encode IN.ppm QUALITY
 *
 * Prints "best MS" (the fastest of RUNS). Decode: the file's bytes in
 * memory to blue-green-red rows in a fresh picture buffer, the library's default (slow
 * integer) transform and smooth chroma upsampling. Encode: blue-green-red
 * rows in memory to a small buffer whose bytes are dropped, baseline, 4:2:0 chroma, slow integer
 * transform, standard Huffman tables. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
/* jpeglib.h needs size_t and FILE first. */
#include <jpeglib.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static unsigned char* read_file(const char* name, size_t* size) {
  FILE* f = fopen(name, "rb");
  if (!f) {
    fprintf(stderr, "jpeg_harness: cannot open %s\n", name);
    exit(1);
  }
  fseek(f, 0, SEEK_END);
  *size = (size_t)ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char* data = malloc(*size);
  if (!data || fread(data, 1, *size, f) != *size) {
    fprintf(stderr, "jpeg_harness: cannot read %s\n", name);
    exit(1);
  }
  fclose(f);
  return data;
}

/* A binary PPM (maxval 255) as blue-green-red rows. */
static unsigned char* read_ppm_bgr(const char* name, int* w, int* h) {
  size_t size;
  unsigned char* data = read_file(name, &size);
  int maxval, used;
  if (sscanf((char*)data, "P6 %d %d %d%n", w, h, &maxval, &used) != 3 || maxval != 255) {
    fprintf(stderr, "jpeg_harness: %s is no 8-bit binary PPM\n", name);
    exit(1);
  }
  const size_t n = (size_t)*w * *h * 3;
  if ((size_t)used + 1 + n > size) {
    fprintf(stderr, "jpeg_harness: %s is short\n", name);
    exit(1);
  }
  unsigned char* bgr = malloc(n);
  const unsigned char* rgb = data + used + 1;
  for (size_t i = 0; i < n; i += 3) {
    bgr[i] = rgb[i + 2];
    bgr[i + 1] = rgb[i + 1];
    bgr[i + 2] = rgb[i];
  }
  free(data);
  return bgr;
}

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
  double best = 1e30;
  struct jpeg_error_mgr err;
  if (!strcmp(argv[2], "decode") && argc == 4) {
    size_t size;
    unsigned char* data = read_file(argv[3], &size);
    for (int r = 0; r < runs; ++r) {
      const double t0 = now_ms();
      struct jpeg_decompress_struct c;
      c.err = jpeg_std_error(&err);
      jpeg_create_decompress(&c);
      jpeg_mem_src(&c, data, size);
      jpeg_read_header(&c, TRUE);
      c.out_color_space = JCS_EXT_BGR;
      jpeg_start_decompress(&c);
      const size_t stride = (size_t)c.output_width * 3;
      /* A fresh picture each time, mapped and hinted to large pages as our
       * picture container's storage is. */
      const size_t bytes = stride * c.output_height;
      unsigned char* pixels =
          mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (pixels == MAP_FAILED) {
        fprintf(stderr, "jpeg_harness: out of memory\n");
        return 1;
      }
      madvise(pixels, bytes, MADV_HUGEPAGE);
      while (c.output_scanline < c.output_height) {
        JSAMPROW row = pixels + stride * c.output_scanline;
        jpeg_read_scanlines(&c, &row, 1);
      }
      jpeg_finish_decompress(&c);
      jpeg_destroy_decompress(&c);
      munmap(pixels, bytes);
      const double t = now_ms() - t0;
      if (t < best) best = t;
    }
    free(data);
  } else if (!strcmp(argv[2], "encode") && argc == 5) {
    int w, h;
    unsigned char* bgr = read_ppm_bgr(argv[3], &w, &h);
    struct jpeg_destination_mgr dest = {.init_destination = sink_init,
                                        .empty_output_buffer = sink_empty,
                                        .term_destination = sink_term};
    for (int r = 0; r < runs; ++r) {
      const double t0 = now_ms();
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
      const double t = now_ms() - t0;
      if (t < best) best = t;
    }
    free(bgr);
  } else {
    fprintf(stderr, "jpeg_harness: bad arguments\n");
    return 2;
  }
  printf("best %.3f\n", best);
  return 0;
}
