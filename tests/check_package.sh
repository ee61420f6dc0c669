#!/usr/bin/env bash
# Makes the Debian package of the Linux tools in BUILD_DIR, unpacks it with
# dpkg -x into a folder of its own, and saves and shows the sample picture
# with the unpacked programs alone: they must find the plug-in and the
# stand-in by their own location, not through the build tree.
set -euo pipefail
build="$1"
sample="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/package/vostrel_*.deb)
dpkg -x "$deb" "$work/root"
depends=$(dpkg-deb -f "$deb" Depends)
echo "package: $(basename "$deb"); Depends: $depends"
case "$depends" in
  *libpng*) ;;
  *) echo "the package does not depend on libpng" >&2; exit 1 ;;
esac
for f in usr/bin/eel-save usr/bin/eel-view usr/lib/vostrel/vostrel.so usr/lib/vostrel/libeelmsgbox.so \
         usr/share/man/man1/eel-save.1 usr/share/man/man1/eel-view.1 usr/share/doc/vostrel/LICENSE; do
  [ -e "$work/root/$f" ] || { echo "the package lacks $f" >&2; exit 1; }
done

mkdir "$work/out"
cp "$sample" "$work/out/sample.bmp"
env -u LD_LIBRARY_PATH "$work/root/usr/bin/eel-save" "$work/out/sample.bmp"
env -u LD_LIBRARY_PATH "$work/root/usr/bin/eel-view" "$work/out/sample.ECG"
[ "$(stat -c %s "$work/out/sample.EPL")" = 544 ] || { echo "no palette file" >&2; exit 1; }
[ -s "$work/out/sample.ECG.png" ] || { echo "no preview" >&2; exit 1; }
