#!/usr/bin/env bash
# viewer_zoom_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# Zoom and the window flags on a private X server: with `fit_window`
# "always" a turn resizes the window to the next page, by the same rule as
# the start-up size; `topmost` makes the window always on top; ZoomIn shows
# the page larger about the centre of the page area; the info panel narrows
# the page area.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"

convert -size 200x100 xc:'#e01010' p1.png
convert -size 300x560 xc:'#1010e0' p2.png
zip -q -0 -X book.zip p1.png p2.png

session_begin
printf '{ "fit_window": "always", "topmost": true }\n' >"$config/settings.json"

# wait_client W H: the client area comes to be W x H.
wait_client() { wait_probe "$1 $2" client; }
block() { python3 "$here/viewer_zoom_check.py" "$work" "$@"; }

band=$(( (dpi * 40 + 48) / 96 ))
min_w=$(( (320 * dpi + 48) / 96 )) min_h=$(( (240 * dpi + 48) / 96 ))
max() { echo $(( $1 > $2 ? $1 : $2 )); }

start book.zip
block e01010 200 100 >/dev/null
read -r w1 h1 <<<"$(probe client)"
[ "$(probe topmost)" = 1 ] || { echo "topmost set, the window is not always on top"; exit 1; }

# The next page: the window takes the page's natural size (at least the
# minimum), by the start-up rule, the title band above it.
press Right
wait_client "$(max 300 "$min_w")" $(( $(max 560 "$min_h") + band ))
block 1010e0 300 560 >/dev/null
# And back: the size the start-up gave the first page.
press Left
wait_client "$w1" "$h1"

# ZoomIn from fit at 1.0 goes to 1.25: the page grows about the page area's
# centre.
block e01010 200 100 "*" "$work/before.png" >/dev/null
press equal
block e01010 250 125 "*" "$work/zoomed.png" >/dev/null

# The info panel narrows the page area from the right: in a wider window the
# page moves left by half the panel's width.
panel=$(( (320 * dpi + 48) / 96 ))
# near_left WANT: the page's left edge on the screen comes within 1 px of WANT.
near_left() {
  local left=
  for _ in $(seq 1 100); do
    read -r _ _ left <<<"$(block e01010 250 125)"
    [ $(( left - $1 )) -ge -1 ] && [ $(( left - $1 )) -le 1 ] && return 0
    sleep 0.1
  done
  echo "the page's left edge at $left, expected $1"; return 1
}
probe size $(( panel * 2 + 300 )) 600 >/dev/null
for _ in $(seq 1 100); do
  read -r cw _ <<<"$(probe client)"
  [ "$cw" -gt $(( panel * 2 )) ] && break
  sleep 0.1
done
read -r ox _ <<<"$(probe origin)"
near_left $(( ox + (cw - 250) / 2 ))
press Tab
near_left $(( ox + (cw - panel - 250) / 2 ))
block e01010 250 125 "*" "$work/info-panel.png" >/dev/null

stop
echo "viewer zoom: all cases passed"
