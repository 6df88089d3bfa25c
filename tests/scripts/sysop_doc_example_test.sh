#!/usr/bin/env bash
# The worked example of SYSOP.DOC ("Running the door on a Linux BBS"),
# followed literally: its lines are taken from the document as they stand,
# only the two directories of its first lines pointed at a temporary tree
# whose path holds a blank and at this build's MX.ZIP; then its set-up is
# run and the two calls it shows are made, each on a terminal of its own (a
# pipe standing in), from a directory of their own that must stay empty, and
# the callers chat.
#   sysop_doc_example_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
doc="$src/dist/SYSOP.DOC"
command -v unzip >/dev/null || { echo "SKIPPED: the example needs unzip"; exit 77; }
tmp=$(mktemp -d /tmp/mxdocXXXXXX)
pids=()
finish() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap finish EXIT
die() { echo "FAILED: $*"; for f in "$tmp"/out* "$tmp"/log*; do [ -f "$f" ] && { echo "--- $f"; cat -v "$f"; echo; }; done; exit 1; }

# The example, as the document has it.
. "$src/tests/scripts/doc_example.sh"
take_example example
mkdir "$tmp/cwd" && cd "$tmp/cwd" || die "no directory to run the example from"
mapfile -t calls < <(grep -E '^    call [0-9]' "$doc" | sed 's/^    //')
[ ${#calls[@]} = 2 ] || die "SYSOP.DOC shows ${#calls[@]} calls, not two"
grep -qx '    setup' "$doc" || die "SYSOP.DOC does not show the set-up's line"

bash -ec "source '$tmp/example.sh' && setup" || die "the example's set-up failed"

# Each call at a terminal of its own, one after the other, in a session of
# its own as at a terminal: keys through a pipe, the caller's screen
# (descriptor 2) and the sysop's lines (standard output) into files.
for n in 1 2; do
  call_at_terminal $n 2 "${calls[$((n - 1))]}"
  seen $n 'Type "?" if you need help.' || die "node $n shows no greeting"
done
seen 1 'Boris has entered.' || die "node 1 was not told that Boris came"
printf 'hello Boris\r' >&"$keys1"
seen 2 'From Anna: hello Boris' || die "Anna's line did not reach Boris"
printf 'hi Anna\r' >&"$keys2"
seen 1 'From Boris: hi Anna' || die "Boris's line did not reach Anna"
printf 'w\r' >&"$keys2"
seen 2 'Node  1: Anna running Murmurex locally' || die "w does not show Anna in the chat"
# Anna leaves; Boris hangs up: his terminal's hang-up reaches everything
# started from it, and still the call resets his node's record.
printf 'x\r' >&"$keys1"
wait "${pids[0]}"; status=$?
[ $status = 0 ] || die "the call on node 1 ended with status $status"
kill -HUP -- "-${pids[1]}"
for _ in $(seq 100); do
  [ "$(od -An -tx1 "$bbs/ctrl/NODE.DAB" | tr -d ' \n')" = "$(printf '0%.0s' $(seq 60))" ] && break
  sleep 0.1
done
pids=()
[ ! -s "$tmp/log1" ] && [ ! -s "$tmp/log2" ] || die "the doors wrote lines for the sysop"
ls "$bbs/chat" | grep -q '^ON\.' && die "an ON file was left in the shared directory"
[ -z "$(ls -A "$tmp/cwd")" ] || die "the example left files in the current directory: $(ls -A "$tmp/cwd")"
[ "$(od -An -tx1 "$bbs/ctrl/NODE.DAB" | tr -d ' \n')" = "$(printf '0%.0s' $(seq 60))" ] ||
  die "NODE.DAB is not back to two nodes waiting for a call"
echo "the example of SYSOP.DOC works as written"
