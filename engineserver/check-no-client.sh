#!/usr/bin/env bash
# Fails when the engine server reaches the client's headers: a folder of engineclient/ on the
# server library's include path (the list the build writes), or a header of engineclient/
# named by an #include in the server's sources. Server and client share only protocol/.
set -u
includes=$1
root=${2:-$(cd "$(dirname "$0")/.." && pwd)}
found=0
if [ ! -s "$includes" ]; then
  echo "no include path list at $includes" >&2
  exit 2
fi
if grep -nF "$root/engineclient/" "$includes"; then
  echo "the engine server's include path holds the client's headers" >&2
  found=1
fi
headers=$(cd "$root/engineclient/include" && ls)
for h in $headers; do
  if grep -rnF --include='*.cpp' --include='*.h' "#include \"$h\"" "$root/engineserver/src"; then
    echo "the engine server includes the client's $h (take the shared names from protocol/)" >&2
    found=1
  fi
done
exit $found
