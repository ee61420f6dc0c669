# Sourced by the scripts and the Windows tests: a Wine prefix of the
# project's own, one Xvfb display and one persistent wineserver for the whole
# run, so that no test pays Wine's start-up again. The ANSI code page comes
# from the locale: ja_JP.UTF-8 (932) unless VOSTREL_WINE_LOCALE names another
# (en_US.UTF-8 gives 1252, zh_TW.UTF-8 950).
# Needs ROOT (the repository) set; call wine_env_stop when done.

export WINEPREFIX="${WINEPREFIX:-$ROOT/build/wineprefix}"
export WINEDEBUG=-all
export WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
export LANG="${VOSTREL_WINE_LOCALE:-ja_JP.UTF-8}"
export LC_ALL="$LANG"

# Where a session started by one process is found by the next: the display
# and the Xvfb process it started, if any.
VOSTREL_WINE_SESSION="$WINEPREFIX.session"

wine_env_start() {
  VOSTREL_XVFB_PID=""
  if [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 90 120); do
      [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    VOSTREL_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
  fi
  printf 'DISPLAY=%s\nXVFB_PID=%s\n' "$DISPLAY" "$VOSTREL_XVFB_PID" >"$VOSTREL_WINE_SESSION"
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  # Output goes to a file: the processes that Wine leaves running hold it
  # open, and a pipe would keep its reader waiting for them.
  local log="$WINEPREFIX.log"
  if ! wineboot -i </dev/null >"$log" 2>&1; then
    echo "wineboot -i failed:" >&2
    cat "$log" >&2
    return 1
  fi
  # Without a window manager, Wine waits two seconds for one at every box it
  # shows, unless its windows are unmanaged.
  if ! wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >"$log" 2>&1; then
    echo "wine reg add failed:" >&2
    cat "$log" >&2
    return 1
  fi
}

# Takes over the display of a session that another process started.
wine_env_join() {
  if [ ! -f "$VOSTREL_WINE_SESSION" ]; then
    echo "no Wine session at $VOSTREL_WINE_SESSION: start one first" >&2
    return 1
  fi
  DISPLAY=$(sed -n 's/^DISPLAY=//p' "$VOSTREL_WINE_SESSION")
  VOSTREL_XVFB_PID=$(sed -n 's/^XVFB_PID=//p' "$VOSTREL_WINE_SESSION")
  export DISPLAY
}

wine_env_stop() {
  wineserver -k 2>/dev/null || true
  if [ -n "${VOSTREL_XVFB_PID:-}" ]; then
    kill "$VOSTREL_XVFB_PID" 2>/dev/null || true
    wait "$VOSTREL_XVFB_PID" 2>/dev/null || true
  fi
  rm -f "$VOSTREL_WINE_SESSION"
}
