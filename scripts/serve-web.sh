#!/usr/bin/env bash
# Serves the page (build/web/site, made by `cmake --preset web && cmake
# --build --preset web`) on 127.0.0.1 only: open http://127.0.0.1:8680/ .
# Any static web server serves the folder as well.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
site="$ROOT/build/web/site"
port="${1:-8680}"
if [ ! -f "$site/vostrel.wasm" ]; then
  echo "no page in $site: build it with 'cmake --preset web && cmake --build --preset web'" >&2
  exit 1
fi
echo "serving $site on http://127.0.0.1:$port/"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
