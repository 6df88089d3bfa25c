# What the tests that follow an example of SYSOP.DOC literally share (sourced
# by them; $doc, $tmp and $build set, and a die function): the example taken
# from the document, the callers' screens, and a call at a terminal of its
# own.

# The example between "# -- the NAME begins --" and "# -- the NAME ends --"
# into $tmp/example.sh, unindented, its first two lines (BBS=/srv/bbs and
# DIST=/srv/bbs/incoming) pointed at a tree below $tmp whose path holds a
# blank and at this build's MX.ZIP; the tree is $bbs.
take_example() {  # NAME
  sed -n "/^    # -- the $1 begins --\$/,/^    # -- the $1 ends --\$/p" "$doc" | sed 's/^    //' > "$tmp/example.sh"
  [ -s "$tmp/example.sh" ] || die "SYSOP.DOC has no $1 between its two marker lines"
  grep -qx 'BBS=/srv/bbs' "$tmp/example.sh" || die "the example does not start with BBS=/srv/bbs"
  grep -qx 'DIST=/srv/bbs/incoming' "$tmp/example.sh" || die "the example has no DIST=/srv/bbs/incoming"
  bbs="$tmp/srv/my bbs"
  sed -i "s|^BBS=/srv/bbs\$|BBS='$bbs'|; s|^DIST=/srv/bbs/incoming\$|DIST='$build/dist'|" "$tmp/example.sh"
}

# What a caller's screen shows, without the colour sequences.
screen() { sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$tmp/out$1"; }
seen() {  # node text: waits up to 20 s for the text on the node's screen
  for _ in $(seq 200); do
    screen "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}

# Makes a call of the example in a session of its own, as at a terminal:
# keys through a pipe ($keysN), the caller's screen into $tmp/outN and the
# sysop's lines into $tmp/logN; the screen is descriptor SCREEN (2 for the
# BBS family's door, 1 for another BBS program's).  Adds its process to pids.
call_at_terminal() {  # N SCREEN COMMAND
  mkfifo "$tmp/keys$1"
  if [ "$2" = 2 ]; then
    setsid bash -c "source '$tmp/example.sh' && $3" <"$tmp/keys$1" 2>"$tmp/out$1" >"$tmp/log$1" &
  else
    setsid bash -c "source '$tmp/example.sh' && $3" <"$tmp/keys$1" >"$tmp/out$1" 2>"$tmp/log$1" &
  fi
  pids+=($!)
  local fd
  exec {fd}>"$tmp/keys$1"
  eval "keys$1=$fd"
}
