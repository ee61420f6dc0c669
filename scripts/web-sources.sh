#!/usr/bin/env bash
# The sources of the libraries the page's module reads pictures with, as
# Debian packages them: for each, the source package of the version this
# machine's -dev package has, so that the page and eel-save read with the
# same code. apt-get source takes the .dsc from the archive's signed Sources
# index and dpkg-source checks every file against the .dsc's checksums before
# it unpacks them; nothing prebuilt is used. Needs a deb-src entry
# (scripts/install-deps.sh adds one).
#
#   scripts/web-sources.sh DIR    unpacks them into DIR (kept when already there)
set -euo pipefail
dir="${1:?usage: web-sources.sh DIR}"
mkdir -p "$dir"
cd "$dir"

# -dev package (whose version is taken) and the folder name CMake looks for.
libraries=(zlib1g-dev:zlib libpng-dev:libpng libgif-dev:giflib libjpeg62-turbo-dev:libjpeg-turbo
           libtiff-dev:tiff liblcms2-dev:lcms2 libexif-dev:libexif libwebp-dev:libwebp)

for entry in "${libraries[@]}"; do
  dev="${entry%%:*}" folder="${entry##*:}"
  source=$(dpkg-query -W -f='${source:Package}' "$dev" 2>/dev/null) || {
    echo "web-sources: $dev is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }
  version=$(dpkg-query -W -f='${source:Version}' "$dev")
  if [ -f "$folder.version" ] && [ "$(cat "$folder.version")" = "$source $version" ] && [ -d "$folder" ]; then
    continue
  fi
  rm -rf "$folder" "$folder.version" "$folder.unpack"
  mkdir "$folder.unpack"
  if ! (cd "$folder.unpack" && apt-get source -q --only-source "$source=$version" >apt-source.log 2>&1); then
    cat "$folder.unpack/apt-source.log" >&2
    echo "web-sources: could not fetch the source of $source $version (is there a deb-src entry? scripts/install-deps.sh adds one)" >&2
    exit 1
  fi
  unpacked=$(find "$folder.unpack" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  mv "$unpacked" "$folder"
  rm -rf "$folder.unpack"
  echo "$source $version" >"$folder.version"
  echo "web-sources: $source $version"
done
