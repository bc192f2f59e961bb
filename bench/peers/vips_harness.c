/* Times libvips in-process on a picture already in memory, so that the
 * figure holds the operation alone, like our Google Benchmark figures.
 * Built by the peer scripts (bench/peers/build.sh), not by CMake.
 *
 *   vips_harness THREADS RUNS resize IN.ppm OUT.ppm W H KERNEL BANDS
 *   vips_harness THREADS RUNS jpegdecode IN.jpg
 *   vips_harness THREADS RUNS jpegencode IN.ppm QUALITY
 *   vips_harness THREADS RUNS pngdecode IN.png
 *   vips_harness THREADS RUNS pngencode IN.ppm LEVEL
 *   vips_harness THREADS RUNS tiffdecode IN.tif
 *   vips_harness THREADS RUNS gifdecode IN.gif
 *   vips_harness THREADS RUNS ppmdecode IN.ppm
 *   vips_harness THREADS RUNS ppmencode IN.ppm
 *   vips_harness THREADS RUNS tiffencode IN.ppm CODING   (none, lzw, deflate, jpeg)
 *   vips_harness THREADS RUNS recomb IN.ppm OUT.ppm M00 M01 ... M22
 *   vips_harness THREADS RUNS geometry IN.ppm OUT.ppm KIND [ARGS]
 *
 * Prints "best MS cpu MS" (the fastest wall and processor times of RUNS,
 * common.h). A resize runs the reduce (or enlarge) with the named kernel and
 * no box pre-shrink (gap 0), on BANDS (3 or 4, the fourth an opaque alpha)
 * bands, and writes the last result to OUT.ppm (its first three bands) to
 * compare with ours. Decodes go from the file's bytes in memory to pixels in
 * memory; encodes from pixels in memory to a buffer: JPEG baseline with
 * 4:2:0 chroma, no Huffman optimisation; PNG with no row filter; TIFF in
 * strips, LZW with the horizontal predictor, deflate at level 6 without one,
 * JPEG at quality 90 in YCbCr. recomb maps every pixel through the 3 x 3
 * colour matrix (in floating point, cast back to bytes) and writes the
 * result. geometry makes, into memory, KIND of the picture: rot90 (a quarter
 * turn counter-clockwise), similarity ANGLE bilinear|bicubic (a turn of
 * ANGLE degrees counter-clockwise, the whole turned picture on black), flip
 * (left to right) or crop LEFT TOP WIDTH HEIGHT, and writes the last result. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vips/vips.h>

#define HARNESS "vips_harness"
#include "common.h"

static void fail(const char* what) {
  fprintf(stderr, "vips_harness: %s: %s\n", what, vips_error_buffer());
  exit(1);
}

/* The whole picture decoded into memory, outside the timing. */
static VipsImage* load_pixels(const char* name, int bands) {
  VipsImage* in = vips_image_new_from_file(name, "access", VIPS_ACCESS_SEQUENTIAL, NULL);
  if (!in) fail(name);
  VipsImage* t = in;
  if (bands == 4) {
    if (vips_bandjoin_const1(in, &t, 255.0, NULL)) fail("bandjoin");
    g_object_unref(in);
  }
  VipsImage* mem = vips_image_copy_memory(t);
  if (!mem) fail("copy_memory");
  g_object_unref(t);
  return mem;
}

static int kernel_named(const char* k) {
  if (!strcmp(k, "lanczos3")) return VIPS_KERNEL_LANCZOS3;
  if (!strcmp(k, "linear")) return VIPS_KERNEL_LINEAR;
  if (!strcmp(k, "cubic")) return VIPS_KERNEL_CUBIC;
  fprintf(stderr, "vips_harness: unknown kernel %s\n", k);
  exit(1);
}

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) fail("init");
  if (argc < 5) {
    fprintf(stderr, "usage: vips_harness THREADS RUNS OP ARGS...\n");
    return 2;
  }
  vips_concurrency_set(atoi(argv[1]));
  vips_cache_set_max(0); /* every run computes afresh */
  const int runs = atoi(argv[2]);
  const char* op = argv[3];

  if (!strcmp(op, "resize") && argc == 10) {
    VipsImage* in = load_pixels(argv[4], atoi(argv[9]));
    const int w = atoi(argv[6]), h = atoi(argv[7]);
    const int kernel = kernel_named(argv[8]);
    const double sx = (double)w / in->Xsize, sy = (double)h / in->Ysize;
    VipsImage* last = NULL;
    for (int r = 0; r < runs; ++r) {
      run_start();
      VipsImage *out, *mem;
      if (vips_resize(in, &out, sx, "vscale", sy, "kernel", kernel, "gap", 0.0, NULL))
        fail("resize");
      if (!(mem = vips_image_copy_memory(out))) fail("resize");
      run_end();
      g_object_unref(out);
      if (last) g_object_unref(last);
      last = mem;
    }
    if (last->Xsize != w || last->Ysize != h) {
      fprintf(stderr, "vips_harness: resize gave %dx%d\n", last->Xsize, last->Ysize);
      return 1;
    }
    VipsImage* rgb;
    if (vips_extract_band(last, &rgb, 0, "n", 3, NULL) ||
        vips_image_write_to_file(rgb, argv[5], NULL))
      fail(argv[5]);
  } else if ((!strcmp(op, "jpegdecode") || !strcmp(op, "pngdecode") || !strcmp(op, "tiffdecode")) &&
             argc == 5) {
    size_t size;
    void* data = read_file(argv[4], &size);
    for (int r = 0; r < runs; ++r) {
      run_start();
      VipsImage* in = NULL;
      if (op[0] == 'j') {
        if (vips_jpegload_buffer(data, size, &in, "access", VIPS_ACCESS_SEQUENTIAL, NULL))
          fail("jpegload");
      } else if (op[0] == 't') {
        if (vips_tiffload_buffer(data, size, &in, "access", VIPS_ACCESS_SEQUENTIAL, NULL))
          fail("tiffload");
      } else if (vips_pngload_buffer(data, size, &in, "access", VIPS_ACCESS_SEQUENTIAL, NULL)) {
        fail("pngload");
      }
      VipsImage* mem = vips_image_copy_memory(in);
      if (!mem) fail("decode");
      run_end();
      g_object_unref(mem);
      g_object_unref(in);
    }
  } else if ((!strcmp(op, "jpegencode") || !strcmp(op, "pngencode")) && argc == 6) {
    VipsImage* in = load_pixels(argv[4], 3);
    const int setting = atoi(argv[5]);
    for (int r = 0; r < runs; ++r) {
      void* buf;
      size_t size;
      run_start();
      int e;
      if (op[0] == 'j')
        e = vips_jpegsave_buffer(in, &buf, &size, "Q", setting, "subsample_mode",
                                 VIPS_FOREIGN_SUBSAMPLE_ON, "optimize_coding", FALSE, "strip", TRUE,
                                 NULL);
      else
        e = vips_pngsave_buffer(in, &buf, &size, "compression", setting, "filter",
                                VIPS_FOREIGN_PNG_FILTER_NONE, "strip", TRUE, NULL);
      if (e) fail("encode");
      run_end();
      g_free(buf);
    }
  } else if ((!strcmp(op, "gifdecode") || !strcmp(op, "ppmdecode")) && argc == 5) {
    size_t size;
    void* data = read_file(argv[4], &size);
    for (int r = 0; r < runs; ++r) {
      run_start();
      VipsImage* in = NULL;
      VipsSource* source = NULL;
      if (op[0] == 'g') {
        if (vips_gifload_buffer(data, size, &in, "access", VIPS_ACCESS_SEQUENTIAL, NULL))
          fail("gifload");
      } else {
        source = vips_source_new_from_memory(data, size);
        if (!source || vips_ppmload_source(source, &in, "access", VIPS_ACCESS_SEQUENTIAL, NULL))
          fail("ppmload");
      }
      VipsImage* mem = vips_image_copy_memory(in);
      if (!mem) fail("decode");
      run_end();
      g_object_unref(mem);
      g_object_unref(in);
      if (source) g_object_unref(source);
    }
  } else if (!strcmp(op, "ppmencode") && argc == 5) {
    VipsImage* in = load_pixels(argv[4], 3);
    for (int r = 0; r < runs; ++r) {
      VipsTarget* target = vips_target_new_to_memory();
      run_start();
      if (vips_ppmsave_target(in, target, "strip", TRUE, NULL)) fail("ppmsave");
      run_end();
      g_object_unref(target);
    }
  } else if (!strcmp(op, "tiffencode") && argc == 6) {
    VipsImage* in = load_pixels(argv[4], 3);
    const char* coding = argv[5];
    int compression = VIPS_FOREIGN_TIFF_COMPRESSION_NONE;
    int predictor = VIPS_FOREIGN_TIFF_PREDICTOR_NONE;
    if (!strcmp(coding, "lzw")) {
      compression = VIPS_FOREIGN_TIFF_COMPRESSION_LZW;
      predictor = VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL;
    } else if (!strcmp(coding, "deflate")) {
      compression = VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE;
    } else if (!strcmp(coding, "jpeg")) {
      compression = VIPS_FOREIGN_TIFF_COMPRESSION_JPEG;
    }
    for (int r = 0; r < runs; ++r) {
      void* buf;
      size_t size;
      run_start();
      if (vips_tiffsave_buffer(in, &buf, &size, "compression", compression, "predictor", predictor,
                               "Q", 90, "level", 6, "strip", TRUE, NULL))
        fail("tiffsave");
      run_end();
      g_free(buf);
    }
  } else if (!strcmp(op, "recomb") && argc == 15) {
    VipsImage* in = load_pixels(argv[4], 3);
    double m[9];
    for (int i = 0; i < 9; ++i) m[i] = atof(argv[6 + i]);
    VipsImage* matrix = vips_image_new_matrix_from_array(3, 3, m, 9);
    VipsImage* last = NULL;
    for (int r = 0; r < runs; ++r) {
      run_start();
      VipsImage *mixed, *bytes, *mem;
      if (vips_recomb(in, &mixed, matrix, NULL) || vips_cast_uchar(mixed, &bytes, NULL) ||
          !(mem = vips_image_copy_memory(bytes)))
        fail("recomb");
      run_end();
      g_object_unref(mixed);
      g_object_unref(bytes);
      if (last) g_object_unref(last);
      last = mem;
    }
    if (vips_image_write_to_file(last, argv[5], NULL)) fail(argv[5]);
  } else if (!strcmp(op, "geometry") && argc >= 7) {
    VipsImage* in = load_pixels(argv[4], 3);
    const char* kind = argv[6];
    VipsInterpolate* interp = NULL;
    if (!strcmp(kind, "similarity") && argc == 9) interp = vips_interpolate_new(argv[8]);
    VipsImage* last = NULL;
    for (int r = 0; r < runs; ++r) {
      run_start();
      VipsImage *out = NULL, *mem;
      int e;
      if (!strcmp(kind, "rot90") && argc == 7)
        e = vips_rot(in, &out, VIPS_ANGLE_D270, NULL); /* 270 clockwise */
      else if (interp)
        e = vips_similarity(in, &out, "angle", -atof(argv[7]), "interpolate", interp, NULL);
      else if (!strcmp(kind, "flip") && argc == 7)
        e = vips_flip(in, &out, VIPS_DIRECTION_HORIZONTAL, NULL);
      else if (!strcmp(kind, "crop") && argc == 11)
        e = vips_crop(in, &out, atoi(argv[7]), atoi(argv[8]), atoi(argv[9]), atoi(argv[10]), NULL);
      else {
        fprintf(stderr, "vips_harness: bad geometry %s\n", kind);
        return 2;
      }
      if (e || !(mem = vips_image_copy_memory(out))) fail(kind);
      run_end();
      g_object_unref(out);
      if (last) g_object_unref(last);
      last = mem;
    }
    if (vips_image_write_to_file(last, argv[5], NULL)) fail(argv[5]);
  } else {
    fprintf(stderr, "vips_harness: bad arguments for %s\n", op);
    return 2;
  }
  print_best();
  return 0;
}
