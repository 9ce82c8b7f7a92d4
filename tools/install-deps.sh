#!/usr/bin/env bash
# Installs what building and running Carrelix need on Debian 12 (run as root): the compilers,
# CMake, the libraries the programs link, Qt 6, the font and the translations the window reads,
# Leaflet for the pyramid's viewer page, and what `cpack -G DEB` runs. Nothing of the tests or
# the benchmarks: tools/install-test-deps.sh adds those. Safe to run again: apt-get skips what
# is already there.
set -euo pipefail
. "$(dirname "$0")/apt-lib.sh"

apt_get update
apt_get install -y --no-install-recommends \
  cmake make g++ pkg-config \
  zlib1g-dev libdeflate-dev libisal-dev libwebp-dev libjpeg62-turbo-dev libturbojpeg0-dev \
  qt6-base-dev qt6-translations-l10n libgl-dev fonts-dejavu-core \
  libjs-leaflet \
  dpkg-dev file
# qt6-translations-l10n: Qt's own dialogs in French; fonts-dejavu-core: the window's font.
# libjs-leaflet: `--visionneuse` copies Leaflet beside the pyramid. dpkg-dev and file: cpack's
# Debian package (dpkg-shlibdeps finds the packages of the libraries the programs link).
