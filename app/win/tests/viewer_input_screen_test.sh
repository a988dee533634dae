#!/usr/bin/env bash
# viewer_input_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# Mouse and wheel on a private X server. A zip book of 800 x 6000 pages whose
# rows carry their own y in their colour, webtoon view: a wheel notch
# (xdotool click 5) glides the strip by 0.15 of the page area's height, a
# posted WM_MOUSEWHEEL of -60 moves exactly half of that at once, a fast drag
# flings on after the release and stops; a truncated page is skipped. Then
# the paged view: clicks near the edges turn pages.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"

# --- fixtures ---------------------------------------------------------------
# Row y: red = 2 x (y / 64), green = 4 x (y % 64), blue 200.
python3 "$here/row_page.py" 800 6000 200 rows.ppm
mkdir strip pages
convert rows.ppm strip/01.png
cp strip/01.png strip/03.png
head -c 3000 strip/01.png >strip/02.png
(cd strip && zip -q -0 -X ../strip.zip 01.png 02.png 03.png)
for i in 1 2 3; do convert -size 300x400 xc:"#$((i * 3))0$((i * 3))0$((i * 3))0" "pages/p$i.png"; done

session_begin

# The strip's y under the window's middle, read back from the screen; -1
# where no row of page 1 is (the gap, the pages not decoded).
strip_y() {
  import -window root -crop "1x1+$cx+$cy" -depth 8 "$work/px.ppm" 2>/dev/null
  python3 - "$work/px.ppm" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
r, g, b = data[-3], data[-2], data[-1]
print(r // 2 * 64 + round(g / 4) if abs(b - 200) <= 3 and r % 2 == 0 else -1)
PY
}
# The strip's y once it holds still on page 1 (with "gap", off it too); the
# first one other than $1.
on_page_one() { [ "$1" -ge 0 ]; }
settled_y() { if [ "${1:-}" = gap ]; then read_settled strip_y; else read_settled strip_y on_page_one; fi; }
moved_from() { read_moved strip_y "$1"; }

# --- webtoon view -----------------------------------------------------------
# No bottom bar: at 144 dpi its hover zone reaches the drag's start, and a
# press on the shown bar is the bar's.
printf '{ %s, "layout": "webtoon", "fit_window": "never", "bottom_bar": "off" }\n' "$(book_view webtoon)" \
  >"$config/settings.json"
start "$work/strip.zip"
probe size 1000 700 >/dev/null
read -r cw ch < <(probe client)
band=$(python3 -c "print(round($dpi * 40 / 96))")
area=$((ch - band))
# The middle of page 1 on the screen, found by its colours once it shows.
# Every frame read shows it laid out as the strip (spanning most of the
# client width), never as one fitted page, also right after the resize.
page_middle() {
  local rc
  for _ in $(seq 1 600); do
    import -window root -depth 8 "$work/screen.ppm" 2>/dev/null
    rc=0
    python3 - "$work/screen.ppm" <<'PY' || rc=$?
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
w, h, px = int(parts[1]), int(parts[2]), parts[4]
xs, ys = [], []
for y in range(0, h, 4):
    for x in range(0, w, 4):
        i = (y * w + x) * 3
        if abs(px[i + 2] - 200) <= 3 and px[i] % 2 == 0 and px[i] < 190:
            xs.append(x); ys.append(y)
if len(xs) < 1000:
    sys.exit(1)
if max(xs) - min(xs) < 300:
    sys.exit(2)
print((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
PY
    [ "$rc" = 0 ] && return 0
    if [ "$rc" = 2 ]; then
      cp "$work/screen.ppm" "$work/fitted-$dpi.ppm"
      echo "page 1 showed as one fitted page, not laid out as the strip" >&2; return 1
    fi
    sleep 0.1
  done
  echo "page 1 never showed" >&2; return 1
}
middle=$(page_middle)
read -r cx cy <<<"$middle"
y0=$(settled_y)
# A notch glides by round(0.15 x area) in all.
xdotool mousemove "$cx" "$cy" click 5
y1=$(moved_from "$y0")
y1=$(settled_y)
want=$(python3 -c "print(round(0.15 * $area))")
python3 -c "import sys; d = $y1 - $y0; sys.exit(0 if abs(d - $want) <= 1 else 'notch moved %d, not %d' % (d, $want))"
# A precise delta of -60 moves exactly 0.15 x area x 0.5 pixels.
probe wheel -60 >/dev/null
y2=$(moved_from "$y1")
y2=$(settled_y)
half=$(python3 -c "print(0.075 * $area)")
python3 -c "import sys; d = $y2 - $y1; sys.exit(0 if abs(d - $half) <= 1 else 'delta 60 moved %d, not %s' % (d, $half))"
# A drag upwards scrolls by its own distance, and on with a fling when the
# moves arrive fast enough (Wine coalesces them under load, so the fling
# itself is checked natively), then stops.
xdotool mousemove "$cx" "$((cy + 150))" mousedown 1 \
  mousemove "$cx" "$((cy + 120))" sleep 0.015 mousemove "$cx" "$((cy + 90))" sleep 0.015 \
  mousemove "$cx" "$((cy + 60))" sleep 0.015 mousemove "$cx" "$((cy + 30))" sleep 0.015 \
  mousemove "$cx" "$cy" mouseup 1
y3=$(settled_y gap)
echo "notch $y0 -> $y1, delta 60 -> $y2, fling -> $y3"
python3 -c "import sys; d = $y3 - $y2; sys.exit(0 if $y3 < 0 or d >= 149 else 'the drag moved %d, not 150' % d)"
import -window root "$work/webtoon-$dpi.png"
kill -0 "$pid"  # the truncated page did not stop it
stop
rm -f "$config/settings.json" "$config/state.json" "$config/books.tsv" "$config/history.tsv"

# --- paged view: edge clicks ------------------------------------------------
printf '{ "layout": "single", "edge_click": true, "fit_window": "never" }\n' >"$config/settings.json"
start "$work/pages"
title_shows "(1/3)"
probe size 760 560 >/dev/null
read -r cw ch < <(probe client)
read -r wx wy _ _ <<<"$(probe origin)"  # the client area's place on the screen
[ $((wx + cw)) -le 1280 ] || { echo "the window runs off the screen ($wx + $cw)"; exit 1; }
xdotool mousemove "$((wx + cw - 20))" "$((wy + ch / 2))" click 1
title_shows "(2/3)"
xdotool mousemove "$((wx + 20))" "$((wy + ch / 2))" click 1
title_shows "(1/3)"
# A click between the zones turns nothing: the next edge click goes on from 1.
xdotool mousemove "$((wx + cw / 2))" "$((wy + ch / 2))" click 1
xdotool mousemove "$((wx + cw - 20))" "$((wy + ch / 2))" click 1
title_shows "(2/3)"
import -window root "$work/paged-$dpi.png"
stop
echo "input screen test passed at $dpi dpi"
