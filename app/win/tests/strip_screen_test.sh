#!/usr/bin/env bash
# strip_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# The webtoon strip's keys on a private X server, read back from the screen:
# Down glides the strip by 0.15 of the page area's height, Page Down by 0.9
# of it and brings the next page's rows under the window's middle; End rests
# at the strip's end, and Down after the end pause opens the next book of
# the folder ("book_end": "next").
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"

# --- fixtures ---------------------------------------------------------------
# Pages of 800 x 1500 whose rows carry their own y (red = 2 x (y / 64),
# green = 4 x (y % 64)) and their page in blue: StripA's pages 200 and 120,
# StripB's first page 40.
python3 - <<'PY'
w, h = 800, 1500
for name, blue in (('a1', 200), ('a2', 120), ('b1', 40)):
    rows = b''.join(bytes((2 * (y // 64), 4 * (y % 64), blue)) * w for y in range(h))
    open(name + '.ppm', 'wb').write(b'P6 %d %d 255\n' % (w, h) + rows)
PY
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

printf '{ "layout": "webtoon", "fit_window": "never", "bottom_bar": "off", "page_gap": 0, "book_end": "next" }\n' \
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
echo "strip screen test passed at $dpi dpi"
