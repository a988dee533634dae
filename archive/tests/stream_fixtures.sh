#!/usr/bin/env bash
# Compressed streams made by tar, gzip, bzip2, xz and zstd:
#   src/                              the tree: pages, an empty file, a folder, a link, a FIFO
#   book.tar.gz .tar.bz2 .tar.xz .tar.zst   the tree, by tar czf, cjf, cJf and --zstd
#   big.tar.gz                        20 members of 2 MiB of random bytes (40 MiB, barely compressible)
#   sparse.tar.gz                     a pax sparse member between two pages
#   page.png and page.png.gz .bz2 .xz .zst   one file, each compressed alone (gzip stores its name)
#   two.gz two.bz2 two.xz two.zst     two streams written one after the other (cat a b)
#   trailing-zeros.gz                 a gzip member followed by 512 zero bytes
#   empty.gz                          a gzip of no bytes
#   scan.GZ                           gzip from standard input: no stored name
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/src/pages/sub" "$out/big"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

src=$out/src
printf 'first page\n' >"$src/pages/001.txt"
head -c 300000 /dev/urandom >"$src/pages/002.bin"
seq 1 20000 >"$src/pages/sub/003.txt"
: >"$src/pages/empty.txt"
ln -s 001.txt "$src/pages/link"
mkfifo "$src/pages/pipe"
(cd "$src" && tar --sort=name -czf "$out/book.tar.gz" pages)
(cd "$src" && tar --sort=name -cjf "$out/book.tar.bz2" pages)
(cd "$src" && tar --sort=name -cJf "$out/book.tar.xz" pages)
(cd "$src" && tar --sort=name --zstd -cf "$out/book.tar.zst" pages)

for i in $(seq -w 1 20); do head -c 2097152 /dev/urandom >"$out/big/m$i.bin"; done
(cd "$out" && tar --sort=name -czf big.tar.gz big)

truncate -s 1M "$work/holes.img"
printf 'data' | dd of="$work/holes.img" bs=1 seek=500000 conv=notrunc status=none
printf 'before\n' >"$work/a.txt"
printf 'after\n' >"$work/z.txt"
(cd "$work" && tar --format=pax -S -czf "$out/sparse.tar.gz" a.txt holes.img z.txt)

head -c 200000 /dev/urandom >"$out/page.png"
gzip -9 -k -c "$out/page.png" >"$out/page.png.gz"
bzip2 -k -c "$out/page.png" >"$out/page.png.bz2"
xz -k -c "$out/page.png" >"$out/page.png.xz"
zstd -q -k -c "$out/page.png" >"$out/page.png.zst"
# gzip -c of a named file stores the name; rename it so the stored name differs.
(cd "$out" && gzip -c page.png >"$work/stored.gz" && mv "$work/stored.gz" "$out/renamed.gz")

printf 'alpha\n' >"$work/a"
printf 'beta\n' >"$work/b"
gzip -c "$work/a" >"$work/a.gz"; gzip -c "$work/b" >"$work/b.gz"; cat "$work/a.gz" "$work/b.gz" >"$out/two.gz"
bzip2 -c "$work/a" >"$work/a.bz2"; bzip2 -c "$work/b" >"$work/b.bz2"; cat "$work/a.bz2" "$work/b.bz2" >"$out/two.bz2"
xz -c "$work/a" >"$work/a.xz"; xz -c "$work/b" >"$work/b.xz"; cat "$work/a.xz" "$work/b.xz" >"$out/two.xz"
zstd -q -c "$work/a" >"$work/a.zst"; zstd -q -c "$work/b" >"$work/b.zst"; cat "$work/a.zst" "$work/b.zst" >"$out/two.zst"

cp "$work/a.gz" "$out/trailing-zeros.gz"
head -c 512 /dev/zero >>"$out/trailing-zeros.gz"
gzip -c </dev/null >"$out/empty.gz"
gzip -c <"$work/a" >"$out/scan.GZ"
