#!/usr/bin/env bash
# held_key_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# Page Down held on a book of 500 pages (the X server's auto-repeat sends a
# key-down about 25 times a second), then released: the turning ends with
# the release (a few repeats already taken may still land, never the queue
# of those that waited), and the screen shows the page the title names.
# Twice: the second hold starts from where the first ended.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"

# Page n is one of sixteen colours, colours[(n - 1) % 16].
colours=(c02020 20c020 2020c0 c0c020 20c0c0 c020c0 808080 e08040 40e080 8040e0 e04080 80e040 4080e0 a0a020 20a0a0 a020a0)
mkdir pages
for i in $(seq 0 15); do convert -size 240x320 "xc:#${colours[$i]}" -quality 95 "c$i.jpg"; done
for n in $(seq 1 500); do ln "c$(( (n - 1) % 16 )).jpg" "pages/$(printf '%03d' "$n").jpg"; done
(cd pages && zip -q -0 -X ../book.cbz ./*.jpg)

session_begin
printf '{ "layout": "single", "fit_window": "never", "page_sound": false }\n' >"$config/settings.json"
start "$work/book.cbz"
title_shows "(1/500)"
read -r left top width _ < <(probe origin)
cx=$((left + width / 2))

# The page the title names; the colour at the page area's middle as RRGGBB.
title_page() {
  xdotool search --class velkview getwindowname %@ 2>/dev/null | sed -n 's/.*(\([0-9]*\)\/500).*/\1/p' | head -n 1
}
read -r _ ch < <(probe client)
cy=$((top + ch / 2))
centre_colour() {
  import -window root -crop "1x1+$cx+$cy" -depth 8 "$work/px.ppm" 2>/dev/null
  python3 -c "import sys; d = open(sys.argv[1], 'rb').read(); print('%02x%02x%02x' % (d[-3], d[-2], d[-1]))" "$work/px.ppm"
}
near() {  # near RRGGBB RRGGBB: within 24 a channel (JPEG)
  python3 -c "import sys; a, b = (bytes.fromhex(x) for x in sys.argv[1:]); sys.exit(max(abs(p - q) for p, q in zip(a, b)) > 24)" "$1" "$2"
}
# "PAGE COLOUR" once the title and the screen agree and hold still.
agreed() {
  local page colour
  page=$(title_page)
  colour=$(centre_colour)
  if [ -n "$page" ] && near "$colour" "${colours[$(( (page - 1) % 16 ))]}"; then echo "$page"; else echo "no:$page:$colour"; fi
}
shown_page() { [[ $1 != no:* ]]; }

# The first page shows before anything is held.
read_settled agreed shown_page >/dev/null
window=$(window_of)
last=1
for hold in 1 2; do
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool keydown Next
  # Held until the title has passed 20 pages more (the repeats have begun).
  for _ in $(seq 1 600); do
    now=$(title_page)
    [ -n "$now" ] && [ "$now" -ge $((last + 20)) ] && break
    sleep 0.05
  done
  xdotool keyup Next
  at_release=$(title_page)
  settled=$(read_settled agreed shown_page) || { echo "hold $hold: the screen never showed the titled page"; exit 1; }
  echo "hold $hold: page $at_release at the release, $settled once settled"
  [ "$at_release" -ge $((last + 20)) ] || { echo "hold $hold: the held key turned too few pages"; exit 1; }
  [ "$settled" -le $((at_release + 5)) ] || { echo "hold $hold: the turning went on after the release"; exit 1; }
  # Nothing left queued turns on later either.
  sleep 1
  [ "$(agreed)" = "$settled" ] || { echo "hold $hold: a page turned after the settled one"; exit 1; }
  last=$settled
done
stop
echo "held key: OK"
