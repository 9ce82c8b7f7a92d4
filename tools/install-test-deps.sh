#!/usr/bin/env bash
# Installs what the test suite, CI and the benchmarks need on Debian 12 (run as root): first
# what building and running need (tools/install-deps.sh), then the test-only packages.
set -euo pipefail
here=$(dirname "$0")
bash "$here/install-deps.sh"
. "$here/apt-lib.sh"

apt_get install -y --no-install-recommends \
  libgtest-dev googletest libbenchmark-dev libpng-dev \
  clang libclang-rt-14-dev \
  desktop-file-utils lintian man-db \
  xvfb xauth \
  chromium python3 \
  libvips-tools imagemagick time parallel libspng-dev libstb-dev
# npm, unless the machine has one already: a Node.js that brings its own npm (NodeSource's)
# conflicts with Debian's npm package.
if ! command -v npm >/dev/null 2>&1; then
  apt_get install -y --no-install-recommends npm
fi
# libgtest-dev, googletest: the suite; libpng-dev: the reference decoder of the tests and the
# peer of the benchmarks (libbenchmark-dev). clang, libclang-rt-14-dev: CI's fuzzing run.
# desktop-file-utils, lintian, man-db: the installed tree, the package and the manual pages as
# `man` shows them. xvfb, xauth: the window on a real X server (screenshots). chromium, python3:
# the viewer tests open pyramids in a real browser served from 127.0.0.1 (OpenSeadragon is the
# copy shipped in third_party/openseadragon); npm: the viewer test fetches Leaflet-IIIF, a second
# IIIF client, into the build folder. libvips-tools, imagemagick, time:
# the benchmarks (the big photographs, the peers vips dzsave and ImageMagick, CPU time and peak
# memory); libspng-dev, libstb-dev: the decoding benchmark's peers. parallel: the test that spreads a collection over GNU parallel, as the README shows.
