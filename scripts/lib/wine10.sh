# The second Windows runtime: Wine 10 with its 32-bit half, for the scripts
# that source this file. This machine's kernel runs no 32-bit code, so the
# 32-bit Wine processes run under qemu-i386 (user-mode emulation, through a
# binfmt_misc entry); Wine 10 and qemu come from a Debian 13 chroot built
# from the mirror this machine's own apt configuration names. The host's apt
# sources and packages are never touched.
#
#   wine10_up
#       builds the chroot once (about 3 minutes; reused afterwards), mounts
#       what it needs, registers the binfmt entry, generates the German
#       locale inside it and starts a persistent wineserver. Prints one line
#       saying why and fails where it cannot run (not root, no debootstrap,
#       no mirror). Call wine10_down from an EXIT trap.
#   wine10_run [VAR=VALUE...] PROGRAM.exe [ARGS...]
#       runs a Windows program under Wine 10 in the runtime's prefix, with
#       the given extra environment; paths on the host are the same inside
#       (the project folder is bound at its own path). Exit code comes through.
#   wine10_new_session
#       ends the wineserver and starts a new persistent one: what Wine 10
#       reads once per session (the monitors' DPI from LogPixels) is read
#       anew by the next program.
#   wine10_down
#       ends the wineserver, removes the binfmt entry and every mount.
#
# Settings: ADDON_WINE10_ROOT (the chroot, default /var/lib/addon-wine10),
# WINE10_PREFIX (the Wine prefix, a path that exists both outside and inside,
# default build/wine10/prefix in the project).

_wine10_project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
: "${ADDON_WINE10_ROOT:=/var/lib/addon-wine10}"
: "${WINE10_PREFIX:=$_wine10_project/build/wine10/prefix}"
_wine10_binfmt_name=addon-qemu-i386
_wine10_mounts=()
_wine10_registered=0
_wine10_lock_fd=""
_wine10_holding=0

_wine10_say() { echo "wine10: $*" >&2; }

# The Debian mirror of this machine's own apt configuration.
_wine10_mirror() {
  local uri
  uri=$(grep -hsE '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk '{print $2}' | grep -v -- '-security' | head -n 1)
  if [ -z "$uri" ]; then
    uri=$(grep -hsE '^deb ' /etc/apt/sources.list 2>/dev/null |
          sed -E 's/^deb (\[[^]]*\] )?//' | awk '{print $1}' | grep -v -- '-security' | head -n 1)
  fi
  [ -n "$uri" ] && echo "$uri"
}

# Runs a command without the runtime's lock: what it starts (the wineserver,
# a display) may outlive this run, and a process that kept the lock would
# hold every later run off.
_wine10_unlocked() {
  if [ -n "$_wine10_lock_fd" ]; then "$@" {_wine10_lock_fd}>&-; else "$@"; fi
}
_wine10_chroot() { _wine10_unlocked chroot "$ADDON_WINE10_ROOT" "$@"; }

_wine10_build() {
  local root=$ADDON_WINE10_ROOT mirror
  [ -f "$root/.addon-ready" ] && return 0
  if ! command -v debootstrap >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null 2>&1 ||
      { _wine10_say "cannot run: debootstrap is not installed and could not be installed"; return 1; }
  fi
  mirror=$(_wine10_mirror) || { _wine10_say "cannot run: no Debian mirror in this machine's apt configuration"; return 1; }
  _wine10_say "building the Wine 10 runtime in $root (once, about 3 minutes)"
  _wine10_remove "$root" && _wine10_remove "$root.part" || return 1
  mkdir -p "$(dirname "$root")"
  if ! debootstrap --variant=minbase --arch=amd64 trixie "$root.part" "$mirror" >"$root.log" 2>&1; then
    _wine10_say "cannot run: debootstrap of Debian 13 failed (see $root.log)"
    return 1
  fi
  mv "$root.part" "$root"
  _wine10_mount_system || return 1
  if ! _wine10_chroot /bin/sh -c '
        set -e
        export DEBIAN_FRONTEND=noninteractive
        dpkg --add-architecture i386
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends \
          wine wine64 wine32:i386 qemu-user locales xauth
        localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true
        test -f /usr/lib/locale/locale-archive || test -d /usr/lib/locale/de_DE.utf8
        apt-get clean' >>"$root.log" 2>&1; then
    _wine10_say "cannot run: installing Wine 10 in the chroot failed (see $root.log)"
    _wine10_unmount_all "$root"
    return 1
  fi
  touch "$root/.addon-ready"
}

_wine10_mount() { # SOURCE TARGET [mount options...]
  local source=$1 target=$ADDON_WINE10_ROOT$2
  shift 2
  mountpoint -q "$target" && return 0
  mkdir -p "$target"
  mount "$@" "$source" "$target" || { _wine10_say "cannot run: mounting $target failed"; return 1; }
  _wine10_mounts+=("$target")
}

_wine10_mount_system() {
  _wine10_mount proc /proc -t proc &&
  _wine10_mount sysfs /sys -t sysfs &&
  _wine10_mount /dev /dev --bind &&
  _wine10_mount /dev/pts /dev/pts --bind &&
  _wine10_mount /dev/shm /dev/shm --bind
}

# Unmounts everything below ROOT, deepest first (also what an earlier,
# killed run left mounted).
_wine10_unmount_all() {
  local root=$1 m
  [ -d "$root" ] || return 0
  root=$(readlink -f "$root")
  for m in $(awk -v r="$root" '$2 == r || index($2, r "/") == 1 {print $2}' /proc/mounts | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
}

# Deletes a (half-made) chroot, never while anything is still mounted in it:
# its /dev is the host's.
_wine10_remove() {
  local root=$1
  [ -e "$root" ] || return 0
  _wine10_unmount_all "$root"
  if awk -v r="$(readlink -f "$root")" 'index($2, r "/") == 1 {f=1} END {exit !f}' /proc/mounts; then
    _wine10_say "cannot run: $root still has mounts; unmount them first"
    return 1
  fi
  rm -rf "$root"
}

_wine10_register_binfmt() {
  local conf qemu entry magic mask
  local dir=/proc/sys/fs/binfmt_misc
  if [ ! -e "$dir/register" ]; then
    mount -t binfmt_misc binfmt_misc "$dir" 2>/dev/null ||
      { _wine10_say "cannot run: binfmt_misc cannot be mounted"; return 1; }
  fi
  [ -e "$dir/$_wine10_binfmt_name" ] && echo -1 >"$dir/$_wine10_binfmt_name"
  qemu=$ADDON_WINE10_ROOT/usr/bin/qemu-i386
  [ -x "$qemu" ] || qemu=$ADDON_WINE10_ROOT/usr/bin/qemu-i386-static
  [ -x "$qemu" ] || { _wine10_say "cannot run: no qemu-i386 in the chroot"; return 1; }
  conf=$ADDON_WINE10_ROOT/usr/share/qemu/binfmt.d/qemu-i386.conf
  [ -f "$conf" ] || { _wine10_say "cannot run: $conf is missing"; return 1; }
  # :name:type:offset:magic:mask:interpreter:flags
  entry=$(grep -v '^#' "$conf" | head -n 1)
  magic=$(echo "$entry" | cut -d: -f5)
  mask=$(echo "$entry" | cut -d: -f6)
  # F: the interpreter is opened now, so it is found from inside the chroot.
  echo ":$_wine10_binfmt_name:M::$magic:$mask:$qemu:OPF" >"$dir/register" ||
    { _wine10_say "cannot run: the binfmt_misc entry for qemu-i386 was refused"; return 1; }
  _wine10_registered=1
}

_wine10_env() {
  local display=${DISPLAY:-}
  echo PATH=/usr/bin:/bin HOME=/root WINEPREFIX="$WINE10_PREFIX" WINEDEBUG="${WINEDEBUG:--all}" \
    WINEDLLOVERRIDES="mscoree,mshtml=" LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 ${display:+DISPLAY=$display}
}

wine10_run() {
  local env=()
  read -r -a env <<<"$(_wine10_env)"
  while [ $# -gt 0 ] && [[ $1 =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do env+=("$1"); shift; done
  _wine10_unlocked chroot "$ADDON_WINE10_ROOT" env -i "${env[@]}" /usr/bin/wine "$@"
}

_wine10_server() {
  local env=()
  read -r -a env <<<"$(_wine10_env)"
  _wine10_unlocked chroot "$ADDON_WINE10_ROOT" env -i "${env[@]}" /usr/bin/wineserver "$@"
}

wine10_up() {
  if [ "$(id -u)" != 0 ]; then _wine10_say "cannot run: it needs root (chroot, mounts, binfmt_misc)"; return 1; fi
  # One user of the runtime at a time: its mounts and the binfmt entry are
  # the machine's, and wine10_down takes them all away.
  mkdir -p "$(dirname "$ADDON_WINE10_ROOT")"
  exec {_wine10_lock_fd}>"$ADDON_WINE10_ROOT.lock"
  if ! flock -n "$_wine10_lock_fd"; then
    _wine10_say "waiting for another run that uses the Wine 10 runtime"
    flock -w 3600 "$_wine10_lock_fd" || { _wine10_say "cannot run: the runtime stayed in use for an hour"; return 1; }
  fi
  _wine10_holding=1
  _wine10_build || return 1
  _wine10_mount_system || return 1
  _wine10_mount "$_wine10_project" "$_wine10_project" --bind || return 1
  if [ -d /tmp/.X11-unix ]; then _wine10_mount /tmp/.X11-unix /tmp/.X11-unix --bind || return 1; fi
  _wine10_register_binfmt || return 1
  mkdir -p "$(dirname "$WINE10_PREFIX")"
  if [ ! -f "$WINE10_PREFIX/.addon-ready" ]; then
    rm -rf "$WINE10_PREFIX"
    wine10_run wineboot -i >/dev/null 2>&1
    _wine10_server -w
    # A crash ends the program instead of waiting in a dialog; Wine draws
    # the title bar itself, so that screenshots show one.
    wine10_run reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wine10_run reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
    _wine10_server -w
    [ -d "$WINE10_PREFIX/drive_c/windows/syswow64" ] ||
      { _wine10_say "cannot run: the Wine 10 prefix has no 32-bit half"; return 1; }
    touch "$WINE10_PREFIX/.addon-ready"
  fi
  _wine10_server -p
  wine10_run wineboot </dev/null >/dev/null 2>&1
  return 0
}

wine10_new_session() {
  _wine10_server -k >/dev/null 2>&1 || true
  _wine10_server -w >/dev/null 2>&1 || true
  _wine10_server -p
}

wine10_down() {
  # Only the run that holds the runtime takes it down.
  [ "$_wine10_holding" = 1 ] || return 0
  if [ -d "$ADDON_WINE10_ROOT/usr/bin" ] && mountpoint -q "$ADDON_WINE10_ROOT/proc"; then
    _wine10_server -k >/dev/null 2>&1 || true
  fi
  if [ "$_wine10_registered" = 1 ] && [ -e "/proc/sys/fs/binfmt_misc/$_wine10_binfmt_name" ]; then
    echo -1 >"/proc/sys/fs/binfmt_misc/$_wine10_binfmt_name" || true
    _wine10_registered=0
  fi
  _wine10_unmount_all "$ADDON_WINE10_ROOT"
  _wine10_mounts=()
  exec {_wine10_lock_fd}>&-
  _wine10_lock_fd=""
  _wine10_holding=0
}
