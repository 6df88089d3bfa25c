#!/usr/bin/env bash
# ./demo run twice in a row inside tmux, as a sysop trying the door would,
# and then ./demo --door32: every time every node's pane shows the greeting
# (its rule a line: the panes are UTF-8 terminals), a line typed on node 1
# reaches the other two panes, each pane is titled with its node and user,
# and each node's XTRN.DAT holds its pane's height (door32.sys has none: the
# door asks the pane, and its help pauses there).  A private tmux server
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
# Rounds 1 and 2 as the BBS family starts the door; round 3 as today's other
# BBS programs do, through door32.sys (./demo --door32).
for round in 1 2 3; do
  demo=./demo
  [ $round = 3 ] && demo="./demo --door32"
  if [ $round = 1 ]; then
    t new-session -d -s runner -x 132 -y 43 "cd '$src' && script -qfc '$demo' '$tmp/run$round.log'; sleep 600"
  else
    t new-window -t runner "cd '$src' && script -qfc '$demo' '$tmp/run$round.log'; sleep 600"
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
    [ $round = 3 ] && continue
    height=$(t display-message -p -t "murmurex-demo:nodes.$p" '#{pane_height}')
    rows=$(sed -n '11{s/\r$//;p}' "$DEMO_BBS/node$n/XTRN.DAT")
    [ "$rows" = "$height" ] || fail "round $round: node $n's drop file says $rows rows, its pane has $height"
  done
  if [ $round = 3 ]; then
    # Only the door32.sys files: the door keeps the node data in the shared
    # directory, each node in use by its caller in the chat.
    [ -e "$DEMO_BBS/ctrl" ] || [ -e "$DEMO_BBS/data" ] || [ -e "$DEMO_BBS/node1/XTRN.DAT" ] &&
      fail "round 3: the BBS has a control or data directory or an XTRN.DAT"
    [ -f "$DEMO_BBS/node1/door32.sys" ] || fail "round 3: node 1 has no door32.sys"
    [ "$(od -An -v -tx1 -N45 "$DEMO_BBS/chat/NODE.DAB" | tr -d ' \n')" = \
      "030011010000000000000000000000030011020000000000000000000000030011030000000000000000000000" ] ||
      fail "round 3: the door's NODE.DAB does not show the three nodes in the chat"
    # help pauses at the pane's height, which the door asked the pane for
    t send-keys -t murmurex-demo:nodes.2 '?' Enter
    on_pane 2 '[Hit a key]' || fail "round 3: the help did not pause in node 3's pane"
    t send-keys -t murmurex-demo:nodes.2 ' ' ' ' ' '
  fi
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

# ./demo --stop from a shell that reaches no tmux server of the demo's by
# itself (no TMUX, another TMUX_TMPDIR, another directory): the demo's
# session and its doors end within seconds.
mkdir -p "$tmp/elsewhere"
start=$SECONDS
(cd / && env -u TMUX TMUX_TMPDIR="$tmp/elsewhere" "$src/demo" --stop) > "$tmp/stop.log" 2>&1 ||
  fail "./demo --stop from elsewhere failed: $(cat "$tmp/stop.log")"
[ $((SECONDS - start)) -le 5 ] || fail "./demo --stop took $((SECONDS - start)) s"
[ "$(cat "$tmp/stop.log")" = "The demo has ended." ] || fail "./demo --stop said: $(cat "$tmp/stop.log")"
t has-session -t murmurex-demo 2>/dev/null && fail "./demo --stop left the demo's tmux session"
for p in /proc/[0-9]*; do
  [ "$p/cwd" -ef "$DEMO_BBS/xtrn/murmurex" ] && fail "a door still runs after ./demo --stop: ${p#/proc/}"
done
[ $failures = 0 ] || exit 1

# ./demo --telnet PORT: a newcomer's telnet client logs in as Carla and is
# in the chat on a node of its own; Ctrl-C (here a SIGINT to the demo's
# process group) ends the demo, and the node waits for a call again.
if ! [ -x /usr/sbin/telnetd ] || ! command -v socat >/dev/null || ! command -v telnet >/dev/null; then
  echo "the demo worked twice in a row and once through door32.sys, and ./demo --stop ended it from elsewhere"
  echo "SKIPPED: ./demo --telnet needs telnet, socat and inetutils-telnetd"
  exit 0
fi
port=$(( 20000 + $$ % 20000 ))
setsid bash -c "cd '$src' && exec ./demo --telnet $port" > "$tmp/telnet-demo.log" 2>&1 &
demo_pid=$!
for _ in $(seq 200); do grep -q "telnet localhost $port" "$tmp/telnet-demo.log" && break; sleep 0.1; done
sleep 0.5
{ sleep 1; printf 'Carla\r'; sleep 0.5; printf 'demo\r'; sleep 1.5; printf 'w\r'; sleep 1; } |
  script -qfc "telnet 127.0.0.1 $port" "$tmp/telnet-call.log" > /dev/null 2>&1 &
call_pid=$!
for _ in $(seq 100); do grep -q 'running Murmurex at 38400bps' "$tmp/telnet-call.log" 2>/dev/null && break; sleep 0.1; done
grep -q 'Type "?" if you need help.' "$tmp/telnet-call.log" || fail "./demo --telnet: the caller was not greeted"
sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$tmp/telnet-call.log" | grep -q 'Node  1: Carla running Murmurex at 38400bps' ||
  fail "./demo --telnet: w does not list Carla on node 1 as a caller on a line"
kill -INT -- "-$demo_pid" 2>/dev/null
wait "$demo_pid" 2>/dev/null
kill "$call_pid" 2>/dev/null
waiting=$(printf '0%.0s' $(seq 90))
for _ in $(seq 50); do
  [ "$(od -An -v -tx1 "$DEMO_BBS/ctrl/NODE.DAB" | tr -d ' \n')" = "$waiting" ] && break
  sleep 0.1
done
[ "$(od -An -v -tx1 "$DEMO_BBS/ctrl/NODE.DAB" | tr -d ' \n')" = "$waiting" ] ||
  fail "./demo --telnet: NODE.DAB is not back to three nodes waiting for a call"
[ -e "$DEMO_BBS/chat/ON.1" ] && fail "./demo --telnet: Carla's ON file is left after the demo's end"
if [ $failures -gt 0 ]; then
  echo "--- the demo"; cat "$tmp/telnet-demo.log"; echo "--- the call"; cat -v "$tmp/telnet-call.log"
  exit 1
fi
echo "the demo worked twice in a row and once through door32.sys, ./demo --stop ended it from elsewhere, and ./demo --telnet took a call"
