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
# Each test program runs as a few shards of its cases (see qp_add_test).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQP_SANITIZE=ON -DQP_TEST_SHARDS=ON \
  -DQP_LLD=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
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

# Each skipped case with the reason it gave (the line after gtest's "Skipped"),
# then the closing count of cases, as one plain line. CTest counts shards, so
# the cases are counted in the shards' output; a shard that failed with no case
# failing (a crash, a sanitizer report at exit) counts as one failure more.
log="$build/Testing/Temporary/LastTest.log"
if [ -f "$log" ]; then
  awk '/: Skipped$/ { getline why; if (why ~ /^\[  SKIPPED \]/) { $0 = why; why = "(no reason given)" } }
       /^\[  SKIPPED \] [^ ]+ \(/ { print "skipped: " $4 ": " why; why = "(no reason given)" }' "$log"
  awk '/^[0-9]+\/[0-9]+ Testing: / { shard = $3; failed_here = 0 }
       /^\[       OK \] .* \([0-9]+ ms\)$/ { passed++ }
       /^\[  FAILED  \] .* \([0-9]+ ms\)$/ { failed++; failed_here = 1 }
       /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ { skipped++ }
       /^Test Failed\./ { if (!failed_here) { failed++; print "ended early: " shard } }
       END { printf "tests: %d passed, %d failed, %d skipped\n", passed, failed, skipped }' "$log"
fi
exit $status
