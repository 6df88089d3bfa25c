#!/usr/bin/env bash
# ./demo run twice in a row inside tmux, as a sysop trying the door would:
# both times every node's pane shows the greeting (its rule a line: the
# panes are UTF-8 terminals), a line typed on node 1 reaches the other two
# panes, each pane is titled with its node and user, and each node's drop
# file holds its pane's height.  A private tmux server
# and a BBS in a temporary directory keep it apart from a demo in use.
#   demo_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
if ! command -v tmux >/dev/null || ! command -v script >/dev/null; then
  echo "SKIPPED: the demo test needs tmux and script (Debian: tmux, bsdutils)"
  exit 77
fi
tmp=$(mktemp -d /tmp/mxdemoXXXXXX)
sock="mxdemo-test-$$"
t() { tmux -L "$sock" "$@"; }
finish() {
  t kill-server 2>/dev/null
  # the doors leave on the hang-up; wait for them before removing their BBS
  for _ in $(seq 100); do
    pgrep -f "$tmp/" >/dev/null 2>&1 || break
    sleep 0.1
  done
  rm -rf "$tmp"
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"  # the server's socket, if it left it
}
trap finish EXIT
export DEMO_BBS="$tmp/demo-bbs" DEMO_BUILD="$build"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Waits until the text is on the pane (up to 30 s).
on_pane() {  # pane text
  local i
  for i in $(seq 300); do
    t capture-pane -p -J -t "murmurex-demo:nodes.$1" 2>/dev/null | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}

users=(Anna Boris Carla)
for round in 1 2; do
  if [ $round = 1 ]; then
    t new-session -d -s runner -x 132 -y 43 "cd '$src' && script -qfc ./demo '$tmp/run$round.log'; sleep 600"
  else
    t new-window -t runner "cd '$src' && script -qfc ./demo '$tmp/run$round.log'; sleep 600"
  fi
  for _ in $(seq 300); do
    grep -q 'COMMAND_EXIT_CODE=' "$tmp/run$round.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q 'COMMAND_EXIT_CODE="0"' "$tmp/run$round.log" || fail "round $round: ./demo did not end with status 0"
  # a session of its own each time, not the last one's left running
  created=$(t display-message -p -t murmurex-demo '#{session_id} #{session_created}')
  [ "$created" != "${last_created:-}" ] || fail "round $round: the session is the one of the round before"
  last_created=$created
  for p in 0 1 2; do
    on_pane $p 'Type "?" if you need help.' || fail "round $round: node $((p + 1)) shows no greeting"
    # the panes are UTF-8 terminals: the rule under the greeting is a line
    on_pane $p '────────────────────' || fail "round $round: node $((p + 1)) shows no rule under the greeting"
  done
  line="hello from round $round"
  t send-keys -t murmurex-demo:nodes.0 "$line" Enter
  for p in 1 2; do
    on_pane $p "From Anna: $line" || fail "round $round: node $((p + 1)) did not get the line"
  done
  for p in 0 1 2; do
    n=$((p + 1))
    title=$(t display-message -p -t "murmurex-demo:nodes.$p" '#{pane_title}')
    [ "$title" = "node $n: ${users[$p]}" ] || fail "round $round: pane $n is titled '$title'"
    height=$(t display-message -p -t "murmurex-demo:nodes.$p" '#{pane_height}')
    rows=$(sed -n '11{s/\r$//;p}' "$DEMO_BBS/node$n/XTRN.DAT")
    [ "$rows" = "$height" ] || fail "round $round: node $n's drop file says $rows rows, its pane has $height"
  done
  # nothing of this round's BBS was cleared by the doors of the last one
  for n in 1 2 3; do
    [ -f "$DEMO_BBS/chat/ON.$n" ] || fail "round $round: node $n's ON file is gone"
  done
  [ "$(tr -d '\r' < "$DEMO_BBS/xtrn/murmurex/ROOMS.LST" 2>/dev/null | sort | tr '\n' ' ')" = "Anna Boris Carla " ] ||
    fail "round $round: ROOMS.LST does not list the three callers"
  # the banner stays readable: the first window holds the how-to
  t capture-pane -p -t murmurex-demo:how-to | grep -qF "./demo --stop" ||
    fail "round $round: the how-to window does not say how to end the demo"
  if [ $failures -gt 0 ]; then
    for p in 0 1 2; do echo "--- node $((p + 1))"; t capture-pane -p -t "murmurex-demo:nodes.$p"; done
    echo "--- the demo's own output"; cat "$tmp/run$round.log"
    exit 1
  fi
done
echo "the demo worked twice in a row"
