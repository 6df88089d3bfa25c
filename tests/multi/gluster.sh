# The GlusterFS engine of tests/multi/run (sourced there): a volume with one
# brick, served on loopback from the bed's directory, mounted twice by two
# separate FUSE clients.  Uses the run's $bed, $mode and cli helpers; defines
# what every engine defines (see tests/multi/run).

engine_title=GlusterFS
engine_lock=/run/lock/murmurex-multi.lock
host=127.0.0.2   # GlusterFS refuses 127.0.0.1 for a brick; any loopback address serves

engine_need() {
  if ! command -v glusterd >/dev/null || ! command -v glusterfs >/dev/null || ! command -v gluster >/dev/null; then
    install_or_skip glusterfs-server glusterfs-client
  fi
}

engine_free() {  # the management port is this machine's
  if (exec 3<>/dev/tcp/$host/24007) 2>/dev/null; then
    skip "something already listens on $host:24007 (a GlusterFS server of this machine?)"
  fi
}

cli() { gluster --glusterd-sock="$sock" --mode=script --log-file="$bed/log/cli.log" "$@"; }

engine_up() {
  sock=$bed/glusterd.socket
  brick_log=/var/log/glusterfs/bricks/$(echo "${bed#/}/brick" | tr / -).log
  had_rundir=0; [ -d /run/gluster ] && had_rundir=1
  sockets_before=$(ls /run/gluster/*.socket 2>/dev/null || true)  # the bed's own come on top
  vol=mx$(basename "$bed" | tr -dc 'a-zA-Z0-9' | tr 'A-Z' 'a-z')  # set last: engine_down goes by it
  mkdir -p "$bed"/{wd,brick}
  cat >"$bed/glusterd.vol" <<EOF
volume management
    type mgmt/glusterd
    option working-directory $bed/wd
    option glusterd-sockfile $sock
    option transport-type socket
    option transport.socket.bind-address $host
    option transport.socket.listen-port 24007
    option ping-timeout 0
    option event-threads 1
end-volume
EOF
  glusterd -f "$bed/glusterd.vol" -p "$bed/glusterd.pid" -l "$bed/log/glusterd.log" --log-level=WARNING
  for _ in $(seq 50); do cli volume list >/dev/null 2>&1 && break; sleep 0.2; done
  cli volume create "$vol" "$host:$bed/brick" force >/dev/null
  if [ "$mode" != defaults ]; then
    # Without these the client serves file sizes and small files' contents
    # from its own caches, and sends opens to the server late (see SYSOP.DOC,
    # "Nodes on several machines").
    cli volume set "$vol" performance.stat-prefetch off >/dev/null
    cli volume set "$vol" performance.quick-read off >/dev/null
    cli volume set "$vol" performance.open-behind off >/dev/null
  fi
  cli volume start "$vol" >/dev/null

  client_opts=(--attribute-timeout=0 --entry-timeout=0 --negative-timeout=0 --direct-io-mode=enable)
  [ "$mode" = defaults ] && client_opts=()
  for m in a b; do
    glusterfs --volfile-server=$host --volfile-id="$vol" "${client_opts[@]}" --pid-file="$bed/$m.pid" \
      --log-file="$bed/log/mount-$m.log" --log-level=WARNING "$bed/$m"
  done
  for _ in $(seq 50); do mountpoint -q "$bed/a" && mountpoint -q "$bed/b" && break; sleep 0.2; done
  mountpoint -q "$bed/a" && mountpoint -q "$bed/b" || { keep=1; echo "tests/multi/run: the volume did not mount" >&2; exit 1; }
  echo "GlusterFS volume $vol on $host, mounted as $bed/a and $bed/b${client_opts:+ (${client_opts[*]})}"
}

engine_down() {
  for m in a b; do
    if mountpoint -q "$bed/$m"; then umount "$bed/$m" 2>/dev/null || umount -l "$bed/$m"; fi
    [ -f "$bed/$m.pid" ] && kill "$(cat "$bed/$m.pid")" 2>/dev/null
  done
  [ -n "${vol:-}" ] || return 0
  if [ -f "$bed/glusterd.pid" ]; then
    cli volume stop "$vol" force >/dev/null 2>&1
    for p in /run/gluster/vols/"$vol"/*.pid; do [ -f "$p" ] && kill "$(cat "$p")" 2>/dev/null; done
    kill "$(cat "$bed/glusterd.pid")" 2>/dev/null
  fi
  sleep 0.5
  rm -rf /run/gluster/vols/"$vol"
  for f in /run/gluster/*.socket; do
    [ -S "$f" ] && ! grep -qxF "$f" <<<"$sockets_before" && rm -f "$f"
  done
  [ $had_rundir = 1 ] || rm -rf /run/gluster
  rm -f "$brick_log"
}

# The processes whose CPU an idle node costs: servers (the management
# daemon and the brick) or clients.
engine_pids() {
  case "$1" in
    servers) cat "$bed/glusterd.pid" /run/gluster/vols/"$vol"/*.pid 2>/dev/null ;;
    clients) cat "$bed/a.pid" "$bed/b.pid" 2>/dev/null ;;
  esac
}

# The volume's profile counts every file operation that reaches the brick;
# "begin" starts a new interval, "end" reads it.
engine_probe() {
  cli volume profile "$vol" start >/dev/null
  echo "gluster --glusterd-sock=\"$sock\" --mode=script --log-file=\"$bed/log/cli.log\" volume profile \"$vol\" info incremental >\"$bed/profile.\$1\""
}

# The interval's "No. of calls" column, one line an operation.
engine_counts() {
  awk '$NF ~ /^[A-Z]+$/ && $(NF-1) ~ /^[0-9]+$/ { print $NF, $(NF-1) }' "$bed/profile.end"
}
