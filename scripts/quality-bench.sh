#!/usr/bin/env bash
# The colour reducer's quality benchmark, on two sets of photographs from
# Debian packages: the colour photographs of python3-skimage's sample data,
# and the nature photographs of mate-backgrounds (shrunk to fit 768 x 512, so
# that times compare), on which the reducer's constants are chosen; and a
# third set held out, the photographs among plasma-workspace-wallpapers (also
# shrunk), on which nothing is chosen: it only tells how the choices carry
# over to photographs they were not made on. Each is reduced to 256 colours by ours and by peer
# reducers (pngquant, ImageMagick; installed here for the comparison only).
# Every candidate's 256-colour picture goes through our own eel-save and
# eel-view, so all pay the same truncation to 5 bits, and is compared with the
# original: PSNR, PSNR after a blur of sigma 1, SSIM of the luma. Seconds are
# whole processes. A table for each set, with the verdicts against the goals;
# then ours at 4 and 16 times the pixels, with the peak memory. Not part of
# the test command.
#
# scripts/quality-bench.sh [EEL_SAVE_OPTION...]   options for "ours" (e.g. --dither atkinson)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
ours_options=("$@")

./scripts/install-deps.sh native
need=()
for p in pngquant imagemagick python3-skimage mate-backgrounds plasma-workspace-wallpapers time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi
cmake --preset native >/dev/null
cmake --build --preset native >/dev/null
bin="$ROOT/build/native/bin"
skimage=/usr/lib/python3/dist-packages/skimage/data
mate=/usr/share/backgrounds/mate/nature
plasma=/usr/share/wallpapers
# The package's photographs (its other wallpapers are drawn), each at its
# largest of 2560 x 1600.
plasma_photos=(BytheWater ColdRipple ColorfulCups DarkestHour EveningGlow FallenLeaf Grey Kite OneStandsOut Path summer_1am)
sets=(skimage mate-nature plasma-held-out)
declare -A set_photos=(
  [skimage]="$skimage/astronaut.png $skimage/chelsea.png $skimage/coffee.png $skimage/hubble_deep_field.jpg $skimage/ihc.png
             $skimage/motorcycle_left.png $skimage/motorcycle_right.png $skimage/retina.jpg $skimage/rocket.jpg"
  [mate-nature]="$(ls "$mate"/*.jpg | tr '\n' ' ')"
  [plasma-held-out]="$(for n in "${plasma_photos[@]}"; do echo "$plasma/$n/contents/images/2560x1600.jpg"; done | tr '\n' ' ')"
)
declare -A set_source=(
  [skimage]="python3-skimage $(dpkg-query -W -f='${Version}' python3-skimage), its data"
  [mate-nature]="mate-backgrounds $(dpkg-query -W -f='${Version}' mate-backgrounds), backgrounds/mate/nature, shrunk to fit 768 x 512"
  [plasma-held-out]="plasma-workspace-wallpapers $(dpkg-query -W -f='${Version}' plasma-workspace-wallpapers), its photographs, shrunk to fit 768 x 512; held out: nothing is chosen on it"
)
work="$ROOT/build/quality"
rm -rf "$work"
mkdir -p "$work"

# Seconds and peak kilobytes of one whole process.
measure() { /usr/bin/time -f "%e %M" -o "$work/.time" "$@" >/dev/null 2>&1; cat "$work/.time"; }

candidates=(ours ours-none pq-posterize3 pq-posterize3-nofs pq-default imagemagick)
declare -A reduce=(
  [ours]="eel-save ${ours_options[*]}"
  [ours-none]="eel-save --dither none"
  [pq-posterize3]="pngquant --posterize 3"
  [pq-posterize3-nofs]="pngquant --posterize 3 --nofs"
  [pq-default]="pngquant"
  [imagemagick]="convert -colors 256"
)

for set in "${sets[@]}"; do
  mkdir -p "$work/$set/originals"
  for c in "${candidates[@]}"; do mkdir -p "$work/$set/$c"; : >"$work/$set/$c.results"; done
  for photo in ${set_photos[$set]}; do
    name="$(basename "${photo%.*}")"
    [ "$set" = plasma-held-out ] && name="$(basename "$(dirname "$(dirname "$(dirname "$photo")")")")"
    original="$work/$set/originals/$name.png"
    if [ "$set" = skimage ]; then
      convert "$photo" -strip -alpha off "PNG24:$original"
    else
      convert -quiet "$photo" -strip -alpha off -resize '768x512>' "PNG24:$original"
    fi
    for c in "${candidates[@]}"; do
      out="$work/$set/$c/$name"
      case "$c" in
        ours) t=$(measure "$bin/eel-save" --yes "${ours_options[@]}" -o "$out.ECG" "$original") ;;
        ours-none) t=$(measure "$bin/eel-save" --yes --dither none -o "$out.ECG" "$original") ;;
        pq-posterize3) t=$(measure pngquant --force --posterize 3 --output "$out.png" 256 "$original") ;;
        pq-posterize3-nofs) t=$(measure pngquant --force --posterize 3 --nofs --output "$out.png" 256 "$original") ;;
        pq-default) t=$(measure pngquant --force --output "$out.png" 256 "$original") ;;
        imagemagick) t=$(measure convert "$original" -colors 256 "PNG8:$out.png") ;;
      esac
      # The peers' 256-colour pictures are saved as they are (indices kept).
      [ -f "$out.png" ] && "$bin/eel-save" --yes -o "$out.ECG" "$out.png" >/dev/null
      "$bin/eel-view" --force -o "$out.shown.png" "$out.ECG" >/dev/null
      echo "$name $("$bin/quality" "$original" "$out.shown.png") $t" >>"$work/$set/$c.results"
    done
  done
done

mean() { awk -v col="$2" '{s+=$col; n++} END {printf "%.4f", s/n}' "$1"; }
verdict() {  # what, ours, theirs, column, goal
  local d
  d=$(awk -v a="$(mean "$2" "$4")" -v b="$(mean "$3" "$4")" 'BEGIN {printf "%+.4f", a-b}')
  if awk -v d="$d" -v g="$5" 'BEGIN {exit !(d >= g)}'; then echo "  met:     $1 $d (goal >= +$5)"; else echo "  NOT MET: $1 $d (goal >= +$5)"; fi
}
for set in "${sets[@]}"; do
  r="$work/$set"
  echo
  echo "$set: $(echo "${set_photos[$set]}" | wc -w) photographs (${set_source[$set]})"
  echo
  echo "| reducer (256 colours), then eel-save and eel-view | PSNR | PSNR after blur | SSIM | s / picture |"
  echo "|---|---|---|---|---|"
  for c in "${candidates[@]}"; do
    awk -v name="${reduce[$c]}" '{p+=$2; b+=$3; s+=$4; t+=$5; n++}
      END {printf "| %s | %.2f dB | %.2f dB | %.4f | %.3f |\n", name, p/n, b/n, s/n, t/n}' "$r/$c.results"
  done
  echo
  verdict "dithered, PSNR after blur vs pngquant --posterize 3:" "$r/ours.results" "$r/pq-posterize3.results" 3 3
  verdict "dithered, PSNR vs pngquant --posterize 3:" "$r/ours.results" "$r/pq-posterize3.results" 2 0.2
  verdict "dithered, SSIM vs pngquant --posterize 3:" "$r/ours.results" "$r/pq-posterize3.results" 4 0.002
  verdict "undithered, PSNR vs --posterize 3 --nofs:" "$r/ours-none.results" "$r/pq-posterize3-nofs.results" 2 0.75
  verdict "undithered, SSIM vs --posterize 3 --nofs:" "$r/ours-none.results" "$r/pq-posterize3-nofs.results" 4 0
done

[ -n "${QUALITY_ONLY:-}" ] && exit 0
echo
echo "ours at 1, 4 and 16 times the pixels of a 768 x 512 photograph (coffee, enlarged):"
echo "| pixels | s | peak memory | file |"
echo "|---|---|---|---|"
for scale in 1 2 4; do
  size="$((768 * scale))x$((512 * scale))"
  big="$work/big-$scale.png"
  convert "$skimage/coffee.png" -resize "$size!" "PNG24:$big"
  read -r seconds kb < <(measure "$bin/eel-save" --yes "${ours_options[@]}" -o "$work/big-$scale.ECG" "$big")
  echo "| $size | $seconds | $((kb / 1024)) MiB | $(( $(stat -c %s "$big") / 1024 / 1024 )) MiB |"
done
