#!/usr/bin/env bash
# delete_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# Shift+Delete on a folder page from real keys on a private X server: the
# confirmation asks, "No" keeps the file and the page, "Yes" deletes the
# file for good and the book goes on with one page less.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work"
source "$here/viewer_session.sh"

mkdir pages
for i in 1 2 3; do convert -size 300x400 xc:"#$((i * 3))0$((i * 3))0$((i * 3))0" "pages/p$i.png"; done

session_begin

# The confirmation: a window titled "Delete permanently".
asking() { xdotool search --name '^Delete permanently$' >/dev/null 2>&1; }
wait_until() {  # wait_until COMMAND...: until it succeeds
  for _ in $(seq 1 300); do
    "$@" && return 0
    sleep 0.1
  done
  echo "never: $*"; return 1
}
not() { ! "$@"; }

start "$work/pages"
title_shows "(1/3)"
# Keys reach the window once it has the foreground: ask until the box shows.
for _ in $(seq 1 20); do
  xdotool key shift+Delete
  for _ in $(seq 1 20); do asking && break; sleep 0.1; done
  asking && break
done
wait_until asking
import -window root "$work/confirm-$dpi.png"
# Tab moves to "No": the page stays.
xdotool key Tab Return
wait_until not asking
title_shows "(1/3)"
[ -f pages/p1.png ] || { echo "No deleted the page's file"; exit 1; }

xdotool key shift+Delete
wait_until asking
xdotool key Return
wait_until not asking
title_shows "(1/2)"
wait_until not test -f pages/p1.png
[ -f pages/p2.png ] && [ -f pages/p3.png ] || { echo "another page's file went"; exit 1; }
stop
echo "delete screen test passed at $dpi dpi"
