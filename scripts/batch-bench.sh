#!/usr/bin/env bash
# A batch of photographs through eel-save: -j N against -j 1 and against the
# same files split by hand over xargs -P N, at the pictures' own size and
# fitted to the 512 x 512 screen. Medians of ROUNDS runs (3), wall time and
# peak memory (/usr/bin/time), and every pair compared with -j 1's (cmp).
#
#   scripts/batch-bench.sh [COUNT [MEGAPIXELS [JOBS [ROUNDS]]]]   (60 12 8 3)
#
# The photographs are the README's astronaut enlarged to MEGAPIXELS, each
# turned and tinted a little differently, JPEG quality 90 (ImageMagick).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
count="${1:-60}" megapixels="${2:-12}" jobs="${3:-8}" rounds="${4:-3}"
command -v convert >/dev/null || { echo "batch-bench: needs ImageMagick's convert" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "batch-bench: needs /usr/bin/time (Debian's time)" >&2; exit 1; }
save="$ROOT/build/native/bin/eel-save"
[ -x "$save" ] || cmake --workflow --preset native >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The pictures, 4:3.
width=$(awk -v m="$megapixels" 'BEGIN { printf "%d", sqrt(m * 1e6 * 4 / 3) }')
height=$((width * 3 / 4))
mkdir -p "$work/in"
for i in $(seq 1 "$count"); do
  convert "$ROOT/docs/astronaut.png" -resize "${width}x${height}!" -rotate "$((i % 7 - 3))" \
    -modulate 100,$((90 + i % 20)),$((95 + i % 10)) -crop "${width}x${height}+0+0" +repage \
    -quality 90 "$work/in/p$i.jpg"
done
echo "$count photographs of ${width} x ${height}, JPEG; $(nproc) processors"

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# One way of running the batch, ROUNDS times: prints its median seconds and
# peak KiB, and keeps the pairs of the last round in $work/out-NAME.
run() {
  local name="$1"; shift
  local times=() peaks=()
  for _ in $(seq 1 "$rounds"); do
    rm -rf "$work/out-$name"; mkdir "$work/out-$name"
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
      { cat "$work/err" >&2; exit 1; }
    read -r t m <"$work/time"
    times+=("$t"); peaks+=("$m")
  done
  printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)"
}

for size in own screen; do
  opts=()
  [ "$size" = screen ] && opts=(--screen 512x512)
  serial=$(run "serial-$size" "$save" -j 1 "${opts[@]}" -o "$work/out-serial-$size/" "$work"/in/*.jpg)
  parallel=$(run "jobs-$size" "$save" -j "$jobs" "${opts[@]}" -o "$work/out-jobs-$size/" "$work"/in/*.jpg)
  # xargs: one eel-save a picture, N at a time (the peak is of one of them).
  byhand=$(run "xargs-$size" bash -c 'cd "$1/in" && ls | xargs -P "$2" -n1 "$3" "${@:5}" -o "$4/"' \
    bash "$work" "$jobs" "$save" "$work/out-xargs-$size" "${opts[@]}")
  for f in "$work/out-serial-$size"/*; do
    cmp -s "$f" "$work/out-jobs-$size/$(basename "$f")" || { echo "batch-bench: $(basename "$f") differs with -j $jobs" >&2; exit 1; }
  done
  read -r ts ms <<<"$serial"; read -r tp mp <<<"$parallel"; read -r tx mx <<<"$byhand"
  awk -v s="$size" -v ts="$ts" -v tp="$tp" -v tx="$tx" -v ms="$ms" -v mp="$mp" -v mx="$mx" -v j="$jobs" 'BEGIN {
    printf "%-6s -j 1 %.2f s (%d MiB)  -j %d %.2f s (%d MiB)  xargs -P%d %.2f s (%d MiB each)  -j %d / xargs %.2f  -j 1 / -j %d %.2f\n",
      s, ts, ms / 1024, j, tp, mp / 1024, j, tx, mx / 1024, j, tp / tx, j, ts / tp }'
done
echo "every pair of -j $jobs equal to -j 1's"
