/* Times ImageMagick's MagickWand in-process on a picture already in
 * memory, so that the figure holds the operation alone, like our Google
 * Benchmark figures. Built by the peer scripts (bench/peers/build.sh), not
 * by CMake.
 *
 *   magick_harness THREADS RUNS resize IN.ppm OUT.ppm W H FILTER BANDS
 *   magick_harness THREADS RUNS recomb IN.ppm OUT.ppm M00 M01 ... M22
 *   magick_harness THREADS RUNS quantize IN.ppm OUT.ppm COLOURS
 *   magick_harness THREADS RUNS decode IN FORMAT
 *   magick_harness THREADS RUNS encode IN.ppm FORMAT COLOURS
 *   magick_harness THREADS RUNS geometry IN.ppm OUT.ppm KIND [ARGS]
 *
 * Prints "best MS cpu MS" (the fastest wall and processor times of RUNS,
 * common.h) and writes the last result to OUT.ppm to compare with ours.
 * FILTER is lanczos (three lobes) or triangle; BANDS 4 adds an opaque alpha
 * channel, which ImageMagick weighs the colours by. recomb maps every pixel
 * through the 3 x 3 colour matrix; quantize picks COLOURS colours (its
 * colour tree) and maps every pixel to the nearest, without dithering.
 * geometry does KIND: rot90 (a quarter turn counter-clockwise), distort
 * ANGLE bilinear|catrom (a turn of ANGLE degrees counter-clockwise through
 * the interpolation alone, as -filter point -distort SRT, the whole turned
 * picture on black), flip (left to right) or crop LEFT TOP WIDTH HEIGHT. The
 * picture is read afresh before each run, outside the timing, so that no run
 * starts from a shared copy. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wand/MagickWand.h>

#define HARNESS "magick_harness"
#include "common.h"

static void check(MagickWand* w, MagickBooleanType ok, const char* what) {
  if (ok) return;
  ExceptionType severity;
  char* text = MagickGetException(w, &severity);
  fprintf(stderr, "magick_harness: %s: %s\n", what, text);
  exit(1);
}

/* decode IN FORMAT: the file's bytes in memory to pixels (the format named,
 * as TGA has no signature). encode IN.ppm FORMAT COLOURS: pixels read
 * before the timing to the format's bytes in memory; COLOURS above 0 first
 * picks that many colours (colour tree, no dithering), as a palette file
 * needs. */
static int codec(int runs, const char* op, const char* in, const char* format, int argc,
                 char** argv) {
  if (!strcmp(op, "decode") && argc == 6) {
    size_t size;
    unsigned char* data = read_file(in, &size);
    for (int r = 0; r < runs; ++r) {
      MagickWand* w = NewMagickWand();
      check(w, MagickSetFormat(w, format), "format");
      run_start();
      check(w, MagickReadImageBlob(w, data, size), in);
      run_end();
      DestroyMagickWand(w);
    }
    free(data);
  } else if (!strcmp(op, "encode") && argc == 7) {
    const int colours = atoi(argv[6]);
    for (int r = 0; r < runs; ++r) {
      MagickWand* w = NewMagickWand();
      check(w, MagickReadImage(w, in), in);
      run_start();
      if (colours > 0)
        check(w, MagickQuantizeImage(w, colours, sRGBColorspace, 0, NoDitherMethod, MagickFalse),
              "quantize");
      check(w, MagickSetImageFormat(w, format), "format");
      /* Run-length TGA, as ours writes by default (PCX always is). */
      if (!strcmp(format, "TGA")) check(w, MagickSetImageCompression(w, RLECompression), "rle");
      size_t size = 0;
      unsigned char* blob = MagickGetImageBlob(w, &size);
      run_end();
      if (!blob || !size) check(w, MagickFalse, "encode");
      MagickRelinquishMemory(blob);
      DestroyMagickWand(w);
    }
  } else {
    fprintf(stderr, "magick_harness: bad arguments for %s\n", op);
    return 2;
  }
  MagickWandTerminus();
  print_best();
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: magick_harness THREADS RUNS OP IN OUT ARGS...\n");
    return 2;
  }
  MagickWandGenesis();
  MagickSetResourceLimit(ThreadResource, (MagickSizeType)atoi(argv[1]));
  const int runs = atoi(argv[2]);
  const char *op = argv[3], *in = argv[4], *out = argv[5];
  if (!strcmp(op, "decode") || !strcmp(op, "encode")) return codec(runs, op, in, out, argc, argv);
  int bands = 3;
  char matrix[512] = "3x3:";
  if (!strcmp(op, "resize") && argc == 10) {
    bands = atoi(argv[9]);
  } else if (!strcmp(op, "recomb") && argc == 15) {
    for (int i = 6; i < 15; ++i) {
      strcat(matrix, " ");
      strcat(matrix, argv[i]);
    }
  } else if (!strcmp(op, "geometry") && argc >= 7) {
    /* checked as it runs */
  } else if (!(!strcmp(op, "quantize") && argc == 7)) {
    fprintf(stderr, "magick_harness: bad arguments for %s\n", op);
    return 2;
  }
  MagickWand* last = NULL;
  for (int r = 0; r < runs; ++r) {
    MagickWand* w = NewMagickWand();
    /* For distort, the point filter turns the area resampling off, leaving
     * the interpolation alone (-filter point). */
    if (!strcmp(op, "geometry")) MagickSetOption(w, "filter", "point");
    check(w, MagickReadImage(w, in), in);
    if (bands == 4) check(w, MagickSetImageAlphaChannel(w, OpaqueAlphaChannel), "alpha");
    run_start();
    if (!strcmp(op, "resize")) {
      const FilterTypes filter = !strcmp(argv[8], "triangle") ? TriangleFilter : LanczosFilter;
      check(w, MagickResizeImage(w, atoi(argv[6]), atoi(argv[7]), filter, 1.0), "resize");
    } else if (!strcmp(op, "recomb")) {
      KernelInfo* k = AcquireKernelInfo(matrix);
      check(w, MagickColorMatrixImage(w, k), "color matrix");
      DestroyKernelInfo(k);
    } else if (!strcmp(op, "geometry")) {
      const char* kind = argv[6];
      PixelWand* black = NewPixelWand();
      PixelSetColor(black, "black");
      check(w, MagickSetImageBackgroundColor(w, black), "background");
      if (!strcmp(kind, "rot90") && argc == 7) {
        check(w, MagickRotateImage(w, black, 270), "rotate"); /* clockwise degrees */
      } else if (!strcmp(kind, "distort") && argc == 9) {
        const double angle = -atof(argv[7]);
        MagickSetImageVirtualPixelMethod(w, BackgroundVirtualPixelMethod);
        check(w,
              MagickSetImageInterpolateMethod(w, !strcmp(argv[8], "bilinear")
                                                     ? BilinearInterpolatePixel
                                                     : CatromInterpolatePixel),
              "interpolate");
        check(w, MagickDistortImage(w, ScaleRotateTranslateDistortion, 1, &angle, MagickTrue),
              "distort");
      } else if (!strcmp(kind, "flip") && argc == 7) {
        check(w, MagickFlopImage(w), "flop");
      } else if (!strcmp(kind, "crop") && argc == 11) {
        check(w, MagickCropImage(w, atoi(argv[9]), atoi(argv[10]), atoi(argv[7]), atoi(argv[8])),
              "crop");
      } else {
        fprintf(stderr, "magick_harness: bad geometry %s\n", kind);
        return 2;
      }
      DestroyPixelWand(black);
    } else {
      check(w,
            MagickQuantizeImage(w, atoi(argv[6]), sRGBColorspace, 0, NoDitherMethod, MagickFalse),
            "quantize");
    }
    run_end();
    if (last) DestroyMagickWand(last);
    last = w;
  }
  if (bands == 4) check(last, MagickSetImageAlphaChannel(last, DeactivateAlphaChannel), "alpha");
  check(last, MagickWriteImage(last, out), out);
  DestroyMagickWand(last);
  MagickWandTerminus();
  print_best();
  return 0;
}
