#!/usr/bin/env bash
# make_hostile_fixtures.sh DIR [RAR_TESTDATA]: small hostile and damaged files
# that velk-dev must refuse with a clear error and exit status 1, the process
# alive: SVG filters that crash or hang librsvg, byte-flipped and cut JPEG XR
# files, cut RAR, ISO and UDF images, a gzip stream with an unterminated name,
# size claims far beyond memory, and a zip whose names hold control characters.
set -euo pipefail
out=$1
rar_testdata=${2:-}
rm -rf "$out"
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - <<'PY'
import gzip, struct, zipfile, zlib

svg = ("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><filter id='f'>{}</filter>"
       "<rect width='100' height='100' fill='red' filter='url(#f)'/></svg>")
kernel = " ".join(["1"] * 441)
conv = svg.format("<feConvolveMatrix order='21' kernelMatrix='%s'/>" % kernel)
open("convolve-order-21.svg", "w").write(conv)
open("convolve-order-21.svgz", "wb").write(gzip.compress(conv.encode(), mtime=0))
open("turbulence-octaves.svg", "w").write(svg.format(
    "<feTurbulence baseFrequency='0.05' numOctaves='1000000000'/>").replace("100", "256"))

W = H = 100000
bmp = b"BM" + struct.pack("<IHHI", 14 + 40 + 16, 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, 0, 0, 0, 0, 0)
open("claim.bmp", "wb").write(bmp + bytes(16))
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
open("claim.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(bytes(100))) + chunk(b"IEND", b""))
open("claim.qoi", "wb").write(b"qoif" + struct.pack(">II", W, H) + bytes([4, 0]) + bytes(7) + b"\x01")
open("claim.tga", "wb").write(bytes([0, 0, 2]) + bytes(9) + struct.pack("<HH", 65535, 65535) + bytes([32, 8]) + bytes(100))

data = b"the page\n" * 100
body = zlib.compressobj(9, zlib.DEFLATED, -15)
deflated = body.compress(data) + body.flush()
header = b"\x1f\x8b\x08\x08" + bytes(4) + b"\x00\x03" + b"A" * 100000 + b".png\x00"
open("long-name.png.gz", "wb").write(header + deflated + struct.pack("<II", zlib.crc32(data), len(data)))

with zipfile.ZipFile("control-names.zip", "w") as z:
    for name in ["fake\x1b[2J.jpg", "line\rover.jpg", "two\nlines.jpg", "right\u202egpj.exe"]:
        z.writestr(name, b"x")
PY

# JPEG XR: one encoded file, then copies with three bits flipped and a cut.
convert -seed 7 -size 61x37 plasma:red-blue -depth 8 bmp3:"$tmp/page.bmp"
JxrEncApp -i "$tmp/page.bmp" -o "$tmp/page.jxr" -c 0 >/dev/null 2>&1
python3 - "$tmp/page.jxr" <<'PY'
import random, sys
b = bytearray(open(sys.argv[1], "rb").read())
r = random.Random(25)
for i in range(40):
    c = bytearray(b)
    for _ in range(3):
        p = r.randrange(len(c)); c[p] ^= 1 << r.randrange(8)
    open("flip-%02d.jxr" % i, "wb").write(c)
open("cut-10.jxr", "wb").write(b[:len(b) // 10])
PY

# Disc images cut short.
mkdir -p "$tmp/tree/pages"
for i in 1 2 3 4 5 6 7 8; do head -c 40000 /dev/zero > "$tmp/tree/pages/$i.bin"; done
genisoimage -quiet -J -r -o "$tmp/book.iso" "$tmp/tree"
genisoimage -quiet -udf -o "$tmp/bridge.iso" "$tmp/tree"
head -c 40000 "$tmp/book.iso" > cut.iso
head -c $(($(stat -c %s "$tmp/bridge.iso") / 5)) "$tmp/bridge.iso" > cut-udf.iso

if [ -n "$rar_testdata" ] && [ -f "$rar_testdata/test_read_format_rar5_compressed.rar" ]; then
  head -c 40 "$rar_testdata/test_read_format_rar5_compressed.rar" > cut.rar
fi
