#!/usr/bin/env bash
# Refreshes data/maindic/skk-order.tsv, the rank of each kanji spelling among its key's
# candidates in SKK-JISYO.L, which orders the main dictionary's homophones beside the other
# signals, from the installed skkdic. Not part of the build: run it by hand and commit the
# table, which ships with LICENSE-skkdic.
#
#   data/ipadic/refresh-skk.sh [SKK-JISYO.L, default skkdic's]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
jisyo=${1:-/usr/share/skk/SKK-JISYO.L}
[ -f "$jisyo" ] || { echo "refresh-skk.sh: no $jisyo (install skkdic)" >&2; exit 1; }
python3 "$here/build_data.py" skk --jisyo "$jisyo" --output "$here/../maindic/skk-order.tsv"
