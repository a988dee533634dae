#!/usr/bin/env bash
# viewer_zoom_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# Zoom and the window flags on a private X server: with `fit_window`
# "always" a turn resizes the window to the next page, by the same rule as
# the start-up size; `topmost` makes the window always on top; ZoomIn shows
# the page larger about the centre of the page area; the info panel narrows
# the page area. Then, with real input: Ctrl+wheel keeps a marked pixel
# under the pointer; the grab hand shows over the overflowing page (the
# closed one while the button is down); the wheel scrolls the zoomed page to
# its bottom and then turns it; AlwaysOnTop shows its notice; a drag of the
# info panel's edge narrows the page area and saves "info_width" on release.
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
rm -f "$config/settings.json" "$config/state.json" "$config/history.tsv"

# --- real input: Ctrl+wheel, the grab hand, the bottom turn, the notice ----
# A 600 x 450 page shaded from top to bottom, with a white 12 x 12 mark and
# an orange band along its bottom, then a green page.
convert -size 600x450 gradient:'#2040a0-#20a0a0' -fill white -draw 'rectangle 414,104 425,115' \
  -fill '#e0a020' -draw 'rectangle 0,440 599,449' 1-mark.png
convert -size 600x450 xc:'#20a060' 2-green.png
zip -q -0 -X marked.zip 1-mark.png 2-green.png
printf '{ "layout": "single", "fit_window": "never", "wheel_pause": false, "bottom_bar": "off" }\n' \
  >"$config/settings.json"
printf '{ "platform": "windows", "keys": { "AlwaysOnTop": ["F9"] } }\n' >"$config/keys.json"
start marked.zip
title_shows "(1/2)"
# A page area 20 px larger than the page each way: the page shows at its
# natural size, and at 125 % it overflows on both axes.
probe size 800 700 >/dev/null
wait_probe "* *" client >/dev/null
read -r cw ch <<<"$(probe client)"
probe size $((800 - cw + 620)) $((700 - ch + 470 + band)) >/dev/null
wait_client 620 $((470 + band))
read -r ox oy _ <<<"$(probe origin)"
top=$((oy + band)) area_h=470

# "MX MY BAND SHADE PAGE": the mark's centre on the screen (-1 -1 off the page area),
# weighted by how white each pixel is so the scaling's soft edges count as
# they should, the top row of the orange band in the page area (-1 without
# it; the scroll bar's track tints its lower rows), the shade under the
# page area's middle, which every scroll changes, and the page shown there
# (1 or 2 by its blue, 0 neither). The mark is looked for above the notices
# and left of the scroll bars.
view_reading() {
  import -window root -crop "620x${area_h}+$ox+$top" -depth 8 "$work/area.ppm" 2>/dev/null
  python3 - "$work/area.ppm" "$ox" "$top" <<'PY'
import re
import sys
data = open(sys.argv[1], 'rb').read()
# One whitespace byte ends the header; the pixels may start with another.
head = re.match(rb'P6\s+(\d+)\s+(\d+)\s+\d+\s', data)
w, h, px = int(head[1]), int(head[2]), data[head.end():]
ox, top = int(sys.argv[2]), int(sys.argv[3])
# Rows without a light pixel hold none of the mark.
light = px.translate(bytes(1 if v > 0x60 else 0 for v in range(256)))
total = sx = sy = 0.0
for y in range(h - 80):
    row = light[y * w * 3:(y * w + w - 24) * 3]
    if b'\x01\x01\x01' not in row:
        continue
    for x in range(w - 24):
        i = (y * w + x) * 3
        if row[3 * x] and row[3 * x + 1] and row[3 * x + 2]:
            weight = min(px[i] - 0x20, 0xff - 0x20) / (0xff - 0x20)
            total += weight; sx += weight * (x + 0.5); sy += weight * (y + 0.5)
band = -1
# The band spans the page's width: the middle column finds it.
for y in range(h):
    r, g, b = px[(y * w + w // 2) * 3:(y * w + w // 2) * 3 + 3]
    if abs(r - 0xe0) < 24 and abs(g - 0xa0) < 24 and b < 70:
        band = y
        break
shade, blue = px[((h // 2) * w + w // 2) * 3 + 1:((h // 2) * w + w // 2) * 3 + 3]
page = 1 if abs(blue - 0xa0) < 12 else 2 if abs(blue - 0x60) < 12 else 0
if total > 4:
    print('%.1f %.1f %d %d %d' % (ox + sx / total, top + sy / total, band, shade, page))
else:
    print('-1 -1 %d %d %d' % (band, shade, page))
PY
}
mark_shown() { [ "${1%% *}" != -1 ]; }
x_cursor() { python3 "$here/x_cursor.py"; }
# wait_cursor WANT WHAT: the X server's cursor comes to be WANT.
wait_cursor() {
  local got=
  for _ in $(seq 1 100); do
    got=$(x_cursor)
    [ "$got" = "$1" ] && return 0
    sleep 0.1
  done
  echo "the cursor is '$got', not $2 ('$1')"; return 1
}
# near_pointer READING PX PY: the mark's centre within 1 px of the pointer.
near_pointer() {
  python3 - "$@" <<'PY'
import sys
mx, my = map(float, sys.argv[1].split()[:2])
px, py = float(sys.argv[2]), float(sys.argv[3])
if abs(mx - px) > 1 or abs(my - py) > 1:
    sys.exit('the mark at %.1f, %.1f left the pointer at %d, %d' % (mx, my, px, py))
PY
}
# The page is drawn for the new size once the mark lies where the centred
# page puts it: (10 + 420, 10 + 110) in the page area.
laid_out() {
  python3 -c "import sys; mx, my = map(float, '$1'.split()[:2]); sys.exit(abs(mx - $ox - 430) > 1 or abs(my - $top - 120) > 1)"
}
r0=$(read_settled view_reading laid_out)
read -r mx my _ <<<"$r0"
px=$(python3 -c "print(round($mx))") py=$(python3 -c "print(round($my))")
xdotool mousemove "$px" "$py"
open_hand=$(probe hand open) closed_hand=$(probe hand closed)
wait_probe "$px $py" cursor >/dev/null
[ "$(x_cursor)" != "$open_hand" ] || { echo "the grab hand over a page that fits"; exit 1; }
import -window root "$work/ctrl-wheel-before-$dpi.png"
# Ctrl+wheel forward twice: 125 %, then 150 %, the mark under the pointer.
for percent in 125 150; do
  xdotool keydown ctrl click 4 keyup ctrl
  title_shows "$percent%"
  r1=$(read_settled view_reading mark_shown)
  near_pointer "$r1" "$px" "$py"
done
import -window root "$work/ctrl-wheel-after-$dpi.png"
echo "mark $r0 -> $r1, pointer $px $py"
# The page overflows: the grab hand, closed while the button is down.
wait_cursor "$open_hand" "the grab hand"
xdotool mousedown 1
wait_cursor "$closed_hand" "the closed hand"
xdotool mouseup 1
wait_cursor "$open_hand" "the grab hand after the release"

# The wheel scrolls the page down notch by notch to its bottom (the 15 rows
# of the orange band at 150 % on the area's last rows); only the notch after
# that turns the page.
turned() { xdotool search --class velkview getwindowname %@ 2>/dev/null | grep -qF "(2/2)"; }
reading=$(view_reading) turn=
for _ in $(seq 1 12); do
  xdotool click 5
  settle
  if turned; then turn=1; break; fi
  # The turn's new page can show well before the title says so.
  next=$(read_settled view_reading)
  if turned || [ "${next##* }" = 2 ]; then turn=1; break; fi
  reading=$next
  import -window root "$work/page-bottom-$dpi.png"
done
read -r _ _ band_row _ <<<"$reading"
[ -n "$turn" ] || { echo "the wheel never turned the page ($reading)"; exit 1; }
[ "$band_row" -ge $((area_h - 16)) ] || { echo "the wheel turned the page above its bottom ($reading)"; exit 1; }
title_shows "(2/2)"
block 20a060 600 450 >/dev/null

# AlwaysOnTop: the window is always on top and its notice plate shows over
# the lower half of the page area, centred. The zoom's notices are gone
# first: nothing but the green page and the dark background there.
# "LEFT TOP RIGHT BOTTOM" of what is drawn over the lower half, or none
# (ImageMagick's bounding box of what is neither the page nor the dark).
overdrawn() {
  local half=$((area_h / 2)) box
  box=$(import -window root -crop "620x$half+$ox+$((top + area_h - half))" -depth 8 ppm:- 2>/dev/null |
    convert ppm:- -fuzz 12% -fill black -opaque '#20a060' -fuzz 25% -opaque '#1e1e1e' -format '%@' info: 2>/dev/null)
  python3 - "$box" $((area_h - half)) <<'PY'
import re
import sys
found = re.match(r'(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', sys.argv[1])
w, h, x, y = map(int, found.groups()) if found else (0, 0, 0, 0)
start = int(sys.argv[2])
print('%d %d %d %d' % (x, start + y, x + w - 1, start + y + h - 1) if w > 2 and h > 2 else 'none')
PY
}
plain() { [ "$1" = none ]; }
plate_shown() { [ "$1" != none ]; }
read_settled overdrawn plain >/dev/null
xdotool search --class velkview windowactivate --sync %@ >/dev/null 2>&1 || true
press F9
wait_probe 1 topmost
plate=$(read_settled overdrawn plate_shown)
import -window root "$work/always-on-top-$dpi.png"
python3 - "$plate" <<'PY'
import sys
l, t, r, b = map(int, sys.argv[1].split())
if abs((l + r) / 2 - 310) > 6 or r - l < 60:
    sys.exit('the notice at %s is not centred in the page area' % sys.argv[1])
PY
echo "notice text at $plate"

# The info panel's edge, dragged 60 px left with the button down, widens the
# panel (by 60 px of the panel's own scale, clamped to 280..400 DIP) and
# narrows the page area; "info_width" is written once, on the release.
probe size $((800 - cw + 1000)) $((700 - ch + 470 + band)) >/dev/null
wait_client 1000 $((470 + band))
read -r ox oy _ <<<"$(probe origin)"
press Tab
panel=$(( (320 * dpi + 48) / 96 ))
# page_left AREA_W: where the green page's left edge lies, fitted into a
# page area AREA_W wide.
page_left() { python3 -c "s = min(1, $1 / 600, 470 / 450); print($ox + round(($1 - round(600 * s)) / 2))"; }
wait_left() {
  local left=
  for _ in $(seq 1 100); do
    read -r _ _ left <<<"$(block 20a060 "*" "*")"
    [ $(( left - $1 )) -ge -1 ] && [ $(( left - $1 )) -le 1 ] && return 0
    sleep 0.1
  done
  echo "the page's left edge at $left, expected $1"; return 1
}
wait_left "$(page_left $((1000 - panel)))"
edge_x=$((ox + 1000 - panel)) edge_y=$((oy + band + 235))
xdotool mousemove "$edge_x" "$edge_y" mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove "$((edge_x - 10 * step))" "$edge_y"; done
wide=$(python3 -c "print(min(400, max(280, round(320 + 60 / ($dpi / 96)))))")
wide_px=$(python3 -c "print(round($wide * $dpi / 96))")
wait_left "$(page_left $((1000 - wide_px)))"
import -window root "$work/splitter-drag-$dpi.png"
if grep -q info_width "$config/state.json" 2>/dev/null; then echo "info_width written before the release"; exit 1; fi
xdotool mouseup 1
for _ in $(seq 1 100); do
  grep -q "\"info_width\": *$wide\b" "$config/state.json" 2>/dev/null && break
  sleep 0.1
done
grep -q "\"info_width\": *$wide\b" "$config/state.json" ||
  { echo "the release did not save info_width $wide:"; cat "$config/state.json"; exit 1; }
stop
echo "viewer zoom: all cases passed"
