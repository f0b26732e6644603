#!/usr/bin/env bash
# Refreshes data/maindic/kkc-counts.tsv, the word costs of libkkc-data's language model that
# order the main dictionary's records beside the corpus counts, kkc-collocations.tsv, its
# noun + case particle + predicate trigrams that the predicates list as usage examples,
# kkc-person-nouns.tsv, the common nouns its bigrams put before a person suffix, and
# kkc-sahen-nouns.tsv, the adjectival nouns they put before し or する, from the installed
# libkkc-data (read with Debian's python3-marisa). Not part of the build: run it by hand and
# commit the tables, which ship with LICENSE-libkkc-data.
#
#   data/ipadic/refresh-kkc.sh [model folder, default libkkc-data's sorted3]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
model=${1:-/usr/lib/x86_64-linux-gnu/libkkc/models/sorted3}
[ -f "$model/data.1gram" ] || { echo "refresh-kkc.sh: no model in $model (install libkkc-data)" >&2; exit 1; }
# Debian's interpreter, which python3-marisa serves.
/usr/bin/python3 "$here/build_data.py" kkc --model "$model" --output "$here/../maindic/kkc-counts.tsv"
