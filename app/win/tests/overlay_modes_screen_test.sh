#!/usr/bin/env bash
# overlay_modes_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# The overlay modes from real keys on a private X server: Ctrl+Shift+C
# (copy path) over a two-page spread opens VelkView.Chooser 460 DIP wide with
# the viewer still enabled; Right and Left move the accent frames between
# the pages' edges; the chooser follows the viewer moved 100 pixels; Alt+F4
# cancels and the frames fade out; "/" shows the help panel and Escape
# removes it.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"

wait_for() {  # wait_for COMMAND...: until it succeeds
  for _ in $(seq 1 300); do
    "$@" && return 0
    sleep 0.1
  done
  echo "never: $*"; return 1
}
# shot: the screen as a PPM file for the checks below.
shot() { import -window root -depth 8 ppm:"$work/shot.ppm"; }
# look KIND ARGS...: one check of the screen (see the Python below).
look() { shot && python3 "$work/look.py" "$work/shot.ppm" "$@"; }
cat >"$work/look.py" <<'PY'
import sys
def read(path):
    data = open(path, 'rb').read()
    parts = data.split(maxsplit=4)
    return int(parts[1]), int(parts[2]), parts[4]
w, h, body = read(sys.argv[1])
def px(x, y):
    i = (y * w + x) * 3
    return tuple(body[i:i + 3])
def near(a, b, t):
    return all(abs(p - q) <= t for p, q in zip(a, b))
kind = sys.argv[2]
if kind == 'box':  # box RRGGBB: the bounding box of that colour
    want = tuple(int(sys.argv[3][i:i + 2], 16) for i in (0, 2, 4))
    xs, ys = [], []
    for y in range(0, h, 2):
        for x in range(0, w, 2):
            if near(px(x, y), want, 6):
                xs.append(x); ys.append(y)
    if not xs:
        sys.exit(1)
    print(min(xs), min(ys), max(xs), max(ys))
elif kind == 'accent':  # accent X Y: the accent colour (light or dark theme) there
    p = px(int(sys.argv[3]), int(sys.argv[4]))
    sys.exit(0 if near(p, (0x25, 0x63, 0xd9), 10) or near(p, (0x86, 0xb2, 0xff), 10) else 1)
elif kind == 'colour':  # colour X Y RRGGBB [TOLERANCE]
    p = px(int(sys.argv[3]), int(sys.argv[4]))
    want = tuple(int(sys.argv[5][i:i + 2], 16) for i in (0, 2, 4))
    t = int(sys.argv[6]) if len(sys.argv) > 6 else 6
    sys.exit(0 if near(p, want, t) else 1)
elif kind == 'card':  # card X Y: the help card's fill (light or dark) there
    p = px(int(sys.argv[3]), int(sys.argv[4]))
    sys.exit(0 if near(p, (0xff, 0xff, 0xff), 10) or near(p, (0x20, 0x20, 0x25), 10) else 1)
PY

mkdir book
# Tall pages: fitted to the page area, their tops stay clear of the chooser.
convert -size 600x1000 xc:'#c03030' book/p1.png
convert -size 600x1000 xc:'#30a030' book/p2.png
convert -size 600x1000 xc:'#808080' book/p3.png

session_begin
printf '{ %s, "fit_window": "never", "layout": "double", "cover": false, "direction": "ltr" }\n' \
  "$(book_view double ltr off)" >"$config/settings.json"
printf '{ "window": { "frame": [20, 20, 1180, 760], "maximized": false } }\n' >"$config/state.json"

start book
title_shows p1.png
read -r ox oy cw dpi <<<"$(probe origin)"
read -r _ ch <<<"$(probe client)"
band=$(( (dpi * 40 + 48) / 96 ))

# The two pages on the screen: red on the left, green on the right, both
# read while they show (a frame drawn before the spread has only one).
spread_shown() {
  read -r lx0 ly0 lx1 ly1 <<<"$(look box c03030 2>/dev/null)"
  read -r rx0 _ rx1 _ <<<"$(look box 30a030 2>/dev/null)"
  [ -n "$lx1" ] && [ -n "$rx0" ] && [ "$lx1" -lt "$rx0" ]
}
wait_for spread_shown >/dev/null ||
  { echo "red page at ${lx0:-}..${lx1:-} is not left of green at ${rx0:-}..${rx1:-}"; exit 1; }
# Just inside each page's outer top corner: where a frame is drawn, above
# the chooser.
my=$(( ly0 + 5 ))
left_edge=$(( lx0 + 3 )) right_edge=$(( rx1 - 3 ))
left_framed() { look accent "$left_edge" "$my"; }
right_framed() { look accent "$right_edge" "$my"; }
left_plain() { look colour "$left_edge" "$my" c03030; }
right_plain() { look colour "$right_edge" "$my" 30a030; }
left_unframed() { ! left_framed; }
right_unframed() { ! right_framed; }

chooser_shown() { [ "$(probe chooser)" != none ]; }
chooser_gone() { [ "$(probe chooser)" = none ]; }

# Copy path over the spread: the chooser, 460 DIP wide, the viewer enabled.
press ctrl+shift+c
wait_for chooser_shown
read -r cx cy cwidth _ enabled <<<"$(probe chooser)"
want_width=$(( (460 * dpi + 48) / 96 ))
[ "$cwidth" = "$want_width" ] || { echo "chooser $cwidth wide, expected $want_width"; exit 1; }
[ "$enabled" = 1 ] || { echo "the viewer was disabled"; exit 1; }
left_plain && right_plain || { echo "a page framed before any choice"; exit 1; }
import -window root "$work/chooser.png"

# Right: the last choice ("Right"), the right page framed alone (the other
# dimmed).
press Right
wait_for right_framed
wait_for left_unframed
import -window root "$work/right.png"
# Left: "Both pages", both framed; again: the left page alone.
press Left
wait_for left_framed
right_framed || { echo "both pages: the right frame went"; exit 1; }
press Left
wait_for right_unframed
left_framed || { echo "the left frame went"; exit 1; }
import -window root "$work/left.png"

# The viewer moved 100 pixels right: the chooser follows by 100.
probe moveby 100 0 >/dev/null
moved() { read -r x _ <<<"$(probe chooser)"; [ "$x" = $(( cx + 100 )) ]; }
wait_for moved
probe moveby -100 0 >/dev/null
read -r ox oy _ _ <<<"$(probe origin)"

# Alt+F4 in the chooser cancels: it goes and the frame fades out.
press alt+F4
wait_for chooser_gone
wait_for left_plain
right_plain || { echo "a frame stayed"; exit 1; }
[ -n "$(window_of)" ] || { echo "Alt+F4 closed the viewer"; exit 1; }

# Help: the panel's card over the page area, Escape removes it.
python3 - "$cw" "$ch" "$band" "$dpi" >"$work/card.txt" <<'PY'
import sys
cw, ch, band, dpi = (int(a) for a in sys.argv[1:])
s = dpi / 96
aw, ah = cw / s, (ch - band) / s
W = aw - 48
n = 3 if W >= 1100 else 2 if W >= 738.6667 else 1
pw = n * 329.33334 + 48 + (n - 1) * 32
scale = min(max(W / pw, 0.4), 1)
left = round((aw - pw * scale) * 0.5 * s)
# Between the first two columns, or in the left padding of one column: the
# card's own fill, over a page.
inset = 24 + 329.33334 + 16 if n >= 2 else 10
print(left + round(inset * scale * s), band + round(ah * s / 2))
PY
read -r card_x card_y <<<"$(cat "$work/card.txt")"
card_x=$(( ox + card_x )) card_y=$(( oy + card_y ))
before=$(import -window root -crop "1x1+$card_x+$card_y" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n 1)
look card "$card_x" "$card_y" && { echo "the card's colour is there before the panel"; exit 1; }
press slash
wait_for look card "$card_x" "$card_y"
import -window root "$work/help.png"
press Escape
wait_for look colour "$card_x" "$card_y" "${before#\#}" 3

stop
