#!/usr/bin/env bash
# Refreshes data/maindic/corpus-counts.tsv, how often each word of our lexicon is written in the
# Japanese text of the packages data/maindic/corpus-packages.txt pins (about 2,000 packages,
# 3 GB, downloaded into a temporary folder, never installed; only their Japanese files are
# unpacked). Needs MeCab with IPADIC in UTF-8 (Debian mecab, mecab-ipadic-utf8). Not part of
# the build: run it by hand and commit the table.
#
#   data/ipadic/refresh-corpus.sh [work folder, default a temporary one]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v mecab >/dev/null || { echo "refresh-corpus.sh: needs mecab and mecab-ipadic-utf8" >&2; exit 1; }
if [ $# -gt 0 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/debs" "$work/text"
grep -v '^#' "$here/../maindic/corpus-packages.txt" > "$work/packages"
(cd "$work/debs" && xargs -P 4 -n 50 apt-get download < "$work/packages")
: > "$work/sections.tsv"
for deb in "$work"/debs/*.deb; do
  name=$(basename "$deb" .deb)
  printf '%s\t%s\n' "$name" "$(dpkg-deb -f "$deb" Section)" >> "$work/sections.tsv"
  mkdir -p "$work/text/$name"
  # Only the Japanese files; a package without any leaves an empty folder.
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work/text/$name" --wildcards --no-anchored \
    '*/locale/ja/*' '*/locale/ja_JP/*' '*/man/ja/*' '*/help/ja/*' '*ja*.html' 2>/dev/null || true
done
python3 "$here/build_data.py" corpus --root "$work/text" --output "$here/../maindic/corpus-counts.tsv" \
  --sections "$work/sections.tsv" --everyday-output "$here/../maindic/corpus-counts-everyday.tsv"
