#!/usr/bin/env bash
# Times the 10 x 8 cut of the big photographs: carrelix-cli with one task, two tasks and one
# task per core, ImageMagick and libvips when installed, and the floor (Sub filter + zlib level
# 7 over the same tiles, no PNG framing, one thread: bench/CutFloorBench.cpp). Prints wall time,
# CPU time (user + sys), peak memory and output bytes of each, and their ratios to the floor.
# Then cuts a 20000 x 30000 RGBA picture (2.4 GB of samples, bench/MakeTallPicture.cpp) 10 x 100
# and checks the banded cut's peak memory against two bands and the tiles being written.
# carrelix-cli runs with its default engine, libdeflate; the same cut with --moteur zlib (one
# task and one per core) gives the zlib engine's time and bytes beside it.
# CARRELIX_BASELINE_CLI names another carrelix-cli (an earlier build, say) run beside this one
# with two tasks, for the time and memory ratios of a change.
#
# Needs a Release build with benchmarks:
#   cmake -S . -B build-cut-rel -DCMAKE_BUILD_TYPE=Release -DCARRELIX_BUILD_BENCH=ON -DCARRELIX_BUILD_GUI=OFF
#   cmake --build build-cut-rel --target carrelix-cli CutFloorBench MakeTallPicture -j2
# and, for the photographs and the peers (benchmark only, never for building or testing):
#   bash tools/install-test-deps.sh (libvips-tools, imagemagick, time)
# Environment: CARRELIX_BUILD (default build-cut-rel), CARRELIX_BIG_PHOTOS (default
# $CARRELIX_BUILD/big-photos, made there by bench/photos/make-big-photos.sh when missing),
# CARRELIX_BENCH_IMAGES (default "big_rgb.png big_rgba.png"), RUNS (best of, default 1),
# CARRELIX_BASELINE_CLI (none by default), CARRELIX_TALL (0 skips the tall picture).
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
FLOOR=$BUILD/CutFloorBench
BASELINE=${CARRELIX_BASELINE_CLI:-}
CORES=$(nproc)
COLUMNS=10
ROWS=8
LEVEL=7

bench_prepare cut-bench "$CLI" "$FLOOR"

# A real ImageMagick, not a stand-in that only converts to PPM.
MAGICK=""
for candidate in magick /usr/bin/convert convert; do
  if "$candidate" -version 2>/dev/null | grep -q '^Version: ImageMagick'; then MAGICK=$candidate; break; fi
done
VIPS=""
command -v vips >/dev/null 2>&1 && VIPS=vips

# Width and height from the IHDR chunk.
dimensions() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d %d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

# same_files A B: the two folders hold the same files, byte for byte (cmp stops at the first
# difference; the pipe it leaves behind is not an error).
same_files() {
  cmp -s <(cd "$1" && find . -type f | sort | xargs -r cat 2>/dev/null) \
         <(cd "$2" && find . -type f | sort | xargs -r cat 2>/dev/null) 2>/dev/null
}

row() {   # NAME
  printf '%-26s %8.2f %8.2f %9.1f %10.1f %6d %8.2f %8.2f\n' "$1" "$WALL" "$CPU" \
    "$(awk -v k="$PEAK_KB" 'BEGIN { print k / 1024 }')" "$(awk -v b="$BYTES" 'BEGIN { print b / 1e6 }')" "$FILES" \
    "$(awk -v w="$WALL" -v f="$FLOOR_S" 'BEGIN { print w / f }')" "$(awk -v c="$CPU" -v f="$FLOOR_CPU" 'BEGIN { print c / f }')"
}

echo "cores: $CORES   load: $(cut -d' ' -f1-3 /proc/loadavg)   grid: ${COLUMNS} x ${ROWS}   zlib level $LEVEL, Sub   runs: best of $RUNS"
for image in $IMAGES; do
  source=$PHOTOS/$image
  read -r width height < <(dimensions "$source")
  tw=$((width / COLUMNS)); th=$((height / ROWS))
  gw=$((width / tw * tw)); gh=$((height / th * th))
  echo
  echo "== $image: $width x $height, tiles $tw x $th, $((width / tw)) x $((height / th)) tiles"

  # The floor, timed inside the tool (decode apart), wall and CPU; bytes from the same run.
  "$FLOOR" --floor "$source" "$COLUMNS" "$ROWS" "$LEVEL" >"$WORK/floor"
  read -r DECODE_S DECODE_CPU FLOOR_S FLOOR_CPU FLOOR_BYTES <"$WORK/floor"
  printf '%-26s %8s %8s %9s %10s %6s %8s %8s\n' tool "wall s" "cpu s" "peak MiB" "out MB" files "wall/fl" "cpu/fl"
  WALL=$FLOOR_S; CPU=$FLOOR_CPU; PEAK_KB=0; BYTES=$FLOOR_BYTES; FILES=0
  row "floor (zlib only)"
  WALL=$DECODE_S; CPU=$DECODE_CPU; BYTES=0
  row "decode (libpng)"

  for j in 1 "$CORES"; do
    run "zlib $j" "$WORK/z$j" "$CLI" --moteur zlib --taches "$j" --niveau "$LEVEL" --filtres sub --dossier "$WORK/z$j" "$source"
    row "carrelix-cli zlib --taches $j"
  done
  ZJ_WALL=$WALL; ZLIB_BYTES=$BYTES
  run "carrelix 1" "$WORK/c1" "$CLI" --taches 1 --niveau "$LEVEL" --filtres sub --dossier "$WORK/c1" "$source"
  C1_WALL=$WALL; C1_CPU=$CPU; C1_PEAK=$PEAK_KB
  row "carrelix-cli --taches 1"
  run "carrelix J" "$WORK/cj" "$CLI" --taches "$CORES" --niveau "$LEVEL" --filtres sub --dossier "$WORK/cj" "$source"
  CJ_WALL=$WALL; CJ_PEAK=$PEAK_KB; C_BYTES=$BYTES
  row "carrelix-cli --taches $CORES"
  if [ "$CORES" -ne 2 ]; then
    run "carrelix 2" "$WORK/c2" "$CLI" --taches 2 --niveau "$LEVEL" --filtres sub --dossier "$WORK/c2" "$source"
    row "carrelix-cli --taches 2"
  fi
  C2_WALL=$WALL; C2_PEAK=$PEAK_KB
  B2_WALL=""
  if [ -n "$BASELINE" ]; then
    run "baseline 2" "$WORK/b2" "$BASELINE" --taches 2 --niveau "$LEVEL" --filtres sub --dossier "$WORK/b2" "$source"
    B2_WALL=$WALL; B2_PEAK=$PEAK_KB
    row "baseline --taches 2"
    if same_files "$WORK/c1" "$WORK/b2"; then
      echo "  (the baseline wrote the same files as the default engine)"
    elif same_files "$WORK/z1" "$WORK/b2"; then
      echo "  (the baseline wrote the same files as the zlib engine)"
    else
      echo "  (the baseline's files differ from both engines': another engine or zlib strategy)"
    fi
  fi
  if same_files "$WORK/c1" "$WORK/cj"; then
    echo "  (--taches 1 and --taches $CORES wrote identical files)"
  else
    echo "  WARNING: --taches 1 and --taches $CORES files differ"
  fi

  VIPS_WALL=""
  if [ -n "$VIPS" ]; then
    run vips "$WORK/vips" vips dzsave "$source" "$WORK/vips/tiles" --depth one --tile-size "$tw" --overlap 0 \
      --suffix ".png[compression=$LEVEL,filter=sub]"
    VIPS_WALL=$WALL; VIPS_PEAK=$PEAK_KB
    row "vips dzsave (${tw}x${tw})"
  else
    echo "  (libvips not installed: apt-get install -y libvips-tools)"
  fi
  if [ -n "$MAGICK" ]; then
    run magick "$WORK/im" $MAGICK "$source" -crop "${gw}x${gh}+0+0" +repage -crop "${tw}x${th}" +repage +adjoin \
      -define png:compression-level="$LEVEL" -define png:compression-filter=1 -define png:compression-strategy=0 \
      -strip "$WORK/im/%d.png"
    row "ImageMagick convert -crop"
  else
    echo "  (ImageMagick not installed: apt-get install -y imagemagick)"
  fi

  # Web and training tiles: 256 x 256 with an overlap of 1, two tasks, against vips dzsave
  # writing the same single level.
  run "size 2" "$WORK/s2" "$CLI" --taches 2 --taille 256 --chevauchement 1 --niveau "$LEVEL" --filtres sub \
    --dossier "$WORK/s2" "$source"
  S2_WALL=$WALL; S2_CPU=$CPU; S2_PEAK=$PEAK_KB
  row "--taille 256 --chev. 1 (2)"
  VS_WALL=""
  if [ -n "$VIPS" ]; then
    run "vips 256" "$WORK/vs" vips dzsave "$source" "$WORK/vs/tiles" --depth one --tile-size 256 --overlap 1 \
      --suffix ".png[compression=$LEVEL,filter=sub]"
    VS_WALL=$WALL; VS_PEAK=$PEAK_KB
    row "vips dzsave 256/1"
  fi

  # The targets.
  channels=$(od -An -tu1 -j25 -N1 "$source" | awk '{ print ($1 == 6) ? 4 : 3 }')
  store_mb=$(awk -v w="$width" -v h="$height" -v c="$channels" 'BEGIN { print w * h * c / 1048576 }')
  tile_mb=$(awk -v w="$tw" -v h="$th" 'BEGIN { print w * h * 4 / 1048576 }')
  echo "targets (wall times suffer when other work shares the cores; CPU times do not):"
  awk -v c="$C1_WALL" -v f="$FLOOR_S" -v d="$DECODE_S" 'BEGIN {
    printf "  1 task   : %.2f s <= 1.05 x floor + decode = %.2f s  %s   (wall)\n", c, 1.05 * f + d, (c <= 1.05 * f + d) ? "yes" : "NO" }'
  awk -v c="$C1_CPU" -v f="$FLOOR_CPU" -v d="$DECODE_CPU" 'BEGIN {
    printf "  1 task   : %.2f s <= 1.05 x floor + decode = %.2f s  %s   (CPU)\n", c, 1.05 * f + d, (c <= 1.05 * f + d) ? "yes" : "NO" }'
  awk -v c="$CJ_WALL" -v f="$FLOOR_S" -v j="$CORES" 'BEGIN {
    printf "  %d tasks  : %.2f s <= 0.55 x floor = %.2f s  %s\n", j, c, 0.55 * f, (c <= 0.55 * f) ? "yes" : "NO" }'
  [ -n "$VIPS_WALL" ] && awk -v c="$CJ_WALL" -v v="$VIPS_WALL" 'BEGIN {
    printf "  faster than vips: %.2f s vs %.2f s  %s\n", c, v, (c < v) ? "yes" : "NO" }'
  awk -v z="$ZJ_WALL" -v f="$FLOOR_S" -v j="$CORES" 'BEGIN {
    printf "  zlib engine, %d tasks: %.2f s = %.3f x floor\n", j, z, z / f }'
  awk -v c="$C2_WALL" -v f="$FLOOR_S" 'BEGIN {
    printf "  2 tasks  : %.2f s <= 0.18 x floor = %.2f s  %s   (%.3f x floor)\n", c, 0.18 * f, (c <= 0.18 * f) ? "yes" : "NO", c / f }'
  [ -n "$VIPS_WALL" ] && awk -v c="$C2_WALL" -v v="$VIPS_WALL" 'BEGIN {
    printf "  2 tasks 4 x faster than vips: %.2f s vs %.2f s (%.2f x)  %s\n", c, v, v / c, (4 * c <= v) ? "yes" : "NO" }'
  awk -v l="$C_BYTES" -v z="$ZLIB_BYTES" 'BEGIN {
    printf "  tile bytes <= the zlib engine'"'"'s: %d vs %d (%.4f)  %s\n", l, z, l / z, (l <= z) ? "yes" : "NO" }'
  band_mb=$(awk -v w="$width" -v h="$th" -v c="$channels" 'BEGIN { print w * h * c / 1048576 }')
  for pair in "1:$C1_PEAK" "2:$C2_PEAK" "$CORES:$CJ_PEAK"; do
    j=${pair%%:*}; peak=${pair#*:}
    awk -v p="$peak" -v b="$band_mb" -v t="$tile_mb" -v j="$j" -v s="$store_mb" 'BEGIN {
      limit = 2 * b + (j + 1) * t + 16
      printf "  memory, %d task(s): %.1f MiB <= 2 bands x %.1f + %d tiles x %.1f + 16 = %.1f MiB  %s   (whole store: %.1f MiB)\n",
             j, p / 1024, b, j + 1, t, limit, (p / 1024 <= limit) ? "yes" : "NO", s }'
  done
  [ -n "${VIPS_PEAK:-}" ] && awk -v c="$C2_PEAK" -v v="$VIPS_PEAK" 'BEGIN {
    printf "  2 tasks below vips in memory: %.1f MiB vs %.1f MiB (ratio %.2f)  %s\n", c / 1024, v / 1024, c / v, (c < v) ? "yes" : "NO" }'
  awk -v s="$S2_WALL" -v c="$C2_WALL" -v sc="$S2_CPU" 'BEGIN {
    printf "  256 x 256 tiles, overlap 1, 2 tasks, as fast as the 10 x 8 cut: %.2f s vs %.2f s (ratio %.2f, CPU %.2f s)  %s\n",
           s, c, s / c, sc, (s <= c) ? "yes" : "NO" }'
  [ -n "$VS_WALL" ] && awk -v s="$S2_WALL" -v v="$VS_WALL" -v sp="$S2_PEAK" -v vp="$VS_PEAK" 'BEGIN {
    printf "  256 x 256 tiles vs vips dzsave --depth one: time %.2f s vs %.2f s (%.2f x faster), memory %.1f vs %.1f MiB  %s\n",
           s, v, v / s, sp / 1024, vp / 1024, (sp < vp) ? "yes" : "NO" }'
  [ -n "$B2_WALL" ] && awk -v c="$C2_WALL" -v b="$B2_WALL" -v cp="$C2_PEAK" -v bp="$B2_PEAK" 'BEGIN {
    printf "  2 tasks vs baseline: time %.2f s vs %.2f s (ratio %.2f), memory %.1f vs %.1f MiB (ratio %.2f)\n",
           c, b, c / b, cp / 1024, bp / 1024, cp / bp }'
  VIPS_PEAK=""
done

# A picture larger than many machines' memory: only two bands of it may be held.
if [ "$TALL" != 0 ]; then
  bench_tall_picture "tiles 2000 x 300, 10 x 100 tiles"
  echo "  file: $(awk -v b="$(stat -c %s "$WORK/tall.png")" 'BEGIN { printf "%.1f MB", b / 1e6 }')"
  printf '%-26s %8s %8s %9s %10s %6s\n' tool "wall s" "cpu s" "peak MiB" "out MB" files
  for j in 1 "$CORES"; do
    run "tall $j" "$WORK/tall$j" "$CLI" --taches "$j" --colonnes 10 --lignes 100 --niveau "$LEVEL" --filtres sub \
      --dossier "$WORK/tall$j" "$WORK/tall.png"
    printf '%-26s %8.2f %8.2f %9.1f %10.1f %6d\n' "carrelix-cli --taches $j" "$WALL" "$CPU" \
      "$(awk -v k="$PEAK_KB" 'BEGIN { print k / 1024 }')" "$(awk -v b="$BYTES" 'BEGIN { print b / 1e6 }')" "$FILES"
    awk -v p="$PEAK_KB" -v j="$j" 'BEGIN {
      b = 20000 * 300 * 4 / 1048576; t = 2000 * 300 * 4 / 1048576; limit = 2 * b + (j + 1) * t + 16
      printf "  memory, %d task(s): %.1f MiB <= 2 bands x %.1f + %d tiles x %.1f + 16 = %.1f MiB  %s   (whole store: %.0f MiB)\n",
             j, p / 1024, b, j + 1, t, limit, (p / 1024 <= limit) ? "yes" : "NO", 20000 * 30000 * 4 / 1048576 }'
    rm -rf "$WORK/tall$j"
  done
fi
