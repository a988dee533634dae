#!/usr/bin/env bash
# first_frame_bench.sh BUILD_DIR [RUNS]: how long a new window takes to show
# its first frame under Wine on a private X server, from the key (or the
# start) to its drawing on the screen (pixel_poll reads one pixel every 2 ms):
#   palette   Ctrl+Shift+P in a freshly started viewer, beside a later open
#             in the same viewer (goal: the first open within 500 ms, median)
#   settings  Ctrl+, in a freshly started viewer, beside a later open
#   prompt    the password prompt of an encrypted book given at the start,
#             from the start of the program (beside it: the viewer's own
#             first page from the start, in the same kind of run)
# The pixel read is found once per window by a calibrating open: a point of
# the settled window's own surface, which differs from the blank background
# a window shows before its first frame.
# VELK_BENCH_SMOKE=1: one run each. Times only, never a verdict.
set -euo pipefail
source "$(dirname "$0")/wine_bench_session.sh"

convert -size 1200x1600 xc:'#2080c0' p1.png
convert -size 1200x1600 xc:'#c04020' p2.png
zip -q -0 -X book.zip p1.png p2.png
zip -q -0 -X -P secret locked.zip p1.png p2.png

bench_display
poll=$build/bench/pixel_poll
printf '{ "language": "en", "theme": "dark" }\n' >"$config/settings.json"
frames=$work/frames.log

start_viewer() {  # start_viewer BOOK: a fresh viewer, back once its first frame is drawn
  rm -f "$config/history.tsv" "$config/state.json" "$frames"
  VELKKIT_FRAMES=$frames bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$work/$1" >/dev/null 2>&1 &
  viewer_pid=$!
  for _ in $(seq 1 1200); do [ "$(frame_count)" -gt 0 ] && centre && break; sleep 0.1; done
  settle
  xdotool search --class velkview windowactivate --sync %@ >/dev/null 2>&1 || true
}
stop_viewer() {
  bash "$root/cmake/wine-run.sh" "$prefix" "$probe" close >/dev/null 2>&1 || kill "$viewer_pid" 2>/dev/null || true
  wait "$viewer_pid" 2>/dev/null || true
  viewer_pid=
}
# quiet: waits until no window of the program has drawn for half a second.
quiet() {
  local before=-1 now
  for _ in $(seq 1 100); do
    now=$(grep -c ' frame ' "$frames" 2>/dev/null || true)
    [ "$now" = "$before" ] && return 0
    before=$now
    sleep 0.5
  done
}
# visible_windows: the program's visible windows, one id a line.
visible_windows() { xdotool search --onlyvisible --class velkview 2>/dev/null | sort || true; }
# spot AFTER X0 Y0 X1 Y1: "X Y RRGGBB", the middle of a 7 x 7 patch of the
# window's own surface in AFTER inside the box: one colour near the blank
# background a new window shows before its first frame (the theme's,
# #141417), yet not it, nor black.
spot() {
  convert "$1" -depth 8 rgb:after.rgb
  python3 - "$(identify -format %w "$1")" "$2" "$3" "$4" "$5" <<'EOF'
import sys
w = int(sys.argv[1])
x0, y0, x1, y1 = (int(v) for v in sys.argv[2:6])
b = open('after.rgb', 'rb').read()
h = len(b) // (3 * w)
px = lambda x, y: b[3 * (y * w + x):3 * (y * w + x) + 3]
off = lambda c, k: max(abs(c[i] - k[i]) for i in range(3))
blank, black = (0x14, 0x14, 0x17), (0, 0, 0)
for y in range(max(y0 + 40, 3), min(y1, h - 3), 2):
    for x in range(max(x0 + 3, 3), min(x1 - 24, w - 3), 2):
        c = px(x, y)
        if 6 <= off(c, blank) <= 24 and off(c, black) > 24 and \
                all(px(x + dx, y + dy) == c for dx in range(-3, 4) for dy in range(-3, 4)):
            print(x, y, c.hex())
            sys.exit(0)
sys.exit(1)
EOF
}
# drawn X Y RRGGBB SINCE [TOLERANCE]: milliseconds from SINCE (FILETIME
# units) until (X, Y) shows the colour, within 2 (or TOLERANCE) a channel.
drawn() {
  "$poll" "$1" "$2" 60000 "$3" "${5:-2}" >seen.txt || { echo nan; return; }
  awk -v a="$(cat seen.txt)" -v b="$4" 'BEGIN {printf "%.1f", (a - b) / 10000}'
}
# timed KEY X Y RRGGBB: milliseconds from KEY to the window's surface at (X, Y).
timed() {
  local pressed
  pressed=$(now_units)
  xdotool key "$1"
  drawn "$2" "$3" "$4" "$pressed"
}
# started BOOK [X Y RRGGBB [TOLERANCE]]: the program started on BOOK; with
# X Y RRGGBB, the milliseconds from the start to that colour at (X, Y).
started() {
  # The screen is clear of the program's windows first.
  for _ in $(seq 1 300); do [ -z "$(visible_windows)" ] && break; sleep 0.1; done
  rm -f "$config/history.tsv" "$config/state.json" "$frames"
  local begun
  begun=$(now_units)
  VELKKIT_FRAMES=$frames bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$work/$1" >/dev/null 2>&1 &
  viewer_pid=$!
  [ -z "${2:-}" ] || drawn "$2" "$3" "$4" "$begun" "${5:-}"
}
# box_of IDS...: "X0 Y0 X1 Y1" of the largest of the windows.
box_of() {
  local best=0 w X Y WIDTH HEIGHT out=
  for w in "$@"; do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ $((WIDTH * HEIGHT)) -gt "$best" ]; then best=$((WIDTH * HEIGHT)) out="$X $Y $((X + WIDTH)) $((Y + HEIGHT))"; fi
  done
  echo "$out"
}
# calibrate KEY: the spot of the window KEY opens in a fresh viewer (three tries).
calibrate() {
  local try box found=
  for try in 1 2 3; do
    start_viewer book.zip
    visible_windows >before.ids
    xdotool key "$1"
    sleep 1
    quiet
    import -window root after.png
    # shellcheck disable=SC2046
    box=$(box_of $(visible_windows | comm -13 before.ids -))
    # shellcheck disable=SC2086
    [ -n "$box" ] && found=$(spot after.png $box) || found=
    xdotool key Escape
    stop_viewer
    [ -n "$found" ] && { echo "$found"; return 0; }
  done
  echo "no window seen after $1" >&2
  exit 1
}

declare -A rows
for what in ${VELK_BENCH_WINDOWS:-palette settings}; do
  key=ctrl+shift+p
  [ "$what" = settings ] && key=ctrl+comma
  read -r x y colour < <(calibrate "$key")
  echo "$what: reads $x,$y for #$colour" >&2
  for _ in $(seq 1 "$runs"); do
    start_viewer book.zip
    rows[$what first]+=" $(timed "$key" "$x" "$y" "$colour")"
    quiet
    xdotool key Escape
    quiet
    rows[$what later]+=" $(timed "$key" "$x" "$y" "$colour")"
    quiet
    xdotool key Escape
    stop_viewer
  done
done

# The prompt: its spot from a settled start (inside the prompt's window),
# then timed starts; the viewer's first page from the start beside it.
started locked.zip
for _ in $(seq 1 600); do grep -q ' frame VelkView.Password ' "$frames" 2>/dev/null && break; sleep 0.1; done
sleep 3  # its caret blinks: it never stops drawing
import -window root after.png
# shellcheck disable=SC2046
read -r x y colour < <(spot after.png $(box_of $(xdotool search --onlyvisible --name Password))) ||
  { echo "no prompt seen" >&2; exit 1; }
kill "$viewer_pid" 2>/dev/null || true
wait "$viewer_pid" 2>/dev/null || true
for _ in $(seq 1 "$runs"); do
  rows[prompt first]+=" $(started locked.zip "$x" "$y" "$colour")"
  kill "$viewer_pid" 2>/dev/null || true
  wait "$viewer_pid" 2>/dev/null || true
  rows[page first]+=" $(started book.zip 640 400 2080c0 24)"
  stop_viewer
done

printf 'window\topen\truns (ms)\tmedian ms\n'
for name in "palette first" "palette later" "settings first" "settings later" "prompt first" "page first"; do
  values=${rows[$name]}
  median=$(tr ' ' '\n' <<<"$values" | grep -v '^$' | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  printf '%s\t%s\t%s\t%s\n' "${name% *}" "${name#* }" "${values# }" "$median"
done
