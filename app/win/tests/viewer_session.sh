# viewer_session.sh: sourced by the viewer's screen tests. Before sourcing,
# set prefix, viewer, probe (the probe program), work and dpi (default 96);
# checker may name the screen checker (default viewer_screen_check.py beside
# this file). Sourcing sets here (this folder) and root (the source tree),
# exports VIEWER_DPI and makes $work anew as the current folder.
# session_begin: a private X server for this test, the prefix's settings
#   folder in $config (and $config_win), the viewer's stored files and run
#   markers removed.
# start ARGS / stop / probe ARGS / check NAME [SAVE_AS] / window_of / title_shows TEXT /
# wait_probe PATTERN ARGS / wait_rect PATTERN / press KEYS / key_until_title KEY TEXT /
# place_window W H / screen_rgb X Y / wait_pixel X Y RGB [not] /
# settle / read_settled READER [ACCEPT] / read_moved READER VALUE; the settings window:
# open_settings / close_settings / choose QUERY KEYS / wait_stored TEXT;
# book_view VIEW [DIRECTION [COVER]] for settings.json; page_area_box;
# palette_shows yes|no; wait_until COMMAND... / not COMMAND... / window_named PATTERN.
# session_keep_history=1 keeps history.tsv from one start to the next.
# A script may define session_on_failure (called before a failed start or
# stop returns) and session_on_cleanup (called at exit).
session_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
checker=${checker:-$session_dir/viewer_screen_check.py}
here=$session_dir
root=$(cd "$session_dir/../../.." && pwd)
dpi=${dpi:-${VIEWER_DPI:-96}}
export VIEWER_DPI=$dpi
rm -rf "$work" && mkdir -p "$work" && cd "$work"
pid=

session_cleanup() {
  set +e
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  declare -F session_on_cleanup >/dev/null && session_on_cleanup
  # The prefix's processes end with this X server: a dialog's helpers or the
  # desktop left running against a display that is gone make the next test's
  # windows fail to be created.
  end_wineserver
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null || true
}

session_failed() {  # session_failed MESSAGE: reports and returns 1
  echo "$1"
  declare -F session_on_failure >/dev/null && session_on_failure
  return 1
}

end_wineserver() {  # the kill returns at once; the wait is for the server's exit
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
}

session_begin() {
  # Whatever an earlier test left in the prefix is bound to its X server.
  end_wineserver
  local fifo=$work/displayfd
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  trap session_cleanup EXIT
  read -r -t 30 display <"$fifo"
  export DISPLAY=:$display VELK_USE_DISPLAY=1 VELKVIEW_NO_DIALOG=1
  export WINEPREFIX=$prefix WINEDEBUG=-all
  local user
  user=$(whoami)
  config="$prefix/drive_c/users/$user/AppData/Roaming/VelkView"
  config_win="C:\\users\\$user\\AppData\\Roaming\\VelkView"
  mkdir -p "$config"
  rm -f "$config/settings.json" "$config/state.json" "$config/history.tsv" "$config/books.tsv"
  # A run marker left by an earlier test's killed viewer would make this
  # test's first viewer tell of that run.
  rm -f "$config"/velkview-*.running
}

window_of() { xdotool search --class velkview 2>/dev/null | head -n 1; }
probe() { bash "$root/cmake/wine-run.sh" "$prefix" "$probe" "$@" | tr -d '\r'; }

start() {  # start ARGS...: the viewer in the background, its window found
  # Each start opens its book at the start, not where a turn of an earlier
  # one left the reading record (saved two seconds after the turn, so only
  # sometimes); a test of that record sets session_keep_history.
  [ -n "${session_keep_history:-}" ] || rm -f "$config/history.tsv"
  bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$@" >"$work/viewer.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 1200); do
    [ -n "$(window_of)" ] && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      # Its code tells a hand-off (0) from a failed start (1) or a killed process.
      local code=0
      wait "$pid" || code=$?
      pid=
      cat "$work/viewer.out"
      session_failed "the viewer ended with $code before its window"
      return 1
    fi
    sleep 0.1
  done
  session_failed "no viewer window"
}

stop() {  # asks the viewer to close; it must end with code 0
  probe close >/dev/null
  local code=0
  wait "$pid" || code=$?
  pid=
  [ "$code" = 0 ] || { cat "$work/viewer.out"; session_failed "the viewer ended with $code"; }
}

check() {  # check NAME [SAVE_AS]: the screen against the expectation NAME, waited for
  python3 "$checker" "$1" "$work"
  [ -z "${2:-}" ] || mv "$work/$1.png" "$work/$2.png"
}

title_shows() {  # title_shows TEXT: waits until the window title holds TEXT
  for _ in $(seq 1 600); do
    xdotool search --class velkview getwindowname %@ 2>/dev/null | grep -qF "$1" && return 0
    sleep 0.1
  done
  echo "the title never showed '$1':"; xdotool search --class velkview getwindowname %@ || true; return 1
}

# wait_probe PATTERN ARGS...: `probe ARGS` comes to answer PATTERN (a glob).
wait_probe() {
  local want=$1 got=
  shift
  for _ in $(seq 1 200); do
    got=$(probe "$@")
    # shellcheck disable=SC2053
    [[ $got == $want ]] && return 0
    sleep 0.1
  done
  echo "probe $* answered '$got', expected '$want'"; return 1
}

# wait_rect PATTERN: the window's rectangle and zoomed flag come to match.
wait_rect() { wait_probe "$1" rect; }

# wait_until COMMAND...: until it succeeds (30 s at most); not COMMAND...
wait_until() {
  for _ in $(seq 1 300); do
    "$@" && return 0
    sleep 0.1
  done
  echo "never: $*"; return 1
}
not() { ! "$@"; }
# window_named PATTERN: the first window whose name matches, empty when none.
window_named() { xdotool search --name "$1" 2>/dev/null | head -n 1 || true; }

# place_window W H: the viewer window at the screen's top left, W x H; sets
# ox oy (its client area's screen position), cw ch (the client size) and cdpi.
place_window() {
  probe place 0 0 "$1" "$2" >/dev/null
  read -r ox oy cw cdpi < <(probe origin)
  read -r _ ch < <(probe client)
}
# screen_rgb X Y: the screen's pixel at (x, y) as "r g b".
screen_rgb() {
  import -window root -crop "1x1+$1+$2" -depth 8 "$work/px.ppm" 2>/dev/null
  python3 -c "import sys; d = open(sys.argv[1], 'rb').read(); print(d[-3], d[-2], d[-1])" "$work/px.ppm"
}
# wait_pixel X Y "R G B" [not]: waits until the pixel at (x, y) is within 6
# of the colour (or, with "not", leaves it); prints the seconds it took.
wait_pixel() {
  local x=$1 y=$2 want=$3 mode=${4:-is} started got
  started=$(date +%s.%N)
  for _ in $(seq 1 600); do
    got=$(screen_rgb "$x" "$y")
    if python3 - "$got" "$want" "$mode" <<'PY'; then
import sys
got, want, mode = [int(v) for v in sys.argv[1].split()], [int(v) for v in sys.argv[2].split()], sys.argv[3]
near = all(abs(a - b) <= 6 for a, b in zip(got, want))
sys.exit(0 if near == (mode == 'is') else 1)
PY
      python3 -c "print(round($(date +%s.%N) - $started, 2))"
      return 0
    fi
    sleep 0.02
  done
  echo "pixel ($x, $y) $mode '$want' never (last '$got')" >&2
  return 1
}
# press KEYS...: xdotool's key. It fails while no window has the focus; the
# keys are lost then, as before the viewer has the foreground, and the callers
# wait on their effect.
press() { xdotool key "$@" 2>/dev/null || true; }

# key_until_title KEY TEXT: presses KEY until the window title holds TEXT (a
# key sent before the window has the foreground is lost).
key_until_title() {
  for _ in $(seq 1 20); do
    press "$1"
    for _ in $(seq 1 30); do
      xdotool search --class velkview getwindowname %@ 2>/dev/null | grep -qF "$2" && return 0
      sleep 0.1
    done
  done
  echo "the title never showed '$2' after $1"; return 1
}

# settle: waits until the running viewer has nothing in hand (no scroll, fade
# or animation running, no page being decoded, no frame asked for and not
# drawn), at most 20 s; at once without a viewer.
settle() {
  [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null || return 0
  probe settle >/dev/null 2>&1 || true
}

# read_settled READER [ACCEPT]: READER's reading (READER is a command line of
# words) once it holds still and, with ACCEPT, `ACCEPT VALUE` agrees with it:
# the same twice in a row, each read after the viewer settled (three times
# in a row without a viewer).
read_settled() {
  local reader=$1 accept=${2:-} last= same=0 value need=2
  [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null && need=1
  for _ in $(seq 1 600); do
    settle
    value=$($reader)
    if [ "$value" = "$last" ] && { [ -z "$accept" ] || $accept "$value"; }; then
      same=$((same + 1))
      [ "$same" -ge "$need" ] && { echo "$value"; return 0; }
    else
      same=0
    fi
    last=$value
    sleep 0.05
  done
  echo "$reader never settled (last '$last')" >&2; return 1
}

# read_moved READER VALUE: READER's first reading other than VALUE.
read_moved() {
  local value
  for _ in $(seq 1 600); do
    value=$($1)
    [ "$value" != "$2" ] && { echo "$value"; return 0; }
    sleep 0.02
  done
  echo "$1 never moved from '$2'" >&2; return 1
}

# open_settings: Ctrl+, in the viewer until the settings window has the foreground.
open_settings() {
  for _ in $(seq 1 10); do
    press ctrl+comma
    for _ in $(seq 1 50); do
      [[ $(probe settings) == *" 1" ]] && return 0
      sleep 0.1
    done
  done
  session_failed "the settings window never had the foreground"
}
close_settings() {
  press Escape
  wait_probe none settings
}
# choose QUERY KEYS...: the search (Ctrl+F, its text replaced) finds the row,
# Tab passes its clear button and the sidebar to the row's list, Enter opens
# it, KEYS move and Enter chooses.
choose() {
  local query=$1
  shift
  press ctrl+f ctrl+a
  xdotool type --delay 20 "$query"
  press Tab Tab Tab Return
  press "$@" Return
}
wait_stored() {  # wait_stored TEXT: settings.json comes to hold TEXT
  for _ in $(seq 1 300); do
    grep -qF -- "$1" "$config/settings.json" && return 0
    sleep 0.1
  done
  session_failed "settings.json never held $1: $(cat "$config/settings.json")"
}

# page_area_box: the page area on the screen (left top right bottom), the
# client area below the title band, for checks of pages that fill it.
page_area_box() {
  local ox oy cw ch
  read -r ox oy cw _ <<<"$(probe origin)"
  read -r _ ch <<<"$(probe client)"
  echo "$ox $(( oy + (VIEWER_DPI * 40 + 48) / 96 )) $(( ox + cw )) $(( oy + ch ))"
}

# book_view VIEW [DIRECTION [COVER]]: a "layout_rules" member that opens every
# book below $work in VIEW ("double" or "webtoon"), with the direction
# ("ltr", "rtl") and the cover ("on", "off") when given. A book opens in the
# view of its rule (or its books.tsv record); settings.json's own "layout"
# is the start screen's.
book_view() {
  local extra= under
  [ -z "${2:-}" ] || extra+=", \"direction\": \"$2\""
  [ -z "${3:-}" ] || extra+=", \"cover\": \"$3\""
  under=$(viewer_path "$work")
  printf '"layout_rules": [{"kind": "under", "text": "%s", "view": "%s"%s}]' "${under//\\/\\\\}" "$1" "$extra"
}

# viewer_path PATH: PATH as the viewer's portable half names it: a Unix path
# in a winelib program, a Windows one (Wine's Z: drive) in a PE program.
viewer_path() {
  if [ "$(head -c 2 "$viewer")" = MZ ]; then printf 'Z:%s' "${1//\//\\}"; else printf '%s' "$1"; fi
}

quadrant_page() {  # quadrant_page FILE: 300 x 400, four quadrants, a white mark top left
  convert -size 300x400 xc:'#ff0000' -fill '#00c000' -draw 'rectangle 150,0 299,199' \
    -fill '#0000ff' -draw 'rectangle 0,200 149,399' -fill '#ffff00' -draw 'rectangle 150,200 299,399' \
    -fill white -draw 'rectangle 20,20 79,49' "$1"
}

exif6_page() {  # exif6_page FILE: stored 300 x 200 with EXIF orientation 6, shown 200 x 300
  printf 'Exif\0\0MM\0\052\0\0\0\010\0\001\001\022\0\003\0\0\0\001\0\001\0\0\0\0\0\0' >"$work/one.exif"
  convert -size 300x200 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 0,100 299,199' "$work/base6.png"
  convert "$work/base6.png" -profile APP1:"$work/one.exif" -quality 95 "$work/upright6.jpg"
  convert "$work/upright6.jpg" -orient RightTop "$1"
}

half_transparent_page() {  # half_transparent_page FILE: 200 x 200, left half magenta, right half clear
  convert -size 200x200 xc:none -fill '#ff00ff' -draw 'rectangle 0,0 99,199' PNG32:"$1"
}

palette_shows() {  # palette_shows yes|no: waits for the palette window to be shown (its rectangle printed) or gone
  local got=
  for _ in $(seq 1 60); do
    got=$(probe palette)
    if [ "$1" = yes ] && [ "$got" != none ]; then echo "$got"; return 0; fi
    if [ "$1" = no ] && [ "$got" = none ]; then return 0; fi
    sleep 0.1
  done
  echo "palette: '$got', expected $1" >&2; return 1
}
# open_palette: Shift twice until the palette shows, its rectangle printed (a
# key sent before the viewer has the foreground is lost).
open_palette() {
  local rect
  for _ in 1 2 3 4 5; do
    press shift shift
    rect=$(palette_shows yes 2>/dev/null) && { echo "$rect"; return 0; }
  done
  echo "the palette never opened on Shift twice" >&2; return 1
}

