#!/usr/bin/env bash
# The Windows tests' Wine session, as test fixtures:
#   wine-session.sh start        a display, a wineserver and a prefix set up
#   wine-session.sh run PROGRAM  runs PROGRAM under Wine in that session
#   wine-session.sh stop         ends the session
# With VOSTREL_FSIZE set, PROGRAM runs under that file-size limit in bytes
# (writes past it fail instead of killing the program).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
. "$ROOT/scripts/wine-env.sh"

case "${1:-}" in
  start)
    wine_env_stop >/dev/null 2>&1 || true
    wine_env_start
    echo "Wine session on display $DISPLAY, prefix $WINEPREFIX, locale $LANG"
    ;;
  stop)
    if wine_env_join 2>/dev/null; then wine_env_stop; fi
    ;;
  run)
    shift
    wine_env_join
    if [ -n "${VOSTREL_FSIZE:-}" ]; then
      trap '' XFSZ
      exec prlimit --fsize="$VOSTREL_FSIZE" wine "$@"
    fi
    exec wine "$@"
    ;;
  *)
    echo "usage: $0 start | stop | run PROGRAM [ARGS...]" >&2
    exit 2
    ;;
esac
