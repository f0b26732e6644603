#!/usr/bin/env bash
# The terminal host end to end under tmux with the real engine server:
#   tty_tmux_test.sh <Zorivane2> <QEL2Server> <zv-convert> <data folder> <session table>
# Exit 77 (skipped) without tmux or the shipped grammar and main dictionary.
set -uo pipefail
program=$1 server=$2 convert=$3 data=$4 table=$5
command -v tmux >/dev/null || { echo "no tmux"; exit 77; }
[[ -f $data/grammar.gdic && -f $data/main.dic ]] || { echo "no shipped dictionaries in $data"; exit 77; }

home=$(mktemp -d /tmp/zv-tty-test.XXXXXX)
mkdir -m 700 "$home/run"
export ZORIVANE2_HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
       XDG_STATE_HOME=$home/state XDG_RUNTIME_DIR=$home/run ZORIVANE2_DATA_DIR=$data ZV_QEL2SERVER=$server
socket=$home/tmux.sock
tmuxc() { tmux -S "$socket" "$@"; }

cleanup() {
  tmuxc kill-server 2>/dev/null
  # The engine server this test started: the one listening in the private runtime folder.
  for pid in $(ss -xlpn 2>/dev/null | grep -F "$home/run/" | grep -o 'pid=[0-9]*' | cut -d= -f2 | sort -u); do
    kill "$pid" 2>/dev/null
  done
  rm -rf "$home"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; echo "--- screen"; tmuxc capture-pane -p; exit 1; }
# Waits until the first line of the screen satisfies a test (grep -q pattern).
wait_line1() {
  for _ in $(seq 1 300); do
    tmuxc capture-pane -p -e | head -1 | grep -q -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

# What the engine's own interface gives (before the server holds the user's files).
expected=$(echo "きょうはいいてんきですね" | "$convert" --grammar "$data/grammar.gdic" --main "$data/main.dic")
[[ $expected == "今日はいい天気ですね" ]] || { echo "FAIL: the engine gave '$expected'"; exit 1; }

tmuxc -f /dev/null new-session -d -x 100 -y 12 \
  "env ZORIVANE2_HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
   XDG_STATE_HOME=$home/state XDG_RUNTIME_DIR=$home/run ZORIVANE2_DATA_DIR=$data ZV_QEL2SERVER=$server $program --tty"
tmuxc set-option -g remain-on-exit on  # the last screen stays for the checks
for _ in $(seq 1 300); do tmuxc capture-pane -p | grep -q '\[あ\]' && break; sleep 0.1; done
tmuxc capture-pane -p | grep -q '\[あ\]' || fail "the host did not start"


tmuxc send-keys k y o u h a i i t e n k i d e s u n e
# The reading, underlined (SGR 4).
wait_line1 $'\e\\[4mきょうはいいてんきですね' || fail "the reading is not shown underlined"
tmuxc send-keys Space
# The clauses, the focused one in reverse video (SGR 7).
wait_line1 $'\e\\[7m' || fail "no focused clause after Space"
tmuxc send-keys Enter
wait_line1 "^$expected" || fail "the committed line is not '$expected'"
[[ $(tmuxc capture-pane -p | head -1 | sed 's/ *$//') == "$expected" ]] || fail "the committed line has more than '$expected'"

# Escape after typing commits nothing.
tmuxc send-keys k a
wait_line1 "か" || fail "no reading for k a"
tmuxc send-keys Escape
for _ in $(seq 1 300); do [[ $(tmuxc capture-pane -p | head -1 | sed 's/ *$//') == "$expected" ]] && break; sleep 0.1; done
[[ $(tmuxc capture-pane -p | head -1 | sed 's/ *$//') == "$expected" ]] || fail "Escape left text behind"

# Return without a composition starts a new line; the committed text moves up.
tmuxc send-keys Enter
sleep 0.3
tmuxc send-keys a
wait_line1 "^$expected" || fail "the committed line went away"

# The line being edited (the second one now).
line2() { tmuxc capture-pane -p -e | sed -n 2p; }
wait_line2() {
  for _ in $(seq 1 300); do
    line2 | grep -q -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
# Shift+Right extends the focused clause: the clause in reverse video changes.
tmuxc send-keys Enter
tmuxc send-keys k y o u h a i i t e n k i d e s u n e Space
wait_line2 $'\e\\[7m' || fail "no focused clause on the second line"
sleep 0.5
before=$(line2)
tmuxc send-keys S-Right
for _ in $(seq 1 300); do [[ $(line2) != "$before" ]] && break; sleep 0.1; done
[[ $(line2) != "$before" ]] || fail "Shift+Right did not change the focused clause"
tmuxc send-keys Escape

# The session's table of commands in, output out (the IBus test runs it too). Each row on a
# line of its own: the line being edited is the one above the status line ("[あ] 1.…").
status_re='^\[(あ|ア|Ａ|ｱ|A|--|コ)\]'
edit_line() {  # -e: with the styles
  local at
  at=$(tmuxc capture-pane -p | grep -n -E "$status_re" | head -1 | cut -d: -f1)
  [[ -n $at && $at -gt 1 ]] || return 0
  tmuxc capture-pane -p ${1:-} | sed -n "$((at - 1))p" | sed 's/ *$//'
}
row_shows() {  # commit preedit panel
  local plain styled status
  plain=$(edit_line) styled=$(edit_line -e) status=$(tmuxc capture-pane -p | grep -E "$status_re" | head -1)
  [[ $2 == "*" ]] || [[ $plain == "$1$2" ]] || return 1
  [[ $2 == "*" || -z $2 ]] || [[ ${styled%%$'\e'*} == "$1" ]] || return 1
  if [[ $3 == yes ]]; then [[ $status == *" 1."* ]]; else [[ $status != *" 1."* ]]; fi
}
while IFS=$'\037' read -r -u 3 name keys commit preedit panel; do
  [[ -z $name || $name == \#* ]] && continue
  tmuxc send-keys Enter
  for _ in $(seq 1 300); do [[ -z $(edit_line) ]] && break; sleep 0.1; done
  for key in $keys; do
    case $key in
      Space|Enter|Escape|BSpace|Left|Right|F6|F7|F8|F9|F10) tmuxc send-keys "$key" ;;
      *) tmuxc send-keys -l "$key" ;;
    esac
  done
  ok=0
  for _ in $(seq 1 300); do row_shows "$commit" "$preedit" "$panel" && { ok=1; break; }; sleep 0.1; done
  ((ok)) || fail "table row $name: wanted [$commit][$preedit] panel $panel, the line is [$(edit_line)]"
  # Back to no composition: Escape until the line holds the commit alone.
  for _ in 1 2 3 4 5; do
    [[ $(edit_line) == "$commit" ]] && break
    before=$(edit_line -e)
    tmuxc send-keys Escape
    for _ in $(seq 1 30); do [[ $(edit_line -e) != "$before" ]] && break; sleep 0.1; done
  done
  [[ $(edit_line) == "$commit" ]] || fail "table row $name left a composition"
done 3< <(tr '\t' '\037' < "$table")

# Control-D while composing commits the reading, types nothing, and ends the program.
tmuxc send-keys k a C-d
for _ in $(seq 1 300); do [[ $(tmuxc display-message -p '#{pane_dead}') == 1 ]] && break; sleep 0.1; done
[[ $(tmuxc display-message -p '#{pane_dead}') == 1 ]] || fail "Control-D did not end the program"
tmuxc capture-pane -p | grep -q "か" || fail "the reading was not committed"
tmuxc capture-pane -p | grep -q "ｄ" && fail "Control-D typed a letter"
echo "PASS: $expected"
