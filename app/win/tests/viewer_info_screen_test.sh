#!/usr/bin/env bash
# viewer_info_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so FILES_PROBE.exe.so WORK_DIR DPI
# The image information panel on a private X server, driven by real input:
# ImageInfo (Tab) opens the panel at the right and the page area narrows by
# its width (320 DIP), and the panel is drawn there: its own background, a
# line along its left and top edges, the title and the rows inked; a real
# drag of the splitter leftwards stops at 400 DIP and state.json then holds
# `info_width`; the wheel over the panel leaves the page; a page turn keeps
# it open; its close button closes it. With "language" "ko" the labels
# are Korean and a right click on a row opens its menu; a click selects a
# row, and the Menu key and Shift+F10 open its menu at the row, whose Copy
# puts the row's value on the clipboard; Copy all gives the Location as the
# Windows path the book was opened by; with the title band
# hidden ("title_bar" "hover") the panel starts at the top of the client
# area and draws no top line.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 files_probe=$4 work=$5
dpi=$6
export TZ=Asia/Seoul
source "$(dirname "$0")/viewer_session.sh"

convert -size 200x100 xc:'#e01010' p1.png
convert -size 200x100 xc:'#10e010' p2.png
convert -size 200x100 xc:'#1010e0' p3.png
zip -q -0 -X book.zip p1.png p2.png p3.png

session_begin
printf '{ "wheel": "turn" }\n' >"$config/settings.json"
block() { python3 "$here/viewer_zoom_check.py" "$work" "$@"; }
fprobe() { bash "$root/cmake/wine-run.sh" "$prefix" "$files_probe" "$@" | tr -d '\r'; }
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
# clip_is TEXT: the clipboard's text comes to be TEXT.
clip_is() {
  for _ in $(seq 1 100); do
    [ "$(fprobe text)" = "$1" ] && return 0
    sleep 0.1
  done
  echo "the clipboard holds '$(fprobe text)', expected '$1'"; return 1
}
band=$(( (dpi * 40 + 48) / 96 ))
px() { echo $(( ($1 * dpi + 48) / 96 )); }

# near_left RGB WANT: the page's left edge on the screen comes within 1 px of WANT.
near_left() {
  local left=
  for _ in $(seq 1 100); do
    read -r _ _ left <<<"$(block "$1" 200 100)"
    [ $(( left - $2 )) -ge -1 ] && [ $(( left - $2 )) -le 1 ] && return 0
    sleep 0.1
  done
  echo "the page's left edge at $left, expected $2"; return 1
}
# saved_width: info_width from state.json, once it is there.
saved_width() {
  for _ in $(seq 1 100); do
    if [ -f "$config/state.json" ]; then
      local w
      w=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("info_width", ""))' "$config/state.json" 2>/dev/null || true)
      [ -n "$w" ] && { echo "$w"; return 0; }
    fi
    sleep 0.1
  done
  echo none
}

# open_sized: the book in a window of 820 x 500 DIP at the screen's corner
# (the whole window on the 1280 x 800 screen at 144 dpi), the page centred.
open_sized() {
  start book.zip
  block e01010 200 100 >/dev/null
  probe place 0 0 "$(px 820)" "$(px 500)" >/dev/null
  local wide=$(( $(px 820) - $(px 60) ))
  for _ in $(seq 1 100); do
    read -r cw _ <<<"$(probe client)"
    [ "$cw" -gt "$wide" ] && break
    sleep 0.1
  done
  read -r ox oy cw _ <<<"$(probe origin)"
  read -r _ ch <<<"$(probe client)"
  near_left e01010 $(( ox + (cw - 200) / 2 ))
}
# drawn TOP LINE NAME: the panel of 320 DIP drawn from TOP to the client's bottom.
drawn() {
  python3 "$here/viewer_info_check.py" "$work" $(( ox + cw - panel )) "$1" $(( ox + cw )) $(( oy + ch )) \
    "$dpi" "$2" "$work/$3-$dpi.png"
}

open_sized
# ImageInfo: the page area loses the panel's width, 320 DIP.
press Tab
panel=$(px 320)
near_left e01010 $(( ox + (cw - panel - 200) / 2 ))
block e01010 200 100 "*" "$work/info-open-$dpi.png" >/dev/null
drawn $(( oy + band )) 1 info-drawn

# A real drag of the splitter far to the left: the panel stops at 400 DIP.
edge=$(( ox + cw - panel ))
y=$(( oy + band + 100 ))
xdotool mousemove "$edge" "$y"
xdotool mousedown 1
xdotool mousemove $(( edge - 100 )) "$y"
xdotool mousemove $(( edge > 600 ? edge - 600 : 0 )) "$y"
xdotool mouseup 1
wide_panel=$(px 400)
near_left e01010 $(( ox + (cw - wide_panel - 200) / 2 ))
got=$(saved_width)
[ "$got" = 400 ] || [ "$got" = 400.0 ] || { echo "state.json info_width is $got, expected 400"; exit 1; }

# The panel follows the page: after a turn it is still open at its width.
xdotool mousemove $(( ox + 20 )) "$y"
press Right
near_left 10e010 $(( ox + (cw - wide_panel - 200) / 2 ))
block 10e010 200 100 "*" "$work/info-turned-$dpi.png" >/dev/null

# The wheel (set to turn pages) over the panel is the panel's: after two
# notches there and Left, the first page shows, not the second.
xdotool mousemove $(( ox + cw - wide_panel / 2 )) $(( oy + band + $(px 200) ))
xdotool click 5
xdotool click 5
press Left
title_shows "p1.png (1/3)"
near_left e01010 $(( ox + (cw - wide_panel - 200) / 2 ))

# ImageInfo again closes it: the page is centred in the whole width.
press Tab
near_left e01010 $(( ox + (cw - 200) / 2 ))
stop

# Korean labels: the same panel, drawn with the catalogue's Korean texts.
rm -f "$config/state.json"
printf '{ "language": "ko" }\n' >"$config/settings.json"
open_sized
xdotool mousemove $(( ox + 20 )) $(( oy + band + 100 ))
press Tab
near_left e01010 $(( ox + (cw - panel - 200) / 2 ))
drawn $(( oy + band )) 1 info-ko
# A right click on the first row (110 DIP down the panel) opens its one-item
# menu at the pointer, not the viewer's own menu; Escape closes it.
row_x=$(( ox + cw - panel + $(px 60) )) row_y=$(( oy + band + $(px 110) ))
xdotool mousemove "$row_x" "$row_y" click 3
wait_probe "* * *" menu
read -r mx _ mh <<<"$(probe menu)"
[ $(( mx - row_x )) -ge -3 ] && [ $(( mx - row_x )) -le 3 ] || { echo "menu at $mx, pointer at $row_x"; exit 1; }
[ "$mh" -lt "$(px 100)" ] || { echo "a menu $mh pixels high: not the row's one item"; exit 1; }
import -window root "$work/info-menu-$dpi.png"
press Escape
wait_probe none menu
# A click on the row's label selects it; the Menu key then opens its menu at
# the row's bottom-left corner (the row: 20 DIP into the panel, 96 to 124 DIP
# below its top), the first item hot, so Enter copies the row's value.
xdotool click 1
left=$(( ox + cw - panel + $(px 20) )) below=$(( oy + band + $(px 124) ))
near() { [ $(( $1 - $2 )) -ge -3 ] && [ $(( $1 - $2 )) -le 3 ]; }
for keys in Menu shift+F10; do
  press "$keys"
  wait_probe "* * *" menu
  read -r mx my mh <<<"$(probe menu)"
  near "$mx" "$left" && near "$my" "$below" || { echo "$keys: menu at $mx $my, the row's corner at $left $below"; exit 1; }
  [ "$mh" -lt "$(px 100)" ] || { echo "$keys: a menu $mh pixels high: not the row's one item"; exit 1; }
  [ "$keys" = Menu ] && import -window root "$work/info-menu-key-$dpi.png"
  press Escape
  wait_probe none menu
done
press Menu
wait_probe "* * *" menu
press Return
wait_probe none menu
clip_is p1.png
# Copy all (the footer's first button): the Location is the Windows path.
xdotool mousemove $(( ox + cw - panel + $(px 40) )) $(( oy + ch - $(px 28) )) click 1
location=$(win "$work/book.zip")
for _ in $(seq 1 100); do fprobe text | grep -qF ": $location" && break; sleep 0.1; done
fprobe text | grep -qF ": $location" || { echo "Copy all gave:"; fprobe text; exit 1; }
# A real click on the panel's close button closes it.
xdotool mousemove $(( ox + cw - $(px 28) )) $(( oy + band + $(px 28) ))
xdotool click 1
near_left e01010 $(( ox + (cw - 200) / 2 ))
stop

# The title band hidden: the panel starts at the client's top, with no top line.
rm -f "$config/state.json"
printf '{ "title_bar": "hover" }\n' >"$config/settings.json"
open_sized
xdotool mousemove $(( ox + 20 )) $(( oy + ch / 2 ))
press Tab
near_left e01010 $(( ox + (cw - panel - 200) / 2 ))
drawn "$oy" 0 info-no-band
stop
echo "viewer info panel: all cases passed"
