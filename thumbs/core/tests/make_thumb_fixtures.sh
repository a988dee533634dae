#!/usr/bin/env bash
# Thumbnail fixtures: pictures written by ImageMagick, cwebp, cjxl and
# opj_compress with their references scaled by ImageMagick's box filter
# (`-scale`), oriented JPEGs, covers of books made by zip, 7z and tar, and
# encrypted books. Usage: make_thumb_fixtures.sh OUT_DIR
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"

# A smooth picture with hard-edged blocks: four coloured corners blended,
# a white and a black rectangle, so both the averaging and the geometry show.
picture() {  # WIDTH HEIGHT OUT
  local w=$1 h=$2
  convert -size "${w}x${h}" xc: -sparse-color bilinear \
    "0,0 #e01010 $((w - 1)),0 #f0d020 0,$((h - 1)) #1030e0 $((w - 1)),$((h - 1)) #10c040" \
    -fill white -draw "rectangle $((w / 10)),$((h / 8)) $((w * 3 / 10)),$((h * 3 / 8))" \
    -fill black -draw "rectangle $((w * 6 / 10)),$((h * 5 / 8)) $((w * 9 / 10)),$((h * 7 / 8))" \
    -depth 8 "$3"
}
# The corners alone, as a photograph is smooth: a JPEG decoded at a reduced
# scale averages each 8 x 8 block first, which smears an edge that crosses a
# block across its neighbours in the final scaling.
smooth() {  # WIDTH HEIGHT OUT
  local w=$1 h=$2
  convert -size "${w}x${h}" xc: -sparse-color bilinear \
    "0,0 #e01010 $((w - 1)),0 #f0d020 0,$((h - 1)) #1030e0 $((w - 1)),$((h - 1)) #10c040" -depth 8 "$3"
}

picture 4000 3000 big.png
picture 800 600 mid.png
picture 100 50 small.png
smooth 4000 3000 smooth.png
smooth 800 600 smooth-mid.png

# Big sources at the two edges that matter, smaller ones at 256.
convert big.png -quality 92 big.jpg
convert big.jpg -scale 256x192 big-jpg-256.pam
convert smooth.png -quality 92 smooth.jpg
convert smooth.jpg -scale 256x192 smooth-jpg-256.pam
convert smooth.jpg -scale 2560x1920 smooth-jpg-2560.pam
# Alpha: a horizontal ramp of opacity over the picture.
convert big.png \( -size 3000x4000 gradient:white-'#00000040' -rotate -90 \) -alpha off -compose copy-opacity \
  -composite PNG32:big-alpha.png
convert big-alpha.png -scale 256x192 big-alpha-256.pam
convert big.png -scale 16x12 big-16.pam

convert mid.png mid.gif
convert mid.gif -scale 256x192 mid-gif-256.pam
cwebp -quiet -lossless mid.png -o mid.webp
convert mid.png -scale 256x192 mid-256.pam
cjxl -q 100 -e 3 mid.png mid.jxl >/dev/null 2>&1
djxl mid.jxl mid-jxl.png >/dev/null 2>&1
convert mid-jxl.png -scale 256x192 mid-jxl-256.pam
opj_compress -i smooth-mid.png -o smooth-mid.jp2 >/dev/null
convert smooth-mid.jp2 -scale 256x192 smooth-mid-jp2-256.pam
convert mid.png BMP3:mid.bmp
convert small.png BMP3:small.bmp
convert small.png -depth 8 small.pam

# A vector picture of flat blocks: 400 x 300 units, left half red, right half
# blue, a green band along the bottom.
cat >blocks.svg <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" viewBox="0 0 400 300">
  <rect x="0" y="0" width="200" height="240" fill="#ff0000"/>
  <rect x="200" y="0" width="200" height="240" fill="#0000ff"/>
  <rect x="0" y="240" width="400" height="60" fill="#00ff00"/>
</svg>
SVG

# EXIF orientation 6 (the stored picture is turned a quarter clockwise for
# showing); the reference is ImageMagick's own turning.
printf 'Exif\0\0MM\0\052\0\0\0\010\0\001\001\022\0\003\0\0\0\001\0\001\0\0\0\0\0\0' >be.exif
convert smooth-mid.png -profile APP1:be.exif -quality 95 plain.jpg
convert plain.jpg -orient RightTop right-top.jpg
convert right-top.jpg -auto-orient -scale 192x256 right-top-256.pam

# Claims 40000 x 30000 pixels: a valid PNG header and nothing behind it.
python3 - <<'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
ihdr = struct.pack('>IIBBBBB', 40000, 30000, 8, 6, 0, 0, 0)
open('claim.png', 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(b'\0' * 64)) + chunk(b'IEND', b''))
PY

# Covers: "10.png" is blue and stored first, "2.png" green; natural order
# makes 2.png the cover.
mkdir -p pages
convert -size 40x30 xc:'#0000ff' pages/10.png
convert -size 40x30 xc:'#00ff00' pages/2.png
printf 'not a page\n' >pages/notes.txt
(cd pages && zip -q ../order.cbz 10.png 2.png notes.txt)
(cd pages && 7z a -bd -t7z ../order.cb7 10.png 2.png >/dev/null)
(cd pages && tar -cf ../order.cbt 10.png 2.png)
(cd pages && zip -q ../imageless.zip notes.txt)
cp order.cbz order-copy.bin

# Encrypted covers, all with the one password.
(cd pages && zip -q -e -P 'thumb-pass' ../zipcrypto.cbz 10.png 2.png)
(cd pages && 7z a -bd -tzip -mem=AES256 -p'thumb-pass' ../aes.cbz 10.png 2.png >/dev/null)
(cd pages && 7z a -bd -t7z -mhe=on -p'thumb-pass' ../headers.cb7 10.png 2.png >/dev/null)

# A multi-page TIFF: its first page is the cover.
convert -size 30x20 xc:'#ff00ff' page1.tif
convert -size 20x30 xc:'#00ffff' page2.tif
tiffcp page1.tif page2.tif multi.tif
rm page1.tif page2.tif

# The benchmark's book: 500 JPEG pages of 1600 x 2400.
mkdir -p book500
convert big.png -resize 1600x2400! -quality 85 book500/page.jpg
for n in $(seq -w 1 500); do cp book500/page.jpg "book500/p$n.jpg"; done
rm book500/page.jpg
(cd book500 && zip -q -0 ../book500.cbz p*.jpg)
rm -r book500
