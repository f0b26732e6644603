#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the shipped data need.
# Runs apt-get only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config make git ca-certificates
  clang-14 libclang-rt-14-dev llvm-14
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libicu-dev libxml2-dev
  libfreetype-dev libfontconfig-dev libharfbuzz-dev
  # test oracles and data sources
  unicode-data perl python3 tzdata kanjidic-xml npm
  skkdic libmarisa-dev
  python3-fonttools fonts-noto-cjk fonts-ipamj-mincho fonts-ipaexfont-mincho fonts-noto-color-emoji
)
[ -n "${ZV_EXTRA_PACKAGES:-}" ] && read -r -a extra <<<"$ZV_EXTRA_PACKAGES" && packages+=("${extra[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
