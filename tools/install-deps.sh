#!/usr/bin/env bash
# Installs what building, running, testing and packaging Carrelix need on Debian 12 (run as
# root). Safe to run again: apt-get skips what is already there. When another apt or dpkg
# holds its locks (an automatic update just after boot, another terminal), waits for it, up
# to five minutes, instead of failing.
set -euo pipefail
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

apt_get update
apt_get install -y --no-install-recommends \
  cmake make g++ clang libclang-rt-14-dev pkg-config \
  zlib1g-dev libdeflate-dev libisal-dev libpng-dev libgtest-dev googletest libbenchmark-dev \
  qt6-base-dev qt6-translations-l10n libgl-dev fonts-dejavu-core \
  dpkg-dev file desktop-file-utils lintian \
  xvfb xauth \
  libjs-leaflet chromium python3 \
  libvips-tools imagemagick time parallel libspng-dev libstb-dev
# libjs-leaflet: the pyramid's viewer page copies Leaflet. chromium, python3 and npm: the viewer
# tests open pyramids in a real browser served from 127.0.0.1 (OpenSeadragon comes from npm,
# fetched by the test into the build folder). libvips-tools, imagemagick, time: the benchmarks
# (the big photographs, the peers vips dzsave and ImageMagick, CPU time and peak memory);
# libspng-dev, libstb-dev: the decoding benchmark's peers libspng and stb_image.
# parallel: the test that spreads a collection over GNU parallel, as the README shows.
# npm: Debian's package only where no npm is installed; the Node.js of the machine image brings
# its own and conflicts with Debian's.
if ! command -v npm >/dev/null 2>&1; then
  apt_get install -y --no-install-recommends npm
fi
