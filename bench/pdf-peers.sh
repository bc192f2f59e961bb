#!/usr/bin/env bash
# Times writing a 24-megapixel picture as a one-page PDF, ours beside
# ImageMagick's convert and img2pdf, each as one whole process that reads
# the same PPM file and writes a PDF file, everything on one core, and
# prints each peer's wall and processor time beside ours with the ratios
# peer / ours (above 1: ours is faster).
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
# The sides of a coding run one after the other in each of RUNS repetitions
# (default 5), so that a change in the machine's speed falls on all of them
# alike; in each, a side's figure is the fastest of TRIES runs (default 3).
# A ratio is the median of the repetitions' ratios, printed with their
# lowest and highest; where that spread holds 1, the row says "even"
# instead of a winner. Everything runs pinned to processor CORE (default the
# last); the load average is sampled throughout, as the machine may be
# shared, and the processor time, which leaves out the waits for the core
# that other programs cause, is the steadier figure then.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}
tries=${TRIES:-3}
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

/usr/bin/python3 - "$tmp" "$runs" "$tries" "$core" "$build/bench/bench_pdf" "${magick[0]:-}" \
  "$(pwd)/bench" <<'PY'
import os, subprocess, sys

tmp, runs, tries, core, ours, magick, lib = sys.argv[1:8]
runs, tries, core = int(runs), int(tries), int(core)
sys.path.insert(0, lib)
import peers

watch = peers.LoadWatch()
p = lambda n: os.path.join(tmp, n)
env = peers.one_thread_env()
pic = p("pic.ppm")
kb = lambda f: os.path.getsize(f) / 1024
side = lambda cmd: peers.process(cmd, tries, core, env)


def ours_pdf(code):
    out = p("ours-%d.pdf" % code)
    return side([ours, pic, out, str(code), "90"]), out


def magick_pdf(options, name):
    out = p("magick-%s.pdf" % name)
    return side([magick, pic] + options + ["-density", "72", out]), out


print("one core (processor %d), 6000 x 4000 RGB, 8 bits, PPM file to PDF file, whole process;"
      " %d repetitions, each side the best of %d runs in each" % (core, runs, tries))
groups = []  # ((our side, its file), [(coding, peer, (its side, its file))])
rows = []
if magick:
    rows.append(("DCT q90 4:2:0", "convert",
                 magick_pdf(["-compress", "jpeg", "-quality", "90", "-sampling-factor", "2x2",
                             "-define", "jpeg:dct-method=islow"], "dct")))
out = p("img2pdf-dct.pdf")
rows.append(("DCT q90 4:2:0", "cjpeg+img2pdf",
             (side(["sh", "-c", "cjpeg -quality 90 -sample 2x2 -dct int '%s' > '%s' && img2pdf '%s' -o '%s'"
                    % (pic, p("c.jpg"), p("c.jpg"), out)]), out)))
groups.append((ours_pdf(4), rows))
rows = []
if magick:
    rows.append(("LZW", "convert", magick_pdf(["-compress", "lzw"], "lzw")))
    rows.append(("LZW / deflate", "convert zip", magick_pdf(["-compress", "zip"], "zip")))
out = p("img2pdf-flate.pdf")
rows.append(("LZW / deflate", "img2pdf", (side(["img2pdf", pic, "-o", out]), out)))
groups.append((ours_pdf(5), rows))
if magick:
    groups.append((ours_pdf(0), [("none", "convert", magick_pdf(["-compress", "none"], "none"))]))

cols = " %9s | %9s | %6s | %11s | %-6s |"
print(("\n| %-14s | %-14s | %8s | %8s |" + cols * 2)
      % ("coding", "peer", "ours KB", "peer KB", "ours wall", "peer wall", "ratio", "low-high",
         "faster", "ours cpu", "peer cpu", "ratio", "low-high", "faster"))
print("|%s|%s|%s|%s|" % ("-" * 16, "-" * 16, "-" * 10, "-" * 10) +
      ("%s|%s|%s|%s|%s|" % ("-" * 11, "-" * 11, "-" * 8, "-" * 13, "-" * 8)) * 2)
for (mine, mine_out), rows in groups:
    figures = peers.interleave([mine] + [s for _, _, (s, _) in rows], runs)
    check = subprocess.run(["qpdf", "--check", mine_out], capture_output=True, text=True).stdout
    assert "No syntax or stream encoding errors" in check, check
    for (coding, peer, (_, out)), theirs in zip(rows, figures[1:]):
        line = "| %-14s | %-14s | %8.0f | %8.0f |" % (coding, peer, kb(mine_out), kb(out))
        for k in (0, 1):
            a, b = peers.column(figures[0], k), peers.column(theirs, k)
            r = peers.Ratio(a, b)
            line += " %9.0f | %9.0f | %6.2f | %11s | %-6s |" % (
                peers.median(a), peers.median(b), r.median, r.spread(), r.faster())
        print(line)
print("\nratio = peer ms / ours ms per repetition (above 1: ours is faster), of the wall and of"
      " the processor time: median and lowest-highest; %s" % watch.summary())
PY
