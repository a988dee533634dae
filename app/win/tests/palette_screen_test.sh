#!/usr/bin/env bash
# palette_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# The command palette from real keys on a private X server: two Shift taps
# open VelkView.Palette 640 DIP wide, centred over the client area at its
# computed top; a Korean query lists its rows; Escape closes it and the
# palette opens again (one answer per opening); "12" and Enter go to page 12.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"

mkdir book
for n in $(seq -w 1 20); do convert -size 300x400 xc:'#808080' "book/$n.png"; done

session_begin
printf '{ "window": { "frame": [100, 60, 900, 640], "maximized": false } }\n' >"$config/state.json"

# palette_height_not H: waits until the palette (resized to its rows) is no
# longer H pixels high.
palette_height_not() {
  local got=
  for _ in $(seq 1 60); do
    got=$(probe palette)
    read -r _ _ _ h <<<"$got"
    [ "$got" != none ] && [ "$h" != "$1" ] && return 0
    sleep 0.1
  done
  echo "the palette kept its height $1 ($got)"; return 1
}

start book
title_shows "(1/20)"

rect=$(open_palette) || exit 1
read -r left top width height <<<"$rect"
read -r ox oy cw dpi <<<"$(probe origin)"
read -r _ ch <<<"$(probe client)"
band=$(( (dpi * 40 + 48) / 96 ))
want_width=$(( (640 * dpi + 48) / 96 ))
want_top=$(python3 -c "
e = $dpi / 96; h = $ch - $band
print($oy + $band + round(max(24 * e, min(0.45 * h - 289 * e, h - 602 * e))))")
[ "$width" = "$want_width" ] || { echo "palette $width wide, expected $want_width"; exit 1; }
[ "$left" = $(( ox + cw / 2 - want_width / 2 )) ] || { echo "palette at x $left, expected centred"; exit 1; }
[ "$top" = "$want_top" ] || { echo "palette top $top, expected $want_top"; exit 1; }
import -window root "$work/open.png"

# "12" and Enter: the palette shrinks to its one row, runs it and goes.
xdotool type --delay 50 12
palette_height_not "$height"
import -window root "$work/page12.png"
press Return
palette_shows no
title_shows "(12/20)"

# The answer cleared the flag: the palette opens again. A Korean query
# lists rows in the English interface; Escape closes it, once.
press shift shift
palette_shows yes >/dev/null
[ "$(probe chars d655 b300)" = 0 ] || { echo "the palette took no characters"; exit 1; }  # 확대
palette_height_not "$height"
import -window root "$work/korean.png"
press Escape
palette_shows no
press shift shift
palette_shows yes >/dev/null
press Escape
palette_shows no

stop
