#!/usr/bin/env bash
# codec_fixtures.sh DIR: archives made by 7z whose raw codec streams the codec
# tests decode, with the original files beside them.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# Deterministic pseudo-random bytes.
noise() { (openssl enc -aes-128-ctr -nosalt -K "$1" -iv 0 </dev/zero 2>/dev/null || true) | head -c "$2"; }

# About 3 MiB of text: a 40 KiB block of words repeated, every third copy
# changed a little, so matches reach back past 32 KiB and run long.
awk 'BEGIN {
  srand(7);
  split("page panel frame ink tone speech bubble gutter spread cover chapter volume the a of and", w, " ");
  block = "";
  while (length(block) < 40960) block = block w[int(rand() * 16) + 1] (rand() < 0.1 ? ".\n" : " ");
  block = substr(block, 1, 40960);
  for (i = 0; i < 78; i++) {
    if (i % 3 == 2) printf "%s", substr(block, 1, 1000 + i * 37) "#" i "#" substr(block, 1002 + i * 37 + length(i) + 1);
    else printf "%s", block;
  }
}' >text.txt
noise 00112233445566778899aabbccddeeff 1048576 >random.bin
# Text and noise mixed, small enough for a 1 MiB model to fill up.
{ head -c 700000 text.txt; noise 0f0e0d0c0b0a09080706050403020100 300000; tail -c 900000 text.txt; } >mixed.bin
# A small piece for the tests that decode many damaged copies.
head -c 120000 mixed.bin >small.bin
# Noise in base64, so that zip keeps it compressed rather than stored.
noise 8899aabbccddeeff0011223344556677 786432 | base64 >noise.txt

zip7() { 7z a -tzip "$@" >/dev/null; }
zip7 -mm=Deflate64 d64_text.zip text.txt
zip7 -mm=Deflate64 -mx=9 d64_noise.zip noise.txt
zip7 -mm=Deflate64 -mx=1 d64_mixed.zip mixed.bin
zip7 -mm=Deflate64 d64_small.zip small.bin

zip7 -mm=PPMd ppmd8_text.zip text.txt
zip7 -mm=PPMd:o=2 ppmd8_o2.zip mixed.bin
zip7 -mm=PPMd:o=16:mem=1m ppmd8_o16.zip mixed.bin
zip7 -mm=PPMd:o=4:mem=1m ppmd8_o4_restart.zip mixed.bin
zip7 -mm=PPMd:mem=2m ppmd8_noise.zip noise.txt
zip7 -mm=PPMd:o=4:mem=1m ppmd8_small.zip small.bin

sz7() { 7z a -t7z -mhc=off -ms=off "$@" >/dev/null; }
sz7 -m0=PPMd:o=6:mem=16m ppmd7_text.7z text.txt
sz7 -m0=PPMd:o=32:mem=1m ppmd7_o32.7z mixed.bin
sz7 -m0=PPMd:o=2:mem=1m ppmd7_o2.7z mixed.bin
sz7 -m0=PPMd:o=8:mem=4m ppmd7_random.7z random.bin
sz7 -m0=PPMd:o=3:mem=1m ppmd7_small.7z small.bin

# An x86-64 executable with its four BCJ2 streams stored.
exe=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/uxtheme.dll
[ -f "$exe" ] || exe=/usr/lib/p7zip/7z
cp "$exe" program.exe
sz7 -m0=BCJ2 -m1=Copy -m2=Copy -m3=Copy -mb0:1 -mb0s1:2 -mb0s2:3 bcj2.7z program.exe
