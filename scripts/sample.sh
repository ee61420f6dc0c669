#!/usr/bin/env bash
# The main job on the sample picture: builds the plug-in and its programs,
# saves samples/sample.bmp as an ECG and EPL pair through the plug-in, and
# writes a PNG preview of what was saved.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

./scripts/install-deps.sh native
cmake --preset native >/dev/null
cmake --build --preset native >/dev/null

out=build/sample
mkdir -p "$out"
bin=build/native/bin
"$bin/eel-save" --yes -o "$out/SAMPLE.ECG" samples/sample.bmp
"$bin/eel-view" --force "$out/SAMPLE.ECG" -o "$out/SAMPLE.png"
echo "image file:   $out/SAMPLE.ECG"
echo "palette file: $out/SAMPLE.EPL"
echo "preview:      $out/SAMPLE.png"
