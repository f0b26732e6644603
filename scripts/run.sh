#!/usr/bin/env bash
# Installs what is missing, builds the system and runs its demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=OFF
cmake --build build
./build/bin/zorivane2-demo
