#!/usr/bin/env bash
# Instructions and first-level data-cache misses per conversion, ours beside a reference
# build of the engine: convert_bench --count under callgrind (cache simulation on), which
# collects only inside its loop of conversions, for keystroke-sized readings and sentences.
# A data check beside convert_bench: not part of the test command.
#
#   bench/convert_instructions.sh BASE_LIBQEL [keystrokes, default 2000] [sentences, default 300]
#   ZV_BENCH_DATA, ZV_BENCH_CORPUS as for convert_bench
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${ZV_CONVERT_BENCH:-$root/build/bin/convert_bench}
[ $# -ge 1 ] || { echo "usage: $0 BASE_LIBQEL [keystrokes] [sentences]" >&2; exit 2; }
export ZV_BENCH_BASE_QEL=$1
keys=${2:-2000}
sentences=${3:-300}
command -v valgrind >/dev/null || { echo "convert_instructions.sh: valgrind is not installed" >&2; exit 1; }
[ -x "$bench" ] || { echo "convert_instructions.sh: build convert_bench first ($bench)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Ir and D1 misses (read + write) per item of one side and kind.
count() {
  local side=$1 kind=$2 n=$3 out=$tmp/$1-$2.out
  valgrind --tool=callgrind --cache-sim=yes --collect-atstart=no --toggle-collect='*CountedRun*' \
    --callgrind-out-file="$out" "$bench" --count "$side" "$kind" "$n" >/dev/null 2>"$tmp/log" ||
    { cat "$tmp/log" >&2; exit 1; }
  awk -v n="$n" '
    /^events:/ { for (i = 2; i <= NF; ++i) col[$i] = i - 1 }
    /^totals:/ { printf "%.0f %.0f\n", $(col["Ir"] + 1) / n, ($(col["D1mr"] + 1) + $(col["D1mw"] + 1)) / n }
  ' "$out"
}

printf '%-10s %14s %14s %8s %12s %12s %8s\n' kind ours_Ir base_Ir ratio ours_D1miss base_D1miss ratio
for kind in keystroke sentence; do
  n=$keys
  [ "$kind" = sentence ] && n=$sentences
  read -r oi om < <(count ours "$kind" "$n")
  read -r bi bm < <(count base "$kind" "$n")
  awk -v k="$kind" -v oi="$oi" -v bi="$bi" -v om="$om" -v bm="$bm" \
    'BEGIN { printf "%-10s %14d %14d %8.3f %12d %12d %8.3f\n", k, oi, bi, oi / bi, om, bm, (bm ? om / bm : 0) }'
done
