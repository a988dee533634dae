#!/usr/bin/env bash
# viewer_flow_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so VELK_DEV WORK_DIR DPI
# The page flow on a private X server: page 1 of a folder, a cbz and a cb7,
# Space turning, the two-page layout with a cover ([0,1) then [1,3)), the
# folder watch re-listing after two files were copied in, and forged
# WM_APP+12 messages from another process ignored.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 velkdev=$4 work=$5
export VIEWER_DPI=$6
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work"

# --- fixtures ---------------------------------------------------------------
# The same pages as the viewer screen test: a portrait page with a white mark,
# an EXIF-6 page shown 200 x 300, a half transparent page.
convert -size 300x400 xc:'#ff0000' -fill '#00c000' -draw 'rectangle 150,0 299,199' \
  -fill '#0000ff' -draw 'rectangle 0,200 149,399' -fill '#ffff00' -draw 'rectangle 150,200 299,399' \
  -fill white -draw 'rectangle 20,20 79,49' p1.png
printf 'Exif\0\0MM\0\052\0\0\0\010\0\001\001\022\0\003\0\0\0\001\0\001\0\0\0\0\0\0' >one.exif
convert -size 300x200 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 0,100 299,199' base2.png
convert base2.png -profile APP1:one.exif -quality 95 upright2.jpg
convert upright2.jpg -orient RightTop p2.jpg
convert -size 200x200 xc:none -fill '#ff00ff' -draw 'rectangle 0,0 99,199' PNG32:p3.png
mkdir folder spreads watched
cp p1.png folder/a1.png && cp p2.jpg folder/a2.jpg && cp p3.png folder/a3.png
cp p1.png spreads/s1.png && cp p2.jpg spreads/s2.jpg && cp p1.png spreads/s3.png
cp p1.png watched/w1.png && cp p2.jpg watched/w2.jpg && cp p3.png watched/w3.png
(cd folder && zip -q -0 -X ../book.cbz a1.png a2.jpg a3.png && 7z a -bd -t7z ../book.cb7 a1.png a2.jpg a3.png >/dev/null)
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
rm -f "$config/settings.json" "$config/state.json" "$config/history.tsv" "$config/books.tsv"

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
check() {  # check NAME [SAVE_AS]: the screen against the expectation NAME, waited for
  python3 "$here/viewer_screen_check.py" "$1" "$work"
  [ -z "${2:-}" ] || mv "$work/$1.png" "$work/$2.png"
}
title_shows() {  # title_shows TEXT: waits until the window title holds TEXT
  for _ in $(seq 1 600); do
    xdotool search --class velkview getwindowname %@ 2>/dev/null | grep -qF "$1" && return 0
    sleep 0.1
  done
  echo "the title never showed '$1':"; xdotool search --class velkview getwindowname %@ || true; return 1
}

# --- page 1 of a folder, a cbz and a cb7; Space turns ------------------------
start "$work/folder"
check page1 folder-page1
xdotool key space
check page2 folder-page2
stop
start "$work/book.cbz"
check page1 cbz-page1
stop
start "$work/book.cb7"
check page1 cb7-page1
xdotool key space
check page2 cb7-page2
stop

# --- two pages with a cover: [0,1) alone, then [1,3) ----------------------------
printf '{ "layout": "double", "direction": "ltr", "cover": true, "page_gap": 16, "fit_window": "never" }\n' \
  >"$config/settings.json"
start "$work/spreads"
check page1 cover
xdotool key space
# Page 2 (200 x 300 upright) on the left, page 3 (300 x 400) on the right.
check spread_rtl spread-1-3
stop
rm -f "$config/settings.json" "$config/state.json" "$config/books.tsv"

# --- the folder watch re-lists ------------------------------------------------
printf '{ "watch": true }\n' >"$config/settings.json"
start "$work/watched"
title_shows "(1/3)"
cp p1.png watched/w4.png
cp p3.png watched/w5.png
title_shows "(1/5)"
stop
rm -f "$config/settings.json" "$config/state.json"

# --- forged payload ids from another process ------------------------------------
start "$work/folder"
check page1 forged-before
answer=$(bash "$root/cmake/wine-run.sh" "$prefix" "$probe" forge | tr -d '\r')
[ "$answer" = "0" ] || { echo "after forged WM_APP+12 the viewer answered: $answer"; exit 1; }
stop
echo "viewer flow screen: all cases passed"
