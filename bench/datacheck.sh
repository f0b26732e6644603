#!/usr/bin/env bash
# Data checks of the shipped dictionaries, beside the benchmarks (not part of the test command:
# they read the full data): zv-convert's Japanese-English words, synonyms and emoji
# candidates (mounted, and through the additional search), and the dictionary lookup window
# on the system's dictd dictionaries (its picture goes to the output folder).
#
#   bench/datacheck.sh [build folder, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bin=$build/bin
data=$build/share/zorivane2
out=${ZV_BENCH_OUT:-${TMPDIR:-/tmp}/zv-datacheck}
mkdir -p "$out"
for f in "$bin/zv-convert" "$bin/zv-lookup-check" "$data/waei.dic" "$data/ruigigo.dic" "$data/絵文字.nndic"; do
  [ -e "$f" ] || { echo "datacheck.sh: $f is missing: build zv-convert, zv-lookup-check and shipped_data" >&2; exit 1; }
done
run() {  # <title> <readings, space-separated> <zv-convert options...>
  local title=$1 readings=$2
  shift 2
  echo "== $title"
  for r in $readings; do
    printf '%s\t%s\n' "$r" "$(printf '%s\n' "$r" | "$bin/zv-convert" "$@")"
  done
}
run "Japanese-English words (waei.dic, clause conversion 4)" "ねこ がっこう でんしゃ たべた おおさか" \
    --mount "$data/waei.dic" --list 4
run "Synonyms (ruigigo.dic, clause conversion 3)" "あいまい はやい" --mount "$data/ruigigo.dic" --list 3
run "Emoji, the emoji dictionary mounted (dictionary_Emoji)" "ねこ うれしい わらう すし" \
    --mount "$data/絵文字.nndic" --list 1
run "Emoji through the additional search of the candidate window" "ねこ うれしい" --search "$data/絵文字.nndic"
echo "== The dictionary lookup window on /usr/share/dictd: 猫"
"$bin/zv-lookup-check" 猫 "$out/lookup-window.png"
echo "(picture: $out/lookup-window.png)"
