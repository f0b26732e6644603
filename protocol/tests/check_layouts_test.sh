#!/usr/bin/env bash
# The layout check over small trees: each size written outside protocol/ is found, the same
# text under a tests folder or taken from the protocol's names is let through.
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect <0 passes|1 fails> <file> <line>
expect() {
  rm -rf "$work/tree" && mkdir -p "$work/tree/$(dirname "$2")"
  printf '%s\n' "$3" >"$work/tree/$2"
  bash "$check" "$work/tree" >/dev/null 2>&1
  local rc=$?
  if [ "$rc" != "$1" ]; then
    echo "FAIL: $2: '$3' answered $rc, expected $1"
    failures=$((failures + 1))
  fi
}

expect 1 inputmethod/session/src/a.cpp 'constexpr size_t kCandUnits = 25756;'
expect 1 inputmethod/session/src/a.cpp 'constexpr uint16_t kCandRecords = 255;'
expect 1 inputmethod/session/include/a.h 'inline constexpr uint16_t kResultUnits = 201;'
expect 1 inputmethod/app/src/a.cpp 'std::vector<uint16_t> units(25756 + 1, 0);'
expect 1 tools/lemmary/src/a.cpp 'inline constexpr size_t kClauseRecords = 200;'
expect 1 tools/lemmary/src/a.mm 'reply.resize(54582);'
expect 1 engineserver/src/a.cpp 'frame.resize(1040);'
# A layout name in a tree that lacks most of the scanned folders.
expect 1 inputmethod/session/src/a.cpp 'int mark = kOffMark;'
expect 1 tools/lemmary/src/a.cpp 'qelrpc::Header header;'
expect 0 inputmethod/session/tests/a.cpp 'std::vector<uint16_t> buf(25756);'
expect 0 inputmethod/session/src/a.cpp 'constexpr uint16_t kResultUnits = qelproto::kReadingUnits;'
expect 0 inputmethod/session/src/a.cpp 'if (mode == 255) return;'
expect 0 engineserver/src/a.h 'inline constexpr size_t kQELShortReadingUnits = 8;'

exit $((failures > 0))
