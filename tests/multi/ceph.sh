# The CephFS engine of tests/multi/run (sourced there): one monitor, one
# manager, one OSD (bluestore on a sparse file), one metadata server, all on
# a loopback address of their own with their data, sockets and logs in the
# bed's directory, and two ceph-fuse clients.  Uses the run's $bed and $mode;
# defines what every engine defines (see tests/multi/run).

engine_title=CephFS
engine_lock=/run/lock/murmurex-multi-ceph.lock
host=127.0.0.3   # the GlusterFS bed has 127.0.0.2: the two can run at once
mon_port=3300

engine_need() {
  local c
  for c in ceph ceph-mon ceph-mgr ceph-osd ceph-mds ceph-fuse monmaptool; do
    command -v $c >/dev/null || { install_or_skip ceph-mon ceph-mgr ceph-osd ceph-mds ceph-fuse; return; }
  done
}

engine_free() {
  if (exec 3<>/dev/tcp/$host/$mon_port) 2>/dev/null; then
    skip "something already listens on $host:$mon_port (a Ceph monitor of this machine?)"
  fi
}

# The bed's own configuration only: no machine-wide ceph.conf, no options
# from the environment.
unset CEPH_ARGS CEPH_CONF
ceph_cli() { timeout 60 ceph --conf "$bed/ceph.conf" "$@"; }

# Starts a daemon or a client in the foreground of a background job, so that
# its process is ours to stop, in a session of its own, so that a Ctrl-C at
# the terminal does not stop it before the clients have left: NAME COMMAND...
ceph_start() {
  local name=$1; shift
  setsid "$@" --conf "$bed/ceph.conf" -f >"$bed/log/$name.out" 2>&1 &
  echo "$name $!" >>"$bed/pids"
}

engine_up() {
  local fsid uuid id
  fsid=$(cat /proc/sys/kernel/random/uuid)
  mkdir -p "$bed"/{mon,mgr,osd,mds,run,crash}
  : >"$bed/pids"
  # No keys: every daemon and client is on this machine's loopback.  The
  # defaults that would put files under /etc, /var or /run point into the bed.
  cat >"$bed/ceph.conf" <<EOF
[global]
fsid = $fsid
mon_host = v2:$host:$mon_port
public_addr = $host
ms_bind_msgr1 = false
auth_cluster_required = none
auth_service_required = none
auth_client_required = none
run_dir = $bed/run
admin_socket = $bed/run/\$name.asok
pid_file =
log_file = $bed/log/\$name.log
mon_cluster_log_file = $bed/log/cluster.log
crash_dir = $bed/crash
keyring = $bed/keyring
osd_pool_default_size = 1
osd_pool_default_min_size = 1
mon_allow_pool_size_one = true
osd_pool_default_pg_autoscale_mode = off
osd_crush_chooseleaf_type = 0
mon_warn_on_pool_no_redundancy = false
mon_data_avail_warn = 1
[mon]
mon_data = $bed/mon/\$id
[mgr]
mgr_data = $bed/mgr/\$id
[osd]
osd_data = $bed/osd/\$id
osd_objectstore = bluestore
bluestore_block_path = $bed/osd/\$id.block
bluestore_block_create = true
bluestore_block_size = 8589934592
bluestore_fsck_on_mkfs = false
osd_memory_target = 1073741824
EOF
  if [ "$mode" != defaults ]; then
    # Without these a client serves NODE.DAB's pages from its own cache, and
    # another client's open of a file just renamed into place waits for the
    # metadata server's journal (see SYSOP.DOC, "Nodes on several machines").
    # MX_CEPH_WITHOUT=fuse_disable_pagecache leaves the client's setting out
    # (what the door's reads of NODE.DAB past the page cache are for).
    printf '[mds]\nmds_early_reply = false\n' >>"$bed/ceph.conf"
    [ "${MX_CEPH_WITHOUT:-}" = fuse_disable_pagecache ] ||
      printf '[client]\nfuse_disable_pagecache = true\n' >>"$bed/ceph.conf"
  fi

  monmaptool --create --fsid "$fsid" --addv a "[v2:$host:$mon_port]" "$bed/monmap" >/dev/null
  ceph-mon --conf "$bed/ceph.conf" --mkfs -i a --monmap "$bed/monmap" >"$bed/log/mkfs.out" 2>&1
  ceph_start mon ceph-mon -i a
  ceph_start mgr ceph-mgr -i x
  uuid=$(cat /proc/sys/kernel/random/uuid)
  id=$(ceph_cli osd new "$uuid")
  mkdir -p "$bed/osd/$id"
  ceph-osd --conf "$bed/ceph.conf" -i "$id" --mkfs --osd-uuid "$uuid" >>"$bed/log/mkfs.out" 2>&1
  ceph_start osd ceph-osd -i "$id"
  ceph_cli osd pool create chat_metadata 8 >/dev/null 2>&1
  ceph_cli osd pool create chat_data 8 >/dev/null 2>&1
  ceph_cli fs new chat chat_metadata chat_data >/dev/null 2>&1
  ceph_start mds ceph-mds -i a
  for _ in $(seq 150); do ceph_cli mds stat 2>/dev/null | grep -q up:active && break; sleep 0.2; done
  ceph_cli mds stat 2>/dev/null | grep -q up:active || { keep=1; echo "tests/multi/run: the metadata server did not come up" >&2; exit 1; }

  ceph_start client.a ceph-fuse --id a "$bed/a"
  ceph_start client.b ceph-fuse --id b "$bed/b"
  for _ in $(seq 100); do mountpoint -q "$bed/a" && mountpoint -q "$bed/b" && break; sleep 0.1; done
  # The first write waits for the OSD's placement groups: seen across both
  # mounts, the file system is ready.
  mountpoint -q "$bed/a" && mountpoint -q "$bed/b" && echo ready >"$bed/a/.bed" &&
    timeout 60 sh -c "until [ \"\$(cat '$bed/b/.bed' 2>/dev/null)\" = ready ]; do sleep 0.1; done" &&
    rm "$bed/a/.bed" || { keep=1; echo "tests/multi/run: the file system did not mount" >&2; exit 1; }
  local settings=" (fuse_disable_pagecache = true, mds_early_reply = false)"
  [ "${MX_CEPH_WITHOUT:-}" = fuse_disable_pagecache ] && settings=" (mds_early_reply = false alone)"
  [ "$mode" = defaults ] && settings=
  echo "CephFS file system chat on $host, mounted as $bed/a and $bed/b$settings"
}

# PIDs of the processes named (all when none are), from the bed's list.
ceph_pids() {
  [ -f "$bed/pids" ] || return 0
  if [ $# = 0 ]; then awk '{ print $2 }' "$bed/pids"
  else awk -v names=" $* " 'index(names, " " $1 " ") { print $2 }' "$bed/pids"; fi
}

# Stops the processes named: TERM, and KILL to what is left after 5 s.
ceph_stop() {
  local pids p _
  pids=$(ceph_pids "$@")
  [ -n "$pids" ] || return 0
  kill $pids 2>/dev/null
  for _ in $(seq 50); do
    for p in $pids; do ended "$p" || break; p=; done
    [ -z "$p" ] && break
    sleep 0.1
  done
  kill -9 $pids 2>/dev/null
  wait $pids 2>/dev/null
}

# The clients go first: a client whose metadata server has gone never ends.
# The servers' data go with the bed, so they need no orderly shutdown (the
# metadata server's takes seconds).
engine_down() {
  local m pids
  for m in a b; do
    mountpoint -q "$bed/$m" && umount "$bed/$m" 2>/dev/null
  done
  ceph_stop client.a client.b
  for m in a b; do
    mountpoint -q "$bed/$m" && umount -l "$bed/$m"
  done
  pids=$(ceph_pids mds osd mgr mon)
  [ -z "$pids" ] || { kill -9 $pids 2>/dev/null; wait $pids 2>/dev/null; }
}

# The processes whose CPU an idle node costs: servers or clients.
engine_pids() {
  case "$1" in
    servers) ceph_pids mon mgr osd mds ;;
    clients) ceph_pids client.a client.b ;;
  esac
}

# The metadata server's and the OSD's counters, read from their sockets.
engine_probe() {
  local d
  for d in mds.a osd.0; do
    echo "ceph --conf \"$bed/ceph.conf\" --admin-daemon \"$bed/run/$d.asok\" perf dump >\"$bed/perf.$d.\$1\""
  done
}

# What the clients asked of the servers in the interval, one line a kind:
# the metadata server's requests by operation (LOOKUP, GETATTR, OPEN,
# SETFILELOCK, ...), its capability and session messages, and the OSD's
# operations on objects (OSDREAD, OSDWRITE, OSDRW; the metadata server's own
# journal writes among them).
engine_counts() {
  python3 - "$bed" <<'EOF'
import json, re, sys
bed = sys.argv[1]
def load(d, at):
    with open(f"{bed}/perf.{d}.{at}") as f:
        return json.load(f)
def count(v):
    return v["avgcount"] if isinstance(v, dict) else v
def diff(d, section, key):
    return count(load(d, "end")[section][key]) - count(load(d, "begin")[section][key])
rows = []
for key in load("mds.a", "end")["mds_server"]:
    m = re.fullmatch(r"req_(\w+)_latency", key)
    if m:
        rows.append((m.group(1).upper(), diff("mds.a", "mds_server", key)))
rows += [("CAPS", diff("mds.a", "mds", "handle_client_caps")),
         ("CAPRELEASE", diff("mds.a", "mds", "handle_client_cap_release")),
         ("SESSION", diff("mds.a", "mds_server", "handle_client_session")),
         ("OSDREAD", diff("osd.0", "osd", "op_r")),
         ("OSDWRITE", diff("osd.0", "osd", "op_w")),
         ("OSDRW", diff("osd.0", "osd", "op_rw"))]
for name, n in rows:
    if n:
        print(name, n)
EOF
}
