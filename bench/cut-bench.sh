#!/usr/bin/env bash
# Times the 10 x 8 cut of the big photographs: carrelix-cli with one task and with one task per
# core, with its libdeflate engine (the default) and with --moteur zlib, ImageMagick and libvips
# when installed, and the floor (Sub filter + zlib level 7 over
# the same tiles, no PNG framing, one thread: bench/CutFloorBench.cpp). Prints wall time, CPU
# time (user + sys), peak memory and output bytes of each, and their ratios to the floor.
#
# Needs a Release build with benchmarks:
#   cmake -S . -B build-cut-rel -DCMAKE_BUILD_TYPE=Release -DCARRELIX_BUILD_BENCH=ON -DCARRELIX_BUILD_GUI=OFF
#   cmake --build build-cut-rel --target carrelix-cli CutFloorBench -j2
# and, for the photographs and the peers (benchmark only, never for building or testing):
#   apt-get install -y libvips-tools imagemagick time
# Environment: CARRELIX_BUILD (default build-cut-rel), CARRELIX_BIG_PHOTOS (default
# /work/bigphotos), CARRELIX_BENCH_IMAGES (default "big_rgb.png big_rgba.png"), RUNS (best of, default 1).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=${CARRELIX_BUILD:-$ROOT/build-cut-rel}
PHOTOS=${CARRELIX_BIG_PHOTOS:-/work/bigphotos}
IMAGES=${CARRELIX_BENCH_IMAGES:-big_rgb.png big_rgba.png}
RUNS=${RUNS:-1}
CLI=$BUILD/carrelix-cli
FLOOR=$BUILD/CutFloorBench
CORES=$(nproc)
COLUMNS=10
ROWS=8
LEVEL=7

for tool in "$CLI" "$FLOOR"; do
  [ -x "$tool" ] || { echo "missing $tool: build the Release targets first (see the head of $0)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time: apt-get install -y time" >&2; exit 1; }
for image in $IMAGES; do
  if [ ! -f "$PHOTOS/$image" ]; then
    echo "building the big photographs into $PHOTOS" >&2
    "$ROOT/../shared/images/make-big-photos.sh" "$PHOTOS" >&2
    break
  fi
done

# A real ImageMagick, not a stand-in that only converts to PPM.
MAGICK=""
for candidate in magick /usr/bin/convert convert; do
  if "$candidate" -version 2>/dev/null | grep -q '^Version: ImageMagick'; then MAGICK=$candidate; break; fi
done
VIPS=""
command -v vips >/dev/null 2>&1 && VIPS=vips

WORK=$(mktemp -d "${TMPDIR:-/tmp}/cut-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# Width and height from the IHDR chunk.
dimensions() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d %d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

# run NAME OUTDIR COMMAND...: best wall time of RUNS runs; sets WALL CPU PEAK_KB BYTES.
run() {
  local name=$1 out=$2; shift 2
  local best=""
  for _ in $(seq "$RUNS"); do
    rm -rf "$out"; mkdir -p "$out"
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/time" "$@" >"$WORK/stdout" 2>"$WORK/stderr" \
      || { echo "$name failed:" >&2; cat "$WORK/stderr" >&2; return 1; }
    read -r wall user sys peak < <(tail -n1 "$WORK/time")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$wall; WALL=$wall; CPU=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }'); PEAK_KB=$peak
      BYTES=$(find "$out" -type f -name '*.png' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
      FILES=$(find "$out" -type f -name '*.png' | wc -l)
    fi
  done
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

  declare -A WALL_OF CPU_OF PEAK_OF BYTES_OF
  for engine in zlib libdeflate; do
    run "carrelix $engine 1" "$WORK/$engine-1" "$CLI" --moteur "$engine" --taches 1 --niveau "$LEVEL" --filtres sub \
      --dossier "$WORK/$engine-1" "$source"
    WALL_OF[$engine-1]=$WALL; CPU_OF[$engine-1]=$CPU; PEAK_OF[$engine-1]=$PEAK_KB; BYTES_OF[$engine]=$BYTES
    row "carrelix-cli $engine -j 1"
    run "carrelix $engine J" "$WORK/$engine-j" "$CLI" --moteur "$engine" --taches "$CORES" --niveau "$LEVEL" \
      --filtres sub --dossier "$WORK/$engine-j" "$source"
    WALL_OF[$engine-j]=$WALL; PEAK_OF[$engine-j]=$PEAK_KB
    row "carrelix-cli $engine -j $CORES"
    if cmp -s <(cd "$WORK/$engine-1" && find . -type f | sort | xargs cat) \
              <(cd "$WORK/$engine-j" && find . -type f | sort | xargs cat); then
      echo "  (--taches 1 and --taches $CORES wrote identical files)"
    else
      echo "  WARNING: --taches 1 and --taches $CORES files differ"
    fi
  done
  C1_WALL=${WALL_OF[libdeflate-1]}; C1_CPU=${CPU_OF[libdeflate-1]}; C1_PEAK=${PEAK_OF[libdeflate-1]}
  CJ_WALL=${WALL_OF[libdeflate-j]}; CJ_PEAK=${PEAK_OF[libdeflate-j]}

  VIPS_WALL=""
  if [ -n "$VIPS" ]; then
    run vips "$WORK/vips" vips dzsave "$source" "$WORK/vips/tiles" --depth one --tile-size "$tw" --overlap 0 \
      --suffix ".png[compression=$LEVEL,filter=sub]"
    VIPS_WALL=$WALL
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

  # The targets.
  channels=$(od -An -tu1 -j25 -N1 "$source" | awk '{ print ($1 == 6) ? 4 : 3 }')
  store_mb=$(awk -v w="$width" -v h="$height" -v c="$channels" 'BEGIN { print w * h * c / 1048576 }')
  tile_mb=$(awk -v w="$tw" -v h="$th" 'BEGIN { print w * h * 4 / 1048576 }')
  echo "targets (wall times suffer when other work shares the cores; CPU times do not):"
  awk -v c="$C1_WALL" -v f="$FLOOR_S" -v d="$DECODE_S" 'BEGIN {
    printf "  1 task   : %.2f s <= 1.05 x floor + decode = %.2f s  %s   (wall)\n", c, 1.05 * f + d, (c <= 1.05 * f + d) ? "yes" : "NO" }'
  awk -v c="$C1_CPU" -v f="$FLOOR_CPU" -v d="$DECODE_CPU" 'BEGIN {
    printf "  1 task   : %.2f s <= 1.05 x floor + decode = %.2f s  %s   (CPU)\n", c, 1.05 * f + d, (c <= 1.05 * f + d) ? "yes" : "NO" }'
  awk -v c="${WALL_OF[zlib-j]}" -v f="$FLOOR_S" -v j="$CORES" 'BEGIN {
    printf "  zlib, %d tasks      : %.2f s <= 0.55 x floor = %.2f s  %s\n", j, c, 0.55 * f, (c <= 0.55 * f) ? "yes" : "NO" }'
  awk -v c="$CJ_WALL" -v f="$FLOOR_S" -v j="$CORES" 'BEGIN {
    printf "  libdeflate, %d tasks: %.2f s <= 0.18 x floor = %.2f s  %s   (%.3f x floor)\n", j, c, 0.18 * f,
           (c <= 0.18 * f) ? "yes" : "NO", c / f }'
  [ -n "$VIPS_WALL" ] && awk -v c="$CJ_WALL" -v v="$VIPS_WALL" 'BEGIN {
    printf "  4 x faster than vips: %.2f s vs %.2f s = %.2f x  %s\n", c, v, v / c, (4 * c <= v) ? "yes" : "NO" }'
  awk -v l="${BYTES_OF[libdeflate]}" -v z="${BYTES_OF[zlib]}" 'BEGIN {
    printf "  libdeflate bytes <= zlib bytes: %d vs %d (%.4f)  %s\n", l, z, l / z, (l <= z) ? "yes" : "NO" }'
  for pair in "1:$C1_PEAK" "$CORES:$CJ_PEAK"; do
    j=${pair%%:*}; peak=${pair#*:}
    awk -v p="$peak" -v s="$store_mb" -v t="$tile_mb" -v j="$j" 'BEGIN {
      limit = (s + (j + 1) * t) * 1.10
      printf "  memory, %d task(s): %.1f MiB <= (store %.1f + %d tiles x %.1f) x 1.1 = %.1f MiB  %s\n",
             j, p / 1024, s, j + 1, t, limit, (p / 1024 <= limit) ? "yes" : "NO" }'
  done
done
