#!/usr/bin/env bash
# drop_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so DRAG_PROBE.exe.so WORK_DIR DPI
# Drop feedback from a real OLE drag on a private X server: a second process
# drags an image file over the viewer (DoDragDrop, held there, then
# cancelled); while it hovers, the page area is dimmed and the accent frame
# lies 16 DIP inside its edges; once the drag is cancelled the page shows as
# before and nothing was opened.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 drag=$4 work=$5
dpi=$6
source "$(dirname "$0")/viewer_session.sh"

px() { echo $(( ($1 * dpi + 48) / 96 )); }
convert -size 800x600 xc:'#2080c0' page.png
convert -size 200x200 xc:'#c02020' other.png
session_begin
printf '{ "theme": "light" }\n' >"$config/settings.json"
cat >"$work/look.py" <<'PY'
import subprocess, sys, time
def shot():
    data = subprocess.run(['import', '-window', 'root', '-depth', '8', 'ppm:-'], capture_output=True, check=True).stdout
    parts = data.split(maxsplit=4)
    return int(parts[1]), parts[4]
def px(w, body, x, y):
    i = (y * w + x) * 3
    return tuple(body[i:i + 3])
def near(a, b, t):
    return all(abs(p - q) <= t for p, q in zip(a, b))
kind, args = sys.argv[1], [int(a) for a in sys.argv[2:]]
deadline = time.monotonic() + 30
while True:
    w, body = shot()
    if kind == 'colour':  # colour X Y RRGGBB-as-int: the pixel is that colour
        ok = near(px(w, body, args[0], args[1]), tuple((args[2] >> s) & 255 for s in (16, 8, 0)), 6)
        why = f'pixel {px(w, body, args[0], args[1])}'
    else:  # feedback X Y FX0 FX1 FY: the pixel left its colour and the accent line crosses row FY
        page = tuple((args[2] >> s) & 255 for s in (16, 8, 0))
        dimmed = not near(px(w, body, args[0], args[1]), page, 40)
        line = any(near(px(w, body, x, args[5]), (0x25, 0x63, 0xD9), 50) for x in range(args[3], args[4]))
        ok, why = dimmed and line, f'dimmed {dimmed}, accent line {line}'
    if ok:
        sys.exit(0)
    if time.monotonic() > deadline:
        print(why)
        sys.exit(1)
    time.sleep(0.1)
PY
look() { python3 "$work/look.py" "$@"; }

start page.png
title_shows page.png
read -r ox oy cw _ <<<"$(probe origin)"
read -r _ ch <<<"$(probe client)"
band=$(( (dpi * 40 + 48) / 96 ))
# The page (4:3) fills the page area's height in the middle: a point on it
# away from the feedback's glyph and texts.
mid_y=$(( oy + band + (ch - band) / 2 ))
at_x=$(( ox + cw / 2 - $(px 120) )) at_y=$(( oy + band + $(px 40) ))
look colour "$at_x" "$at_y" $(( 0x2080C0 ))
before=$(import -window root -crop "1x1+$at_x+$at_y" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n 1)

bash "$root/cmake/wine-run.sh" "$prefix" "$drag" $(( ox + cw / 2 )) "$mid_y" 6000 "$work/other.png" \
  >"$work/drag.out" 2>&1 &
drag_pid=$!
look feedback "$at_x" "$at_y" $(( 0x${before#\#} )) $(( ox + $(px 8) )) $(( ox + $(px 24) )) "$mid_y"
import -window root "$work/feedback.png"
echo "the drag over the viewer: the page area dimmed, the accent frame inside its edge"
wait "$drag_pid"
grep -qi '40101' "$work/drag.out" || { echo "the drag did not end cancelled:"; cat "$work/drag.out"; exit 1; }
look colour "$at_x" "$at_y" $(( 0x${before#\#} ))
title_shows page.png
echo "cancelled: the feedback gone, the page still open"
stop
echo PASS
