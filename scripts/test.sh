#!/usr/bin/env bash
# Set-up, a sanitizer build of everything, every test through CTest, the
# threaded tests under ThreadSanitizer and a brief run of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
t0=$(date +%s)

bash scripts/setup.sh
status=0
# Under CI a package of test material that cannot be had fails the run.
bash scripts/fetch-test-material.sh || status=1

build=${QP_BUILD_DIR:-build/test}
jobs=${QP_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQP_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build "$build" -j "$jobs"
t1=$(date +%s)

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# pipefail carries ctest's failure through tee.
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600) | tee "$build/ctest.log" \
  || status=$?
t2=$(date +%s)
# The threaded paths again under ThreadSanitizer, which sees a race that
# happens to give the same output (QP_TSAN=0 skips them).
bash scripts/tsan.sh || status=$?
t3=$(date +%s)
# The readers' fuzz targets, briefly (QP_FUZZ_SECONDS=0 skips them).
bash scripts/fuzz.sh || status=$?
t4=$(date +%s)
echo "build: $((t1 - t0)) s, tests: $((t2 - t1)) s, tsan: $((t3 - t2)) s, fuzzing: $((t4 - t3)) s"

# Each skipped test with the reason it gave (the line after gtest's "Skipped").
awk '/: Skipped$/ { getline why; if (why ~ /^\[  SKIPPED \]/) { $0 = why; why = "(no reason given)" } }
     /^\[  SKIPPED \] [^ ]+ \(/ { print "skipped: " $4 ": " why; why = "(no reason given)" }' \
  "$build/Testing/Temporary/LastTest.log" 2>/dev/null || true
# The closing count, as one plain line; ctest counts a skipped test as passed.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$build/ctest.log" | tail -n 1)
if [ -n "$summary" ]; then
  failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+)/\1/')
  total=$(echo "$summary" | sed -E 's/.* tests failed out of ([0-9]+)/\1/')
  skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$build/ctest.log" || true)
  echo "tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
fi
exit $status
