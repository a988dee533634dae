#!/usr/bin/env bash
# render_pages_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# Pages as the renderer draws them, on a private X server: an asymmetric page
# stored in each of the eight EXIF orientations shown upright, from the
# start-up's prepared copy and through the loader and the GPU; a page whose
# profile inverts its colours drawn inverted once its start-up colour job
# answers; the page still shown for 2 s after a WM_APP+3 with no device
# behind it.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4 dpi=${5:-96}
pages=$(cd "$(dirname "$0")" && pwd)
checker=$pages/render_pages_check.py
source "$pages/../../tests/viewer_session.sh"

# Page k as it must look: four quadrants and a mark at the top left whose
# colour is k's own, so that each reading names the page it shows.
quadrant_page quadrants.png
marks=(white black cyan magenta '#ff8000' '#808080' '#000080' '#ff80c0')
# Stored so that orientation k turns it upright: the inverse turn of k.
printf 'Exif\0\0MM\0\052\0\0\0\010\0\001\001\022\0\003\0\0\0\001\0\001\0\0\0\0\0\0' >one.exif
stored=('' -flop '-rotate 180' -flip -transpose '-rotate 270' -transverse '-rotate 90')
names=(TopLeft TopRight BottomRight BottomLeft LeftTop RightTop RightBottom LeftBottom)
mkdir -p turned
for k in 1 2 3 4 5 6 7 8; do
  convert quadrants.png -fill "${marks[k - 1]}" -draw 'rectangle 20,20 79,49' "upright-$k.png"
  convert "upright-$k.png" -depth 8 "upright-$k.ppm"
  # shellcheck disable=SC2086
  convert "upright-$k.png" ${stored[k - 1]} -profile APP1:one.exif -quality 95 stored.jpg
  convert stored.jpg -orient "${names[k - 1]}" "turned/$k.jpg"
  [ "$(identify -format '%[EXIF:Orientation]' "turned/$k.jpg")" = "$k" ] \
    || { echo "turned/$k.jpg does not carry orientation $k"; exit 1; }
done

# Black, white, red and blue quadrants under a profile whose curves fall:
# drawn as white, black, cyan and yellow.
python3 "$pages/inverting_icc.py" inverting.icc
convert -size 300x400 xc:black -fill white -draw 'rectangle 150,0 299,199' -fill red \
  -draw 'rectangle 0,200 149,399' -fill blue -draw 'rectangle 150,200 299,399' plain.png
mkdir -p lut
convert plain.png -profile inverting.icc PNG24:lut/inverting.png
convert plain.png -negate -depth 8 inverted.ppm

session_begin
# The bars and the page-number notices (a folder's listing brings one) stay
# away from the page: these readings are of the page alone.
printf '{ "bottom_bar": "off", "osd": false }\n' >"$config/settings.json"
xdotool mousemove 0 0

# Each orientation opened at start-up: the first frame is the prepared copy.
for k in 1 2 3 4 5 6 7 8; do
  start "turned/$k.jpg"
  check "upright-$k" "start-$k"
  stop
done

# Through the loader: each page turned to in one folder book.
start turned/1.jpg
for k in 2 3 4 5 6 7 8; do
  key_until_title Right "$k.jpg"
  check "upright-$k" "turn-$k"
done
stop

# The colour job of the start page brings its transform.
start lut
check inverted
stop

# A WM_APP+3 with no device result leaves the page where it is.
start turned/6.jpg
check upright-6
[ "$(probe app 3)" = 0 ] || { echo "the viewer did not take WM_APP+3"; exit 1; }
check upright-6_for_2s after-device-message
stop
rm -f "$config/settings.json"
echo "render pages at $dpi dpi: all cases passed"
