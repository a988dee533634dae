#!/usr/bin/env bash
# 7z archives made by 7z, one per coder or feature the 7z reader handles,
# with the files they hold beside them in src/.
# Usage: sevenzip_fixtures.sh OUT_DIR
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/src/book/pages" "$out/src/book/empty-folder"
cd "$out/src"

# Deterministic pseudo-random bytes.
noise() { (openssl enc -aes-128-ctr -nosalt -K "$1" -iv 0 </dev/zero 2>/dev/null || true) | head -c "$2"; }

noise 00112233445566778899aabbccddeeff 150000 >book/pages/001.jpg
noise 0f0e0d0c0b0a09080706050403020100 90000 >book/pages/002.jpg
seq 1 40000 >book/notes.txt
: >book/empty.txt
# Small samples that a delta filter and the branch converters change.
awk 'BEGIN { for (i = 0; i < 60000; i++) printf "%c%c%c%c", i % 256, (i * 3) % 256, 7, (i / 256) % 256 }' >samples.raw
exe=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/uxtheme.dll
[ -f "$exe" ] || exe=/usr/lib/p7zip/7z
cp "$exe" program.exe

sz() { 7z a -t7z "$@" >/dev/null; }
sz ../solid.7z book
sz -ms=off ../nonsolid.7z book
sz -p'data-pass' ../data_pw.7z book
sz -ms=off -p'data-pass' ../data_pw_nonsolid.7z book
sz -mhe=on -p'head-pass' ../header_pw.7z book
sz -m0=PPMd ../ppmd.7z book/notes.txt book/pages
sz -m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0:1 -mb0s1:2 -mb0s2:3 ../bcj2.7z program.exe
sz -mf=BCJ ../bcj.7z program.exe
sz -mf=Delta:4 ../delta.7z samples.raw
sz -mf=ARM64 ../arm64.7z samples.raw
sz -m0=Deflate ../deflate.7z book
sz -m0=BZip2 ../bzip2.7z book
sz -m0=Deflate64 ../deflate64.7z book
sz -m0=Copy ../copy.7z book
sz -m0=Copy -p'data-pass' ../copy_pw.7z book

# A symbolic link stored as a link.
mkdir -p links
printf 'target text' >links/real.txt
ln -sf real.txt links/link.txt
sz -snl ../links.7z links

# Volumes of 100 KiB: book.7z.001, .002, ...
sz -v100k -mx=0 ../vol.7z book

# A zip whose entries 7z compressed with PPMd.
7z a -tzip -mm=PPMd ../ppmd.zip book >/dev/null
