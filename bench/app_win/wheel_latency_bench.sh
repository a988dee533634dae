#!/usr/bin/env bash
# wheel_latency_bench.sh BUILD_DIR [RUNS]: a wheel notch under Wine on a
# private X server, from the wheel click (xdotool click 5) to the first moved
# pixel of the webtoon strip under the pointer (pixel_poll reads it every
# 2 ms until it changes), beside a key page turn (Right) in the paged view
# in the same run. Goal for the notch: within two frames (33 ms). The
# frame-timing log (VELKKIT_FRAMES) of each is summed up beside it: the
# message's handling, every handler call over 1 ms, and the frames drawn.
# VELK_BENCH_SMOKE=1: one run each. Never gates on a time.
set -euo pipefail
source "$(dirname "$0")/wine_bench_session.sh"

# The strip: three 800 x 3000 pages whose rows differ from their neighbours
# (red = 2 x (y / 64), green = 4 x (y % 64)), so any move changes the pixel.
python3 "$root/app/win/tests/row_page.py" 800 3000 200 rows.ppm
mkdir strip pages
for n in 1 2 3; do convert rows.ppm "strip/0$n.png"; done
(cd strip && zip -q -0 -X ../strip.cbz ./*.png)
# The paged book: twenty 2000 x 3000 JPEGs cycling through four colours.
colours=(c02020 20c020 2020c0 c0c020)
for i in 0 1 2 3; do convert -size 2000x3000 "xc:#${colours[$i]}" -quality 90 "c$i.jpg"; done
for n in $(seq 1 20); do ln "c$(( (n - 1) % 4 )).jpg" "pages/$(printf '%02d' "$n").jpg"; done
(cd pages && zip -q -0 -X ../pages.cbz ./*.jpg)
colour_of() { echo "${colours[$(( ($1 - 1) % 4 ))]}"; }

bench_display
poll=$build/bench/pixel_poll

pixel() { import -window root -crop "1x1+$cx+$cy" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1 | tr -d '#'; }
# The pixel under the pointer once it holds still (the glide has ended).
still_pixel() {
  local last= now
  for _ in $(seq 1 200); do
    now=$(pixel)
    [ -n "$now" ] && [ "$now" = "$last" ] && { echo "$now"; return 0; }
    last=$now
    sleep 0.1
  done
  echo "the pixel never held still" >&2; return 1
}
start_viewer() {  # start_viewer BOOK [FIRST_COLOUR]
  rm -f "$config/history.tsv" "$config/state.json"
  VELKKIT_FRAMES=$work/frames.log bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$work/$1" >/dev/null 2>&1 &
  viewer_pid=$!
  for _ in $(seq 1 1200); do centre && break; sleep 0.1; done
  "$poll" "$cx" "$cy" 120000 ${2:-} >/dev/null
  xdotool search --class velkview windowactivate --sync %@ >/dev/null 2>&1 || true
  xdotool mousemove "$cx" "$cy"
}
stop_viewer() {
  bash "$root/cmake/wine-run.sh" "$prefix" "$probe" close >/dev/null 2>&1 || kill "$viewer_pid" 2>/dev/null || true
  wait "$viewer_pid" 2>/dev/null || true
  viewer_pid=
}
# measure WHAT MESSAGE POLL_ARG INPUT...: runs the xdotool INPUT and prints
# the milliseconds until pixel_poll saw POLL_ARG at the centre, then what
# the frame log gained meanwhile (MESSAGE's handling by its number).
measure() {
  local what=$1 message=$2 want=$3 before
  shift 3
  before=$(wc -l <"$work/frames.log" 2>/dev/null || echo 0)
  "$poll" "$cx" "$cy" 20000 "$want" >poll.txt &
  local poller=$!
  sleep 0.05  # the poller's first read is taken before the input
  local pressed
  pressed=$(now_units)
  xdotool "$@"
  wait "$poller"
  local latency lines handled handlers frames
  latency=$(awk -v a="$(cat poll.txt)" -v b="$pressed" 'BEGIN {printf "%.1f", (a - b) / 10000}')
  lines=$(tail -n +"$((before + 1))" "$work/frames.log" 2>/dev/null || true)
  handled=$(awk -v m=" msg$message " 'index($0, m) {print $NF; exit}' <<<"$lines")
  handlers=$(awk '/ msg[0-9A-Fa-f]+ / {sum += $NF} END {printf "%.2f", sum}' <<<"$lines")
  frames=$(grep -c ' frame ' <<<"$lines" || true)
  printf '%s\t%s ms\t%s\t%s ms\t%s\n' "$what" "$latency" "${handled:-<1} ms" "$handlers" "$frames"
}

printf 'input\tto pixels\tmessage handled in\tall handlers over 1 ms\tframes logged\n'
# A wheel notch in the webtoon strip, from a strip at rest each time.
# A book opens in the view of its layout rule.
printf '{ "layout_rules": [{"kind": "ext", "text": "cbz", "view": "webtoon"}], "layout": "webtoon", "fit_window": "never",
  "bottom_bar": "off", "page_sound": false }\n' >"$config/settings.json"
start_viewer strip.cbz
for _ in $(seq 1 "$runs"); do
  measure "wheel notch" 020A "!$(still_pixel)" click 5
done
stop_viewer
# A key page turn in the paged view, the next page decoded ahead.
printf '{ "layout": "single", "fit_window": "never", "page_sound": false }\n' >"$config/settings.json"
start_viewer pages.cbz "$(colour_of 1)"
page=1
for _ in $(seq 1 "$runs"); do
  sleep 2  # the cache plan decodes the next pages meanwhile
  page=$((page + 1))
  measure "key turn" 0100 "$(colour_of "$page")" key Right
done
stop_viewer
