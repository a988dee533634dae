#!/usr/bin/env bash
# delete_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# Shift+Delete on a folder page from real keys on a private X server: the
# confirmation window opens 420 DIP wide over the viewer; Escape and Alt+F4
# keep the file and the page, Enter deletes the file for good and the book
# goes on with one page less.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"

mkdir pages
for i in 1 2 3; do convert -size 300x400 xc:"#$((i * 3))0$((i * 3))0$((i * 3))0" "pages/p$i.png"; done

session_begin

# The confirmation: its window carries its variant's own title.
confirm_window() { xdotool search --name '^Permanently delete this file\?$' 2>/dev/null | head -n 1; }
asking() { [ -n "$(confirm_window)" ]; }
ask() {  # Shift+Delete until the confirmation shows (keys reach the viewer once it has the foreground)
  for _ in $(seq 1 20); do
    press shift+Delete
    for _ in $(seq 1 20); do asking && return 0; sleep 0.1; done
  done
  wait_until asking
}

start "$work/pages"
title_shows "(1/3)"
ask
geometry=$(xdotool getwindowgeometry "$(confirm_window)")
width=$(echo "$geometry" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
read -r cx cy < <(echo "$geometry" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
# Drawn: the dark theme's panel fill near its top left corner.
pixel_at() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p'; }
panel() { [ "$(pixel_at $((cx + 12)) $((cy + 12)))" = 202025 ]; }
wait_until panel || { import -window root "$work/confirm-undrawn-$dpi.png"; echo "at $cx,$cy: $(pixel_at $((cx + 12)) $((cy + 12)))"; exit 1; }
import -window root "$work/confirm-$dpi.png"
want=$((420 * dpi / 96))
[ "$width" = "$want" ] || { echo "the confirmation is $width px wide, expected $want"; exit 1; }
# Escape cancels: the page stays.
press Escape
wait_until not asking
title_shows "(1/3)"
[ -f pages/p1.png ] || { echo "Escape deleted the page's file"; exit 1; }
# Alt+F4 cancels too.
ask
press alt+F4
wait_until not asking
title_shows "(1/3)"
[ -f pages/p1.png ] || { echo "Alt+F4 deleted the page's file"; exit 1; }
# Enter confirms.
ask
press Return
wait_until not asking
title_shows "(1/2)"
wait_until not test -f pages/p1.png
[ -f pages/p2.png ] && [ -f pages/p3.png ] || { echo "another page's file went"; exit 1; }
stop
echo "delete screen test passed at $dpi dpi"
