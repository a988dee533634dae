#!/usr/bin/env bash
# animation_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# A spread of two animated GIFs on a private X server: the left one (made by
# ImageMagick) steps through red, green and blue every 100 ms, the right one
# (made by gifsicle) through yellow, cyan and magenta every 400 ms. Both pages
# change colour on the screen, each with its own frames (pixels read back).
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"

# --- fixtures ---------------------------------------------------------------
mkdir book frames
for c in red lime blue; do convert -size 300x400 "xc:$c" "frames/$c.gif"; done
convert -delay 10 -loop 0 frames/red.gif frames/lime.gif frames/blue.gif book/1.gif
for c in yellow cyan magenta; do convert -size 300x400 "xc:$c" "frames/$c.gif"; done
gifsicle --delay 40 --loopcount=forever frames/yellow.gif frames/cyan.gif frames/magenta.gif >book/2.gif

session_begin
printf '{ %s, "layout": "double", "direction": "ltr", "cover": false, "fit_window": "never" }\n' \
  "$(book_view double ltr off)" >"$config/settings.json"
start "$work/book"
probe size 900 600 >/dev/null
read -r cw ch < <(probe client)
read -r wx wy _ _ <<<"$(probe origin)"  # the client area's place on the screen
band=$(python3 -c "print(round($dpi * 40 / 96))")
# The middles of the two pages: the spread is centred in the page area.
ly=$((wy + band + (ch - band) / 2))
lx=$((wx + cw / 2 - cw / 8))
rx=$((wx + cw / 2 + cw / 8))

# Samples both points for 8 s; prints the colour names seen on each side and
# how often each side changed.
python3 - "$lx" "$rx" "$ly" <<'PY' >"$work/seen.txt"
import subprocess, sys, time
lx, rx, y = map(int, sys.argv[1:])
names = {(255, 0, 0): 'red', (0, 255, 0): 'lime', (0, 0, 255): 'blue',
         (255, 255, 0): 'yellow', (0, 255, 255): 'cyan', (255, 0, 255): 'magenta'}
def name(px):
    for rgb, n in names.items():
        if all(abs(a - b) <= 8 for a, b in zip(px, rgb)):
            return n
    return None
def read():
    # One row from the left point to the right one: both sides in one read.
    data = subprocess.run(['import', '-window', 'root', '-crop', '%dx1+%d+%d' % (rx - lx + 1, lx, y), '-depth', '8',
                           'ppm:-'], capture_output=True).stdout
    return {'left': name(tuple(data[-3 * (rx - lx + 1):][:3])), 'right': name(tuple(data[-3:]))}
seen = {'left': [], 'right': []}
end = time.time() + 8
while time.time() < end:
    for side, n in read().items():
        if n and (not seen[side] or seen[side][-1] != n):
            seen[side].append(n)
for side in ('left', 'right'):
    print(side, len(seen[side]) - 1, ' '.join(sorted(set(seen[side]))))
PY
cat "$work/seen.txt"
import -window root "$work/spread-$dpi.png"
changes() { awk -v side="$1" '$1 == side { print $2 }' "$work/seen.txt"; }
colours() { awk -v side="$1" '$1 == side { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' "$work/seen.txt"; }
# Each page shows only its own colours and changes on its own, the 100 ms
# page at least as often as the 400 ms one (unloaded, about 4 times as often;
# sampling the screen under load may be slower than both, so the exact pace
# is checked natively).
own() {  # own SIDE COLOURS...: at least two colours seen, none but these
  local c seen=0
  for c in $(colours "$1"); do
    case " ${*:2} " in *" $c "*) seen=$((seen + 1)) ;; *) echo "the $1 page showed $c"; return 1 ;; esac
  done
  [ "$seen" -ge 2 ] || { echo "the $1 page did not change: $(colours "$1")"; return 1; }
}
own left red lime blue
own right yellow cyan magenta
[ "$(changes left)" -ge "$(changes right)" ] || { echo "left changed $(changes left) times, right $(changes right)"; exit 1; }
stop
echo "animation screen test passed at $dpi dpi"
