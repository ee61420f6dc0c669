#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, when missing: the
# native toolchain and test libraries, the MinGW-w64 cross compiler, Wine with
# its 32-bit half, Xvfb, and the locales that give Wine its ANSI code pages.
set -euo pipefail

# With the argument "native", only what the native build and its programs need.
packages=(cmake g++ ninja-build binutils libgtest-dev libpng-dev libjpeg-dev libgif-dev libwebp-dev libtiff-dev libexif-dev libheif-dev liblcms2-dev libdeflate-dev
          pkg-config dpkg-dev file lintian mtools binutils-m68k-linux-gnu)
if [ "${1:-all}" != native ]; then
  packages+=(libbenchmark-dev clang libclang-rt-14-dev
             g++-mingw-w64-i686 wine wine32:i386 xvfb xauth x11-utils imagemagick
             locales fonts-ipafont-gothic unzip emscripten chromium)
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else
    echo "needs root for: $*" >&2
    exit 1
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

[ "${1:-all}" = native ] && exit 0

# The page's module builds its picture readers from Debian's source packages
# (scripts/web-sources.sh): a deb-src entry for each deb entry of the
# machine's own suites, when it has none.
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      as_root tee /etc/apt/sources.list.d/vostrel-deb-src.sources >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      as_root tee /etc/apt/sources.list.d/vostrel-deb-src.list >/dev/null
  fi
  as_root apt-get update -q
fi

# Node.js and npm for the page's browser tests (puppeteer-core): the
# machine's own when it has them, else Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nodejs npm
fi

# The locales that give Wine its ANSI code pages in the tests: ja_JP (932),
# en_US (1252) and zh_TW (950). A fresh machine has none of them.
wanted=()
for l in ja_JP en_US zh_TW; do
  locale -a 2>/dev/null | grep -qix "$l.utf8" || wanted+=("$l")
done
if [ ${#wanted[@]} -gt 0 ]; then
  for l in "${wanted[@]}"; do
    as_root sed -i "s/^# *$l.UTF-8 UTF-8/$l.UTF-8 UTF-8/" /etc/locale.gen
    grep -q "^$l.UTF-8 UTF-8" /etc/locale.gen || echo "$l.UTF-8 UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
  done
  as_root locale-gen >/dev/null
fi
