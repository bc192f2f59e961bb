#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short bounded
# time on a seed corpus that its seed program writes. QP_FUZZ_SECONDS sets the
# time per target (0 skips fuzzing). Fails on any crash, leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each fuzz target; a target T may come with a program T_seeds that writes
# its seed corpus into the folder it is given (without one it starts empty).
# "T:S" runs T for at most S seconds (less than QP_FUZZ_SECONDS, never more).
fuzzers=(
  png_fuzz
  jpeg_fuzz:5
  bmp_fuzz:5
  pngfmt_fuzz:5
  detect_fuzz:3
  gif_fuzz:3
  tiff_fuzz:5
  tiffhandler_fuzz:3
  skin_archive_fuzzer:3
)

secs=${QP_FUZZ_SECONDS:-20}
[ "$secs" -gt 0 ] || exit 0
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found; fuzzing skipped" >&2
  exit 0
fi
build=${QP_FUZZ_BUILD_DIR:-build/fuzz}
jobs=${QP_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQP_FUZZ=ON -DQP_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets=()
known=$(ninja -C "$build" -t targets all 2>/dev/null | cut -d: -f1)
for e in "${fuzzers[@]}"; do
  targets+=("${e%%:*}")
  # The seed program is optional.
  grep -qx "${e%%:*}_seeds" <<<"$known" && targets+=("${e%%:*}_seeds")
done
if ! out=$(cmake --build "$build" -j "$jobs" --target "${targets[@]}" 2>&1); then
  echo "$out" | tail -n 40 >&2
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for e in "${fuzzers[@]}"; do
  f=${e%%:*}
  t=$secs
  if [ "$e" != "$f" ] && [ "${e#*:}" -lt "$t" ]; then t=${e#*:}; fi
  bin=$(find "$build" -type f -name "$f" -perm -u+x | head -n 1)
  seeds=$(find "$build" -type f -name "${f}_seeds" -perm -u+x | head -n 1)
  corpus="$build/corpus/$f"
  rm -rf "$corpus" && mkdir -p "$corpus/seeds" "$corpus/found"
  [ -n "$seeds" ] && "$seeds" "$corpus/seeds"
  log="$build/$f.log"
  # A fixed seed: a slower machine runs a prefix of the same inputs, so a run
  # that passed here cannot find something new on the CI machine.
  if "$bin" -seed=1 -max_total_time="$t" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/$f-" "$corpus/found" "$corpus/seeds" >"$log" 2>&1; then
    echo "fuzz: $f: $(grep -o 'Done [0-9]* runs' "$log" | grep -o '[0-9]*') runs in ${t} s, no findings"
  else
    echo "fuzz: $f found a problem (artifact in $build):" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
