# Sourced by the test scripts: a Wine prefix of the project's own, Japanese
# ANSI code page (932), one Xvfb display and one persistent wineserver for the
# whole run, so that no test pays Wine's start-up again.
# Needs ROOT (the repository) set; call wine_env_stop when done.

export WINEPREFIX="${WINEPREFIX:-$ROOT/build/wineprefix}"
export WINEDEBUG=-all
export WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
export LANG=ja_JP.UTF-8
export LC_ALL=ja_JP.UTF-8

wine_env_start() {
  if [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 90 120); do
      [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    VOSTREL_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
  fi
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wineboot -i >/dev/null 2>&1
  # Without a window manager, Wine waits two seconds for one at every box it
  # shows, unless its windows are unmanaged.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
}

wine_env_stop() {
  wineserver -k 2>/dev/null || true
  if [ -n "${VOSTREL_XVFB_PID:-}" ]; then
    kill "$VOSTREL_XVFB_PID" 2>/dev/null || true
    wait "$VOSTREL_XVFB_PID" 2>/dev/null || true
  fi
}
