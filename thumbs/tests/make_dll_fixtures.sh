#!/usr/bin/env bash
# Fixtures of the thumbnail DLL's tests: a red cover to find the badge on,
# and two pictures of one byte size and different pixels for the path route.
# Usage: make_dll_fixtures.sh OUT_DIR
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"

mkdir -p pages
convert -size 256x192 xc:'#ff0000' pages/01.png
(cd pages && zip -q ../red.cbz 01.png)
rm -r pages

# Same size on disk (uncompressed BMP), different colours.
convert -size 40x30 xc:'#0000ff' BMP3:a.bmp
convert -size 40x30 xc:'#00ff00' BMP3:b.bmp
