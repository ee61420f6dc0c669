#!/usr/bin/env bash
# Builds everything and runs every test. On a fresh Debian machine it first
# installs what the build and the tests need (as root, through apt-get).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake --preset native
cmake --build --preset native
ctest --preset native
