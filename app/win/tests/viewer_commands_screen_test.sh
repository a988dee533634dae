#!/usr/bin/env bash
# viewer_commands_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so VELK_DEV WORK_DIR DPI
# Commands from real input on a private X server: Alt+Enter toggles full
# screen, Alt+F4 closes through the system, a horizontal wheel runs its
# gesture, the caption buttons act only on a release over the pressed one,
# and only the full-screen button has a tooltip.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 velkdev=$4 work=$5
dpi=$6
source "$(dirname "$0")/viewer_session.sh"

quadrant_page p1.png
convert -size 300x400 xc:'#808080' p2.png
zip -q -0 -X book.zip p1.png p2.png
"$velkdev" decode p1.png --out ref1.pam >/dev/null
"$velkdev" decode p2.png --out ref2.pam >/dev/null

session_begin
printf '{ "fit_window": "never" }\n' >"$config/settings.json"
printf '{ "window": { "frame": [100, 80, 800, 560], "maximized": false } }\n' >"$config/state.json"
# The right tilt turns a page, so that its command shows on the screen.
printf '{ "mouse": { "TiltRight": "Next" } }\n' >"$config/mouse.json"

wait_tooltips() { wait_probe "$1" tooltip; }

start book.zip
check page1
windowed=$(probe rect)

# Alt+Enter: full screen without the band, and back.
press alt+Return
wait_rect "0 0 1280 800 *"
import -window root "$work/fullscreen.png"
press alt+Return
wait_rect "$windowed"

# The horizontal wheel runs the tilt's gesture.
[ "$(probe hwheel 120)" = 1 ] || { echo "WM_MOUSEHWHEEL was not posted"; exit 1; }
check page2

# The caption buttons, right to left: close, maximize, minimize, full screen.
read -r ox oy width dpi <<<"$(probe origin)"
b=$(( (dpi * 46 + 48) / 96 ))
band=$(( (dpi * 40 + 48) / 96 ))
y=$(( oy + band / 2 ))
x_of() { echo $(( ox + width - $1 * b - b / 2 )); }
# Press minimize, move onto maximize, release: nothing happens.
xdotool mousemove "$(x_of 2)" "$y" mousedown 1
xdotool mousemove "$(x_of 1)" "$y" mouseup 1
# Hovering the full-screen button shows its tooltip; the others show none.
xdotool mousemove "$(x_of 3)" "$y"
xdotool mousemove "$(x_of 3)" $(( y + 1 ))
wait_tooltips 1
import -window root "$work/tooltip.png"
xdotool mousemove "$(x_of 0)" "$y"
xdotool mousemove "$(x_of 0)" $(( y + 1 ))
wait_tooltips 0
# A release over the full-screen button toggles it; F11 comes back to the
# window as it was: neither minimized nor maximized by the press above.
xdotool mousemove "$(x_of 3)" "$y" click 1
wait_rect "0 0 1280 800 *"
press F11
wait_rect "$windowed"
# Back in the window the pointer rests on the full-screen button, where its
# tooltip may show again; over the close button none is left.
xdotool mousemove "$(x_of 0)" "$y"
xdotool mousemove "$(x_of 0)" $(( y + 1 ))
wait_tooltips 0

# Alt+F4 is left to the system, which closes the window.
press alt+F4
code=0
wait "$pid" || code=$?
pid=
[ "$code" = 0 ] || { echo "the viewer ended with $code after Alt+F4"; cat "$work/viewer.out"; exit 1; }
rm -f "$config/mouse.json"
echo "viewer commands: all cases passed"
