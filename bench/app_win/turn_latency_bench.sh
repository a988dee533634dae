#!/usr/bin/env bash
# turn_latency_bench.sh BUILD_DIR [RUNS]: a page turn under Wine on a private
# X server, from the key press (xdotool key) to the next page's pixels on
# the screen (pixel_poll reads the window's centre every 2 ms): Right to a
# page decoded ahead, beside End to a page not decoded yet, in a book of 40
# pages of 3000 x 4000 JPEGs, each of one colour. The frame-timing log
# (VELKKIT_FRAMES) of each turn is summed up beside it: the key's handling
# and every handler call (each logged when over 1 ms), and the frames drawn
# until the page showed.
# VELK_BENCH_SMOKE=1: one run each. Never gates on a time.
set -euo pipefail
source "$(dirname "$0")/wine_bench_session.sh"

# Forty pages cycling through eight colours; page n (1-based) has colour
# colours[(n - 1) % 8].
colours=(c02020 20c020 2020c0 c0c020 20c0c0 c020c0 808080 e08040)
mkdir pages
for i in $(seq 0 7); do convert -size 3000x4000 "xc:#${colours[$i]}" -quality 90 "c$i.jpg"; done
for n in $(seq 1 40); do ln "c$(( (n - 1) % 8 )).jpg" "pages/$(printf '%02d' "$n").jpg"; done
(cd pages && zip -q -0 -X ../book.cbz ./*.jpg)
colour_of() { echo "${colours[$(( ($1 - 1) % 8 ))]}"; }

bench_display
poll=$build/bench/pixel_poll
printf '{ "layout": "single", "fit_window": "never", "page_sound": false }\n' >"$config/settings.json"

start_viewer() {
  rm -f "$config/history.tsv" "$config/state.json"
  VELKKIT_FRAMES=$work/frames.log bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$work/book.cbz" \
    >/dev/null 2>&1 &
  viewer_pid=$!
  for _ in $(seq 1 1200); do centre && break; sleep 0.1; done
  "$poll" "$cx" "$cy" 120000 "$(colour_of 1)" >/dev/null
  xdotool search --class velkview windowactivate --sync %@ >/dev/null 2>&1 || true
}
stop_viewer() {
  bash "$root/cmake/wine-run.sh" "$prefix" "$build/win/app/win/viewer_probe.exe.so" close >/dev/null 2>&1 ||
    kill "$viewer_pid" 2>/dev/null || true
  wait "$viewer_pid" 2>/dev/null || true
  viewer_pid=
}
# turn KEY PAGE: presses KEY and prints the milliseconds until PAGE's colour
# is at the centre, then what the frame log gained meanwhile.
turn() {
  local before
  before=$(wc -l <"$work/frames.log" 2>/dev/null || echo 0)
  "$poll" "$cx" "$cy" 20000 "$(colour_of "$2")" >poll.txt &
  local poller=$!
  sleep 0.05  # the poller's first read is taken before the key
  local pressed
  pressed=$(now_units)
  xdotool key "$1"
  wait "$poller"
  local seen
  seen=$(cat poll.txt)
  local latency
  latency=$(awk -v a="$seen" -v b="$pressed" 'BEGIN {printf "%.1f", (a - b) / 10000}')
  local lines key_ms handlers frames
  lines=$(tail -n +"$((before + 1))" "$work/frames.log" 2>/dev/null || true)
  key_ms=$(awk '/ msg0100 / {print $NF; exit}' <<<"$lines")
  handlers=$(awk '/ msg[0-9A-Fa-f]+ / {sum += $NF} END {printf "%.2f", sum}' <<<"$lines")
  frames=$(grep -c ' frame ' <<<"$lines" || true)
  printf '%s\t%s ms\t%s\t%s ms\t%s\n' "$1" "$latency" "${key_ms:-<1} ms" "$handlers" "$frames"
}

printf 'turn\tkey -> pixels\tWM_KEYDOWN handled in\tall handlers over 1 ms\tframes logged\n'
# Decoded ahead: the next pages are in the cache before each Right.
start_viewer
page=1
for _ in $(seq 1 "$runs"); do
  sleep 2  # the cache plan decodes the next pages meanwhile
  page=$((page + 1))
  turn Right "$page"
done
stop_viewer
# Not decoded yet: End from the first page, in a fresh viewer each time.
for _ in $(seq 1 "$runs"); do
  start_viewer
  turn End 40
  stop_viewer
done
