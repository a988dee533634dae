#!/usr/bin/env bash
# overlay_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# The overlay over the pages on a private X server: a notice plate (the dark
# plate at 0.86 over the page) 24 DIP above the page area's bottom, in
# English and in Korean; the problem plate centred over a page cut short; the
# scroll bars of a zoomed page and a drag of its thumb; the start screen
# centred with no book, its first row filled under the pointer and opening
# the file dialog when clicked.
# Screenshots check fills and places, never glyphs.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"
overlay() { python3 "$here/overlay_check.py" "$work" "$@"; }
keep() { mv "$work/$1.png" "$work/$2.png"; }
# after_key KEY CHECK ARGS...: presses KEY until the overlay check passes (a
# key sent before the window has the foreground is lost); at most 12 tries.
after_key() {
  local key=$1
  shift
  for _ in $(seq 1 12); do
    press "$key"
    OVERLAY_WAIT=5 overlay "$@" >/dev/null 2>&1 && return 0
  done
  overlay "$@"
}

band=$(( (dpi * 40 + 48) / 96 ))
px() { echo $(( ($1 * dpi + 48) / 96 )); }  # DIP to pixels, rounded

convert -size 800x600 xc:'#2080c0' p1.png
# The second page cut short (noise, so that the cut falls inside its pixels).
convert -size 800x600 xc:gray +noise Random p2.png
head -c 4000 p2.png >p2-cut.png && mv p2-cut.png p2.png
zip -q -0 -X book.zip p1.png p2.png
# A horizontal ramp whose channels stay below the thumb's lightness.
convert -size 600x800 gradient:'#00305a-#be305a' -rotate 270 ramp.png

session_begin

# geometry: the client's origin and size, the page area below the band.
geometry() {
  read -r ox oy cw _ <<<"$(probe origin)"
  read -r _ ch <<<"$(probe client)"
  pw=$cw ph=$(( ch - band ))
}
# notice_plate NAME: Left before the first page shows the notice; its
# plate's bottom padding lies over the page.
notice_plate() {
  local x=$(( ox + pw / 2 )) y=$(( oy + band + ph - $(px 24) - 3 ))
  after_key Left plate "$x" "$y" $under
  keep plate "$1"
}

# --- a notice, in English, then in Korean ----------------------------------
for lang in en ko; do
  printf '{ "language": "%s", "book_end": "stop" }\n' "$lang" >"$config/settings.json"
  start book.zip
  geometry
  # The page's colour under the notice's place, before any notice.
  for _ in $(seq 1 300); do
    under=$(overlay pixel $(( ox + pw / 2 )) $(( oy + band + ph - $(px 24) - 3 )))
    [ "$under" = "32 128 192" ] && break
    sleep 0.1
  done
  [ "$under" = "32 128 192" ] || { echo "the page is not under the notice's place ($under)"; exit 1; }
  notice_plate "notice-$lang"
  # Past a page cut short: nothing but the background, and the problem plate
  # (two lines of 24 DIP, paddings of 9) centred over the page area.
  for i in $(seq 1 300); do
    [ $(( i % 30 )) = 1 ] && press Right  # again when the key was lost
    under=$(overlay pixel $(( ox + 4 )) $(( oy + band + 4 )))
    [ "$under" != "32 128 192" ] && break
    sleep 0.1
  done
  overlay plate $(( ox + pw / 2 )) $(( oy + band + (ph - $(px 66)) / 2 + 3 )) $under
  keep plate "problem-$lang"
  stop
done
echo "notices: shown"

# --- scroll bars on a zoomed page ------------------------------------------
printf '{ "scrollbars": "always" }\n' >"$config/settings.json"
start p1.png
geometry
bar=$(px 12)
after_key equal bright "$ox" $(( oy + band + ph - bar )) $(( ox + pw - bar )) $(( oy + band + ph ))
overlay bright "$ox" $(( oy + band + ph - bar )) $(( ox + pw - bar )) $(( oy + band + ph ))
keep bright bars-horizontal
overlay bright $(( ox + pw - bar )) $(( oy + band )) $(( ox + pw )) $(( oy + band + ph - bar ))
keep bright bars-vertical
stop
echo "scroll bars: shown"

# --- a drag of the horizontal thumb pans the page ----------------------------
# No bottom bar: its hover zone covers the track.
printf '{ "scrollbars": "always", "bottom_bar": "off" }\n' >"$config/settings.json"
start ramp.png
geometry
track=("$ox" $(( oy + band + ph - bar )) $(( ox + pw - bar )) $(( oy + band + ph )))
after_key equal bright "${track[@]}"
press equal key equal
title_shows ") 200% "
thumb_span() { overlay thumb "${track[@]}"; }
read -r t0 t1 <<<"$(read_settled thumb_span)"
[ $(( t1 - t0 )) -lt $(( pw / 2 )) ] || { echo "the thumb ($t0..$t1) is not zoomed in"; exit 1; }
cx=$(( ox + pw / 2 )) cy=$(( oy + band + ph / 2 ))
read -r r g b <<<"$(overlay pixel "$cx" "$cy")"
grab=$(( (t0 + t1) / 2 )) ty=$(( oy + band + ph - bar / 2 ))
xdotool mousemove "$grab" "$ty" mousedown 1 mousemove $(( grab + $(px 50) )) "$ty" \
  mousemove $(( grab + $(px 100) )) "$ty" mouseup 1
overlay unlike "$cx" "$cy" "$r" "$g" "$b"
keep unlike bars-dragged
read -r d0 _ <<<"$(read_settled thumb_span)"
[ "$d0" -gt "$t0" ] || { echo "the thumb stayed at $t0 after the drag ($d0)"; exit 1; }
stop
echo "scroll bars: a thumb drag pans the page"

# --- "auto": the bars come with a pan and go by themselves -------------------
printf '{ "scrollbars": "auto", "bottom_bar": "off" }\n' >"$config/settings.json"
start ramp.png
geometry
# The pointer off the track: resting on it keeps the bars up.
xdotool mousemove "$cx" "$cy"
key_until_title equal ") 125% "
press equal key equal
title_shows ") 200% "
overlay dark "${track[@]}"
# A drag of the page pans it; the pointer then rests on the track, which
# keeps the bars up, and leaves it for the middle of the page.
xdotool mousemove "$cx" "$cy" mousedown 1 mousemove $(( cx - $(px 40) )) "$cy" \
  mousemove $(( cx - $(px 80) )) "$cy" mouseup 1 mousemove "$cx" "$ty"
overlay bright "${track[@]}"
keep bright bars-auto-shown
xdotool mousemove "$cx" "$cy"
overlay dark "${track[@]}"
keep dark bars-auto-hidden
stop
echo "scroll bars: auto shows them on a pan and hides them"

# --- the start screen --------------------------------------------------------
rm -f "$config/settings.json"
start
geometry
overlay centred "$ox" $(( oy + band )) $(( ox + pw )) $(( oy + band + ph ))
keep centred start-screen
stop
echo "start screen: centred"

# --- the start screen's first row under the pointer, light theme -------------
# The rows stand on the page background (dark by default): they take the dark
# theme's roles there, its hover fill included.
printf '{ "theme": "light" }\n' >"$config/settings.json"
start
geometry
area=("$ox" $(( oy + band )) $(( ox + pw )) $(( oy + band + ph )))
overlay centred "${area[@]}" >/dev/null
panel_box() { overlay content "${area[@]}"; }
read -r bx0 by0 _ _ <<<"$(read_settled panel_box)"
# Inside the first row, left of its label and below the top of its key caps.
hx=$(( bx0 - $(px 6) )) hy=$(( by0 + $(px 5) ))
xdotool mousemove $(( hx + 1 )) "$hy" mousemove "$hx" "$hy"
overlay fill "$hx" "$hy" 43 47 58
keep fill start-hover
xdotool click 1
for _ in $(seq 1 100); do
  xdotool search --name '^Open File$' >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --name '^Open File$' >/dev/null 2>&1 || { echo "a click on the first row opened no file dialog"; exit 1; }
stop
echo "start screen: the first row's hover and click"
echo PASS
