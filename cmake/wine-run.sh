#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM.exe.so [ARGS...]
# Runs a winelib program in the build's prefix, on a private X server.
set -u
prefix=$1; shift
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "${VELK_USE_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then
  exec wine "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x800x24" wine "$@"
