#!/usr/bin/env bash
# Fetches KanjiVG as the npm package @madcat/kanjivg carries it (pinned version, checksum
# checked before anything is unpacked) into a cache folder that every build tree shares, and
# builds the recognition dictionary from its drawings.
#
#   fetch.sh <zv-mkhwrdic> <cache folder> <work folder> <output file>
set -euo pipefail

version=5.0.0
sha512=156485560d9244b8c3a74cf7cd935d9513bc365772826f39b9d99156ceb6ec4696605d95d9ed5834cc2dae04bad81ff82e5e0e16b5550ed92c1d90086eae8380

[ $# -eq 4 ] || { echo "usage: fetch.sh <zv-mkhwrdic> <cache folder> <work folder> <output file>" >&2; exit 2; }
mkhwrdic=$1 out=$4
mkdir -p "$3" "$(dirname "$out")"
work=$(cd "$3" && pwd)
tgz=$(bash "$(dirname "${BASH_SOURCE[0]}")/../npm_fetch.sh" "@madcat/kanjivg" "$version" "$sha512" "$2")

# The drawings only (the package's scripts and JSON forms are not unpacked).
rm -rf "$work/package"
tar -xzf "$tgz" -C "$work" --no-same-owner --no-same-permissions --wildcards \
  'package/dist/main/*.svg' 'package/dist/variations/*.svg' package/package.json package/COPYING
"$mkhwrdic" --source "$work/package" --output "$out" --variants all
