#!/usr/bin/env bash
# viewer_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so VELK_DEV WORK_DIR DPI
# The viewer on a private X server, read back from the screen: page 1 of a
# cbz as decoded, the arrows and the wheel turning, an EXIF-6 page upright, a
# transparent page over the background, two pages right to left, damaged and
# empty books, a missing path, and the answers to a few messages.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 velkdev=$4 work=$5
dpi=$6
source "$(dirname "$0")/viewer_session.sh"

# --- fixtures ---------------------------------------------------------------
# Page 1: four quadrants and a white mark in the top-left one; portrait, so
# that it pairs in two-page views.
quadrant_page p1.png
# Page 2: stored landscape with EXIF orientation 6 (shown turned clockwise,
# 200 x 300).
exif6_page p2.jpg
# Page 3: left half opaque magenta, right half transparent.
half_transparent_page p3.png
zip -q -0 -X book.cbz p1.png p2.jpg p3.png
# A first entry cut short: noise, so that the cut falls inside the pixel data.
convert -size 300x400 xc:gray +noise Random noise.png
head -c 4000 noise.png >bad.png
zip -q -0 -X damaged.cbz bad.png p2.jpg
python3 -c "import zipfile; zipfile.ZipFile('empty.cbz', 'w').close()"
"$velkdev" decode p1.png --out ref1.pam >/dev/null
"$velkdev" decode p2.jpg --out ref2.pam >/dev/null

session_begin

# --- page 1, turning, orientation, transparency ----------------------------
start book.cbz
check page1
press Right
check page2
press Right
check page3
press Left
check page2
press Left
check page1
# The wheel: down turns forward, up back (the pointer over the page area).
xdotool mousemove 640 400 click 5
check page2
xdotool click 4
check page1
# X button 1 turns back: from page 2, as on page 1 it may cross into the
# previous book of the folder once the folder's listing is in.
press Right
check page2
answers=$(probe xbutton | tr '\n' ' ')
[ "$answers" = "1 1 " ] || { echo "WM_XBUTTONDOWN/UP answered: $answers"; exit 1; }
check page1
syschar=$(probe syschar)
[ "$syschar" = "0" ] || { echo "WM_SYSCHAR 13 answered: $syschar"; exit 1; }
stop

# --- two pages right to left with a gap ---------------------------------------
printf '{ %s, "layout": "double", "direction": "rtl", "cover": false, "page_gap": 16, "fit_window": "never" }\n' \
  "$(book_view double rtl off)" \
  >"$config/settings.json"
start book.cbz
# The window is sized for the spread: the pages fill the page area.
VIEWER_AREA=$(page_area_box) check spread_rtl
stop
# With "fit_window": "never" the close wrote the window's placement.
grep -q '"window"' "$config/state.json" || { echo "no window placement in state.json:"; cat "$config/state.json"; exit 1; }
rm -f "$config/settings.json" "$config/state.json"

# --- damaged and empty books, a missing path ----------------------------------
start damaged.cbz
check background
press Right
check page2
stop
# A book without pages has nothing to show: start-up ends with its error.
code=0
bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" empty.cbz >"$work/empty.out" 2>&1 || code=$?
[ "$code" = 1 ] || { echo "an empty book ended with $code"; exit 1; }
grep -q "empty.cbz" "$work/empty.out" || { echo "no message for an empty book:"; cat "$work/empty.out"; exit 1; }
code=0
bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$work/missing.cbz" >"$work/missing.out" 2>&1 || code=$?
[ "$code" = 1 ] || { echo "a missing path ended with $code"; exit 1; }
grep -q "missing.cbz" "$work/missing.out" || { echo "no message for a missing path:"; cat "$work/missing.out"; exit 1; }
echo "viewer screen: all cases passed"
