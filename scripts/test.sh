#!/usr/bin/env bash
# Installs what is missing, then:
#   1. a g++ build (libraries and programs at -O2, the test programs' own code at -O1,
#      warnings as errors) with its tests and benchmarks (the fuzz targets are left to the
#      clang build, which replays their seeds and corpus as tests);
#   2. one clang build with AddressSanitizer and UndefinedBehaviorSanitizer whose fuzz
#      targets are libFuzzer programs: every test again but the desktop ones (a crash-point
#      test there tries a sample of its points), and a bounded libFuzzer run of every target;
#   3. every fuzz target under libFuzzer for its share of ZV_FUZZ_BUDGET seconds (default
#      180) of wall time, the targets spread over the cores.
# Prints the time each phase took (also when a phase fails). A failing test phase does not stop
# the later phases; the command then fails at the end ("tests FAILED: …"). Otherwise the last
# line is "fuzz: N passed,
# M failed".
#
# Compiler outputs are cached by ccache, keyed by the compiler's inputs and never by where the
# checkout lies, in ZV_CCACHE_DIR (default ~/.cache/zorivane2-ccache, at most ZV_CCACHE_SIZE,
# default 10G): a second clone of sources built before compiles little. The build trees are
# always made afresh; `rm -rf` of the folder clears the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

export CCACHE_DIR=${ZV_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zorivane2-ccache}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${ZV_CCACHE_SIZE:-10G}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
ccache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

jobs=$(nproc)
# lld links the many test programs several times faster than the default linker.
lld=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
     -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
budget=${ZV_FUZZ_BUDGET:-180}

start=$(date +%s)
phase_start=$start
phase_name=
timings=
phase() {  # ends the running phase, starts the one named (none when empty)
  local now
  now=$(date +%s)
  if [ -n "$phase_name" ]; then
    timings+=$(printf '  %-14s %5d s' "$phase_name" $((now - phase_start)))$'\n'
  fi
  phase_name=$1
  phase_start=$now
  if [ -n "$1" ]; then echo "== $1 (at $((now - start)) s)"; fi
}
report() {  # the phase times, also when a phase failed
  local status=$?
  if [ -n "$phase_name" ]; then
    [ "$status" -eq 0 ] || echo "== $phase_name FAILED (exit status $status)"
    phase ""
  fi
  printf 'times:\n%s  %-14s %5d s\n' "$timings" total $(( $(date +%s) - start ))
  ccache --show-stats 2>/dev/null | grep -E '^ *(Hits|Misses):' | sed 's/^ */  ccache /' || true
}
trap report EXIT
ccache --zero-stats >/dev/null 2>&1 || true

phase "g++ configure"
# One CTest test per test program (a test program's cases share one process start). The test
# programs' own code compiles at -O1 (a quarter less compile time; the code under test
# and the benchmarks stay at -O2).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_WERROR=ON -DZV_BENCH=ON -DZV_FUZZ_REPLAY=OFF "${lld[@]}" "${ccache[@]}" \
  -DZV_TEST_PER_CASE=OFF -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DZV_TEST_OPTIMIZE=-O1

phase "g++ build"
cmake --build build -j "$jobs"

phase "shipped data"
# The shipped dictionaries (the end-to-end tests of both builds type on them).
cmake --build build -j "$jobs" --target postal_dictionary handwriting_dictionary shipped_data
bash tools/dictionary/tests/fetch_test_material.sh build

phase "g++ tests"
# A failing test does not stop the command: the other phases still run, their failures are
# listed too, and the command fails at the end.
test_failures=()
ctest --test-dir build -j "$jobs" --output-on-failure || test_failures+=("g++ tests")

phase "clang configure"
# Assertions stay on; -O1 keeps the instrumented code under test fast, line tables name the
# frames. The test programs' own code, instrumented all the same, compiles at -O0: at -O1 it
# takes twice as long (the fuzz targets and ZV_TESTS_OPTIMIZED keep -O1).
CC=clang-14 CXX=clang++-14 cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_WERROR=ON "${lld[@]}" "${ccache[@]}" \
  -DZV_TEST_OPTIMIZE=-O0 \
  -DZV_TEST_PER_CASE=OFF -DZV_SHIPPED_DATA_DIR="$PWD/build/share/zorivane2" \
  -DZV_FUZZ=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only"

# The build runs some of its programs (data generators) too: the same options as the tests.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:suppressions=$PWD/tests/support/asan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi

phase "clang build"
cmake --build build-sanitize -j "$jobs"
cmake --build build-sanitize -j "$jobs" --target postal_dictionary handwriting_dictionary
bash tools/dictionary/tests/fetch_test_material.sh build-sanitize

phase "clang tests"
# Every test but the desktop ones (real windows under Xvfb, run by the g++ build); a crash-point
# test tries a sample of its points here (every point in the g++ build).
ZV_CRASH_POINT_SAMPLE=12 ctest --test-dir build-sanitize -j "$jobs" -LE '^desktop$' --output-on-failure ||
  test_failures+=("clang tests")

# Each line of the list: program, seeds folder, corpus folder if any.
mapfile -t targets <build-sanitize/fuzz/targets.txt
seconds=$(( budget * jobs / ${#targets[@]} ))
[ "$seconds" -ge 1 ] || seconds=1
phase "fuzzing"
echo "${#targets[@]} targets, ${seconds} s each, $jobs at a time"
run_fuzz() {
  local program=$1 name work status=0
  shift
  name=$(basename "$program")
  work=$(mktemp -d)
  # The first folder takes what the run finds; the seeds and the corpus are only read.
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$work/" "$work" "$@" >"$work.log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "fuzz ok: $name"
  else
    echo "fuzz FAILED: $name"
    tail -40 "$work.log"
    for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      if [ -f "$crash" ]; then
        mkdir -p build-sanitize/fuzz/artifacts
        cp "$crash" "build-sanitize/fuzz/artifacts/$name-$(basename "$crash")"
        echo "  input kept as build-sanitize/fuzz/artifacts/$name-$(basename "$crash")"
      fi
    done
  fi
  rm -rf "$work" "$work.log"
}
export -f run_fuzz
export seconds
results=$(printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_fuzz "$@"' _)
echo "$results"
phase ""
trap - EXIT
report

passed=$(grep -c '^fuzz ok:' <<<"$results" || true)
failed=$(grep -c '^fuzz FAILED:' <<<"$results" || true)
echo "fuzz: $passed passed, $failed failed"
if [ ${#test_failures[@]} -gt 0 ]; then echo "tests FAILED: ${test_failures[*]}"; exit 1; fi
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
