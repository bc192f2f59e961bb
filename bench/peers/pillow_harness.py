"""Times Pillow in-process on a picture already in memory, so that the
figure holds the operation alone, like our Google Benchmark figures. Pillow
works on one thread.

  pillow_harness.py RUNS resize IN.ppm OUT.ppm W H FILTER MODE
  pillow_harness.py RUNS recomb IN.ppm OUT.ppm M00 M01 ... M22
  pillow_harness.py RUNS quantize IN.ppm OUT.ppm COLOURS
  pillow_harness.py RUNS jpegdecode IN.jpg
  pillow_harness.py RUNS jpegencode IN.ppm QUALITY
  pillow_harness.py RUNS pngdecode IN.png

Prints "best MS cpu MS" (the fastest wall and processor times of RUNS) and
writes the last result of the first three to OUT.ppm to compare with ours.
FILTER is lanczos or triangle; MODE is RGB or RGBX (four channels taken as
they are, no premultiplying).
recomb maps every pixel through the 3 x 3 colour matrix; quantize is median
cut to COLOURS colours without dithering. Decodes go from the file's bytes
in memory to pixels; the encode writes baseline JPEG with 4:2:0 chroma and
standard Huffman tables to a buffer."""
import io
import sys
import time

from PIL import Image


def best_of(runs, work):
    walls, cpus, result = [], [], None
    for _ in range(runs):
        t0, c0 = time.perf_counter(), time.process_time()
        result = work()
        walls.append(time.perf_counter() - t0)
        cpus.append(time.process_time() - c0)
    print("best %.3f cpu %.3f" % (min(walls) * 1000, min(cpus) * 1000))
    return result


def main(argv):
    runs, op, args = int(argv[1]), argv[2], argv[3:]
    if op in ("jpegdecode", "pngdecode"):
        data = open(args[0], "rb").read()

        def decode():
            im = Image.open(io.BytesIO(data))
            im.load()
            return im

        best_of(runs, decode)
        return
    im = Image.open(args[0])
    im.load()
    if op == "jpegencode":
        best_of(runs, lambda: im.save(io.BytesIO(), "JPEG", quality=int(args[1]), subsampling=2,
                                      optimize=False))
        return
    out = args[1]
    if op == "resize":
        w, h, filt, mode = int(args[2]), int(args[3]), args[4], args[5]
        src = im.convert(mode)
        resample = Image.LANCZOS if filt == "lanczos" else Image.BILINEAR
        result = best_of(runs, lambda: src.resize((w, h), resample))
    elif op == "recomb":
        m = [float(v) for v in args[2:11]]
        matrix = tuple(m[0:3] + [0] + m[3:6] + [0] + m[6:9] + [0])
        result = best_of(runs, lambda: im.convert("RGB", matrix))
    elif op == "quantize":
        result = best_of(runs, lambda: im.quantize(int(args[2]), method=Image.Quantize.MEDIANCUT,
                                                   dither=Image.Dither.NONE))
    else:
        sys.exit("pillow_harness: unknown operation " + op)
    result.convert("RGB").save(out)


if __name__ == "__main__":
    main(sys.argv)
