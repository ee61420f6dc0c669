#!/usr/bin/env bash
# The test command. Installs what is missing (Debian 12, as root), then:
#   1. the native build and all its tests;
#   2. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the concurrent saves under ThreadSanitizer;
#   4. every fuzz target for FUZZ_SECONDS (30) seconds;
#   5. the 32-bit Windows DLL, its tests under Wine and its release ZIP;
#   6. the page (WebAssembly) and its tests in headless Chromium, its ZIP;
#   7. a build of the benchmark (run it with scripts/bench.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

./scripts/install-deps.sh

step() { printf '\n=== %s\n' "$*"; }

# Each build is a workflow preset (CMakePresets.json): configure, build, test.
step "native"
cmake --workflow --preset native

step "AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --workflow --preset asan

step "ThreadSanitizer (address-space randomisation off, which TSan needs on some kernels)"
setarch "$(uname -m)" -R cmake --workflow --preset tsan

step "fuzzing"
./scripts/fuzz.sh

step "Windows DLL under Wine (the tests start and stop their own Wine session)"
cmake --workflow --preset windows

step "the page: WebAssembly, then its browser tests in headless Chromium"
cmake --workflow --preset web

step "benchmark build"
cmake --workflow --preset bench
