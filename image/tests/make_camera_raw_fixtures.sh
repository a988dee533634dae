#!/usr/bin/env bash
# make_camera_raw_fixtures.sh DIR: the JPEG previews the camera RAW tests
# embed in TIFF directories: a 160x120 thumbnail, a 960x640 large preview and
# two pictures of equal area, each one flat colour.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
convert -size 160x120 xc:'#FF0000' -quality 90 thumb.jpg
convert -size 960x640 xc:'#0000FF' -quality 90 large.jpg
convert -size 200x100 xc:'#00FF00' -quality 90 wide.jpg
convert -size 100x200 xc:'#FFFF00' -quality 90 tall.jpg
