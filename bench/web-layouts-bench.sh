#!/usr/bin/env bash
# Times the pyramids of the other web layouts (IIIF 3 and 2.1, Zoomify, Google) of the big
# photographs, in PNG and JPEG, with two tasks, each against libvips' dzsave writing the same
# layout in the same run, beside Deep Zoom against dzsave as bench/pyramid-bench.sh times it:
#   dzi      --pyramide dzi (254/1)      vs dzsave (Deep Zoom, 254/1)
#   iiif     --pyramide iiif (512)       vs dzsave --layout iiif3 --tile-size 512 --overlap 0
#   iiif2    --pyramide iiif2 (512)      vs dzsave --layout iiif --tile-size 512 --overlap 0
#   zoomify  --pyramide zoomify (256)    vs dzsave --layout zoomify (256/0)
#   google   --pyramide google (256)     vs dzsave --layout google (256/0)
# PNG: carrelix-cli's defaults against .png[compression=7,filter=sub]; JPEG: --format jpeg
# (quality 85) against .jpg[Q=85]. Prints wall time, CPU time, peak memory, output bytes and
# files of each, and the ratio of vips' time to carrelix-cli's (above 1: carrelix-cli is faster),
# which for every layout should be at least Deep Zoom's of the same run.
#
# Needs the Release build of bench/pyramid-bench.sh (CARRELIX_BUILD, default build-cut-rel) and
# vips (libvips-tools), /usr/bin/time. Environment as bench/pyramid-bench.sh: CARRELIX_BIG_PHOTOS,
# CARRELIX_BENCH_IMAGES, RUNS; CARRELIX_LAYOUTS (default "dzi iiif iiif2 zoomify google"),
# CARRELIX_FORMATS (default "png jpeg").
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
TASKS=2

command -v vips >/dev/null 2>&1 || { echo "missing vips: apt-get install -y libvips-tools" >&2; exit 1; }
bench_prepare web-layouts-bench "$CLI"

row() {   # NAME
  printf '%-44s %8.2f %8.2f %9.1f %10.1f %7d\n' "$1" "$WALL" "$CPU" \
    "$(awk -v k="$PEAK_KB" 'BEGIN { print k / 1024 }')" "$(awk -v b="$BYTES" 'BEGIN { print b / 1e6 }')" "$FILES"
}

LAYOUTS=${CARRELIX_LAYOUTS:-dzi iiif iiif2 zoomify google}
FORMATS=${CARRELIX_FORMATS:-png jpeg}

# layout NAME: sets VIPS_LAYOUT (dzsave's options for the same layout).
layout() {
  case $1 in
    dzi)     VIPS_LAYOUT=() ;;
    iiif)    VIPS_LAYOUT=(--layout iiif3 --tile-size 512 --overlap 0) ;;
    iiif2)   VIPS_LAYOUT=(--layout iiif --tile-size 512 --overlap 0) ;;
    zoomify) VIPS_LAYOUT=(--layout zoomify --tile-size 256 --overlap 0) ;;
    google)  VIPS_LAYOUT=(--layout google --tile-size 256 --overlap 0) ;;
    *) echo "unknown layout $1" >&2; exit 1 ;;
  esac
}

# format NAME: sets ARGS (carrelix-cli's), SUFFIX (dzsave's) and EXT.
format() {
  case $1 in
    png)  ARGS=();              SUFFIX=".png[compression=7,filter=sub]"; EXT=png ;;
    jpeg) ARGS=(--format jpeg); SUFFIX=".jpg[Q=85]";                     EXT=jpg ;;
    *) echo "unknown format $1" >&2; exit 1 ;;
  esac
}

echo "cores: $(nproc)   load: $(cut -d' ' -f1-3 /proc/loadavg)   $TASKS tasks   runs: best of $RUNS"
for image in $IMAGES; do
  source=$PHOTOS/$image
  name=${image%.png}
  for fmt in $FORMATS; do
    format "$fmt"
    echo
    echo "== $image, $fmt"
    printf '%-44s %8s %8s %9s %10s %7s\n' tool "wall s" "cpu s" "peak MiB" "out MB" files
    for kind in $LAYOUTS; do
      layout "$kind"
      echo "-- $kind   (load: $(cut -d' ' -f1-3 /proc/loadavg))"
      run carrelix "$WORK/c" "$CLI" --pyramide "$kind" "${ARGS[@]}" --taches "$TASKS" --dossier "$WORK/c" "$source"
      C_WALL=$WALL; C_PEAK=$PEAK_KB; C_BYTES=$BYTES
      row "carrelix-cli --pyramide $kind ${ARGS[*]}"
      run vips "$WORK/v" env VIPS_CONCURRENCY="$TASKS" vips dzsave "$source" "$WORK/v/$name" \
        "${VIPS_LAYOUT[@]}" --suffix "$SUFFIX"
      row "vips dzsave ${VIPS_LAYOUT[*]:-(dzi)}"
      awk -v c="$C_WALL" -v v="$WALL" -v cp="$C_PEAK" -v vp="$PEAK_KB" -v cb="$C_BYTES" -v vb="$BYTES" -v k="$kind" 'BEGIN {
        printf "  %s: vips time / carrelix-cli time %.2f; memory ratio %.2f; bytes ratio %.3f\n", k, v / c, cp / vp, cb / vb }'
      rm -rf "$WORK/c" "$WORK/v"
    done
  done
done
