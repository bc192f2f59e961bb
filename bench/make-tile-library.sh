#!/usr/bin/env bash
# Builds a tile library of N real photographs for the benchmarks and prints
# the path of its list file. The tiles are JPEG crops of the photos of three
# Debian wallpaper packages (fetched with apt-get download into the test
# material cache, nothing installed): a region of random place, size (40 to
# 100 % of the photo's shorter side) and aspect (2:3 to 3:2), scaled by the
# largest k/8 that brings its longer side to at most a random length between
# TILE_MIN and TILE_MAX pixels, saved at quality 88. The same N, sizes and SEED give the same library; a library
# that is complete is reused, not made again.
#
#   bench/make-tile-library.sh N            prints DIR/library-N.lst
#
# The library lives outside the repository, in
# ${QP_TILE_CACHE:-~/.cache/quiltorpro-tiles}/tiles-N-MIN-MAX-SEED/:
# the pictures in tiles/ (nothing else there, so a folder-scanning peer sees
# only tiles) and the list beside it, one full path per line ended by CR LF.
# djpeg and cjpeg (libjpeg-turbo-progs) do the cropping; they are installed
# when missing.
set -euo pipefail

n=${1:?usage: make-tile-library.sh N}
min=${TILE_MIN:-320}
max=${TILE_MAX:-1024}
seed=${SEED:-1}
jobs=${QP_JOBS:-3}
material=${QP_TEST_MATERIAL:-$HOME/.cache/quiltorpro-test-material}
dir=${QP_TILE_CACHE:-$HOME/.cache/quiltorpro-tiles}/tiles-$n-$min-$max-$seed
list=$dir/library-$n.lst

if [ -f "$dir/.complete" ]; then
  echo "$list"
  exit 0
fi

bash "$(dirname "$0")/../scripts/setup.sh" libjpeg-turbo-progs

# The photographs: every JPEG of the packages of at least a megapixel.
mkdir -p "$material/debs"
for p in mate-backgrounds lomiri-wallpapers-16.04 plasma-workspace-wallpapers; do
  [ -f "$material/$p/.unpacked" ] && continue
  deb=$(ls "$material/debs/${p}"_*.deb 2>/dev/null | head -n 1 || true)
  for attempt in 1 2; do
    [ -n "$deb" ] && break
    # Package lists that are missing or stale are read anew before the retry.
    if [ "$attempt" = 2 ]; then
      sudo=""
      [ "$(id -u)" -eq 0 ] || sudo=sudo
      $sudo apt-get update -qq >/dev/null 2>&1 || true
    fi
    (cd "$material/debs" && apt-get download -qq "$p" >/dev/null 2>&1) || true
    deb=$(ls "$material/debs/${p}"_*.deb 2>/dev/null | head -n 1 || true)
  done
  if [ -z "$deb" ]; then
    echo "make-tile-library: $p could not be downloaded" >&2
    continue
  fi
  rm -rf "$material/$p.tmp"
  dpkg-deb -x "$deb" "$material/$p.tmp"
  rm -rf "${material:?}/$p" && mv "$material/$p.tmp" "$material/$p" && touch "$material/$p/.unpacked"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$material"/{mate-backgrounds,lomiri-wallpapers-16.04,plasma-workspace-wallpapers} \
  -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) ! -name 'screenshot*' 2>/dev/null | sort \
  > "$work/found"
rm -rf "$dir"
mkdir -p "$dir/tiles"
python3 - "$work" "$n" "$min" "$max" "$seed" "$jobs" "$dir/tiles" "$list" <<'PY'
import concurrent.futures, random, struct, subprocess, sys

work, n, lo, hi, seed, jobs, out, lst = sys.argv[1:]
n, lo, hi, seed, jobs = int(n), int(lo), int(hi), int(seed), int(jobs)

def jpeg_size(path):
    """Width and height from the first frame header, or None."""
    with open(path, "rb") as f:
        data = f.read(1 << 20)
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            return None
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + length
    return None

def run(pipeline):
    a = subprocess.Popen(pipeline[0], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    with open(pipeline[2], "wb") as o:
        b = subprocess.run(pipeline[1], stdin=a.stdout, stdout=o, stderr=subprocess.DEVNULL)
    a.stdout.close()
    return a.wait() == 0 and b.returncode == 0

# Every photo of at least a megapixel, decoded once at a scale of k/8 that
# brings its longer side to at most 1600 pixels, so a crop decodes little.
photos = []
jobs_list = []
for k, path in enumerate(open(work + "/found").read().split("\n")):
    size = path and jpeg_size(path)
    if not size or size[0] * size[1] < 1000000:
        continue
    m = max([s for s in range(1, 9) if max(size) * s / 8 <= 1600] or [1])
    small = "%s/p%d.jpg" % (work, k)
    w, h = (-(-size[0] * m // 8), -(-size[1] * m // 8))
    jobs_list.append(((["djpeg", "-scale", "%d/8" % m, path], ["cjpeg", "-quality", "95"], small),
                      (small, w, h)))
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for ok, (_, photo) in zip(pool.map(lambda j: run(j[0]), jobs_list), jobs_list):
        if ok:
            photos.append(photo)
if not photos:
    sys.exit("make-tile-library: no photographs")

# The tiles: a region, then the largest k/8 that keeps its longer side at
# or below a random length between the two limits.
rnd = random.Random(seed)
plan = []
for t in range(1, n + 1):
    path, pw, ph = photos[(t - 1) % len(photos)]
    side = rnd.uniform(0.4, 1.0) * min(pw, ph)
    aspect = rnd.uniform(2 / 3, 3 / 2)
    target = rnd.randint(lo, hi)
    m = max([s for s in range(1, 9) if max(side * aspect ** 0.5, side / aspect ** 0.5) * s / 8
             <= target] or [1])
    w = max(16, min(pw, int(side * aspect ** 0.5))) * m // 8
    h = max(16, min(ph, int(side / aspect ** 0.5))) * m // 8
    sw, sh = pw * m // 8, ph * m // 8
    left, top = rnd.randint(0, sw - w), rnd.randint(0, sh - h)
    name = "%s/tile%05d.jpg" % (out, t)
    plan.append((["djpeg", "-scale", "%d/8" % m, "-crop", "%dx%d+%d+%d" % (w, h, left, top), path],
                 ["cjpeg", "-quality", "88"], name))
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    if not all(pool.map(run, plan)):
        sys.exit("make-tile-library: a crop failed")
with open(lst, "w", newline="") as f:
    f.writelines(p[2] + "\r\n" for p in plan)
PY
touch "$dir/.complete"
echo "$list"
