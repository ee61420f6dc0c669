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
# libpng read off the programs; libheif, which they load when a HEIF file
# is read, named by the package itself.
for library in libpng libheif; do
  case "$depends" in
    *"$library"*) ;;
    *) echo "the package does not depend on $library" >&2; exit 1 ;;
  esac
done
for f in usr/bin/eel-save usr/bin/eel-view usr/lib/vostrel/vostrel.so usr/lib/vostrel/libeelmsgbox.so \
         usr/share/man/man1/eel-save.1.gz usr/share/man/man1/eel-view.1.gz usr/share/doc/vostrel/LICENSE \
         usr/share/doc/vostrel/copyright usr/share/doc/vostrel/changelog.gz usr/share/doc/vostrel/README; do
  [ -e "$work/root/$f" ] || { echo "the package lacks $f" >&2; exit 1; }
done

# Debian's own checks: no errors (warnings are listed).
if command -v lintian >/dev/null; then
  lintian --allow-root "$deb" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  if grep -q '^E: ' "$work/lintian.log"; then echo "lintian finds errors in the package" >&2; exit 1; fi
else
  echo "lintian is not installed: the package's own checks were not run" >&2
  exit 1
fi

mkdir "$work/out"
cp "$sample" "$work/out/sample.bmp"
env -u LD_LIBRARY_PATH "$work/root/usr/bin/eel-save" "$work/out/sample.bmp"
env -u LD_LIBRARY_PATH "$work/root/usr/bin/eel-view" "$work/out/sample.ECG"
[ "$(stat -c %s "$work/out/sample.EPL")" = 544 ] || { echo "no palette file" >&2; exit 1; }
[ -s "$work/out/sample.ECG.png" ] || { echo "no preview" >&2; exit 1; }
