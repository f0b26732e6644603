#!/usr/bin/env bash
# Key-to-preedit latency through a private IBus daemon (scripts/try-ibus.sh): the engine of the
# build tree, its engine server and the shipped dictionaries. Prints the benchmark's table
# with the median and 95th percentile per key in milliseconds. A measurement, not a test.
#
#   bench/ibus_latency.sh [benchmark options…]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZV_BUILD_DIR:-$root/build}
bench=$build/bin/ibus_latency_bench
[[ -x $bench ]] || { echo "ibus_latency.sh: build the targets ibus_latency_bench and Zorivane2 first" >&2; exit 1; }
export ZV_BUILD_DIR=$build
exec "$root/scripts/try-ibus.sh" "$bench" "$@"
