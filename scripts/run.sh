#!/usr/bin/env bash
# Sets up, builds and opens the viewer under Wine on the paths given.
#   scripts/run.sh [PATH...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
mkdir -p "$build"
cmake -G Ninja -S "$root" -B "$build" -DVELK_WIN=ON >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)"

prefix=$build/win/wineprefix
bash "$root/cmake/wine-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="

# Wine takes Windows paths; Unix paths given here are passed as Z:\...
args=()
for p in "$@"; do args+=("$(winepath -w "$(realpath -m "$p")" 2>/dev/null)"); done

program=$build/win/app/win/velkview.exe.so
# The viewer starts its isolated decodes as a builtin program of system32
# (see cmake/wine-run.sh): a builtin's stub under its name, its .so alone on
# WINEDLLPATH.
libdir=$prefix/winelib/velkview
mkdir -p "$libdir" && ln -sfn "$program" "$libdir/velkview.exe.so"
export WINEDLLPATH="$libdir${WINEDLLPATH:+:$WINEDLLPATH}"
system32=$prefix/drive_c/windows/system32
[ -e "$system32/velkview.exe" ] || cp "$system32/notepad.exe" "$system32/velkview.exe"
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display; starting the viewer on a virtual X server (Xvfb)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" wine "$program" "${args[@]}"
fi
exec wine "$program" "${args[@]}"
