# Source me: the environment of the project's private, headless Wine prefix.
# PELVORN_WINE_DIR picks the folder (default: build/wine in the repository); each developer or CI
# run may use its own. The prefix is created and booted once, then reused. PELVORN_WINE_DISPLAY
# names the X display that the prefix's desktop belongs to (default: none, a headless prefix).
_pelvorn_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export PELVORN_WINE_DIR=${PELVORN_WINE_DIR:-$_pelvorn_root/build/wine}
export WINEPREFIX=$PELVORN_WINE_DIR/prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINE=/usr/lib/wine/wine64
# Wine drops into ~ for a few of its own files: keep them inside the prefix folder.
export HOME=$PELVORN_WINE_DIR/home
unset WAYLAND_DISPLAY

# Start the persistent server first (it needs the prefix folder), then boot the prefix once.
pelvorn_wine_up() {
  mkdir -p "$WINEPREFIX" "$HOME"
  (
    flock 9
    # The first Wine process after a server start launches Wine's services, which inherit its
    # standard streams and outlive it: start them here on /dev/null, so that no later caller
    # waits for the end of a pipe that a service holds open.
    started=0
    wineserver -p </dev/null >/dev/null 2>&1 9>&- && started=1
    if [ ! -e "$PELVORN_WINE_DIR/.booted" ]; then
      DISPLAY=${PELVORN_WINE_DISPLAY:-} wineboot -i </dev/null >"$PELVORN_WINE_DIR/wineboot.log" 2>&1 9>&-
      touch "$PELVORN_WINE_DIR/.booted"
    elif [ $started = 1 ]; then
      DISPLAY=${PELVORN_WINE_DISPLAY:-} "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
    # Wine stops its services whenever the last program of the prefix ends, and the next start
    # then pays 10-20 s to bring them back: one idle program keeps them up between test programs.
    # It also brings up the desktop process (rundll32 is enough to need one) before saying ready:
    # otherwise the first windowing program of a test starts it, and it keeps that program's
    # output pipe open, so whoever reads the pipe (ctest among them) waits for good.
    keeper=$PELVORN_WINE_DIR/keeper.pid
    if ! { [ -e "$keeper" ] && kill -0 "$(cat "$keeper")" 2>/dev/null; }; then
      log=$PELVORN_WINE_DIR/keeper.log
      rm -f "$log"
      DISPLAY=${PELVORN_WINE_DISPLAY:-} setsid bash -c \
        'sleep infinity | "$WINE" cmd /c "rundll32.exe & echo ready & pause"' \
        </dev/null >"$log" 2>&1 9>&- &
      echo $! >"$keeper"
      for _ in $(seq 1200); do
        grep -q ready "$log" 2>/dev/null && break
        sleep 0.1
      done
    fi
  ) 9>"$PELVORN_WINE_DIR.lock"
}

pelvorn_wine_down() {
  keeper=$PELVORN_WINE_DIR/keeper.pid
  if [ -e "$keeper" ]; then
    kill -- -"$(cat "$keeper")" 2>/dev/null || true
    rm -f "$keeper"
  fi
  wineserver -k </dev/null >/dev/null 2>&1 || true
}
