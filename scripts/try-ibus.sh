#!/usr/bin/env bash
# Tries the IBus engine without touching the desktop's input methods: a private D-Bus session
# with its own ibus-daemon that knows only the engine of the build tree, a temporary home (HOME,
# ZORIVANE2_HOME and the XDG folders), the engine "zorivane2" selected, then the command (default a
# shell) inside, with Qt's and GTK's input modules set to IBus. Everything ends with the command.
#
#   scripts/try-ibus.sh [command...]
#
# ZV_BUILD_DIR: the build tree (default build/); ZORIVANE2_DATA_DIR: the data folder (default
# the build tree's share/zorivane2). Without a display the windows draw off screen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZV_BUILD_DIR:-$root/build}
build=$(cd "$build" && pwd)
component=$build/share/ibus/component

if [[ ${1:-} != --inside-private-bus ]]; then
  command -v dbus-run-session >/dev/null || { echo "try-ibus.sh: dbus-run-session is missing (Debian dbus)" >&2; exit 2; }
  command -v ibus-daemon >/dev/null || { echo "try-ibus.sh: ibus-daemon is missing (Debian ibus)" >&2; exit 2; }
  [[ -f $component/zorivane2.xml ]] || { echo "try-ibus.sh: no $component/zorivane2.xml; build the target Zorivane2" >&2; exit 2; }
  exec dbus-run-session -- "$0" --inside-private-bus "$@"
fi
shift

home=$(mktemp -d "${TMPDIR:-/tmp}/zv-ibus.XXXXXX")
mkdir -m 700 "$home/run"
# HOME too: what the programs write into the home (file dialogs start there) stays in the
# temporary one.
export HOME=$home ZORIVANE2_HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
       XDG_CACHE_HOME=$home/cache XDG_STATE_HOME=$home/state XDG_RUNTIME_DIR=$home/run
export ZORIVANE2_DATA_DIR=${ZORIVANE2_DATA_DIR:-$build/share/zorivane2}
export IBUS_COMPONENT_PATH=$component
# Programs type through IBus (the engine's tools started from its input menu too): Qt's and
# GTK's input modules and X's input-method modifier name the daemon.
export QT_IM_MODULE=ibus GTK_IM_MODULE=ibus XMODIFIERS=@im=ibus
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}; fi

daemon=
cleanup() {
  ibus exit >/dev/null 2>&1 || true
  if [[ -n $daemon ]]; then kill "$daemon" 2>/dev/null || true; fi
  # The engine server started for this session: the one listening in the private runtime folder.
  for pid in $(ss -xlpn 2>/dev/null | grep -F "$home/run/" | grep -o 'pid=[0-9]*' | cut -d= -f2 | sort -u); do
    kill "$pid" 2>/dev/null || true
  done
  # Processes that are ending may still write there: try again, and never fail the command's
  # own status over it.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$home" 2>/dev/null && break
    sleep 0.2
  done
  return 0
}
trap cleanup EXIT

ibus-daemon --single --panel=disable --cache=none --config=disable --emoji-extension=disable \
  >"$home/ibus-daemon.log" 2>&1 &
daemon=$!
for _ in $(seq 1 100); do ibus list-engine >/dev/null 2>&1 && break; sleep 0.1; done
ibus list-engine >/dev/null 2>&1 || { echo "try-ibus.sh: ibus-daemon did not start" >&2; cat "$home/ibus-daemon.log" >&2; exit 1; }
# (ibus engine also tries setxkbmap, which fails without X: judge by the engine it reports.)
# A slow start (a loaded machine, a sanitizer build) can outlast the daemon's wait: ask again.
for _ in $(seq 1 30); do
  ibus engine zorivane2 >/dev/null 2>&1 || true
  [[ $(ibus engine 2>/dev/null) == zorivane2 ]] && break
  sleep 1
done
[[ $(ibus engine 2>/dev/null) == zorivane2 ]] || { echo "try-ibus.sh: the engine zorivane2 cannot be selected" >&2; exit 1; }

status=0
if [[ $# -eq 0 ]]; then
  echo "try-ibus.sh: IBus with Zorivane2 in this shell (IBUS_ADDRESS=$(ibus address)); exit to end" >&2
  "${SHELL:-/bin/bash}" || status=$?
else
  "$@" || status=$?
fi
exit $status
