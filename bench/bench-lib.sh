# What the benchmark scripts share, sourced by them after `set -euo pipefail`: where the build,
# the photographs and the tools are (from the environment each script's head describes), the
# checks and the scratch folder before a run, and run, which times one command.
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=${CARRELIX_BUILD:-$ROOT/build-cut-rel}
PHOTOS=${CARRELIX_BIG_PHOTOS:-$BUILD/big-photos}
IMAGES=${CARRELIX_BENCH_IMAGES:-big_rgb.png big_rgba.png}
RUNS=${RUNS:-1}
TALL=${CARRELIX_TALL:-1}
CLI=$BUILD/carrelix-cli
TALL_MAKER=$BUILD/MakeTallPicture

# bench_prepare NAME TOOL...: stops when a built tool or /usr/bin/time is missing, builds the
# big photographs when one is missing, and makes the scratch folder WORK (NAME.XXXXXX, removed
# on exit).
bench_prepare() {
  local name=$1 tool image; shift
  for tool in "$@"; do
    [ -x "$tool" ] || { echo "missing $tool: build the Release targets first (see the head of $0)" >&2; exit 1; }
  done
  [ -x /usr/bin/time ] || { echo "missing /usr/bin/time: apt-get install -y time" >&2; exit 1; }
  for image in $IMAGES; do
    if [ ! -f "$PHOTOS/$image" ]; then
      echo "building the big photographs into $PHOTOS" >&2
      "$ROOT/bench/photos/make-big-photos.sh" "$PHOTOS" >&2
      break
    fi
  done
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
}

# bench_tall_picture WHAT: makes the 20000 x 30000 RGBA picture of bench/MakeTallPicture.cpp,
# $WORK/tall.png, under a heading that says what the run does with it.
bench_tall_picture() {
  [ -x "$TALL_MAKER" ] || { echo "missing $TALL_MAKER: build the Release targets first" >&2; exit 1; }
  echo
  echo "== tall.png: 20000 x 30000 RGBA (2.4 GB of samples), $1"
  "$TALL_MAKER" "$WORK/tall.png"
}

# run NAME OUTDIR COMMAND...: best wall time of RUNS runs; sets WALL CPU PEAK_KB BYTES FILES.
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
