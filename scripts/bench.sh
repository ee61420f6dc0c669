#!/usr/bin/env bash
# Builds the release benchmark and runs it: the save against one write() per
# file (the limit) and one fwrite per row with default stdio (the floor), on
# tmpfs, for 64 x 64, 1024 x 1024 and 8192 x 8192 pictures. Prints both ratios.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
cmake --workflow --preset bench >/dev/null
./build/bench/bin/encode_bench --benchmark_color=false "$@"
