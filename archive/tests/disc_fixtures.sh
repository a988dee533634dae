#!/usr/bin/env bash
# Makes the disc images the ISO 9660 and UDF tests read, with real tools:
# genisoimage, xorriso and mkudffs, and iso-info listings as an oracle.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/tree/dir/sub"
cd "$out"

printf 'hello\n' > tree/Readme.txt
printf 'x\n' > tree/NOEXT
printf 'abc' > tree/dir/sub/page01.png
printf 'k\n' > 'tree/한글.txt'
# Spans three sectors, with a pattern the tests recompute.
LC_ALL=C awk 'BEGIN { for (i = 0; i < 5000; i++) printf "%c", (i * 7 + 3) % 256 }' > tree/dir/big.bin
touch -d '2020-02-29 12:34:56 UTC' tree/Readme.txt

genisoimage -quiet -hidden NOEXT -o plain.iso tree
genisoimage -quiet -J -r -o joliet_rr.iso tree
xorriso -as mkisofs -quiet -J -o xorriso_joliet.iso tree 2>/dev/null
genisoimage -quiet -udf -o bridge.iso tree

for image in joliet_rr xorriso_joliet; do
  iso-info --no-header -f "$image.iso" > "$image.list"
done

# Empty UDF file systems of revision 2.01 at three block sizes. mkudffs
# writes only the 2.50 layout for write-once media: a BD-R image with a
# virtual allocation table.
for block in 512 2048 4096; do
  truncate -s 4M "udf201_$block.img"
  mkudffs --media-type=hd --udfrev=2.01 --blocksize=$block --label=Velk "udf201_$block.img" >/dev/null
done
truncate -s 4M udf250_bdr.img
mkudffs --media-type=bdr --udfrev=2.50 --blocksize=2048 --label=Velk udf250_bdr.img >/dev/null
