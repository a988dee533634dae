#!/usr/bin/env bash
# viewer_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so VELK_DEV WORK_DIR DPI
# The viewer on a private X server, read back from the screen: page 1 of a
# cbz as decoded, the arrows and the wheel turning, an EXIF-6 page upright, a
# transparent page over the background, two pages right to left, damaged and
# empty books, a missing path, and the answers to a few messages.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 velkdev=$4 work=$5
export VIEWER_DPI=$6
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work"

# --- fixtures ---------------------------------------------------------------
# Page 1: four quadrants and a white mark in the top-left one; portrait, so
# that it pairs in two-page views.
convert -size 300x400 xc:'#ff0000' -fill '#00c000' -draw 'rectangle 150,0 299,199' \
  -fill '#0000ff' -draw 'rectangle 0,200 149,399' -fill '#ffff00' -draw 'rectangle 150,200 299,399' \
  -fill white -draw 'rectangle 20,20 79,49' p1.png
# Page 2: stored landscape with EXIF orientation 6 (shown turned clockwise,
# 200 x 300).
printf 'Exif\0\0MM\0\052\0\0\0\010\0\001\001\022\0\003\0\0\0\001\0\001\0\0\0\0\0\0' >one.exif
convert -size 300x200 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 0,100 299,199' base2.png
convert base2.png -profile APP1:one.exif -quality 95 upright2.jpg
convert upright2.jpg -orient RightTop p2.jpg
# Page 3: left half opaque magenta, right half transparent.
convert -size 200x200 xc:none -fill '#ff00ff' -draw 'rectangle 0,0 99,199' PNG32:p3.png
zip -q -0 -X book.cbz p1.png p2.jpg p3.png
# A first entry cut short: noise, so that the cut falls inside the pixel data.
convert -size 300x400 xc:gray +noise Random noise.png
head -c 4000 noise.png >bad.png
zip -q -0 -X damaged.cbz bad.png p2.jpg
python3 -c "import zipfile; zipfile.ZipFile('empty.cbz', 'w').close()"
"$velkdev" decode p1.png --out ref1.pam >/dev/null
"$velkdev" decode p2.jpg --out ref2.pam >/dev/null

# --- a private X server -----------------------------------------------------
fifo=$work/displayfd
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null || true
}
trap cleanup EXIT
read -r -t 30 display <"$fifo"
export DISPLAY=:$display VELK_USE_DISPLAY=1 VELKVIEW_NO_DIALOG=1
export WINEPREFIX=$prefix WINEDEBUG=-all
user=$(whoami)
config="$prefix/drive_c/users/$user/AppData/Roaming/VelkView"
mkdir -p "$config"
rm -f "$config/settings.json" "$config/state.json"

start() {  # start ARGS...: the viewer in the background, its window found
  bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$@" >"$work/viewer.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 600); do
    xdotool search --class velkview >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$work/viewer.out"; return 1; }
    sleep 0.1
  done
  echo "no viewer window"; return 1
}
stop() {  # asks the viewer to close; it must end with code 0
  bash "$root/cmake/wine-run.sh" "$prefix" "$probe" close >/dev/null
  local code=0
  wait "$pid" || code=$?
  pid=
  [ "$code" = 0 ] || { echo "the viewer ended with $code"; cat "$work/viewer.out"; return 1; }
}
check() {  # check NAME: the screen against the expectation NAME, waited for
  python3 "$here/viewer_screen_check.py" "$1" "$work"
}

# --- page 1, turning, orientation, transparency ----------------------------
start book.cbz
check page1
xdotool key Right
check page2
xdotool key Right
check page3
xdotool key Left
check page2
xdotool key Left
check page1
# The wheel: down turns forward, up back (the pointer over the page area).
xdotool mousemove 640 400 click 5
check page2
xdotool click 4
check page1
answers=$(bash "$root/cmake/wine-run.sh" "$prefix" "$probe" xbutton | tr -d '\r' | tr '\n' ' ')
[ "$answers" = "1 1 " ] || { echo "WM_XBUTTONDOWN/UP answered: $answers"; exit 1; }
syschar=$(bash "$root/cmake/wine-run.sh" "$prefix" "$probe" syschar | tr -d '\r')
[ "$syschar" = "0" ] || { echo "WM_SYSCHAR 13 answered: $syschar"; exit 1; }
stop

# --- two pages right to left with a gap ---------------------------------------
printf '{ "layout": "double", "direction": "rtl", "cover": false, "page_gap": 16, "fit_window": "never" }\n' \
  >"$config/settings.json"
start book.cbz
check spread_rtl
stop
# With "fit_window": "never" the close wrote the window's placement.
grep -q '"window"' "$config/state.json" || { echo "no window placement in state.json:"; cat "$config/state.json"; exit 1; }
rm -f "$config/settings.json" "$config/state.json"

# --- damaged and empty books, a missing path ----------------------------------
start damaged.cbz
check background
xdotool key Right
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
