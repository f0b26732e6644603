#!/usr/bin/env bash
# Test-only material of the dictionary tests, never shipped: the kaomoji dictionary of
# Debian's canna-shion (0.0.20010204-13, free licence), unpacked with dpkg -x into
# <build>/test-material/canna-shion (installing the package would pull in the Canna
# server). SKK-JISYO.L comes from the installed Debian package skkdic (GPL-2+).
# Usage: fetch_test_material.sh <build folder>
set -euo pipefail
build=${1:?build folder}
dest="$build/test-material/canna-shion"
[ -f "$dest/var/lib/canna/dic/canna/kaom.ctd" ] && exit 0
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download canna-shion >/dev/null)
mkdir -p "$dest"
dpkg -x "$work"/canna-shion_*.deb "$dest"
