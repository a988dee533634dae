#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM.exe.so [ARGS...]
# Runs a winelib program in the build's prefix on a private X server. Xvfb
# picks a free display itself (-displayfd), so tests can start together
# (xvfb-run -a races when they do). VELK_USE_DISPLAY=1 uses $DISPLAY instead.
set -u
prefix=$1; shift
# A winelib program starts its isolated children as a builtin program of
# system32, which Wine loads from WINEDLLPATH: a stub of a builtin under the
# program's name there, and a folder of the program's .so alone (Wine would
# take the wrapper script beside it for the program).
case $1 in
  *.exe.so)
    name=$(basename "$1" .so)
    libdir=$prefix/winelib/${name%.exe}
    mkdir -p "$libdir" && ln -sfn "$(realpath "$1")" "$libdir/$name.so"
    export WINEDLLPATH="$libdir${WINEDLLPATH:+:$WINEDLLPATH}"
    system32=$prefix/drive_c/windows/system32
    if [ ! -e "$system32/$name" ] && [ -e "$system32/notepad.exe" ]; then
      cp "$system32/notepad.exe" "$system32/$name.$$" && mv -f "$system32/$name.$$" "$system32/$name"
    fi ;;
esac
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "${VELK_USE_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then
  exec wine "$@"
fi
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 30 display <"$fifo" || { echo "wine-run: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display
wine "$@"
