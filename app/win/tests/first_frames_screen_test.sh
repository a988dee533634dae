#!/usr/bin/env bash
# first_frames_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so PIXEL_POLL WORK_DIR DPI
# The page stays on the screen from its first showing (GDI's picture) through
# the switch to the Direct3D frames: the page area's centre, read every 2 ms
# by pixel_poll, never leaves the page's colour until a GPU frame is drawn
# and the viewer has settled. Three cold starts (no wineserver running), as
# the switch lands later in those.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 poll=$4 work=$5
dpi=$6
source "$(dirname "$0")/viewer_session.sh"
[ -x "$poll" ] || { echo "no pixel_poll at $poll (the native tree's bench/)"; exit 1; }

colour=c02020
convert -size 1200x1700 "xc:#$colour" -quality 95 page.jpg

session_begin
printf '{ "layout": "single", "page_sound": false }\n' >"$config/settings.json"
export VELKKIT_FRAMES=$work/frames.log
gpu_frames() { awk '/ frame VelkView.Viewer / {n++} END {print n + 0}' "$VELKKIT_FRAMES" 2>/dev/null || echo 0; }
drew_on_gpu() { [ "$(gpu_frames)" -ge 1 ]; }
poller=
session_on_cleanup() { [ -z "$poller" ] || kill "$poller" 2>/dev/null; }

for run in 1 2 3; do
  end_wineserver
  rm -f "$VELKKIT_FRAMES"
  start "$work/page.jpg"
  read -r left top width _ < <(probe origin)
  read -r _ height < <(probe client)
  cx=$((left + width / 2)) cy=$((top + (height + (dpi * 40 + 48) / 96) / 2))
  "$poll" "$cx" "$cy" 60000 "$colour" >/dev/null || { echo "run $run: the page never showed"; exit 1; }
  # From here on any other colour at the centre (the background, black) fails.
  "$poll" "$cx" "$cy" 120000 "!$colour" 24 >left.txt &
  poller=$!
  wait_until drew_on_gpu
  settle
  if ! kill -0 "$poller" 2>/dev/null; then
    echo "run $run: the page left the screen after it showed (GPU frames so far: $(gpu_frames))"
    cat "$VELKKIT_FRAMES"
    exit 1
  fi
  kill "$poller" 2>/dev/null || true
  wait "$poller" 2>/dev/null || true
  poller=
  echo "run $run: the page stayed through $(gpu_frames) GPU frames"
  stop
done
echo "first frames: OK"
