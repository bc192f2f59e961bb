#!/usr/bin/env bash
# Set-up, a sanitizer build of everything with every test through CTest, the
# same tests in a Release build, the threaded tests under ThreadSanitizer and a
# brief run of the fuzz targets. Prints each stage's time and the cases' count.
set -euo pipefail
cd "$(dirname "$0")/.."
t0=$(date +%s)
# mark VAR: the processor time of everything this script has started and
# waited for so far, in whole seconds, into VAR: on a shared machine a
# stage's wall time follows the load, its processor time the work. (The
# builtin runs in this shell, not in a command substitution's, whose count
# starts afresh.)
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
mark() {
  times >"$times_file"
  printf -v "$1" '%d' "$(awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); n += a[1] * 60 + a[2] }
                                         print int(n) }' "$times_file")"
}
mark c0

bash scripts/setup.sh
status=0
# Under CI a package of test material that cannot be had fails the run.
bash scripts/fetch-test-material.sh || status=1

build=${QP_BUILD_DIR:-build/test}
release=${QP_RELEASE_BUILD_DIR:-build/test-release}
jobs=${QP_JOBS:-$(nproc)}
# The sanitizer build is clang's: it compiles these sources in two thirds of
# the time, and its libraries, built with the fuzzer's coverage as well, serve
# the fuzz targets, so that no second build of them is needed. Each test
# program runs as a few shards of its cases (see qp_add_test). This build
# compiles every file of the libraries and the program on its own, as users
# build them, so that a file lacking an include that a neighbour in a batch
# would bring in fails here; the test programs' files are batched
# (QP_UNITY_TESTS), as in the builds below.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQP_SANITIZE=ON -DQP_FUZZ=ON \
  -DQP_TEST_SHARDS=ON -DQP_UNITY_TESTS=ON -DQP_LLD=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build "$build" -j "$jobs"
t1=$(date +%s)
mark c1
# Every build here batches the test programs' files, where a file lacking an
# include is given it by a neighbour, and a header defining a function (not
# inline) is read once for a batch where a plain build (QP_UNITY_TESTS off,
# the default) compiles it into each file including it, and the program
# does not link. Each test file is compiled alone here, into an object,
# with its batch's flags, precompiled header and moc output, and each test
# program is linked from those objects as a plain build links it; a file
# that does not compile and a program that does not link are named.
# Linking here what this stage compiles costs some 30 % more than compiling
# syntax only, where building the test programs once more unbatched would
# compile each file a second time besides.
python3 scripts/compile-alone.py "$build" "$jobs" || status=1
t1a=$(date +%s)
mark c1a

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Each sanitizer shard runs its cases in a shuffled order, another each run,
# so that a case that fails only after another has run turns the run red;
# the Release stage below runs every case alone, so that one that passes only
# after another does too. The seed is printed, here and in each shard's
# output: QP_SHUFFLE_SEED=N repeats an order (1 to 99999), as does
#   cd build/test && GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=N ctest -R SHARD
seed=${QP_SHUFFLE_SEED:-$((RANDOM % 99999 + 1))}
echo "Sanitizer tests in a shuffled order, seed $seed"
# CTest starts the entries expected to take longest first, the rest in an
# order drawn from the seed, so that no long shard is left for the end of
# the run with the other processors idle (scripts/test-costs.txt holds the
# cases' costs; scripts/ctest-costs.py tells how).
python3 scripts/ctest-costs.py write "$build" scripts/test-costs.txt "$seed" || status=1
# pipefail carries ctest's failure through tee. Each entry has its own time
# limit (qp_add_test); --timeout is the limit of an entry that sets none.
(cd "$build" && GTEST_SHUFFLE=1 GTEST_RANDOM_SEED="$seed" \
  ctest --output-on-failure -j "$jobs" --timeout 600) | tee "$build/ctest.log" || status=$?
t2=$(date +%s)
mark c2
# The same tests built as users build the program (gcc, optimised, no
# sanitizer), where reading memory never written or code the optimiser
# reorders gives other results (QP_RELEASE=0 skips them). Here every case is
# a CTest entry and a process of its own, the longest first and the others
# in an order drawn from the seed, so that no verdict leans on what the
# cases before it left behind or set up. A process costs 0.05 s of
# processor time before its case starts on a quiet machine and some 0.2 s on
# a busy one, nearly all of it the page faults of loading its libraries. The
# views' test program runs once more whole, in one process, at a fractional
# device pixel ratio (imaging/views/tests). Cases that measure what only
# the sanitizer's allocator shows skip themselves here. Every target's files
# are compiled a few to a unit (the libraries' and programs' by
# CMAKE_UNITY_BUILD, the tests' by QP_UNITY_TESTS), which takes gcc a third of
# the time it needs for them one by one, and shows two files of one target
# giving a file-local helper the same name; the sanitizer build above
# compiles each file of the libraries alone, so one that lacks an include
# still fails. Nothing is precompiled here: gcc loads a target's precompiled
# headers (some 180 MB) anew for each unit, which costs it more than reading
# the headers, besides some 13 s of making them for each target.
if [ "${QP_RELEASE:-1}" != 0 ]; then
  # The benchmarks are built here too (never run), so that one that no
  # longer compiles or links turns the run red.
  cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_TEST_SHARDS=OFF \
    -DQP_UNITY_TESTS=ON -DCMAKE_UNITY_BUILD=ON -DQP_LLD=ON -DQP_BENCH=ON -DQP_PCH=OFF >/dev/null
  cmake --build "$release" -j "$jobs"
fi
t3=$(date +%s)
mark c3
if [ "${QP_RELEASE:-1}" != 0 ]; then
  echo "Release tests, each case alone, the longest first, the others in an order of seed $seed"
  python3 scripts/ctest-costs.py write "$release" scripts/test-costs.txt "$seed" || status=1
  (cd "$release" && ctest --output-on-failure -j "$jobs" --timeout 600) |
    tee "$release/ctest.log" || status=$?
fi
t4=$(date +%s)
mark c4
# The threaded paths again under ThreadSanitizer, which sees a race that
# happens to give the same output (QP_TSAN=0 skips them).
bash scripts/tsan.sh || status=$?
t5=$(date +%s)
mark c5
# The readers' fuzz targets, briefly, from the sanitizer build's programs
# (QP_FUZZ_SECONDS=0 skips them).
QP_FUZZ_BUILD_DIR=$build QP_FUZZ_CONFIGURED=1 bash scripts/fuzz.sh || status=$?
t6=$(date +%s)
mark c6
echo "wall (processor) time: set-up and build: $((t1 - t0)) s ($((c1 - c0)) s)," \
  "test files alone: $((t1a - t1)) s ($((c1a - c1)) s)," \
  "tests (shuffled, seed $seed): $((t2 - t1a)) s ($((c2 - c1a)) s)," \
  "Release build: $((t3 - t2)) s ($((c3 - c2)) s), Release tests: $((t4 - t3)) s ($((c4 - c3)) s)," \
  "tsan: $((t5 - t4)) s ($((c5 - c4)) s), fuzzing: $((t6 - t5)) s ($((c6 - c5)) s)," \
  "in all: $((t6 - t0)) s ($((c6 - c0)) s)"

# For each build: each skipped case with the reason it gave (the line after
# gtest's "Skipped"), then its count of cases, and at the end the count over
# both builds as one plain line. CTest counts shards, so the cases are counted
# in the shards' output; a shard that failed with no case failing (a crash, a
# sanitizer report at exit) counts as one failure more.
total=(0 0 0)
for b in "$build" "$release"; do
  log="$b/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || continue
  awk '/: Skipped$/ { getline why; if (why ~ /^\[  SKIPPED \]/) { $0 = why; why = "(no reason given)" } }
       /^\[  SKIPPED \] [^ ]+ \(/ { print "skipped: " $4 ": " why; why = "(no reason given)" }' "$log"
  read -r p f k < <(awk '/^[0-9]+\/[0-9]+ Testing: / { shard = $3; failed_here = 0 }
       /^\[       OK \] .* \([0-9]+ ms\)$/ { passed++ }
       /^\[  FAILED  \] .* \([0-9]+ ms\)$/ { failed++; failed_here = 1 }
       /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ { skipped++ }
       /^Test Failed\./ { if (!failed_here) { failed++; print "ended early: " shard > "/dev/stderr" } }
       END { printf "%d %d %d\n", passed, failed, skipped }' "$log")
  echo "$b: $p passed, $f failed, $k skipped"
  total=($((total[0] + p)) $((total[1] + f)) $((total[2] + k)))
done
echo "tests: ${total[0]} passed, ${total[1]} failed, ${total[2]} skipped"
exit $status
