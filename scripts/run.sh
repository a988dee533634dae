#!/usr/bin/env bash
# Sets up, builds and opens the viewer under Wine on the paths given.
#   scripts/run.sh [PATH...]
# Builds only the program, the thumbnail DLL and the libraries they link, lays
# them out in build/win/dist with the fonts and the licence notices, and runs
# the program from there (scripts/test.sh builds everything). Without a
# display the viewer runs on a virtual X server; VELK_SCREENSHOT=out.png then
# writes a picture of its screen once the window is shown and again when
# run.sh is stopped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BUILD_DIR:-$root/build}
jobs=$(nproc)
# One line per stage; a failing stage shows its own log.
say() { echo "run: $*"; }
quietly() {  # quietly LOG COMMAND...: the command's output goes to LOG, shown when it fails
  "${@:2}" >"$1" 2>&1 || { cat "$1" >&2; exit 1; }
}

say "checking the Debian packages it needs (scripts/setup.sh)"
bash "$root/scripts/setup.sh"
mkdir -p "$build"
# Configured once; later builds run CMake again themselves when a list changes.
if [ ! -f "$build/build.ninja" ] || ! grep -q '^VELK_WIN:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
  say "configuring the build in $build (once)"
  quietly "$build/configure.log" cmake -G Ninja -S "$root" -B "$build" -DVELK_WIN=ON
fi
# The Windows tree, configured (and brought up to date) on its own, names the
# portable libraries its program links; the native tree builds those alone.
say "configuring the Windows build tree"
quietly "$build/configure-win.log" cmake --build "$build" --target win_tree-configure
quietly "$build/configure-win.log" cmake --build "$build/win" --target build.ninja
mapfile -t libs <"$build/win/velk-program-libs.txt"
say "building the portable libraries on $jobs cores (the first time takes long: see README.md)"
cmake --build "$build" -j "$jobs" --target "${libs[@]}"
say "building the viewer and its thumbnail DLL"
cmake --build "$build/win" -j "$jobs" --target dist

prefix=$build/win/wineprefix
say "preparing the Wine prefix $prefix"
bash "$root/cmake/wine-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="

# Wine takes Windows paths; Unix paths given here are passed as Z:\... (made
# here: winepath would start the prefix's desktop before the X server is up,
# and the viewer's window would then have no display).
args=()
for p in "$@"; do
  p=$(realpath -m "$p")
  args+=("Z:${p//\//\\}")
done

program=$build/win/dist/velkview.exe.so
# The viewer starts its isolated decodes as a builtin program of system32
# (see cmake/wine-run.sh): a builtin's stub under its name, its .so alone on
# WINEDLLPATH.
libdir=$prefix/winelib/velkview
mkdir -p "$libdir" && ln -sfn "$program" "$libdir/velkview.exe.so"
export WINEDLLPATH="$libdir${WINEDLLPATH:+:$WINEDLLPATH}"
system32=$prefix/drive_c/windows/system32
[ -e "$system32/velkview.exe" ] || cp "$system32/notepad.exe" "$system32/velkview.exe"
if [ -n "${DISPLAY:-}" ]; then
  say "starting the viewer on $DISPLAY"
  exec wine "$program" "${args[@]}"
fi

# No display: a private virtual X server, which picks a free display itself.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
viewer=
watcher=
shot=${VELK_SCREENSHOT:-}
screenshot() { [ -z "$shot" ] || import -window root "$shot" || echo "run: no screenshot written to $shot" >&2; }
# Once the viewer's window is mapped (its largest, not the helpers Wine maps
# beside it), the screen is captured until the middle of that window is no
# longer black and two captures agree: the window has painted.
screenshot_when_painted() {
  local ids id area best=0 X Y WIDTH HEIGHT middle=
  ids=$(xdotool search --sync --onlyvisible --classname velkview 2>/dev/null) || return 0
  for id in $ids; do
    X=0 Y=0 WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
    area=$((WIDTH * HEIGHT))
    if [ "$area" -gt "$best" ]; then
      best=$area
      middle=$((WIDTH / 2))x$((HEIGHT / 2))+$((X + WIDTH / 4))+$((Y + HEIGHT / 4))
    fi
  done
  local capture=$fifo.miff last= now tries=0
  while [ $((tries += 1)) -le 100 ]; do
    import -window root "$capture" 2>/dev/null || break
    now=$(convert "$capture" -format '%#' -write info: -crop "$middle" -format ':%[fx:maxima]' info: 2>/dev/null) || break
    [ "$now" = "$last" ] && [ "${now#*:}" != 0 ] && break
    last=$now
  done
  convert "$capture" "$shot" 2>/dev/null || screenshot
  rm -f "$capture"
}
finish() {
  trap - INT TERM EXIT
  [ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true
  if [ -n "$viewer" ] && kill -0 "$viewer" 2>/dev/null; then
    screenshot
    kill "$viewer" 2>/dev/null || true
    wait "$viewer" 2>/dev/null || true
  fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -f "$fifo" "$fifo.miff"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
read -r -t 30 display <"$fifo" || { echo "run: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display
# How to see it: a VNC server where one is installed, else a screenshot.
if command -v x11vnc >/dev/null 2>&1; then
  watch="watch it with: x11vnc -display $DISPLAY"
else
  watch="see it with: import -display $DISPLAY -window root screen.png, or VELK_SCREENSHOT=screen.png"
fi
say "no display; the viewer runs unseen on the virtual X server $DISPLAY" \
  "(${watch})${shot:+, screenshots to $shot}."
wine "$program" "${args[@]}" &
viewer=$!
if [ -n "$shot" ]; then
  screenshot_when_painted &
  watcher=$!
fi
status=0
wait "$viewer" || status=$?
viewer=
exit $status
