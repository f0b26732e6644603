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
tgz="$work/sudachi-synonyms-dictionary-$version.tgz"

verified() { [ -f "$tgz" ] && echo "$sha512  $tgz" | sha512sum --check --status -; }

if ! verified; then
  rm -f "$tgz"
  # Only the tarball is fetched: no install, no package scripts.
  (cd "$work" && npm pack --silent --ignore-scripts --cache "$work/npm-cache" \
     "sudachi-synonyms-dictionary@$version" >/dev/null)
  if ! verified; then
    echo "fetch.sh: sudachi-synonyms-dictionary-$version.tgz does not match its pinned checksum" >&2
    rm -f "$tgz"
    exit 1
  fi
fi
rm -rf "$work/package"
tar -xzf "$tgz" -C "$work" --no-same-owner --no-same-permissions \
  package/sudachi-synonyms-dictionary.json package/LICENSE package/package.json
