#!/usr/bin/env bash
# Times the Deep Zoom pyramid of the big photographs in each tile format: carrelix-cli
# --pyramide dzi with its defaults (tiles of 254, overlap 1) and two tasks, against libvips'
# dzsave making the same pyramid (Deep Zoom, 254/1) in the same run:
#   png     carrelix-cli's defaults (level 6, the four filters row by row) vs .png[compression=7,filter=sub]
#   jpeg    --format jpeg (quality 85)                                  vs .jpg[Q=85]
#   webp    --format webp (lossless)                                    vs .webp[lossless]
#   webp80  --format webp --qualite 80                                  vs .webp[Q=80]
# Prints wall time, CPU time, the cores used (CPU over wall), peak memory, output bytes and files
# of each, and the ratios the pyramid aims at: faster than vips (2 x for PNG), less CPU time,
# less memory, at most 5 % more bytes; and, beside them, the time of decoding the picture alone
# (vips avg, which reads every pixel through libpng and adds them up), the floor a pyramid made
# while the file is read cannot go under.
# Then makes the pyramid of a 20000 x 30000 RGBA picture (2.4 GB of samples,
# bench/MakeTallPicture.cpp) in a process whose address space is limited to 512 MiB.
#
# Needs a Release build:
#   cmake -S . -B build-cut-rel -DCMAKE_BUILD_TYPE=Release -DCARRELIX_BUILD_BENCH=ON -DCARRELIX_BUILD_GUI=OFF
#   cmake --build build-cut-rel --target carrelix-cli MakeTallPicture -j2
# and, for the photographs and the peer (benchmark only, never for building or testing):
#   bash tools/install-test-deps.sh (libvips-tools, time)
# Environment: CARRELIX_BUILD (default build-cut-rel), CARRELIX_BIG_PHOTOS (default
# $CARRELIX_BUILD/big-photos, made there by bench/photos/make-big-photos.sh when missing),
# CARRELIX_BENCH_IMAGES (default "big_rgb.png big_rgba.png"), RUNS (best of, default 1),
# CARRELIX_TALL (0 skips the tall picture), CARRELIX_FORMATS (default "png jpeg webp webp80"),
# CARRELIX_VIPS_OWN (1 also runs vips with its own concurrency).
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
TASKS=2

command -v vips >/dev/null 2>&1 || { echo "missing vips: apt-get install -y libvips-tools" >&2; exit 1; }
bench_prepare pyramid-bench "$CLI"

# cores: CPU time over wall time, the share of the machine the run had. On a loaded machine it
# falls below the tasks' count however busy the workers are, and the wall times follow it.
row() {   # NAME
  printf '%-34s %8.2f %8.2f %6.2f %9.1f %10.1f %7d\n' "$1" "$WALL" "$CPU" \
    "$(awk -v c="$CPU" -v w="$WALL" 'BEGIN { print (w > 0) ? c / w : 0 }')" \
    "$(awk -v k="$PEAK_KB" 'BEGIN { print k / 1024 }')" "$(awk -v b="$BYTES" 'BEGIN { print b / 1e6 }')" "$FILES"
}

header() {
  printf '%-34s %8s %8s %6s %9s %10s %7s\n' tool "wall s" "cpu s" cores "peak MiB" "out MB" files
}

FORMATS=${CARRELIX_FORMATS:-png jpeg webp webp80}
VIPS_OWN=${CARRELIX_VIPS_OWN:-0}

# format NAME: sets ARGS (carrelix-cli's), SUFFIX (dzsave's), EXT and FASTER (the time ratio aimed at).
format() {
  case $1 in
    png)    ARGS=();                                SUFFIX=".png[compression=7,filter=sub]"; EXT=png;  FASTER=2 ;;
    jpeg)   ARGS=(--format jpeg);                   SUFFIX=".jpg[Q=85]";                     EXT=jpg;  FASTER=1 ;;
    webp)   ARGS=(--format webp);                   SUFFIX=".webp[lossless]";                EXT=webp; FASTER=1 ;;
    webp80) ARGS=(--format webp --qualite 80);      SUFFIX=".webp[Q=80]";                    EXT=webp; FASTER=1 ;;
    *) echo "unknown format $1" >&2; exit 1 ;;
  esac
}

echo "cores: $(nproc)   load: $(cut -d' ' -f1-3 /proc/loadavg)   Deep Zoom 254/1, $TASKS tasks   runs: best of $RUNS"
for image in $IMAGES; do
  source=$PHOTOS/$image
  name=${image%.png}
  echo
  echo "== $image"
  header
  EXT=none run decode "$WORK/d" vips avg "$source"
  D_WALL=$WALL
  row "decoding alone (vips avg)"
  for fmt in $FORMATS; do
    format "$fmt"
    echo "-- $fmt   (load: $(cut -d' ' -f1-3 /proc/loadavg))"
    run carrelix "$WORK/c" "$CLI" --pyramide dzi "${ARGS[@]}" --taches "$TASKS" --dossier "$WORK/c" "$source"
    C_WALL=$WALL; C_CPU=$CPU; C_PEAK=$PEAK_KB; C_BYTES=$BYTES; C_FILES=$FILES
    row "carrelix-cli ${ARGS[*]:-(png)}"
    run vips "$WORK/v" env VIPS_CONCURRENCY="$TASKS" vips dzsave "$source" "$WORK/v/$name" --suffix "$SUFFIX"
    V_WALL=$WALL; V_CPU=$CPU; V_PEAK=$PEAK_KB; V_BYTES=$BYTES; V_FILES=$FILES
    row "vips dzsave $SUFFIX"
    pairs="concurrency $TASKS:$V_WALL:$V_PEAK"
    if [ "$VIPS_OWN" = 1 ]; then
      run vips "$WORK/v" vips dzsave "$source" "$WORK/v/$name" --suffix "$SUFFIX"
      pairs="$pairs|its own concurrency:$WALL:$PEAK_KB"
      row "vips dzsave (own concurrency)"
    fi

    # Both wrote the same pyramid: the same tiles under the same names.
    if diff <(cd "$WORK/c" && find . -name "*.$EXT" | sort) <(cd "$WORK/v" && find . -name "*.$EXT" | sort) >/dev/null; then
      echo "  same tile names as vips ($C_FILES files)"
    else
      echo "  WARNING: the tile names differ from vips' ($C_FILES vs $V_FILES files)"
    fi
    IFS='|' read -r -a pairlist <<<"$pairs"
    for pair in "${pairlist[@]}"; do
      label=${pair%%:*}; rest=${pair#*:}; vw=${rest%%:*}; vp=${rest#*:}
      awk -v c="$C_WALL" -v v="$vw" -v l="$label" -v f="$FASTER" -v d="$D_WALL" 'BEGIN {
        printf "  %s x faster than vips (%s): %.2f s vs %.2f s (%.2f x; decoding alone %.2f s)  %s\n", f, l, c, v, v / c, d, (f * c <= v) ? "yes" : "NO" }'
      awk -v c="$C_PEAK" -v v="$vp" -v l="$label" 'BEGIN {
        printf "  memory below vips (%s): %.1f MiB vs %.1f MiB (ratio %.2f)  %s\n", l, c / 1024, v / 1024, c / v, (c < v) ? "yes" : "NO" }'
    done
    # The work each did, whatever share of the cores the machine gave it.
    awk -v c="$C_CPU" -v v="$V_CPU" 'BEGIN {
      printf "  CPU time below vips (concurrency '"$TASKS"'): %.2f s vs %.2f s (ratio %.2f)  %s\n", c, v, c / v, (c < v) ? "yes" : "NO" }'
    awk -v c="$C_BYTES" -v v="$V_BYTES" 'BEGIN {
      printf "  bytes at most 5 %% above vips: %.1f MB vs %.1f MB (ratio %.3f)  %s\n", c / 1e6, v / 1e6, c / v, (c <= 1.05 * v) ? "yes" : "NO" }'
    # Where the bytes are: the picture's own level, and the smaller ones together.
    full=$(ls "$WORK/c/${name}_files" | sort -n | tail -n1)
    C_FULL=$(find "$WORK/c/${name}_files/$full" -name "*.$EXT" -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    V_FULL=$(find "$WORK/v/${name}_files/$full" -name "*.$EXT" -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    awk -v l="$full" -v cf="$C_FULL" -v vf="$V_FULL" -v c="$C_BYTES" -v v="$V_BYTES" 'BEGIN {
      printf "    level %d (the picture): %.1f MB vs %.1f MB (ratio %.3f); levels below: %.1f MB vs %.1f MB (ratio %.3f)\n",
             l, cf / 1e6, vf / 1e6, cf / vf, (c - cf) / 1e6, (v - vf) / 1e6, (c - cf) / (v - vf) }'
    rm -rf "$WORK/c" "$WORK/v"
  done
done

# A picture larger than the memory the process may use.
if [ "$TALL" != 0 ]; then
  bench_tall_picture "address space limited to 512 MiB"
  header
  EXT=png run "tall" "$WORK/tall" bash -c 'ulimit -v 524288 && exec "$@"' limited \
    "$CLI" --pyramide dzi --taches "$TASKS" --dossier "$WORK/tall" "$WORK/tall.png"
  row "carrelix-cli --pyramide dzi"
  awk -v p="$PEAK_KB" 'BEGIN {
    band = 20000 * 256 * 4 / 1048576
    printf "  peak %.1f MiB under the 512 MiB limit (a band of the picture: %.1f MiB; the whole picture: %.0f MiB)\n",
           p / 1024, band, 20000 * 30000 * 4 / 1048576 }'
  rm -rf "$WORK/tall"
fi
