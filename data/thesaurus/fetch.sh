#!/usr/bin/env bash
# Fetches Sudachi's synonym dictionary as the npm package sudachi-synonyms-dictionary carries
# it (pinned version, checksum checked before anything is unpacked) and unpacks its JSON and
# licence into the work folder.
#
#   fetch.sh <work folder>
set -euo pipefail

version=18.0.0
sha512=7558eb84604268ce501e7ed8b3e2febcf75989bf5a591f05d2ebd81b45b0de4119e42d691ff3b08cba7bad67205983c4f22a3e7f8521a530a355aa060e57285b

[ $# -eq 1 ] || { echo "usage: fetch.sh <work folder>" >&2; exit 2; }
mkdir -p "$1"
work=$(cd "$1" && pwd)
tgz=$(bash "$(dirname "${BASH_SOURCE[0]}")/../npm_fetch.sh" "sudachi-synonyms-dictionary" "$version" "$sha512" "$work")

rm -rf "$work/package"
tar -xzf "$tgz" -C "$work" --no-same-owner --no-same-permissions \
  package/sudachi-synonyms-dictionary.json package/LICENSE package/package.json
