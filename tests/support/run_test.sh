#!/usr/bin/env bash
# Runs one test program (CTest's launcher of every test program): its temporary files and
# its runtime folder and home in a folder of its own, removed when it ends, so that test programs
# running side by side share no socket or file and none is left behind; a process the
# program left running (any that still carries that folder in its environment) is named
# and ended.
# Usage: run_test.sh <program> [arguments…]
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/zvXXXXXX") || exit 1  # short: socket paths below it have a limit
mkdir -m 700 "$work/run" "$work/home"
status=0
# HOME too: a process that finds no folder of ours set falls back on the home, never the user's.
HOME=$work/home TMPDIR=$work TEST_TMPDIR=$work XDG_RUNTIME_DIR=$work/run "$@" || status=$?
left=()
# One grep over every process's environment (a process per process is slow on a loaded machine).
for environ in $(grep -lzxF "TMPDIR=$work" /proc/[0-9]*/environ 2>/dev/null); do
  pid=${environ#/proc/}
  pid=${pid%/environ}
  [ "$pid" != $$ ] || continue
  left+=("$pid")
done
if [ ${#left[@]} -gt 0 ]; then
  for pid in "${left[@]}"; do
    echo "run_test.sh: $1 left process $pid running: $({ tr '\0' ' ' </proc/"$pid"/cmdline; } 2>/dev/null)" >&2
  done
  kill -TERM "${left[@]}" 2>/dev/null
  sleep 1
  kill -KILL "${left[@]}" 2>/dev/null
fi
rm -rf "$work"
exit "$status"
