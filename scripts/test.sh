#!/usr/bin/env bash
# Installs what is missing, then:
#   1. a g++ build (libraries and programs at -O2, the test programs' own code at -O1,
#      warnings as errors) with its tests and benchmarks (the fuzz targets are left to the
#      clang build, which replays their seeds and corpus as tests); the desktop tests (label
#      desktop, which mostly wait on windows) run as a second CTest beside the others;
#   2. one clang build with AddressSanitizer and UndefinedBehaviorSanitizer whose fuzz
#      targets are libFuzzer programs: every test again but the desktop ones (not built
#      there; a crash-point test there tries a sample of its points), and a bounded
#      libFuzzer run of every target;
#   3. every fuzz target under libFuzzer within ZV_FUZZ_BUDGET seconds of wall time in all,
#      start-up included, the targets spread over the cores; by default 180 s on eight cores
#      and more, less on fewer (22.5 s a core), yet at least ZV_FUZZ_MIN_SECONDS (default 2)
#      of fuzzing and one of start-up for every target.
# Prints the time each phase took, wall and CPU (user+system) seconds, also when a phase
# fails. A failing test phase does not stop the later phases; the command then fails at the
# end ("tests FAILED: …"). Otherwise the last line is "fuzz: N passed, M failed".
#
# Compiler outputs are cached by ccache, keyed by the compiler's inputs and never by where the
# checkout lies, in ZV_CCACHE_DIR (default ~/.cache/zorivane2-ccache, at most ZV_CCACHE_SIZE,
# default 10G): a second clone of sources built before compiles little. The build trees are
# always made afresh; `rm -rf` of the folder clears the cache.
#
# The shipped data and the data the clang build makes for its tests are cached in the same way
# (scripts/data-cache.py), in ZV_DATA_CACHE_DIR (default zorivane2-data beside the compiler
# cache): keyed by every input of their builders (the builder programs, the scripts and data
# files of the checkout, the installed lexicons they read, the options), a clone whose data
# inputs are unchanged copies them instead of building them. Beside it, zorivane2-ctest keeps
# each test phase's CTest cost data, so that the longest tests start first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

export CCACHE_DIR=${ZV_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zorivane2-ccache}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${ZV_CCACHE_SIZE:-10G}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
ccache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export ZV_DATA_CACHE_DIR=${ZV_DATA_CACHE_DIR:-$(dirname "$CCACHE_DIR")/zorivane2-data}
costs=$(dirname "$CCACHE_DIR")/zorivane2-ctest

jobs=$(nproc)
# lld links the many test programs several times faster than the default linker.
lld=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
     -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)

start=$(date +%s)
phase_start=$start
phase_name=
timings=
times_file=$(mktemp)
cpu() {  # cpu_now: CPU seconds (user+system) of this shell and the children it waited for
  times >"$times_file"  # (not in a subshell, which would count its own)
  cpu_now=$(awk '{ for (i = 1; i <= NF; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } }
                 END { printf "%d", s }' "$times_file")
}
cpu
phase_cpu=$cpu_now
phase() {  # ends the running phase, starts the one named (none when empty)
  local now now_cpu
  now=$(date +%s)
  cpu
  now_cpu=$cpu_now
  if [ -n "$phase_name" ]; then
    timings+=$(printf '  %-14s %5d s  %5d s CPU' "$phase_name" $((now - phase_start)) $((now_cpu - phase_cpu)))$'\n'
  fi
  phase_name=$1
  phase_start=$now
  phase_cpu=$now_cpu
  if [ -n "$1" ]; then echo "== $1 (at $((now - start)) s)"; fi
}
report() {  # the phase times, also when a phase failed
  local status=$?
  if [ -n "$phase_name" ]; then
    [ "$status" -eq 0 ] || echo "== $phase_name FAILED (exit status $status)"
    phase ""
  fi
  cpu
  printf 'times (wall, CPU):\n%s  %-14s %5d s  %5d s CPU\n' "$timings" total $(( $(date +%s) - start )) "$cpu_now"
  rm -f "$times_file"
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
# The shipped dictionaries (the end-to-end tests of both builds type on them), from the data
# cache when their inputs are those of a build before.
python3 scripts/data-cache.py build build postal_dictionary handwriting_dictionary shipped_data
bash tools/dictionary/tests/fetch_test_material.sh build

# A test phase's CTest cost data (the time each test took) kept from the last run: CTest
# starts the longest tests first. Only the order of the tests depends on it.
costs_in() {  # <test folder> <name>
  if [ -f "$costs/$2.txt" ]; then
    mkdir -p "$1/Testing/Temporary"
    cp "$costs/$2.txt" "$1/Testing/Temporary/CTestCostData.txt"
  fi
}
costs_out() {
  if [ -f "$1/Testing/Temporary/CTestCostData.txt" ]; then
    mkdir -p "$costs"
    cp "$1/Testing/Temporary/CTestCostData.txt" "$costs/$2.txt.$$" && mv -f "$costs/$2.txt.$$" "$costs/$2.txt"
  fi
}

phase "g++ tests"
# A failing test does not stop the command: the other phases still run, their failures are
# listed too, and the command fails at the end.
test_failures=()
# The desktop tests mostly wait (a private X server, the programs' windows): they run as a
# CTest of their own (its Testing folder apart, in build/desktop-tests) beside the others
# rather than in their slots; their output follows the others'.
mkdir -p build/desktop-tests
printf 'subdirs("%s")\n' "$PWD/build" >build/desktop-tests/CTestTestfile.cmake
costs_in build gxx
costs_in build/desktop-tests gxx-desktop
ctest --test-dir build/desktop-tests -j "$jobs" -L '^desktop$' --output-on-failure >build/desktop-tests/ctest.log 2>&1 &
desktop_tests=$!
ctest --test-dir build -j "$jobs" -LE '^desktop$' --output-on-failure || test_failures+=("g++ tests")
desktop_status=0
wait "$desktop_tests" || desktop_status=$?
echo "-- desktop tests (label desktop)"
cat build/desktop-tests/ctest.log
[ "$desktop_status" -eq 0 ] || test_failures+=("g++ desktop tests")
costs_out build gxx
costs_out build/desktop-tests gxx-desktop

phase "clang configure"
# The pkg-config results of the g++ build's configure are the clang build's too: its cache
# starts with them (scripts/pkg-config-seed.py) rather than asking pkg-config again.
python3 scripts/pkg-config-seed.py build/CMakeCache.txt build/pkg-config-seed.cmake
# Assertions stay on; -O1 keeps the instrumented code under test fast, line tables name the
# frames. The test programs' own code, instrumented all the same, compiles at -O0: at -O1 it
# takes twice as long (the fuzz targets and ZV_TESTS_OPTIMIZED keep -O1).
# The desktop tests are not built there (they run in the g++ build only), nor the programs only
# users run (ZV_TESTED_ONLY: what its tests and fuzz targets build or run).
CC=clang-14 CXX=clang++-14 cmake -C build/pkg-config-seed.cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_WERROR=ON "${lld[@]}" "${ccache[@]}" \
  -DZV_TEST_OPTIMIZE=-O0 -DZV_DESKTOP_TESTS=OFF -DZV_TESTED_ONLY=ON \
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

phase "clang data"
# Its own postal and recognition dictionaries (made by its instrumented builders), cached as
# the g++ build's data are.
python3 scripts/data-cache.py build build-sanitize postal_dictionary handwriting_dictionary
bash tools/dictionary/tests/fetch_test_material.sh build-sanitize

phase "clang tests"
# Every test but the desktop ones (real windows under Xvfb, run by the g++ build); a crash-point
# test tries a sample of its points here (every point in the g++ build).
costs_in build-sanitize clang
ZV_CRASH_POINT_SAMPLE=12 ctest --test-dir build-sanitize -j "$jobs" -LE '^desktop$' --output-on-failure ||
  test_failures+=("clang tests")
costs_out build-sanitize clang

# Each line of the list: program, seeds folder, corpus folder if any.
mapfile -t targets <build-sanitize/fuzz/targets.txt
# The budget: 22.5 s a core (180 s from eight cores up), so that fewer cores spend no more
# CPU time a core on it, yet at least a second of start-up and fuzz_min seconds of fuzzing for
# each target of a lane; no target fuzzes less than fuzz_min seconds.
fuzz_min=${ZV_FUZZ_MIN_SECONDS:-2}
lane_targets=$(( (${#targets[@]} + jobs - 1) / jobs ))
budget=$(( jobs >= 8 ? 180 : jobs * 45 / 2 ))
[ "$budget" -ge $((lane_targets * (fuzz_min + 1))) ] || budget=$((lane_targets * (fuzz_min + 1)))
budget=${ZV_FUZZ_BUDGET:-$budget}
phase "fuzzing"
# The targets are dealt round to $jobs lanes that end by the same deadline, budget seconds
# from now. A target's start (the sanitizer's set-up, reading its corpus) and end (the leak
# check) lie outside libFuzzer's -max_total_time: each lane measures what its runs took
# beyond the time they were given and gives its next target that much less.
echo "${#targets[@]} targets, $jobs at a time, ${budget} s in all"
fuzz_deadline=$(( $(date +%s) + budget ))
run_fuzz() {  # program seeds [corpus]; seconds: the time it may fuzz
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
fuzz_lane() {  # lane number: runs targets lane, lane+jobs, …
  local i left overhead=0 over=0 runs=0 began took seconds
  for ((i = $1; i < ${#targets[@]}; i += jobs)); do
    left=$(( (${#targets[@]} - i + jobs - 1) / jobs ))  # this lane's targets still to run
    seconds=$(( (fuzz_deadline - $(date +%s)) / left - overhead ))
    [ "$seconds" -ge "$fuzz_min" ] || seconds=$fuzz_min
    began=$(date +%s)
    # shellcheck disable=SC2086  # a line of the list is its arguments
    run_fuzz ${targets[i]}
    took=$(( $(date +%s) - began ))
    runs=$((runs + 1))
    # The mean time a run took beyond its share, rounded up.
    over=$(( over + (took > seconds ? took - seconds : 0) ))
    overhead=$(( (over + runs - 1) / runs ))
  done
}
results=$(for ((lane = 0; lane < jobs; lane++)); do fuzz_lane "$lane" & done; wait)
echo "$results"
phase ""
trap - EXIT
report

passed=$(grep -c '^fuzz ok:' <<<"$results" || true)
failed=$(grep -c '^fuzz FAILED:' <<<"$results" || true)
echo "fuzz: $passed passed, $failed failed"
if [ ${#test_failures[@]} -gt 0 ]; then echo "tests FAILED: ${test_failures[*]}"; exit 1; fi
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
