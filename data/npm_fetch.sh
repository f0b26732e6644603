#!/usr/bin/env bash
# Fetches one pinned npm package's tarball into a cache folder that every build tree shares,
# checking its checksum before anyone unpacks it, and prints the tarball's path.
#
#   npm_fetch.sh <package> <version> <sha512> <cache folder>
set -euo pipefail

[ $# -eq 4 ] || { echo "usage: npm_fetch.sh <package> <version> <sha512> <cache folder>" >&2; exit 2; }
package=$1 version=$2 sha512=$3
mkdir -p -m 0700 "$4"
cache=$(cd "$4" && pwd)
# npm pack's name for the tarball: @scope/name -> scope-name-<version>.tgz
name=${package#@}
name="${name//\//-}-$version.tgz"
tgz="$cache/$name"

verified() { [ -f "$1" ] && echo "$sha512  $1" | sha512sum --check --status -; }

if ! verified "$tgz"; then
  # Only the tarball is fetched (no install, no package scripts), into a folder of its own
  # so that a build fetching at the same time never sees half a file; it joins the cache
  # once its checksum holds.
  fetch=$(mktemp -d "$cache/fetch.XXXXXX")
  trap 'rm -rf "$fetch"' EXIT
  # npm's own error (network, certificate, registry) goes to stderr; its notices do not.
  if ! (cd "$fetch" && npm pack --loglevel=error --ignore-scripts --cache "$cache/npm-cache" "$package@$version" >/dev/null); then
    echo "npm_fetch.sh: cannot fetch $package@$version from the npm registry" \
         "($(npm config get registry --cache "$cache/npm-cache" 2>/dev/null || echo unknown));" \
         "npm's error is above" >&2
    exit 1
  fi
  if ! verified "$fetch/$name"; then
    echo "npm_fetch.sh: $name does not match its pinned checksum" >&2
    exit 1
  fi
  mv -f "$fetch/$name" "$tgz"
fi
echo "$tgz"
