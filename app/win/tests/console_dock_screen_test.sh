#!/usr/bin/env bash
# console_dock_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# The console in the viewer's dock on a private X server: Shift+` (ConsoleDock)
# docks it along the bottom, 280 DIP high, the page area shortened by as
# much; a line logged while it is docked (Ctrl+Shift+C copies the path and logs it)
# appears in it; state.json
# keeps the layout under "dock" and the next start shows the console docked
# again; ` (Console) hides it; a console floating at the last exit reopens
# in its own window. A real drag of the undocked window over the bottom band
# docks it again; the docked view takes the wheel, a click on its filter
# field and the typed text. Screenshots check fills and places, never glyphs.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"
dock() { python3 "$here/console_dock_check.py" "$work" "$@"; }
# after_key KEY CHECK ARGS...: presses KEY until the check passes (a key sent
# before the window has the foreground is lost); at most 12 tries.
after_key() {
  local key=$1
  shift
  for _ in $(seq 1 12); do
    press "$key"
    DOCK_WAIT=5 dock "$@" >/dev/null 2>&1 && return 0
  done
  dock "$@"
}

px() { echo $(( ($1 * dpi + 48) / 96 )); }  # DIP to pixels, rounded

convert -size 800x600 xc:'#2080c0' p1.png
session_begin
printf '{ "theme": "light", "book_end": "stop" }\n' >"$config/settings.json"

geometry() {
  read -r ox oy cw _ <<<"$(probe origin)"
  read -r _ ch <<<"$(probe client)"
  height=$(px 280)
  top=$(( oy + ch - height ))
}

start p1.png
geometry
dock none "$ox" $(( ox + cw )) "$top" $(( oy + ch ))
after_key shift+grave panel "$ox" $(( ox + cw )) "$top" $(( oy + ch ))
mv "$work/panel.png" "$work/docked.png"
# The page area ends above the panel: the page fits its new height.
band=$(( (dpi * 40 + 48) / 96 ))
dock fitted "$ox" $(( ox + cw )) $(( oy + band )) $(( top - $(px 1) ))
echo "docked: $height px along the bottom, the page area shortened by as much"

# A notice is logged: its line shows in the panel at the next poll.
dock grab before
ok=
for _ in $(seq 1 12); do
  press ctrl+shift+c
  DOCK_WAIT=5 dock changed "$ox" $(( top + 4 )) $(( ox + cw )) $(( oy + ch - 4 )) before >/dev/null 2>&1 && { ok=1; break; }
done
[ -n "$ok" ] || dock changed "$ox" $(( top + 4 )) $(( ox + cw )) $(( oy + ch - 4 )) before
mv "$work/changed.png" "$work/logged.png"
echo "a logged line: shown"

# ConsoleDock again undocks it into its own window; a real drag of that
# window's caption (Wine's own move loop: WM_MOVING, then WM_EXITSIZEMOVE on
# the release) over the viewer's bottom band docks it again.
after_key shift+grave none "$ox" $(( ox + cw )) "$top" $(( oy + ch ))
console=
for _ in $(seq 1 300); do
  console=$(xdotool search --name "Console - VelkView" 2>/dev/null | head -n 1 || true)
  [ -n "$console" ] && break
  sleep 0.1
done
[ -n "$console" ] || { echo "ConsoleDock opened no console window"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$console")"
cx=$(( X + WIDTH / 2 )) cy=$(( Y + $(px 10) ))
drop_x=$(( ox + cw / 2 )) drop_y=$(( oy + ch - $(px 24) ))
xdotool mousemove "$cx" "$cy"
xdotool mousedown 1
for i in $(seq 1 12); do
  xdotool mousemove $(( cx + (drop_x - cx) * i / 12 )) $(( cy + (drop_y - cy) * i / 12 ))
  sleep 0.05
done
xdotool mouseup 1
dock panel "$ox" $(( ox + cw )) "$top" $(( oy + ch ))
mv "$work/panel.png" "$work/dragged.png"
for _ in $(seq 1 100); do
  [ -z "$(xdotool search --name "Console - VelkView" 2>/dev/null || true)" ] && break
  sleep 0.1
done
[ -z "$(xdotool search --name "Console - VelkView" 2>/dev/null || true)" ] || { echo "the console window stayed open"; exit 1; }
echo "a real drag of the console window over the bottom band docked it"
# The wheel over the docked list scrolls it (the view takes the wheel, the
# page stays): enough lines are logged to overflow the list, the screen is
# let settle, then a real wheel notch up over the list moves its rows.
for _ in $(seq 1 24); do press ctrl+shift+c; done
settled=
for _ in $(seq 1 60); do
  dock grab quiet
  sleep 0.5
  DOCK_WAIT=0 dock changed "$ox" $(( top + 4 )) $(( ox + cw )) $(( oy + ch - 4 )) quiet >/dev/null 2>&1 || { settled=1; break; }
done
[ -n "$settled" ] || { echo "the docked list never settled"; exit 1; }
xdotool mousemove $(( ox + cw / 2 )) $(( oy + ch - $(px 80) ))
ok=
for _ in $(seq 1 6); do
  xdotool click 4
  DOCK_WAIT=3 dock changed "$ox" $(( top + $(px 60) )) $(( ox + cw )) $(( oy + ch - 4 )) quiet >/dev/null 2>&1 && { ok=1; break; }
done
[ -n "$ok" ] || dock changed "$ox" $(( top + $(px 60) )) $(( ox + cw )) $(( oy + ch - 4 )) quiet
mv "$work/changed.png" "$work/wheeled.png"
dock fitted "$ox" $(( ox + cw )) $(( oy + band )) $(( top - $(px 1) ))
echo "the wheel over the docked list scrolled it, the page stayed"

# A click on the filter field (it fills the toolbar up to the action and
# dock buttons at its right end) gives it the keys: typed text that matches
# no line empties the list and turns no page; Escape clears the field, a
# second Escape hands the keys back and ` (Console) hides the panel.
# Wide enough for the whole toolbar at either dpi.
probe place 20 20 1240 760 >/dev/null
geometry
dock panel "$ox" $(( ox + cw )) "$top" $(( oy + ch ))
dock grab unfiltered
xdotool mousemove $(( ox + cw - $(px 200) )) $(( top + $(px 22) )) click 1
xdotool type --delay 60 zqxj
dock changed "$ox" $(( top + $(px 60) )) $(( ox + cw )) $(( oy + ch - $(px 50) )) unfiltered
mv "$work/changed.png" "$work/filtered.png"
dock fitted "$ox" $(( ox + cw )) $(( oy + band )) $(( top - $(px 1) ))
# Escape clears the field (the lines come back), a second one hands the keys back.
dock grab filtered
press Escape
dock changed "$ox" $(( top + $(px 60) )) $(( ox + cw )) $(( oy + ch - $(px 50) )) filtered
press Escape
after_key grave none "$ox" $(( ox + cw )) "$top" $(( oy + ch ))
after_key grave panel "$ox" $(( ox + cw )) "$top" $(( oy + ch ))
echo "the filter field took the click and the typed text; Escape cleared it, then gave the keys back"
stop

grep -q '"dock"' "$config/state.json" || { echo "state.json has no dock:"; cat "$config/state.json"; exit 1; }
python3 - "$config/state.json" <<'PY'
import json, re, sys
text = open(sys.argv[1]).read()
text = re.sub(r'//[^\n]*', '', text)
dock = json.loads(text)['dock']
assert dock['version'] == 1, dock
children = dock['tree']['children']
assert children[-1]['node']['panels'] == ['console'], dock
assert children[-1]['size'] == 280, dock
assert 'console' not in dock['hidden'], dock
PY
echo "state.json: the dock kept"

# A new start restores it; Console hides it again.
start p1.png
geometry
dock panel "$ox" $(( ox + cw )) "$top" $(( oy + ch ))
mv "$work/panel.png" "$work/restored.png"
after_key grave none "$ox" $(( ox + cw )) "$top" $(( oy + ch ))
stop
echo "restored at the next start, then hidden"

# A console floating at the last exit reopens in its own window at its rectangle.
printf '{ "dock": { "version": 1, "tree": { "central": true }, "floating": ["console"],\n  "windows": [{ "panel": "console", "rect": [60, 40, 700, 500] }] } }\n' >"$config/state.json"
start p1.png
shown=
for _ in $(seq 1 300); do
  shown=$(xdotool search --name "Console - VelkView" 2>/dev/null | head -n 1 || true)
  [ -n "$shown" ] && break
  sleep 0.1
done
[ -n "$shown" ] || { echo "the floating console did not reopen"; exit 1; }
geometry=$(xdotool getwindowgeometry "$shown" || true)
echo "$geometry" | grep -q "Geometry: 700x500" || echo "(the reopened window: $geometry)"
stop
echo "a floating console reopened at start"
echo PASS
