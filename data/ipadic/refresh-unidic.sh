#!/usr/bin/env bash
# Refreshes data/maindic/unidic-costs.tsv, the UniDic word costs that order the main
# dictionary's records, from the pinned unidic-mecab package (1 GB, downloaded into a temporary
# folder, never installed). Not part of the build: run it by hand and commit the table, which
# ships with LICENSE-unidic.
#
#   data/ipadic/refresh-unidic.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version=$(awk '$1 == "debian" && $2 == "unidic-mecab" {print $3}' "$here/../SOURCES")
[ -n "$version" ] || { echo "refresh-unidic.sh: data/SOURCES pins no unidic-mecab version" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download "unidic-mecab=$version")
deb=$(ls "$work"/unidic-mecab_*.deb)
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" ./usr/share/mecab/dic/unidic/lex_3_1.csv
python3 "$here/build_data.py" unidic --lex "$work/usr/share/mecab/dic/unidic/lex_3_1.csv" \
  --output "$here/../maindic/unidic-costs.tsv"
