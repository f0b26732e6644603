#!/usr/bin/env bash
# Instructions a sentence in the engine server beside the same sentences converted in
# process, under callgrind: the server (all its threads, from its start to its end) serving
# N clients that each convert K sentences, less the same server serving the N clients with
# no sentence, over N * K; beside it server_bench --count settings (the engine in process
# under the settings the server applies: a context the server's set-up made, converted
# through the engine's call), --count local (the plain engine's library on the grammar,
# field and main dictionaries) and --count core (the server's own request handler in
# process: its dictionaries and properties, no port), which collect only inside their loops
# of conversions. A data check beside server_bench: not part of the test command.
#
#   bench/server_instructions.sh [clients, default "1 8 32"] [sentences a client, default 16]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${ZV_SERVER_BENCH:-$root/build/bin/server_bench}
server=${ZV_QEL2SERVER:-$root/build/bin/QEL2Server}
clients=${1:-1 8 32}
k=${2:-16}
command -v valgrind >/dev/null || { echo "server_instructions.sh: valgrind is not installed" >&2; exit 1; }
[ -x "$bench" ] && [ -x "$server" ] || { echo "server_instructions.sh: build server_bench first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The server under callgrind, as server_bench starts it.
cat >"$tmp/server" <<SH
#!/bin/sh
exec valgrind --tool=callgrind --callgrind-out-file="$tmp/out.\$\$" "$server" 2>>"$tmp/log"
SH
chmod +x "$tmp/server"

ir() { awk '/^totals:/ { print $2 }' "$1"; }
# Instructions of one server run serving n clients with k sentences each.
served() {
  rm -f "$tmp"/out.*
  "$bench" --count server "$tmp/server" "$1" "$2" >/dev/null 2>>"$tmp/log" || { cat "$tmp/log" >&2; exit 1; }
  local total=0 f
  for f in "$tmp"/out.*; do total=$((total + $(ir "$f"))); done
  echo "$total"
}

# Instructions a sentence of one in-process side.
alone() {
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect="$2" --callgrind-out-file="$tmp/$1" \
    "$bench" --count "$1" "$k" >/dev/null 2>>"$tmp/log" || { cat "$tmp/log" >&2; exit 1; }
  echo $(( $(ir "$tmp/$1") / k ))
}
settings_ir=$(alone settings '*CountedSettings*')
local_ir=$(alone local '*CountedLocal*')
core_ir=$(alone core '*CountedCore*')
printf '%-8s %12s %12s %12s %12s %12s %12s %12s\n' clients server_Ir settings_Ir srv/settings \
  engine_Ir srv/engine core_Ir srv/core
for n in $clients; do
  with=$(served "$n" "$k")
  without=$(served "$n" 0)
  awk -v n="$n" -v w="$with" -v wo="$without" -v k="$k" -v e="$settings_ir" -v l="$local_ir" -v c="$core_ir" \
    'BEGIN { s = (w - wo) / (n * k);
             printf "%-8d %12d %12d %12.3f %12d %12.3f %12d %12.3f\n", n, s, e, s / e, l, s / l, c, s / c }'
done
