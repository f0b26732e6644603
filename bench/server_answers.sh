#!/usr/bin/env bash
# The engine server's answers (status, text, clause bytes) to every reading of a corpus from
# two builds of the program, compared: a build that should change no result answers the
# same. A data check beside server_bench: not part of the test command.
#
#   bench/server_answers.sh BEFORE_PROGRAM [corpus.tsv, default /work/shared/bench/dev-corpus.tsv]
# (BEFORE_PROGRAM: another build's QEL2Server; LD_LIBRARY_PATH=its lib folder when its engine
# library is not where its run path points.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${ZV_SERVER_BENCH:-$root/build/bin/server_bench}
after=${ZV_QEL2SERVER:-$root/build/bin/QEL2Server}
before=${1:?usage: server_answers.sh BEFORE_PROGRAM [corpus.tsv]}
corpus=${2:-/work/shared/bench/dev-corpus.tsv}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cut -f1 "$corpus" >"$tmp/readings"
"$bench" --answers "$before" <"$tmp/readings" >"$tmp/before" 2>/dev/null
env -u LD_LIBRARY_PATH "$bench" --answers "$after" <"$tmp/readings" >"$tmp/after" 2>/dev/null
md5sum "$tmp/before" "$tmp/after" | sed "s|$tmp/||"
if cmp -s "$tmp/before" "$tmp/after"; then
  echo "the same answers to $(wc -l <"$tmp/readings") readings"
else
  echo "answers differ on $(diff "$tmp/before" "$tmp/after" | grep -c '^<') readings" >&2
  exit 1
fi
