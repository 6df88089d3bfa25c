# Debian packages a script needs or would like, installed with apt-get when it
# runs as root.  Sourced by ./test and ./demo:
#   need_cmd CMD PKG...    the packages are required unless CMD is on PATH
#   need_file FILE PKG...  the packages are required unless FILE exists
#   want_cmd CMD PKG...    the packages are wanted unless CMD is on PATH
#   want_file FILE PKG...  the packages are wanted unless FILE exists
#   need_install           installs what is required, or names it and exits 1
#   want_install WHAT      installs what is wanted when it can; otherwise says
#                          that WHAT will be skipped
need_pkgs=()
want_pkgs=()

need_cmd() { local c=$1; shift; command -v "$c" >/dev/null || need_pkgs+=("$@"); }
need_file() { local f=$1; shift; [ -e "$f" ] || need_pkgs+=("$@"); }
want_cmd() { local c=$1; shift; command -v "$c" >/dev/null || want_pkgs+=("$@"); }
want_file() { local f=$1; shift; [ -e "$f" ] || want_pkgs+=("$@"); }

# Whether this shell may install packages.
can_install() { [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; }

apt_install() {  # packages...
  echo "Installing: $*"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

need_install() {
  [ ${#need_pkgs[@]} -gt 0 ] || return 0
  if can_install; then
    apt_install "${need_pkgs[@]}"
  else
    echo "Missing Debian packages: ${need_pkgs[*]} (apt-get install ${need_pkgs[*]})" >&2
    exit 1
  fi
}

want_install() {  # what is skipped without them
  [ ${#want_pkgs[@]} -gt 0 ] || return 0
  if ! can_install; then
    echo "Not installed: ${want_pkgs[*]} (apt-get install ${want_pkgs[*]}): $1 will be skipped" >&2
  elif ! (apt_install "${want_pkgs[@]}"); then
    echo "Could not install ${want_pkgs[*]}: $1 will be skipped" >&2
  fi
}
