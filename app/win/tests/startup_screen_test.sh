#!/usr/bin/env bash
# startup_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so VELK_DEV WORK_DIR DPI
# Start-up on a private X server: a book opens at the size its first page
# asks for and shows it, a book a layout rule makes two pages shows its
# first spread from the first frame in a window sized for both pages, no
# argument opens the start screen, a saved
# placement is used with "fit_window": "never", a first page cut short
# still opens the viewer, a missing path ends with code 1 and no window,
# and --bench-out writes the marks and quits by itself.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 velkdev=$4 work=$5
dpi=$6
source "$(dirname "$0")/viewer_session.sh"

# --- fixtures ---------------------------------------------------------------
quadrant_page p1.png
convert -size 500x350 xc:'#208020' p2.png
convert -size 300x400 xc:'#20c0c0' p3.png
zip -q -0 -X book.cbz p1.png p2.png
zip -q -0 -X spread.cbz p1.png p3.png
7z a -bd -bso0 book.cb7 p1.png p2.png
convert -size 300x400 xc:gray +noise Random noise.png
head -c 4000 noise.png >cut.png
"$velkdev" decode p1.png --out ref1.pam >/dev/null
"$velkdev" decode p3.png --out ref3.pam >/dev/null
winpath() { echo "Z:$(realpath -m "$1" | tr / '\\')"; }

session_begin

# The size rule for content W x H at the test's dpi in the work area, plus
# the title band: the client size the window must have.
rule() {
  read -r ww wh < <(probe workarea)
  python3 - "$1" "$2" "$ww" "$wh" "$VIEWER_DPI" <<'PY'
import struct, sys
w, h, ww, wh, dpi = map(int, sys.argv[1:])
f32 = lambda v: struct.unpack('f', struct.pack('f', v))[0]
s = dpi / 96
mw, mh = round(320 * s), round(240 * s)
aw, ah = int(f32(f32(0.9) * max(ww, 0))), int(f32(f32(0.9) * max(wh, 0)))
if h > 2 * w:
    cw, ch = max(mw, min(aw, w)), ah
else:
    k = min(1.0, aw / w, ah / h)
    cw, ch = max(mw, round(w * k)), max(mh, round(h * k))
print(cw, ch + round(dpi * 40 / 96))
PY
}
expect_client() {  # expect_client "W H"
  local got
  got=$(probe client)
  [ "$got" = "$1" ] || { echo "client area $got, expected $1"; exit 1; }
}

# --- a book opens at its first page's size and shows it -----------------------
for book in book.cbz book.cb7; do
  start "$book"
  check page1
  expect_client "$(rule 300 400)"
  stop
done

# --- a layout rule makes the book two pages: its spread from the first frame ----
# The settings' own layout is the start screen's; the rule is the book's.
printf '{ "layout": "single", "layout_rules": [%s] }\n' \
  '{"kind": "ext", "text": "cbz", "view": "double", "direction": "ltr", "cover": "off"}' >"$config/settings.json"
# The screen is recorded from before the start until the window's place is
# known; the first of those screens that shows anything in the page area
# must show the spread.
mkdir -p shots
( while [ ! -e shots.done ]; do import -window root -depth 8 "ppm:shots/$(date +%s%N).ppm"; done ) &
recorder=$!
start spread.cbz
expect_client "$(rule 600 400)"
area=$(page_area_box)
touch shots.done
wait "$recorder"
# The pages fill the page area.
VIEWER_SHOTS=$work/shots VIEWER_AREA=$area check first-spread_ltr "spread-$dpi"
rm -rf shots shots.done
stop
rm -f "$config/settings.json"

# --- no argument: the start screen at 1024 x 768 DIP fitted ---------------------
start
s=$(python3 -c "print(round(1024 * $VIEWER_DPI / 96), round(768 * $VIEWER_DPI / 96))")
expect_client "$(rule $s)"
stop

# --- "fit_window": "never" with a saved placement on the monitor --------------
printf '{ "fit_window": "never" }\n' >"$config/settings.json"
printf '{ "window": { "frame": [40, 30, 700, 560], "maximized": false } }\n' >"$config/state.json"
start book.cbz
got=$(probe window)
[ "$got" = "40 30 700 560" ] || { echo "window at $got, expected the saved 40 30 700 560"; exit 1; }
stop
rm -f "$config/settings.json" "$config/state.json"

# --- a first page cut short still opens the viewer ------------------------------
start cut.png
check background
stop

# --- a missing path: code 1, its message, no window ------------------------------
code=0
bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$work/missing.cbz" >"$work/missing.out" 2>&1 || code=$?
[ "$code" = 1 ] || { echo "a missing path ended with $code"; exit 1; }
grep -q "missing.cbz" "$work/missing.out" || { echo "no message for a missing path:"; cat "$work/missing.out"; exit 1; }
if xdotool search --class velkview >/dev/null 2>&1; then echo "a window is left after a missing path"; exit 1; fi

# --- --bench-out: the marks, and the process quits by itself ----------------------
bench=$work/bench.tsv
code=0
timeout 300 bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" book.cbz --bench-out "$(winpath "$bench")" \
  >"$work/bench.out" 2>&1 || code=$?
[ "$code" = 0 ] || { echo "the bench run ended with $code"; cat "$work/bench.out"; exit 1; }
names=$(cut -f1 "$bench" | tr '\n' ' ')
for mark in main settings open history read window decode shrink first-pixel activate; do
  case " $names" in *" $mark "*) ;; *) echo "no mark $mark in: $names"; exit 1 ;; esac
done
if grep -qvP '^[a-z-]+\t[0-9]+\.[0-9]{3}$' "$bench"; then echo "a malformed bench line:"; cat "$bench"; exit 1; fi
echo "start-up screen: all cases passed"
