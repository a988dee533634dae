#!/usr/bin/env bash
# bomb_start_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# The viewer started on a page whose whole decode is a bomb: a PNG claiming
# 60000 x 60000 in 74 bytes, a 16384 x 16384 PNG of opaque black (16 bits a sample)
# and a PSD whose merged image is 2 GiB. From its window's creation the
# viewer answers while the page decodes (for a bomb, answers given before its
# page showed and while it was still being decoded, where a decode before the
# window or on its thread gives none), then shows the page's error or the
# page, and ends with code 0 when closed.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4 dpi=$5
source "$(dirname "$0")/viewer_session.sh"

python3 - <<'PY'
import struct, zlib
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
def png(w, h, depth, idat):
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, 6, 0, 0, 0))
            + chunk(b"IDAT", idat) + chunk(b"IEND", b""))
open("claim.png", "wb").write(png(60000, 60000, 8, zlib.compress(bytes(100))))
W = H = 16384
z = zlib.compressobj(9)
row = b"\0" + b"\0\0\0\0\0\0\xff\xff" * W  # opaque black
open("black.png", "wb").write(png(W, H, 16, b"".join(z.compress(row) for _ in range(H)) + z.flush()))
run = b"".join(bytes([257 - min(128, W * 2 - i), 0]) for i in range(0, W * 2, 128))
with open("merged.psd", "wb") as f:
    f.write(b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">HIIHH", 4, H, W, 16, 3))
    f.write(struct.pack(">III", 0, 0, 0) + struct.pack(">H", 1))
    f.write(struct.pack(">H", len(run)) * (H * 4) + run * (H * 4))
PY

# Each file alone in its folder: no neighbour's decode is counted as its own.
for f in claim.png black.png merged.psd; do mkdir "${f%.*}" && mv "$f" "${f%.*}/"; done

session_begin
# file|what the page area comes to show
for c in "claim.png|error_plate" "black.png|black_page" "merged.psd|black_page"; do
  file=${c%%|*} want=${c#*|}
  bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "${file%.*}/$file" >"$work/viewer.out" 2>&1 &
  pid=$!
  # From the window's creation until its page (or error) shows: WM_NULL every
  # 100 ms (bounded only as a hang guard).
  rm -f "$work/shown"
  probe nullwatch 120000 "Z:${work//\//\\}\\shown" >"$work/nullwatch.txt" &
  watch=$!
  title_shows "$file"
  # The middle third of the window lies on the page (the window found by its
  # class: its title may still change).
  read -r x y w h < <(probe window)
  [ "$want" = error_plate ] || export VIEWER_AREA="$((x + w / 3)) $((y + h / 3)) $((x + 2 * w / 3)) $((y + 2 * h / 3))"
  check "$want" "shown-${file%.*}"
  touch "$work/shown"
  unset VIEWER_AREA
  wait "$watch"
  read -r longest answers state decoding <"$work/nullwatch.txt"
  echo "$file: longest WM_NULL wait $longest ms, $answers answers before it showed, $decoding while it decoded"
  [ "$state" = open ] || { echo "$file: the viewer window went"; cat "$work/viewer.out"; exit 1; }
  # The claim is refused from its header, with no decode to answer during.
  [ "$want" = error_plate ] || [ "$decoding" -ge 1 ] \
    || { echo "$file: the window answered nothing while its page decoded"; exit 1; }
  stop
done
echo "bomb start: all cases passed"
