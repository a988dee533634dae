#!/usr/bin/env bash
# startup_bench.sh BUILD_DIR [RUNS]: the viewer's cold start on a book of
# 500 pages of 3000 x 4000 JPEGs (VELK_BENCH_SMOKE=1: 10 pages, 2 runs), under
# Wine on a private X server, beside the loader's decode of that first page
# at the same size (bench_first_page, Google Benchmark) and ImageMagick's
# decode and fit of it (convert -resize) in one run.
# Each run writes --bench-out marks; pixel_poll reads the screen every 2 ms
# and confirms when the page is really there. Prints start -> page on the
# screen, window -> first-pixel and that time over the decode.
set -euo pipefail
source "$(dirname "$0")/wine_bench_session.sh"
pages=500
[ -n "${VELK_BENCH_SMOKE:-}" ] && { runs=2; pages=10; }

convert -seed 5 -size 75x100 plasma: -resize 3000x4000! -quality 90 page.jpg
mkdir pages
for n in $(seq -w 1 $pages); do ln page.jpg "pages/$n.jpg"; done
(cd pages && zip -q -0 -X ../book.cbz ./*.jpg)

# The page area the first window gets for a 3000 x 4000 page in the 1280 x 800
# screen: fitted into 90 % of it, 540 x 720.
decode=$(VELK_FIRST_PAGE_BOOK=$work/book.cbz VELK_FIRST_PAGE_TARGET=540x720 \
  "$build/bench/bench_first_page" --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_FirstPage/ {print $4}')

bench_display

printf 'run\twindow\tfirst-pixel\tactivate\ton screen (poll)\twindow->first-pixel / decode\t/ ImageMagick\n'
for run in $(seq 1 "$runs"); do
  # ImageMagick decoding and fitting the same page to the same size, in this run.
  t0=$(date +%s%N)
  convert page.jpg -resize 540x720 bmp:- >/dev/null
  magick=$(awk -v a="$t0" -v b="$(date +%s%N)" 'BEGIN {printf "%.1f", (b - a) / 1e6}')
  "$build/bench/pixel_poll" 640 440 120000 >poll.txt &
  poller=$!
  launched=$(( $(date +%s%N) / 100 + 116444736000000000 ))
  bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" --bench-out "$work/marks.tsv" "$work/book.cbz" >/dev/null 2>&1
  wait $poller
  seen=$(cat poll.txt)
  mark() { awk -F'\t' -v n="$1" '$1 == n {print $2}' marks.tsv; }
  window=$(mark window) first=$(mark first-pixel) activate=$(mark activate)
  screen=$(awk -v a="$seen" -v b="$launched" 'BEGIN {printf "%.1f", (a - b) / 10000}')
  ratio=$(awk -v w="$window" -v f="$first" -v d="$decode" 'BEGIN {printf "%.2f", (f - w) / d}')
  versus=$(awk -v w="$window" -v f="$first" -v m="$magick" 'BEGIN {printf "%.2f", (f - w) / m}')
  printf '%s\t%s\t%s\t%s\t%s ms after launch\t%s (decode %s ms)\t%s (convert %s ms)\n' "$run" "$window" "$first" \
    "$activate" "$screen" "$ratio" "$decode" "$versus" "$magick"
done
