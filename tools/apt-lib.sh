# Sourced by install-deps.sh and install-test-deps.sh: apt-get that waits for another apt.
# When another apt or dpkg holds its locks (an automatic update just after boot, another
# terminal), waits for it, up to five minutes, instead of failing.
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

# dpkg's lock is waited for by apt itself; the package lists' and the download folder's locks
# are not, so a command refused for a lock is tried again every five seconds.
waitSeconds=300
apt_get() {
  local log deadline=$((SECONDS + waitSeconds))
  log=$(mktemp)
  until $SUDO apt-get -o DPkg::Lock::Timeout="$waitSeconds" "$@" 2>"$log"; do
    cat "$log" >&2
    if ! grep -q 'Could not get lock\|Unable to lock' "$log" || [ "$SECONDS" -ge "$deadline" ]; then
      rm -f "$log"
      return 1
    fi
    echo "install-deps: apt is busy, trying again in 5 s" >&2
    sleep 5
  done
  cat "$log" >&2
  rm -f "$log"
}
