#!/usr/bin/env bash
# Takes the README's screenshot of the replace question: the real box of the
# Windows DLL under Wine, with Japanese fonts from Debian. Needs the windows
# build (cmake --preset windows && cmake --build --preset windows).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
out="${1:-docs/replace-question.png}"
bin="$ROOT/build/windows/bin"

. scripts/wine-env.sh
trap wine_env_stop EXIT
unset DISPLAY
wine_env_start

(cd "$bin" && wine show_question.exe) &
runner=$!
window=""
for _ in $(seq 1 100); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"Vostrel"/ {print $1; exit}')
  [ -n "$window" ] && break
  sleep 0.2
done
if [ -z "$window" ]; then
  echo "the question box did not open" >&2
  exit 1
fi
sleep 1  # let the box paint
import -window "$window" "$out"
kill "$runner" 2>/dev/null || true
echo "wrote $out"
