#!/usr/bin/env bash
# viewer_frame_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so VELK_DEV WORK_DIR DPI
# The viewer's frame on a private X server: full screen covers the screen
# and leaving gives back the window as it was, maximized included; a resize
# by SetWindowPos lays the page out again; a rotated view on the GDI path
# shows the page turned; closing writes "window" and "zoom_lock"; a window
# dragged by its title band past the screen's left edge snaps onto it with
# "snap_edges" on, and stays where it was dropped with it off.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 velkdev=$4 work=$5
dpi=$6
source "$(dirname "$0")/viewer_session.sh"

# Four quadrants and a white mark in the top-left one.
quadrant_page p1.png
convert -size 300x400 xc:'#808080' p2.png
zip -q -0 -X book.zip p1.png p2.png
convert p1.png -rotate 90 p1cw.png
"$velkdev" decode p1.png --out ref1.pam >/dev/null
"$velkdev" decode p1cw.png --out ref1cw.pam >/dev/null

session_begin
printf '{ "fit_window": "never" }\n' >"$config/settings.json"
# A window well inside the screen, not maximized, and a zoom lock at 1.5:
# the close writes the window it had and the lock of the fit it showed.
printf '{ "window": { "frame": [100, 80, 800, 560], "maximized": false }, "zoom_lock": 1.5 }\n' \
  >"$config/state.json"


start book.zip
check page1

# A resize by SetWindowPos lays the page out for the new page area.
probe size 900 640 >/dev/null
for _ in $(seq 1 200); do
  read -r l t r b z <<<"$(probe rect)"
  [ $((r - l)) = 900 ] && [ $((b - t)) = 640 ] && break
  sleep 0.1
done
[ $((r - l)) = 900 ] || { echo "SetWindowPos left the window at $l $t $r $b"; exit 1; }
check page1
windowed=$(probe rect)

# Full screen covers the monitor; leaving gives the same rectangle back.
press F11
wait_rect "0 0 1280 800 *"
check page1
press F11
wait_rect "$windowed"

# Maximized, then full screen and back: maximized again.
# (The system places a maximized window's frame off the screen; leaving
# full screen the frame is made again, so the flag is what is compared.)
probe maximize >/dev/null
wait_rect "* 1"
press F11
wait_rect "0 0 1280 800 *"
press F11
wait_rect "* 1"
check page1

# Turned clockwise on the GDI path.
press ctrl+r
check page1cw
stop

# Written at this close: the window was maximized when it closed.
grep -Eq '"maximized": ?true' "$config/state.json" || { echo "no maximized window in state.json:"; cat "$config/state.json"; exit 1; }
grep -Eq '"zoom_lock": ?"fit"' "$config/state.json" || { echo "no zoom_lock in state.json:"; cat "$config/state.json"; exit 1; }
# --- dragged by the title band past the left edge ------------------------------
# drag_to_left X: presses on the title band, moves the pointer until the
# window's left edge would be at X and releases; prints the window's left
# edge once it has settled.
drag_to_left() {
  read -r ox oy _ _ <<<"$(probe origin)"
  read -r l _ _ _ _ <<<"$(probe rect)"
  local band=$(( (dpi * 40 + 48) / 96 ))
  local x=$(( ox + band )) y=$(( oy + band / 2 ))
  local to=$(( x + $1 - l ))
  xdotool mousemove "$x" "$y" mousedown 1
  # The move starts once the pointer leaves the press by a few pixels.
  for step in 4 8 16 32; do
    xdotool mousemove $(( x - step )) "$y"
    [ "$(probe rect | cut -d' ' -f1)" != "$l" ] && break
  done
  xdotool mousemove "$to" "$y"
  read_moved "drag_left" "$l" >/dev/null
  xdotool mouseup 1
  read_settled drag_left
}
drag_left() { probe rect | cut -d' ' -f1; }
for snap in true false; do
  printf '{ "fit_window": "never", "snap_edges": %s }\n' "$snap" >"$config/settings.json"
  printf '{ "window": { "frame": [300, 200, 640, 480], "maximized": false } }\n' >"$config/state.json"
  start book.zip
  check page1
  # Ten pixels past the edge: inside the tolerance of dpi / 6 at either dpi.
  left=$(drag_to_left -10)
  want=$([ "$snap" = true ] && echo 0 || echo -10)
  import -window root "dragged-snap-$snap.png"
  [ "$left" = "$want" ] || { echo "snap_edges $snap: dropped at $left, expected $want"; exit 1; }
  # Snapped, the whole window is on the screen and shows its page.
  [ "$snap" = false ] || check page1
  stop
done
rm -f "$config/settings.json" "$config/state.json"
echo "viewer frame: all cases passed"
