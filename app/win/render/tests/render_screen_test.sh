#!/usr/bin/env bash
# render_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# The page renderer on a private X server: a half-transparent page drawn by
# the GPU over the white fill; a device lost at an upload and the page back
# on the GPU; a loss at every upload ending on GDI with the process alive; a
# texture that can't be made leaving the fill, the next page fine; no device
# at all ending the run with its state saved; a bench run ending after the
# first GPU frame; the file-name caption drawn only once the text warm-up has
# posted WM_APP+17 (the warm-up held until the probe lets it go); a page
# wider than a texture's 16,384 pixels drawn at 100 % as two textures with
# no seam where they meet; a vector page zoomed to 800 % showing its
# full-resolution piece.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work"
checker=$here/render_screen_check.py
source "$root/app/win/tests/viewer_session.sh"

half_transparent_page a.png
convert -size 300x400 xc:'#3060c0' -fill '#f0a020' -draw 'rectangle 0,0 149,199' b.png
zip -q -0 -X book.cbz a.png b.png

session_begin
printf '{ "transparency": "white" }\n' >"$config/settings.json"

start book.cbz
check gpu_fill
import -window root "$work/gpu.png"
stop

# The text warm-up starts after the first GPU frame and is held there: the
# title bar is painted through GDI meanwhile, the file-name caption waits.
printf '{ "transparency": "white", "file_name": true }\n' >"$config/settings.json"
VELKVIEW_HOLD_TEXT_WARMUP=1 start book.cbz
check gpu_fill
check no_caption
import -window root "$work/before-warmup.png"
wait_probe 1 warmup
check caption
import -window root "$work/after-warmup.png"
stop
printf '{ "transparency": "white" }\n' >"$config/settings.json"

# 20000 x 5000, decoded whole (no screen-sized preview first): two textures
# of 10000 columns. Zoomed in from the fit to 100 % around the middle, the
# screen shows the columns where they meet. ImageMagick's policy here caps a
# side at 16K pixels, so this one conversion runs with a wider one.
mkdir -p wide-policy
printf '<policymap>\n  <policy domain="resource" name="width" value="64KP"/>\n</policymap>\n' \
  >wide-policy/policy.xml
MAGICK_CONFIGURE_PATH=$work/wide-policy convert -size 20000x1 xc:'rgb(0,0,128)' \
  -channel R -fx '(i * 8 % 256) / 255' -channel G -fx '(floor(i / 32) % 256) / 255' +channel \
  -scale '20000x5000!' PNG24:wide.png
printf '{ "preview_first": false, "fit_window": "never" }\n' >"$config/settings.json"
printf '{ "window": { "frame": [100, 80, 800, 560], "maximized": false } }\n' >"$config/state.json"
start wide.png
check ramp
# zoom_to PERCENT: one zoom stop a key, each waited for in the title.
zoom_of() { xdotool search --class velkview getwindowname %@ 2>/dev/null | grep -o ' [0-9]*% ' | tr -d ' %' || true; }
zoom_to() {
  for _ in $(seq 1 30); do
    zoom=$(zoom_of)
    [ "$zoom" = "$1" ] && break
    if [ -n "$zoom" ] && [ "$zoom" -gt "$1" ]; then press KP_Subtract; else press KP_Add; fi
    for _ in $(seq 1 100); do [ "$(zoom_of)" != "$zoom" ] && break; sleep 0.05; done
  done
  title_shows " $1% "
}
zoom_to 100
check join
import -window root "$work/join.png"
stop
rm -f wide.png

# A vector page's detail: 400 x 300 units of black and white half-unit
# stripes, grey at the fit; zoomed to 800 %, the full-resolution piece drawn
# over the page shows them as 4-pixel stripes once the detail pass has run.
{
  echo '<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" viewBox="0 0 400 300">'
  echo '<rect width="400" height="300" fill="#fff"/>'
  for i in $(seq 0 399); do echo "<rect x=\"$i\" width=\"0.5\" height=\"300\" fill=\"#000\"/>"; done
  echo '</svg>'
} >stripes.svg
printf '{ "fit_window": "never" }\n' >"$config/settings.json"
start stripes.svg
title_shows "stripes.svg"
zoom_to 800
# 40 pixels across the middle of the page area: all of them black or white.
stripes() {
  import -window root -crop 40x1+480+400 +repage -depth 8 txt:- |
    awk 'NR > 1 { split($2, c, /[(,)]/); if (c[2] < 40) d++; else if (c[2] > 215) l++ } END { print d + 0, l + 0 }'
}
for _ in $(seq 1 200); do
  read -r dark light <<<"$(stripes)"
  [ $((dark + light)) = 40 ] && [ "$dark" -ge 16 ] && [ "$light" -ge 16 ] && break
  sleep 0.1
done
[ $((dark + light)) = 40 ] && [ "$dark" -ge 16 ] && [ "$light" -ge 16 ] \
  || { import -window root "$work/detail-failed.png"; echo "no sharp stripes at 800 % ($dark dark, $light light)"; exit 1; }
import -window root "$work/detail.png"
stop
rm -f stripes.svg "$config/state.json"
printf '{ "transparency": "white" }\n' >"$config/settings.json"

# The first upload loses the device: GDI, a new device, the page on the GPU.
VELKVIEW_GPU_FAULT=lost:upload:1 start book.cbz
check gpu_fill
stop

# Every upload loses it: after three restarts the viewer stays on GDI.
VELKVIEW_GPU_FAULT=lost:upload:* start book.cbz
check gdi_fill
xdotool key Right
check opaque
stop

# The first texture can't be made: that page is left to the fill.
VELKVIEW_GPU_FAULT=oom:upload:1 start book.cbz
check empty
xdotool key Right
check opaque
stop
# No device from any driver: the viewer says so and ends by itself, its
# window state written as on any close.
rm -f "$config/state.json"
printf '{ "transparency": "white", "fit_window": "never" }\n' >"$config/settings.json"
code=0
VELKVIEW_GPU_FAULT=lost:device:* bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" book.cbz \
  >"$work/viewer.out" 2>&1 || code=$?
[ "$code" = 0 ] || { echo "the viewer without a device ended with $code"; cat "$work/viewer.out"; exit 1; }
grep -q '"window"' "$config/state.json" 2>/dev/null || { echo "the window state was not saved"; exit 1; }
grep -rqs "Neither the graphics card nor WARP made a device" "$config" \
  || { echo "the missing device was not logged"; ls -la "$config"; exit 1; }
# A bench run ends by itself once the first GPU frame is presented.
code=0
bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" --bench-out "Z:${work//\//\\}\\bench.tsv" book.cbz \
  >"$work/viewer.out" 2>&1 || code=$?
[ "$code" = 0 ] || { echo "the bench run ended with $code"; cat "$work/viewer.out"; exit 1; }
grep -q "^gpu-device"$'\t' bench.tsv && grep -q "^gpu-present"$'\t' bench.tsv \
  || { echo "bench.tsv lacks the GPU marks:"; cat bench.tsv; exit 1; }
rm -f "$config/settings.json"
echo "render screen: all cases passed"
