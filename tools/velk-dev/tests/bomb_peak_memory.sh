#!/usr/bin/env bash
# A picture whose whole decode would pass 2 GB is decoded within a peak of
# 1.5 GB: "velk-dev COMMAND" on a file of KIND, made here, prints WANT and
# stays under the limit (the child's peak resident set, not the time).
# usage: bomb_peak_memory.sh VELK_DEV WORK_DIR KIND COMMAND WANT
#   png16: 16384 x 16384 RGBA, 16 bits a sample, of zeros (2 GiB of rows)
#   psd16: 16384 x 16384 RGBA, 16 bits, run-length merged image (2 GiB of planes)
# Exits 77 (skipped) when the disk has no room for the file.
set -euo pipefail
velk_dev=$1 work=$2 kind=$3 command=$4 want=$5
limit_kib=$((1500 * 1000 * 1000 / 1024))
source "$(dirname "$0")/peak_work.sh"
peak_work_begin "$work" $((64 * 1024))
python3 - "$kind" <<'PY'
import struct, sys, zlib
kind = sys.argv[1]
W = H = 16384
if kind == "png16":
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    z = zlib.compressobj(9)
    row = bytes(1 + W * 8)
    idat = b"".join(z.compress(row) for _ in range(H)) + z.flush()
    open("bomb.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 16, 6, 0, 0, 0))
                                 + chunk(b"IDAT", idat) + chunk(b"IEND", b""))
elif kind == "psd16":
    channels, row_bytes = 4, W * 2
    run = b"".join(bytes([257 - min(128, row_bytes - i), 0]) for i in range(0, row_bytes, 128))
    with open("bomb.psd", "wb") as f:
        f.write(b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">HIIHH", channels, H, W, 16, 3))
        f.write(struct.pack(">III", 0, 0, 0) + struct.pack(">H", 1))
        f.write(struct.pack(">H", len(run)) * (H * channels))
        f.write(run * (H * channels))
else:
    sys.exit("unknown kind " + kind)
PY
file=$(ls bomb.*)
/usr/bin/time -f '%M' -o rss.txt "$velk_dev" "$command" "$file" > out.txt
rss_kib=$(tail -1 rss.txt)
echo "$kind $command: $(cat out.txt), peak resident $((rss_kib / 1024)) MiB (limit $((limit_kib / 1024)) MiB)"
[ "$(cat out.txt)" = "$want" ]
[ "$rss_kib" -le "$limit_kib" ]
