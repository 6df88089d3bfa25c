#!/usr/bin/env bash
# The DOOR32.SYS example of SYSOP.DOC ("Running the door under another BBS
# program"), followed literally: its lines are taken from the document as
# they stand, only the two directories of its first lines pointed at a
# temporary tree whose path holds a blank and at this build's MX.ZIP; then
# its set-up is run and the two visits it shows are made, each on a terminal
# of its own (a pipe standing in: keys on standard input, the caller's screen
# on standard output, the sysop's lines on descriptor 2), and the callers
# chat.  The BBS has no KBBSNODE, XTRN.DAT, NODE.DAB or NAME.DAT of its own.
#   sysop_doc_door32_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
doc="$src/dist/SYSOP.DOC"
command -v unzip >/dev/null || { echo "SKIPPED: the example needs unzip"; exit 77; }
tmp=$(mktemp -d /tmp/mxdoc32XXXXXX)
pids=()
finish() {
  for p in "${pids[@]}"; do kill -HUP -- "-$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap finish EXIT
die() { echo "FAILED: $*"; for f in "$tmp"/out* "$tmp"/log*; do [ -f "$f" ] && { echo "--- $f"; cat -v "$f"; echo; }; done; exit 1; }

. "$src/tests/scripts/doc_example.sh"
take_example "DOOR32.SYS example"
mapfile -t visits < <(grep -E '^    visit [0-9]' "$doc" | sed 's/^    //')
[ ${#visits[@]} = 2 ] || die "SYSOP.DOC shows ${#visits[@]} visits, not two"
grep -qx '    setup32' "$doc" || die "SYSOP.DOC does not show the set-up's line"
bash -ec "source '$tmp/example.sh' && setup32" || die "the example's set-up failed"

waiting=$(printf '0%.0s' $(seq $((255 * 30))))
records() { od -An -v -tx1 "$bbs/chat/NODE.DAB" | tr -d ' \n'; }

for n in 1 2; do
  call_at_terminal $n 1 "${visits[$((n - 1))]}"
  seen $n 'Type "?" if you need help.' || die "node $n shows no greeting"
done
seen 1 'Boris has entered.' || die "node 1 was not told that Boris came"
printf 'hello Boris\r' >&"$keys1"
seen 2 'From Anna: hello Boris' || die "Anna's line did not reach Boris"
printf 'hi Anna\r' >&"$keys2"
seen 1 'From Boris: hi Anna' || die "Boris's line did not reach Anna"
printf 'w\r' >&"$keys2"
seen 2 'Node  1: Anna in multinode global chat channel locally' || die "w does not show Anna in the chat"
seen 2 'Node  2: Boris in multinode global chat channel locally' || die "w does not show Boris in the chat"
for f in NODE.DAB USER/NAME.DAT MSGS; do [ -e "$bbs/chat/$f" ] || die "the door keeps no $f in the shared directory"; done
# Anna leaves; Boris hangs up.
printf 'x\r' >&"$keys1"
wait "${pids[0]}"; status=$?
[ $status = 0 ] || die "the visit on node 1 ended with status $status"
kill -HUP -- "-${pids[1]}"
for _ in $(seq 100); do [ "$(records)" = "$waiting" ] && break; sleep 0.1; done
pids=()
[ "$(records)" = "$waiting" ] || die "NODE.DAB is not back to every node waiting for a call"
[ ! -s "$tmp/log1" ] && [ ! -s "$tmp/log2" ] || die "the doors wrote lines for the sysop"
ls "$bbs/chat" | grep -q '^ON\.' && die "an ON file was left in the shared directory"
[ -z "$(ls -A "$bbs/node1" | grep -v '^door32.sys$')" ] || die "the door wrote into the node directory"
echo "the DOOR32.SYS example of SYSOP.DOC works as written"
