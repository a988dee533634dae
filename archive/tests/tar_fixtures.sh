#!/usr/bin/env bash
# Tar archives made by GNU tar, for the tar reader, opening and nesting:
#   gnu.tar ustar.tar v7.tar pax.tar   one tree of pages, links and a FIFO in each format
#   sparse.tar                         a 9 GiB sparse file stored sparse (pax)
#   empty.tar, zeros.bin               10,240 zero bytes from tar; 1,000 zero bytes
#   nested/depth8.tar, depth9.tar      a tar holding 8 (9) tars nested one in the next
#   tar-in-tar.bin                     a tar holding a tar, with an extension that says neither
#   zip-in-zip.dat                     a zip holding a zip
#   tar-named.zip, zip-named.tar       a tar and a zip under each other's extension
#   one-corrupt.zip                    three stored pages, the middle one damaged
#   bomb.zip                           a megabyte of zeros, deflated to about a kilobyte
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/nested"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree=$work/tree
long=pages/a-folder-whose-name-is-long-enough-to-need-the-prefix-field-of-the-ustar-header
mkdir -p "$tree/$long"
printf 'first page\n' >"$tree/pages/001.txt"
head -c 5000 /dev/urandom >"$tree/pages/002.bin"
printf 'deep page\n' >"$tree/$long/003.txt"
ln -s 001.txt "$tree/pages/link-to-first"
ln "$tree/pages/001.txt" "$tree/pages/hard-first"
mkfifo "$tree/pages/pipe"
touch -d '2021-06-01 12:00:00.250000000' "$tree/pages/001.txt"

for fmt in gnu ustar pax; do
  (cd "$tree" && tar --format=$fmt --sort=name -cf "$out/$fmt.tar" pages)
done
# v7 stores names of at most 99 bytes and no FIFOs: the short part of the tree.
(cd "$tree" && tar --format=v7 --sort=name -cf "$out/v7.tar" pages/001.txt pages/002.bin pages/link-to-first)
# A GNU long name (over 100 bytes) without a prefix.
name=$(printf 'n%.0s' $(seq 1 150)).txt
printf 'long name\n' >"$work/$name"
(cd "$work" && tar --format=gnu -cf "$out/gnu-long.tar" "$name")

# Sparse: 9 GiB apparent, a few bytes written; nothing that large reaches the disk.
truncate -s 9G "$work/sparse.img"
printf 'tail' | dd of="$work/sparse.img" bs=1 seek=$((9 * 1024 * 1024 * 1024 - 4)) conv=notrunc status=none
(cd "$work" && tar --format=pax -S -cf "$out/sparse.tar" sparse.img)
rm -f "$work/sparse.img"

tar -cf "$out/empty.tar" --files-from /dev/null
head -c 1000 /dev/zero >"$out/zeros.bin"

# Nesting: level 0 is a plain page; each level wraps the one below.
printf 'innermost\n' >"$work/page.txt"
inner=page.txt
for level in $(seq 1 10); do
  (cd "$work" && tar -cf "level$level.tar" "$inner")
  inner=level$level.tar
done
cp "$work/level9.tar" "$out/nested/depth8.tar"
cp "$work/level10.tar" "$out/nested/depth9.tar"
cp "$work/level1.tar" "$work/inner.tar"
(cd "$work" && tar -cf "$out/tar-in-tar.bin" inner.tar)

(cd "$work" && zip -q -X inner.zip page.txt && zip -q -X -0 "$out/zip-in-zip.dat" inner.zip)
cp "$out/gnu.tar" "$out/tar-named.zip"
cp "$work/inner.zip" "$out/zip-named.tar"

printf 'first page\n' >"$work/a.txt"
printf 'CORRUPTME page\n' >"$work/b.txt"
printf 'third page\n' >"$work/c.txt"
(cd "$work" && zip -q -X -0 one-corrupt.zip a.txt b.txt c.txt)
# Damage the data only: the headers still match, the CRC does not.
perl -0777 -pe 's/CORRUPTME page/CORRUPTMF page/' "$work/one-corrupt.zip" >"$out/one-corrupt.zip"

head -c 1048576 /dev/zero >"$work/zeros.bin"
(cd "$work" && zip -q -X -9 "$out/bomb.zip" zeros.bin)
