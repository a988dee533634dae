#!/usr/bin/env bash
# bottom_bar_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# The bottom control bar from real pointer input on a private X server: a
# book of 20 one-colour pages; a move into the bottom zone fades the bar in
# (the panel's fill where the panel lies), the pointer left resting in the
# zone beside the panel lets it fade out about 2 s after the last move, a
# click on the right arrow turns the page, and a page area narrower than 292
# DIP (when the window can be made that narrow) shows the whole bar scaled.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"

# Page i (1-based): red 10 x i, green 150, blue 60; larger than the window,
# so that the fitted page lies under the bar.
mkdir pages
for i in $(seq 1 20); do
  convert -size 1200x900 "xc:rgb($((10 * i)),150,60)" "pages/$(printf '%02d' "$i").png"
done
(cd pages && zip -q -0 -X ../book.zip ./*.png)

session_begin

# The pixel once it reads the same three times in a row.
settled_pixel() { read_settled "screen_rgb $1 $2"; }
page_rgb() { echo "$((10 * $1)) 150 60"; }

printf '{ "layout": "single", "fit_window": "never", "bar_opacity": 100 }\n' >"$config/settings.json"
start "$work/book.zip"
# The whole window on the 1280 x 800 screen.
probe place 0 0 1000 700 >/dev/null
read -r ox oy cw cdpi < <(probe origin)
read -r _ ch < <(probe client)
s=$(python3 -c "print($cdpi / 96)")
band=$(python3 -c "print(round($cdpi * 40 / 96))")
# Points in DIP from the page area's bottom-left corner, as screen pixels.
at() { python3 -c "print(round($ox + $1 * $s), round($oy + $ch - $2 * $s))"; }
read -r mx my < <(at 500 300)  # the page's middle, above the bar
wait_pixel "$mx" "$my" "$(page_rgb 1)" >/dev/null

# The panel: min(W - 48, 800) DIP wide, centred; 99 DIP tall, its bottom 18
# DIP above the page area's; its controls row 50 DIP above that bottom, the
# right arrow's centre 164 DIP from the panel's left. Below the row lies
# only the panel's fill.
read -r pw px0 < <(python3 -c "W = $cw / $s; w = min(max(244, W - 48), 800); print(w, (W - w) / 2)")
read -r fx fy < <(at "$(python3 -c "print($px0 + $pw / 2)")" 27)
read -r rest_x rest_y < <(at "$(python3 -c "print($px0 / 2)")" 60)  # in the zone, left of the panel
read -r ax ay < <(at "$(python3 -c "print($px0 + 164)")" 50)
page1=$(page_rgb 1)
wait_pixel "$fx" "$fy" "$page1" >/dev/null

# A real move into the zone (beside the panel) fades the bar in.
xdotool mousemove "$((rest_x - 20))" "$((rest_y - 200))"
# Timed from before the move: a busy machine may return from xdotool late.
moved=$(date +%s.%N)
xdotool mousemove "$rest_x" "$rest_y"
wait_pixel "$fx" "$fy" "$page1" not >/dev/null || { import -window root "$work/no-bar.png"; exit 1; }
import -window root "$work/bar-shown.png"
# Resting there: it fades out about 2 s after the last move.
wait_pixel "$fx" "$fy" "$page1" >/dev/null
gone=$(python3 -c "print(round($(date +%s.%N) - $moved, 2))")
python3 -c "import sys; sys.exit(0 if 1.9 <= $gone <= 6 else 'the bar went after %s s' % $gone)"

# Shown again, a click on the right arrow turns to page 2.
xdotool mousemove "$ax" "$((ay - 3))"
xdotool mousemove "$ax" "$ay"
wait_pixel "$fx" "$fy" "$page1" not >/dev/null
xdotool click 1
wait_pixel "$mx" "$my" "$(page_rgb 2)" >/dev/null || { import -window root "$work/no-turn.png"; exit 1; }

# A page area about 257 DIP wide (between the 219 the bars need and the 292
# of a full-size bar) shows the bar scaled (bar DPI floor(width x 96 / 292)),
# its panel's fill under the middle of the page area. The viewer's smallest
# window may be wider than that; then the native tests alone cover it.
narrowed=no
probe place 0 0 "$(python3 -c "print(round(257 * $s) + 8)")" 700 >/dev/null
xdotool mousemove 1100 100
read -r ox oy cw cdpi < <(probe origin)
read -r _ ch < <(probe client)
k=$(python3 -c "print(min($cw * 96 // 292, int($cdpi)) / 96)")
if python3 -c "import sys; sys.exit(0 if $k < $s else 1)"; then
  read -r nx ny < <(python3 -c "print(round($ox + $cw / 2), round($oy + $ch - 27 * $k))")
  read -r lx ly < <(python3 -c "print(round($ox + 2), round($oy + $ch - 60 * $k))")
  before=$(settled_pixel "$nx" "$ny")
  xdotool mousemove "$lx" "$((ly - 2))"
  xdotool mousemove "$lx" "$ly"
  wait_pixel "$nx" "$ny" "$before" not >/dev/null || { import -window root "$work/narrow.png"; exit 1; }
  import -window root "$work/bar-narrow.png"
  narrowed=yes
fi
stop
echo "bottom bar: shown, faded after ${gone}s, turned; scaled when narrow: $narrowed (client $cw px)"
