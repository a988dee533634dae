#!/usr/bin/env bash
# viewer_neighbours_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# The neighbour books on a private X server: from Vol1.cbz opened directly,
# "]" and "[" (real key presses) change the book, checked by the title and
# by the page's colour on screen; the reading record saved to history.tsv;
# the folder holding the volumes opened again and "L" reopens the book read
# last at its page.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"

# --- fixtures: three volumes of three pages, one colour each ------------------
mkdir -p src library
for v in 1 2 3; do
  colour=$(case $v in 1) echo '#ff0000';; 2) echo '#00c000';; 3) echo '#0000ff';; esac)
  mkdir -p "src/v$v"
  for n in 1 2 3; do convert -size 300x400 "xc:$colour" "src/v$v/p$n.png"; done
  (cd "src/v$v" && zip -q -0 -X "../../library/Vol$v.cbz" p1.png p2.png p3.png)
done
# The library has a cover of its own, so the folder opens as a book.
convert -size 300x400 xc:'#808080' library/cover.png

overlay() { python3 "$here/overlay_check.py" "$work" "$@"; }
px() { echo $(( ($1 * VIEWER_DPI + 48) / 96 )); }  # DIP to pixels, rounded

session_begin
# The reading records of one start are what "L" of the next one opens.
session_keep_history=1
printf '{ "layout": "single", "fit_window": "never" }\n' >"$config/settings.json"

centre_shows() {  # centre_shows RRGGBB NAME: waits until the window's centre has the colour; keeps a screenshot
  local want=$1 name=$2 got=
  for _ in $(seq 1 300); do
    # The largest window of the class is the viewer's own.
    local best=0 cx=0 cy=0 w
    for w in $(xdotool search --onlyvisible --class velkview 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$w")"
      if [ $((WIDTH * HEIGHT)) -gt "$best" ]; then
        best=$((WIDTH * HEIGHT)) cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
      fi
    done
    got=$(import -window root -crop "1x1+$cx+$cy" -depth 8 txt:- 2>/dev/null |
      grep -o '#[0-9A-F]\{6\}' | head -n 1)
    if [ "$got" = "#$want" ]; then
      import -window root "$work/$name.png"
      return 0
    fi
    sleep 0.1
  done
  import -window root "$work/$name-failed.png"
  echo "the page centre showed $got, not #$want ($name)"; return 1
}
key() {  # key NAME: a real key press into the viewer
  xdotool search --class velkview windowactivate --sync %@ >/dev/null 2>&1 || true
  press "$1"
}

# --- ] and [ from a volume opened directly ----------------------------------
start "$work/library/Vol1.cbz"
title_shows "Vol1"
key bracketright
title_shows "Vol2"
centre_shows 00C000 vol2
key bracketright
title_shows "Vol3"
centre_shows 0000FF vol3
key bracketright  # the last volume: nothing wraps round
key bracketleft
title_shows "Vol2"
centre_shows 00C000 vol2-back
key space  # page 2 of Vol2: its record is the one read last
title_shows "(2/3)"
# Timer 1 saves the history two seconds after the last record.
saved_at_page2() { grep -qE $'^arc:[0-9a-f]+\tp2\.png\t0\t[0-9]+\t.*/Vol2\.cbz' "$config/history.tsv" 2>/dev/null; }
for _ in $(seq 1 600); do
  saved_at_page2 && break
  sleep 0.1
done
saved_at_page2 || { echo "history.tsv never held Vol2 at p2.png:"; cat "$config/history.tsv"; exit 1; }
stop

# --- the library again: L reopens Vol2 at its page ------------------------------
xdotool mousemove 0 0 || true  # off the window: no bar rises over the notice's place
start "$work/library"
title_shows "cover.png"
# The suggestion's notice, logged and drawn over the grey cover: a pixel of
# its plate's bottom padding (the plate ends 24 DIP above the page bottom).
for _ in $(seq 1 300); do
  grep -q "You last read Vol2" "$config/velkview.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "You last read Vol2" "$config/velkview.log" || { echo "the last-read notice was not logged"; exit 1; }
read -r ox oy cw _ <<<"$(probe origin)"
read -r _ ch <<<"$(probe client)"
overlay plate $(( ox + cw / 2 + $(px 16) )) $(( oy + ch - $(px 24) - 3 )) 128 128 128
mv "$work/plate.png" "$work/last-read-notice.png"
key l
title_shows "Vol2"
title_shows "(2/3)"
centre_shows 00C000 last-read
stop
echo "viewer neighbours screen: all cases passed"
