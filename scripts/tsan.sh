#!/usr/bin/env bash
# Builds the tests of the threaded paths (resampling and rotation bands, library analysis,
# match ranking and variety rounds, the build's read-ahead, loads and saves on
# worker threads and the calls they post back, video played and captured,
# video reads given up at a Cancel, video helpers forked for files opened
# from several threads at once, the thumbnail grid's loader and its
# videos' cells, PNG and JPEG written in bands, JPEG decodes sharing a
# coefficient budget, a drawing handed to a runner of Qt's pool) and their
# libraries alone with ThreadSanitizer, and runs those cases. Fails on any report. QP_TSAN=0 skips.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${QP_TSAN:-1}" != 0 ] || exit 0

# "program:gtest filter" for each test program of a threaded path.
runs=(
  "imaging/processing/tests/imaging_processing_tests:ResampleBitmap.*:TImagingProcResample.*:Rotate.ThreadCountsGiveIdenticalPixels"
  "mosaic/engine/tests/mosaic_engine_tests:LibraryAnalysis*:EngineBuild.*:EngineMatch.*:EngineTileReader.*"
  "imaging/io/tests/imaging_io_tests:AsyncIOTest.*:URLTest.*:MediaFrameTest.Playback*:MediaFrameTest.Capture*:MediaFrameTest.ReadingStops*:MediaCancel.*:MediaHelperServer.ManyFiles*:MediaHelperServer.TheServerOutlives*"
  "platform/tests/platform_tests:PostTargetTest.*"
  "imaging/views/tests/imaging_views_tests:MViewTest.Background*:MViewTest.Broken*:MViewTest.Loads*:MViewTest.Frame*:MViewTest.EveryCell*:MViewTest.EachImage*:MViewTest.EachPicture*:MViewVideoCellsTest.*:VectDrawThreadTest.AFill*"
  "imaging/formats/tests/imaging_formats_tests:PngFilter.LargePicturesInBands:JpegFilter.LargePicturesInBands*:JpegFilterReduced.CoefficientBudget*"
)
# The test files that hold those cases: the programs are built from these
# alone (with their shared helpers), which halves the stage's build. A case
# moved to another file shows as a program that ran none.
sources=(
  imagingproc_Resample_test.cpp imagingproc_Rotate_test.cpp
  LibraryAnalysisTests.cpp LibraryMgtTests.cpp EngineBuildTests.cpp EngineMatchTests.cpp
  EngineTileReaderTests.cpp
  imagingio_threads_test.cpp imagingio_url_test.cpp imagingio_media_test.cpp
  imagingio_media_Cancel_test.cpp imagingio_media_Fork_test.cpp
  ThreadTests.cpp
  imagingmview_test.cpp imagingmview_Layout_test.cpp imagingmview_VideoCells_test.cpp
  imagingvect_DrawPixels_test.cpp
  pngfilt_test.cpp jpegfilt_test.cpp jpegfilt_Reduced_test.cpp
)

build=${QP_TSAN_BUILD_DIR:-build/tsan}
jobs=${QP_JOBS:-$(nproc)}
# The libraries' files too are compiled a few to a unit, as in the Release build.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQP_TSAN=ON -DQP_UNITY_TESTS=ON \
  -DCMAKE_UNITY_BUILD=ON -DQP_LLD=ON \
  -DQP_TSAN_SOURCES="$(IFS=';'; echo "${sources[*]}")" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
targets=()
for r in "${runs[@]}"; do
  p=${r%%:*}
  targets+=("${p##*/}")
done
if ! out=$(cmake --build "$build" -j "$jobs" --target "${targets[@]}" 2>&1); then
  echo "$out" | tail -n 40 >&2
  exit 1
fi

export QT_QPA_PLATFORM=offscreen
# Exit code 66 marks a run with a report even when every test passed.
# Qt is not built with ThreadSanitizer: what its code calls is left
# unchecked (scripts/tsan.supp), since the checker sees none of its locks.
# The vector drawing's tests with a busy pool or fills split by Qt stay out.
export TSAN_OPTIONS="halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
# Each program's cases take at most 13 s here at load twice the processors;
# a run past the limit is a hang, such as a lock taken twice.
limit=${QP_TSAN_TIMEOUT:-120}
status=0 passed=0 failed=0
for r in "${runs[@]}"; do
  p=${r%%:*}
  log="$build/${p##*/}.tsan.log"
  if timeout -k 10 "$limit" "$build/$p" --gtest_filter="${r#*:}" >"$log" 2>&1; then
    :
  else
    code=$?
    status=1
    if [ $code = 124 ] || [ $code = 137 ]; then
      echo "tsan: ${p##*/} ran past its limit of $limit s" >&2
    fi
    echo "tsan: ${p##*/} failed or had a report:" >&2
    grep -A 30 -m 3 'WARNING: ThreadSanitizer' "$log" >&2 || tail -n 40 "$log" >&2
  fi
  # Each pattern must have run a case: one whose test moved to a file not
  # built here, or was renamed, would otherwise drop out unseen.
  IFS=: read -r -a patterns <<<"${r#*:}"
  for pattern in "${patterns[@]}"; do
    re=$(sed 's/[.]/\\./g; s/[*]/.*/g' <<<"$pattern")
    if ! grep -q "^\[       OK \] $re" "$log"; then
      status=1
      echo "tsan: ${p##*/} ran no case of $pattern" >&2
    fi
  done
  passed=$((passed + $(grep -c '^\[       OK \]' "$log" || true)))
  failed=$((failed + $(grep -c '^\[  FAILED  \] .*(' "$log" || true)))
done
echo "tsan: $passed passed, $failed failed$([ $status = 0 ] && echo ", no reports")"
exit $status
