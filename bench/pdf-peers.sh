#!/usr/bin/env bash
# Times writing a 24-megapixel picture as a one-page PDF, ours beside
# ImageMagick's convert and img2pdf, each as one whole process that reads
# the same PPM file and writes a PDF file, everything on one core, and
# prints each peer's time beside ours with the ratio peer / ours (above 1:
# ours is faster).
#  - DCT: JPEG of quality 90 with 4:2:0 chroma and the slow integer
#    transform, on every side. img2pdf embeds JPEG files without coding
#    them, so its row is cjpeg coding the picture and img2pdf wrapping the
#    file, one shell command.
#  - Lossless: ours has no deflate coding (its PDF compressions are none,
#    run-length, CCITT, JPEG and LZW), so its LZW and uncompressed pages
#    stand beside ImageMagick's LZW, deflate and uncompressed ones and
#    img2pdf's deflate (the only coding it has for a PPM). Only LZW beside
#    LZW and none beside none are the same work; the sizes are printed.
# ImageMagick's policy on Debian forbids writing PDF; as root the script
# runs convert in a mount namespace of its own that sees a copy of the
# policy without that line (nothing of the machine's is changed), and
# otherwise leaves ImageMagick's rows out.
# Every figure is the best of RUNS runs, pinned to processor CORE (default
# the last); the load average is printed, as the machine may be shared.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}
core=${CORE:-$(($(nproc) - 1))}

bash scripts/setup.sh imagemagick img2pdf libjpeg-turbo-progs qpdf

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_formats bench_pdf -j "${QP_JOBS:-3}" >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/bench/bench_formats" --write-files "$tmp"

# convert as it may write PDF here, or nothing.
magick=()
if /usr/bin/convert -size 1x1 xc:white "$tmp/probe.pdf" 2>/dev/null; then
  magick=(/usr/bin/convert)
elif [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  mkdir "$tmp/magick-etc"
  cp -r /etc/ImageMagick-6/. "$tmp/magick-etc/"
  sed -i '/domain="coder" rights="none" pattern="PDF"/d' "$tmp/magick-etc/policy.xml"
  cat >"$tmp/convert" <<EOF
#!/bin/sh
exec unshare -m sh -c 'mount --bind "$tmp/magick-etc" /etc/ImageMagick-6 && exec /usr/bin/convert "\$@"' convert "\$@"
EOF
  chmod +x "$tmp/convert"
  "$tmp/convert" -size 1x1 xc:white "$tmp/probe.pdf" 2>/dev/null && magick=("$tmp/convert")
fi
[ ${#magick[@]} -eq 0 ] && echo "ImageMagick may not write PDF here (its policy); its rows are left out"

/usr/bin/python3 - "$tmp" "$runs" "$core" "$build/bench/bench_pdf" "${magick[0]:-}" "$(pwd)/bench" <<'PY'
import os, subprocess, sys

tmp, runs, core, ours, magick, lib = sys.argv[1:7]
runs, core = int(runs), int(core)
sys.path.insert(0, lib)
import peers

p = lambda n: os.path.join(tmp, n)
env = peers.one_thread_env()
pic = p("pic.ppm")
kb = lambda f: os.path.getsize(f) / 1024


def time(cmd, out):
    ms = peers.best(peers.pinned(cmd, core), runs, env)
    return ms, kb(out)


def ours_pdf(code):
    out = p("ours-%d.pdf" % code)
    ms, size = time([ours, pic, out, str(code), "90"], out)
    check = subprocess.run(["qpdf", "--check", out], capture_output=True, text=True).stdout
    assert "No syntax or stream encoding errors" in check, check
    return ms, size


def magick_pdf(options, name):
    out = p("magick-%s.pdf" % name)
    return time([magick, pic] + options + ["-density", "72", out], out)


print("one core (processor %d), 6000 x 4000 RGB, 8 bits, PPM file to PDF file, whole process;"
      " load average %s" % (core, peers.load()))
rows = []
ours_dct = ours_pdf(4)
if magick:
    rows.append(("DCT q90 4:2:0", ours_dct, "convert",
                 magick_pdf(["-compress", "jpeg", "-quality", "90", "-sampling-factor", "2x2",
                             "-define", "jpeg:dct-method=islow"], "dct")))
out = p("img2pdf-dct.pdf")
rows.append(("DCT q90 4:2:0", ours_dct, "cjpeg+img2pdf",
             time(["sh", "-c", "cjpeg -quality 90 -sample 2x2 -dct int '%s' > '%s' && img2pdf '%s' -o '%s'"
                   % (pic, p("c.jpg"), p("c.jpg"), out)], out)))
ours_lzw, ours_none = ours_pdf(5), ours_pdf(0)
if magick:
    rows.append(("LZW", ours_lzw, "convert", magick_pdf(["-compress", "lzw"], "lzw")))
    rows.append(("LZW / deflate", ours_lzw, "convert zip", magick_pdf(["-compress", "zip"], "zip")))
out = p("img2pdf-flate.pdf")
rows.append(("LZW / deflate", ours_lzw, "img2pdf", time(["img2pdf", pic, "-o", out], out)))
if magick:
    rows.append(("none", ours_none, "convert", magick_pdf(["-compress", "none"], "none")))

print("\n| %-14s | %8s | %8s | %-14s | %8s | %8s | %6s |"
      % ("coding", "ours ms", "ours KB", "peer", "peer ms", "peer KB", "ratio"))
print("|%s|%s|%s|%s|%s|%s|%s|" % ("-" * 16, "-" * 10, "-" * 10, "-" * 16, "-" * 10, "-" * 10, "-" * 8))
for coding, (mine, mine_kb), peer, (theirs, theirs_kb) in rows:
    print("| %-14s | %8.0f | %8.0f | %-14s | %8.0f | %8.0f | %6.2f |"
          % (coding, mine, mine_kb, peer, theirs, theirs_kb, theirs / mine))
print("\nratio = peer ms / ours ms (above 1: ours is faster); load average after: %s" % peers.load())
PY
