#!/usr/bin/env bash
# embedded_input_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# The viewer's embedded trees from real input on a private X server, a folder
# of 30 pages: the page slider's thumb dragged and released beyond the window
# picks its page (the window holds the capture) and stays when the pointer
# comes back; a click on the slider gives it the keys (End goes to the end,
# Page Down ten positions back by the slider's rule, where the viewer's own
# Page Down would turn forward); over the docked console's splitter the X
# server shows the vertical resize cursor, over the page the arrow.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"
here=$(cd "$(dirname "$0")" && pwd)

mkdir pages
for i in $(seq 1 30); do convert -size 600x450 "xc:rgb($((8 * i)),120,60)" "pages/$(printf '%02d' "$i").png"; done

session_begin
printf '{ "layout": "single", "fit_window": "never", "book_end": "stop", "theme": "light" }\n' >"$config/settings.json"
start "$work/pages"
title_shows "(1/30)"
probe place 0 0 1000 700 >/dev/null
read -r ox oy cw cdpi < <(probe origin)
read -r _ ch < <(probe client)
s=$(python3 -c "print($cdpi / 96)")
# A point in DIP from the page area's bottom-left corner, as screen pixels.
at() { python3 -c "print(round($ox + $1 * $s), round($oy + $ch - $2 * $s))"; }
# The bar's panel: min(W - 48, 800) DIP wide, centred, its top 117 DIP above
# the page area's bottom; the slider 28 DIP inside it, its centre 88 DIP up.
read -r pw px0 < <(python3 -c "W = $cw / $s; w = min(max(244, W - 48), 800); print(w, (W - w) / 2)")
slider() { at "$(python3 -c "print($px0 + 28 + ($pw - 56) * $1)")" 88; }
show_bars() {
  read -r zx zy < <(at "$(python3 -c "print($px0 / 2)")" 60)
  xdotool mousemove "$zx" "$((zy - 40))"
  xdotool mousemove "$zx" "$zy"
}

# 1. Dragged beyond the window's right edge and released there: the release
# still reaches the viewer and picks the last page; back in, the thumb stays.
show_bars
read -r sx sy < <(slider 0.2)
xdotool mousemove "$sx" "$sy"
xdotool mousemove "$((sx + 1))" "$sy"
xdotool mousedown 1
read -r ex _ < <(slider 0.6)
xdotool mousemove "$ex" "$sy"
xdotool mousemove 1250 "$sy"
xdotool mouseup 1
title_shows "(30/30)"
read -r bx by < <(slider 0.1)
xdotool mousemove "$bx" "$by"
read -r qx qy < <(at 300 400)
xdotool mousemove "$qx" "$qy"
xdotool click 1
xdotool mousemove "$bx" "$by"
xdotool mousemove "$qx" "$qy"
probe cursor >/dev/null
title_shows "(30/30)" || { import -window root "$work/thumb-moved-$dpi.png"; echo "the thumb followed the pointer back in"; exit 1; }

# 2. A click on the slider's middle, then End and Page Down for the slider.
show_bars
read -r mx my < <(slider 0.52)
xdotool mousemove "$mx" "$((my - 1))"
xdotool mousemove "$mx" "$my"
xdotool click 1
title_shows "(16/30)"
press End
title_shows "(30/30)"
press Page_Down
title_shows "(20/30)"
import -window root "$work/slider-keys-$dpi.png"

# 3. The docked console's splitter shows the vertical resize arrow.
xdotool mousemove "$qx" "$qy"
xdotool click 1
dock() { python3 "$here/console_dock_check.py" "$work" "$@"; }
panel_top=$((oy + ch - (280 * cdpi + 48) / 96))
docked=
for _ in $(seq 1 12); do
  press shift+grave
  DOCK_WAIT=5 dock panel "$ox" $((ox + cw)) "$panel_top" $((oy + ch)) >/dev/null 2>&1 && { docked=1; break; }
done
[ -n "$docked" ] || dock panel "$ox" $((ox + cw)) "$panel_top" $((oy + ch))
top=$((oy + ch - (280 * cdpi + 48) / 96))
arrow=$(python3 "$here/x_cursor.py")
xdotool mousemove 500 "$((top - 1))"
xdotool mousemove 500 "$top"
for _ in $(seq 1 100); do
  now=$(python3 "$here/x_cursor.py")
  [ "$now" != "$arrow" ] && break
  sleep 0.1
done
read -r ew eh < <(python3 "$here/x_cursor.py" --extent)
[ "$now" != "$arrow" ] && [ "$eh" -gt "$ew" ] ||
  { import -window root "$work/splitter-$dpi.png"; echo "over the splitter the cursor is $now ($ew x $eh), the arrow $arrow"; exit 1; }
xdotool mousemove "$qx" "$((top - 200))"
for _ in $(seq 1 100); do [ "$(python3 "$here/x_cursor.py")" = "$arrow" ] && break; sleep 0.1; done
[ "$(python3 "$here/x_cursor.py")" = "$arrow" ] || { echo "off the splitter the arrow did not come back"; exit 1; }
stop
echo "embedded input: release beyond the window picked the end, slider keys, resize cursor $ew x $eh at $dpi dpi"
