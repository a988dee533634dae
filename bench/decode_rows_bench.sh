#!/usr/bin/env bash
# decode_rows_bench.sh BUILD_DIR [RUNS]: whole processes side by side, each
# row velk-dev beside the tool a user would run for the same work, both on
# the same three cores (taskset -c 0-2), the pair run RUNS times (default 7)
# in alternating order; the row's figure is the median of the per-run ratios
# (ours over the tool's wall time), beside both medians and peak memory.
#   jpeg / jpeg-prog  24 MP baseline and progressive JPEG vs djpeg
#   avif              12 MP AVIF vs avifdec -j 3 (PNG without compression)
#   astc / ktx1 / astc6x6  4096² ASTC 4x4 (.astc and KTX1) and a 3000 x 2000
#                     6x6 .astc vs astcenc -dl (uncompressed TGA)
#   heic-thumb        a 256-pixel thumbnail of a 12 MP HEIC vs vipsthumbnail
#   cbz-page / folder-page / cbt-page / cb7-page  a book's first page into
#                     djpeg vs unzip -p, cat, bsdtar -xOf, 7z x -so into djpeg
# VELK_ROWS=REGEX runs the rows whose names match; VELK_BENCH_SMOKE=1: small
# files, one run. Never gates on a time.
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-7}
small=
[ -n "${VELK_BENCH_SMOKE:-}" ] && { runs=1; small=1; }
velk=$build/velk-dev
work=$(mktemp -d)
out=/dev/shm/velk-decode-rows.$$
mkdir -p "$out"
trap 'rm -rf "$work" "$out"' EXIT
cd "$work"

if [ -n "$small" ]; then big=600x400 mid=400x300 tex=256 tex6=300x200; else big=6000x4000 mid=4000x3000 tex=4096 tex6=3000x2000; fi
plasma() {  # plasma SIZE OUT [convert options]: a photo-like picture
  local size=$1 w=${1%x*} h=${1#*x} out=$2; shift 2
  convert -seed 3 -size "$((w / 8))x$((h / 8))" plasma: -resize "$size!" -attenuate 0.4 +noise Gaussian "$@" "$out"
}
plasma "$big" base.jpg -quality 90 -sampling-factor 2x2
plasma "$big" prog.jpg -quality 90 -sampling-factor 2x2 -interlace JPEG
plasma "$mid" mid.png
avifenc -s 8 -j all mid.png mid.avif >/dev/null
convert mid.png -quality 80 mid.heic
plasma "${tex}x${tex}" tex.png
astcenc -cl tex.png a44.astc 4x4 -fast -silent
plasma "$tex6" tex6.png
astcenc -cl tex6.png a66.astc 6x6 -fast -silent
# The same blocks in KTX1 (COMPRESSED_RGBA_ASTC_4x4, the format both profiles share).
python3 - <<'PY'
import struct
d = open('a44.astc', 'rb').read()
w, h = int.from_bytes(d[7:10], 'little'), int.from_bytes(d[10:13], 'little')
ident = bytes([0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A])
fields = struct.pack('<13I', 0x04030201, 0, 1, 0, 0x93B0, 0x1908, w, h, 0, 0, 1, 1, 0)
open('a44.ktx', 'wb').write(ident + fields + struct.pack('<I', len(d) - 16) + d[16:])
PY
mkdir book
for i in 0 1 2 3; do cp base.jpg "book/p00$i.jpg"; done
zip -q -0 -r book.cbz book
tar -cf book.cbt book
7z a -mx=5 book.cb7 book >/dev/null

# One row: its name, our command, the tool's command (pipes inside are the row's own).
names=() ours_cmd=() tool_cmd=()
row() { names+=("$1"); ours_cmd+=("$2"); tool_cmd+=("$3"); }
row jpeg "$velk decode base.jpg" \
  "djpeg -outfile /dev/null base.jpg"
row jpeg-prog "$velk decode prog.jpg" \
  "djpeg -outfile /dev/null prog.jpg"
row avif "$velk decode mid.avif" \
  "avifdec -j 3 --png-compress 0 mid.avif $out/avif.png"
row astc "$velk decode a44.astc" \
  "astcenc -dl a44.astc $out/astc.tga -silent -j 3"
row ktx1 "$velk decode a44.ktx" \
  "astcenc -dl a44.astc $out/astc.tga -silent -j 3"
row astc6x6 "$velk decode a66.astc" \
  "astcenc -dl a66.astc $out/astc6.tga -silent -j 3"
row heic-thumb "$velk thumb mid.heic --edge 256 --out $out/t.pam" \
  "vipsthumbnail mid.heic -s 256 -o $out/t_%s.ppm"
row cbz-page "$velk book book.cbz --page 0 | djpeg >/dev/null" \
  "unzip -p book.cbz book/p000.jpg | djpeg >/dev/null"
row folder-page "$velk book book --page 0 | djpeg >/dev/null" \
  "cat book/p000.jpg | djpeg >/dev/null"
row cbt-page "$velk book book.cbt --page 0 | djpeg >/dev/null" \
  "bsdtar -xOf book.cbt book/p000.jpg | djpeg >/dev/null"
row cb7-page "$velk book book.cb7 --page 0 | djpeg >/dev/null" \
  "7z x -so book.cb7 book/p000.jpg 2>/dev/null | djpeg >/dev/null"

# timed COMMAND: "SECONDS PEAK_KB" of the command on the three cores.
timed() {
  /usr/bin/time -f '%e %M' -o "$work/time.txt" taskset -c 0-2 bash -c "$1" >/dev/null 2>&1 || true
  cat "$work/time.txt"
}
median() { sort -g | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "NA"}'; }

echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs a row"
printf '%-12s %10s %10s %8s %9s %9s\n' row ours_s tool_s ratio ours_MB tool_MB
for i in "${!names[@]}"; do
  name=${names[$i]} ours=${ours_cmd[$i]} theirs=${tool_cmd[$i]}
  [ -n "${VELK_ROWS:-}" ] && [[ ! $name =~ $VELK_ROWS ]] && continue
  : >ratios; : >ours_t; : >tool_t; : >ours_m; : >tool_m
  for run in $(seq 1 "$runs"); do
    if [ $((run % 2)) = 1 ]; then a=$(timed "$ours"); b=$(timed "$theirs"); else b=$(timed "$theirs"); a=$(timed "$ours"); fi
    read -r at am <<<"$a"
    read -r bt bm <<<"$b"
    echo "$at" >>ours_t; echo "$bt" >>tool_t; echo "$am" >>ours_m; echo "$bm" >>tool_m
    awk -v a="$at" -v b="$bt" 'BEGIN {if (b > 0) printf "%.3f\n", a / b}' >>ratios
  done
  printf '%-12s %10s %10s %8s %9.0f %9.0f\n' "$name" "$(median <ours_t)" "$(median <tool_t)" "$(median <ratios)" \
    "$(($(median <ours_m) / 1024))" "$(($(median <tool_m) / 1024))"
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
