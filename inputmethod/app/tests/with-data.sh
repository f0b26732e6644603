#!/usr/bin/env bash
# Runs a command with ZORIVANE2_DATA_DIR on a folder that joins the build's data output and
# a folder of shipped dictionaries (the build's own files win):
#   with-data.sh <build data> <shipped data> <joined folder> command...
set -euo pipefail
built=$1 shipped=$2 joined=$3
shift 3
rm -rf "$joined"
mkdir -p "$joined"
if [[ -d $shipped ]]; then
  for f in "$shipped"/*; do ln -sfn "$f" "$joined/$(basename "$f")"; done
fi
for f in "$built"/*; do ln -sfn "$f" "$joined/$(basename "$f")"; done
export ZORIVANE2_DATA_DIR=$joined
exec "$@"
