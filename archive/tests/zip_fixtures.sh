#!/usr/bin/env bash
# Zip and cbz archives made by the real tools, for the zip reader's tests.
# Usage: zip_fixtures.sh OUT_DIR
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/src/pages" "$out/many"
cd "$out/src"

# Pages: incompressible bytes and text, a nested folder.
head -c 200000 /dev/urandom >pages/001.jpg
head -c 150000 /dev/urandom >pages/002.jpg
seq 1 60000 >pages/notes.txt
printf 'x' >one.txt

zip -q -r -0 ../store.cbz pages
zip -q -r -9 ../best.cbz pages
zip -q -r -e -P 'fixture-pass' ../zipcrypto.zip pages
7z a -tzip -mem=AES256 -p'aes-pass' ../aes.zip pages one.txt >/dev/null
7z a -tzip -mm=Deflate64 ../deflate64.zip pages >/dev/null
7z a -tzip -mm=BZip2 ../bzip2.zip pages >/dev/null
7z a -tzip -mm=LZMA ../lzma.zip pages >/dev/null
7z a -tzip -mm=PPMd ../ppmd.zip pages >/dev/null
zip -q -fz -r ../zip64.zip pages

# A split set of three volumes, and the .zip of it alone in a folder.
head -c 300000 /dev/urandom >big.bin
zip -q -s 128k ../split.zip big.bin pages/notes.txt
mkdir -p ../lonely && cp ../split.zip ../lonely/split.zip

# A shell stub in front of an archive whose offsets were not adjusted.
printf '#!/bin/sh\necho self-extracting\nexit 0\n' >stub.sh
head -c 4000 /dev/zero >>stub.sh
cat stub.sh ../best.cbz >../stub.zip

# 70,000 empty entries: more than the 16-bit entry count holds.
cd ../many
seq -f 'e%05g' 1 70000 | xargs touch
zip -q -0 ../many.zip . -r -i '*' >/dev/null
cd ..
rm -rf many
