#!/usr/bin/env bash
# drop_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so DRAG_PROBE.exe.so WORK_DIR DPI
# Drop feedback from a real OLE drag on a private X server: a second process
# drags an image file over the viewer (DoDragDrop, held there, then
# cancelled); while it hovers, the page area is dimmed and the accent frame
# lies 16 DIP inside its edges; once the drag is cancelled the page shows as
# before and nothing was opened. Then real drops: an archive, a folder, three
# images and two images with a folder open as their feedback says, each
# taken as a copy; a text file, and any drop while the delete confirmation
# waits, is refused and changes nothing.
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

# Drops: held over the page until the viewer answered (and, when it accepts,
# its feedback shows), shot, then dropped; what the feedback said opens.
convert -size 800x600 xc:'#20c080' p1.png && cp p1.png p2.png && zip -q book.cbz p1.png p2.png
mkdir -p mixed 책장
convert -size 800x600 xc:'#c0a020' mixed/one.png
convert -size 800x600 xc:'#8020c0' mixed/two.png
convert -size 800x600 xc:'#c06020' mixed/three.png
mkdir -p mixed/sub && cp p1.png mixed/sub/inner.png
convert -size 800x600 xc:'#4040a0' 책장/s1.png
echo notes >notes.txt
drop_files() {  # drop_files SHOT|- RRGGBB PATH...: the page shown is RRGGBB; the effect in $effect
  local name=$1 under=$2; shift 2
  rm -f "$work/go"
  bash "$root/cmake/wine-run.sh" "$prefix" "$drag" --drop-on "$work/go" "${drop_x:-$(( ox + cw / 2 ))}" "$mid_y" "$@" \
    >"$work/drop.out" 2>&1 &
  local p=$!
  # Until the probe says so or ends (bounded only as a hang guard).
  for _ in $(seq 1 1200); do
    grep -q over "$work/drop.out" || ! kill -0 "$p" 2>/dev/null && break
    sleep 0.1
  done
  grep -q over "$work/drop.out" || { echo "the drag of $* never reached the viewer:"; cat "$work/drop.out"; exit 1; }
  if [ "$name" != - ]; then
    look feedback "$at_x" "$at_y" $(( 0x$under )) $(( ox + $(px 8) )) $(( ox + $(px 24) )) "$mid_y"
    import -window root "$work/$name.png"
  fi
  touch "$work/go"
  wait "$p"
  effect=$(sed -n 's/^effect \([0-9]*\).*/\1/p' "$work/drop.out")
}
drop_files drop-archive 2080c0 "$work/book.cbz"
[ "$effect" = 1 ] || { echo "the archive was not taken as a copy:"; cat "$work/drop.out"; exit 1; }
title_shows book.cbz
drop_files drop-folder 20c080 "$work/책장"
[ "$effect" = 1 ] || { echo "the folder was refused:"; cat "$work/drop.out"; exit 1; }
title_shows s1.png
drop_files drop-images 4040a0 "$work/mixed/one.png" "$work/mixed/two.png" "$work/mixed/three.png"
[ "$effect" = 1 ] || { echo "three images were refused:"; cat "$work/drop.out"; exit 1; }
title_shows one.png
drop_files - c0a020 "$work/notes.txt"
[ "$effect" = 0 ] || { echo "a text file was accepted with effect $effect"; exit 1; }
title_shows one.png
# Two images and a folder: the feedback of the first image, and only it opens.
drop_files drop-mixed c0a020 "$work/mixed/two.png" "$work/mixed/three.png" "$work/mixed/sub"
[ "$effect" = 1 ] || { echo "the mix was refused:"; cat "$work/drop.out"; exit 1; }
title_shows two.png
# While the delete confirmation waits, a drop beside it is refused and opens nothing.
confirm_window() { xdotool search --name '^Permanently delete this file\?$' 2>/dev/null | head -n 1; }
asking() { [ -n "$(confirm_window)" ]; }
for _ in $(seq 1 20); do
  press shift+Delete
  for _ in $(seq 1 20); do asking && break 2; sleep 0.1; done
done
asking || { echo "the delete confirmation never showed"; exit 1; }
drop_x=$(( ox + $(px 40) )) drop_files - 8020c0 "$work/book.cbz"
[ "$effect" = 0 ] || { echo "a drop beside the delete confirmation was accepted with effect $effect"; exit 1; }
import -window root "$work/drop-confirming.png"
press Escape
for _ in $(seq 1 300); do asking || break; sleep 0.1; done
! asking || { echo "the confirmation stayed"; exit 1; }
title_shows two.png
[ -f mixed/two.png ] || { echo "the page's file went"; exit 1; }
echo "drops: an archive, a folder, three images and a mix opened as their feedback said; a text file refused"
stop
echo PASS
