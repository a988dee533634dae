#!/usr/bin/env bash
# settings_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# The settings window of the running viewer driven by real keys: Ctrl+,
# opens it in the foreground, the search and Tab reach a row's list, Enter
# and the arrows choose. "language" switched to Korean: the settings window's
# title and the viewer's next notice come in Korean. "render" switched to
# "software": the viewer makes its device again with WARP and presents the
# next page through it. A pointer click on a toggle turns "random" on.
# Closing the viewer with the window open ends with 0;
# with extensions changed and not applied, the close asks first: Cancel
# keeps the viewer, Apply sends the change and the viewer ends with 0.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"
overlay() { python3 "$here/overlay_check.py" "$work" "$@"; }
session_on_failure() {
  import -window root "$work/failed.png" || true
  [ -f "$config/velkview.log" ] && tail -n 20 "$config/velkview.log"
}

band=$(( (dpi * 40 + 48) / 96 ))
px() { echo $(( ($1 * dpi + 48) / 96 )); }  # DIP to pixels, rounded

convert -size 800x600 xc:'#2080c0' p1.png
convert -size 800x600 xc:'#c04020' p2.png
zip -q -0 -X book.zip p1.png p2.png
session_begin
printf '{ "language": "en", "book_end": "stop", "render": "gpu" }\n' >"$config/settings.json"
rm -f "$config"/velkview*.log

logged() { grep -c -- "$1" "$config/velkview.log" 2>/dev/null || true; }
wait_logged() {  # wait_logged TEXT N: the log comes to hold TEXT N times
  for _ in $(seq 1 300); do
    [ "$(logged "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  session_failed "the log never held '$1' $2 times"
}


# geometry: the client's origin and size, the page area below the band.
geometry() {
  read -r ox oy cw _ <<<"$(probe origin)"
  read -r _ ch <<<"$(probe client)"
  pw=$cw ph=$(( ch - band ))
}
# notice NAME: Left on the first page shows its notice plate, kept as
# NAME.png (the plate's band only).
notice() {
  local x=$(( ox + pw / 2 )) y=$(( oy + band + ph - $(px 24) - 3 ))
  for _ in $(seq 1 12); do
    press Left
    OVERLAY_WAIT=5 overlay plate "$x" "$y" 32 128 192 >/dev/null 2>&1 && break
  done
  overlay plate "$x" "$y" 32 128 192
  convert plate.png -crop "${pw}x$(px 40)+${ox}+$(( y - $(px 37) ))" +repage "$1.png"
}
page_shows() {  # page_shows R G B: the page's colour at the page area's middle
  local x=$(( ox + pw / 2 )) y=$(( oy + band + ph / 2 )) got=
  for _ in $(seq 1 300); do
    got=$(overlay pixel "$x" "$y")
    [ "$got" = "$*" ] && return 0
    sleep 0.1
  done
  session_failed "the page shows $got, expected $*"
}

start book.zip
geometry
page_shows 32 128 192
wait_logged "Drawing with the graphics card" 1
notice notice-en

# --- Korean -------------------------------------------------------------------
open_settings
choose language Up  # English -> Korean
wait_stored '"language": "ko"'
for _ in $(seq 1 100); do
  xdotool search --name "설정 - VelkView" >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --name "설정 - VelkView" >/dev/null || session_failed "the settings title is not Korean"
import -window root settings-ko.png
close_settings
# Past the plate's fade: a new notice, in Korean.
sleep 0.1
for _ in $(seq 1 100); do
  [ "$(overlay pixel $(( ox + pw / 2 )) $(( oy + band + ph - $(px 24) - 3 )))" = "32 128 192" ] && break
  sleep 0.1
done
notice notice-ko
# The same plate, other ink: the English and Korean texts differ.
changed=$(compare -metric AE -fuzz 10% notice-en.png notice-ko.png null: 2>&1 || true)
inked=$(convert notice-ko.png -colorspace gray -threshold 55% -format '%[fx:round(mean*w*h)]' info:)
echo "notice: $changed pixels differ from English, $inked inked"
[ "${changed%%.*}" -gt 40 ] || session_failed "the Korean notice looks like the English one"
[ "$inked" -gt 20 ] || session_failed "the Korean notice holds no text"

# --- software rendering ---------------------------------------------------------
open_settings
choose renderer Down  # GPU -> Software (WARP)
wait_stored '"render": "software"'
wait_logged "Drawing with WARP" 1
close_settings
# The viewer takes the foreground back after the settings window: a key
# sent before it is lost, so Right again until the title names page 2.
key_until_title Right p2.png
page_shows 192 64 32
[ "$(logged "Drawing with the graphics card")" = 1 ] || session_failed "a second hardware device"

# --- a toggle clicked with the pointer ----------------------------------------------
# The one row the search leaves ("Shuffle") lies at the page's top; its
# toggle sits 47 DIP from the client's right edge, 40 DIP wide.
open_settings
press ctrl+f
xdotool type --delay 20 shuffle
read -r sx sy sw sh _ <<<"$(probe settings)"
# The page shows the search's one row: nothing drawn below it in the column.
empty_below() {
  import -window root -crop "$(( sw - $(px 340) ))x$(( sh - $(px 200) ))+$(( sx + $(px 320) ))+$(( sy + $(px 180) ))" \
    +repage -colorspace gray -format '%[fx:standard_deviation < 0.01 ? 1 : 0]' info:
}
for _ in $(seq 1 100); do
  [ "$(empty_below)" = 1 ] && break
  sleep 0.1
done
xdotool mousemove $(( sx + sw - $(px 67) )) $(( sy + $(px 111) ))
xdotool click 1
wait_stored '"random": true'

# --- the exit with the window open ------------------------------------------------
stop
grep -q '"settings_window"' "$config/state.json" || session_failed "no settings window placement in state.json"

# --- the exit waits for changes not applied --------------------------------------
# accent_pixels: how many pixels of the settings window's client area have
# the accent colour (an enabled Apply button adds its fill).
accent_pixels() {
  read -r sx sy sw sh _ <<<"$(probe settings)"
  import -window root -crop "${sw}x${sh}+${sx}+${sy}" +repage -depth 8 "ppm:$work/accent.ppm"
  convert "$work/accent.ppm" -fuzz 4% -fill black +opaque '#86b2ff' -fill white -opaque '#86b2ff' \
    -format '%[fx:round(mean*w*h)]' info:
}
start book.zip
geometry
page_shows 32 128 192
open_settings
press ctrl+f
xdotool type --delay 20 "image file types"
press Tab Tab Tab Return  # the row's button: the image extensions page
wait_for_page=$(( $(px 40) * $(px 40) ))
for _ in $(seq 1 100); do
  before=$(accent_pixels)
  [ "$before" -gt "$wait_for_page" ] && break  # its ticked chips
  sleep 0.1
done
# Four Tabs to the extension box; one extension added, not applied: Apply turns accent.
press Tab Tab Tab Tab
xdotool type --delay 20 velk
press Return
grow=$(( $(px 30) * $(px 30) ))
for _ in $(seq 1 100); do
  [ "$(accent_pixels)" -gt $(( before + grow )) ] && break
  sleep 0.1
done
[ "$(accent_pixels)" -gt $(( before + grow )) ] || session_failed "Apply never turned on"
import -window root pending.png
# Closing the viewer asks first; Cancel keeps the viewer, its settings window and the change.
probe close >/dev/null
wait_probe '[0-9]*' unapplied
# The prompt once its title is drawn (light ink in its top band).
read -r qx qy qw _ <<<"$(probe unapplied)"
for _ in $(seq 1 200); do
  import -window root prompt.png
  inked=$(convert prompt.png -crop "${qw}x$(px 70)+${qx}+${qy}" \
    +repage -colorspace gray -threshold 50% -format '%[fx:round(mean*w*h)]' info:)
  [ "$inked" -gt 50 ] && break
  sleep 0.1
done
[ "$inked" -gt 50 ] || session_failed "the prompt shows no text (see prompt.png)"
press Escape
wait_probe none unapplied
[[ $(probe settings) != none ]] || session_failed "Cancel closed the settings window"
kill -0 "$pid" 2>/dev/null || session_failed "Cancel ended the viewer"
[ -n "$(window_of)" ] || session_failed "Cancel closed the viewer window"
# Asked again, Apply (the prompt's default button): the change sent, then the exit.
probe close >/dev/null
wait_probe '[0-9]*' unapplied
press Return
code=0
wait "$pid" || code=$?
pid=
[ "$code" = 0 ] || session_failed "the viewer ended with $code after Apply"
grep -q '"velk"' "$config/settings.json" || session_failed "the applied extension is not in settings.json"
echo "settings screen test passed at $dpi dpi"
