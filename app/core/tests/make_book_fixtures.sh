#!/usr/bin/env bash
# Books made by the real tools, for the book layer's tests.
# Usage: make_book_fixtures.sh OUT_DIR
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# Pages: page N is N pixels wide, so a test can tell them apart.
page() { convert -size "$2"x3 xc:gray "PNG8:$1"; }
mkdir -p src/pages src/pages/sub
for n in 1 2 10; do page "src/pages/page$n.png" "$n"; done
page src/pages/page01.png 4
printf 'not a page\n' >src/pages/readme.txt
page src/pages/sub/inner.png 5

# Single- and multi-page TIFF files.
convert -size 6x4 xc:red tiff1.tif
convert -size 7x4 xc:blue tiff2.tif
tiffcp tiff1.tif tiff2.tif src/multi.tif
cp tiff1.tif src/single.tif
rm tiff1.tif tiff2.tif

# A folder book: the pages, a link, a subfolder, TIFF files.
cp -r src/pages folder
ln -s page1.png folder/link.png
cp src/multi.tif src/single.tif folder/

# Archives of the same pages by each tool.
(cd src/pages && zip -q -r ../../book.cbz page1.png page2.png page10.png page01.png readme.txt sub)
(cd src/pages && 7z a -bd -t7z ../../book.cb7 page1.png page2.png page10.png page01.png >/dev/null)
(cd src/pages && tar -cf ../../book.cbt page1.png page2.png page10.png)
(cd src/pages && bsdtar -cf ../../bsd.tar page2.png page1.png)
# No extension, still a zip; a .cbz that is a gzip stream.
cp book.cbz x
gzip -c src/pages/page1.png >x.cbz
# An empty tar, and 1,000 zero bytes that are nothing.
head -c 10240 /dev/zero >empty.tar
head -c 1000 /dev/zero >zeros.bin

# A zip of cbz files only, and one with images beside them.
mkdir -p src/series
(cd src/pages && zip -q ../series/v1.cbz page1.png && zip -q ../series/v2.cbz page2.png page10.png &&
  zip -q ../series/v10.cbz page10.png)
(cd src/series && zip -q -0 ../../series.zip v10.cbz v2.cbz v1.cbz)
(cd src && zip -q -0 ../mixed.zip series/v1.cbz pages/page1.png)
(cd src/series && zip -q -e -P 'fixture-pass' ../../locked-series.zip v2.cbz v1.cbz)

# Books two levels down: outer.zip holds series2.zip, which holds v1.cbz and v2.cbz.
mkdir -p src/outer
(cd src/series && zip -q -0 ../outer/series2.zip v2.cbz v1.cbz)
(cd src/outer && zip -q -0 ../../outer.zip series2.zip)
# Zips each holding the next, nine deep: v1.cbz lies past the nesting limit.
mkdir -p src/deep
cp src/series/v1.cbz src/deep/
(cd src/deep && inner=v1.cbz && for i in 9 8 7 6 5 4 3 2 1; do zip -q -0 "l$i.zip" "$inner"; inner=l$i.zip; done)
mv src/deep/l1.zip deep.zip
# 200 entries literally named a.zip, a.zip/a.zip, ...: each a zip holding a
# zip named a.zip, ten deep; and one entry under 1,500 slashed folder names.
python3 - <<'PY'
import io, zipfile
def zipped(name, data):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(name, data)
    return out.getvalue()
hop = zipped("readme.txt", b"no pages")
for _ in range(10):
    hop = zipped("a.zip", hop)
with zipfile.ZipFile("chain.zip", "w") as z:
    for level in range(1, 201):
        z.writestr("/".join(["a.zip"] * level), hop)
with zipfile.ZipFile("slashed.zip", "w") as z:
    z.writestr("d/" * 1500 + "v1.cbz", open("src/series/v1.cbz", "rb").read())
PY

# Encrypted books: zip's traditional encryption, 7z with encrypted names.
(cd src/pages && zip -q -e -P 'fixture-pass' ../../locked.cbz page1.png page2.png)
(cd src/pages && 7z a -bd -t7z -p'seven-pass' -mhe=on ../../locked.cb7 page1.png >/dev/null)

# An encrypted book inside a plain zip.
zip -q -0 nested-locked.zip locked.cbz

# A folder with loose images, subfolder A, b.cbz, an encrypted neighbour.
mkdir -p shelf/A shelf/C
page shelf/cover.png 3
page shelf/A/a1.png 3
cp book.cbz shelf/b.cbz
cp locked.cbz shelf/c.cbz
printf 'x' >shelf/notes.txt

# A damaged 7z, a zip cut short, and a split set missing its middle volume.
head -c 200 book.cb7 >damaged.cb7
head -c 200 book.cbz >truncated.cbz
head -c 220000 /dev/urandom >src/big.bin
(cd src && zip -q -s 100k ../split.zip big.bin)
rm split.z02

# A zip whose names lead outside it, made byte by byte.
python3 - <<'PY'
import zipfile
inner = open("src/series/v1.cbz", "rb").read()
with zipfile.ZipFile("unsafe.zip", "w") as z:
    for name in ["/a.cbz", "../x.zip", "..\\y.cbz", "C:/d.cbz", "sub/../../e.cbz", "ok.cbz"]:
        z.writestr(zipfile.ZipInfo(name), inner)
# x.zip holding only ../x.zip: on Windows the joined path is x.zip itself.
import os
os.makedirs("loop", exist_ok=True)
with zipfile.ZipFile("loop/x.zip", "w") as z:
    z.writestr(zipfile.ZipInfo("../x.zip"), inner)
PY
rm -rf src/series
