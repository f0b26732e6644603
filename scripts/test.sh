#!/usr/bin/env bash
# Installs what is missing, then:
#   1. a g++ build (-O2, warnings as errors) with its tests and benchmarks (the fuzz targets
#      are left to the clang build, which replays their seeds and corpus as tests);
#   2. one clang build with AddressSanitizer and UndefinedBehaviorSanitizer whose fuzz
#      targets are libFuzzer programs: every test again, and a bounded libFuzzer run of
#      every target;
#   3. every fuzz target under libFuzzer for its share of ZV_FUZZ_BUDGET seconds (default
#      300) of wall time, the targets spread over the cores.
# Prints the time each phase took; the last line is "fuzz: N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
# lld links the many test programs several times faster than the default linker.
lld=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
     -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
budget=${ZV_FUZZ_BUDGET:-300}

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

phase "g++ build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_WERROR=ON -DZV_BENCH=ON -DZV_FUZZ_REPLAY=OFF "${lld[@]}" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
cmake --build build -j "$jobs"
# The shipped dictionaries (the end-to-end tests of both builds type on them).
cmake --build build --target postal_dictionary handwriting_dictionary shipped_data
bash tools/dictionary/tests/fetch_test_material.sh build

phase "g++ tests"
ctest --test-dir build -j "$jobs" --output-on-failure

phase "clang build"
# Assertions stay on; -O1 keeps the instrumented tests fast, line tables name the frames.
# One CTest test per program: a process start under the sanitizers costs up to a second.
CC=clang-14 CXX=clang++-14 cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_WERROR=ON "${lld[@]}" \
  -DZV_TEST_PER_CASE=OFF -DZV_SHIPPED_DATA_DIR="$PWD/build/share/zorivane2" \
  -DZV_FUZZ=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only"
cmake --build build-sanitize -j "$jobs"
cmake --build build-sanitize --target postal_dictionary handwriting_dictionary
bash tools/dictionary/tests/fetch_test_material.sh build-sanitize

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:suppressions=$PWD/tests/support/asan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi

phase "clang tests"
ctest --test-dir build-sanitize -j "$jobs" --output-on-failure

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

passed=$(grep -c '^fuzz ok:' <<<"$results" || true)
failed=$(grep -c '^fuzz FAILED:' <<<"$results" || true)
printf 'times:\n%s  %-14s %5d s\n' "$timings" total $(( $(date +%s) - start ))
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
