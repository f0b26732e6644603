#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal build, the
# AddressSanitizer/UndefinedBehaviorSanitizer build, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
fuzz_seconds=${ZV_FUZZ_SECONDS:-10}

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BENCH=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
cmake --build build -j "$jobs"
cmake --build build --target postal_dictionary
ctest --test-dir build -j "$jobs" --output-on-failure

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON
cmake --build build-asan -j "$jobs"
cmake --build build-asan --target postal_dictionary
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure

echo "== fuzz targets (${fuzz_seconds}s each, $jobs at a time)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZV_FUZZ=ON -DZV_TESTS=OFF
cmake --build build-fuzz -j "$jobs" --target zv_fuzz_all
run_fuzz() {
  local f=$1 name corpus seeds
  name=$(basename "$f")
  corpus=$(mktemp -d)
  seeds=$(find . -path ./build\* -prune -o -type d -path "*/tests/corpus/${name#*_}" -print | head -1)
  if "$f" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=3072 -print_final_stats=0 \
       "$corpus" ${seeds:+"$seeds"} >"$corpus.log" 2>&1; then
    echo "fuzz ok: $name"
  else
    echo "fuzz FAILED: $name"; tail -40 "$corpus.log"
  fi
  rm -rf "$corpus" "$corpus.log"
}
export -f run_fuzz
export fuzz_seconds
results=$(find build-fuzz/fuzz -maxdepth 1 -type f -executable | sort |
          xargs -P "$jobs" -I{} bash -c 'run_fuzz "$1"' _ {})
echo "$results"
passed=$(grep -c '^fuzz ok:' <<<"$results" || true)
failed=$(grep -c '^fuzz FAILED:' <<<"$results" || true)
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
