#!/bin/sh
# Writes the Debian package's changelog from CHANGELOG.md: one entry a
# release, newest first, its lines as the entry's items. The unreleased
# section is left out.
set -eu
changelog="$1"
maintainer="Vostrel developers <vostrel@example.org>"
awk -v maintainer="$maintainer" '
  function close_entry() {
    if (version != "") {
      cmd = "LC_ALL=C date -u -R -d " date
      cmd | getline stamp; close(cmd)
      print ""; print " -- " maintainer "  " stamp; print ""
    }
    version = ""
  }
  /^## \[/ {
    close_entry()
    v = $0; sub(/^## \[/, "", v); sub(/\].*/, "", v)
    if (v == "Unreleased") next
    version = v; date = $0; sub(/.*\] - /, "", date)
    print "vostrel (" version ") unstable; urgency=medium"; print ""
    next
  }
  version == "" { next }
  /^### / { next }
  /^- / { sub(/^- /, ""); print "  * " $0; next }
  /^  [^ ]/ { sub(/^  /, ""); print "    " $0; next }
  END { close_entry() }
' "$changelog" | sed '$d'
