#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short bounded
# time. A target starts from its seeds (what its seed program writes, and real
# files made by other programs) and from the corpus it built on earlier runs on
# this machine, kept in a cache folder, so that runs build on each other.
# QP_FUZZ_SECONDS caps the time per target (0 skips fuzzing). Fails on any
# crash, leak or sanitizer report, and on an input that takes a reader past
# the bounds of its work below.
# A longer campaign runs the targets named in QP_FUZZ_TARGETS each for the
# whole of QP_FUZZ_SECONDS, with inputs up to QP_FUZZ_MAX_LEN bytes, e.g.
#   QP_FUZZ_TARGETS="jpeg_fuzz tiff_fuzz" QP_FUZZ_SECONDS=1200 QP_FUZZ_MAX_LEN=102400 \
#     QP_FUZZ_CORPUS=/some/folder QP_JOBS=2 nice -n 10 scripts/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Each fuzz target; "T:S" runs T for at most S seconds. A target T may come
# with a program T_seeds that writes its own seeds into the folder it is given.
fuzzers=(
  png_fuzz:5
  jpeg_fuzz:5
  bmp_fuzz:5
  pngfmt_fuzz:5
  detect_fuzz:3
  gif_fuzz:3
  tiff_fuzz:5
  tiffhandler_fuzz:3
  tga_fuzz:3
  pcx_fuzz:3
  pnm_fuzz:3
  ico_fuzz:3
  j2k_fuzz:3
  exif_fuzz:3
  makernote_fuzz:3
  annot_fuzz:3
  dicom_fuzz:3
  pagewrite_fuzz:3
  cameraraw_fuzz:5
  psd_fuzz:3
  hdphoto_fuzz:3
  icc_fuzz:3
  skin_archive_fuzzer:5
  platform_bmp_fuzz:3
  bm32_data_fuzz:3
  settings_fuzz:3
  metafile_fuzz:3
  emf_fuzz:3
  project_fuzz:3
  library_cache_fuzz:3
  update_page_fuzz:3
  viewstreams_fuzz:3
  rawpicture_fuzz:3
  vectstream_fuzz:3
)
# The targets of the image readers, which fuzz_one bounds as it says there.
readers=" png_fuzz jpeg_fuzz bmp_fuzz pngfmt_fuzz detect_fuzz gif_fuzz tiff_fuzz tiffhandler_fuzz
  tga_fuzz pcx_fuzz pnm_fuzz ico_fuzz j2k_fuzz exif_fuzz makernote_fuzz dicom_fuzz cameraraw_fuzz
  psd_fuzz hdphoto_fuzz rawpicture_fuzz icc_fuzz "
readers=$(echo $readers)
# The readers of pictures and profiles held to their bounds: a crafted file
# under 100 KB is read or refused within a second and 200 MB. The readers
# above (the profiles' among them), the platform layer's BMP reader and the
# metafile players (with the JPEG and PNG pictures an enhanced metafile holds).
bounded="$readers platform_bmp_fuzz metafile_fuzz emf_fuzz"
bound_mb=200
# The dictionaries of each target, from scripts/fuzz-dicts/FORMAT.dict: a
# format's markers, tags, chunk and record types, so that mutations put
# whole ones in place. A target whose input holds other formats (a JPEG's
# profile and EXIF block, a DICOM file's JPEG 2000 frames) takes theirs too.
pictures="jpeg png tiff gif bmp tga pcx pnm ico psd j2k dicom raw hdphoto wmf emf"
declare -A dicts=(
  [png_fuzz]="png"
  [pngfmt_fuzz]="png icc exif"
  [jpeg_fuzz]="jpeg exif icc psd"
  [bmp_fuzz]="bmp icc"
  [detect_fuzz]="$pictures"
  [gif_fuzz]="gif"
  [tiff_fuzz]="tiff jpeg exif icc"
  [tiffhandler_fuzz]="tiff exif"
  [tga_fuzz]="tga"
  [pcx_fuzz]="pcx"
  [pnm_fuzz]="pnm"
  [ico_fuzz]="ico bmp png"
  [j2k_fuzz]="j2k icc"
  [exif_fuzz]="exif"
  [makernote_fuzz]="exif"
  [dicom_fuzz]="dicom jpeg j2k"
  [cameraraw_fuzz]="raw tiff exif jpeg"
  [psd_fuzz]="psd icc jpeg"
  [hdphoto_fuzz]="hdphoto"
  [rawpicture_fuzz]="rawpicture"
  [platform_bmp_fuzz]="bmp"
  [metafile_fuzz]="wmf bmp"
  [emf_fuzz]="emf bmp jpeg png"
  [icc_fuzz]="icc"
)
# Targets whose inputs may be longer than a reader's kilobyte, to hold the
# structures their readers walk: heaps that name one another many times over,
# deflated parts of a megabyte that would unpack to a gigabyte, and colour
# profiles (real ones take a few kilobytes).
declare -A lengths=(
  [cameraraw_fuzz]=65536
  [icc_fuzz]=65536
  [vectstream_fuzz]=2097152
  [viewstreams_fuzz]=2097152
)
# Targets whose seeds take longer than a second for an input: the skins are
# whole archives of pictures (half a second each under the sanitizer, several
# times that on a busy machine); a metafile's drawing may work 2,048 steps for
# each byte of its file, which for the crafted seeds of 30 to 60 KB that spend
# all of it comes to a second or more under the fuzzer's instrumentation, so
# their inputs get two.
declare -A slow=(
  [skin_archive_fuzzer]=5
  [emf_fuzz]=2
  [metafile_fuzz]=2
)
# Real files that seed a target besides its own: globs in the test-material
# cache (starting with @), in the repository, or on the system.
declare -A material=(
  [png_fuzz]="@libsixel-examples/usr/share/doc/libsixel-examples/examples/images/pngsuite/*/*.png"
  [platform_bmp_fuzz]="@golang-golang-x-image-dev/usr/share/gocode/src/golang.org/x/image/testdata/*.bmp
    @libsdl2-image-tests/usr/libexec/installed-tests/SDL2_image/*.bmp"
  [settings_fuzz]="mosaic/app/Languages/*.lan /usr/share/applications/*.desktop
    /usr/share/doc/*/*/*/*.ini /usr/share/doc/*/*/*/*/*.ini"
  [update_page_fuzz]="/usr/share/doc/*/*.html /usr/share/doc/*/*/*.html"
  [tiff_fuzz]="@golang-golang-x-image-dev/usr/share/gocode/src/golang.org/x/image/testdata/*.tiff"
  [tiffhandler_fuzz]="@golang-golang-x-image-dev/usr/share/gocode/src/golang.org/x/image/testdata/*.tiff"
  [dicom_fuzz]="@python3-pydicom/usr/lib/python3/dist-packages/pydicom/data/test_files/*.dcm"
  [psd_fuzz]="@davegnukem-datasrc/usr/share/games/davegnukem/src/*.psd"
  [emf_fuzz]="@emf-derived/*.emf"
  [icc_fuzz]="/usr/share/color/icc/*.ic? /usr/share/color/icc/*/*.ic?
    @gdk-pixbuf-tests/usr/libexec/installed-tests/gdk-pixbuf/test-images/gif-test-suite/*.icc"
)

secs=${QP_FUZZ_SECONDS:-5}
[ "$secs" -gt 0 ] || exit 0
if [ -n "${QP_FUZZ_TARGETS:-}" ]; then
  read -r -a fuzzers <<<"$QP_FUZZ_TARGETS"
fi
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found; fuzzing skipped" >&2
  exit 0
fi
build=${QP_FUZZ_BUILD_DIR:-build/fuzz}
jobs=${QP_JOBS:-$(nproc)}
cache=${QP_TEST_MATERIAL:-$HOME/.cache/quiltorpro-test-material}
corpora=${QP_FUZZ_CORPUS:-$HOME/.cache/quiltorpro-fuzz-corpus}
# A kept corpus larger than this is minimised, then cut to it, so that
# loading it stays a small part of a target's time however many runs came before.
keep=${QP_FUZZ_CORPUS_MAX:-400}
# -O1 with line tables only builds far faster than -O2 with full debug
# information; reports still name file and line, and assertions stay on.
# QP_FUZZ_CONFIGURED=1 takes the build folder as it is: scripts/test.sh's
# sanitizer build has the targets already.
if [ "${QP_FUZZ_CONFIGURED:-0}" != 1 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQP_FUZZ=ON -DQP_TESTS=OFF -DQP_LLD=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
targets=()
known=$(ninja -C "$build" -t targets all 2>/dev/null | cut -d: -f1)
for e in "${fuzzers[@]}"; do
  targets+=("${e%%:*}")
  grep -qx "${e%%:*}_seeds" <<<"$known" && targets+=("${e%%:*}_seeds")
done
# QP_FUZZ_BUILD=0 runs the programs as they were built, so that a long
# campaign keeps them while the sources change.
if [ "${QP_FUZZ_BUILD:-1}" != 0 ] &&
  ! out=$(cmake --build "$build" -j "$jobs" --target "${targets[@]}" 2>&1); then
  echo "$out" | tail -n 40 >&2
  exit 1
fi

# Where each target and seed program is, found before the targets run: a
# search of the build folder while they run meets the seed folders and
# artifacts that the others make and remove, and fails.
declare -A programs=()
for t in "${targets[@]}"; do
  programs[$t]=$(find "$build" -type f -name "$t" -perm -u+x | head -n 1)
done

# Copies the real files matching the globs (small ones, at most 200) into a folder.
copy_material() {
  local dest=$1 n=0 g f
  shift
  for g in $*; do
    [[ $g == @* ]] && g="$cache/${g#@}"
    for f in $g; do
      [ -f "$f" ] && [ "$(stat -c %s "$f")" -le 65536 ] || continue
      cp "$f" "$dest/real$n-${f##*/}"
      n=$((n + 1))
      [ $n -lt 200 ] || return 0
    done
  done
}

# Under AddressSanitizer a process's resident size holds, besides what the
# code under test holds, the sanitizer's shadow of it (an eighth more) and
# the freed blocks it keeps back to catch their later use, up to 256 MB by
# default, which gathered over many inputs made a target of 1 KB inputs
# reach 420 MB. Kept to 16 MB, that quarantine still holds every block a
# reader frees within an input of these sizes, and the resident size then
# follows what the reader holds: the limit below measures the reader.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16
quarantine_mb=16
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The fuzzer's limit per input is wall time, which a machine busy with other
# work stretches. An input that ran past it is run again by itself and
# charged only its own work: pinned to the quietest allowed processor (the
# painter's and the other pools of threads then hand their work to threads
# that take turns on that processor, instead of waiting for others to get
# one), without the leak check, in processor time of all its threads (which
# the waiting for a processor does not count). The process runs once with
# the input once and once with it three times: half the difference is what
# one more run of the input takes, without the process's start-up and what
# its first input sets up once. Only an input that needs the limit's worth
# of processor time by itself is a finding; one that ran long only because
# the machine was busy is reported with its figures and set aside, kept in
# the build folder as F-busy-HASH for a look in a Release build (the
# target's run ended there). Succeeds in that second case.
slow_only_when_busy() {
  local f=$1 bin=$2 log=$3 limit=$4 input cpu once thrice own
  grep -q 'ERROR: libFuzzer: timeout' "$log" || return 1
  input=$(ls -t "$build/$f"-timeout-* 2>/dev/null | head -n 1)
  [ -n "$input" ] || return 1
  cpu=$(quietest_cpu)
  once=$(cpu_seconds "$cpu" "$bin" "$limit" "$input") || return 1
  thrice=$(cpu_seconds "$cpu" "$bin" "$limit" "$input" "$input" "$input") || return 1
  own=$(awk -v a="$once" -v b="$thrice" 'BEGIN { printf "%.2f", (b - a) / 2 }')
  awk -v u="$own" -v l="$limit" 'BEGIN { exit !(u < l) }' || return 1
  echo "fuzz: $f: an input ran past its ${limit} s only on the busy machine (by itself on" \
    "processor $cpu: ${own} s of processor time a run; the process ${once} s with it once," \
    "${thrice} s with it three times); not a finding, the run ended there; kept as" \
    "$f-busy-${input##*-}"
  mv -f "$input" "$build/$f-busy-${input##*-}"
}

# The resident size a bounded target's process may reach: what it holds
# after an empty input (its libraries, the sanitizer's and the fuzzer's own
# tables), the inputs it keeps in memory (its corpus and seeds, at most as
# long as an input may be) and the bound, with the sanitizer's shadow of it
# and its quarantine.
rss_limit() {
  local bin=$1 base
  shift
  base=$(peak_mb "$bin" "$empty")
  echo $((base + $(du -scm "$@" | tail -n 1 | cut -f1) + bound_mb * 9 / 8 + quarantine_mb))
}

# The peak resident size, in megabytes, of a process running Bin over one input.
peak_mb() {
  local out
  out=$(mktemp)
  /usr/bin/time -f %M -o "$out" timeout 60 "$1" -rss_limit_mb=4096 -detect_leaks=0 "$2" \
    >/dev/null 2>&1 || true
  echo $(($(tail -n 1 "$out") / 1024))
  rm -f "$out"
}

# An input that took the process past its resident limit is run again by
# itself: its own share is the peak resident size of a process running it
# less that of one running an empty input. The limit counts all the process
# gathered over its inputs, among it memory the allocator keeps for blocks
# of each size once used, so only an input whose own share passes the bound
# (with the sanitizer's shadow and quarantine) is a finding; another is
# reported with its figures and set aside, kept as F-big-HASH (the target's
# run ended there).
# A single allocation past the bound (the fuzzer's malloc limit) is always
# the input's own. Succeeds in the second case.
big_only_with_others() {
  local f=$1 bin=$2 log=$3 input peak base
  grep -q 'ERROR: libFuzzer: out-of-memory (used' "$log" || return 1
  input=$(ls -t "$build/$f"-oom-* 2>/dev/null | head -n 1)
  [ -n "$input" ] || return 1
  peak=$(peak_mb "$bin" "$input") base=$(peak_mb "$bin" "$empty")
  [ $((peak - base)) -le $((bound_mb * 9 / 8 + quarantine_mb)) ] || return 1
  echo "fuzz: $f: the process passed its resident limit ($(grep -m1 -o 'used: [0-9]*Mb' "$log"))" \
    "only with what earlier inputs left: by itself the input took $((peak - base)) MB" \
    "($peak MB less $base MB over an empty input); not a finding, the run ended there; kept" \
    "as $f-big-${input##*-}"
  mv -f "$input" "$build/$f-big-${input##*-}"
}

# The allowed processor that was idle longest over a fifth of a second.
quietest_cpu() {
  local allowed=() part a b
  for part in $(grep Cpus_allowed_list /proc/self/status | cut -f2 | tr ',' ' '); do
    a=${part%-*} b=${part#*-}
    allowed+=($(seq "$a" "$b"))
  done
  { grep '^cpu[0-9]' /proc/stat; sleep 0.2; grep '^cpu[0-9]' /proc/stat; } |
    awk -v allowed=" ${allowed[*]} " '
      { n = substr($1, 4); idle = $5 + $6 }
      seen[n]++ { if (index(allowed, " " n " ") && (best == "" || idle - was[n] > most)) {
                    best = n; most = idle - was[n] } ; next }
      { was[n] = idle }
      END { print best }'
}

# Processor seconds (user and system, all threads) of a run of Bin over the
# inputs, pinned to processor Cpu: the less of two runs, as a busy machine
# still adds a little to the start-up's. Fails when a run fails or is cut
# off at ten times the limit for each input (it then used more than that).
cpu_seconds() {
  local cpu=$1 bin=$2 limit=$3 TIMEFORMAT='%U %S' times least="" status i
  shift 3
  for i in 1 2; do
    times=$( { time taskset -c "$cpu" timeout "$((limit * 10 * $#))" "$bin" -timeout=0 \
      -detect_leaks=0 "$@" >/dev/null 2>&1; } 2>&1) && status=0 || status=$?
    [ "$status" = 0 ] || return 1
    least=$(awk -v l="$least" '{ s = $1 + $2; if (l == "" || s < l) l = s; printf "%.2f", l }' \
      <<<"$times")
  done
  echo "$least"
}

# Writes the seeds of seed program Bin into Folder. Targets often share one
# seed program, built under each one's name (the same bytes): it runs once
# for all of them, into a folder of the program's own, whose files each
# target's folder then links to; the targets running side by side wait for
# the first of them to finish it.
write_seeds() {
  local bin=$1 dest=$2 shared
  shared="$build/seeds/.shared/$(sha1sum "$bin" | cut -c1-40)"
  mkdir -p "$build/seeds/.shared"
  (
    flock 9
    if [ ! -e "$shared.done" ]; then
      rm -rf "$shared" && mkdir -p "$shared"
      "$bin" "$shared" || exit 1
      : >"$shared.done"
    fi
  ) 9>"$shared.lock"
  cp -al "$shared/." "$dest/"
}

# One target: its seeds, its bounded run and the trimming of its corpus.
# Fails when the target found a problem.
fuzz_one() {
  local e=$1 f t bin seedbin seeds corpus log found=0
  f=${e%%:*}
  t=$secs
  if [ "$e" != "$f" ] && [ "${e#*:}" -lt "$t" ]; then t=${e#*:}; fi
  bin=${programs[$f]:-} seedbin=${programs[${f}_seeds]:-}
  seeds="$build/seeds/$f" corpus="$corpora/$f"
  rm -rf "$seeds" && mkdir -p "$seeds" "$corpus"
  [ -z "$seedbin" ] || write_seeds "$seedbin" "$seeds"
  copy_material "$seeds" "${material[$f]:-}"
  log="$build/$f.log"
  # No fixed seed: each run tries new inputs; the log names the seed it used.
  # New inputs go to the first folder, the kept corpus.
  # An input gets a second: a walk whose work grows faster than its input
  # (a structure that names itself, followed each time it is named) runs far
  # longer on inputs of these lengths, while the slowest seeds of the targets
  # but the slow ones above take a few tenths of it under the sanitizer on a
  # busy machine.
  # The image readers run at the pixel limit users have; inputs of at most
  # 1 KB (or the length above) and no single allocation above 512 MB then
  # show a reader that sets memory aside for more picture than its data can
  # fill.
  # The readers of pictures and profiles are held to their bound (see
  # rss_limit) and take their formats' dictionaries.
  local bounds=(-timeout="${slow[$f]:-1}") rss=2048 d
  if [[ " $readers " == *" $f "* ]] || [ -n "${lengths[$f]:-}" ]; then
    bounds+=(-max_len="${lengths[$f]:-1024}" -malloc_limit_mb=512)
  fi
  if [[ " $bounded " == *" $f "* ]]; then
    bounds=(-timeout="${slow[$f]:-1}" -malloc_limit_mb="$bound_mb")
    if [ -n "${QP_FUZZ_MAX_LEN:-}" ]; then
      bounds+=(-max_len="$QP_FUZZ_MAX_LEN")
    elif [[ " $readers " == *" $f "* ]]; then
      bounds+=(-max_len="${lengths[$f]:-1024}")
    fi
    rss=$(rss_limit "$bin" "$corpus" "$seeds")
  fi
  if [ -n "${dicts[$f]:-}" ]; then
    for d in ${dicts[$f]}; do cat "scripts/fuzz-dicts/$d.dict"; done >"$build/$f.dict"
    bounds+=(-dict="$build/$f.dict")
  fi
  if "$bin" -max_total_time="$t" -rss_limit_mb="$rss" "${bounds[@]}" \
      -artifact_prefix="$build/$f-" "$corpus" "$seeds" >"$log" 2>&1; then
    echo "fuzz: $f: $(grep -o 'Done [0-9]* runs' "$log" | grep -o '[0-9]*') runs in ${t} s" \
      "from $(ls "$seeds" | wc -l) seeds and $(ls "$corpus" | wc -l) kept inputs" \
      "(resident limit $rss MB), no findings"
  elif slow_only_when_busy "$f" "$bin" "$log" "${slow[$f]:-1}" ||
    big_only_with_others "$f" "$bin" "$log"; then
    :
  else
    # One write, so that targets running beside it do not cut into the report.
    printf '%s\n' "fuzz: $f found a problem ($(grep -m1 -o 'Seed: [0-9]*' "$log"); artifact in $build):" \
      "$(tail -n 40 "$log")" >&2
    found=1
  fi
  if [ "$(ls "$corpus" | wc -l)" -gt "$keep" ]; then
    rm -rf "$corpus.new" && mkdir -p "$corpus.new"
    # A merge that runs long (slow inputs on a busy machine) is given up and
    # the corpus kept as it is, so it never holds up the run.
    if timeout "$((t * 2 + 60))" "$bin" -merge=1 -rss_limit_mb="$rss" "${bounds[@]}" \
        "$corpus.new" "$corpus" >"$log.merge" 2>&1
    then
      rm -rf "$corpus" && mv "$corpus.new" "$corpus"
    else
      rm -rf "$corpus.new"
    fi
    # What stays beyond the limit goes, largest first.
    (cd "$corpus" && ls -S | head -n "-$keep" | xargs -r rm -f)
  fi
  return $found
}

empty="$build/empty-input"
: >"$empty"
# Seeds shared by targets are written afresh on each run.
rm -rf "$build/seeds/.shared"

# The allocation limit must hold for the blocks the program maps from the
# system too (large pictures): an RLE bitmap of 42 KB that is read into a
# picture of 12 MB stops the BMP reader's target under a limit of 8 MB.
status=0 running=0
if [ -n "${programs[bmp_fuzz]:-}" ]; then
  big="$build/mapping-check.bmp"
  python3 - "$big" <<'PY'
import struct, sys
side = 2048
palette = bytes(range(256)) * 4
rows = (bytes([255, 1]) * 8 + bytes([8, 1]) + b"\0\0") * side + b"\0\1"
at = 14 + 40 + len(palette)
head = b"BM" + struct.pack("<IHHI", at + len(rows), 0, 0, at)
info = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 1, len(rows), 2835, 2835, 256, 0)
open(sys.argv[1], "wb").write(head + info + palette + rows)
PY
  if out=$(ASAN_OPTIONS=detect_leaks=0 "${programs[bmp_fuzz]}" -malloc_limit_mb=8 -runs=1 "$big" 2>&1) ||
    ! grep -q "a mapping of .* exceeds the allocation limit" <<<"$out"; then
    echo "fuzz: a picture mapped past the allocation limit was not stopped" >&2
    status=1
  fi
  rm -f "$big"
fi

# The targets run side by side, one a processor; each is bounded by its own
# time, so the stage takes the sum of those times over the processors.
for e in "${fuzzers[@]}"; do
  fuzz_one "$e" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
