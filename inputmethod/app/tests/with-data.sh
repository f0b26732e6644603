#!/usr/bin/env bash
# Runs a command with ZORIVANE2_DATA_DIR on a folder that joins the build's data output and
# a folder of shipped dictionaries (the build's own files win):
#   with-data.sh <build data> <shipped data> <joined folder> command...
# A joined folder of "-" is made in the temporary folder (the test launcher's, removed with it).
set -euo pipefail
built=$1 shipped=$2 joined=$3
if [[ $joined == - ]]; then joined=${TMPDIR:-/tmp}/zv-data; fi
shift 3
rm -rf "$joined"
mkdir -p "$joined"
# One ln for each folder (a process for each file takes seconds on a loaded machine).
if [[ -d $shipped ]]; then ln -sfn -t "$joined" "$shipped"/*; fi
ln -sfn -t "$joined" "$built"/*
export ZORIVANE2_DATA_DIR=$joined
exec "$@"
