#!/usr/bin/env bash
# The test command: installs what is missing (Debian 12, as root), builds the
# native library and the 32-bit Windows DLL, and runs the native tests and the
# Windows tests (under Wine, with one Xvfb and one wineserver for the run).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

./scripts/install-deps.sh

cmake --preset native
cmake --build --preset native
ctest --preset native

cmake --preset windows
cmake --build --preset windows
(
  . scripts/wine-env.sh
  trap wine_env_stop EXIT
  start=$(date +%s)
  wine_env_start
  echo "Wine ready in $(( $(date +%s) - start )) s"
  ctest --preset windows
  echo "Windows tests, start-up included: $(( $(date +%s) - start )) s"
)

# The release ZIP holds the DLL and its README, and nothing else.
(cd build/windows && cpack >/dev/null)
listing=$(unzip -Z1 build/windows/vostrel-*-win32.zip | sort | tr '\n' ' ')
if [ "$listing" != "README.txt vostrel.dll " ]; then
  echo "release ZIP holds: $listing" >&2
  exit 1
fi
echo "release: $(ls build/windows/vostrel-*-win32.zip)"
