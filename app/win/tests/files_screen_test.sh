#!/usr/bin/env bash
# files_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so FILES_PROBE.exe.so ARG_ECHO.exe.so WORK_DIR DPI
# The page-file commands from real input on a private X server: the
# context menu at the cursor over the right page of a spread, kept on the
# screen, its "Copy file path" clicked copying that page and, from the
# keyboard, at the page area's centre; copy path, copy image and copy file
# read back from the clipboard by another process; a clipboard held by
# another process; the editor started with a path holding blanks as its one
# argument; the desktop background from an upright and from a turned JPEG.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 files_probe=$4 arg_echo=$5 work=$6
dpi=$7
source "$(dirname "$0")/viewer_session.sh"

fprobe() { bash "$root/cmake/wine-run.sh" "$prefix" "$files_probe" "$@" | tr -d '\r'; }
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
json() { printf '%s' "$1" | sed 's/\\/\\\\/g'; }
wait_for() {  # wait_for COMMAND...: until it succeeds
  for _ in $(seq 1 300); do
    "$@" && return 0
    sleep 0.1
  done
  echo "never: $*"; return 1
}
pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n 1; }
clip_has() { fprobe formats | grep -qx "$1"; }
menu_shown() { [ "$(fprobe menu | cut -d' ' -f1)" = VelkView.Menu ]; }
menu_gone() { [ "$(fprobe menu)" = none ]; }
set_count() { grep -c "Set as the desktop background" "$config/velkview.log" || true; }
# The key table is this test's own: other tests of the prefix never see it.
holder=
session_on_cleanup() {
  rm -f "$config/keys.json" "$work/hold"
  [ -z "$holder" ] || kill "$holder" 2>/dev/null
}

book="$work/my book"
mkdir -p "$book"
quadrant_page "$book/p1.png"
half_transparent_page "$book/p2.png"
convert -size 320x240 xc:'#3366cc' -quality 92 "$work/upright.jpg"
exif6_page "$work/turned6.jpg"
export VELK_ARG_ECHO_OUT
VELK_ARG_ECHO_OUT=$(win "$work/editor-args.txt")

session_begin
cat >"$config/settings.json" <<JSON
{ $(book_view double "" off), "fit_window": "never", "layout": "double", "cover": false,
  "editor": "$(json "$(win "$arg_echo")")" }
JSON
printf '{ "window": { "frame": [60, 40, 900, 640], "maximized": false } }\n' >"$config/state.json"
printf '{ "platform": "windows", "keys": { "OpenInEditor": ["F6"], "SetWallpaper": ["F7"], "CopyFile": ["F8"] } }\n' \
  >"$config/keys.json"

start "$book"
title_shows p1.png
read -r ox oy width dpi <<<"$(probe origin)"
read -r cw ch <<<"$(probe client)"
band=$(( (dpi * 40 + 48) / 96 ))

# Right-click over the right page: the own menu at the cursor, shot once
# the page and then the menu are painted.
rx=$(( ox + cw * 3 / 4 )) ry=$(( oy + band + (ch - band) / 2 ))
# The right page (the quadrant page; the pair reads right to left) has
# yellow below its middle on this side.
page_painted() { [ "$(pixel "$rx" $(( ry + 20 )))" = "#FFFF00" ]; }
wait_for page_painted
xdotool mousemove "$rx" "$ry" click 3
wait_for menu_shown
read -r _ mx my <<<"$(fprobe menu)"
# The menu's own background (or its highlighted row) inside its corner.
menu_painted() {
  case "$(pixel $(( mx + 12 )) $(( my + 12 )))" in '#2B2B30' | '#3C3C40') return 0 ;; *) return 1 ;; esac
}
wait_for menu_painted
[ $(( mx - rx )) -ge -2 ] && [ $(( mx - rx )) -le 2 ] || { echo "menu at $mx, cursor at $rx"; exit 1; }
import -window root "$work/menu.png"
# Kept on the screen (1280 x 800, all work area): at 144 dpi the menu is
# taller than the screen and starts at its top.
read -r _ _ _ mbottom <<<"$(fprobe levels)"
mh=$(( mbottom - my ))
if [ "$mh" -gt 800 ]; then
  [ "$my" = 0 ] || { echo "a menu $mh pixels high placed at $my"; exit 1; }
else
  [ "$my" -ge 0 ] && [ "$mbottom" -le 800 ] || { echo "the menu from $my to $mbottom leaves the screen"; exit 1; }
fi
# Picked with the mouse: a click on Copy (rows of 32 DIP after 4 DIP of
# padding; the three rows Next, Previous, Go, a separator of 9, View, Zoom,
# Rotate and another separator above it) opens its submenu; a click on its
# third row, "Copy file path", copies the page under the right click, the
# right page, without the chooser.
px() { echo $(( ($1 * dpi + 48) / 96 )); }
# click_until X Y COMMAND...: clicks at (X, Y) until COMMAND succeeds (a
# click that comes while the menu is still being drawn can be lost).
click_until() {
  local x=$1 y=$2
  shift 2
  for _ in $(seq 1 10); do
    xdotool mousemove "$x" "$y" click 1
    for _ in $(seq 1 30); do
      "$@" && return 0
      sleep 0.1
    done
  done
  echo "never: $*"; return 1
}
submenu_open() { [ "$(fprobe levels | wc -l)" = 2 ]; }
click_until $(( mx + $(px 60) )) $(( my + $(px 230) )) submenu_open
read -r sx sy _ <<<"$(fprobe levels | grep -v "^$mx $my ")"
click_until $(( sx + $(px 60) )) $(( sy + $(px 84) )) menu_gone
wait_for clip_has CF_UNICODETEXT
got=$(fprobe text)
[ "$got" = "$(win "$book/p1.png")" ] || { echo "the menu copied '$got', expected the right page"; exit 1; }
fprobe empty

# Shift+F10 with the pointer outside the window: the menu at the centre.
# The system may give the pointer's last place inside the window for a
# moment after the move (the menu's window has just gone): wait until it
# reads the new one.
xdotool mousemove 1270 790
wait_probe "1270 790" cursor
press shift+F10
wait_for menu_shown
read -r _ mx my <<<"$(fprobe menu)"
cx=$(( ox + cw / 2 ))
[ "$mx" -ge $(( cx - 2 )) ] && [ "$mx" -le $(( cx + 2 )) ] || { echo "keyboard menu at $mx, centre $cx"; exit 1; }
import -window root "$work/menu-keyboard.png"
press Escape
wait_for menu_gone

# Copy file path (Ctrl+Shift+C) over the spread asks with the chooser; with
# one page shown (single layout) it copies at once.
press 1
title_shows p1.png
press ctrl+shift+c
wait_for clip_has CF_UNICODETEXT
got=$(fprobe text)
want="$(win "$book/p1.png")"
[ "$got" = "$want" ] || { echo "copied path '$got', expected '$want'"; exit 1; }

# Copy image (Ctrl+C): a DIB flattened over white and a PNG keeping alpha.
press Right
title_shows p2.png
press ctrl+c
wait_for clip_has PNG
fprobe dib "$(win "$work/clip.bmp")"
fprobe png "$(win "$work/clip.png")"
[ "$(compare -metric AE "$book/p2.png" "$work/clip.png" null: 2>&1 || true)" = 0 ] ||
  { echo "the PNG differs from the page"; exit 1; }
convert "$book/p2.png" -background white -flatten "$work/flat.png"
ae=$(compare -metric AE -fuzz 1% "$work/flat.png" "$work/clip.bmp" null: 2>&1 || true)
[ "$ae" = 0 ] || { echo "the DIB differs from the page over white: $ae"; exit 1; }

# Another process holds the clipboard: the clipboard notice, nothing copied.
touch "$work/hold"
# Straight to the file: a pipe would hold the "held" line back.
bash "$root/cmake/wine-run.sh" "$prefix" "$files_probe" hold "$(win "$work/hold")" >"$work/hold.out" &
holder=$!
wait_for grep -q held "$work/hold.out"
press ctrl+shift+c
wait_for grep -q "Another app is using the clipboard" "$config/velkview.log"
rm -f "$work/hold"
wait "$holder"
clip_has PNG || { echo "a held clipboard was replaced"; exit 1; }

# Copy file (F8 here): the file list Explorer pastes as a copy.
press F8
wait_for clip_has CF_HDROP
[ "$(fprobe hdrop)" = "$(win "$book/p2.png")" ] || { echo "file list: $(fprobe hdrop)"; exit 1; }
[ "$(fprobe effect)" = 1 ] || { echo "drop effect $(fprobe effect)"; exit 1; }

# The editor (F6 here) gets the path with its blanks as its one argument.
press F6
wait_for test -f "$work/editor-args.txt"
printf '1\n%s\n' "$(win "$book/p2.png")" >"$work/editor-want.txt"
cmp -s "$work/editor-args.txt" "$work/editor-want.txt" ||
  { echo "the editor got:"; cat "$work/editor-args.txt"; exit 1; }
stop

# The desktop background (F7 here): an upright JPEG as it is, a turned one
# as a PNG of its own, the same name twice.
mkdir -p "$work/wall1" "$work/wall2"
mv "$work/upright.jpg" "$work/wall1/"
mv "$work/turned6.jpg" "$work/wall2/"
rm -rf "$config/Wallpaper"
# F7 until the background is set: a key sent before the window has the
# foreground is lost, and setting the same picture again changes nothing.
press_until() {  # press_until KEY COMMAND...
  local key=$1
  shift
  for _ in $(seq 1 20); do
    press "$key"
    for _ in $(seq 1 30); do
      "$@" && return 0
      sleep 0.1
    done
  done
  echo "never: $*"; return 1
}
start "$work/wall1/upright.jpg"
title_shows upright.jpg
want=$(win "$work/wall1/upright.jpg")
wallpaper_is() { [ "$(fprobe wallpaper)" = "$1" ]; }
press_until F7 wallpaper_is "$want"
[ ! -e "$config/Wallpaper" ] || { echo "an upright JPEG was written out"; exit 1; }
stop
start "$work/wall2/turned6.jpg"
title_shows turned6.jpg
wallpaper_png() { fprobe wallpaper | grep -qE '\\Wallpaper\\wallpaper-[0-9a-f]{16}\.png$'; }
press_until F7 wallpaper_png
first=$(fprobe wallpaper)
name=${first##*\\}
[ "$(ls "$config/Wallpaper")" = "$name" ] || { echo "wallpaper folder: $(ls "$config/Wallpaper")"; exit 1; }
identify -format '%w %h' "$config/Wallpaper/$name" | grep -qx '200 300' || { echo "not turned upright"; exit 1; }
before=$(set_count)
press F7
more_sets() { [ "$(set_count)" -gt "$before" ]; }
wait_for more_sets
[ "$(ls "$config/Wallpaper")" = "$name" ] || { echo "a second name: $(ls "$config/Wallpaper")"; exit 1; }
stop
echo "files screen test passed"
