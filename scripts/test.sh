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

step "native"
cmake --preset native
cmake --build --preset native
ctest --preset native

step "AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan

step "ThreadSanitizer (address-space randomisation off, which TSan needs on some kernels)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan
setarch "$(uname -m)" -R ctest --preset tsan

step "fuzzing"
./scripts/fuzz.sh

step "Windows DLL under Wine (the tests start and stop their own Wine session)"
cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows

step "the page: WebAssembly, then its browser tests in headless Chromium"
cmake --preset web >/dev/null
cmake --build --preset web
ctest --preset web

step "benchmark build"
cmake --preset bench >/dev/null
cmake --build --preset bench
