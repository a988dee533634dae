#!/usr/bin/env bash
# make_info_fixtures.sh DIR: files whose facts the information panel reads:
# animations by gifsicle, apngasm and img2webp, photos tagged by exiftool,
# HDR files by ImageMagick, astcenc and tiffset, and a PNG given a cICP chunk.
# Every command must succeed.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 8x6 xc:red "$tmp/a.png"
convert -size 8x6 xc:blue "$tmp/b.png"
convert "$tmp/a.png" "$tmp/a.gif"
convert "$tmp/b.png" "$tmp/b.gif"

# GIF: delays of 0 and 1 centisecond, no loop block; loop count 0; still.
gifsicle --no-loopcount --delay 0 "$tmp/a.gif" --delay 1 "$tmp/b.gif" -o two-frames.gif
gifsicle --loopcount=forever --delay 50 "$tmp/a.gif" --delay 25 "$tmp/b.gif" -o forever.gif
gifsicle --loopcount=4 --delay 10 "$tmp/a.gif" "$tmp/b.gif" "$tmp/a.gif" -o four-plays.gif
cp "$tmp/a.gif" still.gif
head -c 40 two-frames.gif >truncated.gif

# APNG: two frames of 1/10 s played twice; one frame; fcTL moved before acTL.
# apngasm takes the numbered frames that follow the first name.
mkdir "$tmp/two" "$tmp/one"
cp "$tmp/a.png" "$tmp/two/frame1.png"
cp "$tmp/b.png" "$tmp/two/frame2.png"
cp "$tmp/a.png" "$tmp/one/frame1.png"
apngasm two-frames.png "$tmp/two/frame1.png" 1 10 -l2 >/dev/null
apngasm one-frame.png "$tmp/one/frame1.png" 1 10 >/dev/null
python3 - two-frames.png fctl-first.png <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
chunks, pos = [], 8
while pos < len(data):
    n = struct.unpack('>I', data[pos:pos + 4])[0]
    chunks.append(data[pos:pos + 12 + n])
    pos += 12 + n
types = [c[4:8] for c in chunks]
actl = chunks.pop(types.index(b'acTL'))
types = [c[4:8] for c in chunks]
chunks.insert(types.index(b'fcTL') + 1, actl)
open(sys.argv[2], 'wb').write(data[:8] + b''.join(chunks))
PY

# WebP: two frames looping 3 times; 100 + 250 ms.
img2webp -loop 3 -lossless -d 100 "$tmp/a.png" -d 250 "$tmp/b.png" -o loop-three.webp >/dev/null 2>&1
cwebp -quiet "$tmp/a.png" -o still.webp

# PNG with a cICP chunk after IHDR: transfer 16 (PQ) and 1 (BT.709).
for t in 16 1; do
  python3 - "$tmp/a.png" "cicp-$t.png" "$t" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
body = b'cICP' + bytes([9, int(sys.argv[3]), 0, 1])
chunk = struct.pack('>I', 4) + body + struct.pack('>I', zlib.crc32(body))
ihdr_end = 8 + 12 + 13
open(sys.argv[2], 'wb').write(data[:ihdr_end] + chunk + data[ihdr_end:])
PY
done

# Photos: EXIF with orientation, camera and GPS; PNG eXIf; a plain JPEG.
convert -size 24x16 gradient:red-blue "$tmp/photo.png"
convert "$tmp/photo.png" photo.jpg
exiftool -q -overwrite_original -Make=Velk -Model="Test Camera" -Orientation#=6 -ExposureTime=0.01 \
  -GPSLatitude=37.5665 -GPSLatitudeRef=N -GPSLongitude=126.978 -GPSLongitudeRef=E photo.jpg
convert "$tmp/photo.png" plain.jpg
cp "$tmp/photo.png" exif.png
exiftool -q -q -overwrite_original -EXIF:Model="Png Camera" exif.png

# JPEG gain-map markers: XMP packets with the Adobe gain-map namespace, with
# and without a container directory naming a GainMap item, embedded as they
# are by exiftool; the ISO and Apple names in a comment.
xmp() {
  printf '<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>\n<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
  printf '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
  printf '<rdf:Description rdf:about="" xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/" hdrgm:Version="1.0"'
  if [ "$1" = item ]; then
    printf ' xmlns:Container="http://ns.google.com/photos/1.0/container/"'
    printf ' xmlns:Item="http://ns.google.com/photos/1.0/container/item/">\n'
    printf '<Container:Directory><rdf:Seq><rdf:li rdf:parseType="Resource"><Container:Item Item:Semantic="Primary" Item:Mime="image/jpeg"/></rdf:li>\n'
    printf '<rdf:li rdf:parseType="Resource"><Container:Item Item:Semantic="GainMap" Item:Mime="image/jpeg" Item:Length="1"/></rdf:li></rdf:Seq></Container:Directory>\n'
    printf '</rdf:Description>\n'
  else
    printf '/>\n'
  fi
  printf '</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end="w"?>'
}
xmp plain >"$tmp/adobe.xmp"
xmp item >"$tmp/ultra.xmp"
cp plain.jpg adobe.jpg
cp plain.jpg ultra.jpg
exiftool -q -overwrite_original "-xmp<=$tmp/adobe.xmp" adobe.jpg
exiftool -q -overwrite_original "-xmp<=$tmp/ultra.xmp" ultra.jpg
convert adobe.jpg -set comment "urn:iso:std:iso:ts:21496:-1" adobe-iso.jpg
convert plain.jpg -set comment "urn:com:apple:photo:2020:aux:hdrgainmap" apple.jpg

# HDR: Radiance, PFM, OpenEXR; a TIFF whose photometric tag says LogLuv.
convert "$tmp/a.png" image.hdr
convert "$tmp/a.png" "$tmp/a.ppm"
pamtopfm "$tmp/a.ppm" >image.pfm 2>/dev/null
astcenc -ch "$tmp/a.png" "$tmp/a.astc" 6x6 -fast -silent >/dev/null
astcenc -dh "$tmp/a.astc" image.exr -silent >/dev/null
convert "$tmp/a.png" -compress none plain.tif
cp plain.tif logluv.tif
tiffset -s 262 32845 logluv.tif

# AVIF and HEIC image sequences: avifenc, two frames of 100 and 250 ms; the
# ffmpeg tool with libx265, three frames at 10 a second, branded msf1, its
# compatible "iso2" named "hevc" as an HEVC image sequence is (ffmpeg names
# no HEVC brand).
avifenc -s 10 --lossless --timescale 1000 --duration 100 "$tmp/a.png" --duration 250 "$tmp/b.png" \
  two-frames.avifs >/dev/null
for i in 0 1 2; do convert -size 16x16 "xc:rgb($((i * 100)),0,0)" "PNG24:$tmp/hevc$i.png"; done
ffmpeg -v error -y -framerate 10 -i "$tmp/hevc%d.png" -c:v libx265 -x265-params log-level=error \
  -pix_fmt yuv420p -tag:v hvc1 -brand msf1 -f mp4 three-frames.heics
python3 - three-frames.heics <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
size = int.from_bytes(data[0:4], 'big')
at = data.find(b'iso2', 16, size)
assert data[4:8] == b'ftyp' and at > 0, 'no iso2 brand in the ftyp box'
data[at:at + 4] = b'hevc'
open(sys.argv[1], 'wb').write(bytes(data))
PY

# JPEG XR by JxrEncApp: half and single floats (from TIFFs of IEEE samples,
# written here since ImageMagick's float TIFFs carry a predictor JxrEncApp
# refuses), RGBE from a flat Radiance file (it reads no run-length ones),
# and 8-bit BGR.
float_tiff() {  # float_tiff OUT BITS CHANNELS: 16 x 16 samples of 2.0, 0.25, 0 (and 1)
  python3 - "$@" <<'PY'
import struct, sys
out, bits, channels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
w = h = 16
pixel = [2.0, 0.25, 0.0, 1.0][:channels]
data = b''.join(struct.pack('<e' if bits == 16 else '<f', v) for _ in range(w * h) for v in pixel)
bps_at = 8 + len(data)
formats_at = bps_at + 2 * channels
ifd_at = formats_at + 2 * channels
tags = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, channels, bps_at), (259, 3, 1, 1), (262, 3, 1, 2),
        (273, 4, 1, 8), (277, 3, 1, channels), (278, 3, 1, h), (279, 4, 1, len(data)), (284, 3, 1, 1),
        (339, 3, channels, formats_at)]
if channels == 4:
    tags.append((338, 3, 1, 2))
tags.sort()
ifd = struct.pack('<H', len(tags))
for t, kind, count, value in tags:
    field = struct.pack('<HH', value, 0) if kind == 3 and count == 1 else struct.pack('<I', value)
    ifd += struct.pack('<HHI', t, kind, count) + field
ifd += struct.pack('<I', 0)
shorts = lambda v: struct.pack('<' + 'H' * channels, *([v] * channels))
open(out, 'wb').write(b'II*\0' + struct.pack('<I', ifd_at) + data + shorts(bits) + shorts(3) + ifd)
PY
}
jxr() {  # jxr INPUT NAME FORMAT
  JxrEncApp -i "$1" -o "$2" -c "$3" >/dev/null 2>&1
  [ -s "$2" ] || { echo "JxrEncApp wrote nothing for $2" >&2; exit 1; }
}
float_tiff "$tmp/half.tif" 16 3
float_tiff "$tmp/float.tif" 32 4
jxr "$tmp/half.tif" half.jxr 12
jxr "$tmp/float.tif" float.jxr 28
{ printf '#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 4\n'
  printf '\x80\x40\x20\x81\x10\x20\x30\x88\x00\x00\x00\x00\xff\xff\xff\x80'; } >"$tmp/flat.hdr"
jxr "$tmp/flat.hdr" rgbe.jxr 16
convert -size 16x16 gradient:red-blue bmp3:"$tmp/bgr.bmp"
jxr "$tmp/bgr.bmp" bgr.jxr 0
