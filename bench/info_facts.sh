#!/usr/bin/env bash
# info_facts.sh VELK_DEV WORK_DIR: the information panel's text of a
# 24-megapixel JPEG and a 200 MB TIFF ("velk-dev info") timed beside
# "exiv2 -pa" on the same files, best of five runs each, printed as a ratio.
# Never gates on a time.
set -euo pipefail
velk_dev=$1 work=$2
mkdir -p "$work"
cd "$work"
[ -f photo-24mp.jpg ] || {
  convert -size 6000x4000 plasma:red-blue -quality 90 photo-24mp.jpg
  exiftool -q -overwrite_original -Make=Velk -Model=Bench -GPSLatitude=37.5 -GPSLatitudeRef=N \
    -GPSLongitude=127 -GPSLongitudeRef=E photo-24mp.jpg
}
[ -f scan-200mb.tif ] || convert -size 8200x8200 gradient:red-blue -depth 8 -compress none scan-200mb.tif

best_ms() {  # best_ms COMMAND...: the fastest of five runs in milliseconds
  local best=
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    local ms=$(( (t1 - t0) / 1000000 ))
    [ -z "$best" ] || [ "$ms" -lt "$best" ] && best=$ms
  done
  echo "$best"
}
for f in photo-24mp.jpg scan-200mb.tif; do
  ours=$(best_ms "$velk_dev" info "$f")
  theirs=$(best_ms exiv2 -pa "$f")
  ratio=$(python3 -c "import sys; a, b = map(float, sys.argv[1:]); print(f'{a / max(b, 1):.2f}')" "$ours" "$theirs")
  echo "$f ($(stat -c %s "$f") bytes): velk-dev info ${ours} ms, exiv2 -pa ${theirs} ms, ratio ${ratio}"
done
