#!/usr/bin/env bash
# The README's photograph: a 256 x 256 crop (1:1, no resampling) of the
# astronaut of Debian's python3-skimage sample data (a NASA photograph, in
# the public domain), and what the X680x0 shows of it after eel-save.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bin=build/native/bin
convert /usr/lib/python3/dist-packages/skimage/data/astronaut.png -crop 256x256+128+0 +repage -strip \
  PNG24:docs/astronaut.png
"$bin/eel-save" --yes -o build/astronaut.ECG docs/astronaut.png
"$bin/eel-view" --force -o docs/astronaut-x68k.png build/astronaut.ECG
