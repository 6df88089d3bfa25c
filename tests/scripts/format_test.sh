#!/usr/bin/env bash
# scripts/format, the format step of ./test, on a copy of the house style in a
# small git tree: --check changes nothing, names each drifting file on one
# line with the command that fixes them and fails; without it, only the files
# that drift are rewritten, and the check passes after.
#   format_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
command -v clang-format-14 >/dev/null || { echo "clang-format-14 is not installed: skipped"; exit 77; }
tmp=$(mktemp -d /tmp/mxformatXXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

mkdir -p "$tmp/scripts" "$tmp/chat" "$tmp/tests"
cp "$src/scripts/format" "$tmp/scripts/format"
cp "$src/.clang-format" "$tmp/.clang-format"
clean='int twice(int x)
{
    return 2 * x;
}
'
printf '%s' "$clean" > "$tmp/chat/clean.cpp"
printf 'int  thrice(int x) {\n  return 3*x;\n}\n' > "$tmp/chat/drift.cpp"
printf 'struct  S {int a;};\n' > "$tmp/tests/drift.h"
printf 'int  not_ours ;\n' > "$tmp/tests/untracked.cpp"
git -C "$tmp" init -q
git -C "$tmp" add scripts .clang-format chat/clean.cpp chat/drift.cpp tests/drift.h
touch -d '2001-01-01' "$tmp/chat/clean.cpp"
drift_before=$(cat "$tmp/chat/drift.cpp")

out=$("$tmp/scripts/format" --check 2>&1)
[ $? = 1 ] || fail "--check on a drifting tree: exit status"
[ "$out" = "Format: 2 file(s) drift from .clang-format: chat/drift.cpp tests/drift.h; scripts/format fixes them" ] ||
  fail "--check said [$out]"
[ "$(cat "$tmp/chat/drift.cpp")" = "$drift_before" ] || fail "--check changed a file"

out=$("$tmp/scripts/format" 2>&1)
[ $? = 0 ] || fail "format: exit status"
[ "$out" = "Formatted 2 file(s): chat/drift.cpp tests/drift.h" ] || fail "format said [$out]"
[ "$(cat "$tmp/chat/drift.cpp")" = "$(printf 'int thrice(int x)\n{\n    return 3 * x;\n}')" ] ||
  fail "drift.cpp became [$(cat "$tmp/chat/drift.cpp")]"
[ "$(stat -c %Y "$tmp/chat/clean.cpp")" = "$(date -d '2001-01-01' +%s)" ] || fail "a clean file was rewritten"
[ "$(cat "$tmp/tests/untracked.cpp")" = "int  not_ours ;" ] || fail "a file git does not track was formatted"

out=$("$tmp/scripts/format" --check 2>&1)
[ $? = 0 ] || fail "--check after the format: exit status"
[ -z "$out" ] || fail "--check after the format said [$out]"

out=$("$tmp/scripts/format" --fix 2>&1)
[ $? = 2 ] || fail "an unknown option: exit status"
[ "$out" = "usage: scripts/format [--check]" ] || fail "an unknown option: [$out]"

[ $failures = 0 ] && echo "all passed"
exit $((failures > 0))
