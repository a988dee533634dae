#!/usr/bin/env bash
# strip_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# The webtoon strip's keys on a private X server, read back from the screen:
# Down glides the strip by 0.15 of the page area's height, Page Down by 0.9
# of it and brings the next page's rows under the window's middle; End rests
# at the strip's end, and Down after the end pause opens the next book of
# the folder ("book_end": "next"). Then one 600 x 20000 page (drawn in
# regions): a wheel notch, a slow drag by its own length, and a quick drag
# that flings on after the release and stops.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"

# --- fixtures ---------------------------------------------------------------
# Pages of 800 x 1500 whose rows carry their own y (red = 2 x (y / 64),
# green = 4 x (y % 64)) and their page in blue: StripA's pages 200 and 120,
# StripB's first page 40.
python3 "$here/row_page.py" 800 1500 200 a1.ppm
python3 "$here/row_page.py" 800 1500 120 a2.ppm
python3 "$here/row_page.py" 800 1500 40 b1.ppm
mkdir -p books src/a src/b
convert a1.ppm src/a/01.png
convert a2.ppm src/a/02.png
convert b1.ppm src/b/01.png
(cd src/a && zip -q -0 -X ../../books/StripA.cbz 01.png 02.png)
(cd src/b && zip -q -0 -X ../../books/StripB.cbz 01.png)

session_begin

key() {  # key NAME: a real key press into the viewer
  xdotool search --class velkview windowactivate --sync %@ >/dev/null 2>&1 || true
  press "$1"
}
# Where the strip stands under the window's middle: "BOOK POS", BOOK a or b
# and POS the strip's y (StripA's second page from 1500); "none" off a page.
strip_at() {
  import -window root -crop "1x1+$cx+$cy" -depth 8 "$work/px.ppm" 2>/dev/null
  python3 - "$work/px.ppm" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
r, g, b = data[-3], data[-2], data[-1]
y = r // 2 * 64 + round(g / 4)
pages = {200: ('a', 0), 120: ('a', 1500), 40: ('b', 0)}
for blue, (book, top) in pages.items():
    if abs(b - blue) <= 3 and r % 2 == 0 and r <= 2 * (1500 // 64):
        print(book, top + y)
        break
else:
    print('none')
PY
}
# The reading once it holds still on a page; the first one other than $1.
on_a_page() { [ "$1" != none ]; }
settled_at() { read_settled strip_at on_a_page; }
moved_from() { read_moved strip_at "$1"; }
# Waits until the middle shows a page of book $1.
book_shows() {
  for _ in $(seq 1 600); do
    [ "$(strip_at | cut -d' ' -f1)" = "$1" ] && return 0
    sleep 0.05
  done
  echo "the middle never showed a page of book $1 (last $(strip_at))" >&2; return 1
}
# expect_move FROM TO BOOK DISTANCE WHAT: TO is in BOOK, DISTANCE (+-1) below FROM.
expect_move() {
  python3 - "$@" <<'PY'
import sys
(fb, fy), (tb, ty) = sys.argv[1].split(), sys.argv[2].split()
book, want, what = sys.argv[3], round(eval(sys.argv[4])), sys.argv[5]
d = int(ty) - int(fy)
if tb != book or abs(d - want) > 1:
    sys.exit('%s: %s -> %s, not %d further in %s' % (what, sys.argv[1], sys.argv[2], want, book))
PY
}

printf '{ %s, "layout": "webtoon", "fit_window": "never", "bottom_bar": "off", "page_gap": 0, "book_end": "next" }\n' \
  "$(book_view webtoon)" \
  >"$config/settings.json"
start "$work/books/StripA.cbz"
title_shows "StripA"
# The viewer window comes a little after the first window of its class;
# placed whole on the screen.
wait_probe 1 place 40 40 1000 700
read -r cw ch < <(probe client)
read -r wx wy _ _ < <(probe origin)
band=$(python3 -c "print(round($dpi * 40 / 96))")
area=$((ch - band))
cx=$((wx + cw / 2)) cy=$((wy + band + area / 2))

p0=$(settled_at)
[ "${p0%% *}" = a ] || { echo "StripA's first page is not under the middle: $p0"; exit 1; }
key Down
moved_from "$p0" >/dev/null
p1=$(settled_at)
expect_move "$p0" "$p1" a "0.15 * $area" Down
key Next
moved_from "$p1" >/dev/null
p2=$(settled_at)
expect_move "$p1" "$p2" a "0.9 * $area" "Page Down"
# The next Page Down brings StripA's second page to the middle.
key Next
moved_from "$p2" >/dev/null
p3=$(settled_at)
expect_move "$p2" "$p3" a "0.9 * $area" "Page Down onto the second page"
[ "${p3#* }" -ge 1500 ] || { echo "Page Down left the first page under the middle: $p3"; exit 1; }
import -window root "$work/page-down-$dpi.png"

# End: the second page's bottom at the page area's bottom.
key End
moved_from "$p3" >/dev/null
p4=$(settled_at)
want_end=$((3000 - (area - area / 2)))
python3 -c "import sys; y = int('$p4'.split()[1]); sys.exit(0 if abs(y - $want_end) <= 2 else 'End rests at %d, not %d' % (y, $want_end))"
# Past the end pause, Down opens the next book at its start.
sleep 0.6
key Down
title_shows "StripB"
book_shows b
p5=$(settled_at)
[ "${p5%% *}" = b ] || { echo "StripB's page is not under the middle: $p5"; exit 1; }
import -window root "$work/next-book-$dpi.png"
stop
rm -f "$config/settings.json" "$config/state.json" "$config/books.tsv" "$config/history.tsv"

# --- one 600 x 20000 page: the wheel, a slow drag and a fling --------------
# Made with convert -append from twenty 600 x 1000 tiles whose rows carry
# their y: red = 2 x (y / 64 % 128), green = 4 x (y % 64), blue = 60 x (1 +
# y / 8192). ImageMagick's policy stops at 16384 pixels a side; a policy of
# the test's own lifts that. Past 16384 rows the viewer draws it in regions.
python3 - <<'PY'
w = 600
for t in range(20):
    rows = b''.join(bytes((2 * (y // 64 % 128), 4 * (y % 64), 60 * (1 + y // 8192))) * w
                    for y in range(1000 * t, 1000 * (t + 1)))
    open('tile%02d.ppm' % t, 'wb').write(b'P6 %d 1000 255\n' % w + rows)
PY
mkdir -p policy long
printf '<policymap>\n  <policy domain="resource" name="height" value="1MP"/>\n</policymap>\n' >policy/policy.xml
MAGICK_CONFIGURE_PATH=$work/policy convert tile*.ppm -append long/01.png
rm tile*.ppm
[ "$(MAGICK_CONFIGURE_PATH=$work/policy identify -format '%w %h' long/01.png)" = "600 20000" ]
(cd long && zip -q -0 -X ../books/Long.cbz 01.png)

# The strip's y under the window's middle; -1 off the page.
long_y() {
  import -window root -crop "1x1+$cx+$cy" -depth 8 "$work/px.ppm" 2>/dev/null
  python3 - "$work/px.ppm" <<'PY'
import sys
r, g, b = open(sys.argv[1], 'rb').read()[-3:]
high = round(b / 60) - 1
print(high * 8192 + r // 2 * 64 + round(g / 4) if abs(b - 60 * (high + 1)) <= 3 and 0 <= high <= 2 and r % 2 == 0
      else -1)
PY
}
on_long() { [ "$1" -ge 0 ]; }
settled_long() { read_settled long_y on_long; }
# expect_distance FROM TO DISTANCE WHAT: TO lies DISTANCE (+-1) below FROM.
expect_distance() {
  python3 -c "import sys; d = $2 - $1; sys.exit(0 if abs(d - round($3)) <= 1 else '$4: moved %d, not %d' % (d, round($3)))"
}

printf '{ %s, "layout": "webtoon", "fit_window": "never", "bottom_bar": "off" }\n' "$(book_view webtoon)" \
  >"$config/settings.json"
start "$work/books/Long.cbz"
title_shows "Long"
wait_probe 1 place 40 40 1000 700
read -r cw ch < <(probe client)
read -r wx wy _ _ < <(probe origin)
area=$((ch - band))
cx=$((wx + cw / 2)) cy=$((wy + band + area / 2))
l0=$(settled_long)
# A wheel notch glides by 0.15 of the page area.
xdotool mousemove "$cx" "$cy" click 5
read_moved long_y "$l0" >/dev/null
l1=$(settled_long)
expect_distance "$l0" "$l1" "0.15 * $area" "a wheel notch"
# A slow drag upwards, resting before the release, moves the strip by its
# own length and no further.
xdotool mousemove "$cx" "$((cy + 150))" mousedown 1
for step in $(seq 1 10); do xdotool mousemove "$cx" "$((cy + 150 - 15 * step))" sleep 0.03; done
xdotool sleep 0.2 mouseup 1
l2=$(settled_long)
expect_distance "$l1" "$l2" 150 "a slow drag"
# A quick drag of 300 px flings: the strip moves on after the release,
# then stops.
xdotool mousemove "$cx" "$((cy + 150))" mousedown 1
for step in $(seq 1 15); do xdotool mousemove "$cx" "$((cy + 150 - 20 * step))" sleep 0.008; done
xdotool mouseup 1
released=$(long_y)
l3=$(settled_long)
echo "long strip: notch $l0 -> $l1, slow drag -> $l2, fling -> $released on release -> $l3"
python3 -c "import sys; d = $l3 - $l2; sys.exit(0 if d >= 350 else 'the quick drag moved %d: no fling past its 300 px' % d)"
import -window root "$work/long-strip-$dpi.png"
stop
echo "strip screen test passed at $dpi dpi"
