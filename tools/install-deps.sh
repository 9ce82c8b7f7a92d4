#!/usr/bin/env bash
# Installs what building, running and testing Carrelix need on Debian 12 (run as root).
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  cmake make g++ clang libclang-rt-14-dev pkg-config \
  zlib1g-dev libdeflate-dev libpng-dev libgtest-dev googletest libbenchmark-dev \
  qt6-base-dev qt6-translations-l10n libgl-dev fonts-dejavu-core \
  dpkg-dev file desktop-file-utils
# The pyramid's viewer page copies Leaflet; its tests open pyramids in a real browser served
# from 127.0.0.1 (OpenSeadragon itself comes from npm, fetched by the test into the build folder).
$SUDO apt-get install -y --no-install-recommends libjs-leaflet chromium python3
