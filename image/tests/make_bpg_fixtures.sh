#!/usr/bin/env bash
# make_bpg_fixtures.sh DIR: one-picture HEVC streams written by x265 in the
# chroma layouts, bit depths and ranges BPG carries (<name>.hevc, Annex B
# with its own parameter sets), each with the planes the ffmpeg tool decodes
# from it (<name>.yuv, planar, 16-bit little-endian samples above 8 bits).
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# name csp depth ffmpeg-format range width height source
stream() {
  local name=$1 csp=$2 depth=$3 fmt=$4 range=$5 w=$6 h=$7 src=$8
  ffmpeg -v error -y -f lavfi -i "$src=size=64x64:rate=1" -frames:v 1 -vf "scale=$w:$h" -pix_fmt "$fmt" \
    -f rawvideo "$tmp/in.yuv"
  x265 --input "$tmp/in.yuv" --input-res "${w}x${h}" --fps 1 --input-depth "$depth" --output-depth "$depth" \
    --input-csp "$csp" --frames 1 --keyint 1 --ctu 16 --min-cu-size 8 --no-strong-intra-smoothing \
    --range "$range" --crf 18 --no-info --no-progress --log-level error -o "$name.hevc"
  # Full-range 8-bit pictures decode as yuvj formats; keep their samples as they are.
  local dec=$fmt
  [ "$range" = full ] && case $fmt in yuv4??p) dec=yuvj${fmt#yuv} ;; esac
  ffmpeg -v error -y -i "$name.hevc" -f rawvideo -pix_fmt "$dec" "$name.yuv"
}
stream yuv420-8-full i420 8 yuv420p full 70 36 testsrc2
stream yuv420-10-limited i420 10 yuv420p10le limited 48 40 testsrc2
stream yuv422-8-limited i422 8 yuv422p limited 40 24 testsrc2
stream yuv422-10-full i422 10 yuv422p10le full 40 24 testsrc2
stream yuv444-8-full i444 8 yuv444p full 37 29 testsrc2
stream yuv444-10-limited i444 10 yuv444p10le limited 37 29 testsrc2
stream grey-8-full i400 8 gray full 70 36 testsrc2
stream grey-10-limited i400 10 gray10le limited 48 40 testsrc2
# Fourth planes: another picture of the same sizes.
stream plane-8 i400 8 gray full 70 36 mandelbrot
stream plane-8-odd i400 8 gray full 37 29 mandelbrot
stream plane-10 i400 10 gray10le full 48 40 mandelbrot
