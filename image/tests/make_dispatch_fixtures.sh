#!/usr/bin/env bash
# make_dispatch_fixtures.sh DIR: files for the probe and the decode entry:
# a TIFF whose orientation tag ImageMagick set, and small pictures of formats
# with decoders for the velk-dev commands.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"

convert -seed 5 -size 24x16 plasma:red-green -depth 8 -strip colour.ppm
convert colour.ppm -orient RightTop -compress none right-top.tif
# A format without a decoder yet.
convert colour.ppm colour.psd
convert colour.ppm -compress none upright.tif
convert -size 5x3 xc:'rgba(200,100,50,0.5)' -depth 8 half-alpha.pam
