#!/usr/bin/env bash
# Books beside each other and pages whose sizes are probed, made by the real
# tools. Usage: make_neighbour_fixtures.sh OUT_DIR
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# Page N of a volume is N pixels wide and V high, so tests can tell them apart.
page() { convert -size "$2"x"$3" xc:gray "PNG8:$1"; }
mkdir -p src
for v in 1 2 3; do
  mkdir -p "src/v$v"
  for n in 1 2 3; do page "src/v$v/p$n.png" "$n" "$v"; done
done

# Three volumes side by side, and a locked one after them.
mkdir -p shelf
for v in 1 2 3; do (cd "src/v$v" && zip -q "../../shelf/Vol$v.cbz" p1.png p2.png p3.png); done
mkdir -p locked-shelf
cp shelf/Vol1.cbz locked-shelf/Vol1.cbz
(cd src/v2 && zip -q -e -P 'neighbour-pass' ../../locked-shelf/Vol2.cbz p1.png p2.png p3.png)

# A series folder of three chapter folders, with a cover of its own, alone
# in its parent.
mkdir -p walk/series
page walk/series/cover.png 9 9
for c in 1 2 3; do mkdir -p "walk/series/Chapter $c" && cp "src/v$c"/*.png "walk/series/Chapter $c/"; done

# The palette's "@" shelf: two chapter folders (10 after 2), zips, a
# multi-page TIFF, a single page of its own and a folder without pages.
mkdir -p "books-shelf/Chapter 2" "books-shelf/Chapter 10" books-shelf/empty
cp src/v1/*.png "books-shelf/Chapter 2/"
cp src/v2/*.png "books-shelf/Chapter 10/"
for v in 1 3; do (cd "src/v$v" && zip -q "../../books-shelf/Vol$v.cbz" p1.png p2.png p3.png); done
convert -size 4x4 xc:red t1.tif
convert -size 4x4 xc:blue t2.tif
tiffcp t1.tif t2.tif books-shelf/scan.tif
rm t1.tif t2.tif
page books-shelf/loose.png 5 5

# Forty pages of distinct sizes.
mkdir -p forty
for n in $(seq 1 40); do page "forty/$(printf '%02d' "$n").png" "$n" 2; done

# A JPEG whose frame header lies past the first 256 KiB: five 60,000-byte
# comments put it at byte 300,178.
convert -size 40x30 xc:red probe-base.jpg
head -c 60000 /dev/zero | tr '\0' a >comment.txt
cp probe-base.jpg late-frame.jpg
for i in 1 2 3 4 5; do wrjpgcom -cfile comment.txt late-frame.jpg >t.jpg && mv t.jpg late-frame.jpg; done
rm probe-base.jpg comment.txt

# The late JPEG among other pages: a solid 7z, a zip, an AES zip.
mkdir -p src/probe
cp late-frame.jpg src/probe/b.jpg
page src/probe/a.png 11 5
page src/probe/c.png 13 5
(cd src/probe && 7z a -bd -t7z -ms=on ../../solid.cb7 a.png b.jpg c.png >/dev/null)
(cd src/probe && zip -q -0 ../../plain.cbz a.png b.jpg c.png)
(cd src/probe && 7z a -bd -tzip -psecret -mem=AES256 ../../aes.cbz a.png c.png >/dev/null)

# A single picture in a gzip stream.
gzip -c src/probe/a.png >single.png.gz
zip -q -0 gz.zip single.png.gz

rm -rf src
