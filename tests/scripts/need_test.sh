#!/usr/bin/env bash
# scripts/need.sh, the package step of ./test and ./demo: what is present is
# not asked for; without root a missing required package is named and the
# script stops, a missing wanted one is named with what will be skipped; as
# root both go to apt-get (a stand-in here that records its arguments), and a
# failed install of a wanted package only says what will be skipped.
#   need_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
tmp=$(mktemp -d /tmp/mxneedXXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A stand-in apt-get that logs its calls and fails when told to.
mkdir "$tmp/bin"
cat > "$tmp/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >> "$APT_LOG"
[ -z "${APT_FAIL:-}" ] || [ "$1" = update ] || exit 100
STUB
chmod +x "$tmp/bin/apt-get"
export APT_LOG="$tmp/apt.log"

# Runs a script body after sourcing need.sh; root=yes|no decides can_install.
run() {  # root body
  : > "$APT_LOG"
  PATH="$tmp/bin:$PATH" bash -c "set -euo pipefail; . '$src/scripts/need.sh'
    can_install() { [ $1 = yes ]; }
    $2" > "$tmp/out" 2> "$tmp/err"
}
expect() {  # what file want
  local got; got=$(cat "$tmp/$2")
  [ "$got" = "$3" ] || fail "$1: $2 was [$got], not [$3]"
}

run no 'need_cmd sh sh-pkg; need_file / root-pkg; want_cmd sh w; need_install; want_install X; echo done'
[ $? = 0 ] || fail "present: exit status"
expect "present" out "done"
expect "present" err ""
expect "present" apt.log ""

run no 'need_cmd mx-no-such-a pkg-a; need_file /mx/no/such pkg-b pkg-c; need_install; echo after'
[ $? = 1 ] || fail "missing, not root: exit status"
expect "missing, not root" out ""
expect "missing, not root" err "Missing Debian packages: pkg-a pkg-b pkg-c (apt-get install pkg-a pkg-b pkg-c)"

run no 'want_cmd mx-no-such-t tel; want_file / root-w; want_file /mx/no/such tnd; want_install "the telnet test"; echo after'
[ $? = 0 ] || fail "wanted, not root: exit status"
expect "wanted, not root" out "after"
expect "wanted, not root" err "Not installed: tel tnd (apt-get install tel tnd): the telnet test will be skipped"
expect "wanted, not root" apt.log ""

run yes 'need_cmd mx-no-such-a pkg-a; need_install; want_cmd mx-no-such-t tel tmx; want_install T; echo after'
[ $? = 0 ] || fail "root: exit status"
expect "root" out "Installing: pkg-a
Installing: tel tmx
after"
expect "root" apt.log "apt-get update -qq
apt-get install -y -qq pkg-a
apt-get update -qq
apt-get install -y -qq tel tmx"

APT_FAIL=1 run yes 'want_cmd mx-no-such-t tel; want_install "the demo test"; echo after'
[ $? = 0 ] || fail "root, install fails: exit status"
expect "root, install fails" out "Installing: tel
after"
expect "root, install fails" err "Could not install tel: the demo test will be skipped"

APT_FAIL=1 run yes 'need_cmd mx-no-such-a pkg-a; need_install; echo after'
[ $? != 0 ] || fail "root, required install fails: exit status 0"
expect "root, required install fails" out "Installing: pkg-a"

[ $failures = 0 ] && echo "need.sh: all cases passed"
exit $((failures > 0))
