#!/usr/bin/env bash
# Builds two large photographic PNGs for benchmarks into the folder given (default: .):
#   big_rgb.png   8007 x 6005, 8-bit RGB,  non-interlaced, zlib level 6, all filters
#   big_rgba.png  8007 x 6005, 8-bit RGBA, the same, alpha = luminance of the picture turned 180 degrees
# Content: a 10 x 10 mosaic of 800 x 600 tiles made from the photographs and the painting beside this
# script (kodim23 is the one of the test fixtures, tests/Fixtures/photos), each in
# one of four orientations, so that no tile repeats within a tile row (a repeat inside deflate's
# 32 KiB window would make compression unrealistically easy), then mirror-extended by 7 columns and
# 5 rows so that a 10 x 8 grid leaves a remainder. Deterministic for a given vips version.
# Needs libvips-tools (vips 8.14): a benchmark-only tool.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
FIXTURES=$(cd "$HERE/../../tests/Fixtures/photos" && pwd)
OUT=${1:-.}; mkdir -p "$OUT"; OUT=$(cd "$OUT" && pwd)
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
vips copy "$HERE/kodim02.png" "$T/s0_in.v"
vips copy "$HERE/kodim07.png" "$T/s1_in.v"
vips copy "$FIXTURES/kodim23.png" "$T/s2_in.v"
vips rot  "$HERE/kodim17.png" "$T/s3_in.v" d90
F="$HERE/Fantasy_Digital_Painting.png"          # 1488 x 1486
vips extract_area "$F" "$T/s4_in.v"   0   0 744 743
vips extract_area "$F" "$T/s5_in.v" 744   0 744 743
vips extract_area "$F" "$T/s6_in.v"   0 743 744 743
vips extract_area "$F" "$T/s7_in.v" 744 743 744 743
for s in 0 1 2 3 4 5 6 7; do
  w=$(vipsheader -f width  "$T/s${s}_in.v"); h=$(vipsheader -f height "$T/s${s}_in.v")
  hs=$(awk -v w="$w" 'BEGIN{printf "%.10f", 800/w}'); vs=$(awk -v h="$h" 'BEGIN{printf "%.10f", 600/h}')
  vips resize "$T/s${s}_in.v" "$T/s${s}_r.v" "$hs" --vscale "$vs"
  vips embed "$T/s${s}_r.v" "$T/s${s}_o0.v" 0 0 800 600 --extend copy
  vips flip "$T/s${s}_o0.v" "$T/s${s}_o1.v" horizontal
  vips flip "$T/s${s}_o0.v" "$T/s${s}_o2.v" vertical
  vips rot  "$T/s${s}_o0.v" "$T/s${s}_o3.v" d180
done
list=""; for i in $(seq 0 99); do list="$list $T/s$((i % 8))_o$(((i / 8) % 4)).v"; done
vips arrayjoin "${list# }" "$T/mosaic.v" --across 10
vips embed "$T/mosaic.v" "$T/rgb.v" 0 0 8007 6005 --extend mirror
vips pngsave "$T/rgb.v" "$OUT/big_rgb.png" --compression 6 --filter all --strip
vips rot "$T/rgb.v" "$T/rot.v" d180
vips colourspace "$T/rot.v" "$T/alpha.v" b-w
vips bandjoin "$T/rgb.v $T/alpha.v" "$T/rgba.v"
vips pngsave "$T/rgba.v" "$OUT/big_rgba.png" --compression 6 --filter all --strip
ls -l "$OUT/big_rgb.png" "$OUT/big_rgba.png"
