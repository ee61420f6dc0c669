#!/usr/bin/env bash
# The colour reducer's quality benchmark: the colour photographs of Debian's
# python3-skimage (its sample data), each reduced to 256 colours by ours and
# by peer reducers (pngquant, ImageMagick; installed here for the comparison
# only). Every candidate's 256-colour picture goes through our own eel-save
# and eel-view, so all pay the same truncation to 5 bits, and is compared
# with the original: PSNR, PSNR after a blur of sigma 1, SSIM of the luma.
# Seconds are whole processes. Then ours at 4 and 16 times the pixels, with
# the peak memory. Not part of the test command.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

./scripts/install-deps.sh native
need=()
for p in pngquant imagemagick python3-skimage time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi
cmake --preset native >/dev/null
cmake --build --preset native >/dev/null
bin="$ROOT/build/native/bin"
data=/usr/lib/python3/dist-packages/skimage/data
photos=(astronaut.png chelsea.png coffee.png hubble_deep_field.jpg ihc.png motorcycle_left.png motorcycle_right.png
        retina.jpg rocket.jpg)
work="$ROOT/build/quality"
rm -rf "$work"
mkdir -p "$work/originals"

# Seconds and peak kilobytes of one whole process.
measure() { /usr/bin/time -f "%e %M" -o "$work/.time" "$@" >/dev/null 2>&1; cat "$work/.time"; }

candidates=(ours ours-none pq-posterize3 pq-posterize3-nofs pq-default imagemagick)
declare -A reduce=(
  [ours]="eel-save"
  [ours-none]="eel-save --dither none"
  [pq-posterize3]="pngquant --posterize 3"
  [pq-posterize3-nofs]="pngquant --posterize 3 --nofs"
  [pq-default]="pngquant"
  [imagemagick]="convert -colors 256"
)
for c in "${candidates[@]}"; do mkdir -p "$work/$c"; : >"$work/$c.results"; done

for photo in "${photos[@]}"; do
  name="${photo%.*}"
  original="$work/originals/$name.png"
  convert "$data/$photo" -strip -alpha off "PNG24:$original"
  for c in "${candidates[@]}"; do
    out="$work/$c/$name"
    case "$c" in
      ours) t=$(measure "$bin/eel-save" --yes -o "$out.ECG" "$original") ;;
      ours-none) t=$(measure "$bin/eel-save" --yes --dither none -o "$out.ECG" "$original") ;;
      pq-posterize3) t=$(measure pngquant --force --posterize 3 --output "$out.png" 256 "$original") ;;
      pq-posterize3-nofs) t=$(measure pngquant --force --posterize 3 --nofs --output "$out.png" 256 "$original") ;;
      pq-default) t=$(measure pngquant --force --output "$out.png" 256 "$original") ;;
      imagemagick) t=$(measure convert "$original" -colors 256 "PNG8:$out.png") ;;
    esac
    # The peers' 256-colour pictures are saved as they are (indices kept).
    [ -f "$out.png" ] && "$bin/eel-save" --yes -o "$out.ECG" "$out.png" >/dev/null
    "$bin/eel-view" --force -o "$out.shown.png" "$out.ECG" >/dev/null
    echo "$(basename "$name") $("$bin/quality" "$original" "$out.shown.png") $t" >>"$work/$c.results"
  done
done

echo "photographs: ${photos[*]} (python3-skimage's data, $(dpkg-query -W -f='${Version}' python3-skimage))"
echo
echo "| reducer (256 colours), then eel-save and eel-view | PSNR | PSNR after blur | SSIM | s / picture |"
echo "|---|---|---|---|---|"
for c in "${candidates[@]}"; do
  awk -v name="${reduce[$c]}" '{p+=$2; b+=$3; s+=$4; t+=$5; n++}
    END {printf "| %s | %.2f dB | %.2f dB | %.4f | %.3f |\n", name, p/n, b/n, s/n, t/n}' "$work/$c.results"
done

echo
echo "ours at 1, 4 and 16 times the pixels of a 768 x 512 photograph (coffee, enlarged):"
echo "| pixels | s | peak memory | file |"
echo "|---|---|---|---|"
for scale in 1 2 4; do
  size="$((768 * scale))x$((512 * scale))"
  big="$work/big-$scale.png"
  convert "$data/coffee.png" -resize "$size!" "PNG24:$big"
  read -r seconds kb < <(measure "$bin/eel-save" --yes -o "$work/big-$scale.ECG" "$big")
  echo "| $size | $seconds | $((kb / 1024)) MiB | $(( $(stat -c %s "$big") / 1024 / 1024 )) MiB |"
done
